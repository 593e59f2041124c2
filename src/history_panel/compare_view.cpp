/*
 * Draws two pictures in one of three ways. The setters store the mode, pictures, text or swipe
 * place and ask for a repaint, and paintEvent draws from that state alone. The mouse works the
 * other way: swipe_to turns a pointer position into a share of the drawn width of B, stores it and
 * emits swiped. Painting and dragging both take their rectangle from fitted, which keeps the line
 * under the pointer.
 */
#include "history_panel/compare_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

CompareView::CompareView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Frames compared"));
    // With Ignored the layout disregards the size hint and gives the view whatever room there is;
    // the minimum height keeps it from being squeezed away.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumHeight(200);
}

QRect CompareView::fitted(QSize size, QRect area) {
    // Also keeps the divisions below from a zero width or height.
    if (size.isEmpty() || area.isEmpty()) {
        return {};
    }
    const double scale =
        std::min({1.0, double(area.width()) / size.width(), double(area.height()) / size.height()});
    // At least one pixel each way: 4000x1 in an area of 400x300 has the scale 0.1, and its height
    // would be cut to 0.
    const QSize drawn(std::max(1, int(size.width() * scale)),
                      std::max(1, int(size.height() * scale)));
    return QRect(area.center() - QPoint(drawn.width() / 2, drawn.height() / 2), drawn);
}

void CompareView::set_mode(Mode mode) {
    shown_mode = mode;
    update();
}

void CompareView::show_pictures(const QPixmap& new_a, const QPixmap& new_b,
                                const QPixmap& new_difference, const QString& why) {
    a = new_a;
    b = new_b;
    difference = new_difference;
    text = why;
    update();
}

void CompareView::show_text(const QString& new_text) {
    show_pictures({}, {}, {}, new_text);
}

void CompareView::set_swipe(double at) {
    swipe_at = std::clamp(at, 0.0, 1.0);
    update();
}

void CompareView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto say = [&](const QString& words, QRect where) {
        painter.drawText(where, Qt::AlignCenter | Qt::TextWordWrap, words);
    };
    if (a.isNull() || b.isNull()) {
        say(text, rect());
        return;
    }
    switch (shown_mode) {
        case Mode::side_by_side: {
            // Leaves a gap of 4 pixels. At a width of 801 the left part has 398 pixels and the
            // right one starts at 402 with 399, the odd pixel going to it.
            const QRect left(0, 0, width() / 2 - 2, height());
            const QRect right(width() / 2 + 2, 0, width() - width() / 2 - 2, height());
            painter.drawPixmap(fitted(a.size(), left), a);
            painter.drawPixmap(fitted(b.size(), right), b);
            break;
        }
        case Mode::swipe: {
            // The swipe lays A into the rectangle of B, which tells something only if their pixels
            // match up; a null difference says they do not.
            if (difference.isNull()) {
                say(text, rect());
                break;
            }
            const QRect target = fitted(b.size(), rect());
            painter.drawPixmap(target, b);
            const int line = target.left() + int(swipe_at * target.width());
            // A is drawn over the full target and cut at the line, not scaled to the part left of
            // it, so that both pictures stay aligned.
            painter.setClipRect(QRect(target.topLeft(), QPoint(line, target.bottom())));
            painter.drawPixmap(target, a);
            // Before the line is drawn, or the clip would cut off the part of its two pixels that
            // lies right of it.
            painter.setClipping(false);
            painter.setPen(QPen(Qt::yellow, 2));
            painter.drawLine(line, target.top(), line, target.bottom());
            break;
        }
        case Mode::difference:
            if (difference.isNull()) {
                say(text, rect());
            } else {
                painter.drawPixmap(fitted(difference.size(), rect()), difference);
            }
            break;
    }
}

void CompareView::swipe_to(QPoint at) {
    const QRect target = fitted(b.size(), rect());
    // Without pictures B has an empty size and so an empty target, which would make the division
    // below one by zero.
    if (shown_mode != Mode::swipe || target.isEmpty()) {
        return;
    }
    set_swipe(double(at.x() - target.left()) / target.width());
    // Sends the stored value, already clamped by set_swipe: a pointer left of the picture reports
    // 0.
    Q_EMIT swiped(swipe_at);
}

void CompareView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        swipe_to(event->position().toPoint());
    }
}

void CompareView::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is always NoButton, so the held buttons are asked.
    if (event->buttons().testFlag(Qt::LeftButton)) {
        swipe_to(event->position().toPoint());
    }
}
