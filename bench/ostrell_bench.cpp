// Measures the two hot paths: a rescan of the full receive buffer, and the reader moving a fast
// stream through a real pseudo-terminal into the capture state while it rescans.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "big_image_bench.h"
#include "camsim/camsim_process.h"
#include "camsim/frame_render.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "capture_bench.h"
#include "command_line.h"
#include "common/number_format.h"
#include "frame_check_bench.h"
#include "frame_finder_bench.h"
#include "frames/frame_finder.h"
#include "gallery/jpeg_image.h"
#include "history_bench.h"
#include "playback_bench.h"
#include "recording_bench.h"
#include "send_bench.h"
#include "stream_bench.h"
#include "support/pty_pair.h"
#include "text_view_bench.h"
#include "tick_bench.h"
#include "timeline_bench.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

constexpr double scan_target_ms = 0.25;
constexpr double adversarial_ratio_target = 2.0;
constexpr double reader_target_mb_per_s = 40.0;
constexpr double tcp_target_mb_per_s = 300.0;
constexpr std::int64_t reader_baud_rate = 921600;
constexpr int reader_rounds = 3;
constexpr std::size_t write_chunk = 65536;
// The reader is given up on when its count has not moved for this long.
constexpr auto reader_stall_timeout = std::chrono::seconds(120);
constexpr auto reader_poll_interval = std::chrono::milliseconds(1);
constexpr double stop_target_ms = 250;
constexpr int stop_rounds = 5;
// Long enough for the reader to be in the thick of a full-speed stream when it is stopped.
constexpr auto stop_after_streaming = std::chrono::milliseconds(300);

constexpr std::uint8_t marker_prefix = 0xFF;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double milliseconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::string grouped(std::uint64_t value) {
    return group_thousands(value).toStdString();
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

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

// Text and complete frames of 50 to 100 KB, written again and again to make the reader's stream.
Bytes stream_pattern() {
    StreamMaker maker(4);
    Bytes out;
    for (int k = 0; k < 32; ++k) {
        maker.log_lines(out, out.size() + maker.uniform(200, 4000));
        maker.frame(out, maker.uniform(50000, 100000));
    }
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

// Writes `total` bytes of the repeated pattern as fast as the terminal takes them; returns the
// count written, which falls short when the write fails or `give_up` is set.
std::uint64_t write_stream(int fd, const Bytes& pattern, std::uint64_t total,
                           const std::atomic<bool>& give_up) {
    std::uint64_t done = 0;
    std::size_t at = 0;
    while (done < total && !give_up) {
        const std::size_t chunk = std::min<std::uint64_t>(
            {pattern.size() - at, total - done, static_cast<std::uint64_t>(write_chunk)});
        const ssize_t n = ::write(fd, pattern.data() + at, chunk);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            at = (at + static_cast<std::size_t>(n)) % pattern.size();
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            std::perror("ostrell_bench: write to the pseudo-terminal");
            break;
        }
    }
    return done;
}

struct ReaderRound {
    double mb_per_s;
    std::uint64_t written;
    std::uint64_t counted;
    bool stalled;  // the count stopped moving before it reached what was asked for
};

// The reader on a fresh pseudo-terminal, connected as the window's Connect does it.
struct ReaderRig {
    explicit ReaderRig(const Clock& clock) : capture(clock), link(capture) {}

    // False, with the reason on standard error, when the reader could not start.
    bool connect() {
        const QString failure = link.connect_to(pty.device(), reader_baud_rate);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
            return false;
        }
        return true;
    }
    // Where the device's bytes are written.
    int device_descriptor() const { return pty.master_descriptor(); }

    PtyPair pty{PtyPair::Writes::non_blocking};
    CaptureState capture;
    LinkSupervisor link;
};

// Runs the owner's event loop until the link has left `state`, as a window's does; false when it
// does not within `patience`.
bool wait_while(LinkSupervisor& link, LinkSupervisor::State state,
                std::chrono::seconds patience = std::chrono::seconds(30)) {
    const auto give_up = SteadyClock::now() + patience;
    while (link.state() == state && SteadyClock::now() < give_up) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return link.state() != state;
}

// A host on 127.0.0.1 that the link reaches as Connect does with tcp://127.0.0.1:PORT: the
// bench writes to its end of the connection what a device would send.
class LoopbackHost {
public:
    LoopbackHost() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~LoopbackHost() {
        for (const int fd : {peer, listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }
    // Takes the link's connection; non-blocking, as write_stream wants it.
    bool accept() {
        peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return peer >= 0;
    }
    int descriptor() const { return peer; }

private:
    int listener = -1;
    int peer = -1;
    std::uint16_t port = 0;
};

// The reader on a loopback TCP connection, opened as the window's Connect opens tcp://.
struct TcpReaderRig {
    explicit TcpReaderRig(const Clock& clock) : capture(clock), link(capture) {}

    bool connect() {
        QString failure = link.connect_to(host.name(), 0);
        if (failure.isEmpty() && (!wait_while(link, LinkSupervisor::State::connecting) ||
                                  link.state() != LinkSupervisor::State::connected)) {
            failure = host.name() + QStringLiteral(": the connection was not made");
        }
        if (failure.isEmpty() && !host.accept()) {
            failure =
                host.name() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
            return false;
        }
        return true;
    }
    int device_descriptor() const { return host.descriptor(); }

    LoopbackHost host;
    CaptureState capture;
    LinkSupervisor link;
};

template <typename Rig>
std::optional<ReaderRound> run_reader_round(const Bytes& pattern, std::uint64_t total,
                                            const Clock& clock) {
    Rig rig(clock);
    if (!rig.connect()) {
        return std::nullopt;
    }

    std::atomic<bool> give_up{false};
    std::atomic<bool> writer_done{false};
    std::atomic<std::uint64_t> written{0};
    const auto start = SteadyClock::now();
    std::thread writer([&] {
        written = write_stream(rig.device_descriptor(), pattern, total, give_up);
        writer_done = true;
    });

    std::uint64_t counted = 0;
    auto last_progress = start;
    bool stalled = false;
    while (!(writer_done && counted == written)) {
        std::this_thread::sleep_for(reader_poll_interval);
        const std::uint64_t now_counted = rig.capture.stats().total_bytes;
        if (now_counted != counted) {
            counted = now_counted;
            last_progress = SteadyClock::now();
        } else if (SteadyClock::now() - last_progress > reader_stall_timeout) {
            stalled = true;
            give_up = true;
            break;
        }
    }
    // A stalled round is rated up to its last progress, not over the time spent waiting.
    const double seconds = std::chrono::duration<double>(last_progress - start).count();
    writer.join();
    rig.link.stop();
    const double rate = seconds > 0 ? static_cast<double>(counted) / seconds / 1e6 : 0.0;
    return ReaderRound{rate, written, counted, stalled || written < total};
}

// Milliseconds that stopping the reader takes (what Disconnect waits for) while bytes pour in.
std::optional<double> time_stop_while_streaming(const Bytes& pattern, const Clock& clock) {
    ReaderRig rig(clock);
    if (!rig.connect()) {
        return std::nullopt;
    }
    std::atomic<bool> give_up{false};
    std::thread writer(
        [&] { write_stream(rig.pty.master_descriptor(), pattern, std::uint64_t(-1), give_up); });
    std::this_thread::sleep_for(stop_after_streaming);
    const auto start = SteadyClock::now();
    rig.link.stop();
    const double stop_ms = milliseconds_since(start);
    give_up = true;
    writer.join();
    return stop_ms;
}

bool run_reader_bench(std::uint64_t megabytes) {
    const Bytes pattern = stream_pattern();
    const std::uint64_t total = megabytes * 1000000;
    const SystemClock clock{};

    std::printf("Reader through a pseudo-terminal at %lld baud, %s bytes per round\n\n",
                static_cast<long long>(reader_baud_rate), grouped(total).c_str());
    std::printf("  %-8s %10s %16s %16s %12s\n", "round", "MB/s", "bytes written", "bytes counted",
                "bytes lost");
    std::vector<double> rates;
    std::uint64_t most_lost = 0;
    for (int round = 1; round <= reader_rounds; ++round) {
        const std::optional<ReaderRound> result =
            run_reader_round<ReaderRig>(pattern, total, clock);
        if (!result) {
            return false;
        }
        const std::uint64_t lost = result->written - result->counted;
        most_lost = std::max(most_lost, lost);
        rates.push_back(result->mb_per_s);
        std::printf("  %-8d %10.1f %16s %16s %12s%s\n", round, result->mb_per_s,
                    grouped(result->written).c_str(), grouped(result->counted).c_str(),
                    grouped(lost).c_str(), result->stalled ? "  (round cut short)" : "");
    }
    const double rate = median(rates);
    std::printf("\n  %-22s %10.1f   target >= %.0f MB/s   %s\n", "median MB/s", rate,
                reader_target_mb_per_s, verdict(rate >= reader_target_mb_per_s));
    std::printf("  %-22s %10s   target 0              %s\n", "max bytes lost",
                grouped(most_lost).c_str(), verdict(most_lost == 0));

    std::vector<double> stop_times;
    for (int round = 0; round < stop_rounds; ++round) {
        const std::optional<double> stop_ms = time_stop_while_streaming(pattern, clock);
        if (!stop_ms) {
            return false;
        }
        stop_times.push_back(*stop_ms);
    }
    const double slowest_stop = *std::max_element(stop_times.begin(), stop_times.end());
    std::printf("  %-22s %10.1f   target <= %.0f ms      %s  (median %.1f ms of %d, mid-stream)\n",
                "max stop ms", slowest_stop, stop_target_ms,
                verdict(slowest_stop <= stop_target_ms), median(stop_times), stop_rounds);
    return true;
}

// The median rate and the most bytes lost over `reader_rounds` rounds of `Rig`, each round on
// a line of the table.
template <typename Rig>
std::optional<std::pair<double, std::uint64_t>> reader_rounds_through(const char* label,
                                                                      const Bytes& pattern,
                                                                      std::uint64_t total,
                                                                      const Clock& clock) {
    std::vector<double> rates;
    std::uint64_t most_lost = 0;
    for (int round = 1; round <= reader_rounds; ++round) {
        const std::optional<ReaderRound> result = run_reader_round<Rig>(pattern, total, clock);
        if (!result) {
            return std::nullopt;
        }
        const std::uint64_t lost = result->written - result->counted;
        most_lost = std::max(most_lost, lost);
        rates.push_back(result->mb_per_s);
        std::printf("  %-18s %-6d %10.1f %16s %16s %12s%s\n", label, round, result->mb_per_s,
                    grouped(result->written).c_str(), grouped(result->counted).c_str(),
                    grouped(lost).c_str(), result->stalled ? "  (round cut short)" : "");
    }
    return std::pair{median(rates), most_lost};
}

// The virtual camera at full speed for `seconds` into the link and the capture state, as the
// window connects to it: through its pseudo-terminal, or over TCP with --listen. The rate is
// taken from the first byte counted to the last.
struct CameraIntoLink {
    double mb_per_s = 0;
    std::uint64_t sent = 0;
    std::uint64_t counted = 0;
};

std::optional<CameraIntoLink> camera_into_link(bool over_tcp, int seconds, const Clock& clock) {
    QStringList arguments{"--frame-pool", "8",        "--fps",     "0",
                          "--size",       "1280x960", "--seconds", QString::number(seconds)};
    if (over_tcp) {
        arguments << "--listen"
                  << "127.0.0.1:0";
    }
    CamsimProcess camera(QStringLiteral(OSTRELL_CAMSIM), arguments);
    CaptureState capture(clock);
    LinkSupervisor link(capture);
    QString failure = camera.device().isEmpty()
                          ? QStringLiteral("no camera")
                          : link.connect_to(camera.device(), reader_baud_rate);
    if (failure.isEmpty() && !wait_while(link, LinkSupervisor::State::connecting)) {
        failure = camera.device() + QStringLiteral(": the connection was not made");
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
        return std::nullopt;
    }
    std::optional<SteadyClock::time_point> first;
    auto last = SteadyClock::now();
    std::uint64_t counted = 0;
    std::optional<std::uint64_t> sent;
    const auto give_up = SteadyClock::now() + std::chrono::seconds(seconds + 120);
    while (SteadyClock::now() < give_up && (!sent || counted < *sent)) {
        std::this_thread::sleep_for(reader_poll_interval);
        const std::uint64_t now_counted = capture.stats().total_bytes;
        if (now_counted != counted) {
            counted = now_counted;
            last = SteadyClock::now();
            first = first.value_or(last);
        }
        if (!sent && camera.process.state() == QProcess::NotRunning) {
            sent = bytes_sent(camera.process.readAllStandardOutput());
            if (!sent) {
                std::fprintf(stderr, "ostrell_bench: the camera did not say what it sent\n");
                return std::nullopt;
            }
        } else if (!sent) {
            camera.process.waitForFinished(0);
        }
    }
    link.stop();
    const double span = first ? std::chrono::duration<double>(last - *first).count() : 0;
    return CameraIntoLink{span > 0 ? static_cast<double>(counted) / span / 1e6 : 0.0,
                          sent.value_or(0), counted};
}

bool run_tcp_bench(std::uint64_t megabytes, int camera_seconds) {
    const Bytes pattern = stream_pattern();
    const std::uint64_t total = megabytes * 1000000;
    const SystemClock clock{};
    std::printf(
        "The capture path over loopback TCP beside a pseudo-terminal: pre-made frames written as\n"
        "fast as the link takes them, %s bytes per round, into the link and the capture state\n\n",
        grouped(total).c_str());
    std::printf("  %-18s %-6s %10s %16s %16s %12s\n", "link", "round", "MB/s", "bytes written",
                "bytes counted", "bytes lost");
    const auto pty = reader_rounds_through<ReaderRig>("pseudo-terminal", pattern, total, clock);
    const auto tcp =
        pty ? reader_rounds_through<TcpReaderRig>("loopback TCP", pattern, total, clock)
            : std::nullopt;
    if (!tcp) {
        return false;
    }
    std::printf("\n  %-34s %10.1f\n", "pseudo-terminal median MB/s", pty->first);
    std::printf("  %-34s %10.1f   target >= %.0f MB/s   %s\n", "loopback TCP median MB/s",
                tcp->first, tcp_target_mb_per_s, verdict(tcp->first >= tcp_target_mb_per_s));
    std::printf("  %-34s %10s   target 0              %s\n", "max bytes lost (either link)",
                grouped(std::max(pty->second, tcp->second)).c_str(),
                verdict(pty->second == 0 && tcp->second == 0));

    std::printf(
        "\nThe virtual camera at full speed (--frame-pool 8 --fps 0, 1280x960) for %d s into the\n"
        "link and the capture state; the camera's own pace bounds these\n\n",
        camera_seconds);
    std::printf("  %-18s %10s %16s %16s %12s\n", "link", "MB/s", "bytes sent", "bytes counted",
                "bytes lost");
    for (const bool over_tcp : {false, true}) {
        const std::optional<CameraIntoLink> run = camera_into_link(over_tcp, camera_seconds, clock);
        if (!run) {
            return false;
        }
        std::printf("  %-18s %10.1f %16s %16s %12s\n",
                    over_tcp ? "loopback TCP" : "pseudo-terminal", run->mb_per_s,
                    grouped(run->sent).c_str(), grouped(run->counted).c_str(),
                    grouped(run->sent - std::min(run->sent, run->counted)).c_str());
    }
    std::printf("\n");
    return true;
}

}  // namespace

// The decodes of one large frame: the gallery's picture (decoded shrunk, then resampled to the
// panel's width), and the preview's picture at that size and its whole image at full size.
void run_decode_bench() {
    constexpr int rounds = 15;
    const QByteArray jpeg =
        encode_jpeg(render_test_pattern(QSize(1600, 1200), 6, QStringLiteral("12:00:00")), 85);
    std::vector<double> gallery, preview, full_size;
    for (int round = 0; round < rounds; ++round) {
        auto start = SteadyClock::now();
        decode_to_width(jpeg, 660);
        gallery.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        JpegRenderer renderer(jpeg);
        renderer.scaled(QSize(660, 495));
        preview.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        renderer.region(QRect(QPoint(), renderer.size()));
        full_size.push_back(milliseconds_since(start));
    }
    std::printf(
        "Decoding a 1600 x 1200 JPEG of %s bytes, median of %d:\n"
        "  the gallery's decode to 660 wide %.1f ms, the preview's at 660 x 495 %.1f ms,\n"
        "  the preview's whole image at full size %.1f ms\n\n",
        grouped(std::size_t(jpeg.size())).c_str(), rounds, median(gallery), median(preview),
        median(full_size));
}

int main(int argc, char* argv[]) {
    // The tick builds the real window.
    draw_offscreen_unless_told();
    QApplication app(argc, argv);

    const QCommandLineOption only_option(
        QStringLiteral("only"),
        QStringLiteral(
            "Run one measurement alone: scan, frame_check, frame_finder, reader, decode, tick, "
            "text_views, "
            "stream, recording, big_frames, preview, capture, send, tcp, timeline, playback or\n"
            "history."),
        QStringLiteral("NAME"));
    const QCommandLineOption reader_mb_option(
        QStringLiteral("reader-mb"),
        QStringLiteral("Megabytes (1e6 bytes) the reader receives per round; default 200."),
        QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption repeats_option(QStringLiteral("repeats"),
                                            QStringLiteral("Scan runs per case; default 200."),
                                            QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption ticks_option(QStringLiteral("ticks"),
                                          QStringLiteral("Ticks timed per case; default 15."),
                                          QStringLiteral("N"), QStringLiteral("15"));
    const QCommandLineOption refills_option(
        QStringLiteral("refills"), QStringLiteral("Text view refills timed per kind; default 50."),
        QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption stream_seconds_option(
        QStringLiteral("stream-seconds"),
        QStringLiteral("Seconds the virtual camera streams; default 30."), QStringLiteral("N"),
        QStringLiteral("30"));
    const QCommandLineOption recording_seconds_option(
        QStringLiteral("recording-seconds"),
        QStringLiteral("Seconds the virtual camera streams into the window without and then with "
                       "a recording; default 15 each."),
        QStringLiteral("N"), QStringLiteral("15"));
    const QCommandLineOption capture_mb_option(
        QStringLiteral("capture-mb"),
        QStringLiteral("Megabytes of the stream ostrell-capture reads from a file; default 1000."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption capture_seconds_option(
        QStringLiteral("capture-seconds"),
        QStringLiteral("Seconds the virtual camera streams into ostrell-capture; default 20."),
        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption sends_option(
        QStringLiteral("sends"),
        QStringLiteral("Lines sent from the window per case; default 300."), QStringLiteral("N"),
        QStringLiteral("300"));
    const QCommandLineOption tcp_mb_option(
        QStringLiteral("tcp-mb"),
        QStringLiteral("Megabytes per round of the loopback TCP and pseudo-terminal comparison; "
                       "default 1000."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption tcp_seconds_option(
        QStringLiteral("tcp-seconds"),
        QStringLiteral("Seconds the virtual camera streams over each link in that comparison; "
                       "default 10."),
        QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption playback_mb_option(
        QStringLiteral("playback-mb"),
        QStringLiteral("Megabytes of the recording the window plays back; default 1000."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption video_mb_option(
        QStringLiteral("video-mb"),
        QStringLiteral("Megabytes of frames the history case writes to a video; default 1000."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const BenchCommandLine command_line(
        QStringLiteral(
            "Times a rescan of a full 1 MiB receive buffer (median ms per MiB), the structural\n"
            "check of the virtual camera's frames (median MB/s), the reader's\n"
            "throughput through a pseudo-terminal (median MB/s of 3 rounds, MB = 1e6 bytes) and\n"
            "how long stopping it takes mid-stream, the gallery's decoding of a large frame, the\n"
            "refresh tick on the GUI thread (median ms, with the share of each step), one\n"
            "refill of the text views per kind of buffer (median and worst ms), the virtual\n"
            "camera streaming into the connected window (MB/s, bytes lost, peak memory), the same\n"
            "without and with a recording side by side (MB/s, bytes lost, frames byte-exact, the\n"
            "recording label's time per tick), and\n"
            "100-megapixel images in the gallery and the preview (longest GUI-thread step, peak\n"
            "memory), and ostrell-capture reading a recorded stream and the camera (MB/s, bytes\n"
            "and frames lost, peak memory), a line sent from the window to the device side of a\n"
            "pseudo-terminal (median and worst ms), the capture path over loopback TCP beside a\n"
            "pseudo-terminal (MB/s, bytes lost), the timeline's repaint and its share of the tick, "
            "and a\n"
            "recording played back in the window as fast as possible (MB/s, peak memory, the GUI\n"
            "thread's lateness), and the History window stepped through 1,000 frames (GUI thread "
            "per\n"
            "step, pictures shown), the history's memory and a video of 1 GB."),
        {only_option, reader_mb_option, repeats_option, ticks_option, refills_option,
         stream_seconds_option, recording_seconds_option, capture_mb_option, capture_seconds_option,
         sends_option, tcp_mb_option, tcp_seconds_option, playback_mb_option, video_mb_option});
    const QString only = command_line.value(only_option);
    const QStringList cases = {"scan",       "frame_check", "reader",    "decode",     "tick",
                               "text_views", "stream",      "recording", "big_frames", "preview",
                               "capture",    "send",        "tcp",       "timeline",   "playback",
                               "history",    "frame_finder"};
    if (!only.isEmpty() && !cases.contains(only)) {
        usage_error(QStringLiteral("--only wants one of %1, not '%2'")
                        .arg(cases.join(QStringLiteral(", ")), only));
    }
    constexpr long long most = 1000000;
    const long long reader_mb = command_line.number(reader_mb_option, 1, most);
    const long long repeats = command_line.number(repeats_option, 1, most);
    const long long ticks = command_line.number(ticks_option, 1, most);
    const long long refills = command_line.number(refills_option, 1, most);
    const long long stream_seconds = command_line.number(stream_seconds_option, 1, most);
    const long long recording_seconds = command_line.number(recording_seconds_option, 1, most);
    const long long capture_mb = command_line.number(capture_mb_option, 1, most);
    const long long capture_seconds = command_line.number(capture_seconds_option, 1, most);
    const long long sends = command_line.number(sends_option, 1, most);
    const long long tcp_mb = command_line.number(tcp_mb_option, 1, most);
    const long long tcp_seconds = command_line.number(tcp_seconds_option, 1, most);
    const long long playback_mb = command_line.number(playback_mb_option, 1, most);
    const long long video_mb = command_line.number(video_mb_option, 1, most);
    const auto wanted = [&](const char* name) { return only.isEmpty() || only == name; };

    if (wanted("scan") && !run_scan_bench(static_cast<int>(repeats))) {
        return 1;
    }
    if (wanted("frame_check") && !run_frame_check_bench(static_cast<int>(repeats))) {
        return 1;
    }
    if (wanted("frame_finder") && !run_frame_finder_bench()) {
        return 1;
    }
    if (wanted("reader") && !run_reader_bench(static_cast<std::uint64_t>(reader_mb))) {
        return 1;
    }
    if (wanted("decode")) {
        run_decode_bench();
    }
    if (wanted("tick") && !run_tick_bench(static_cast<int>(ticks))) {
        return 1;
    }
    if (wanted("timeline") && !run_timeline_bench(static_cast<int>(ticks))) {
        return 1;
    }
    if (wanted("text_views") && !run_text_view_bench(static_cast<int>(refills))) {
        return 1;
    }
    if (wanted("stream") && !run_stream_bench(static_cast<int>(stream_seconds))) {
        return 1;
    }
    if (wanted("recording") && !run_recording_bench(static_cast<int>(recording_seconds))) {
        return 1;
    }
    if (wanted("big_frames") && !run_big_frames_bench(10)) {
        return 1;
    }
    if (wanted("preview") && !run_preview_bench()) {
        return 1;
    }
    if (wanted("capture") && !run_capture_bench(static_cast<std::uint64_t>(capture_mb),
                                                static_cast<int>(capture_seconds))) {
        return 1;
    }
    if (wanted("send") && !run_send_bench(static_cast<int>(sends))) {
        return 1;
    }
    if (wanted("tcp") &&
        !run_tcp_bench(static_cast<std::uint64_t>(tcp_mb), static_cast<int>(tcp_seconds))) {
        return 1;
    }
    if (wanted("playback") && !run_playback_bench(static_cast<std::uint64_t>(playback_mb))) {
        return 1;
    }
    if (wanted("history") && !run_history_bench(static_cast<std::uint64_t>(video_mb))) {
        return 1;
    }
    return 0;
}
