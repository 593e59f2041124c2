/*
 * Writes captured frames to a clip file and predicts such a file's size by encoding a sample into
 * a temporary folder. An export with a cap first has its settings lowered through repeated
 * estimates, then writes the clip and checks the real size, since a sample can guess too low. The
 * helpers pass pointers and references into the caller's frames and decoder, so both must stay
 * alive and unchanged until the call returns.
 */
#include "history/clip_export.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/background_jobs.h"

namespace {

// At least 2, since the spacing of the runs divides by `sample_runs - 1`.
constexpr int sample_runs = 4;
constexpr int run_pictures = 8;
constexpr int least_fitted_width = 160;

// The picture of `frame`, which outlives the clip it is added to.
ClipPicture picture_of(const CountedFrame& frame, const ClipDecoder& decode) {
    // `decode` is held by reference as well, so it too must live as long as the clip may ask for
    // the picture.
    return [&frame, &decode](int width) { return decode(frame, width); };
}

std::vector<const CountedFrame*> sound_frames(std::span<const CountedFrame> frames) {
    std::vector<const CountedFrame*> sound;
    for (const CountedFrame& frame : frames) {
        if (frame.broken.isEmpty()) {
            sound.push_back(&frame);
        }
    }
    return sound;
}

double duration_of(const std::vector<const CountedFrame*>& sound) {
    return sound.empty()
               ? 0
               : std::max(0.0, sound.back()->last_byte_time - sound.front()->last_byte_time);
}

// The pictures of the whole clip.
double pictures_of(const std::vector<const CountedFrame*>& sound, const ClipSettings& settings) {
    if (settings.rate <= 0) {
        return double(sound.size());
    }
    // Ticks are counted at both ends: 2 seconds at 10 per second make 20 + 1 = 21 pictures. The
    // 1e-9 keeps a product that rounds to just under 20 from losing a tick.
    return std::floor(duration_of(sound) * settings.rate + 1e-9) + 1;
}

// The end of the frames, from `from` on, that make about `run_pictures` pictures.
std::size_t run_end(const std::vector<const CountedFrame*>& sound, std::size_t from,
                    const ClipSettings& settings) {
    if (settings.rate <= 0) {
        return std::min(sound.size(), from + run_pictures);
    }
    const double until = sound[from]->last_byte_time + run_pictures / settings.rate;
    std::size_t end = from + 1;
    while (end < sound.size() && sound[end]->last_byte_time <= until) {
        ++end;
    }
    // And the frame after, whose arrival ends the ticks of the one before.
    return std::min(sound.size(), end + 1);
}

}  // namespace

ClipEstimate estimate_clip(std::span<const CountedFrame> frames, const ClipSettings& settings,
                           const ClipDecoder& decode, JobProgress& progress) {
    ClipEstimate estimate;
    const std::vector<const CountedFrame*> sound = sound_frames(frames);
    if (sound.empty()) {
        estimate.failure = QStringLiteral("no sound frame in the range");
        return estimate;
    }
    // Declared before `sample`, so the clip is destroyed before the folder is removed with what is
    // in it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.") + clip_suffix(settings.format));
    ClipMaker sample(path, settings);
    const double total = pictures_of(sound, settings);
    // Each run starts where the one before ended, on a tick of a fixed rate's clock.
    double shift_to = 0;
    double last_time = 0;
    const auto feed = [&](std::size_t from, std::size_t end) {
        // Moves the run so that its first frame falls on `shift_to`, cutting out the gap between
        // runs: with `shift_to` at 0.9, a run starting at 40.0 puts its frame of 40.2 at 1.1.
        const double shift = shift_to - sound[from]->last_byte_time;
        // A run's frames stay within its ticks, however long the gap to its last.
        const double latest =
            settings.rate > 0 ? shift_to + (run_pictures + 1) / settings.rate : HUGE_VAL;
        for (std::size_t i = from; i < end; ++i) {
            if (progress.cancelled()) {
                return false;
            }
            last_time = std::min(latest, sound[i]->last_byte_time + shift);
            if (!sample.add(picture_of(*sound[i], decode), sound[i]->number, last_time)) {
                return false;
            }
        }
        const double step = settings.rate > 0 ? 1 / settings.rate : 0.1;
        // The first tick after the last frame: at 10 per second, a run ending at 0.83 is followed
        // by one at 0.9. Without a fixed rate the next run comes 0.1 seconds later.
        shift_to = settings.rate > 0 ? (std::floor(last_time * settings.rate + 1e-9) + 1) * step
                                     : last_time + step;
        return true;
    };
    bool fed = true;
    if (total <= sample_runs * run_pictures) {
        estimate.exact = true;
        fed = feed(0, sound.size());
    } else {
        std::size_t done = 0;  // frames fed, which a later run does not feed again
        for (int run = 0; run < sample_runs && fed; ++run) {
            // Of 100 frames, the runs want to start at 0, 33, 66 and 99.
            const std::size_t wanted = (sound.size() - 1) * std::size_t(run) / (sample_runs - 1);
            std::size_t from = std::max(done, wanted);
            if (from >= sound.size()) {
                break;
            }
            // The last run is a whole one that ends with the clip.
            while (run == sample_runs - 1 && from > done &&
                   run_end(sound, from - 1, settings) == sound.size()) {
                // Starting at the last frame would leave a run of one, so the start moves back
                // while the run still reaches the end. With 100 frames at their own timing it goes
                // from 99 to 92, which gives 8 frames, but never into frames already fed.
                --from;
            }
            const std::size_t end = run_end(sound, from, settings);
            fed = feed(from, end);
            done = end;
        }
    }
    // Looked at before `fed`, which is false after a cancel too and would be reported as a
    // failure.
    if (progress.cancelled()) {
        estimate.cancelled = true;
        return estimate;
    }
    if (!fed || !sample.finish()) {
        estimate.failure = sample.failure();
        return estimate;
    }
    const double bytes = double(QFileInfo(path).size());
    // A sample of 64,000 bytes in 32 pictures is 2,000 each, so a clip of 300 pictures is put at
    // 600,000.
    estimate.bytes = estimate.exact
                         ? std::uint64_t(bytes)
                         : std::uint64_t(std::llround(bytes / double(sample.pictures()) * total));
    return estimate;
}

ClipSettings fit_clip(std::span<const CountedFrame> frames, const ClipSettings& settings,
                      std::uint64_t cap, const ClipDecoder& decode, JobProgress& progress) {
    const std::vector<const CountedFrame*> sound = sound_frames(frames);
    ClipSettings fitted = settings;
    for (int attempt = 0; attempt < 8 && !progress.cancelled(); ++attempt) {
        const ClipEstimate estimate = estimate_clip(frames, fitted, decode, progress);
        // A cancelled estimate has no failure and 0 bytes, so it returns here as if it fitted; the
        // caller has to look at `progress` itself.
        if (!estimate.failure.isEmpty() || estimate.bytes <= cap * 0.9) {
            return estimate.failure.isEmpty() ? fitted : settings;
        }
        // Aims at 85% of the cap, below the 90% accepted above, so that a small miss still passes.
        // The estimate is over 90% here, so the factor is below 1 and each pass shrinks the clip.
        const double shrink = 0.85 * double(cap) / double(estimate.bytes);
        if (fitted.width > least_fitted_width) {
            // The size goes with the width's square, hence the root: 34 MB against a cap of 10 MB
            // gives a factor of 0.25 and takes 1280 to 640. Clearing the lowest bit keeps the
            // width even.
            fitted.width = std::max(least_fitted_width,
                                    int(std::lround(fitted.width * std::sqrt(shrink))) & ~1);
            continue;
        }
        const double duration = duration_of(sound);
        // The frames' own mean rate counts the intervals, not the frames: 61 frames over 2 seconds
        // are 30 per second. With no duration it is 0, which ends the search below.
        const double rate = fitted.rate > 0 ? fitted.rate
                            : duration > 0  ? double(sound.size() - 1) / duration
                                            : 0;
        if (rate <= 1) {
            break;
        }
        fitted.rate = std::max(1.0, rate * shrink);
    }
    return settings;
}

ClipExport export_clip(std::span<const CountedFrame> frames, const QString& path,
                       const ClipSettings& settings, std::optional<std::uint64_t> cap,
                       const ClipDecoder& decode, JobProgress& progress) {
    ClipExport result;
    result.settings = cap ? fit_clip(frames, settings, *cap, decode, progress) : settings;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (progress.cancelled()) {
            result.cancelled = true;
            return result;
        }
        result.left_out = 0;
        ClipMaker clip(path, result.settings);
        for (const CountedFrame& frame : frames) {
            if (progress.cancelled()) {
                // An unfinished clip removes its file.
                result.cancelled = true;
                return result;
            }
            if (!frame.broken.isEmpty()) {
                ++result.left_out;
            } else if (!clip.add(picture_of(frame, decode), frame.number, frame.last_byte_time)) {
                break;
            }
            // A clip written again counts for the bar once.
            progress.advance(attempt == 0 ? 1 : 0);
        }
        if (!clip.finish()) {
            result.failure = clip.failure();
            return result;
        }
        result.pictures = clip.pictures();
        result.left_out += clip.undecoded();
        result.bytes = std::uint64_t(QFileInfo(path).size());
        if (!cap || result.bytes <= *cap) {
            return result;
        }
        const double shrink = 0.85 * double(*cap) / double(result.bytes);
        // Only the width gives way here, and it may pass the 160 that fit_clip() stops at. For 12
        // MB against 10 MB, 640 becomes 538.
        result.settings.width =
            std::max(2, int(std::lround(result.settings.width * std::sqrt(shrink))) & ~1);
    }
    // Reached only with a cap, as without one the first finished clip returns. The last clip was
    // finished, so its file stays unless it is removed here.
    QFile::remove(path);
    result.failure = QStringLiteral("%1 stays over %2 MB even %3 pixels wide")
                         .arg(path)
                         .arg(double(*cap) / 1e6)
                         .arg(result.settings.width);
    result.pictures = 0;
    result.bytes = 0;
    return result;
}
