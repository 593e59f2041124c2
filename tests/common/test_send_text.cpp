/*
 * Feeds parse_send_line a table of typed lines and compares the bytes and the error it gives back.
 * Each row names the line, the mode, the line ending and the expected outcome, and the one test
 * body runs once per row. A row expects either bytes or an error text, with the other left empty.
 * It needs neither a window nor a device.
 */
#include <QtTest>

#include "common/send_text.h"

// addColumn and QFETCH store values by meta type, so both enums have to be declared as such.
Q_DECLARE_METATYPE(SendMode)
Q_DECLARE_METATYPE(LineEnding)

using namespace Qt::Literals::StringLiterals;

class TestSendText : public QObject {
    Q_OBJECT
private slots:
    void parses_a_line_data();
    void parses_a_line();
};

void TestSendText::parses_a_line_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<SendMode>("mode");
    QTest::addColumn<LineEnding>("ending");
    QTest::addColumn<QByteArray>("bytes");  // empty: refused with `error`
    QTest::addColumn<QString>("error");

    const auto text = SendMode::text;
    const auto hex = SendMode::hex;
    // The return type is spelled out because plain auto would return a copy, and QTestData cannot
    // be copied; the values must go into the row just added.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("text, LF") << u"snap"_s << text << LineEnding::lf << QByteArray("snap\n") << u""_s;
    row("text, none") << u"snap"_s << text << LineEnding::none << QByteArray("snap") << u""_s;
    row("text, CR") << u"snap"_s << text << LineEnding::cr << QByteArray("snap\r") << u""_s;
    row("text, CR LF") << u"snap"_s << text << LineEnding::crlf << QByteArray("snap\r\n") << u""_s;
    // An empty line is refused only when the ending adds nothing either, as in "nothing at all"
    // below.
    row("empty line sends its ending")
        << u""_s << text << LineEnding::crlf << QByteArray("\r\n") << u""_s;
    // Raw strings hand the parser a backslash and a letter, as typed, not the control character
    // itself.
    row("escapes") << uR"(a\nb\rc\td\\e)"_s << text << LineEnding::none
                   << QByteArray("a\nb\rc\td\\e") << u""_s;
    // The explicit length is needed because the first byte is zero, where a plain C string would
    // end.
    row("byte escapes, any case") << uR"(\x00\xFf\x7e\x41)"_s << text << LineEnding::none
                                  << QByteArray("\x00\xff~A", 4) << u""_s;
    // The first two backslashes are used up as a pair, so x41 stays ordinary text and four
    // characters are sent.
    row("escaped backslash before x")
        << uR"(\\x41)"_s << text << LineEnding::none << QByteArray("\\x41") << u""_s;
    // The literal is split before the e, which would otherwise be read as a further digit of the
    // hex escape.
    row("non-ASCII as UTF-8") << u"größe µ"_s << text << LineEnding::none
                              << QByteArray(
                                     "gr\xc3\xb6\xc3\x9f"
                                     "e \xc2\xb5")
                              << u""_s;
    // Columns count from 1 and point at the backslash, not at the letter after it: in ab\q that is
    // 3.
    row("unknown escape") << uR"(ab\q)"_s << text << LineEnding::lf << QByteArray()
                          << uR"(unknown escape \q at column 3)"_s;
    row("short byte escape") << uR"(\x4)"_s << text << LineEnding::lf << QByteArray()
                             << uR"(\x wants two hex digits at column 1)"_s;
    row("byte escape not hex") << uR"(ok\xg1)"_s << text << LineEnding::lf << QByteArray()
                               << uR"(\x wants two hex digits at column 3)"_s;
    row("lone backslash") << uR"(snap\)"_s << text << LineEnding::lf << QByteArray()
                          << uR"(lone \ at the end: type \\ for a backslash)"_s;
    row("nothing at all") << u""_s << text << LineEnding::none << QByteArray()
                          << u"nothing to send"_s;

    // Hex mode leaves the chosen ending out: with LF selected, 48 65 6C still gives three bytes.
    row("hex with spaces") << u" 48 65\t6C "_s << hex << LineEnding::lf << QByteArray("Hel")
                           << u""_s;
    row("hex without spaces") << u"48656c6C6f"_s << hex << LineEnding::crlf << QByteArray("Hello")
                              << u""_s;
    row("hex mixed, every value") << u"00ff 7F80"_s << hex << LineEnding::none
                                  << QByteArray("\x00\xff\x7f\x80", 4) << u""_s;
    // Spaces count towards the column: 4, 8, space, 6, g puts the g at 5.
    row("hex not a digit") << u"48 6g"_s << hex << LineEnding::lf << QByteArray()
                           << u"'g' is not a hex digit at column 5"_s;
    row("hex prefix refused") << u"0x48"_s << hex << LineEnding::lf << QByteArray()
                              << u"'x' is not a hex digit at column 2"_s;
    // The column is that of the digit left without a partner, here the 6, since a space may not
    // split a pair.
    row("hex pair split by a space")
        << u"48 6 5"_s << hex << LineEnding::lf << QByteArray() << u"half a byte at column 4"_s;
    row("hex odd digits at the end")
        << u"48656"_s << hex << LineEnding::lf << QByteArray() << u"half a byte at column 5"_s;
    // Unlike an empty text line with an ending, blank hex has no bytes to send even with LF
    // chosen.
    row("hex empty") << u"   "_s << hex << LineEnding::lf << QByteArray() << u"nothing to send"_s;
}

// Text with each line ending and escape, hex with and without spaces, and what is refused with
// the reason the field shows.
void TestSendText::parses_a_line() {
    QFETCH(QString, line);
    QFETCH(SendMode, mode);
    QFETCH(LineEnding, ending);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    const SendBytes parsed = parse_send_line(line, mode, ending);
    // Compared before the bytes, so a line refused unexpectedly fails with its reason.
    QCOMPARE(parsed.error, error);
    QCOMPARE(parsed.bytes, bytes);
}

QTEST_GUILESS_MAIN(TestSendText)
#include "test_send_text.moc"
