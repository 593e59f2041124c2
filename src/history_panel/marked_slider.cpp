/*
 * Draws two optional marks over a standard horizontal slider: setting them asks for a repaint, and
 * painting finds each mark's place from the style's own geometry.
 */
#include "history_panel/marked_slider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

void MarkedSlider::set_marks(std::optional<int> new_in, std::optional<int> new_out) {
    in = new_in;
    out = new_out;
    update();
}

// With a groove at x 0, 200 wide, and a handle 10 wide, value 50 of 0..100 gives 0 + 5 + 95 = 100,
// the handle's centre at that value.
int MarkedSlider::mark_x(int value) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less the handle's width.
    const int span = groove.width() - handle.width();
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
}

// The slider paints first so that the marks lie on top. A mark outside the slider's present range
// is skipped but stays set.
void MarkedSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    QPainter painter(this);
    const auto draw = [&](std::optional<int> value, QRgb colour) {
        if (!value || *value < minimum() || *value > maximum()) {
            return;
        }
        const int x = mark_x(*value);
        painter.fillRect(QRect(x - 1, 0, 3, height()), QColor::fromRgba(colour));
    };
    draw(in, in_colour);
    draw(out, out_colour);
}
