#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>

// A row of thumbnails, one cell per frame of the history, scrolled so that the selected frame is
// in view. It draws only the cells in view and holds no pictures of its own: `cell_at` tells it
// what each shows.
class FilmStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int thumbnail_width = 120;
    static constexpr int thumbnail_height = 90;

    struct Cell {
        std::uint64_t number = 0;
        bool broken = false;
        bool in_range = false;        // within the range marked for export
        const QPixmap* thumbnail = nullptr;  // null while it is being made
    };

    explicit FilmStrip(std::function<Cell(std::size_t index)> cell_at, QWidget* parent = nullptr);

    // `count` frames, `selected` the one shown large; scrolls only as far as needed to show it.
    void show_frames(std::size_t count, std::size_t selected);
    // The cells in view: [first, first + count).
    std::size_t first_in_view() const { return first; }
    std::size_t count_in_view() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked(std::size_t index);
    // The cells in view changed by a resize: their thumbnails may be wanted.
    void view_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int cells_that_fit() const;

    std::function<Cell(std::size_t)> cell_at;
    std::size_t frames = 0;
    std::size_t selected = 0;
    std::size_t first = 0;
};
