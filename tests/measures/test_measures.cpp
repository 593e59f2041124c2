/*
 * Checks the frame measurements against answers worked out by hand. The helpers in the unnamed
 * namespace build small pictures whose statistics are known, or encode them as JPEG, and the slots
 * pass these to the measuring, JPEG-reading and comparing functions. JPEG bytes go through
 * coding_of, which turns them into a JpegCoding that the quality and subsampling checks read.
 * libvips has to be started before the first picture is encoded with it, which initTestCase sees
 * to. The tests share no other state, so each builds its own pictures.
 */
#include <vips/vips8>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <span>

#include "measures/frame_difference.h"
#include "measures/frame_numbers.h"
#include "measures/jpeg_quality.h"

namespace {

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// Left half black, right half white.
QImage two_tone(QSize size) {
    // Expects an even width: at 41 the white rectangle would cover columns 20 to 39 and leave
    // column 40 black.
    QImage image = filled(size, Qt::black);
    // The painter is a temporary, so painting has ended by the end of this statement and the image
    // can be returned.
    QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() / 2, size.height()),
                              Qt::white);
    return image;
}

// Each column its own grey, 0 to 255 across.
QImage ramp() {
    QImage image(256, 4, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 256; ++x) {
            image.setPixelColor(x, y, QColor(x, x, x));
        }
    }
    return image;
}

// Fine detail everywhere: a repeatable noise of greys.
QImage detailed(QSize size) {
    // The fixed start value gives the same picture on each run, and taking the top 8 of the 32
    // bits gives a grey from 0 to 255.
    QImage image(size, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int grey = int(state >> 24);
            image.setPixelColor(x, y, QColor(grey, grey, grey));
        }
    }
    return image;
}

// A 3 x 3 box blur of `image`.
QImage blurred(const QImage& image) {
    // The one-pixel rim has no full 3 x 3 neighbourhood, so it keeps the values copied here. Sums
    // are read from `image`, never from `out`, or pixels already blurred would leak into their
    // neighbours. Red alone is summed, so the input has to be grey.
    QImage out = image;
    for (int y = 1; y + 1 < image.height(); ++y) {
        for (int x = 1; x + 1 < image.width(); ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    sum += qRed(image.pixel(x + dx, y + dy));
                }
            }
            out.setPixelColor(x, y, QColor(sum / 9, sum / 9, sum / 9));
        }
    }
    return out;
}

// Encodes in memory with Qt's writer. A failure ends the whole run, since a helper that returns a
// value cannot use QVERIFY.
QByteArray qt_jpeg(const QImage& image, int quality, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        qFatal("Qt's JPEG writer failed");
    }
    return bytes;
}

// Full-resolution chroma, which Qt's writer does not offer.
QByteArray vips_jpeg_444(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // QImage pads each row to a multiple of 4 bytes, while libvips expects the rows back to back.
    // A 33-pixel row holds 99 bytes of colour but takes 100 in the image, so only width * 3 bytes
    // of each row are copied.
    QByteArray packed;
    for (int y = 0; y < rgb.height(); ++y) {
        packed.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    // libvips reads `packed` in place rather than copying it, so the array must stay alive and
    // unchanged until the save below is done.
    const vips::VImage in = vips::VImage::new_from_memory(
        packed.data(), std::size_t(packed.size()), rgb.width(), rgb.height(), 3, VIPS_FORMAT_UCHAR);
    VipsBlob* blob = in.jpegsave_buffer(
        vips::VImage::option()->set("Q", 90)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    // The bytes belong to the blob, so they are copied out before the blob is released.
    QByteArray out(static_cast<const char*>(data), qsizetype(size));
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// Stops the run when no coding is read, so callers get a value and need not test an optional.
JpegCoding coding_of(const QByteArray& jpeg) {
    const auto coding = read_jpeg_coding(
        std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), std::size_t(jpeg.size())));
    if (!coding) {
        qFatal("no frame header");
    }
    return *coding;
}

}  // namespace

// A slot ending in _data fills the rows for the slot of the same name, which QtTest then runs once
// per row, fetching the columns by name.
class TestMeasures : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before the other slots, and a failure here keeps them from running.
    void initTestCase() {
        if (VIPS_INIT("test_measures") != 0) {
            QFAIL("libvips did not start");
        }
    }

    void channel_numbers_of_known_frames_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("mean");
        QTest::addColumn<int>("median");
        QTest::addColumn<double>("deviation");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<double>("at_zero");
        QTest::addColumn<double>("at_full");
        const QImage solid = filled(QSize(40, 30), QColor(10, 200, 255));
        const int red = int(Channel::red), blue = int(Channel::blue), luma = int(Channel::luma);
        QTest::newRow("solid, red")
            << solid << QRect() << red << 10.0 << 10 << 0.0 << 10 << 10 << 0.0 << 0.0;
        QTest::newRow("solid, blue at full scale")
            << solid << QRect() << blue << 255.0 << 255 << 0.0 << 255 << 255 << 0.0 << 1.0;
        // BT.601: 0.299 x 10 + 0.587 x 200 + 0.114 x 255 = 149.5, in whole levels.
        QTest::newRow("solid, luma")
            << solid << QRect() << luma << 149.0 << 149 << 0.0 << 149 << 149 << 0.0 << 0.0;
        // Half the pixels are 0 and half 255, so the mean is 127.5 and each pixel lies 127.5 from
        // it. The median is the lower of the two middle values, hence 0 and not 127.5.
        const QImage split = two_tone(QSize(40, 30));
        QTest::newRow("two tones, luma")
            << split << QRect() << luma << 127.5 << 0 << 127.5 << 0 << 255 << 0.5 << 0.5;
        QTest::newRow("two tones, the white half alone")
            << split << QRect(20, 5, 20, 10) << red << 255.0 << 255 << 0.0 << 255 << 255 << 0.0
            << 1.0;
        // Cut to the 40 x 30 frame, the area is the 10 x 10 pixels at its bottom right corner, all
        // of them white.
        QTest::newRow("two tones, an area past the edge cut to it")
            << split << QRect(30, 20, 100, 100) << red << 255.0 << 255 << 0.0 << 255 << 255 << 0.0
            << 1.0;
        // The area spans columns 10 to 29 and the white starts at column 20, so half of its pixels
        // are white and the numbers equal those of the whole frame.
        QTest::newRow("two tones, a quarter white") << split << QRect(10, 0, 20, 30) << red << 127.5
                                                    << 0 << 127.5 << 0 << 255 << 0.5 << 0.5;
        // Each level from 0 to 255 fills one column, so the shares at both ends are 1/256 and the
        // median is 127, the lower middle value. The deviation of n equally frequent consecutive
        // levels is sqrt((n * n - 1) / 12), about 73.9 for 256.
        QTest::newRow("ramp") << ramp() << QRect() << luma << 127.5 << 127
                              << std::sqrt((256.0 * 256.0 - 1) / 12) << 0 << 255 << 1 / 256.0
                              << 1 / 256.0;
        // Columns 100 to 102 hold the greys 100, 101 and 102. Their squared distances from 101 add
        // up to 2 and are divided by 3, not 2: the deviation is that of the whole population.
        QTest::newRow("ramp, a narrow strip")
            << ramp() << QRect(100, 1, 3, 2) << red << 101.0 << 101 << std::sqrt(2.0 / 3) << 100
            << 102 << 0.0 << 0.0;
        QTest::newRow("another pixel format")
            << solid.convertToFormat(QImage::Format_ARGB32) << QRect(5, 5, 10, 10) << red << 10.0
            << 10 << 0.0 << 10 << 10 << 0.0 << 0.0;
    }
    void channel_numbers_of_known_frames() {
        QFETCH(QImage, image);
        QFETCH(QRect, area);
        QFETCH(int, channel);
        const FrameNumbers numbers = measure_frame(image, area);
        const ChannelNumbers& got = numbers[Channel(channel)];
        QTEST(got.mean, "mean");
        QTEST(got.median, "median");
        QFETCH(double, deviation);
        // Compared within an absolute tolerance, because QTEST's relative comparison of doubles
        // allows no rounding error at all where the expected value is 0.
        QVERIFY2(std::abs(got.deviation - deviation) < 1e-9,
                 qPrintable(QString::number(got.deviation)));
        QTEST(got.minimum, "minimum");
        QTEST(got.maximum, "maximum");
        QTEST(got.share_at_zero, "at_zero");
        QTEST(got.share_at_full, "at_full");
        // A null area stands for the whole frame; any other is cut to the frame.
        const QRect measured = area.isNull() ? image.rect() : area & image.rect();
        QCOMPARE(numbers.area, measured);
        QCOMPARE(numbers.pixels, std::int64_t(measured.width()) * measured.height());
        std::int64_t counted = 0;
        for (const std::uint32_t count : got.histogram) {
            counted += count;
        }
        // The histogram has to hold each measured pixel exactly once, also where the area was cut.
        QCOMPARE(counted, numbers.pixels);
    }

    void an_area_outside_the_frame_measures_nothing() {
        // The area starts beyond the 40 x 30 frame, so nothing is left after cutting. The mean
        // must then be 0 rather than the result of dividing by zero pixels.
        const FrameNumbers numbers = measure_frame(two_tone(QSize(40, 30)), QRect(50, 50, 5, 5));
        QCOMPARE(numbers.pixels, std::int64_t{0});
        QVERIFY(numbers.area.isNull());
        QCOMPARE(numbers[Channel::luma].mean, 0.0);
    }

    void sharpness_is_the_variance_of_the_laplacian() {
        // One bright pixel: the Laplacian is -4 x 255 there, 255 at its four neighbours, 0 at
        // the corners of the inner 3 x 3, so its mean is 0.
        QImage dot = filled(QSize(5, 5), Qt::black);
        dot.setPixelColor(2, 2, Qt::white);
        // The nine inner pixels sum to -1020 + 4 * 255 = 0, so the variance is just the mean of
        // the squares, 144500.
        QCOMPARE(measure_frame(dot).sharpness, (1020.0 * 1020 + 4 * 255.0 * 255) / 9);
        // Within an area, only its own inner pixels: the dot and three of its neighbours'.
        QCOMPARE(measure_frame(dot, QRect(1, 1, 4, 4)).sharpness,
                 (1020.0 * 1020 + 2 * 255.0 * 255) / 4 - 127.5 * 127.5);
        // At the right edge: only its left neighbour is inside.
        QImage edge = filled(QSize(5, 5), Qt::black);
        edge.setPixelColor(4, 2, Qt::white);
        QCOMPARE(measure_frame(edge).sharpness, 255.0 * 255 / 9 - (255.0 / 9) * (255.0 / 9));
        QCOMPARE(measure_frame(filled(QSize(50, 50), Qt::gray)).sharpness, 0.0);
        // Two columns leave no inner pixel, so there is no Laplacian to take and the sharpness is
        // 0.
        QCOMPARE(measure_frame(dot, QRect(1, 1, 2, 5)).sharpness, 0.0);

        const QImage sharp = detailed(QSize(120, 90));
        const double sharp_value = measure_brightness_sharpness(sharp).sharpness;
        const double blurred_value = measure_brightness_sharpness(blurred(sharp)).sharpness;
        // The noise has no value worked out by hand, so only the ratio is checked: averaging over
        // 3 x 3 must cost more than three quarters of the sharpness.
        QVERIFY2(blurred_value < sharp_value / 4,
                 qPrintable(QStringLiteral("%1 vs %2").arg(blurred_value).arg(sharp_value)));
    }

    void quality_estimated_from_the_tables_data() {
        QTest::addColumn<int>("quality");
        // These cover both rules by which libjpeg scales its tables: 5000 / quality percent below
        // 50, so 500% at 10, and 200 - 2 * quality from 50 on, so 50% at 75 and 10% at 95.
        for (const int quality : {10, 50, 75, 95}) {
            QTest::addRow("quality %d", quality) << quality;
        }
    }
    void quality_estimated_from_the_tables() {
        QFETCH(int, quality);
        const QImage picture = detailed(QSize(64, 48)).convertToFormat(QImage::Format_RGB32);
        for (const bool progressive : {false, true}) {
            const JpegCoding coding = coding_of(qt_jpeg(picture, quality, progressive));
            const std::optional<int> estimate = estimate_jpeg_quality(coding);
            QVERIFY(estimate);
            // Scaled table entries are rounded to whole numbers, which blurs the quality they came
            // from, so the estimate may be off by up to 3.
            QVERIFY2(std::abs(*estimate - quality) <= 3, qPrintable(QString::number(*estimate)));
            QCOMPARE(coding.progressive, progressive);
            if (quality == 50) {
                // Quality 50 is the example table itself, read back in row order.
                const auto& luma = *coding.tables[std::size_t(coding.components[0].table)];
                // Entries 2 and 8 tell the two orders apart: row order has 10 and 12 there, while
                // the file's zigzag order would give 12 and 13. Entry 63 is the last in both.
                QCOMPARE(luma[2], std::uint16_t{10});
                QCOMPARE(luma[8], std::uint16_t{12});
                QCOMPARE(luma[63], std::uint16_t{99});
            }
        }
        const JpegCoding grey =
            coding_of(qt_jpeg(picture.convertToFormat(QImage::Format_Grayscale8), quality));
        // A missing estimate counts as 0, which is more than 3 away from even the lowest quality
        // tested, so it fails too.
        QVERIFY(std::abs(estimate_jpeg_quality(grey).value_or(0) - quality) <= 3);
    }

    // A DQT segment may hold several tables, of 16-bit values too, each in zigzag order.
    void tables_of_both_precisions() {
        QByteArray tables;
        // The high half of this byte gives the precision and the low half the table's number.
        // Values of 16 bits are stored high byte first.
        tables.append(char(0x10));  // 16 bits, table 0
        for (int k = 0; k < 64; ++k) {
            tables.append(char(1)).append(char(k));  // 256 + k
        }
        tables.append(char(0x01));  // 8 bits, table 1
        for (int k = 0; k < 64; ++k) {
            tables.append(char(k + 1));
        }
        // A segment's length counts its own two bytes but not the marker. The tables take 1 + 128
        // + 1 + 64 = 194 bytes, so 196 is written, high byte first.
        const auto segment = [](unsigned char marker, const QByteArray& body) {
            const int length = int(body.size()) + 2;
            return QByteArray("\xFF")
                       .append(char(marker))
                       .append(char(length >> 8))
                       .append(char(length & 0xFF)) +
                   body;
        };
        const QByteArray frame = QByteArray::fromHex("080010001003012200021101031101");
        const QByteArray jpeg = QByteArray("\xFF\xD8") + segment(0xDB, tables) +
                                segment(0xC0, frame) +
                                segment(0xDA, QByteArray::fromHex("01010000003F00"));
        const JpegCoding coding = coding_of(jpeg);
        QVERIFY(coding.tables[0] && coding.tables[1]);
        // Entry 1 is also second in zigzag order, so it holds 256 + 1. Entry 8, the start of the
        // second row, comes third in zigzag order: 256 + 2 in table 0 and 2 + 1 in table 1.
        QCOMPARE((*coding.tables[0])[1], std::uint16_t{257});
        QCOMPARE((*coding.tables[0])[8], std::uint16_t{258});
        QCOMPARE((*coding.tables[0])[63], std::uint16_t{319});
        QCOMPARE((*coding.tables[1])[8], std::uint16_t{3});
        QCOMPARE(coding.components.size(), std::size_t{3});
        QCOMPARE(coding.components[0].horizontal, 2);
        QCOMPARE(coding.components[0].vertical, 2);
        QCOMPARE(coding.components[2].table, 1);
        QCOMPARE(chroma_subsampling(coding), std::string("4:2:0"));
    }

    void tables_missing_give_no_quality() {
        JpegCoding coding = coding_of(qt_jpeg(detailed(QSize(16, 16)), 50));
        // Takes away the table that the first component refers to, while the component still names
        // it.
        coding.tables[std::size_t(coding.components[0].table)].reset();
        QCOMPARE(estimate_jpeg_quality(coding), std::nullopt);
        // An empty coding has no first component either, so the estimate must not look one up
        // unchecked.
        QCOMPARE(estimate_jpeg_quality(JpegCoding{}), std::nullopt);
    }

    void subsampling_of_encoded_frames() {
        const QImage picture = detailed(QSize(32, 32));
        QCOMPARE(chroma_subsampling(coding_of(qt_jpeg(picture, 80))), std::string("4:2:0"));
        QCOMPARE(chroma_subsampling(coding_of(vips_jpeg_444(picture))), std::string("4:4:4"));
        QCOMPARE(chroma_subsampling(
                     coding_of(qt_jpeg(picture.convertToFormat(QImage::Format_Grayscale8), 80))),
                 std::string("grayscale"));
    }

    void subsampling_named_from_the_factors_data() {
        QTest::addColumn<QList<int>>("factors");  // horizontal, vertical per component
        QTest::addColumn<QString>("name");
        QTest::newRow("4:2:2") << QList<int>{2, 1, 1, 1, 1, 1} << "4:2:2";
        QTest::newRow("4:4:0") << QList<int>{1, 2, 1, 1, 1, 1} << "4:4:0";
        QTest::newRow("4:1:1") << QList<int>{4, 1, 1, 1, 1, 1} << "4:1:1";
        // The name follows from the ratio of luma to chroma factors, not from the factors
        // themselves: 4 / 2 = 2 both ways, the same as 2x2 with 1x1.
        QTest::newRow("4:2:0 from 4x4 and 2x2") << QList<int>{4, 4, 2, 2, 2, 2} << "4:2:0";
        // Where the chroma planes differ, chroma is finer than luma, or there are four components,
        // no short name fits and the factors of each component are listed in order.
        QTest::newRow("chroma planes unlike") << QList<int>{2, 2, 1, 1, 2, 1} << "2x2, 1x1, 2x1";
        QTest::newRow("luma coarser than chroma")
            << QList<int>{1, 1, 2, 2, 2, 2} << "1x1, 2x2, 2x2";
        QTest::newRow("four components")
            << QList<int>{1, 1, 1, 1, 1, 1, 1, 1} << "1x1, 1x1, 1x1, 1x1";
    }
    void subsampling_named_from_the_factors() {
        QFETCH(QList<int>, factors);
        JpegCoding coding;
        // Each step takes one horizontal and vertical pair, so six factors make three components.
        for (qsizetype i = 0; i + 1 < factors.size(); i += 2) {
            coding.components.push_back({int(i), factors[i], factors[i + 1], 0});
        }
        QTEST(QString::fromStdString(chroma_subsampling(coding)), "name");
    }

    void a_frame_compared_with_itself() {
        const QImage frame = detailed(QSize(64, 48));
        const FrameDifference same = compare_frames(frame, frame);
        QVERIFY(same.failure.isEmpty());
        QCOMPARE(same.changed, std::int64_t{0});
        QCOMPARE(same.changed_share(), 0.0);
        // With no difference the mean square error is 0, and the ratio to it is infinite.
        QVERIFY(std::isinf(same.psnr));
        QCOMPARE(same.image.size(), frame.size());
        QCOMPARE(measure_frame(same.image)[Channel::luma].maximum, 0);
    }

    void a_frame_compared_with_a_copy_changed_in_one_region() {
        const QImage frame = filled(QSize(64, 48), QColor(100, 100, 100));
        QImage changed = frame;
        // Red rises by 40, green falls by 40 and blue stays, over 20 x 10 = 200 pixels. A pixel
        // counts once as changed, however many of its channels differ.
        QPainter(&changed).fillRect(QRect(10, 5, 20, 10), QColor(140, 60, 100));
        const FrameDifference difference = compare_frames(frame, changed);
        QVERIFY(difference.failure.isEmpty());
        QCOMPARE(difference.changed, std::int64_t{200});
        QCOMPARE(difference.changed_share(), 200.0 / (64 * 48));
        QCOMPARE(difference.largest, 40);
        // The squared error is averaged over all three channels of the whole frame, not just the
        // changed region: 640000 / 9216 is about 69.4, which gives a PSNR of about 29.7 dB.
        const double mean_square = 2 * 40.0 * 40 * 200 / (3.0 * 64 * 48);
        QVERIFY(std::abs(difference.psnr - 10 * std::log10(255.0 * 255 / mean_square)) < 1e-9);
        // The change shown at full scale, nothing elsewhere.
        const FrameNumbers inside = measure_frame(difference.image, QRect(10, 5, 20, 10));
        // The largest difference, 40, is stretched to 255. Red and green differ in opposite
        // directions yet both show 255, so the sign is dropped.
        QCOMPARE(inside[Channel::red].minimum, 255);
        QCOMPARE(inside[Channel::green].minimum, 255);
        QCOMPARE(inside[Channel::blue].maximum, 0);
        QCOMPARE(measure_frame(difference.image, QRect(0, 15, 64, 33))[Channel::red].maximum, 0);
        // Either way round.
        QCOMPARE(compare_frames(changed, frame).changed, std::int64_t{200});
    }

    void frames_of_other_sizes_are_not_compared() {
        const FrameDifference difference =
            compare_frames(filled(QSize(64, 48), Qt::red), filled(QSize(48, 64), Qt::red));
        QCOMPARE(difference.failure,
                 QStringLiteral("The frames differ in size: A is 64 x 48, B is 48 x 64"));
        QVERIFY(difference.image.isNull());
        QVERIFY(!compare_frames(filled(QSize(64, 48), Qt::red), filled(QSize(64, 40), Qt::red))
                     .failure.isEmpty());
    }
};

// Images are filled and painted in memory only, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestMeasures)
#include "test_measures.moc"
