#pragma once

#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "capture_cli/frame_files.h"

// How the frames of a stream fared so far.
struct CaptureCounts {
    std::uint64_t bytes = 0;    // every byte fed
    std::uint64_t written = 0;  // frames written
    std::uint64_t too_small =
        0;  // complete frames below the minimum size: not written, not numbered
    std::uint64_t too_large = 0;  // frames longer than the buffer, which the window never shows
    std::uint64_t broken = 0;  // frames at or above the minimum size that check_frame calls broken
};

// Finds the frames of a byte stream with the window's rule and writes each complete one, exactly
// once and byte for byte, to `folder` as frame_000001.jpg and on (or after an earlier run's),
// through FrameFiles: on a thread of their own while the caller feeds the next bytes, or at once
// (`files_on_own_thread`).
//
// Each byte is searched once. It keeps only the bytes of a frame not yet ended, at most the
// window's mebibyte: a frame longer than that is left out, as the window never holds it whole,
// and counted once its end arrives.
class FrameWriter {
public:
    static constexpr std::size_t buffer_cap = 1024 * 1024;
    static constexpr std::size_t piece_size = buffer_cap / 4;

    struct Settings {
        std::size_t min_size = 2048;
        bool skip_broken = false;  // leave broken frames out (they are still counted)
        std::optional<std::uint64_t> frame_limit;
        // Files written on a thread of their own while the next bytes are searched. A port
        // brings no more than its line carries, and on two cores a thread more takes time from
        // the reader and the device side (about 13% less through a pseudo-terminal at full
        // speed); a recorded stream goes faster with it.
        bool files_on_own_thread = true;
        // The number of the file before the first: frames go on after an earlier run's.
        std::uint64_t numbers_after = 0;
        // Sees each frame at or above the minimum size as it completes, broken or not, before
        // its file is written; a failure it returns ends the capture as a file's would.
        std::function<QString(std::span<const std::uint8_t> frame, bool broken)> on_frame;
    };

    // `folder` must exist.
    FrameWriter(const QDir& folder, const Settings& settings);
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Takes the next bytes of the stream and hands on the frames they complete. Returns the text
    // of a failure to write a file found since the last feed (nothing more is written then), or
    // an empty text. A failure is told once, by feed or finish.
    QString feed(std::span<const std::uint8_t> bytes);
    // Returns once every frame taken is written; the failure not yet told, or an empty text.
    QString finish();
    // Forgets the bytes of a frame not yet complete, as when the device went and came back.
    void drop_pending();
    // True once the frame limit is reached; later bytes are only counted.
    bool done() const { return settings.frame_limit && numbered >= *settings.frame_limit; }
    // The frames written so far: those taken may still wait for their files.
    CaptureCounts progress() const;

private:
    QString feed_piece(std::span<const std::uint8_t> bytes);
    // Keeps what the next piece needs of `bytes`, scanned up to `at`, with `start` still open.
    void keep_rest(std::span<const std::uint8_t> bytes, std::size_t at,
                   std::optional<std::size_t> start);
    QString take(std::span<const std::uint8_t> frame);
    QString untold_failure();

    static_assert(buffer_cap <= FrameFiles::queue_bytes);

    Settings settings;
    // The bytes kept between pieces: a start marker whose end has not come (`open_start`), or
    // bytes the search has not finished with. `search_at` is where it goes on in them.
    std::vector<std::uint8_t> pending;
    bool open_start = false;
    std::size_t search_at = 0;
    // A start marker went at the cap: the next end marker before any start ends a frame too long.
    bool overlong = false;
    CaptureCounts counts;        // but `written`, which `files` counts
    std::uint64_t numbered = 0;  // frames taken, which is also the number of the latest file
    bool failure_told = false;
    FrameFiles files;
};
