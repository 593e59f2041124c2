/*
 * Turns frames arriving at uneven times into a clip, decoding each only when it is to be shown.
 * With a positive rate, add() holds the latest frame back until the next one's arrival tells how
 * many ticks it fills, and finish() writes the last; otherwise frames go straight to the writer.
 */
#include "video/clip_maker.h"

#include <algorithm>
#include <utility>

#include "video/picture_label.h"

ClipMaker::ClipMaker(const QString& path, const ClipSettings& settings)
    : path(path), settings(settings) {}

QString ClipMaker::failure() const {
    return writer && !writer->failure().isEmpty() ? writer->failure() : failure_text;
}

bool ClipMaker::add(ClipPicture picture, std::uint64_t number, double seconds) {
    if (!failure().isEmpty()) {
        return false;
    }
    if (!first_seconds) {
        first_seconds = seconds;
    }
    // Times count from the first frame and never run backwards: an earlier time is raised to the
    // latest so far.
    last_seconds = std::max(last_seconds, seconds - *first_seconds);
    Frame next{std::move(picture), number, last_seconds};
    if (settings.rate <= 0) {
        return show(next, next.seconds);
    }
    // Every tick before this frame's arrival shows the one before it.
    while (pending) {
        // At rate 10 with next_tick 0, frames at 0 and 0.25 s put the first at ticks 0, 0.1 and
        // 0.2; 0.3 stops the loop. A frame replaced before any tick is never decoded.
        const double tick = double(next_tick) / settings.rate;
        if (tick >= next.seconds - 1e-9) {
            break;
        }
        if (!show(*pending, tick)) {
            return false;
        }
        ++next_tick;
    }
    pending = std::move(next);
    return true;
}

bool ClipMaker::finish() {
    if (pending && failure().isEmpty()) {
        // The last frame is shown once, at the first tick at or after its arrival.
        show(*pending, double(next_tick) / settings.rate);
        pending.reset();
    }
    if (!failure().isEmpty()) {
        // Copied first, because failure() may read the text from the writer about to be destroyed.
        failure_text = failure();
        writer.reset();
        return false;
    }
    if (!writer) {
        failure_text = QStringLiteral("cannot write %1: no frame decodes").arg(path);
        return false;
    }
    return writer->finish();
}

const QImage* ClipMaker::picture_of(const Frame& frame) {
    if (!picture.isNull() && picture_number == frame.number) {
        return &picture;
    }
    // A frame held over several ticks is tried and counted as undecoded only once.
    if (undecodable_number == frame.number) {
        return nullptr;
    }
    QImage decoded = frame.picture(settings.width);
    if (decoded.isNull()) {
        ++undecoded_count;
        undecodable_number = frame.number;
        return nullptr;
    }
    // The first frame that decodes fixes the clip's size; later ones are stretched to it, whatever
    // their aspect ratio.
    if (!writer) {
        writer.emplace(path, settings.format, decoded.size());
    }
    if (decoded.size() != writer->size()) {
        decoded = decoded.scaled(writer->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (settings.label) {
        draw_picture_label(
            decoded, QStringLiteral("#%1  %2 s").arg(frame.number).arg(frame.seconds, 0, 'f', 3));
    }
    picture = std::move(decoded);
    picture_number = frame.number;
    return &picture;
}

bool ClipMaker::show(const Frame& frame, double seconds) {
    const QImage* shown = picture_of(frame);
    if (shown == nullptr) {
        // Undecodable frames are left out; the writer says whether it failed.
        return failure().isEmpty();
    }
    return writer->add(*shown, seconds);
}
