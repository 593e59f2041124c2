#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// Two frames, A and B, drawn for comparing: side by side, one over the other split by a swipe
// line (A left of it, B right), or their difference. Each fitted to the view, never enlarged.
class CompareView final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { side_by_side, swipe, difference };

    explicit CompareView(QWidget* parent);

    void set_mode(Mode mode);
    Mode mode() const { return shown_mode; }
    // The pictures to draw; `difference` is null, with `why` said in its place, when the frames
    // cannot be compared pixel by pixel (the swipe then says it too).
    void show_pictures(const QPixmap& a, const QPixmap& b, const QPixmap& difference,
                       const QString& why);
    // Nothing to draw but `text`.
    void show_text(const QString& text);
    // The swipe line's place across the picture, 0..1.
    void set_swipe(double at);
    double swipe() const { return swipe_at; }

    // Where a picture of `size` is drawn within `area`: fitted, never enlarged, centred.
    static QRect fitted(QSize size, QRect area);

Q_SIGNALS:
    // The swipe line was dragged there.
    void swiped(double at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void swipe_to(QPoint at);

    Mode shown_mode = Mode::side_by_side;
    QPixmap a, b, difference;
    QString text;  // instead of the pictures, or instead of the difference
    double swipe_at = 0.5;
};
