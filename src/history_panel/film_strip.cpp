/*
 * Draws a row of frame thumbnails and reports clicks on them. The strip holds only the frame
 * count, the selected index and the first index in view; what a cell looks like is asked of
 * `cell_at` at each paint. show_frames() sets the count and selection and scrolls to suit, while a
 * click only emits the index and leaves the selection as it was.
 */
#include "history_panel/film_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int cell_gap = 6;
constexpr int cell_width = FilmStrip::thumbnail_width + cell_gap;
constexpr int label_height = 16;

}  // namespace

FilmStrip::FilmStrip(std::function<Cell(std::size_t)> cell_at, QWidget* parent)
    : QWidget(parent), cell_at(std::move(cell_at)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Filmstrip"));
}

QSize FilmStrip::sizeHint() const {
    return {cell_width * 6, thumbnail_height + label_height + 2 * cell_gap};
}

int FilmStrip::cells_that_fit() const {
    // At least 1 even when the strip is narrower than a cell, so the scrolling below always has a
    // cell to place the selection in.
    return std::max(1, width() / cell_width);
}

std::size_t FilmStrip::count_in_view() const {
    // The inner min keeps the unsigned subtraction from wrapping: with `first` 5 and only 3 frames
    // the result is 0.
    return std::min(frames - std::min(first, frames), std::size_t(cells_that_fit()));
}

void FilmStrip::show_frames(std::size_t count, std::size_t shown) {
    frames = count;
    selected = shown;
    const auto fit = static_cast<std::size_t>(cells_that_fit());
    // Scrolls no further than it must: with 5 cells and `first` at 0, selecting 7 moves `first` to
    // 3, so 3 to 7 show.
    if (selected < first) {
        first = selected;
    } else if (selected >= first + fit) {
        first = selected + 1 - fit;
    }
    // No empty cells at the end while frames before could fill them.
    first = std::min(first, count > fit ? count - fit : 0);
    update();
}

void FilmStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The same count and selection again, to fit `first` to the new width before view_changed()
    // tells listeners.
    show_frames(frames, selected);
    Q_EMIT view_changed();
}

void FilmStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const std::size_t shown = count_in_view();
    for (std::size_t k = 0; k < shown; ++k) {
        const std::size_t index = first + k;
        const Cell cell = cell_at(index);
        const QRect box(int(k) * cell_width + cell_gap / 2, cell_gap, thumbnail_width,
                        thumbnail_height);
        // Painted first, so the picture and outlines lie on top. Half a gap on each side makes it
        // a full cell wide, so neighbouring cells in the range join into one band.
        if (cell.in_range) {
            painter.fillRect(box.adjusted(-cell_gap / 2, -cell_gap / 2, cell_gap / 2,
                                          label_height + cell_gap / 2),
                             QColor(0xD6, 0xE8, 0xFF));
        }
        if (cell.thumbnail != nullptr) {
            // A thumbnail smaller than the box keeps its own size and is centred.
            const QSize size = cell.thumbnail->size().boundedTo(box.size());
            painter.drawPixmap(QRect(box.center() - QPoint(size.width() / 2, size.height() / 2), size),
                               *cell.thumbnail);
        } else {
            painter.fillRect(box, QColor(0xE0, 0xE0, 0xE0));
        }
        if (cell.broken) {
            painter.setPen(QPen(Qt::red, 2));
            painter.drawRect(box);
        }
        // Drawn 2 pixels outside the box, so a broken frame's red outline still shows when it is
        // selected.
        if (index == selected) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
            painter.drawRect(box.adjusted(-2, -2, 2, 2));
        }
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(box.left(), box.bottom() + 2, box.width(), label_height),
                         Qt::AlignCenter, QStringLiteral("#%1").arg(cell.number));
    }
}

void FilmStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The gap around a thumbnail belongs to its cell. A negative x is held at 0, as it would turn
    // into a huge index when made unsigned.
    const std::size_t k = std::size_t(std::max(0, int(event->position().x()) / cell_width));
    // Ignores clicks in the empty space after the last cell.
    if (k < count_in_view()) {
        Q_EMIT clicked(first + k);
    }
}
