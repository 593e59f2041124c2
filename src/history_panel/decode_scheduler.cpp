/*
 * Chooses which picture to decode next and keeps the finished ones in two caches. decode_next asks
 * view() what is on show and offers work to both lanes; a finished job comes back through
 * on_result, which fills a cache and calls made. Both lanes are given decode_next as their
 * callback, so the work carries on until nothing in view is lacking. There is no queue: each round
 * looks at the view afresh, and frames scrolled past are not decoded.
 */
#include "history_panel/decode_scheduler.h"

#include <algorithm>

#include "history/frame_history.h"
#include "history_panel/film_strip.h"
#include "picture/decoded_picture.h"

namespace {

constexpr int thumbnail_cache_kib = 16 * 1024;
constexpr int large_cache_kib = 48 * 1024;

int cost_kib(const QPixmap& pixmap) {
    // Four bytes a pixel: a thumbnail of 120x90 costs 42 KiB, so about 390 fit in the 16 MiB. The
    // product is taken in 64 bits as a large picture could overflow an int, and a null pixmap
    // costs 1 so that failed decodes count too.
    return std::max(1, int(std::int64_t{pixmap.width()} * pixmap.height() * 4 / 1024));
}

}  // namespace

FrameBytes frame_bytes(const CountedFrame& frame) {
    return {frame.data, frame.format, frame.width, frame.height};
}

// A picture made on the background thread, for the frame it was made of.
struct DecodeScheduler::Result {
    std::uint64_t number = 0;
    bool large = false;
    DecodedPicture picture;
};

DecodeScheduler::DecodeScheduler(const FrameHistory& history, std::function<View()> view, Made made,
                                 std::function<void()> all_shown)
    : history(history),
      view(std::move(view)),
      made(std::move(made)),
      all_shown(std::move(all_shown)),
      thumbnails(thumbnail_cache_kib),
      large_pictures(large_cache_kib),
      large_decodes([this] { decode_next(); }),
      thumbnail_decodes([this] { decode_next(); }) {}

void DecodeScheduler::clear() {
    thumbnails.clear();
    large_pictures.clear();
    large_decodes.drop_started();
    thumbnail_decodes.drop_started();
}

bool DecodeScheduler::large_pending() const {
    const View now = view();
    if (!now.selected) {
        return false;
    }
    const QPixmap* picture = large(history.at(*now.selected).number);
    // A null picture is a failed decode. Its width of 0 would differ from the one wanted, so
    // without the isNull test it would be decoded over and over.
    return picture == nullptr || (!picture->isNull() && picture->width() != now.large_width);
}

bool DecodeScheduler::thumbnails_pending() const {
    const View now = view();
    for (std::size_t k = 0; k < now.count_in_view; ++k) {
        // A failed thumbnail is in the cache as a null pixmap, so it counts as made.
        if (!thumbnails.contains(history.at(now.first_in_view + k).number)) {
            return true;
        }
    }
    return false;
}

void DecodeScheduler::decode_next() {
    const View now = view();
    decode_thumbnail(now);
    decode_large(now);
}

void DecodeScheduler::start(BackgroundJobs& lane, std::size_t index, bool large, int width) {
    // The job captures the bytes and number, not this reference: by the time it is done the index
    // may mean another frame, while the number still names the one decoded.
    const CountedFrame& frame = history.at(index);
    lane.start(
        "decode_history_picture",
        [content = frame_bytes(frame), number = frame.number, large, width] {
            return Result{number, large, make_decoded_picture(content, width)};
        },
        [this](Result result) { on_result(std::move(result)); });
}

void DecodeScheduler::decode_large(const View& now) {
    // One at a time; the next starts when it comes back, or when the window is shown. The
    // thumbnails in view first: while frames are stepped through quickly, the frame shown is
    // their enlarged thumbnail until the steps pause.
    if (large_decodes.busy() || !now.visible || !large_pending() || thumbnails_pending()) {
        // decode_thumbnail makes the same check, so all_shown can run twice in one round, and it
        // has to put up with that.
        if (!large_pending() && !thumbnails_pending()) {
            all_shown();
        }
        return;
    }
    // `selected` has a value here, since large_pending() is false without one.
    start(large_decodes, *now.selected, true, now.large_width);
}

void DecodeScheduler::decode_thumbnail(const View& now) {
    if (thumbnail_decodes.busy() || !now.visible || !now.selected) {
        return;
    }
    // From the selected one outwards.
    const std::size_t first = now.first_in_view;
    const std::size_t count = now.count_in_view;
    for (std::size_t distance = 0; distance < count; ++distance) {
        // With 10 selected and 8 to 12 in view the order is 10, 11, 9, 12, 8. The index is signed
        // because the left side can fall below 0.
        for (const std::ptrdiff_t side : {1, -1}) {
            const std::ptrdiff_t index =
                std::ptrdiff_t(*now.selected) + side * std::ptrdiff_t(distance);
            if (index < std::ptrdiff_t(first) || index >= std::ptrdiff_t(first + count)) {
                continue;
            }
            if (!thumbnails.contains(history.at(std::size_t(index)).number)) {
                start(thumbnail_decodes, std::size_t(index), false, FilmStrip::thumbnail_width);
                return;
            }
        }
    }
    if (!large_pending() && !thumbnails_pending()) {
        all_shown();
    }
}

void DecodeScheduler::on_result(Result result) {
    // The pixmap is made here and not in the job, as QPixmap belongs to the GUI thread.
    const QPixmap picture = result.picture.failure.isEmpty()
                                ? QPixmap::fromImage(std::move(result.picture.image))
                                : QPixmap();
    // A picture above the cache's whole size is shown all the same, and not kept.
    QCache<std::uint64_t, QPixmap>& cache = result.large ? large_pictures : thumbnails;
    // The cache takes ownership and may delete the new pixmap within this call if its cost is too
    // high, so `made` is given the local copy.
    cache.insert(result.number, new QPixmap(picture), cost_kib(picture));
    made(result.number, result.large, picture, result.picture.failure);
}
