#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t marker_prefix = 0xFF;
inline constexpr std::uint8_t start_of_image = 0xD8;
inline constexpr std::uint8_t end_of_image = 0xD9;

// What a camera device sends: log lines, a line announcing each frame, and JPEG-like frames
// whose entropy-coded part is random with byte stuffing, as the scanner sees real ones.
class StreamMaker {
public:
    explicit StreamMaker(std::uint32_t seed) : random(seed) {}

    // Appends whole log lines until `out` holds at least `until` bytes.
    void log_lines(Bytes& out, std::size_t until) {
        while (out.size() < until) {
            const unsigned seconds = static_cast<unsigned>(uptime_us / 1000000);
            const unsigned micros = static_cast<unsigned>(uptime_us % 1000000);
            uptime_us += 1000 + random() % 50000;
            switch (random() % 4) {
                case 0:
                    append_text(out, "[%5u.%06u] boot: stage %u done\r\n", seconds, micros,
                                static_cast<unsigned>(random() % 12));
                    break;
                case 1:
                    append_text(out, "[%5u.%06u] cam: exposure %u us, gain %u\r\n", seconds, micros,
                                static_cast<unsigned>(random() % 30000),
                                static_cast<unsigned>(random() % 64));
                    break;
                case 2:
                    append_text(out, "[%5u.%06u] mem: %u KiB free\r\n", seconds, micros,
                                static_cast<unsigned>(100 + random() % 300));
                    break;
                default:
                    append_text(out, "[%5u.%06u] link: tx queue %u, retries %u\r\n", seconds,
                                micros, static_cast<unsigned>(random() % 16),
                                static_cast<unsigned>(random() % 3));
                    break;
            }
        }
    }

    // The announcing line and a complete frame of about `size` bytes, FF D8 through FF D9.
    void frame(Bytes& out, std::size_t size) {
        append_text(out, "frame %u, %u bytes\r\n", frame_number++, static_cast<unsigned>(size));
        const std::size_t start = out.size();
        frame_head(out);
        entropy(out, start + size - 2);
        out.push_back(marker_prefix);
        out.push_back(end_of_image);
    }

    // The start of a frame whose rest has not arrived: it fills `out` to exactly `size` bytes.
    void unfinished_frame(Bytes& out, std::size_t size) {
        append_text(out, "frame %u, %u bytes\r\n", frame_number++, 100000u);
        frame_head(out);
        entropy(out, size);
        out.resize(size);
    }

    // The end of a frame whose start has been cut off, about `size` bytes long.
    void frame_tail(Bytes& out, std::size_t size) {
        entropy(out, out.size() + size - 2);
        out.push_back(marker_prefix);
        out.push_back(end_of_image);
    }

    // Random bytes until `out` holds at least `until`, each FF stuffed with a 00.
    void entropy(Bytes& out, std::size_t until) {
        while (out.size() < until) {
            const auto byte = static_cast<std::uint8_t>(random());
            out.push_back(byte);
            if (byte == marker_prefix) {
                out.push_back(0x00);
            }
        }
    }

    std::size_t uniform(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    }

    std::uint8_t random_byte_below_ff() { return static_cast<std::uint8_t>(random() % 0xFF); }

private:
    // JFIF application segment, then a start-of-scan header for one component.
    static void frame_head(Bytes& out) {
        static constexpr std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',
                                                'I',  'F',  0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                                                0x00, 0x01, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08,
                                                0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
        out.insert(out.end(), std::begin(head), std::end(head));
    }

    [[gnu::format(printf, 2, 3)]] static void append_text(Bytes& out, const char* format, ...) {
        char line[128];
        std::va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        out.insert(out.end(), line, line + std::clamp<int>(length, 0, sizeof line - 1));
    }

    std::mt19937 random;
    std::uint64_t uptime_us = 1200000;
    unsigned frame_number = 1;
};

// Text and complete frames of 50 to 100 KB, written again and again to make the reader's stream.
inline Bytes stream_pattern() {
    StreamMaker maker(4);
    Bytes out;
    for (int k = 0; k < 32; ++k) {
        maker.log_lines(out, out.size() + maker.uniform(200, 4000));
        maker.frame(out, maker.uniform(50000, 100000));
    }
    return out;
}
