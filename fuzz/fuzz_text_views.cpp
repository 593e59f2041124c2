// The text views on the input: the hex dump against a printf rendition of its layout, the UTF-8
// decode against a plain rendition of the maximal-subpart rule, the escaped fallback, and the
// segments the text view lays out one by one, and hex bytes taken from the input found in it and
// landing on the decoded text.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "fuzz_check.h"
#include "search/search.h"
#include "search/utf8_positions.h"
#include "views/hex_dump.h"
#include "views/text_rows.h"
#include "views/utf8_text.h"

namespace {

// Builds the whole dump with snprintf and compares it in one go, so a wrong space or a missing
// last newline shows up as well. 17 bytes should give two rows, the second with one byte and
// fifteen blanks; no bytes should give an empty text.
void check_hex_dump(std::span<const std::uint8_t> bytes) {
    QByteArray expected;
    char piece[16];
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        std::snprintf(piece, sizeof piece, "%08zx  ", offset);
        expected += piece;
        QByteArray shown;
        for (std::size_t i = offset; i < offset + 16; ++i) {
            if (i < bytes.size()) {
                std::snprintf(piece, sizeof piece, "%02x ", bytes[i]);
                expected += piece;
                shown += (bytes[i] >= 32 && bytes[i] <= 126) ? char(bytes[i]) : '.';
            } else {
                // Three blanks stand in for the two digits and space of an absent byte, which
                // keeps the opening bar in its column. `shown` gets no padding, so on a short row
                // the closing bar moves left.
                expected += "   ";
            }
        }
        expected += "  |" + shown + "|\n";
    }
    const QString text = hex_dump(bytes);
    fuzz_check(text == QLatin1String(expected), "one hex line per 16 bytes, in the exact layout");
}

// The table of well-formed UTF-8 byte sequences: a lead byte range, then the range of each
// following byte.
struct ByteRange {
    std::uint8_t low;
    std::uint8_t high;
    bool holds(std::uint8_t byte) const { return byte >= low && byte <= high; }
};
// Only the first `following` entries of `next` count. The rest are zero ranges, and the decode
// loop stops before reading them.
struct WellFormed {
    ByteRange lead;
    std::size_t following;
    std::array<ByteRange, 3> next;
};
constexpr ByteRange tail{0x80, 0xBF};
// The narrowed second bytes carry the special cases: after E0 they shut out overlong forms, after
// ED the surrogates, after F4 anything above U+10FFFF. 80 to C1 and F5 to FF are in no row, as
// they cannot begin a sequence.
constexpr std::array<WellFormed, 9> well_formed{{
    {{0x00, 0x7F}, 0, {}},
    {{0xC2, 0xDF}, 1, {tail}},
    {{0xE0, 0xE0}, 2, {{{0xA0, 0xBF}, tail}}},
    {{0xE1, 0xEC}, 2, {tail, tail}},
    {{0xED, 0xED}, 2, {{{0x80, 0x9F}, tail}}},
    {{0xEE, 0xEF}, 2, {tail, tail}},
    {{0xF0, 0xF0}, 3, {{{0x90, 0xBF}, tail, tail}}},
    {{0xF1, 0xF3}, 3, {tail, tail, tail}},
    {{0xF4, 0xF4}, 3, {{{0x80, 0x8F}, tail, tail}}},
}};

// Each well-formed sequence as its code point; each maximal subpart of an ill-formed one (the
// longest start of a well-formed sequence, or else one byte) as one U+FFFD.
QString plain_utf8_decode(std::span<const std::uint8_t> bytes) {
    QString text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        const auto form = std::find_if(well_formed.begin(), well_formed.end(),
                                       [&](const WellFormed& f) { return f.lead.holds(lead); });
        // A byte that can begin nothing is replaced alone. C0 80 therefore gives two U+FFFD, since
        // 80 is no lead byte either.
        if (form == well_formed.end()) {
            text += QChar(0xFFFD);
            ++i;
            continue;
        }
        // Counts the following bytes that fit, stopping at the first misfit or at the end of the
        // input. For E2 82 41 it stops at 1: one U+FFFD covers E2 82, `i` moves on by 2, and 41 is
        // decoded afresh as "A".
        std::size_t matched = 0;
        while (matched < form->following && i + 1 + matched < bytes.size() &&
               form->next[matched].holds(bytes[i + 1 + matched])) {
            ++matched;
        }
        if (matched < form->following) {
            text += QChar(0xFFFD);
            i += 1 + matched;
            continue;
        }
        // Lead bytes carry 7, 5, 4 or 3 bits; following bytes 6 each.
        constexpr std::array<std::uint8_t, 4> lead_bits{0x7F, 0x1F, 0x0F, 0x07};
        // The number of following bytes picks the mask. E2 82 AC has two: E2 & 0F is 2, then 2 <<
        // 6 | 02 is 82 hex, then 82 << 6 | 2C is 20AC, the euro sign.
        char32_t code_point = lead & lead_bits[form->following];
        for (std::size_t k = 1; k <= form->following; ++k) {
            code_point = code_point << 6 | (bytes[i + k] & 0x3F);
        }
        // Not QString::fromUcs4, which drops a byte order mark.
        if (QChar::requiresSurrogates(code_point)) {
            // Code points above U+FFFF take two UTF-16 units, the high one first: U+1F4F7 becomes
            // D83D DCF7.
            text += QChar(QChar::highSurrogate(code_point));
            text += QChar(QChar::lowSurrogate(code_point));
        } else {
            text += QChar(char16_t(code_point));
        }
        i += 1 + form->following;
    }
    return text;
}

bool is_valid_utf16(const QString& text) {
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k].isHighSurrogate()) {
            if (k + 1 == text.size() || !text[k + 1].isLowSurrogate()) {
                return false;
            }
            // Steps over the low half just checked; otherwise the next round would take it for a
            // lone one.
            ++k;
        } else if (text[k].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

void print_units(const char* who, const QString& text) {
    std::fprintf(stderr, "%s:", who);
    for (const QChar c : text) {
        std::fprintf(stderr, " %04x", c.unicode());
    }
    std::fprintf(stderr, "\n");
}

void check_utf8_decode(std::span<const std::uint8_t> bytes) {
    const auto text = decode_utf8_with_replacement(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    fuzz_check(text.has_value(), "decoding never fails below 2 GiB");
    fuzz_check(is_valid_utf16(*text), "decoded text is valid UTF-16");
    const QString expected = plain_utf8_decode(bytes);
    // Both texts are printed as code units before the check fails, since the characters themselves
    // may be invisible or look alike.
    if (*text != expected) {
        print_units("decoded", *text);
        print_units("plain rule", expected);
        fuzz_check(false, "one U+FFFD per maximal subpart");
    }
}

// Takes lower-case digits only, so an escape written as \xAB does not pass `unescape`.
int lower_hex_value(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        return c.unicode() - '0';
    }
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
        return c.unicode() - 'a' + 10;
    }
    return -1;
}

// The bytes back from an escaped rendering; false when it is not one.
bool unescape(const QString& text, QByteArray& bytes) {
    for (qsizetype k = 0; k < text.size(); ++k) {
        // toLatin1 loses nothing here, because check_escape_bytes first requires each character to
        // be printable ASCII.
        const char c = text[k].toLatin1();
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // Moves on to the character after the backslash; a backslash at the very end escapes
        // nothing.
        if (++k == text.size()) {
            return false;
        }
        switch (text[k].toLatin1()) {
            case '\\':
                bytes += '\\';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 'x': {
                // `k` stands on the x, and both digits must lie within the text. In \x4, three
                // characters long, `k` is 1 and k + 2 is 3, so it is turned down.
                if (k + 2 >= text.size()) {
                    return false;
                }
                const int high = lower_hex_value(text[k + 1]);
                const int low = lower_hex_value(text[k + 2]);
                if (high < 0 || low < 0) {
                    return false;
                }
                bytes += char(high << 4 | low);
                // Leaves `k` on the second digit; the loop's own step moves past it.
                k += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

void check_escape_bytes(std::span<const std::uint8_t> bytes) {
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // No byte takes more than four characters.
    const QString full = escape_bytes(view, 4 * view.size());
    for (const QChar c : full) {
        fuzz_check(c.unicode() >= 32 && c.unicode() <= 126, "escaped text is printable ASCII");
    }
    QByteArray back;
    fuzz_check(unescape(full, back) && back == view, "escaped text gives the bytes back");

    // The input also chooses the limit, its first two bytes read low byte first: 10 00 gives 16.
    // It runs from 0 to 65535, so it can exceed the full length, and then nothing may be cut.
    const qsizetype max_chars = bytes.size() < 2 ? 0 : bytes[0] | bytes[1] << 8;
    fuzz_check(escape_bytes(view, max_chars) == full.left(max_chars),
               "a cut escaping is the start of the full one, max_chars long");
}

bool is_line_end(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// The segments tile the text: each line is one segment or pieces of it, none longer than
// `longest_whole_line`, none holding a line end, and no cut splits a surrogate pair.
void check_segments(const QString& text, qsizetype piece_length, qsizetype row_length) {
    const std::vector<TextSegment> segments = split_segments(text, piece_length, row_length);
    fuzz_check(!segments.empty(), "there is always a segment");
    qsizetype at = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const TextSegment& segment = segments[k];
        fuzz_check(segment.start == at, "each segment starts where the one before left off");
        fuzz_check(segment.length >= 0 && segment.length <= longest_whole_line,
                   "no segment is longer than a whole line may be");
        fuzz_check(segment.start + segment.length <= text.size(), "segments stay in the text");
        for (qsizetype i = segment.start; i < segment.start + segment.length; ++i) {
            fuzz_check(!is_line_end(text[i]), "a segment holds no line end");
        }
        at = segment.start + segment.length;
        // `at` is now just past the segment. A line end there is skipped, as it belongs to no
        // segment; a length of 0 before the end of the text means the line was cut into pieces.
        const qsizetype line_end = line_end_length(text, at);
        if (line_end == 0 && at < text.size()) {
            fuzz_check(k + 1 < segments.size(), "a piece is followed by the rest of its line");
            fuzz_check(!(text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()),
                       "no cut splits a surrogate pair");
        }
        at += line_end;
    }
    // The second half demands an empty last segment after a closing line end. For "a\n" the loop
    // must finish with `at` at 2, so a segment of length 0 has to start there.
    fuzz_check(at == text.size() && segments.back().start + segments.back().length == at,
               "the segments reach the end of the text");
}

// The raw tab marks hex matches where its decoder put their bytes: the two decoders must agree.
void check_hex_search(std::span<const std::uint8_t> bytes) {
    const QByteArray held(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const QString text = raw_view_text(held);
    const Utf8Positions positions(held);
    fuzz_check(positions.text_size() == text.size(), "bytes land on the text the raw view shows");
    if (bytes.size() < 4) {
        return;
    }
    // A needle cut from the input: found there or before, and marking text within the text.
    const qsizetype from = bytes[0] % (held.size() - 1);
    const qsizetype length = std::min<qsizetype>(1 + bytes[1] % 8, held.size() - from);
    Search search;
    search.mode = SearchMode::hex_bytes;
    search.bytes = held.mid(from, length);
    const SearchSubject subject{SearchSubject::Kind::text, text, held};
    const std::vector<SearchMatch> matches = find_matches(subject, search);
    fuzz_check(!matches.empty(), "bytes of the input are found in it");
    for (const SearchMatch& match : matches) {
        fuzz_check(match.start >= 0 && match.length > 0 && match.end() <= text.size(),
                   "a match marks characters of the text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_hex_dump(bytes);
    check_utf8_decode(bytes);
    check_escape_bytes(bytes);
    check_hex_search(bytes);
    if (bytes.size() >= 2) {
        // Small pieces and rows, so that short inputs are cut too.
        check_segments(raw_view_text(QByteArrayView(data + 2, qsizetype(size - 2))),
                       bytes[0] % 64 + 1, bytes[1] % 32 + 1);
    }
    return 0;
}
