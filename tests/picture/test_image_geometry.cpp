/*
 * Checks the plain arithmetic behind picture placement: gallery widths and sizes, the fitted
 * preview, zoom steps, tile sources and the pixel under a point. Qt Test runs a test once for each
 * row of the method that has its name plus `_data`. QFETCH finds a column by the variable's name
 * and type, so a renamed or retyped column has to change in both methods. The functions under test
 * take numbers and return numbers, so no window or decoder takes part.
 */
#include <QtTest>

#include "picture/image_geometry.h"

class TestImageGeometry : public QObject {
    Q_OBJECT
private slots:
    void available_width_data() {
        QTest::addColumn<int>("canvas_width");
        QTest::addColumn<int>("available");
        // Usable widths lose 40 pixels: 1000 gives 960 and 240 gives 200. One pixel narrower, the
        // result jumps to the fixed 800, which zero and negative widths get too.
        QTest::newRow("wide canvas") << 1000 << 960;
        QTest::newRow("narrowest usable") << 240 << 200;
        QTest::newRow("one below falls back") << 239 << 800;
        QTest::newRow("not laid out yet") << 0 << 800;
        QTest::newRow("negative") << -5 << 800;
    }

    void available_width() {
        QFETCH(int, canvas_width);
        QFETCH(int, available);
        QCOMPARE(gallery_available_width(canvas_width), available);
    }

    void gallery_scaling_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("available_width");
        QTest::addColumn<QSize>("scaled");
        // 639 * (200 / 142.0) lands just below 900; integer arithmetic would give 900.
        QTest::newRow("truncates the floating-point product")
            << QSize(142, 639) << 200 << QSize(200, 899);
        QTest::newRow("shrinks") << QSize(320, 240) << 660 << QSize(660, 495);
        // The height follows the width's ratio: 1200 * 660 / 1600 = 495.
        QTest::newRow("large frame") << QSize(1600, 1200) << 660 << QSize(660, 495);
        QTest::newRow("enlarges a small image") << QSize(100, 50) << 800 << QSize(800, 400);
        // The height has no upper limit: 1000 * 200 / 3 is 66666.67, cut to 66666.
        QTest::newRow("tall strip") << QSize(3, 1000) << 200 << QSize(200, 66666);
    }

    void gallery_scaling() {
        QFETCH(QSize, image);
        QFETCH(int, available_width);
        QFETCH(QSize, scaled);
        QCOMPARE(gallery_scaled_size(image, available_width), scaled);
    }

    void preview_fit_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("centre");
        // The smaller ratio wins: 300 / 480 = 0.625 against 700 / 640, so 640 becomes 400. The
        // centre is that of the canvas, whatever the picture's size.
        QTest::newRow("height limits")
            << QSize(640, 480) << QSize(700, 300) << QSize(400, 300) << QPoint(350, 150);
        // 289 * (100 / 289.0) lands just below 100 and is cut to 99; the height, 34.6, is cut to
        // 34.
        QTest::newRow("width limits, both truncated")
            << QSize(289, 100) << QSize(100, 500) << QSize(99, 34) << QPoint(50, 250);
        QTest::newRow("smaller image keeps its size")
            << QSize(320, 240) << QSize(1000, 800) << QSize(320, 240) << QPoint(500, 400);
        QTest::newRow("exact fit")
            << QSize(800, 600) << QSize(800, 600) << QSize(800, 600) << QPoint(400, 300);
        // The height is 480 * 11 / 640 = 8.25, cut to 8, and the centre is 11 / 2 = 5.
        QTest::newRow("smallest canvas drawn, odd centre rounds down")
            << QSize(640, 480) << QSize(11, 11) << QSize(11, 8) << QPoint(5, 5);
    }

    void preview_fit() {
        QFETCH(QSize, image);
        QFETCH(QSize, canvas);
        QFETCH(QSize, size);
        QFETCH(QPoint, centre);
        const std::optional<PreviewPlacement> placement = preview_placement(image, canvas);
        QVERIFY(placement.has_value());
        QCOMPARE(placement->size, size);
        QCOMPARE(placement->centre, centre);
    }

    void preview_skips_a_tiny_canvas_data() {
        QTest::addColumn<QSize>("canvas");
        // One side of 10 is enough for no placement, however long the other is; 11 is the smallest
        // side that still gets one.
        QTest::newRow("10 wide") << QSize(10, 500);
        QTest::newRow("10 high") << QSize(500, 10);
        QTest::newRow("not laid out") << QSize(0, 0);
    }

    void preview_skips_a_tiny_canvas() {
        QFETCH(QSize, canvas);
        QVERIFY(!preview_placement(QSize(640, 480), canvas).has_value());
    }

    void zoom_steps_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("fit");
        QTest::addColumn<double>("zoomed");
        QTest::newRow("in from the fitted view to the next step") << 0.4 << 1 << 0.4 << 0.5;
        QTest::newRow("in from a step") << 1.0 << 1 << 0.4 << 1.5;
        QTest::newRow("two in at once") << 1.0 << 2 << 0.4 << 2.0;
        QTest::newRow("in stops at 32") << 32.0 << 1 << 0.4 << 32.0;
        QTest::newRow("out to a step") << 1.5 << -1 << 0.4 << 1.0;
        // The fitted scale is the floor: the step below 0.5 would pass 0.4, so 0.4 itself is the
        // result.
        QTest::newRow("out below the fitted view gives it") << 0.5 << -1 << 0.4 << 0.4;
        QTest::newRow("out from the fitted view stays") << 0.4 << -1 << 0.4 << 0.4;
        QTest::newRow("small image: in from 1:1") << 1.0 << 1 << 1.0 << 1.5;
        QTest::newRow("small image: out never below 1:1") << 1.5 << -3 << 1.0 << 1.0;
        QTest::newRow("out at the smallest step") << 1.0 / 16 << -1 << 0.01 << 0.01;
    }

    void zoom_steps() {
        QFETCH(double, scale);
        QFETCH(int, steps);
        QFETCH(double, fit);
        QFETCH(double, zoomed);
        // QCOMPARE allows doubles a tiny relative difference, so scales such as 1.0 / 16 need not
        // match to the last bit.
        QCOMPARE(zoom_step(scale, steps, fit), zoomed);
    }

    void zoom_tile_source_data() {
        QTest::addColumn<QRect>("tile");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRect>("source");  // of an image of 1000 x 500
        QTest::newRow("1:1") << QRect(256, 0, 256, 256) << 1.0 << QRect(256, 0, 256, 256);
        // The tile is in zoomed pixels, the source in image pixels. The start rounds down, 256 / 3
        // to 85, and the end up, 512 / 3 to 171, which makes 86 pixels.
        QTest::newRow("enlarged: the pixels it touches")
            << QRect(256, 256, 256, 256) << 3.0 << QRect(85, 85, 86, 86);
        QTest::newRow("reduced") << QRect(0, 0, 256, 256) << 0.5 << QRect(0, 0, 512, 500);
        QTest::newRow("cut at the image's edge")
            << QRect(768, 256, 256, 256) << 1.0 << QRect(768, 256, 232, 244);
    }

    void zoom_tile_source() {
        QFETCH(QRect, tile);
        QFETCH(double, zoom);
        QFETCH(QRect, source);
        // The leading `::` is needed: inside the class the plain name means this test method,
        // which hides the function.
        QCOMPARE(::zoom_tile_source(tile, zoom, QSize(1000, 500)), source);
    }

    void image_pixel_under_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QPoint>("pixel");  // (-1, -1) for none
        QTest::newRow("1:1") << QPoint(15, 12) << QRect(10, 10, 100, 50) << QSize(100, 50)
                             << QPoint(5, 2);
        // 109 is 99 pixels into the target, and 99 * 400 / 100 = 396: the first of the four image
        // pixels drawn there.
        QTest::newRow("reduced by 4, last pixel")
            << QPoint(109, 59) << QRect(10, 10, 100, 50) << QSize(400, 200) << QPoint(396, 196);
        QTest::newRow("enlarged by 3")
            << QPoint(8, 5) << QRect(0, 0, 1200, 600) << QSize(400, 200) << QPoint(2, 1);
        QTest::newRow("left of the picture")
            << QPoint(9, 20) << QRect(10, 10, 100, 50) << QSize(100, 50) << QPoint(-1, -1);
        // The target covers x 10 to 109, so 110 is the first column outside.
        QTest::newRow("past its right edge")
            << QPoint(110, 20) << QRect(10, 10, 100, 50) << QSize(100, 50) << QPoint(-1, -1);
    }

    void image_pixel_under() {
        QFETCH(QPoint, at);
        QFETCH(QRect, target);
        QFETCH(QSize, image);
        QFETCH(QPoint, pixel);
        QCOMPARE(::image_pixel_under(at, target, image).value_or(QPoint(-1, -1)), pixel);
    }
};

QTEST_GUILESS_MAIN(TestImageGeometry)
#include "test_image_geometry.moc"
