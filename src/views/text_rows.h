#pragma once

#include <QString>
#include <cstddef>
#include <vector>

// A run of one line that the text view lays out alone: a whole line, or a piece of a line too
// long to lay out at once. `length` leaves out the line's end.
struct TextSegment {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Lines longer than this are cut into pieces, so that no layout meets more than a screenful or
// so: the layout of one long line grows faster than its length.
inline constexpr qsizetype longest_whole_line = 2048;

// The segments of `text`, one per line, lines over `longest_whole_line` characters cut into
// pieces of half to all of `piece_length` (the text's first piece and each line's last may be
// shorter). Lines end as in a plain-text editor: at LF, CR LF, a lone CR and U+2029; there is
// always at least one segment. Where a piece ends depends on the text around the cut, not on where
// its line starts, so that a text that lost its start has the pieces it had from its third piece
// on. A piece ends after the last white space in its last `row_length` characters when there is
// one, otherwise at a grapheme boundary found near the cut, and never inside a surrogate pair.
std::vector<TextSegment> split_segments(const QString& text, qsizetype piece_length,
                                        qsizetype row_length);

// How many characters the line end at `position` takes: 2 for CR LF, 1 for LF, CR or U+2029, 0
// when `position` is no line end (or the end of the text).
qsizetype line_end_length(const QString& text, qsizetype position);

// Row counts per segment with their running sums, each count changeable in O(log n): most are
// estimates until the segment is laid out.
class RowCounts {
public:
    void assign(std::vector<int> counts);
    void set(std::size_t segment, int count);
    int count(std::size_t segment) const { return counts[segment]; }
    // Rows of the segments before `segment`.
    long long rows_before(std::size_t segment) const;
    long long total() const { return sum; }
    std::size_t size() const { return counts.size(); }

    struct Place {
        std::size_t segment;
        int row;
    };
    // The segment holding row `row` of the whole text (clamped to the last row) and the row
    // within it.
    Place find(long long row) const;

private:
    std::vector<int> counts;
    std::vector<long long> tree;  // Fenwick tree over `counts`
    long long sum = 0;
};
