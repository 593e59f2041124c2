#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "capture/capture_state.h"
#include "common/background_jobs.h"

class QCheckBox;

// The Live window: the newest frame as large as the window allows (its aspect kept, smoothly
// scaled), full screen with F11, and an overlay of its number, size, interval and the frames per
// second, which the Overlay check (or the O key) turns off. While shown it asks `newest` for the
// newest frame every 40 ms and decodes it on a background thread through the picture library,
// one decode at a time: frames that come during a decode are skipped for the newest; when there
// is none (after a Clear) it shows nothing. Hidden, it asks and decodes nothing.
class LiveWindow final : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<std::optional<NewestFrame>()>;
    LiveWindow(Source newest, QWidget* owner);

    // What the overlay says ("#12  640 x 480  33 ms  30.0 frames/s"), or an empty text before
    // the first frame.
    QString overlay_text() const { return overlay; }
    bool overlay_shown() const;
    // The picture shown, as decoded.
    const QImage& picture() const { return shown; }
    QCheckBox* overlay_check = nullptr;

Q_SIGNALS:
    // A new picture is shown (for the tests).
    void picture_shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Starts the decode of the newest frame when it is not the one shown at this size.
    void poll();
    void toggle_full_screen();
    // Where the picture goes: the window less the check's bar, the frame's aspect kept.
    QRect picture_area(QSize picture_size) const;

    Source newest;
    QTimer poll_timer;
    BackgroundJobs decodes;
    bool decoding = false;
    // The frame shown (its number and arrival: numbers start again after a Clear) and the width
    // it was decoded for.
    std::optional<std::pair<std::uint64_t, double>> shown_frame;
    int shown_width = 0;
    QImage shown;
    QString overlay;
    // The numbers and arrivals of the frames seen over the last two seconds, for the rate.
    std::deque<std::pair<std::uint64_t, double>> seen;
    QWidget* bar = nullptr;
};
