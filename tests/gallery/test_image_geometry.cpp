/*
 * Pins the size arithmetic behind the gallery and the preview with tables of inputs and expected
 * results. Each _data slot supplies rows, and the slot of the same base name runs once per row,
 * fetching the columns by name and calling one free function. No window is made and no state
 * passes between rows, so a failing row points at a single calculation.
 */
#include <QtTest>

#include "gallery/image_geometry.h"

class TestImageGeometry : public QObject {
    Q_OBJECT
private slots:
    void available_width_data() {
        QTest::addColumn<int>("canvas_width");
        QTest::addColumn<int>("available");
        QTest::newRow("wide canvas") << 1000 << 960;
        // A margin of 40 comes off the canvas: 240 - 40 = 200 is the least width accepted, and at
        // 239 the result jumps to the fixed 800.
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
        // The height follows the width's factor: 660 / 320 = 2.0625, and 240 * 2.0625 = 495.
        QTest::newRow("shrinks") << QSize(320, 240) << 660 << QSize(660, 495);
        QTest::newRow("large frame") << QSize(1600, 1200) << 660 << QSize(660, 495);
        QTest::newRow("enlarges a small image") << QSize(100, 50) << 800 << QSize(800, 400);
        // The height has no upper limit: 1000 * 200 / 3 = 66666.67, cut to 66666.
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
        QTest::newRow("height limits")
            << QSize(640, 480) << QSize(700, 300) << QSize(400, 300) << QPoint(350, 150);
        // The smaller ratio wins, here 100 / 289. In floating point the width's product lands just
        // below 100 and is cut to 99, while 34.6 becomes 34.
        QTest::newRow("width limits, both truncated")
            << QSize(289, 100) << QSize(100, 500) << QSize(99, 34) << QPoint(50, 250);
        QTest::newRow("smaller image keeps its size")
            << QSize(320, 240) << QSize(1000, 800) << QSize(320, 240) << QPoint(500, 400);
        QTest::newRow("exact fit")
            << QSize(800, 600) << QSize(800, 600) << QSize(800, 600) << QPoint(400, 300);
        QTest::newRow("smallest canvas drawn, odd centre rounds down")
            << QSize(640, 480) << QSize(11, 11) << QSize(11, 8) << QPoint(5, 5);
    }

    void preview_fit() {
        QFETCH(QSize, image);
        QFETCH(QSize, canvas);
        QFETCH(QSize, size);
        QFETCH(QPoint, centre);
        const std::optional<PreviewPlacement> placement = preview_placement(image, canvas);
        // QVERIFY leaves the slot on failure, so an empty optional is not dereferenced below.
        QVERIFY(placement.has_value());
        QCOMPARE(placement->size, size);
        QCOMPARE(placement->centre, centre);
    }

    void preview_skips_a_tiny_canvas_data() {
        QTest::addColumn<QSize>("canvas");
        // One side of 10 is enough for no placement, however large the other is.
        QTest::newRow("10 wide") << QSize(10, 500);
        QTest::newRow("10 high") << QSize(500, 10);
        QTest::newRow("not laid out") << QSize(0, 0);
    }

    void preview_skips_a_tiny_canvas() {
        QFETCH(QSize, canvas);
        QVERIFY(!preview_placement(QSize(640, 480), canvas).has_value());
    }
};

QTEST_GUILESS_MAIN(TestImageGeometry)
#include "test_image_geometry.moc"
