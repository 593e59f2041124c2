/*
 * Finds every place where a pattern occurs in a text or in raw bytes. prepare_search checks what
 * was typed and turns it into a search, which find_matches then runs on a subject, by the
 * subject's kind and the search's mode. Literal searches go through collect, which asks for one
 * match after another, and expressions through Qt's own iterator. Matches are positions in the
 * text for a text subject and byte offsets for a bytes subject. A progress object, where given, is
 * told how far the search has come and can cancel it, in which case the matches found so far are
 * returned.
 */
#include "search/search.h"

#include <algorithm>
#include <functional>
#include <span>

#include "common/background_jobs.h"
#include "search/utf8_positions.h"

namespace {

int hex_value(QChar c) {
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    const char16_t lower = c.toLower().unicode();
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

unsigned char ascii_lower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

// Only A to Z change and each byte stays one byte, so an offset found in the lowered copy holds in
// the original too.
QByteArray ascii_lowered(QByteArrayView bytes) {
    QByteArray lowered(bytes.size(), Qt::Uninitialized);
    std::transform(bytes.begin(), bytes.end(), lowered.begin(),
                   [](char c) { return static_cast<char>(ascii_lower(static_cast<uchar>(c))); });
    return lowered;
}

// Matches found one after the other: each call of `next(from)` gives the first match at or after
// `from`, none when there is no more.
template <typename Next>
std::vector<SearchMatch> collect(qsizetype size, JobProgress* progress, Next next) {
    std::vector<SearchMatch> matches;
    qsizetype from = 0;
    // A match must not be empty, or `from` would stand still and the loop never end;
    // prepare_search sees to this by making no search from an empty pattern.
    while (from <= size && (progress == nullptr || !progress->cancelled())) {
        const std::optional<SearchMatch> found = next(from);
        // The stretch just covered, match included: in 10 units with a match at 3 of length 2,
        // progress advances by 5, then by the last 5 when nothing more is found.
        const qsizetype reached = found ? found->end() : size;
        if (progress != nullptr) {
            progress->advance(static_cast<std::uint64_t>(std::max<qsizetype>(0, reached - from)));
        }
        if (!found) {
            break;
        }
        matches.push_back(*found);
        // Going on from the end of the match keeps matches from overlapping: "aa" is found once in
        // "aaa".
        from = found->end();
    }
    return matches;
}

std::vector<SearchMatch> find_bytes(QByteArrayView haystack, QByteArrayView needle,
                                    JobProgress* progress) {
    // Built once, as its skip table serves each call of the lambda. It holds iterators into
    // `needle`, whose bytes must therefore outlive the whole search.
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    return collect(haystack.size(), progress, [&](qsizetype from) -> std::optional<SearchMatch> {
        const auto found = std::search(haystack.begin() + from, haystack.end(), searcher);
        if (found == haystack.end()) {
            return std::nullopt;
        }
        return SearchMatch{found - haystack.begin(), needle.size()};
    });
}

std::vector<SearchMatch> find_expression(const QString& text, const QRegularExpression& expression,
                                         JobProgress* progress) {
    std::vector<SearchMatch> found;
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    qsizetype reached = 0;
    while (matches.hasNext() && (progress == nullptr || !progress->cancelled())) {
        const QRegularExpressionMatch match = matches.next();
        // An expression such as x* also matches nothing at all, at each position of "ab" for
        // instance. Such matches are left out, while the iterator moves past them by itself.
        if (match.capturedLength() > 0) {
            found.push_back({match.capturedStart(), match.capturedLength()});
        }
        if (progress != nullptr) {
            progress->advance(static_cast<std::uint64_t>(match.capturedEnd() - reached));
        }
        reached = match.capturedEnd();
    }
    // Counts the rest after the last match, and after a cancel too, so that the advances add up to
    // the text's length.
    if (progress != nullptr) {
        progress->advance(static_cast<std::uint64_t>(text.size() - reached));
    }
    return found;
}

std::vector<SearchMatch> find_in_text(const SearchSubject& subject, const Search& search,
                                      JobProgress* progress) {
    const QString& text = subject.text;
    switch (search.mode) {
        case SearchMode::text: {
            const Qt::CaseSensitivity sensitivity =
                search.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
            return collect(text.size(), progress,
                           [&](qsizetype from) -> std::optional<SearchMatch> {
                               const qsizetype at = text.indexOf(search.text, from, sensitivity);
                               if (at < 0) {
                                   return std::nullopt;
                               }
                               return SearchMatch{at, search.text.size()};
                           });
        }
        case SearchMode::regular_expression:
            return find_expression(text, search.expression, progress);
        case SearchMode::hex_bytes:
            break;
    }
    // Hex bytes are sought in the UTF-8 form of the text: the subject's own bytes if it has them,
    // otherwise an encoding made here, which `own` keeps alive for the reference below.
    const QByteArray own = subject.bytes.isEmpty() ? text.toUtf8() : QByteArray();
    const QByteArray& bytes = subject.bytes.isEmpty() ? own : subject.bytes;
    std::vector<SearchMatch> matches = find_bytes(bytes, search.bytes, nullptr);
    // Progress on a text subject counts UTF-16 units, not bytes, so find_bytes is given none and
    // the whole text is counted at once here.
    if (progress != nullptr) {
        progress->advance(static_cast<std::uint64_t>(text.size()));
    }
    // The matches are byte ranges so far, but callers expect positions in the text: in "éa" the a
    // is at byte 2 but at position 1.
    const Utf8Positions positions(bytes);
    for (SearchMatch& match : matches) {
        match = positions.text_of(match);
    }
    return matches;
}

std::vector<SearchMatch> find_in_bytes(const SearchSubject& subject, const Search& search,
                                       JobProgress* progress) {
    switch (search.mode) {
        case SearchMode::text:
            if (search.match_case) {
                return find_bytes(subject.bytes, search.bytes, progress);
            }
            // Case is ignored for ASCII letters only: "É" does not find "é" here, though it does
            // in a text subject. Both lowered copies last until find_bytes returns.
            return find_bytes(ascii_lowered(subject.bytes), ascii_lowered(search.bytes), progress);
        case SearchMode::regular_expression:
            // Latin-1 makes exactly one character of each byte, so the match positions are byte
            // offsets as they stand. The expression thus sees bytes, not decoded UTF-8: é matches
            // the byte E9, not the pair C3 A9.
            return find_expression(QString::fromLatin1(subject.bytes), search.expression, progress);
        case SearchMode::hex_bytes:
            return find_bytes(subject.bytes, search.bytes, progress);
    }
    return {};
}

}  // namespace

// Spaces may stand between bytes but not inside one: "FF d8" and "FFD8" both give two bytes, "F F"
// gives none. Text that is empty or all spaces gives an empty array, which is not an error.
std::optional<QByteArray> parse_hex_bytes(const QString& text) {
    QByteArray bytes;
    int high = -1;  // the first digit of a byte begun
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (high >= 0) {
                return std::nullopt;  // half a byte
            }
            continue;
        }
        const int value = hex_value(c);
        if (value < 0) {
            return std::nullopt;
        }
        if (high < 0) {
            high = value;
        } else {
            // For "d8", `high` is 13 and `value` 8, so 13 << 4 | 8 gives 0xD8.
            bytes.append(static_cast<char>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0) {
        return std::nullopt;
    }
    return bytes;
}

// Ends in one of three ways: a search, an error text, or neither when there is nothing to look for
// yet.
PreparedSearch prepare_search(const SearchQuery& query) {
    PreparedSearch prepared;
    if (query.pattern.isEmpty()) {
        return prepared;
    }
    Search search;
    search.mode = query.mode;
    search.match_case = query.match_case;
    switch (query.mode) {
        case SearchMode::text:
            // Both forms are kept because the subject's kind is not known here: find_in_text uses
            // the string, find_in_bytes its UTF-8 bytes.
            search.text = query.pattern;
            search.bytes = query.pattern.toUtf8();
            break;
        case SearchMode::regular_expression: {
            // Lets ^ and $ match at each line of the subject, not just at its two ends.
            QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
            if (!query.match_case) {
                options |= QRegularExpression::CaseInsensitiveOption;
            }
            search.expression = QRegularExpression(query.pattern, options);
            if (!search.expression.isValid()) {
                // Qt counts the error's offset from 0, the message from 1.
                prepared.error = QStringLiteral("Not a regular expression: %1 at character %2")
                                     .arg(search.expression.errorString())
                                     .arg(search.expression.patternErrorOffset() + 1);
                return prepared;
            }
            break;
        }
        case SearchMode::hex_bytes: {
            std::optional<QByteArray> bytes = parse_hex_bytes(query.pattern);
            if (!bytes) {
                prepared.error = QStringLiteral(
                    "Not hex bytes: write each byte as two hexadecimal digits, such as FF D8 FF");
                return prepared;
            }
            if (bytes->isEmpty()) {
                return prepared;  // only spaces so far
            }
            search.bytes = std::move(*bytes);
            break;
        }
    }
    prepared.search = std::move(search);
    return prepared;
}

std::vector<SearchMatch> find_matches(const SearchSubject& subject, const Search& search,
                                      JobProgress* progress) {
    return subject.kind == SearchSubject::Kind::text ? find_in_text(subject, search, progress)
                                                     : find_in_bytes(subject, search, progress);
}
