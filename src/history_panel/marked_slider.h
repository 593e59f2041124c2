#pragma once

#include <QSlider>
#include <optional>

// The History window's slider, with the range's Mark In and Mark Out drawn on its groove where
// their frames' numbers are.
class MarkedSlider final : public QSlider {
public:
    explicit MarkedSlider(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent) {}

    // The numbers marked; nothing where no mark is set.
    void set_marks(std::optional<int> in, std::optional<int> out);
    std::optional<int> in_mark() const { return in; }
    std::optional<int> out_mark() const { return out; }
    // The x of `value` on the groove, where its mark is drawn.
    int mark_x(int value) const;

    // The colours the marks are drawn in.
    static constexpr QRgb in_colour = 0xFF2E9E44;
    static constexpr QRgb out_colour = 0xFFD03A2F;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> in;
    std::optional<int> out;
};
