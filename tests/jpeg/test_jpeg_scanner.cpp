/*
 * Tests the search for JPEG images in a byte buffer, and the byte pair search. A table of small
 * buffers fixes the rules: a start marker followed by FF, the first end marker after it, and at
 * least 100 bytes in all. Random buffers then compare find_jpeg_images() with literal_images(),
 * and a last test tries find_byte_pair() at each position in short buffers. Positions are compared
 * as text, with both ends inclusive.
 */
#include <QRandomGenerator>
#include <QtTest>
#include <array>
#include <cstring>

#include "jpeg/jpeg_scanner.h"
#include "support/scanner_bytes.h"

namespace {

// The positions as text, "[start,end] ...", so a mismatch reads plainly.
QString spans(const std::vector<ImageSpan>& images) {
    QStringList parts;
    for (const ImageSpan& image : images) {
        parts << QStringLiteral("[%1,%2]").arg(image.start).arg(image.end);
    }
    return parts.join(QLatin1Char(' '));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Takes the characters without the closing zero, so lengths in the table can be counted from the
// text.
Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

}  // namespace

// Lets the table hold byte buffers in a column.
Q_DECLARE_METATYPE(Bytes)

class TestJpegScanner : public QObject {
    Q_OBJECT
private slots:
    void finds_images_data();
    void finds_images();
    void matches_the_plain_rule_on_random_buffers();
    void find_byte_pair_near_the_ends();
};

void TestJpegScanner::finds_images_data() {
    QTest::addColumn<Bytes>("buffer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << Bytes{} << QString();
    QTest::newRow("one byte") << Bytes{0xFF} << QString();
    // Exactly at the limit: 100 bytes fill positions 0 to 99. The next row is one byte short.
    QTest::newRow("100 bytes accepted") << scanner_image(100) << QStringLiteral("[0,99]");
    QTest::newRow("99 bytes rejected") << scanner_image(99) << QString();
    // The third byte is both the FF that a start needs and the first byte of the end marker. Four
    // bytes are still far too few.
    QTest::newRow("shortest candidate FF D8 FF D9") << Bytes{0xFF, 0xD8, 0xFF, 0xD9} << QString();
    {
        Bytes third_not_ff = scanner_image(120);
        third_not_ff[2] = 0x00;
        // The rejected candidate hides the start marker inside it; the scan resumes after it.
        third_not_ff[10] = 0xFF;
        // Were this inner start tried, it would give [10,119], 110 bytes and long enough. The
        // expected result has just the image behind it, at 120.
        third_not_ff[11] = 0xD8;
        third_not_ff[12] = 0xFF;
        QTest::newRow("third byte not FF, inner start not tried")
            << concat({third_not_ff, scanner_image(100)}) << QStringLiteral("[120,219]");
    }
    {
        // The first six bytes are a complete candidate below 100 bytes. Dropping it must not cost
        // the image that starts right after it, at 6.
        Bytes too_small_then_real =
            concat({Bytes{0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD9}, scanner_image(100)});
        QTest::newRow("too small, then an image")
            << too_small_then_real << QStringLiteral("[6,105]");
    }
    {
        Bytes with_thumbnail = scanner_image(400);
        with_thumbnail[150] = 0xFF;  // an embedded end marker cuts the candidate short
        with_thumbnail[151] = 0xD9;
        // The first end marker wins. What follows it has no start marker, so the second end marker
        // yields nothing.
        QTest::newRow("embedded end marker ends the image")
            << with_thumbnail << QStringLiteral("[0,151]");
    }
    {
        Bytes inner_start = scanner_image(200);
        inner_start[50] = 0xFF;
        inner_start[51] = 0xD8;
        inner_start[52] = 0xFF;
        QTest::newRow("start marker inside an image") << inner_start << QStringLiteral("[0,199]");
    }
    QTest::newRow("back to back") << concat({scanner_image(100), scanner_image(130)})
                                  << QStringLiteral("[0,99] [100,229]");
    // The text takes five bytes, 100 to 104, so the second image starts at 105 and the third at
    // 215.
    QTest::newRow("three images, all reported")
        << concat({scanner_image(100), text("log\r\n"), scanner_image(110), scanner_image(120)})
        << QStringLiteral("[0,99] [105,214] [215,334]");
    QTest::newRow("end marker on the last two bytes")
        << concat({text("boot ok\n"), scanner_image(150)}) << QStringLiteral("[8,157]");
    {
        Bytes arriving = scanner_image(150);
        // An image without its end marker is left out, and the complete one before it is still
        // reported.
        arriving.resize(120);  // no end marker yet
        QTest::newRow("image still arriving")
            << concat({scanner_image(100), arriving}) << QStringLiteral("[0,99]");
    }
    // The third byte is the FF of the next start marker, so the first one already counts as a
    // start. The image runs from there: 4 + 100 bytes, [0,103].
    QTest::newRow("start markers only")
        << concat({Bytes{0xFF, 0xD8}, Bytes{0xFF, 0xD8}, scanner_image(100)})
        << QStringLiteral("[0,103]");
}

void TestJpegScanner::finds_images() {
    QFETCH(Bytes, buffer);
    QFETCH(QString, expected);
    QCOMPARE(spans(find_jpeg_images(buffer)), expected);
}

void TestJpegScanner::matches_the_plain_rule_on_random_buffers() {
    // The fixed seed makes a failing round come back on the next run.
    QRandomGenerator random(20261216);
    const std::uint8_t marker_alphabet[] = {0xFF, 0xD8, 0xD9, 0x00};
    int rounds_with_images = 0;
    for (int round = 0; round < 20000; ++round) {
        // Markers, stray marker bytes and runs of filler long enough to make images of 100
        // bytes and more, up to about 400 bytes in all.
        const std::size_t length = random.bounded(400);
        Bytes buffer;
        // The last part added may go past the chosen length, by up to 119 bytes when it is filler.
        while (buffer.size() < length) {
            const quint32 pick = random.bounded(100);
            if (pick < 20) {
                buffer.insert(buffer.end(), {0xFF, 0xD8, 0xFF});
            } else if (pick < 35) {
                buffer.insert(buffer.end(), {0xFF, 0xD9});
            } else if (pick < 45) {
                buffer.insert(buffer.end(), {0xFF, 0xD8});
            } else if (pick < 65) {
                // Loose bytes from the alphabet make broken and overlapping markers that the whole
                // ones above would not give.
                for (quint32 k = 1 + random.bounded(4); k > 0; --k) {
                    buffer.push_back(marker_alphabet[random.bounded(4)]);
                }
            } else {
                buffer.insert(buffer.end(), 1 + random.bounded(120), 0x00);
            }
        }
        const std::vector<ImageSpan> fast = find_jpeg_images(buffer);
        rounds_with_images += fast.empty() ? 0 : 1;
        QCOMPARE(spans(fast), spans(literal_images(buffer)));
    }
    // The buffers must reach the accepting path often, or the comparison proves little.
    QVERIFY2(rounds_with_images > 2000, qPrintable(QString::number(rounds_with_images)));
}

void TestJpegScanner::find_byte_pair_near_the_ends() {
    // Every position of a pair in buffers of every length around the 16-byte stride.
    for (std::size_t length = 0; length < 40; ++length) {
        // Written as at + 1 < length because length - 1 would wrap around for an empty buffer.
        for (std::size_t at = 0; at + 1 < length; ++at) {
            // Filled with FF, so the first byte of the pair matches nearly everywhere and the
            // second alone decides.
            Bytes bytes(length, 0xFF);
            bytes[at + 1] = 0xD9;
            for (std::size_t from = 0; from <= length; ++from) {
                // A search that starts behind the pair finds nothing, and the length of the buffer
                // stands for that. Starting at the very end is allowed too.
                const std::size_t expected = from <= at ? at : length;
                QCOMPARE(find_byte_pair(bytes, from, 0xFF, 0xD9), expected);
            }
        }
        // Without the second byte there is no pair, though the last FF matches its first half; the
        // search must not look beyond the end.
        QCOMPARE(find_byte_pair(Bytes(length, 0xFF), 0, 0xFF, 0xD9), length);
    }
}

QTEST_GUILESS_MAIN(TestJpegScanner)
#include "test_jpeg_scanner.moc"
