/*
 * Keeps laid out text so that scrolling and refills need not lay it out again. layout() looks by
 * segment, then by text, and only then calls lay_out; start_text moves the segment entries over to
 * the text map, since segment numbers mean nothing in a new text. Drawn entries share ownership of
 * their layouts, so changed_bands can still compare and measure those the cache has forgotten.
 */
#include "views/layout_cache.h"

#include <QTextLayout>
#include <algorithm>

qreal layout_height(const QTextLayout& layout) {
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height();
}

void LayoutCache::reset(const QFont& new_font, QTextOption::WrapMode new_wrap, qreal new_width) {
    font = new_font;
    wrap = new_wrap;
    width = new_width;
    by_segment.clear();
    by_text.clear();
    QTextLayout plain(QStringLiteral("x"), font);
    plain.beginLayout();
    QTextLine row = plain.createLine();
    row.setLineWidth(width);
    plain.endLayout();
    // At least 1, so that the row height is never zero.
    plain_row = std::max<qreal>(1, row.height());
}

void LayoutCache::start_text() {
    // Layouts the previous text did not use go here, or the map would grow with every text.
    by_text.clear();
    for (auto& [segment, layout] : by_segment) {
        by_text.emplace(layout->text(), std::move(layout));
    }
    by_segment.clear();
    laid_out_rows = 0;
}

// The reference points into by_segment: it ends with start_text, reset, or a later call that meets
// the limit.
const std::shared_ptr<QTextLayout>& LayoutCache::layout(std::size_t segment,
                                                        const QString& text) {
    if (const auto found = by_segment.find(segment); found != by_segment.end()) {
        return found->second;
    }
    if (by_segment.size() >= limit) {
        by_segment.clear();
        by_text.clear();
    }
    std::shared_ptr<QTextLayout>& shared = by_text[text];
    if (!shared) {
        shared = lay_out(text);
    }
    return by_segment.emplace(segment, shared).first->second;
}

const QTextLayout* LayoutCache::find(std::size_t segment) const {
    const auto found = by_segment.find(segment);
    return found == by_segment.end() ? nullptr : found->second.get();
}

std::shared_ptr<QTextLayout> LayoutCache::lay_out(const QString& text) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        // Rows are stacked from 0, which layout_height relies on.
        line.setPosition({0, y});
        y += line.height();
    }
    layout->endLayout();
    laid_out_rows += std::max(1, layout->lineCount());
    return layout;
}

// The segment must already have a layout; at() throws otherwise.
LayoutCache::Drawn LayoutCache::drawn_at(std::size_t segment, QPointF origin) const {
    return {by_segment.at(segment), origin};
}

std::vector<std::pair<qreal, qreal>> LayoutCache::changed_bands(const std::vector<Drawn>& now,
                                                                qreal reach) const {
    std::vector<std::pair<qreal, qreal>> bands;
    const auto add_unless_in = [&](const std::vector<Drawn>& added,
                                   const std::vector<Drawn>& others) {
        for (const Drawn& one : added) {
            if (std::find(others.begin(), others.end(), one) == others.end()) {
                // With origin y 40, height 30 and reach 2, the band starts at 38 and is 34 high.
                bands.emplace_back(one.origin.y() - reach, layout_height(*one.layout) + 2 * reach);
            }
        }
    };
    add_unless_in(now, drawn);
    add_unless_in(drawn, now);
    return bands;
}
