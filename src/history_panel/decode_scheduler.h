#pragma once

#include <QCache>
#include <QPixmap>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/background_jobs.h"
#include "picture/frame_picture.h"

class FrameHistory;
struct CountedFrame;

// What the pictures of a frame of the history are made from.
FrameBytes frame_bytes(const CountedFrame& frame);

// The History window's pictures: the thumbnails of the frames in view and the large picture of
// the frame shown, decoded on background threads into caches of bounded size, by frame number.
// Two lanes, each one job at a time: a thumbnail coming into view never waits behind the larger
// decode of the frame shown, which starts only once the thumbnails in view are made.
class DecodeScheduler {
public:
    // What the window shows now.
    struct View {
        bool visible = false;
        std::optional<std::size_t> selected;  // the index of the frame shown
        std::size_t first_in_view = 0;        // the strip's cells
        std::size_t count_in_view = 0;
        int large_width = 1;  // the width the large picture is wanted at
    };
    // `made` runs on the owner's thread for each picture made for the frame numbered `number`:
    // the large one or a thumbnail, null with the decoder's message when it did not decode.
    using Made = std::function<void(std::uint64_t number, bool large, const QPixmap& picture,
                                    const QString& failure)>;

    DecodeScheduler(const FrameHistory& history, std::function<View()> view, Made made,
                    std::function<void()> all_shown);

    // Starts what the view needs next, if a lane is free; `all_shown` runs when nothing is
    // wanted.
    void decode_next();
    // After a Clear: what was made, and what is on its way (dropped as it comes back), belongs
    // to frames gone.
    void clear();

    // A failed decode is kept as a null picture, so it is not tried again and again.
    const QPixmap* thumbnail(std::uint64_t number) const { return thumbnails.object(number); }
    const QPixmap* large(std::uint64_t number) const { return large_pictures.object(number); }

    bool large_pending() const;
    bool thumbnails_pending() const;

private:
    struct Result;
    void decode_large(const View& view);
    void decode_thumbnail(const View& view);
    void start(BackgroundJobs& lane, std::size_t index, bool large, int width);
    void on_result(Result result);

    const FrameHistory& history;
    std::function<View()> view;
    Made made;
    std::function<void()> all_shown;
    // Cost in KiB.
    QCache<std::uint64_t, QPixmap> thumbnails;
    QCache<std::uint64_t, QPixmap> large_pictures;
    BackgroundJobs large_decodes;
    BackgroundJobs thumbnail_decodes;
};
