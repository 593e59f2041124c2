/*
 * Draws a numbered test picture, shrinks pictures to thumbnails and encodes either as JPEG bytes.
 * The picture is built from its size, number and clock text alone, with no state kept from one
 * frame to the next. Bars and ramp are painted first and the labels last, since later painting
 * covers earlier.
 */
#include "camsim/frame_render.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr std::array<QRgb, 7> bar_colours = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000,
                                             0xC000C0, 0xC00000, 0x0000C0};
// Frames a bar takes to scroll by its own width.
constexpr int frames_per_bar = 16;
// Frames the marker takes to cross the ramp.
constexpr int frames_per_sweep = 60;
constexpr QSize thumbnail_box(160, 120);

void draw_bars(QPainter& painter, QRectF area, std::uint64_t number) {
    const double bar_width = area.width() / bar_colours.size();
    const auto step = static_cast<double>(number % (frames_per_bar * bar_colours.size()));
    // The shift grows by a sixteenth of a bar per frame and returns to 0 every 16 * 7 = 112
    // frames. In an area 700 wide a bar is 100 wide, and frame 8 shifts by 50.
    const double shift = step * bar_width / frames_per_bar;
    // One bar more than fits, so the one scrolling out leaves no gap.
    for (std::size_t i = 0; i <= bar_colours.size(); ++i) {
        const QRectF bar(area.left() + static_cast<double>(i) * bar_width - shift, area.top(),
                         bar_width, area.height());
        painter.fillRect(bar.intersected(area), QColor(bar_colours[i % bar_colours.size()]));
    }
}

void draw_ramp(QPainter& painter, QRectF area, std::uint64_t number) {
    QLinearGradient ramp(area.topLeft(), area.topRight());
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(area, ramp);

    const double marker_width = area.width() / 20;
    const auto step = static_cast<double>(number % frames_per_sweep);
    // Dividing by 59 rather than 60 lets the last step touch the right edge: in an area 400 wide
    // the marker is 20 wide and goes from 0 to 380, then starts again at the left.
    const double x = area.left() + step * (area.width() - marker_width) / (frames_per_sweep - 1);
    painter.fillRect(QRectF(x, area.top(), marker_width, area.height()), QColor(0xE0, 0x20, 0x20));
}

// Text on a dark plate, so it reads over any bar.
void draw_label(QPainter& painter, QRectF area, const QString& text, int pixel_size) {
    QFont font = painter.font();
    font.setPixelSize(pixel_size);
    font.setBold(true);
    painter.setFont(font);
    // Measured after the font is set, because the plate's size depends on it. The plate must also
    // be filled before the text is drawn, or it would dim the letters.
    const QRectF bounds = painter.boundingRect(area, Qt::AlignCenter, text);
    const double margin = pixel_size / 4.0;
    painter.fillRect(bounds.adjusted(-margin, 0, margin, 0), QColor(0, 0, 0, 190));
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, text);
}

}  // namespace

QImage render_test_pattern(QSize size, std::uint64_t number, const QString& clock_text) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const double width = size.width();
    const double height = size.height();
    const double bars_height = height * 2 / 3;
    draw_bars(painter, QRectF(0, 0, width, bars_height), number);
    draw_ramp(painter, QRectF(0, bars_height, width, height - bars_height), number);

    // An image 480 high gets a number 60 pixels high and a clock half that. The floor of 6 keeps
    // the font size positive on tiny images.
    const int text_size = std::max(6, size.height() / 8);
    draw_label(painter, QRectF(0, 0, width, bars_height / 2), QString::number(number), text_size);
    draw_label(painter, QRectF(0, bars_height / 2, width, bars_height / 2), clock_text,
               std::max(6, text_size / 2));
    return image;
}

QImage thumbnail_of(const QImage& image) {
    // The aspect ratio is kept, so one side may fall short of the box: 640 x 360 becomes 160 x 90.
    return image.scaled(thumbnail_box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray encode_jpeg(const QImage& image, int quality) {
    QByteArray jpeg;
    // The buffer writes straight into `jpeg`, which must therefore outlive it.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", quality)) {
        throw std::runtime_error("Qt's JPEG writer failed (is the qjpeg image plugin installed?)");
    }
    return jpeg;
}
