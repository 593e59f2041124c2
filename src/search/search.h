#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <vector>

class JobProgress;

enum class SearchMode { text, regular_expression, hex_bytes };

// What the user asked for: text is found ignoring case unless `match_case`; a regular expression
// likewise, with ^ and $ at each line's start and end; hex bytes such as "FF D8 FF" (any case,
// spaces anywhere between whole bytes) are found exactly.
struct SearchQuery {
    QString pattern;
    SearchMode mode = SearchMode::text;
    bool match_case = false;
    bool operator==(const SearchQuery&) const = default;
};

// A query made ready to run, on any thread and any number of times.
struct Search {
    SearchMode mode = SearchMode::text;
    bool match_case = false;
    QString text;                   // text
    QRegularExpression expression;  // regular expression
    QByteArray bytes;               // hex bytes; for text, the text's UTF-8
};

// The query ready to run, or why it cannot: `error` says what is wrong with the pattern. An empty
// pattern gives neither: there is nothing to look for.
struct PreparedSearch {
    std::optional<Search> search;
    QString error;
};
PreparedSearch prepare_search(const SearchQuery& query);

// The bytes "FF D8 FF", "ffd8ff" or "FF d8  ff" stand for; nothing when the text is not whole
// bytes of hexadecimal digits with spaces between them.
std::optional<QByteArray> parse_hex_bytes(const QString& text);

// One match: its first unit and how many it covers, in the units of what was searched.
struct SearchMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const SearchMatch&) const = default;
};

// What a view shows, as its search looks through it, copied so that it is searched on another
// thread.
struct SearchSubject {
    enum class Kind {
        // Text as the view shows it: text and regular expressions look through it, hex bytes
        // through `bytes`, which the text is decoded from as UTF-8 with replacement (or, when
        // empty, through the text's own UTF-8). Matches are positions in the text.
        text,
        // Bytes, as a dump shows them: every mode looks through the bytes, text as its UTF-8
        // (ASCII letters ignoring case unless asked) and a regular expression seeing each byte as
        // one character (Latin-1). Matches are indexes of bytes.
        bytes,
    };
    Kind kind = Kind::text;
    QString text;
    QByteArray bytes;
    // How many units matches are counted in.
    qsizetype size() const { return kind == Kind::text ? text.size() : bytes.size(); }
};

// Every match of `search` in `subject`, in order and not overlapping; a regular expression's
// matches of no characters are left out. Counts the units passed in `progress` (its total the
// subject's size) and stops, with what it found so far, once it is cancelled.
std::vector<SearchMatch> find_matches(const SearchSubject& subject, const Search& search,
                                      JobProgress* progress = nullptr);
