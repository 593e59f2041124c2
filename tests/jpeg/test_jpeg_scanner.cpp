#include <QRandomGenerator>
#include <QtTest>
#include <array>
#include <cstring>

#include "capture/byte_view.h"
#include "jpeg/jpeg_scanner.h"
#include "support/manual_clock.h"
#include "support/scanner_bytes.h"

namespace {

// The records' positions as text, "[start,end] ...", so a mismatch reads plainly.
QString spans(const ImageList& images) {
    QStringList parts;
    for (const ImageInfo& image : images) {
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

Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

}  // namespace

Q_DECLARE_METATYPE(Bytes)

class TestJpegScanner : public QObject {
    Q_OBJECT
private slots:
    void finds_images_data();
    void finds_images();
    void records_own_their_bytes_and_time();
    void one_image_is_recorded_again_on_every_scan();
    void matches_the_plain_rule_on_random_buffers();
    void find_byte_pair_near_the_ends();
};

void TestJpegScanner::finds_images_data() {
    QTest::addColumn<Bytes>("buffer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << Bytes{} << QString();
    QTest::newRow("one byte") << Bytes{0xFF} << QString();
    QTest::newRow("100 bytes accepted") << scanner_image(100) << QStringLiteral("[0,99]");
    QTest::newRow("99 bytes rejected") << scanner_image(99) << QString();
    QTest::newRow("shortest candidate FF D8 FF D9") << Bytes{0xFF, 0xD8, 0xFF, 0xD9} << QString();
    {
        Bytes third_not_ff = scanner_image(120);
        third_not_ff[2] = 0x00;
        // The rejected candidate hides the start marker inside it; the scan resumes after it.
        third_not_ff[10] = 0xFF;
        third_not_ff[11] = 0xD8;
        third_not_ff[12] = 0xFF;
        QTest::newRow("third byte not FF, inner start not tried")
            << concat({third_not_ff, scanner_image(100)}) << QStringLiteral("[120,219]");
    }
    {
        Bytes too_small_then_real =
            concat({Bytes{0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD9}, scanner_image(100)});
        QTest::newRow("too small, then an image")
            << too_small_then_real << QStringLiteral("[6,105]");
    }
    {
        Bytes with_thumbnail = scanner_image(400);
        with_thumbnail[150] = 0xFF;  // an embedded end marker cuts the candidate short
        with_thumbnail[151] = 0xD9;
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
    QTest::newRow("three images keep the last two")
        << concat({scanner_image(100), text("log\r\n"), scanner_image(110), scanner_image(120)})
        << QStringLiteral("[105,214] [215,334]");
    QTest::newRow("end marker on the last two bytes")
        << concat({text("boot ok\n"), scanner_image(150)}) << QStringLiteral("[8,157]");
    {
        Bytes arriving = scanner_image(150);
        arriving.resize(120);  // no end marker yet
        QTest::newRow("image still arriving")
            << concat({scanner_image(100), arriving}) << QStringLiteral("[0,99]");
    }
    QTest::newRow("start markers only")
        << concat({Bytes{0xFF, 0xD8}, Bytes{0xFF, 0xD8}, scanner_image(100)})
        << QStringLiteral("[0,103]");
}

void TestJpegScanner::finds_images() {
    QFETCH(Bytes, buffer);
    QFETCH(QString, expected);
    ManualClock clock;
    ImageList images;
    scan_jpeg(buffer, images, clock);
    QCOMPARE(spans(images), expected);
}

void TestJpegScanner::records_own_their_bytes_and_time() {
    ManualClock clock;
    clock.time = QStringLiteral("23:59:58");
    Bytes buffer = concat({text("frame 1\n"), scanner_image(256, 0x42)});
    ImageList images;
    scan_jpeg(buffer, images, clock);
    QCOMPARE(images.size(), std::size_t(1));
    std::fill(buffer.begin(), buffer.end(), 0);  // later changes to the buffer do not reach it
    const Bytes expected = scanner_image(256, 0x42);
    QCOMPARE(images[0].data, to_byte_array(expected));
    QCOMPARE(images[0].size, std::size_t(256));
    QCOMPARE(images[0].timestamp, QStringLiteral("23:59:58"));
}

void TestJpegScanner::one_image_is_recorded_again_on_every_scan() {
    ManualClock clock;
    const Bytes buffer = scanner_image(300);
    ImageList images;
    clock.time = QStringLiteral("10:00:00");
    scan_jpeg(buffer, images, clock);
    QCOMPARE(images.size(), std::size_t(1));
    clock.time = QStringLiteral("10:00:01");
    scan_jpeg(buffer, images, clock);
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].timestamp, QStringLiteral("10:00:00"));
    QCOMPARE(images[1].timestamp, QStringLiteral("10:00:01"));
    QCOMPARE(images[0].data, images[1].data);
    // Found again, its bytes are shared with the record already held, not copied.
    QVERIFY(images[1].data.isSharedWith(images[0].data));

    // An image of the same size with other bytes gets its own.
    scan_jpeg(scanner_image(300, 0x11), images, clock);
    QCOMPARE(images[1].data, to_byte_array(scanner_image(300, 0x11)));
    QVERIFY(!images[1].data.isSharedWith(images[0].data));

    // A scan that finds nothing leaves the list alone.
    scan_jpeg(Bytes{0xFF, 0xD8, 0xFF}, images, clock);
    QCOMPARE(images.size(), std::size_t(2));
}

void TestJpegScanner::matches_the_plain_rule_on_random_buffers() {
    QRandomGenerator random(20261216);
    const std::uint8_t marker_alphabet[] = {0xFF, 0xD8, 0xD9, 0x00};
    ManualClock clock;
    int rounds_with_images = 0;
    for (int round = 0; round < 20000; ++round) {
        // Markers, stray marker bytes and runs of filler long enough to make images of 100
        // bytes and more, up to about 400 bytes in all.
        const std::size_t length = random.bounded(400);
        Bytes buffer;
        while (buffer.size() < length) {
            const quint32 pick = random.bounded(100);
            if (pick < 20) {
                buffer.insert(buffer.end(), {0xFF, 0xD8, 0xFF});
            } else if (pick < 35) {
                buffer.insert(buffer.end(), {0xFF, 0xD9});
            } else if (pick < 45) {
                buffer.insert(buffer.end(), {0xFF, 0xD8});
            } else if (pick < 65) {
                for (quint32 k = 1 + random.bounded(4); k > 0; --k) {
                    buffer.push_back(marker_alphabet[random.bounded(4)]);
                }
            } else {
                buffer.insert(buffer.end(), 1 + random.bounded(120), 0x00);
            }
        }
        // Start from a list that already holds 0, 1 or 2 records, as the reader's does.
        ImageList before;
        for (quint32 k = random.bounded(3); k > 0; --k) {
            before.push_back({0, 99, 100, QByteArray(100, 'x'), QStringLiteral("00:00:00")});
        }
        ImageList fast = before;
        ImageList plain = before;
        scan_jpeg(buffer, fast, clock);
        literal_scan(buffer, plain, clock.time_of_day());
        rounds_with_images += spans(fast) != spans(before) ? 1 : 0;
        QCOMPARE(spans(fast), spans(plain));
        for (std::size_t k = 0; k < fast.size(); ++k) {
            QCOMPARE(fast[k].data, plain[k].data);
            QCOMPARE(fast[k].size, plain[k].size);
        }
    }
    // The buffers must reach the accepting path often, or the comparison proves little.
    QVERIFY2(rounds_with_images > 2000, qPrintable(QString::number(rounds_with_images)));
}

void TestJpegScanner::find_byte_pair_near_the_ends() {
    // Every position of a pair in buffers of every length around the 16-byte stride.
    for (std::size_t length = 0; length < 40; ++length) {
        for (std::size_t at = 0; at + 1 < length; ++at) {
            Bytes bytes(length, 0xFF);
            bytes[at + 1] = 0xD9;
            for (std::size_t from = 0; from <= length; ++from) {
                const std::size_t expected = from <= at ? at : length;
                QCOMPARE(find_byte_pair(bytes, from, 0xFF, 0xD9), expected);
            }
        }
        QCOMPARE(find_byte_pair(Bytes(length, 0xFF), 0, 0xFF, 0xD9), length);
    }
}

QTEST_GUILESS_MAIN(TestJpegScanner)
#include "test_jpeg_scanner.moc"
