/*
 * Builds small JPEG streams byte by byte, without image data, and checks what read_jpeg_header
 * makes of them; a second table gives decode_refusal sizes on either side of its memory budget.
 * frame() and scan() fill in bodies that segment() wraps in marker and length, so a row is its
 * segments joined in stream order. Rows that expect no header carry an invalid size, which the
 * test compares with the presence of a result.
 */
#include <QtTest>
#include <optional>

#include "picture/jpeg_header.h"

namespace {

// The two length bytes count themselves but not the marker, high byte first: a frame of 3
// components has a body of 6 + 9 = 15 bytes, so 17 is written as 00 11.
QByteArray segment(unsigned char marker, const QByteArray& body) {
    QByteArray out("\xFF");
    out.append(char(marker));
    const int length = int(body.size()) + 2;
    out.append(char(length >> 8)).append(char(length & 0xFF));
    return out + body;
}

QByteArray frame(unsigned char marker, int width, int height, int components) {
    QByteArray body;
    // The format stores height before width, the reverse of the parameters: 640 x 480 gives 01 E0,
    // then 02 80.
    body.append(char(8)).append(char(height >> 8)).append(char(height & 0xFF));
    body.append(char(width >> 8)).append(char(width & 0xFF)).append(char(components));
    for (int c = 1; c <= components; ++c) {
        body.append(char(c)).append(char(0x11)).append(char(0));
    }
    return segment(marker, body);
}

QByteArray scan(int components) {
    QByteArray body;
    body.append(char(components));
    for (int c = 1; c <= components; ++c) {
        body.append(char(c)).append(char(0));
    }
    // Coefficients 0 to 63 at full precision, in the progressive rows too, so there only the frame
    // marker tells of several scans.
    body.append(char(0)).append(char(63)).append(char(0));
    return segment(0xDA, body);
}

const QByteArray start("\xFF\xD8");
// The explicit 14 keeps the zero bytes; without it the array would end after JFIF.
const QByteArray app0 = segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
// A Huffman table whose bytes would read as a 257 x 514 frame if DHT were taken for one.
const QByteArray table = segment(0xC4, QByteArray::fromHex("0001010202010301"));

}  // namespace

class TestJpegHeader : public QObject {
    Q_OBJECT
private slots:
    void reads_frame_and_first_scan_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("components");
        QTest::addColumn<bool>("multi_scan");
        const QSize none(-1, -1);
        QTest::newRow("baseline, interleaved")
            << start + app0 + frame(0xC0, 640, 480, 3) + table + scan(3) << QSize(640, 480) << 3
            << false;
        QTest::newRow("progressive")
            << start + frame(0xC2, 10000, 9999, 3) + scan(3) << QSize(10000, 9999) << 3 << true;
        QTest::newRow("progressive, arithmetic")
            << start + frame(0xCA, 300, 200, 1) + scan(1) << QSize(300, 200) << 1 << true;
        QTest::newRow("sequential, arithmetic")
            << start + frame(0xC9, 300, 200, 3) + scan(3) << QSize(300, 200) << 3 << false;
        // A scan with one component of a three-component frame means that further scans must
        // follow, though the frame is sequential.
        QTest::newRow("sequential, one component per scan")
            << start + frame(0xC1, 800, 600, 3) + scan(1) << QSize(800, 600) << 3 << true;
        QTest::newRow("CMYK baseline")
            << start + frame(0xC0, 50, 40, 4) + scan(4) << QSize(50, 40) << 4 << false;
        QTest::newRow("stray bytes and fill bytes before markers")
            << start + "ab" + app0 + "\xFF\xFF" + frame(0xC0, 65535, 2, 3) + "\x00\x17" + scan(3)
            << QSize(65535, 2) << 3 << false;
        // A restart marker has no length field. Read as one, the next two bytes, FF C0, would skip
        // 65472 bytes and lose the frame.
        QTest::newRow("restart marker before the frame")
            << start + "\xFF\xD0" + frame(0xC0, 16, 16, 1) + scan(1) << QSize(16, 16) << 1 << false;
        QTest::newRow("no scan") << start + app0 + frame(0xC2, 640, 480, 3) << none << 0 << false;
        QTest::newRow("scan before any frame")
            << start + scan(3) + frame(0xC0, 640, 480, 3) << none << 0 << false;
        // JPEG lets a frame give height 0 and state the real one after the first scan; such a
        // stream must yield no header.
        QTest::newRow("height left to a later marker")
            << start + frame(0xC0, 640, 0, 3) + scan(3) << none << 0 << false;
        QTest::newRow("end of image before the frame")
            << start + "\xFF\xD9" + frame(0xC0, 640, 480, 3) + scan(3) << none << 0 << false;
        // Nine bytes hold marker, length, precision, height and width: the cut falls just before
        // the component count, while the length still promises 17.
        QTest::newRow("frame header cut short")
            << start + frame(0xC0, 640, 480, 3).left(9) << none << 0 << false;
        QTest::newRow("empty") << QByteArray() << none << 0 << false;
    }

    void reads_frame_and_first_scan() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(int, components);
        QFETCH(bool, multi_scan);
        const std::optional<JpegHeader> header = read_jpeg_header(bytes);
        QCOMPARE(header.has_value(), size.isValid());
        // The 0 and false in rows without a header are never compared.
        if (header) {
            QCOMPARE(QSize(header->width, header->height), size);
            QCOMPARE(header->components, components);
            QCOMPARE(header->multi_scan, multi_scan);
        }
    }

    void judges_decode_memory_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("components");
        QTest::addColumn<bool>("multi_scan");
        QTest::addColumn<int>("shrink");
        QTest::addColumn<QString>("refusal");
        // Baseline: only the pixels it makes, 3 bytes each.
        QTest::newRow("baseline 100 MP at full scale")
            << 10000 << 10000 << 3 << false << 1 << "Image too large to decode: needs 300 MB";
        QTest::newRow("baseline 100 MP at an eighth") << 10000 << 10000 << 3 << false << 8 << "";
        QTest::newRow("baseline, last row within") << 10000 << 8533 << 3 << false << 1 << "";
        // 10000 x 8534 x 3 is 256,020,000 bytes, against 255,990,000 in the row above; a MB is a
        // million bytes here, and the message rounds up.
        QTest::newRow("baseline, one row more")
            << 10000 << 8534 << 3 << false << 1 << "Image too large to decode: needs 257 MB";
        // Several scans: the coefficients of the whole image, whatever the scale.
        QTest::newRow("progressive 100 MP at an eighth")
            << 10000 << 10000 << 3 << true << 8 << "Image too large to decode: needs 605 MB";
        // One component takes 200 MB of coefficients at 2 bytes each, and the 1250 x 1250 output
        // about 4.7 MB more.
        QTest::newRow("progressive grey 100 MP at an eighth")
            << 10000 << 10000 << 1 << true << 8 << "";
        QTest::newRow("progressive CMYK 6000 x 5000") << 6000 << 5000 << 4 << true << 8 << "";
        // 6000 x 5500 x 4 x 2 is 264,000,000 bytes of coefficients; the 750 x 688 output adds 3
        // bytes a pixel, not 4, for 265,548,000 in all.
        QTest::newRow("progressive CMYK 6000 x 5500")
            << 6000 << 5500 << 4 << true << 8 << "Image too large to decode: needs 266 MB";
        // Output sides round up: 9238 x 9238 x 3 bytes is over, 9237 x 9237 x 3 within.
        QTest::newRow("halved sides rounded up")
            << 18475 << 18475 << 3 << false << 2 << "Image too large to decode: needs 257 MB";
        // 8000 x 6400 x (2 + 3) bytes is the budget exactly.
        QTest::newRow("progressive grey at the budget") << 8000 << 6400 << 1 << true << 1 << "";
        QTest::newRow("progressive grey, one row over")
            << 8000 << 6401 << 1 << true << 1 << "Image too large to decode: needs 257 MB";
        QTest::newRow("progressive camera frame") << 1600 << 1200 << 3 << true << 1 << "";
    }

    void judges_decode_memory() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, components);
        QFETCH(bool, multi_scan);
        QFETCH(int, shrink);
        QFETCH(QString, refusal);
        QCOMPARE(decode_refusal(JpegHeader{width, height, components, multi_scan}, shrink),
                 refusal);
    }
};

QTEST_GUILESS_MAIN(TestJpegHeader)
#include "test_jpeg_header.moc"
