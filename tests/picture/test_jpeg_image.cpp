// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <malloc.h>

#include <QtTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "picture/jpeg_image.h"
#include "support/console_capture.h"
#include "support/jpeg_fixtures.h"

namespace {

// An 8-bit image of one value per band, tagged so the encoder writes grey, sRGB or CMYK.
vips::VImage solid(int width, int height, const std::vector<double>& bands,
                   VipsInterpretation interpretation) {
    return (vips::VImage::black(width, height,
                                vips::VImage::option()->set("bands", int(bands.size()))) +
            bands)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", interpretation));
}

vips::VImage solid_rgb(int width, int height, QColor colour) {
    return solid(width, height,
                 {double(colour.red()), double(colour.green()), double(colour.blue())},
                 VIPS_INTERPRETATION_sRGB);
}

QByteArray encode_jpeg(const vips::VImage& image) {
    void* buffer = nullptr;
    std::size_t length = 0;
    image.write_to_buffer(".jpg", &buffer, &length);
    QByteArray jpeg(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return jpeg;
}

// A solid image in four inks, stored inverted and coded as YCCK, as Adobe's files are; libvips
// writes CMYK only.
QByteArray encode_ycck(int width, int height, const std::array<int, 4>& inks) {
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = 4;
    encoder.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&encoder);
    jpeg_set_colorspace(&encoder, JCS_YCCK);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 4);
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = JSAMPLE(255 - inks[i % 4]);
    }
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    QByteArray jpeg(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return jpeg;
}

// A frame with texture, so that its entropy-coded data is most of the file.
vips::VImage camera_frame(int width, int height, int seed) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    const vips::VImage ramp = (xy[0] * (255.0 / width) + xy[1] * (128.0 / height) + seed);
    const vips::VImage noise =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 6.0));
    return vips::VImage::bandjoin({ramp + noise, ramp * 0.5 + noise, 255 - ramp})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// `jpeg` cut a third of the way into its image data, as when bytes are lost on the line.
QByteArray cut_in_image_data(const QByteArray& jpeg) {
    const qsizetype start_of_scan = jpeg.indexOf("\xFF\xDA");
    return jpeg.left(start_of_scan + (jpeg.size() - start_of_scan) / 3);
}

const QByteArray end_marker("\xFF\xD9");

QByteArray encode_progressive(const vips::VImage& image) {
    VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("interlace", true));
    std::size_t length = 0;
    const void* bytes = vips_blob_get(blob, &length);
    QByteArray jpeg(static_cast<const char*>(bytes), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return jpeg;
}

// A progressive `jpeg` with its last scan given `times` more, as a crafted file repeats them.
QByteArray with_last_scan_repeated(const QByteArray& jpeg, int times) {
    const qsizetype last_scan = jpeg.lastIndexOf("\xFF\xDA");
    const qsizetype end = jpeg.size() - end_marker.size();
    return jpeg.left(end) + jpeg.mid(last_scan, end - last_scan).repeated(times) + end_marker;
}

// Largest difference in any channel between `expected` and the pixels of `image` in `area`.
int worst_difference(const QImage& image, QColor expected, QRect area) {
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor actual = image.pixelColor(x, y);
            worst = std::max({worst, std::abs(actual.red() - expected.red()),
                              std::abs(actual.green() - expected.green()),
                              std::abs(actual.blue() - expected.blue())});
        }
    }
    return worst;
}

// The whole image decoded at full size, as the preview's regions are.
QImage full_size(const QByteArray& jpeg) {
    JpegRenderer renderer(jpeg);
    return renderer.region(QRect(QPoint(), renderer.size()));
}

// The message of `work`'s failure, or a null string when it succeeds.
template <typename Work>
QString failure_of(Work work) {
    try {
        work();
    } catch (const ImageError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The message of the gallery's decode, or a null string when it decodes.
QString decode_failure(const QByteArray& jpeg) {
    return failure_of([&] { decode_to_width(jpeg, 160); });
}

// libvips's own full decode and Lanczos3 resample, to hold the program's shortcuts against.
QImage reference_resample(const QByteArray& jpeg, QSize size) {
    const vips::VImage image =
        vips::VImage::new_from_buffer(jpeg.constData(), std::size_t(jpeg.size()), "");
    const vips::VImage scaled =
        image
            .resize(double(size.width()) / image.width(),
                    vips::VImage::option()
                        ->set("vscale", double(size.height()) / image.height())
                        ->set("kernel", VIPS_KERNEL_LANCZOS3))
            .copy_memory();
    QImage out(scaled.width(), scaled.height(), QImage::Format_RGB888);
    const auto* pixels = static_cast<const uchar*>(scaled.data());
    for (int y = 0; y < scaled.height(); ++y) {
        std::memcpy(out.scanLine(y), pixels + std::size_t(y) * scaled.width() * 3,
                    std::size_t(scaled.width()) * 3);
    }
    return out;
}

}  // namespace

class TestJpegImage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(VIPS_INIT("test_jpeg_image"), 0); }

    void decodes_colour_models_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("sRGB") << encode_jpeg(solid_rgb(37, 23, QColor(200, 40, 90)))
                              << QColor(200, 40, 90) << 4;
        QTest::newRow("sRGB, progressive")
            << encode_progressive(solid_rgb(37, 23, QColor(200, 40, 90))) << QColor(200, 40, 90)
            << 4;
        QTest::newRow("greyscale")
            << encode_jpeg(solid(37, 23, {70}, VIPS_INTERPRETATION_B_W)) << QColor(70, 70, 70) << 2;
        // No cyan or black, full magenta and yellow: pure red, as the inks convert without a
        // profile.
        QTest::newRow("CMYK") << encode_jpeg(
                                     solid(37, 23, {0, 255, 255, 0}, VIPS_INTERPRETATION_CMYK))
                              << QColor(255, 0, 0) << 4;
        QTest::newRow("YCCK, Adobe's inverted inks")
            << encode_ycck(37, 23, {0, 255, 255, 0}) << QColor(255, 0, 0) << 4;
    }

    void decodes_colour_models() {
        QFETCH(QByteArray, jpeg);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        const QImage shown = full_size(jpeg);
        QCOMPARE(shown.size(), QSize(37, 23));
        QCOMPARE(shown.format(), QImage::Format_RGB888);
        QCOMPARE_LE(worst_difference(shown, colour, shown.rect()), tolerance);
    }

    void keeps_rows_and_channels_in_place_at_full_size() {
        // An odd width, so packed and 4-byte-aligned rows differ; a wrong stride shears the edge.
        const QColor left(220, 120, 20);
        const QColor right(30, 90, 210);
        const vips::VImage halves =
            solid_rgb(71, 63, left).join(solid_rgb(71, 63, right), VIPS_DIRECTION_HORIZONTAL);
        const QImage shown = full_size(encode_jpeg(halves));
        QCOMPARE(shown.size(), QSize(142, 63));
        // Away from the edge, which JPEG blurs.
        QCOMPARE_LE(worst_difference(shown, left, QRect(0, 0, 60, 63)), 6);
        QCOMPARE_LE(worst_difference(shown, right, QRect(82, 0, 60, 63)), 6);
    }

    // An image too large to keep decoded whole: the preview's tiles come from windows decoded
    // around them, their columns cut to whole blocks. Tiles within a window, across its edges,
    // at the image's edges and after a jump away and back must show the pixels of the full
    // decode.
    void cuts_of_a_large_image_match_its_full_decode() {
        // Texture everywhere, values wrapping rather than saturating, so that a shift shows.
        const vips::VImage xy = vips::VImage::xyz(6003, 2000);
        const QByteArray jpeg = encode_jpeg(
            vips::VImage::bandjoin(
                {(xy[0] * 3 + xy[1]) % 256, (xy[0] + xy[1] * 5) % 256, (xy[0] * 7) % 256})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
        const QImage full = full_size(jpeg);
        JpegRenderer renderer(jpeg);
        for (const QRect tile :
             {QRect(0, 0, 256, 256), QRect(5747, 1200, 256, 256), QRect(2000, 600, 300, 200),
              QRect(0, 1990, 6003, 10), QRect(1000, 5, 7, 3), QRect(4090, 1290, 20, 30),
              QRect(0, 0, 6003, 1)}) {
            QVERIFY2(renderer.region(tile) == full.copy(tile),
                     qPrintable(QStringLiteral("%1, %2").arg(tile.x()).arg(tile.y())));
        }
    }

    void resamples_to_exact_size_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("gallery, tall") << QSize(142, 639) << QSize(200, 899);
        QTest::newRow("gallery, camera frame") << QSize(1600, 1200) << QSize(660, 495);
        QTest::newRow("preview, both truncated") << QSize(289, 100) << QSize(99, 34);
        QTest::newRow("to one pixel") << QSize(640, 480) << QSize(1, 1);
        QTest::newRow("enlarged") << QSize(3, 2) << QSize(800, 533);
        QTest::newRow("wide strip, enlarged across, shrunk down")
            << QSize(1000, 3) << QSize(1200, 2);
        QTest::newRow("to a single row") << QSize(5000, 10) << QSize(17, 1);
    }

    void resamples_to_exact_size() {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const QColor colour(90, 160, 220);
        JpegRenderer renderer(encode_jpeg(solid_rgb(source.width(), source.height(), colour)));
        const QImage scaled = renderer.scaled(target);
        QCOMPARE(scaled.size(), target);
        QCOMPARE(scaled.format(), QImage::Format_RGB888);
        // A flat image stays flat to its borders: no dark edge, no ringing, no padding.
        QCOMPARE_LE(worst_difference(scaled, colour, scaled.rect()), 4);
    }

    // The gallery decodes large frames at a reduced size first; what it shows must be the size
    // the arithmetic asks for and look like the full decode resampled.
    void gallery_picture_matches_a_full_decode_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("camera frame, decoded at half")
            << QSize(1600, 1200) << 660 << QSize(660, 495);
        QTest::newRow("camera frame, decoded at an eighth")
            << QSize(1600, 1200) << 200 << QSize(200, 150);
        QTest::newRow("tall, height truncated") << QSize(142, 639) << 200 << QSize(200, 899);
        QTest::newRow("enlarged") << QSize(320, 240) << 660 << QSize(660, 495);
        QTest::newRow("odd size, no exact halving") << QSize(1001, 777) << 500 << QSize(500, 388);
    }

    void gallery_picture_matches_a_full_decode() {
        QFETCH(QSize, source);
        QFETCH(int, width);
        QFETCH(QSize, expected);
        const QByteArray jpeg = encode_jpeg(camera_frame(source.width(), source.height(), 5));
        const QImage shown = decode_to_width(jpeg, width);
        QCOMPARE(shown.size(), expected);
        const QImage reference = reference_resample(jpeg, expected);
        qint64 difference = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QColor a = shown.pixelColor(x, y);
                const QColor b = reference.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue());
            }
        }
        const double mean = double(difference) / (3.0 * expected.width() * expected.height());
        QVERIFY2(mean < 4.0, qPrintable(QString::number(mean)));
    }

    void gallery_picture_failures() {
        const QByteArray frame = encode_jpeg(camera_frame(320, 240, 2));
        // A strip so wide that its gallery height is 0: refused before the decoder is asked to
        // shrink it by 8, which makes it less than a pixel high and libvips abort.
        const QByteArray strip = encode_jpeg(solid_rgb(8000, 1, Qt::white));
        for (const QByteArray& bad :
             {cut_in_image_data(frame), with_declared_size(frame, 60000, 60000), QByteArray("no"),
              strip}) {
            try {
                decode_to_width(bad, 660);
                QFAIL("decoded without complaint");
            } catch (const ImageError& error) {
                QVERIFY(!QString::fromUtf8(error.what()).isEmpty());
            }
        }
    }

    void refuses_undecodable_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray junk("\xFF\xD8\xFF");
        for (int i = 0; i < 200; ++i) {
            junk.append(char(i * 37 + 11));
        }
        junk.append(end_marker);
        QTest::newRow("markers around junk") << junk;
        // The decoder warns about the stray bytes, then fails at the scan: two lines from libvips.
        QTest::newRow("stray bytes before a marker, then a fatal error")
            << QByteArray::fromHex("ffd8 41424344 ffda") + end_marker;
        QTest::newRow("data stops short")
            << cut_in_image_data(encode_jpeg(camera_frame(320, 240, 0)));
        QTest::newRow("a scan repeated past any encoder's count")
            << with_last_scan_repeated(encode_progressive(camera_frame(64, 48, 0)), 100);
        QTest::newRow("start and end marker only") << QByteArray("\xFF\xD8\xFF\xD9");
        QTest::newRow("text") << QByteArray("not a picture at all");
        QTest::newRow("empty") << QByteArray();
    }

    void refuses_undecodable_bytes() {
        QFETCH(QByteArray, bytes);
        // A decode that only warns goes first; its warning must not end up in the next message.
        decode_to_width(cut_in_image_data(encode_jpeg(camera_frame(320, 240, 1))) + end_marker,
                        160);
        const QString message = decode_failure(bytes);
        QVERIFY(!message.isEmpty());
        QVERIFY2(!message.contains('\n'), qPrintable(message));
    }

    void shows_what_decodes_of_a_frame_damaged_inside() {
        // What the scanner hands over when bytes were lost: the end marker is still there.
        const QColor colour(40, 180, 60);
        const QByteArray damaged =
            cut_in_image_data(
                encode_jpeg(solid_rgb(320, 240, colour)
                                .join(camera_frame(320, 240, 2), VIPS_DIRECTION_VERTICAL))) +
            end_marker;
        const QImage shown = decode_to_width(damaged, 320);
        QCOMPARE(shown.size(), QSize(320, 480));
        // The top half lies wholly before the damage; its last rows of 16 are left out, as
        // chroma upsampling blends them with the textured half below.
        QCOMPARE_LE(worst_difference(shown, colour, QRect(0, 0, 320, 224)), 4);
    }

    void keeps_library_warnings_off_the_console() {
        const QByteArray frame = encode_jpeg(camera_frame(320, 240, 3));
        QByteArray printed;
        {
            ConsoleCapture console(stderr);
            JpegRenderer(cut_in_image_data(frame) + end_marker).scaled(QSize(160, 120));
            decode_failure(cut_in_image_data(frame));
            // A frame header that stops after its height.
            decode_failure(QByteArray::fromHex("ffd8ffc00011080010") + end_marker);
            printed = console.text();
        }
        QCOMPARE(printed, QByteArray());
    }

    void refuses_decompression_bombs_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("too_large");
        QTest::newRow("60000 x 60000") << 60000 << 60000 << true;
        QTest::newRow("one row over") << 10000 << 10001 << true;
        QTest::newRow("at the limit") << 10000 << 10000 << false;
    }

    void refuses_decompression_bombs() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, too_large);
        // A 64 x 64 picture claiming to be larger. Without its end marker the data runs out at
        // once, so an image allowed through fails fast rather than decoding grey for seconds.
        QByteArray bomb = with_declared_size(encode_jpeg(camera_frame(64, 64, 4)), width, height);
        bomb.chop(end_marker.size());
        const QString message = decode_failure(bomb);
        QVERIFY(!message.isEmpty());
        const QString refusal =
            QStringLiteral("Image too large: %1 x %2 pixels (limit 100 megapixels)")
                .arg(width)
                .arg(height);
        QCOMPARE(message == refusal, too_large);
    }

    // Judged from the header, before the decoder allocates anything: a progressive frame keeps
    // the coefficients of the whole image, a baseline one only what it outputs.
    void refuses_decodes_over_the_memory_budget_data() {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<bool>("gallery");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("progressive, gallery")
            << true << QSize(9000, 9000) << true << "Image too large to decode: needs 490 MB";
        QTest::newRow("baseline, gallery") << false << QSize(9000, 9000) << true << "";
        QTest::newRow("progressive, small enough") << true << QSize(5000, 5000) << true << "";
        QTest::newRow("baseline, full size within") << false << QSize(9000, 9000) << false << "";
        QTest::newRow("baseline, full size over")
            << false << QSize(10000, 9000) << false << "Image too large to decode: needs 270 MB";
    }

    void refuses_decodes_over_the_memory_budget() {
        QFETCH(bool, progressive);
        QFETCH(QSize, declared);
        QFETCH(bool, gallery);
        QFETCH(QString, refusal);
        const vips::VImage frame = camera_frame(64, 64, 7);
        QByteArray jpeg = progressive ? encode_progressive(frame) : encode_jpeg(frame);
        // Without its end marker the data runs out at once: an image let through fails fast.
        jpeg = with_declared_size(jpeg, declared.width(), declared.height());
        jpeg.chop(end_marker.size());
        // The gallery's picture, or the preview's at full size.
        const QString message = failure_of([&] {
            if (gallery) {
                decode_to_width(jpeg, 660);
            } else {
                JpegRenderer(jpeg).scaled(declared);
            }
        });
        QVERIFY(!message.isEmpty());
        if (refusal.isEmpty()) {
            QVERIFY2(!message.startsWith("Image too large"), qPrintable(message));
        } else {
            QCOMPARE(message, refusal);
        }
    }

    void refuses_bad_target_sizes_data() {
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QString>("message_start");
        QTest::newRow("no width") << QSize(0, 10) << "Cannot resample";
        QTest::newRow("no height, as a very wide image in the gallery")
            << QSize(800, 0) << "Cannot resample";
        QTest::newRow("negative") << QSize(-3, 10) << "Cannot resample";
        QTest::newRow("a narrow strip scaled to the gallery's width")
            << QSize(800, 266666) << "Resampled image too large: 800 x 266666 pixels";
    }

    void refuses_bad_target_sizes() {
        QFETCH(QSize, target);
        QFETCH(QString, message_start);
        JpegRenderer renderer(encode_jpeg(solid_rgb(3, 1000, Qt::white)));
        try {
            renderer.scaled(target);
            QFAIL("resampled without complaint");
        } catch (const ImageError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(message_start), error.what());
        }
    }

    void renderer_keeps_its_own_bytes() {
        const QColor colour(10, 100, 250);
        QByteArray jpeg = encode_jpeg(solid_rgb(64, 48, colour));
        JpegRenderer renderer(jpeg);
        // Overwrites the bytes in place unless the renderer shares them.
        jpeg.fill('\0');
        jpeg.clear();
        QCOMPARE_LE(
            worst_difference(renderer.region(QRect(0, 0, 64, 48)), colour, QRect(0, 0, 64, 48)), 4);
        QCOMPARE_LE(worst_difference(renderer.scaled(QSize(32, 24)), colour, QRect(0, 0, 32, 24)),
                    4);
    }

    void keeps_memory_flat_over_a_stream_of_frames() {
        // Distinct frames, as from the camera, all made first; then the heap in use after each
        // decode, large blocks included. A cache that kept the frames would grow by one with each.
        std::vector<QByteArray> frames;
        for (int seed = 0; seed < 5; ++seed) {
            frames.push_back(encode_jpeg(camera_frame(1600, 1200, seed * 10)));
        }
        const auto heap_in_use = [] {
            const struct mallinfo2 heap = mallinfo2();
            return heap.uordblks + heap.hblkhd;
        };
        std::size_t after_first = 0;
        for (const QByteArray& frame : frames) {
            decode_to_width(frame, 660);
            if (after_first == 0) {
                after_first = heap_in_use();
            }
        }
        const std::size_t one_frame = 1600 * 1200 * 3;
        QCOMPARE_LT(heap_in_use(), after_first + one_frame);
    }

    void serves_two_threads_at_once() {
        const QByteArray jpeg = encode_jpeg(camera_frame(800, 600, 5));
        const QImage expected = decode_to_width(jpeg, 330);
        std::atomic<int> mismatches = 0;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 2; ++thread) {
            threads.emplace_back([&] {
                for (int round = 0; round < 4; ++round) {
                    mismatches += decode_to_width(jpeg, 330) != expected;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(mismatches, 0);
    }
};

QTEST_GUILESS_MAIN(TestJpegImage)
#include "test_jpeg_image.moc"
