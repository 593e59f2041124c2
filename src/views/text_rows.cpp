#include "views/text_rows.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <bit>

namespace {

constexpr char16_t paragraph_separator = 0x2029;
// How far around a cut the grapheme boundaries are looked for.
constexpr qsizetype grapheme_window = 32;

bool is_line_end(char16_t c) {
    return c == u'\n' || c == u'\r' || c == paragraph_separator;
}

// A cut at `cut` inside (start, end), moved to a good place: after white space in the last
// `row_length` characters, else a grapheme boundary near it, else off a surrogate pair.
qsizetype piece_end(const QString& text, qsizetype start, qsizetype end, qsizetype cut,
                    qsizetype row_length) {
    const QChar* chars = text.constData();
    for (qsizetype k = cut; k > std::max(start + 1, cut - row_length); --k) {
        if (chars[k - 1].isSpace()) {
            return k;
        }
    }
    const qsizetype from = std::max(start, cut - grapheme_window);
    // A finder over the whole line would cost the whole line at every cut.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, chars + from,
                                  std::min(end, cut + grapheme_window) - from);
    graphemes.setPosition(cut - from);
    if (!graphemes.isAtBoundary()) {
        const qsizetype before = graphemes.toPreviousBoundary();
        if (before > 0) {
            return from + before;
        }
    }
    return chars[cut].isLowSurrogate() && chars[cut - 1].isHighSurrogate() ? cut + 1 : cut;
}

}  // namespace

qsizetype line_end_length(const QString& text, qsizetype position) {
    if (position >= text.size() || !is_line_end(text[position].unicode())) {
        return 0;
    }
    return text[position] == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n' ? 2
                                                                                                : 1;
}

std::vector<TextSegment> split_segments(const QString& text, qsizetype piece_length,
                                        qsizetype row_length) {
    std::vector<TextSegment> segments;
    piece_length = std::clamp<qsizetype>(piece_length, 16, longest_whole_line);
    const auto add_line = [&](qsizetype start, qsizetype end) {
        while (end - start > longest_whole_line) {
            const qsizetype cut = piece_end(text, start, end, start + piece_length, row_length);
            segments.push_back({start, cut - start});
            start = cut;
        }
        segments.push_back({start, end - start});
    };
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype line_start = 0;
    for (qsizetype k = 0; k < size; ++k) {
        if (chars[k] > u'\r' && chars[k] != paragraph_separator) {
            continue;
        }
        const qsizetype ends = line_end_length(text, k);
        if (ends > 0) {
            add_line(line_start, k);
            k += ends - 1;
            line_start = k + 1;
        }
    }
    add_line(line_start, size);
    return segments;
}

void RowCounts::assign(std::vector<int> new_counts) {
    counts = std::move(new_counts);
    tree.assign(counts.size() + 1, 0);
    sum = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        sum += counts[k];
        tree[k + 1] += counts[k];
        const std::size_t parent = (k + 1) + ((k + 1) & -(k + 1));
        if (parent < tree.size()) {
            tree[parent] += tree[k + 1];
        }
    }
}

void RowCounts::set(std::size_t segment, int count) {
    const long long change = count - counts[segment];
    counts[segment] = count;
    sum += change;
    for (std::size_t k = segment + 1; k < tree.size(); k += k & -k) {
        tree[k] += change;
    }
}

long long RowCounts::rows_before(std::size_t segment) const {
    long long rows = 0;
    for (std::size_t k = segment; k > 0; k -= k & -k) {
        rows += tree[k];
    }
    return rows;
}

RowCounts::Place RowCounts::find(long long row) const {
    if (counts.empty()) {
        return {0, 0};
    }
    row = std::clamp(row, 0LL, sum - 1);
    // Descend the tree: the largest prefix of segments whose rows do not exceed `row`.
    std::size_t at = 0;
    for (std::size_t step = std::bit_floor(counts.size()); step > 0; step /= 2) {
        if (at + step < tree.size() && tree[at + step] <= row) {
            at += step;
            row -= tree[at];
        }
    }
    return {at, static_cast<int>(row)};
}
