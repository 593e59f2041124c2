/*
 * Asks a source for its newest frame on a timer, decodes it in the background and paints the last
 * result. poll() decides whether the frame or the width needed has changed, builds the overlay
 * text and starts one decode, whose finishing step stores picture and text and requests a repaint.
 * paintEvent() reads just what was stored, so painting waits for no decode. The timer runs from
 * showEvent() to hideEvent().
 */
#include "live/live_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

#include "common/byte_view.h"
#include "jpeg/frame_header.h"
#include "picture/decoded_picture.h"

namespace {

constexpr int poll_interval_ms = 40;
constexpr double rate_window_seconds = 2;

// The frame's picture size from its header, or a raw frame's own.
QSize frame_size(const CountedFrame& frame) {
    if (frame.width > 0 && frame.height > 0) {
        return QSize(int(frame.width), int(frame.height));
    }
    // Without both dimensions the size comes from the JPEG header. An unreadable header gives an
    // invalid QSize, for which picture_area() is empty and poll() leaves the size out of the text.
    const std::optional<JpegHeader> header = read_jpeg_header(byte_span(frame.data));
    return header ? QSize(header->width, header->height) : QSize();
}

}  // namespace

// The parameter hides the member of the same name: inside this body `newest` is the moved-from
// argument, not the stored source.
LiveWindow::LiveWindow(Source newest, QWidget* owner)
    : QWidget(owner, Qt::Window), newest(std::move(newest)), decodes([this] { poll(); }) {
    setWindowTitle(QStringLiteral("Live"));
    resize(960, 760);
    // Qt no longer clears the background before a paint, so paintEvent() must fill the whole
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch keeps the bar at the bottom; the picture has no widget of its own and is painted
    // in the room above.
    column->addStretch(1);
    bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    overlay_check = new QCheckBox(QStringLiteral("Overlay"), bar);
    overlay_check->setAccessibleName(QStringLiteral("Overlay"));
    overlay_check->setToolTip(
        QStringLiteral("The frame's number, size, interval and the frames "
                       "per second over the picture (O)"));
    overlay_check->setChecked(true);
    row->addWidget(overlay_check);
    row->addStretch(1);
    column->addWidget(bar);
    connect(overlay_check, &QCheckBox::toggled, this, [this] { update(); });

    auto* overlay_key = new QShortcut(QKeySequence(Qt::Key_O), this);
    connect(overlay_key, &QShortcut::activated, overlay_check, &QCheckBox::toggle);
    auto* full_screen_key = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(full_screen_key, &QShortcut::activated, this, &LiveWindow::toggle_full_screen);
    auto* leave_key = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(leave_key, &QShortcut::activated, this, [this] {
        if (isFullScreen()) {
            toggle_full_screen();
        }
    });

    poll_timer.setInterval(poll_interval_ms);
    connect(&poll_timer, &QTimer::timeout, this, &LiveWindow::poll);
}

bool LiveWindow::overlay_shown() const {
    return overlay_check->isChecked();
}

void LiveWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    poll_timer.start();
    // Polls at once rather than leaving the window without a new frame for the first interval.
    poll();
}

void LiveWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    poll_timer.stop();
}

void LiveWindow::toggle_full_screen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
    // Full screen is for the picture alone; the O key still turns the overlay off.
    bar->setVisible(!isFullScreen());
}

QRect LiveWindow::picture_area(QSize picture_size) const {
    // A hidden bar gives its height to the picture. With a bar 30 high, a 960 x 760 window leaves
    // 960 x 730, and a 640 x 480 frame becomes 960 x 720 with 5 pixels free above and below.
    const QRect room(0, 0, width(), height() - (bar->isVisible() ? bar->height() : 0));
    if (picture_size.isEmpty() || room.isEmpty()) {
        return {};
    }
    const QSize fitted = picture_size.scaled(room.size(), Qt::KeepAspectRatio);
    QRect area(QPoint(), fitted);
    area.moveCenter(room.center());
    return area;
}

void LiveWindow::poll() {
    // `decoding` stays set until the finishing step below, so at most one decode runs and the
    // timer's polls meanwhile do nothing.
    if (!isVisible() || decoding) {
        return;
    }
    const std::optional<NewestFrame> found = newest();
    if (!found) {
        // Reached only between decodes: a picture that finishes after a Clear is stored first and
        // removed by the next poll.
        if (shown_frame) {
            // A Clear: the frame shown is gone with the others.
            shown_frame.reset();
            shown = QImage();
            overlay.clear();
            seen.clear();
            setAccessibleDescription(overlay);
            update();
        }
        return;
    }
    const CountedFrame& frame = found->frame;
    const std::pair<std::uint64_t, double> key{frame.number, frame.last_byte_time};
    const QSize size = frame_size(frame);
    // The width is in device pixels with the ratio rounded up: at a ratio of 1.5, an area 960 wide
    // asks for 1920, and painting scales it down.
    const int width = picture_area(size).width() * int(std::ceil(devicePixelRatioF()));
    // An empty shown_frame equals no key, so the first frame passes. A width off by one keeps the
    // picture, a larger change decodes the same frame again.
    if (key == shown_frame && std::abs(width - shown_width) <= 1) {
        return;
    }
    // A new decode of the same frame for another width must not enter the rate a second time.
    if (key != shown_frame) {
        if (!seen.empty() &&
            (frame.number < seen.back().first || frame.last_byte_time < seen.back().second)) {
            seen.clear();  // a Clear: numbers start again
        }
        seen.emplace_back(key);
        // Two entries stay however old the first is, so a slow source still has a rate: frames 5 s
        // apart show 0.2 frames/s.
        while (seen.size() > 2 && seen.back().second - seen.front().second > rate_window_seconds) {
            seen.pop_front();
        }
    }
    QString text = QStringLiteral("#%1").arg(frame.number);
    if (size.isValid()) {
        text += QStringLiteral("  %1 × %2").arg(size.width()).arg(size.height());
    }
    if (found->before_last_byte_time) {
        text += QStringLiteral("  %1 ms").arg(
            std::llround((frame.last_byte_time - *found->before_last_byte_time) * 1000));
    }
    // Dividing the difference of the numbers, not the count of entries, includes frames skipped
    // during decodes: #100 at 10 s and #160 at 12 s give 30.0. Equal times would divide by zero.
    if (seen.size() > 1 && seen.back().second > seen.front().second) {
        const double rate = double(seen.back().first - seen.front().first) /
                            (seen.back().second - seen.front().second);
        text += QStringLiteral("  %1 frames/s").arg(rate, 0, 'f', 1);
    }
    decoding = true;
    // The first function captures no `this`; whatever touches the window's members is left to the
    // second, which runs with the key, width and text of this poll.
    decodes.start(
        "live_decode",
        [picture = FrameBytes(frame.data, frame.format, frame.width, frame.height), width] {
            // The width is 0 when the size is unknown or the window has no room, hence the lower
            // limit of 1.
            return make_decoded_picture(picture, std::max(1, width));
        },
        [this, key, width, text](const DecodedPicture& decoded) {
            decoding = false;
            // Set for a failed decode too, otherwise the same broken frame would be decoded again
            // at each poll.
            shown_frame = key;
            shown_width = width;
            overlay = decoded.failure.isEmpty()
                          ? text
                          : text + QStringLiteral("  does not decode: %1").arg(decoded.failure);
            // A decode without an image leaves the previous picture in place under the new text.
            if (!decoded.image.isNull()) {
                shown = decoded.image;
            }
            setAccessibleDescription(overlay);
            update();
            Q_EMIT picture_shown();
        });
}

void LiveWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Before the first picture the area is empty at 0, 0, so the text of a frame that does not
    // decode still appears in the window's corner.
    const QRect area = picture_area(shown.size());
    if (!shown.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, shown);
    }
    if (overlay_shown() && !overlay.isEmpty()) {
        QFont font = painter.font();
        font.setPointSizeF(std::max(10.0, height() / 50.0));
        painter.setFont(font);
        QRect text_rect = painter.fontMetrics().boundingRect(overlay);
        // Over the picture's corner, not the bands beside it.
        text_rect.moveTopLeft(area.topLeft() + QPoint(16, 12));
        // Padding around the text: the box starts 8 pixels right of and below the picture's
        // corner.
        text_rect.adjust(-8, -4, 8, 4);
        painter.fillRect(text_rect, QColor(0, 0, 0, 160));
        painter.setPen(Qt::white);
        painter.drawText(text_rect, Qt::AlignCenter, overlay);
    }
}
