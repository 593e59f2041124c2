#include "views/text_rows.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr char16_t paragraph_separator = 0x2029;
// How far around a cut the grapheme boundaries are looked for.
constexpr qsizetype grapheme_window = 32;
// The units before a place that its hash is made of: a 32-bit hash shifted once per unit.
constexpr qsizetype hash_window = 32;

bool is_line_end(char16_t c) {
    return c == u'\n' || c == u'\r' || c == paragraph_separator;
}

// Random values for a rolling hash of the text, one per low byte of a UTF-16 unit.
constexpr std::array<std::uint32_t, 256> gear_values = [] {
    std::array<std::uint32_t, 256> values{};
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint32_t& value : values) {
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t mixed = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9u;
        mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
        value = static_cast<std::uint32_t>(mixed >> 32);
    }
    return values;
}();

// Where the piece of a long line that begins at `start` is cut, from half of `piece_length` on
// up to all of it (when `shortest`, from `hash_window` on up to half of it): the first place where
// a hash of the units before it has its low bits clear, or else the place where that hash is
// least. The place depends on the text around it and not on where the piece began, so that a
// line that lost its start (the buffer's oldest bytes leave) is cut as before after its first two
// pieces, and those pieces keep their layouts.
qsizetype content_cut(const char16_t* chars, qsizetype start, qsizetype piece_length,
                      bool shortest) {
    const qsizetype lowest = start + (shortest ? hash_window : piece_length / 2);
    const qsizetype highest = start + (shortest ? piece_length / 2 : piece_length);
    const std::uint32_t mask = std::bit_floor(static_cast<std::uint32_t>(piece_length / 2)) - 1;
    std::uint32_t hash = 0;
    qsizetype least_at = highest;
    std::uint32_t least = UINT32_MAX;
    for (qsizetype k = std::max(start, lowest - hash_window); k < highest; ++k) {
        hash = (hash << 1) + gear_values[chars[k] & 0xFF];
        const qsizetype place = k + 1;
        if (place < lowest) {
            continue;
        }
        if ((hash & mask) == 0) {
            return place;
        }
        if (hash < least) {
            least = hash;
            least_at = place;
        }
    }
    return least_at;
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
    // Nothing below U+0300 joins a grapheme, nor does U+FFFD: the common case needs no finder.
    const auto stands_alone = [](QChar c) { return c.unicode() < 0x300 || c.unicode() == 0xFFFD; };
    if (stands_alone(chars[cut - 1]) && stands_alone(chars[cut])) {
        return cut;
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
    piece_length = std::clamp<qsizetype>(piece_length, 2 * hash_window, longest_whole_line);
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const auto add_line = [&](qsizetype start, qsizetype end) {
        // Cut down to its last piece: a stream without line feeds grows at its end, and a last
        // piece as long as a whole line would be laid out anew at each refill.
        const bool long_line = end - start > longest_whole_line;
        while (long_line && end - start > piece_length) {
            // The text's first line is where the buffer loses its oldest bytes: its first piece
            // ends at the first place the text decides, so that little of it is new each time.
            const bool shortest = start == 0;
            const qsizetype cut = piece_end(
                text, start, end, content_cut(chars, start, piece_length, shortest), row_length);
            segments.push_back({start, cut - start});
            start = cut;
        }
        if (!long_line || start < end) {
            segments.push_back({start, end - start});
        }
    };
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
