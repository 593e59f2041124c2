#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/ostrell_app.h"
#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "support/app_window.h"
#include "support/jpeg_fixtures.h"
#include "timeline/timeline_panel.h"

namespace {

CountedFrame counted(std::uint64_t number, double time, qsizetype size, bool broken = false) {
    CountedFrame frame;
    frame.number = number;
    frame.first_byte_time = time;
    frame.last_byte_time = time;
    frame.data = QByteArray(size, 'x');
    frame.broken = broken ? QStringLiteral("no scan") : QString();
    return frame;
}

// A panel shown at `now`, with a sound frame of 4,000 bytes 30 s ago, a broken one of 2,000
// bytes 10 s ago, and the byte count rising by 1,000 a second.
struct ShownPanel {
    ShownPanel() {
        panel.add_frames({counted(1, now - 30, 4000), counted(2, now - 10, 2000, true)});
        for (int s = 60; s >= 0; --s) {
            panel.add_bytes_sample(now - s, std::uint64_t(1000 * (60 - s)));
        }
        panel.advance(now);
        panel.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&panel); }
    const TimelineFrame& frame(std::size_t i) const { return panel.series().frames()[i]; }

    double now = 5000;
    TimelinePanel panel;
};

bool reddish(QColor c) {
    return c.red() > 150 && c.green() < 100 && c.blue() < 100;
}
bool bluish(QColor c) {
    return c.blue() > 150 && c.red() < 100;
}

}  // namespace

class TestTimelinePanel : public QObject {
    Q_OBJECT
private slots:
    // Where the device's numbers skipped frames: a mark that names how many, kept for ten
    // minutes, as the frames are.
    void gaps_are_marked_for_ten_minutes() {
        ShownPanel shown;
        QVERIFY(shown.exposed());
        CountedFrame after_gap = counted(3, shown.now - 20, 4000);
        after_gap.dropped_before = 2;
        shown.panel.add_frames({after_gap});
        shown.panel.advance(shown.now);
        QCOMPARE(shown.panel.gaps().size(), std::size_t(1));
        TimelinePlot* plot = shown.panel.plot;
        // Below the frame's point, across the sizes: the gap is named.
        const QPointF under(plot->point_of(shown.panel.series().frames()[2]).x(),
                            plot->point_of({shown.now - 20, 0, 0, false}).y() - 2);
        QCOMPARE(plot->value_at(under), QStringLiteral("Gap before frame #3: 2 dropped, -20.0 s"));
        QCOMPARE(plot->value_at(under + QPointF(30, 0)).startsWith(QStringLiteral("Gap")), false);
        shown.panel.advance(shown.now + FrameTimeline::span_seconds - 20.5);
        QCOMPARE(shown.panel.gaps().size(), std::size_t(1));
        shown.panel.advance(shown.now + FrameTimeline::span_seconds - 19.5);
        QVERIFY(shown.panel.gaps().empty());
    }

    void opens_from_the_session_bar() {
        AppWindow w;
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QPushButton* button = w.timeline_btn;
        QCOMPARE(button->accessibleName(), QStringLiteral("Timeline"));
        QVERIFY(button->window() == &w.root && button->isVisible());
        QVERIFY(!w.timeline->isVisible());

        // Frames that came before the window opened are in it.
        w.app->capture.ingest(byte_span(encode_jpeg(solid_image({32, 32}, Qt::red), 3000)));
        w.clock.seconds = w.clock.seconds + 0.5;
        w.app->update_display();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(w.timeline));
        QCOMPARE(w.timeline->series().frames().size(), std::size_t(1));
        QCOMPARE(w.timeline->series().frames().front().size, std::uint32_t(3000));
        QCOMPARE(w.timeline->series().data_rates(0, 1e9).back().value, 3000 / 0.5);

        // Clear empties it with the rest.
        w.dialogs->answer_yes = true;
        w.app->clear_data();
        QVERIFY(w.timeline->series().frames().empty());
    }

    void marks_broken_frames_and_picks_a_clicked_one() {
        ShownPanel shown;
        QVERIFY(shown.exposed());
        TimelinePlot* plot = shown.panel.plot;
        const QImage drawn = plot->grab().toImage();
        const QPointF sound = plot->point_of(shown.frame(0));
        const QPointF broken = plot->point_of(shown.frame(1));
        QVERIFY(bluish(drawn.pixelColor(sound.toPoint())));
        QVERIFY(reddish(drawn.pixelColor((broken + QPointF(2, 2)).toPoint())));
        QVERIFY(!reddish(drawn.pixelColor((sound + QPointF(2, 2)).toPoint())));
        // The larger frame stands higher; the later one further right, 20 s of 60 apart.
        QVERIFY(sound.y() < broken.y());
        const double band = plot->point_of({shown.now, 0, 0, false}).x() -
                            plot->point_of({shown.now - 60, 0, 0, false}).x();
        QVERIFY(std::abs((broken.x() - sound.x()) - band / 3) < 1);

        QSignalSpy chosen(&shown.panel, &TimelinePanel::frame_chosen);
        QTest::mouseClick(plot, Qt::LeftButton, {}, (broken + QPointF(3, -2)).toPoint());
        QTest::mouseClick(plot, Qt::LeftButton, {}, (sound + QPointF(0, 40)).toPoint());
        QTest::mouseClick(plot, Qt::LeftButton, {}, sound.toPoint());
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen[0][0].value<std::uint64_t>(), std::uint64_t(2));
        QCOMPARE(chosen[1][0].value<std::uint64_t>(), std::uint64_t(1));
    }

    void shows_the_value_under_the_pointer() {
        ShownPanel shown;
        QVERIFY(shown.exposed());
        TimelinePlot* plot = shown.panel.plot;
        const QPointF broken = plot->point_of(shown.frame(1));
        QTest::mouseMove(plot, broken.toPoint());
        QTRY_COMPARE(shown.panel.readout->text(),
                     QStringLiteral("Frame #2: 2,000 bytes, broken, -10.0 s"));
        // Below the frames' band, at the same time: the data rate, 1,000 B/s throughout.
        QCOMPARE(plot->value_at(QPointF(broken.x(), plot->height() - 40)),
                 QStringLiteral("Data rate: 1,000 B/s, -10.0 s"));
        // Above it: one frame in that second.
        const QPointF sound = plot->point_of(shown.frame(0));
        QCOMPARE(plot->value_at(QPointF(sound.x() + 1, 40)).section(',', 0, 0),
                 QStringLiteral("Frames/s: 1"));
    }

    void the_range_sets_the_time_axis() {
        ShownPanel shown;
        QVERIFY(shown.exposed());
        TimelinePlot* plot = shown.panel.plot;
        const TimelineFrame old_one{shown.now - 300, 9, 1000, false};
        const double right = plot->point_of({shown.now, 0, 0, false}).x();
        const double at_minute = right - plot->point_of(shown.frame(0)).x();
        shown.panel.range->setCurrentIndex(1);
        QCOMPARE(plot->span(), 600.0);
        // Ten times as long in the same width: 30 s ago stands ten times nearer to now.
        QVERIFY(std::abs(at_minute / 10 - (right - plot->point_of(shown.frame(0)).x())) < 0.5);
        QVERIFY(plot->point_of(old_one).x() > 0);
    }

    // The pointer does not redraw the plots; a tick with something new redraws them once.
    void paints_only_what_changed() {
        ShownPanel shown;
        QVERIFY(shown.exposed());
        TimelinePlot* plot = shown.panel.plot;
        plot->repaint();
        const int drawn = plot->redraws();
        QTest::mouseMove(plot, plot->point_of(shown.frame(0)).toPoint());
        plot->repaint();
        QCOMPARE(plot->redraws(), drawn);

        shown.panel.add_frames({counted(3, shown.now + 0.4, 3000)});
        shown.panel.advance(shown.now + 0.5);
        plot->repaint();
        plot->repaint();
        QCOMPARE(plot->redraws(), drawn + 1);
        // Hidden, the panel still records, and draws nothing.
        shown.panel.hide();
        shown.panel.add_frames({counted(4, shown.now + 0.9, 3000)});
        shown.panel.advance(shown.now + 1);
        QCOMPARE(shown.panel.series().frames().size(), std::size_t(4));
        QCOMPARE(plot->redraws(), drawn + 1);
    }
};

QTEST_MAIN(TestTimelinePanel)
#include "test_timeline_panel.moc"
