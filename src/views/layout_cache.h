#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextOption>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;

// From the top of a layout's first row to the bottom of its last.
qreal layout_height(const QTextLayout& layout);

// The layouts of a text view's segments, and what its last paint drew. Layouts are kept by
// segment, and by text: equal texts share one layout, and a new text takes the layouts of the
// text before for the segments it still holds (a log scrolls by whole lines, and a buffer not
// yet full keeps its first lines).
class LayoutCache {
public:
    // Layouts kept; far more than a screen needs, few enough to stay small.
    static constexpr std::size_t limit = 512;

    // Forgets every layout: new ones are laid out in `font`, wrapped at `width` pixels or not at
    // all.
    void reset(const QFont& font, QTextOption::WrapMode wrap, qreal width);
    // For a new text: keeps, by text only, the layouts the text before used, and counts laid out
    // rows afresh.
    void start_text();

    // The layout of `segment`, whose text is `text`: the one held for the segment or for an
    // equal text, or laid out now. Past the limit, every layout is forgotten first.
    const std::shared_ptr<QTextLayout>& layout(std::size_t segment, const QString& text);
    // The layout held for `segment`, if any.
    const QTextLayout* find(std::size_t segment) const;
    // The height of a row of the font's own glyphs; rows of fallback fonts may be taller.
    qreal plain_row_height() const { return plain_row; }
    // Rows laid out since the last start_text().
    long long rows_laid_out() const { return laid_out_rows; }

    // A segment's layout where a paint drew it, in viewport coordinates.
    struct Drawn {
        std::shared_ptr<const QTextLayout> layout;
        QPointF origin;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn_at(std::size_t segment, QPointF origin) const;
    void set_drawn(std::vector<Drawn> now) { drawn = std::move(now); }
    bool nothing_drawn() const { return drawn.empty(); }
    // Where `now` draws something else than the last paint drew: the bands, as top and height,
    // of each layout drawn in one and not the other, widened by `reach` up and down.
    std::vector<std::pair<qreal, qreal>> changed_bands(const std::vector<Drawn>& now,
                                                       qreal reach) const;

private:
    std::shared_ptr<QTextLayout> lay_out(const QString& text);

    QFont font;
    QTextOption::WrapMode wrap = QTextOption::NoWrap;
    qreal width = 1;
    qreal plain_row = 1;
    std::unordered_map<std::size_t, std::shared_ptr<QTextLayout>> by_segment;
    std::unordered_map<QString, std::shared_ptr<QTextLayout>> by_text;
    long long laid_out_rows = 0;
    // What the last paint drew, so that a refill which keeps most of what is shown (a stream
    // that repeats itself, a buffer not yet full) repaints only the rest.
    std::vector<Drawn> drawn;
};
