/*
 * Feeds streams of known content to the frame finder and measures its speed, the resident memory
 * it adds and the frames it reports. Each case first builds a short pattern of complete frames,
 * then feed_repeated() cycles that pattern through a new finder and returns a Run. The callers
 * work out from the bytes fed how many frames should have come out and compare. Speed and memory
 * are printed beside their targets, but the returned bool depends on the frame counts and broken
 * frames alone.
 */
#include "frame_finder_bench.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <vector>

#include "camsim/frame_stream.h"
#include "common/byte_view.h"
#include "frames/frame_finder.h"
#include "support/process_memory.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t stream_bytes = 1000000000;
// The reader's largest read.
constexpr std::size_t read_size = 256 * 1024;
// Times per MiB use this binary unit, while the MB/s figures divide by 1e6, so the two columns of
// one row are not exact inverses.
constexpr double mib = 1024.0 * 1024.0;
// The targets choose between "met" and "NOT MET" in the printout; missing one does not make the
// bench return false.
constexpr double target_frames_per_s = 5e6;
constexpr double target_raw_mb_per_s = 1000;

struct Run {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;
    std::uint64_t broken = 0;
    double kept_mb = 0;  // resident memory the run added, in MB
};

// Feeds `pattern` again and again, in reads of read_size, until `total` bytes.
Run feed_repeated(const QByteArray& pattern, std::uint64_t total,
                  const Framing& framing = Framing::jpeg) {
    const auto finder = make_frame_finder(framing);
    // Whole copies of the pattern fill at least four reads, so going back to index 0 continues the
    // stream without a seam. A 100-byte pattern gives 10,486 copies, or 1,048,600 bytes. The
    // pattern must not be empty, or this loop would not end.
    std::vector<std::uint8_t> repeated;
    while (repeated.size() < 4 * read_size) {
        repeated.insert(repeated.end(), pattern.begin(), pattern.end());
    }
    Run run;
    // Read after the repeated buffer is filled, so that its memory does not count as the finder's.
    const double resident_before = status_mb("VmRSS");
    std::size_t at = 0;
    const auto start = SteadyClock::now();
    while (run.bytes < total) {
        // A read ends anywhere in the pattern; the patterns go on where the copies wrap.
        const std::size_t size = std::min<std::size_t>(read_size, repeated.size() - at);
        // The offset passed is the position in the whole stream and goes on growing, while `at`
        // returns to 0 at each wrap.
        finder->feed(std::span(repeated).subspan(at, size), std::int64_t(run.bytes),
                     [&](const FoundFrame& frame) {
                         ++run.frames;
                         // The || binds before the ?:, so a frame with a fault, given up, or both
                         // adds exactly one.
                         run.broken += frame.fault || frame.given_up ? 1 : 0;
                     });
        run.bytes += size;
        at += size;
        // The read size is capped at what is left, so `at` lands exactly on the end. With
        // 1,048,600 bytes a round has four full reads and one of 24 bytes.
        if (at == repeated.size()) {
            at = 0;
        }
    }
    run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    run.kept_mb = status_mb("VmRSS") - resident_before;
    return run;
}

QByteArray camera_pattern(std::uint64_t& frames_in_it) {
    CamsimOptions options;
    options.size = QSize(1280, 960);
    FrameMaker maker(options);
    const FramePool pool(maker, 8, QStringLiteral("12:00:00.000"));
    QByteArray pattern;
    for (std::uint64_t number = 1; number <= 8; ++number) {
        const QByteArray& frame = pool.frame(number).bytes;
        pattern += frame_line(number, frame.size()) + frame;
    }
    frames_in_it = 8;
    return pattern;
}

// A frame of exactly 100 bytes that the finder walks as a camera's: a scan header, then scan
// data with stuffing, then the end marker.
QByteArray smallest_frame() {
    // The length is given because the literal holds zero bytes; without it QByteArray would stop
    // at the first one, after four bytes.
    QByteArray frame("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12);
    // At sizes divisible by 17 a stuffed pair goes in, otherwise one plain byte: pairs start at
    // 17, 34, 51, 68 and 85, and the loop ends at exactly 98, leaving two bytes for the end
    // marker.
    while (frame.size() < 98) {
        frame += frame.size() % 17 == 0 ? QByteArray("\xFF\x00", 2) : QByteArray(1, '\x5A');
    }
    frame.truncate(98);
    return frame + "\xFF\xD9";
}

// Eight of the camera's 320x240 raw frames in `framing`, each after its text line.
QByteArray raw_pattern(const char* framing, std::uint64_t& frames_in_it) {
    // Goes through the camera's own option parser, so the frames are made from the same framing
    // text that run_raw_framings() gives to the finder.
    const ParsedOptions parsed =
        parse_camsim_options({"ostrell-camsim", "--framing", framing, "--size", "320x240"});
    FrameMaker maker(parsed.options);
    QByteArray pattern;
    for (std::uint64_t number = 1; number <= 8; ++number) {
        const QByteArray frame = maker.make(number, QStringLiteral("12:00:00.000")).bytes;
        pattern += frame_line(number, frame.size()) + frame;
    }
    frames_in_it = 8;
    return pattern;
}

// Each raw framing on a 1 GB stream of 320x240 RGB565 frames with text between them.
bool run_raw_framings() {
    std::printf("  raw framings, 320x240 rgb565le frames between text lines:\n");
    bool all_found = true;
    for (const char* framing :
         {"header", "sync=55555577,320x240,rgb565le", "sync-length=FFAA,u32le,320x240,rgb565le"}) {
        std::uint64_t frames_in_pattern = 0;
        const QByteArray pattern = raw_pattern(framing, frames_in_pattern);
        // "header" takes its size from --size; the others name it.
        const Framing parsed = parse_framing(framing).framing;
        const Run run = feed_repeated(pattern, stream_bytes, parsed);
        const double mb_per_s = run.bytes / run.seconds / 1e6;
        // A fraction, since the stream usually stops partway through a pattern.
        const double expected =
            double(run.bytes) / double(pattern.size()) * double(frames_in_pattern);
        std::printf(
            "  %-42s %8.0f MB/s  target >= %.0f  %s   %llu frames (%.0f expected), "
            "%.1f MB resident added\n",
            framing, mb_per_s, target_raw_mb_per_s,
            mb_per_s >= target_raw_mb_per_s ? "met" : "NOT MET",
            static_cast<unsigned long long>(run.frames), expected, run.kept_mb);
        // The expected count is cut to a whole number and one frame less is still accepted,
        // because the last frame may not be complete when the feeding stops. With 6497.6 expected,
        // 6496 found is enough. A single broken frame fails the case.
        all_found = all_found && run.frames + 1 >= std::uint64_t(expected) && run.broken == 0;
    }
    std::printf("\n");
    return all_found;
}

}  // namespace

bool run_frame_finder_bench() {
    std::uint64_t camera_frames = 0;
    const QByteArray camera = camera_pattern(camera_frames);
    const Run big = feed_repeated(camera, stream_bytes);
    std::printf(
        "Frame finder: %s bytes of the camera's 1280x960 frames between its lines (a pool of 8,\n"
        "%lld bytes a round), fed in reads of %zu bytes\n\n",
        QString::number(big.bytes).toLatin1().constData(), static_cast<long long>(camera.size()),
        read_size);
    const double rounds = double(big.bytes) / double(camera.size());
    std::printf("  %-30s %10.4f ms/MiB  %8.0f MB/s\n", "the finder",
                big.seconds * 1e3 / (big.bytes / mib), big.bytes / big.seconds / 1e6);
    std::printf("  %-30s %10llu   (%.0f expected), %llu broken\n", "frames found",
                static_cast<unsigned long long>(big.frames), rounds * double(camera_frames),
                static_cast<unsigned long long>(big.broken));
    std::printf("  %-30s %10.1f MB   target <= one frame (%.1f MB)\n", "resident memory added",
                big.kept_mb, max_frame_size / 1e6);

    const QByteArray small = smallest_frame();
    // A quarter of the stream is still about 2.5 million frames at 100 bytes each, so here the
    // cost per frame weighs more than the cost per byte.
    const Run tiny = feed_repeated(small, stream_bytes / 4);
    const double frames_per_s = double(tiny.frames) / tiny.seconds;
    std::printf("\n  %-30s %10.2f M frames/s  target >= %.0f M   %s\n", "100-byte frames",
                frames_per_s / 1e6, target_frames_per_s / 1e6,
                frames_per_s >= target_frames_per_s ? "met" : "NOT MET");
    std::printf("  %-30s %10.1f MB\n\n", "resident memory added", tiny.kept_mb);

    const bool all_found = big.frames + 1 >= std::uint64_t(rounds * double(camera_frames)) &&
                           big.broken == 0 &&
                           tiny.frames + 1 >= tiny.bytes / std::uint64_t(small.size());
    // Run before the results are combined, so the raw figures are printed even when the JPEG
    // counts were wrong.
    const bool raw_found = run_raw_framings();
    if (!all_found || !raw_found) {
        std::fprintf(stderr,
                     "ostrell_bench: the finder found other frames than the stream holds\n");
    }
    return all_found && raw_found;
}
