#include "scan_bench.h"

#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "device_stream.h"
#include "frames/frame_finder.h"

namespace {

constexpr double scan_target_ms = 0.25;
constexpr double adversarial_ratio_target = 2.0;

// A full receive buffer as it looks mid-stream: the tail of a frame cut by the cap, log lines, two
// complete frames of about 100 KB, and a frame still arriving at the end.
Bytes typical_buffer() {
    StreamMaker maker(1);
    Bytes out;
    out.reserve(max_buffer_size + 64);
    maker.frame_tail(out, 120 * 1024);
    maker.log_lines(out, 400 * 1024);
    maker.frame(out, 100 * 1024);
    maker.log_lines(out, 640 * 1024);
    maker.frame(out, 100 * 1024);
    maker.log_lines(out, max_buffer_size - 120 * 1024);
    maker.unfinished_frame(out, max_buffer_size);
    return out;
}

Bytes repeated_to_full_buffer(const Bytes& unit) {
    Bytes out;
    out.reserve(max_buffer_size + unit.size());
    while (out.size() < max_buffer_size) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    out.resize(max_buffer_size);
    return out;
}

// Start markers, each followed by random non-FF bytes, so no end marker anywhere.
Bytes unended_starts_buffer() {
    StreamMaker maker(2);
    Bytes out;
    out.reserve(max_buffer_size);
    while (out.size() < max_buffer_size) {
        out.insert(out.end(), {marker_prefix, start_of_image, marker_prefix});
        for (int k = 0; k < 61; ++k) {
            out.push_back(maker.random_byte_below_ff());
        }
    }
    out.resize(max_buffer_size);
    return out;
}

// The smallest acceptable images back to back: every one is accepted, only two may be copied.
Bytes smallest_images_buffer() {
    StreamMaker maker(3);
    Bytes out;
    out.reserve(max_buffer_size + min_jpeg_size);
    while (out.size() < max_buffer_size) {
        out.insert(out.end(), {marker_prefix, start_of_image, marker_prefix, 0xE0});
        for (std::size_t k = 4; k < min_jpeg_size - 2; ++k) {
            out.push_back(maker.random_byte_below_ff());
        }
        out.insert(out.end(), {marker_prefix, end_of_image});
    }
    out.resize(max_buffer_size);
    return out;
}

struct ScanResult {
    double median_ms;
    std::size_t images_found;
};

// The reader's pass over a full buffer's worth of bytes: the capture state takes them in one
// read (the lock, the clock, the frame finder and the records included).
ScanResult time_rescan(const Bytes& buffer, int repeats, const Clock& clock) {
    CaptureState state(clock);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(repeats));
    for (int r = 0; r < repeats; ++r) {
        const auto start = SteadyClock::now();
        state.ingest(buffer);
        times.push_back(milliseconds_since(start));
    }
    return {median(times), state.stats().jpeg_count};
}

// The frame finder alone: where the frames are, no records.
double time_find_images(const Bytes& buffer, int repeats) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(repeats));
    const auto finder = make_frame_finder(Framing::jpeg);
    for (int r = 0; r < repeats; ++r) {
        std::size_t found = 0;
        const auto start = SteadyClock::now();
        finder->feed(buffer, 0, [&](const FoundFrame&) { ++found; });
        times.push_back(milliseconds_since(start));
        if (found == 0) {
            std::fprintf(stderr, "ostrell_bench: no image found\n");
        }
    }
    return median(times);
}

}  // namespace

bool run_scan_bench(int repeats) {
    struct Case {
        const char* name;
        Bytes buffer;
    };
    const Bytes typical = typical_buffer();
    const Case adversarial[] = {
        {"FF D8 repeated", repeated_to_full_buffer({marker_prefix, start_of_image})},
        {"FF repeated", repeated_to_full_buffer({marker_prefix})},
        {"FF D8 FF + non-FF bytes, no end", unended_starts_buffer()},
    };
    const SystemClock clock{};

    std::printf(
        "Scan of a full receive buffer (%s bytes), median of %d runs, each one read of it\n"
        "through the capture state, which finds its frames as they arrive\n\n",
        grouped(max_buffer_size).c_str(), repeats);
    std::printf("  %-34s %10s %8s   %-22s %s\n", "case", "ms/MiB", "ratio", "target", "verdict");

    const ScanResult base = time_rescan(typical, repeats, clock);
    // A generator fault would make every figure meaningless, so check it before reporting.
    if (base.images_found != max_held_images) {
        std::fprintf(stderr, "ostrell_bench: the typical buffer gave %zu images instead of %zu\n",
                     base.images_found, max_held_images);
        return false;
    }
    std::printf("  %-34s %10.4f %8.2f   <= %.2f ms/MiB         %s\n", "typical: text + two frames",
                base.median_ms, 1.0, scan_target_ms, verdict(base.median_ms <= scan_target_ms));
    const double scan_alone = time_find_images(typical, repeats);
    std::printf("  %-34s %10.4f %8.2f\n", "  the same, the scanner alone", scan_alone,
                scan_alone / base.median_ms);
    for (const Case& c : adversarial) {
        const double ms = time_rescan(c.buffer, repeats, clock).median_ms;
        const double ratio = ms / base.median_ms;
        std::printf("  %-34s %10.4f %8.2f   <= %.2f x typical      %s\n", c.name, ms, ratio,
                    adversarial_ratio_target, verdict(ratio <= adversarial_ratio_target));
    }
    // Ten thousand candidates per MiB, each one accepted: a guard against work per image.
    const double smallest = time_rescan(smallest_images_buffer(), repeats, clock).median_ms;
    std::printf("  %-34s %10.4f %8.2f   <= %.2f ms/MiB         %s\n",
                "100-byte images back to back", smallest, smallest / base.median_ms, scan_target_ms,
                verdict(smallest <= scan_target_ms));
    std::printf("\n");
    return true;
}
