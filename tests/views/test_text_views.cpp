/*
 * Checks three renderings of raw bytes as text (a hex dump, UTF-8 decoding with replacement
 * characters, and backslash escaping) against exact expected strings. Qt Test runs the private
 * slots in turn; one whose name ends in _data first fills a table, and the slot of the same name
 * without the suffix then runs once per row and reads it with QFETCH. The class has no fields, so
 * no test depends on another having run.
 */
#include <QtTest>
#include <cstdint>
#include <numeric>
#include <vector>

#include "views/hex_dump.h"
#include "views/utf8_text.h"

namespace {

// Byte i holds i modulo 256, because std::iota counts in a std::uint8_t that wraps from 255 to 0.
// A byte's value therefore follows from its place: the one at offset 0x7F0 is F0.
std::vector<std::uint8_t> counting_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

QString replacements(int count) {
    return QString(count, QChar(0xFFFD));
}

}  // namespace

class TestTextViews : public QObject {
    Q_OBJECT
private slots:
    void hex_line_matches_the_reference_layout() {
        const std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46,
                                                 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01};
        QCOMPARE(hex_dump(bytes),
                 QStringLiteral("00000000  ff d8 ff e0 00 10 4a 46 49 46 00 01 01 00 00 01   "
                                "|......JFIF......|\n"));
    }

    void hex_short_last_line_is_padded() {
        const QStringList lines = hex_dump(counting_bytes(20)).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);  // two lines, each ended by a line break
        QVERIFY(lines[2].isEmpty());
        // 8 offset digits, 2 spaces, 48 for the hex column, 2 spaces, then 16 characters between 2
        // bars make 78; the split took the line break away.
        QCOMPARE(lines[0].size(), 78);
        // 11 hex characters padded to 48, then the two separating spaces.
        QCOMPARE(lines[1], QStringLiteral("00000010  10 11 12 13") +
                               QString(37 + 2, QLatin1Char(' ')) + QStringLiteral("|....|"));
        // Column 61, counted from 1, opens the character column on both lines.
        QCOMPARE(lines[0].indexOf(QLatin1Char('|')), 60);
        QCOMPARE(lines[1].indexOf(QLatin1Char('|')), 60);
    }

    void hex_full_window_gives_128_lines() {
        const QString text = hex_dump(counting_bytes(hex_window_size));
        // 79 is the 78 of a full line plus its line break, so the window has to hold 128 * 16 =
        // 2048 bytes.
        QCOMPARE(text.size(), 128 * 79);
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 128);
        // The last line begins at byte 127 * 16 = 2032, or 7f0, where the counting has come round
        // to F0.
        QVERIFY(lines.last().startsWith(QStringLiteral("000007f0  f0 f1 ")));
        QVERIFY(lines.last().endsWith(QStringLiteral("  |................|")));
        QVERIFY(lines[2].endsWith(QStringLiteral("  | !\"#$%&'()*+,-./|")));
    }

    void hex_empty_window_gives_empty_text() { QVERIFY(hex_dump({}).isEmpty()); }

    // Offsets past 4 GiB take a ninth digit on every line; the layout finds each byte's two
    // columns on lines of either width.
    void hex_layout_finds_each_byte_data() {
        // 40 bytes take three lines, so from 0xFFFFFFE0 the third begins at 0x100000000; its nine
        // digits give the two lines before it a leading zero.
        QTest::addColumn<quint64>("first_offset");
        QTest::addColumn<QStringList>("offsets");
        QTest::newRow("from 0") << quint64(0) << QStringList{"00000000", "00000010", "00000020"};
        QTest::newRow("across 4 GiB")
            << quint64(0xFFFFFFE0) << QStringList{"0ffffffe0", "0fffffff0", "100000000"};
    }

    void hex_layout_finds_each_byte() {
        QFETCH(quint64, first_offset);
        QFETCH(QStringList, offsets);
        const std::vector<std::uint8_t> bytes = counting_bytes(40);
        const QString text = hex_dump(bytes, first_offset);
        // The layout is told the size and first offset but not the text, so both must be the
        // values hex_dump was given, or its positions would not fit this text.
        const HexDumpLayout layout = HexDumpLayout::of(bytes.size(), first_offset);
        QStringList line_offsets;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            line_offsets << line.section(u' ', 0, 0);
        }
        QCOMPARE(line_offsets, offsets);
        for (qsizetype i = 0; i < qsizetype(bytes.size()); ++i) {
            QCOMPARE(text.mid(layout.hex_position(i), 2),
                     QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')));
            QCOMPARE(text[layout.character_position(i)], bytes[i] >= 32 ? QChar(bytes[i]) : u'.');
            // Integer division rounds down to the line's start: byte 39 gives 39 / 16 * 16 = 32.
            QCOMPARE(layout.first_byte_of_line(layout.character_position(i)), i / 16 * 16);
        }
    }

    void hex_character_column_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("shown");
        QTest::newRow("NUL") << 0 << ".";
        // The rows stand on both sides of the limits 31/32 and 126/127. A real full stop looks the
        // same as a byte that cannot be shown.
        QTest::newRow("unit separator 31") << 31 << ".";
        QTest::newRow("space 32") << 32 << " ";
        QTest::newRow("full stop 46") << 46 << ".";
        QTest::newRow("letter") << int('J') << "J";
        QTest::newRow("bar itself") << int('|') << "|";
        QTest::newRow("tilde 126") << 126 << "~";
        QTest::newRow("DEL 127") << 127 << ".";
        QTest::newRow("128") << 128 << ".";
        QTest::newRow("Latin-1 e acute 233") << 233 << ".";
        QTest::newRow("255") << 255 << ".";
    }

    void hex_character_column() {
        QFETCH(int, byte);
        QFETCH(QString, shown);
        const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(byte)};
        const QString line = hex_dump(bytes);
        QCOMPARE(line.size(), 64);
        QCOMPARE(line.mid(60), QStringLiteral("|") + shown + QStringLiteral("|\n"));
    }

    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        // FF cannot occur in UTF-8, D8 wants a continuation byte and FF is none, and E0 is cut off
        // by the end, so no two bytes share a replacement.
        QTest::newRow("JPEG start, every byte ill-formed")
            << QByteArray("\xFF\xD8\xFF\xE0") << replacements(4);
        // QString::fromUtf8 gives two U+FFFD here (and three for F0 9F 98): it does not replace
        // maximal subparts, which is why the decoder is ICU's.
        QTest::newRow("truncated three-byte then ASCII")
            << QByteArray("\xE2\x82\x41") << replacements(1) + QStringLiteral("A");
        // F0 9F 98 is a correct beginning of a four-byte sequence, so the three bytes together are
        // one maximal subpart and get one replacement.
        QTest::newRow("truncated four-byte at the end")
            << QByteArray("\xF0\x9F\x98") << replacements(1);
        QTest::newRow("valid multi-byte round-trips")
            << QByteArray("h\xC3\xA9llo \xF0\x9F\x93\xB7\n") << QStringLiteral(u"héllo 📷\n");
        // The length is passed because QByteArray would otherwise stop at the NUL and keep just
        // the first letter.
        QTest::newRow("NUL is text, not an end")
            << QByteArray("a\0b", 3) << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        // After ED the second byte may not be above 9F, so ED stands alone and A0 and 80 are stray
        // continuation bytes: three replacements, not one.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << replacements(3);
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << replacements(2);
        // E0 must be followed by A0 to BF; 80 is outside that range, so the sequence breaks off
        // after its first byte.
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x80\xAF") << replacements(3);
        // F4 admits 80 to 8F as its second byte, since 90 would already lead past U+10FFFF.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << replacements(4);
        QTest::newRow("lone continuation bytes") << QByteArray("\x80\xBF") << replacements(2);
        // The Unicode Standard's own example for the maximal-subpart practice (table 3-8).
        QTest::newRow("standard example")
            << QByteArray("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64")
            << QStringLiteral("a") + replacements(3) + QStringLiteral("b") + replacements(1) +
                   QStringLiteral("c") + replacements(2) + QStringLiteral("d");
    }

    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const std::optional<QString> decoded = decode_utf8_with_replacement(bytes);
        QVERIFY(decoded.has_value());
        QCOMPARE(*decoded, text);
    }

    // One UTF-16 unit per byte is the most the decoder can produce; buffers that reach it
    // exactly (all ASCII, all ill-formed) must not be reported as overflowing.
    void decode_fills_the_worst_case_exactly_data() {
        QTest::addColumn<char>("byte");
        QTest::addColumn<QChar>("unit");
        QTest::newRow("ASCII") << 'x' << QChar(u'x');
        QTest::newRow("ill-formed") << '\xFF' << QChar(0xFFFD);
    }

    void decode_fills_the_worst_case_exactly() {
        QFETCH(char, byte);
        QFETCH(QChar, unit);
        // 3,145,728 bytes have to give as many units, for U+FFFD too: it would take three bytes in
        // UTF-8 but is one unit in a QString.
        const qsizetype size = 3 * 1024 * 1024;
        const std::optional<QString> decoded = decode_utf8_with_replacement(QByteArray(size, byte));
        QVERIFY(decoded.has_value());
        QCOMPARE(*decoded, QString(size, unit));
    }

    void decode_long_four_byte_text() {
        // Four bytes give two units: the output is half the input's length.
        const QByteArray bytes = QByteArray("\xF0\x9F\x93\xB7").repeated(1024 * 1024);
        const std::optional<QString> decoded = decode_utf8_with_replacement(bytes);
        QVERIFY(decoded.has_value());
        // 4,194,304 bytes have to come out as 2,097,152 units; a text left at the worst-case
        // length of one unit per byte would fail here.
        QCOMPARE(*decoded, QStringLiteral(u"📷").repeated(1024 * 1024));
    }

    void escape_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("printable range ends") << QByteArray(" ~AZ'\"") << " ~AZ'\"";
        QTest::newRow("backslash doubled") << QByteArray("a\\b") << "a\\\\b";
        QTest::newRow("tab, line feed, carriage return") << QByteArray("\t\n\r") << "\\t\\n\\r";
        // The length keeps the leading NUL in the input. 0B takes the hex form although C++ has a
        // short escape for it.
        QTest::newRow("other controls") << QByteArray("\x00\x1F\x0B", 3) << "\\x00\\x1f\\x0b";
        QTest::newRow("DEL and high bytes") << QByteArray("\x7F\x80\xFF") << "\\x7f\\x80\\xff";
        QTest::newRow("JPEG start") << QByteArray("\xFF\xD8\xFF\xE0") << "\\xff\\xd8\\xff\\xe0";
    }

    void escape() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, escaped);
        QCOMPARE(escape_bytes(bytes), escaped);
    }

    void escape_cut_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("printable, exactly the limit")
            << QByteArray(10000, 'a') << QString(10000, QLatin1Char('a'));
        QTest::newRow("printable, one over")
            << QByteArray(10001, 'a') << QString(10000, QLatin1Char('a'));
        // An escaped byte takes four characters, so 2500 of them fill the limit of 10000.
        QTest::newRow("escapes, exactly the limit")
            << QByteArray(2500, '\xFF') << QStringLiteral("\\xff").repeated(2500);
        // The cut counts characters, so it may split an escape.
        QTest::newRow("cut inside an escape")
            << QByteArray("a") + QByteArray(2500, '\xFF')
            << QStringLiteral("a") + QStringLiteral("\\xff").repeated(2499) +
                   QStringLiteral("\\xf");
        // 9999 letters leave room for one character, so half of the doubled backslash is kept.
        QTest::newRow("cut inside a doubled backslash")
            << QByteArray(9999, 'a') + QByteArray("\\") << QString(9999, QLatin1Char('a')) + "\\";
    }

    void escape_cut() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, escaped);
        // No limit is passed, so these rows test the default one of 10000 characters.
        QCOMPARE(escape_bytes(bytes), escaped);
    }

    void escape_honours_a_smaller_limit() {
        // The tab takes 2 of the 5 characters and the escape for FF would take 4, so 3 of those
        // are kept and xyz is not reached.
        QCOMPARE(escape_bytes(QByteArray("\t\xFFxyz"), 5), QStringLiteral("\\t\\xf"));
    }
};

QTEST_GUILESS_MAIN(TestTextViews)
#include "test_text_views.moc"
