/*
 * Runs patterns over small texts and byte blocks and compares where the matches fall. A pattern
 * first goes through prepare_search(), which gives a search, an error, or neither when there is
 * nothing to look for; find_matches() then applies the search to a subject and reports to a
 * JobProgress. Positions count UTF-16 units in a text and bytes in a byte block, so the hex rows
 * on texts also test the way back from bytes to characters. The rest covers how patterns are
 * checked and what a cancelled search leaves.
 */
#include <QtTest>
#include <vector>

#include "common/background_jobs.h"
#include "search/search.h"

// The test tables carry these types in their columns, which needs them known as metatypes. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SearchSubject::Kind)
Q_DECLARE_METATYPE(SearchMode)
Q_DECLARE_METATYPE(std::vector<SearchMatch>)

namespace {

using Matches = std::vector<SearchMatch>;

Search prepared(const QString& pattern, SearchMode mode, bool match_case = false) {
    PreparedSearch made = prepare_search({pattern, mode, match_case});
    // Stops the whole program, since a pattern that does not prepare is a mistake in the table. An
    // empty pattern ends here too, with an empty error.
    if (!made.search) {
        qFatal("not a search: %s", qPrintable(made.error));
    }
    return *made.search;
}

// Writes matches at 0 and 9 of five units each as "0+5 9+5", and no matches as an empty text, so a
// failed comparison can be read against the table.
QString matches_text(const Matches& matches) {
    QStringList parts;
    for (const SearchMatch& match : matches) {
        parts << QStringLiteral("%1+%2").arg(match.start).arg(match.length);
    }
    return parts.join(u' ');
}

}  // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void patterns_find_their_matches_data() {
        QTest::addColumn<SearchSubject::Kind>("kind");
        QTest::addColumn<QByteArray>("bytes");  // a text subject's text is their UTF-8 decoding
        QTest::addColumn<bool>("with_bytes");   // whether a text subject carries the bytes
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<SearchMode>("mode");
        QTest::addColumn<bool>("match_case");
        QTest::addColumn<QString>("found");  // start+length of each match

        const auto text = SearchSubject::Kind::text;
        const auto bytes = SearchSubject::Kind::bytes;
        const QByteArray log("Error: a\nerror: b\n");
        // "Error: a" and its line end take 9 characters, so the second match starts at 9.
        QTest::newRow("text ignores case")
            << text << log << false << "ERROR" << SearchMode::text << false << "0+5 9+5";
        QTest::newRow("text, match case")
            << text << log << false << "error" << SearchMode::text << true << "9+5";
        // Each search goes on after the end of the last match: 0 and 2 match, and the single
        // letter left at 4 is too short.
        QTest::newRow("text does not overlap") << text << QByteArray("aaaaa") << false << "aa"
                                               << SearchMode::text << false << "0+2 2+2";
        // "ok" starts at 5, and the match takes 2 + 2 + 5 characters, as CR and LF both count.
        QTest::newRow("expression across a line's end")
            << text << QByteArray("boot ok\r\nframe 2\n") << false << "ok\\s+frame"
            << SearchMode::regular_expression << false << "5+9";
        QTest::newRow("expression: ^ at each line, case ignored")
            << text << QByteArray("A1\nb2\na3") << false << "^a\\d"
            << SearchMode::regular_expression << false << "0+2 6+2";
        QTest::newRow("expression, match case")
            << text << QByteArray("A1\nb2\na3") << false << "^a\\d"
            << SearchMode::regular_expression << true << "6+2";
        // This expression matches nothing at all at every place in "abc"; such matches have no
        // length to show and must not be listed.
        QTest::newRow("expression: empty matches left out")
            << text << QByteArray("abc") << false << "x*" << SearchMode::regular_expression << false
            << "";
        // FF D8 FF E0 decode to four U+FFFD, one each.
        QTest::newRow("hex in decoded text")
            << text
            << QByteArray(
                   "ab\xFF\xD8\xFF\xE0"
                   "cd")
            << true << "d8 FF" << SearchMode::hex_bytes << false << "3+2";
        // The bytes are 78 E2 82 AC 79. The pattern starts on the second byte of the character at
        // 1, so the match widens to all of it and runs on through the y: two characters from 1.
        QTest::newRow("hex inside a character: the whole character")
            << text
            << QByteArray(
                   "x\xE2\x82\xAC"
                   "y")
            << true << "82 AC 79" << SearchMode::hex_bytes << false << "1+2";
        // Four bytes of UTF-8 make one character of two UTF-16 units. A hit on its third byte must
        // select both, as half a pair is no character.
        QTest::newRow("hex in a surrogate pair: both units")
            << text << QByteArray("\xF0\x9F\x98\x80!") << true << "98" << SearchMode::hex_bytes
            << false << "0+2";
        // The cut pair E2 82 decodes to a single U+FFFD, so the A is at 1. Counting one character
        // for each bad byte would put it at 2.
        QTest::newRow("hex after a cut sequence")
            << text
            << QByteArray(
                   "\xE2\x82"
                   "A\xE2\x82\xAC")
            << true << "41" << SearchMode::hex_bytes << false << "1+1";
        // With no bytes to search, the text is encoded again: C3 A9 is the one character at 1.
        QTest::newRow("hex in a text without bytes: its UTF-8")
            << text << QByteArray("h\xC3\xA9llo") << false << "C3A9" << SearchMode::hex_bytes
            << false << "1+1";

        // Bytes as a dump shows them: 16 a row, so a match at 14 runs on into the next row.
        const QByteArray jpeg = QByteArray(14, '\0') + QByteArray("\xFF\xD8\xFF\xE0JFIF\0jfif", 13);
        QTest::newRow("hex bytes across a row's end")
            << bytes << jpeg << false << "ff d8 ff" << SearchMode::hex_bytes << false << "14+3";
        // After 14 zeros and the four bytes FF D8 FF E0, JFIF stands at 18 to 21, a zero at 22 and
        // jfif at 23.
        QTest::newRow("text in bytes ignores ASCII case")
            << bytes << jpeg << false << "JfIf" << SearchMode::text << false << "18+4 23+4";
        QTest::newRow("text in bytes, match case")
            << bytes << jpeg << false << "jfif" << SearchMode::text << true << "23+4";
        // The pattern is one character but three bytes, and the match is counted in bytes.
        QTest::newRow("text in bytes is its UTF-8") << bytes << QByteArray("x\xE2\x82\xAC") << false
                                                    << "€" << SearchMode::text << false << "1+3";
        // FF D8 at 14 and FF E0 at 16 both match, which works only if each byte stands as the
        // character of the same number and is not decoded as UTF-8.
        QTest::newRow("expression in bytes: a character a byte")
            << bytes << jpeg << false << "\\x{FF}[\\x{D8}-\\x{E0}]"
            << SearchMode::regular_expression << false << "14+2 16+2";
    }

    void patterns_find_their_matches() {
        QFETCH(SearchSubject::Kind, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, with_bytes);
        QFETCH(QString, pattern);
        QFETCH(SearchMode, mode);
        QFETCH(bool, match_case);
        QFETCH(QString, found);
        SearchSubject subject{kind, {}, {}};
        if (kind == SearchSubject::Kind::text) {
            subject.text = QString::fromUtf8(bytes);
            // Left empty when the row says so, which sends a hex search to the text's own UTF-8.
            subject.bytes = with_bytes ? bytes : QByteArray();
        } else {
            subject.bytes = bytes;
        }
        JobProgress progress(static_cast<std::uint64_t>(subject.size()));
        QCOMPARE(
            matches_text(find_matches(subject, prepared(pattern, mode, match_case), &progress)),
            found);
        // A finished search must report the whole subject as done, also when it found nothing or
        // its last match ended early.
        QCOMPARE(progress.done(), progress.total());
    }

    void patterns_are_checked_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<SearchMode>("mode");
        QTest::addColumn<QByteArray>("bytes");  // what hex bytes stand for
        QTest::addColumn<QString>("error");     // how the error begins; empty when none

        QTest::newRow("hex, spaces and case")
            << " ff  D8 fF " << SearchMode::hex_bytes << QByteArray("\xFF\xD8\xFF") << "";
        QTest::newRow("hex run together")
            << "FFD8ff" << SearchMode::hex_bytes << QByteArray("\xFF\xD8\xFF") << "";
        QTest::newRow("hex, half a byte at the end")
            << "FF D" << SearchMode::hex_bytes << QByteArray() << "Not hex bytes";
        // Digits pair up only within a group: the two here must not be joined across the space
        // into FF.
        QTest::newRow("hex, half a byte before a space")
            << "F F" << SearchMode::hex_bytes << QByteArray() << "Not hex bytes";
        QTest::newRow("hex, not a digit")
            << "FF GG" << SearchMode::hex_bytes << QByteArray() << "Not hex bytes";
        QTest::newRow("hex with 0x")
            << "0xFF" << SearchMode::hex_bytes << QByteArray() << "Not hex bytes";
        // Only the beginning is compared, since what follows the colon describes the fault in this
        // expression.
        QTest::newRow("expression unbalanced") << "frame (\\d+" << SearchMode::regular_expression
                                               << QByteArray() << "Not a regular expression: ";
    }

    void patterns_are_checked() {
        QFETCH(QString, pattern);
        QFETCH(SearchMode, mode);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const PreparedSearch made = prepare_search({pattern, mode, false});
        // An empty expected error needs its own check, because startsWith() of an empty text is
        // true for any error.
        QVERIFY2(error.isEmpty() ? made.error.isEmpty() : made.error.startsWith(error),
                 qPrintable(made.error));
        QCOMPARE(made.search.has_value(), error.isEmpty());
        if (made.search && mode == SearchMode::hex_bytes) {
            QCOMPARE(made.search->bytes, bytes);
        }
    }

    // Nothing to look for is no error: the bar shows nothing.
    void an_empty_pattern_is_no_search() {
        // Two spaces count as empty for hex bytes, where spaces merely separate. The first pair
        // names its type so that the braced ones after it can take it.
        for (const auto& [pattern, mode] : {std::pair{QString(), SearchMode::text},
                                            {QString(), SearchMode::regular_expression},
                                            {QStringLiteral("  "), SearchMode::hex_bytes}}) {
            const PreparedSearch made = prepare_search({pattern, mode, false});
            QVERIFY(!made.search);
            QVERIFY(made.error.isEmpty());
        }
    }

    // A search cancelled stops at the next match with what it has found.
    void a_cancelled_search_stops() {
        // Each of the 100000 bytes would match, so a search that ignored the cancel would show at
        // once.
        const SearchSubject subject{SearchSubject::Kind::bytes, {}, QByteArray(100000, 'a')};
        JobProgress progress(100000);
        progress.cancel();
        for (SearchMode mode : {SearchMode::text, SearchMode::regular_expression}) {
            // One match is allowed, as the search may find it before it looks at the cancel.
            QVERIFY(find_matches(subject, prepared("a", mode), &progress).size() <= 1);
        }
    }
};

QTEST_MAIN(TestSearch)
#include "test_search.moc"
