/*
 * Tests how frames become brightness and sharpness over time: a frame is decoded small and
 * measured, a meter does this for queued frames in the background and adds the points to a series,
 * and the timeline panel draws them as two bands. Because the meter works on its own, the tests
 * hand frames in and then run the event loop until it is no longer busy before they read the
 * series. The frames are made of flat greys, so the expected brightness is the grey itself within
 * a small margin. The last test goes through the whole panel and finds its pixels by repeating the
 * plot's layout in numbers.
 */
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QtTest>

#include "capture/capture_state.h"
#include "measures/picture_series.h"
#include "support/jpeg_fixtures.h"
#include "timeline/picture_meter.h"
#include "timeline/timeline_panel.h"

namespace {

// JPEG is lossy, so tests that use this compare brightness within 2 and not exactly.
QByteArray grey_jpeg(int grey) {
    return encode_jpeg(solid_image(QSize(640, 480), QColor(grey, grey, grey)));
}

// The arrival time follows from the number at 30 frames a second: frame 15 comes at 0.5 s and
// frame 30 at 1 s. Width and height matter for raw formats and stay 0 for a JPEG, which carries
// its own size.
CountedFrame frame_of(std::uint64_t number, QByteArray data, FrameFormat format = FrameFormat::jpeg,
                      std::uint32_t width = 0, std::uint32_t height = 0) {
    CountedFrame frame;
    frame.number = number;
    frame.last_byte_time = double(number) / 30;
    frame.data = std::move(data);
    frame.format = format;
    frame.width = width;
    frame.height = height;
    return frame;
}

// One byte a pixel, so the data is exactly as long as 640x480 needs: 307,200 bytes.
CountedFrame gray8_frame(std::uint64_t number, char grey) {
    return frame_of(number, QByteArray(640 * 480, grey), FrameFormat::gray8, 640, 480);
}

}  // namespace

class TestPictureSeries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void brightness_and_sharpness_of_a_reduced_decode() {
        // A flat picture has no edges, so its sharpness has to be near zero whatever its grey.
        const auto grey = measure_reduced(grey_jpeg(90));
        QVERIFY(grey);
        QVERIFY(std::abs(grey->brightness - 90) < 2);
        QVERIFY(grey->sharpness < 1);
        // Squares of 32 pixels stay squares of 4 at 1/8: sharp edges all over.
        QImage squares(640, 480, QImage::Format_RGB32);
        QPainter painter(&squares);
        for (int y = 0; y < 480; y += 32) {
            for (int x = 0; x < 640; x += 32) {
                painter.fillRect(x, y, 32, 32, (x + y) / 32 % 2 ? Qt::white : Qt::black);
            }
        }
        // The painter must let go of the image before it is read by the encoder and by scaled()
        // below.
        painter.end();
        const auto sharp = measure_reduced(encode_jpeg(squares));
        // Shrinking to 40x30 and smoothly enlarging again spreads each edge over many pixels. The
        // pattern and its mean stay about the same, so the fall in sharpness comes from the blur.
        const auto soft = measure_reduced(encode_jpeg(squares.scaled(40, 30).scaled(
            640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        QVERIFY(sharp && soft);
        QVERIFY2(soft->sharpness < sharp->sharpness / 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(soft->sharpness).arg(sharp->sharpness)));
        QCOMPARE(measure_reduced(QByteArray("not a picture")), std::nullopt);
        // Raw pixels are converted and scaled down alike; too few bytes for their size make none.
        const auto raw = measure_reduced(
            FrameBytes(QByteArray(640 * 480, '\x50'), FrameFormat::gray8, 640, 480));
        // 0x50 is 80, the grey that fills the buffer.
        QVERIFY(raw && std::abs(raw->brightness - 0x50) < 2 && raw->sharpness < 1);
        // 100 bytes where the size asks for 307,200: the result is no measurement, not one of the
        // part that is there.
        QCOMPARE(measure_reduced(FrameBytes(QByteArray(100, 'r'), FrameFormat::gray8, 640, 480)),
                 std::nullopt);
        // Larger than the series measures: left out.
        QCOMPARE(measure_reduced(encode_jpeg(solid_image(QSize(5000, 5000), Qt::gray))),
                 std::nullopt);
    }

    // JPEGs and raw frames are measured in order; frames that make no picture are counted, not
    // measured.
    void frames_measured_and_skipped() {
        PictureSeries series;
        int changes = 0;
        PictureMeter meter(series, [&] { ++changes; });
        // Frames 4 and 5 cannot become pictures, one being a cut JPEG and the other too short for
        // its size. They still count as having come, so six frames give four points.
        meter.add_frames({frame_of(1, grey_jpeg(40)), gray8_frame(2, '\x7F'),
                          frame_of(3, grey_jpeg(120)), frame_of(4, QByteArray("\xFF\xD8 cut")),
                          frame_of(5, QByteArray(100, 'r'), FrameFormat::gray8, 640, 480)});
        // A second batch handed in while the first may still be waiting; its point must come last
        // all the same.
        meter.add_frames({frame_of(6, grey_jpeg(200))});
        // The wait also runs the event loop, and it has to end before the series is read.
        QVERIFY(QTest::qWaitFor([&] { return !meter.busy(); }));
        QCOMPARE(series.frames_came(), std::uint64_t{6});
        QCOMPARE(series.frames_measured(), std::uint64_t{4});
        QCOMPARE(series.points().size(), std::size_t{4});
        const std::uint64_t numbers[] = {1, 2, 3, 6};
        const int greys[] = {40, 0x7F, 120, 200};
        for (std::size_t i = 0; i < 4; ++i) {
            // The numbers skip 4 and 5, so a point keeps the number and time of its own frame and
            // does not take them from its place in the series.
            QCOMPARE(series.points()[i].number, numbers[i]);
            QCOMPARE(series.points()[i].time, double(numbers[i]) / 30);
            QVERIFY(std::abs(series.points()[i].brightness - greys[i]) < 2);
        }
        // The number of calls is left open, since one call may stand for several points.
        QVERIFY(changes >= 1);
    }

    // More frames than wait at once: the oldest are skipped, the newest measured.
    void the_oldest_waiting_are_skipped() {
        PictureSeries series;
        PictureMeter meter(series, {});
        const QByteArray jpeg = grey_jpeg(60);
        std::vector<CountedFrame> frames;
        // 50 more than may wait, handed over in one call. Frames 1 to 50 are given up, so the
        // first point is that of frame 51.
        const std::size_t count = PictureMeter::max_waiting + 50;
        for (std::uint64_t number = 1; number <= count; ++number) {
            frames.push_back(frame_of(number, jpeg));
        }
        meter.add_frames(frames);
        QVERIFY(QTest::qWaitFor([&] { return !meter.busy(); }));
        QCOMPARE(series.frames_came(), std::uint64_t(count));
        QCOMPARE(series.frames_measured(), std::uint64_t(PictureMeter::max_waiting));
        QCOMPARE(series.points().front().number, std::uint64_t{51});
        QCOMPARE(series.points().back().number, std::uint64_t(count));
    }

    void a_clear_drops_what_is_on_its_way() {
        PictureSeries series;
        PictureMeter meter(series, {});
        meter.add_frames({frame_of(1, grey_jpeg(60)), frame_of(2, grey_jpeg(60))});
        // Clearing the series alone is not enough, as frames still with the meter could add their
        // points afterwards. After both calls the wait gives such late results time to show up.
        series.clear();
        meter.clear();
        QVERIFY(QTest::qWaitFor([&] { return !meter.busy(); }));
        QVERIFY(series.points().empty());
        QCOMPARE(series.frames_measured(), std::uint64_t{0});
    }

    void points_older_than_ten_minutes_go() {
        PictureSeries series;
        // The fields are time, number, brightness and sharpness.
        series.add({10, 1, 50, 5});
        series.add({700, 2, 50, 5});
        // The point at 10 lies 690 s back and goes, while the one at 700 stays. At 1301 that one
        // is 601 s old, just past ten minutes, and goes too.
        series.forget_before(700);
        QCOMPARE(series.points().size(), std::size_t{1});
        QCOMPARE(series.points().front().number, std::uint64_t{2});
        series.forget_before(1301);
        QVERIFY(series.points().empty());
        QCOMPARE(series.frames_measured(), std::uint64_t{2});  // counted since start, not kept
    }

    // The timeline window lists both as series of its chooser, bands of its plots on their time
    // axis, with the counts under them, the value under the pointer and the frame clicked.
    void on_the_timeline() {
        TimelinePanel panel;
        panel.show();
        // The plot needs its real size before positions on it are worked out and its picture is
        // grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.add_frames({frame_of(15, grey_jpeg(40)),
                          frame_of(16, QByteArray(100, 'r'), FrameFormat::gray8, 640, 480),
                          gray8_frame(30, '\xC8')});
        // Moves the panel's clock to 1 s, the time of frame 30.
        panel.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return !panel.measuring_pictures(); }));
        QLabel* summary = panel.pictures_summary;
        QCOMPARE(summary->accessibleName(), QStringLiteral("Brightness and sharpness"));
        // Frame 16 is too short to measure, hence 2 of 3. Frame 30 is filled with 0xC8, which is
        // 200, and the text is checked up to the first digit to leave room for rounding.
        QVERIFY2(summary->text().startsWith(QStringLiteral(
                     "Brightness and sharpness (of the picture at 1/8): 2 of 3 frames measured; "
                     "frame #30: brightness 2")),
                 qPrintable(summary->text()));

        TimelinePlot* plot = panel.plot;
        const std::vector<TimelineBand> shown = {{TimelineBand::Kind::frame_rate},
                                                 {TimelineBand::Kind::frame_sizes},
                                                 {TimelineBand::Kind::data_rate},
                                                 {TimelineBand::Kind::brightness},
                                                 {TimelineBand::Kind::sharpness}};
        QCOMPARE(plot->shown_bands(), shown);
        // Frame 15 came at 0.5 s, half a minute ago; a point on a band at its time names it.
        const double x = plot->point_of(TimelineFrame{0.5, 0, 0, false}).x();
        // Repeats the plot's layout: 18 pixels above, 20 below and four gaps of 22 between five
        // bands. A plot 326 pixels high would have bands of 40. If the plot's margins change,
        // these numbers must change with them.
        const double band_height = (plot->height() - 18 - 20 - 4 * 22) / 5.0;
        // Bands are counted from the bottom, so 0 is sharpness and 1 is brightness. With bands of
        // 40 their tops are at 266 and 204.
        const auto band_top = [&](int from_bottom) {
            return 18 + (4 - from_bottom) * (band_height + 22);
        };
        const auto band_middle = [&](int from_bottom) {
            return band_top(from_bottom) + band_height / 2;
        };
        // Drawn where the value is on the brightness' axis of 0 to 255, and nowhere else there.
        const QImage drawn = plot->grab().toImage();
        // Looks for the exact line colour in a patch two pixels wide and three high, which allows
        // for the rounding of the position.
        const auto inked = [&](double y) {
            // Left of the first point only, where the line does not rise yet.
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 0; ++dx) {
                    if (drawn.pixelColor(QPoint(int(x) + dx, int(y) + dy)) ==
                        QColor(200, 140, 20)) {
                        return true;
                    }
                }
            }
            return false;
        };
        const double bottom = band_top(1) + band_height;
        // Brightness 40 sits 40/255 of the band's height above its bottom, about 6 pixels in a
        // band of 40. The place for 140 must be empty, which shows that the line is drawn to scale
        // and does not just fill the band.
        QVERIFY(inked(bottom - 40 / 255.0 * band_height));
        QVERIFY(!inked(bottom - 140 / 255.0 * band_height));
        // Two pixels beside the point still finds frame 15. The text is checked to the first digit
        // of a value near 40.
        QVERIFY2(plot->value_at(QPointF(x + 2, band_middle(1)))
                     .startsWith(QStringLiteral("Frame #15: brightness 4")),
                 qPrintable(plot->value_at(QPointF(x + 2, band_middle(1)))));
        QVERIFY(plot->value_at(QPointF(x + 2, band_middle(0)))
                    .startsWith(QStringLiteral("Frame #15: sharpness 0.")));
        QSignalSpy chosen(&panel, &TimelinePanel::frame_chosen);
        // The click is in the sharpness band, so choosing a frame works there and not just in the
        // frame bands. The signal must come once and carry the frame's number.
        QTest::mouseClick(plot, Qt::LeftButton, {}, QPointF(x, band_middle(0)).toPoint());
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.front().front().toULongLong(), 15ULL);

        // Unticked, the band goes; the frames are measured all the same.
        QListWidgetItem* brightness = panel.chooser->item(3);
        QCOMPARE(brightness->text(), QStringLiteral("Brightness"));
        brightness->setCheckState(Qt::Unchecked);
        QCOMPARE(plot->shown_bands().size(), std::size_t{4});
        QCOMPARE(plot->shown_bands().back().kind, TimelineBand::Kind::sharpness);

        // Clearing the panel resets the counts as well as the points, and a place that named frame
        // 15 before now gives an empty text.
        panel.clear();
        QCOMPARE(summary->text(), QStringLiteral("Brightness and sharpness (of the picture at "
                                                 "1/8): 0 of 0 frames measured"));
        QCOMPARE(plot->value_at(QPointF(x + 2, band_middle(0))), QString());
    }
};

// Unlike a test without a GUI, this one needs a full application object, because it shows widgets,
// grabs their picture and sends mouse clicks.
QTEST_MAIN(TestPictureSeries)
#include "test_picture_series.moc"
