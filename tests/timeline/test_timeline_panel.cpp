#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/ostrell_app.h"
#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"
#include "telemetry/telemetry_store.h"
#include "timeline/timeline_panel.h"
#include "widgets/job_progress_bar.h"

namespace {

// Both byte times are equal, so the frame takes no time to arrive. A non-empty broken text is what
// marks it as broken.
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
        // Runs from the oldest sample to the newest: count 0 at now - 60 up to 60,000 at now, so
        // neighbouring samples differ by 1,000 bytes and one second.
        for (int s = 60; s >= 0; --s) {
            panel.add_bytes_sample(now - s, std::uint64_t(1000 * (60 - s)));
        }
        panel.advance(now);
        panel.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&panel); }
    const TimelineFrame& frame(std::size_t i) const { return panel.series().frames()[i]; }

    // Declared before the panel and set before the constructor body runs, which uses it for the
    // times it feeds in.
    double now = 5000;
    TimelinePanel panel;
};

// A panel with the device's values, shown at `now`: frames 1 to 3 at 40, 30 and 20 s ago, and the
// temperature and the gain printed every 10 s (the temperature 20.0, 20.5, ...).
struct DevicePanel {
    DevicePanel() {
        panel.add_frames(
            {counted(1, now - 40, 3000), counted(2, now - 30, 3000), counted(3, now - 20, 3000)});
        for (int i = 0; i < 6; ++i) {
            store.add_line(now - 50 + 10 * i,
                           QStringLiteral("temp=%1,gain:%2").arg(20 + 0.5 * i).arg(i));
        }
        panel.advance(now);
        panel.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&panel); }
    // The chooser's item titled `title`.
    QListWidgetItem* choice(const QString& title) const {
        const QList<QListWidgetItem*> found = panel.chooser->findItems(title, Qt::MatchExactly);
        return found.size() == 1 ? found.front() : nullptr;
    }
    std::vector<TimelineBand::Kind> kinds() const {
        std::vector<TimelineBand::Kind> kinds;
        for (const TimelineBand& band : panel.plot->shown_bands()) {
            kinds.push_back(band.kind);
        }
        return kinds;
    }

    ManualClock clock;
    double now = clock.seconds;  // as the panel's wall clock begins
    TelemetryStore store;
    RecordingDialogs dialogs;
    TimelinePanel panel{store, dialogs, clock};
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

    // The numbers the device prints become series at the tick: in the Timeline's chooser, and
    // in the History window beside the frame they came before. Clear empties them.
    void the_window_reads_the_device_values_from_the_stream() {
        AppWindow w;
        const QByteArray jpeg = encode_jpeg(solid_image({32, 32}, Qt::red), 3000);
        w.app->capture.ingest(
            byte_span(QByteArray("boot ok\ntemp=21.5,gain:2\n") + jpeg + "temp=22\n"));
        w.clock.seconds = w.clock.seconds + 0.5;
        w.app->update_display();
        const TelemetrySeries* temp = w.app->telemetry.find(u"temp");
        QVERIFY(temp != nullptr);
        QCOMPARE(temp->samples.size(), std::size_t(2));
        QCOMPARE(temp->samples[0].time, 1000.0);  // the read's time, as the frame's
        QCOMPARE(temp->samples[0].after_frame, std::uint64_t(0));
        QCOMPARE(temp->samples[1].after_frame, std::uint64_t(1));
        QCOMPARE(w.timeline->chooser->count(), 7);
        QCOMPARE(w.timeline->chooser->item(6)->text(), QStringLiteral("gain"));
        QCOMPARE(w.history_panel->device_values->text(),
                 QStringLiteral("Device values: temp 21.5  |  gain 2"));

        // Taken once: a tick with nothing new adds nothing.
        w.app->update_display();
        QCOMPARE(temp->samples.size(), std::size_t(2));

        w.dialogs->answer_yes = true;
        w.app->clear_data();
        QVERIFY(w.app->telemetry.series().empty());
        QCOMPARE(w.timeline->chooser->count(), 5);
        w.app->capture.ingest(byte_span(QByteArray("temp=23\n")));
        w.app->update_display();
        QCOMPARE(w.app->telemetry.find(u"temp")->samples.size(), std::size_t(1));
        // The frames count from 1 again: it came before any of them.
        QCOMPARE(w.app->telemetry.find(u"temp")->samples.front().after_frame, std::uint64_t(0));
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
        // The same offset beside the sound frame must not be red, so the red found above belongs
        // to the broken mark and not to the background.
        QVERIFY(!reddish(drawn.pixelColor((sound + QPointF(2, 2)).toPoint())));
        // The larger frame stands higher; the later one further right, 20 s of 60 apart.
        QVERIFY(sound.y() < broken.y());
        // Width in pixels of the 60 s axis. The frames are 30 s and 10 s old, so 20 s, a third of
        // it, should lie between them; one pixel of error is allowed.
        const double band = plot->point_of({shown.now, 0, 0, false}).x() -
                            plot->point_of({shown.now - 60, 0, 0, false}).x();
        QVERIFY(std::abs((broken.x() - sound.x()) - band / 3) < 1);

        QSignalSpy chosen(&shown.panel, &TimelinePanel::frame_chosen);
        QTest::mouseClick(plot, Qt::LeftButton, {}, (broken + QPointF(3, -2)).toPoint());
        // A click 40 pixels below the sound frame must choose nothing. Three clicks therefore give
        // two signals: frame 2 from the near miss, then frame 1.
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
        QCOMPARE(plot->value_at(QPointF(broken.x(), plot->point_of({0, 0, 0, false}).y() + 30)),
                 QStringLiteral("Data rate: 1,000 B/s, -10.0 s"));
        // Above it: one frame in that second.
        const QPointF sound = plot->point_of(shown.frame(0));
        QCOMPARE(plot->value_at(QPointF(sound.x() + 1, 40)).section(',', 0, 0),
                 QStringLiteral("Frames/s: 1"));
    }

    // The chooser lists the frames' and the bytes' plots and each of the device's series, ticked
    // when shown, as a user's tools read it; each ticked one is a plot of its own, in the
    // chooser's order. Series past the first few come unticked; a Clear takes them away.
    void the_series_shown_are_chosen() {
        DevicePanel device;
        QVERIFY(device.exposed());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(device.panel.chooser);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Series shown"));
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i) {
            names << list->child(i)->text(QAccessible::Name);
            QVERIFY(list->child(i)->state().checked);
        }
        QCOMPARE(names, (QStringList{"Frames/s", "Frame size", "Data rate", "Brightness",
                                     "Sharpness", "temp", "gain"}));
        using Kind = TimelineBand::Kind;
        QCOMPARE(device.panel.plot->shown_bands().back(), (TimelineBand{Kind::device_values, 1}));

        device.choice(QStringLiteral("Frame size"))->setCheckState(Qt::Unchecked);
        device.choice(QStringLiteral("temp"))->setCheckState(Qt::Unchecked);
        QCOMPARE(device.kinds(), (std::vector{Kind::frame_rate, Kind::data_rate, Kind::brightness,
                                              Kind::sharpness, Kind::device_values}));
        QVERIFY(!device.panel.plot->frame_at(
            device.panel.plot->point_of(device.panel.series().frames()[0])));
        device.choice(QStringLiteral("temp"))->setCheckState(Qt::Checked);
        QCOMPARE(device.panel.plot->shown_bands().size(), std::size_t(6));

        // The gain is drawn, in its band, where its values are and on the line between them.
        const TelemetrySeries& gain = *device.store.find(u"gain");
        const QImage drawn = device.panel.plot->grab().toImage();
        const QColor background = drawn.pixelColor(
            device.panel.plot->value_point(1, gain.samples[3]).toPoint() + QPoint(0, -8));
        // A one-pixel line passes within a pixel of its points.
        const auto inked = [&](QPointF at) {
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    if (drawn.pixelColor(at.toPoint() + QPoint(dx, dy)) != background) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (std::size_t i = 0; i < gain.samples.size(); ++i) {
            const QPointF at = device.panel.plot->value_point(1, gain.samples[i]);
            QVERIFY2(inked(at), qPrintable(QString::number(i)));
            if (i > 0) {
                QVERIFY2(inked((at + device.panel.plot->value_point(1, gain.samples[i - 1])) / 2),
                         qPrintable(QString::number(i)));
            }
        }
        QVERIFY(!inked(device.panel.plot->value_point(1, {gain.samples[2].time + 3, 4.5})));

        // Four plots shown, four more come ticked; the ninth unticked.
        for (int n = 0; n < 5; ++n) {
            device.store.add_line(device.now + 1, QStringLiteral("more%1=1").arg(n));
        }
        device.panel.advance(device.now + 1);
        QCOMPARE(device.panel.plot->shown_bands().size(), std::size_t(10));
        QCOMPARE(device.choice(QStringLiteral("more3"))->checkState(), Qt::Checked);
        QCOMPARE(device.choice(QStringLiteral("more4"))->checkState(), Qt::Unchecked);
        // Ticked, the plots stop at 24.
        for (int n = 5; n < 25; ++n) {
            device.store.add_line(device.now + 1, QStringLiteral("more%1=1").arg(n));
        }
        device.panel.advance(device.now + 1);
        for (int i = 0; i < device.panel.chooser->count(); ++i) {
            device.panel.chooser->item(i)->setCheckState(Qt::Checked);
        }
        QCOMPARE(device.panel.plot->shown_bands().size(), std::size_t(24));
        QCOMPARE(device.choice(QStringLiteral("more24"))->checkState(), Qt::Unchecked);
        QCOMPARE(device.panel.readout->text(),
                 QStringLiteral("At most 24 plots are shown at a time"));

        device.store.clear();
        device.store.add_line(device.now + 2, u"volts:3.3");
        device.panel.clear();
        QCOMPARE(device.panel.chooser->count(), 6);
        QCOMPARE(device.panel.chooser->item(5)->text(), QStringLiteral("volts"));
        QCOMPARE(device.panel.plot->shown_bands().back(), (TimelineBand{Kind::device_values, 0}));
    }

    // More values than the band has pixels: each column of pixels draws a line from the lowest
    // of its values to the highest, and from the last of the column before, so that a step stays
    // joined.
    void a_dense_series_is_drawn_by_columns() {
        DevicePanel device;
        QVERIFY(device.exposed());
        TimelinePlot* plot = device.panel.plot;
        // Where column 300 of the band begins, in time: the step from 0 to 10 is there.
        const double from = device.now - 60;
        const double pixels_per_second =
            (plot->value_point(2, {device.now, 0}).x() - plot->value_point(2, {from, 0}).x()) / 60;
        const double step_at = from + 300 / pixels_per_second;
        for (int i = 0; i < 6000; ++i) {
            const double at = from + i * 0.01;
            device.store.add_line(at, i % 2 == 0 ? u"wave=0" : u"wave=10");
            if (std::abs(at - step_at) > 0.02) {
                device.store.add_line(at, at < step_at ? u"step=0" : u"step=10");
            }
        }
        device.panel.advance(device.now);
        const QImage drawn = plot->grab().toImage();
        const QColor background = plot->palette().base().color();
        for (const double ago : {50.0, 31.0, 7.0}) {
            for (const double value : {0.5, 5.0, 9.5}) {
                QVERIFY2(
                    drawn.pixelColor(plot->value_point(2, {device.now - ago, value}).toPoint()) !=
                        background,
                    qPrintable(QStringLiteral("%1 s ago at %2").arg(ago).arg(value)));
            }
        }
        // A one-pixel line: looked for a pixel either side.
        const auto inked = [&](double time) {
            const QPoint at = plot->value_point(3, {time, 5}).toPoint();
            for (int dx = -1; dx <= 1; ++dx) {
                if (drawn.pixelColor(at + QPoint(dx, 0)) != background) {
                    return true;
                }
            }
            return false;
        };
        const double in_column = step_at + 0.5 / pixels_per_second;
        QVERIFY(inked(in_column));
        QVERIFY(!inked(in_column + 3 / pixels_per_second));
    }

    // Over a device's series: its value nearest the pointer's time; a click there opens the frame
    // nearest that time.
    void a_device_value_under_the_pointer_and_the_frame_nearest_it() {
        DevicePanel device;
        QVERIFY(device.exposed());
        TimelinePlot* plot = device.panel.plot;
        const TelemetrySeries& temp = *device.store.find(u"temp");
        const QPointF at_30 = plot->value_point(0, temp.samples[2]);  // 30 s ago, 21.0
        QTest::mouseMove(plot, (at_30 + QPointF(3, 0)).toPoint());
        QTRY_COMPARE(device.panel.readout->text(), QStringLiteral("temp: 21, -30.0 s"));
        QCOMPARE(plot->value_at(plot->value_point(0, temp.samples[5]) + QPointF(-4, 0)),
                 QStringLiteral("temp: 22.5, now"));

        QSignalSpy chosen(&device.panel, &TimelinePanel::frame_chosen);
        const double x_of_second = (plot->value_point(0, {device.now, 0}).x() -
                                    plot->value_point(0, {device.now - 60, 0}).x()) /
                                   60;
        // 36 s ago is nearest frame 1 (40 s), 26 s ago frame 2 (30 s), 5 s ago frame 3 (20 s).
        for (const double ago : {36.0, 26.0, 5.0}) {
            QTest::mouseClick(plot, Qt::LeftButton, {},
                              (at_30 + QPointF((30 - ago) * x_of_second, 0)).toPoint());
        }
        QCOMPARE(chosen.size(), 3);
        QCOMPARE(chosen[0][0].value<std::uint64_t>(), std::uint64_t(1));
        QCOMPARE(chosen[1][0].value<std::uint64_t>(), std::uint64_t(2));
        QCOMPARE(chosen[2][0].value<std::uint64_t>(), std::uint64_t(3));
    }

    // Timeline > Export CSV writes every value kept in the background, its times on the wall
    // clock, and says so; with no values it says there are none.
    void exports_the_device_values_as_csv() {
        DevicePanel device;
        QVERIFY(device.exposed());
        QTemporaryDir dir;
        device.dialogs.csv_path = dir.filePath(QStringLiteral("values.csv"));
        QCOMPARE(device.panel.export_csv_action->text(), QStringLiteral("Export CSV…"));
        device.panel.export_csv_action->trigger();
        // Values that come while it writes are not the export's.
        for (int i = 0; i < 20000; ++i) {
            device.store.add_line(device.now + i, u"temp=1,gain=2");
        }
        QVERIFY(QTest::qWaitFor([&] { return !device.panel.export_progress->busy(); }));
        QCOMPARE(device.dialogs.shown.back(),
                 (RecordingDialogs::Shown{"info", "Success",
                                          "Wrote 12 value(s) to:\n" + device.dialogs.csv_path}));
        // On the clock's wall time: 2026-12-23T04:26:40Z at 0 s, and now is 1,000 s.
        QByteArray expected = "time,name,value\n";
        for (int i = 0; i < 6; ++i) {
            const QByteArray at = QStringLiteral("2026-12-23T04:4%1:%2.000Z")
                                      .arg(2 + (30 + 10 * i) / 60)
                                      .arg((30 + 10 * i) % 60, 2, 10, QChar(u'0'))
                                      .toLatin1();
            expected += at + ",temp," + QByteArray::number(20 + 0.5 * i) + "\n";
            expected += at + ",gain," + QByteArray::number(i) + "\n";
        }
        QCOMPARE(file_contents(device.dialogs.csv_path), expected);

        // A file that cannot be written says why; the next dialog opens where the last went.
        device.dialogs.csv_path = dir.filePath(QStringLiteral("gone/values.csv"));
        device.panel.export_csv_action->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !device.panel.export_progress->busy(); }));
        QCOMPARE(device.dialogs.shown.back().kind, QStringLiteral("error"));
        QVERIFY(device.dialogs.shown.back().text.startsWith(
            QStringLiteral("CSV not written: cannot write ") + device.dialogs.csv_path + ": "));
        QCOMPARE(device.dialogs.start_folders.back(), QFileInfo(dir.path()).absoluteFilePath());

        device.store.clear();
        device.panel.export_csv_action->trigger();
        QCOMPARE(device.dialogs.shown.back().kind, QStringLiteral("warning"));
    }

    void the_range_sets_the_time_axis() {
        ShownPanel shown;
        QVERIFY(shown.exposed());
        TimelinePlot* plot = shown.panel.plot;
        // Is not added to the panel: point_of maps any frame value to a place, so this shows where
        // one 300 s old would stand.
        const TimelineFrame old_one{shown.now - 300, 9, 1000, false};
        const double right = plot->point_of({shown.now, 0, 0, false}).x();
        // Distance from now to the 30 s old frame while the axis spans 60 s, half the band. At 600
        // s it should shrink to a twentieth.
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
        // Taken after a forced repaint, so that paints from showing the window are not counted
        // below.
        const int drawn = plot->redraws();
        QTest::mouseMove(plot, plot->point_of(shown.frame(0)).toPoint());
        plot->repaint();
        QCOMPARE(plot->redraws(), drawn);

        shown.panel.add_frames({counted(3, shown.now + 0.4, 3000)});
        shown.panel.advance(shown.now + 0.5);
        plot->repaint();
        // A second repaint with nothing new must not count as another redraw: the total rises by
        // one, not two.
        plot->repaint();
        QCOMPARE(plot->redraws(), drawn + 1);
        // Hidden, the panel still records, and draws nothing.
        shown.panel.hide();
        shown.panel.add_frames({counted(4, shown.now + 0.9, 3000)});
        // Four frames are now recorded, two from the fixture and two added here, while the redraw
        // count stays where it was.
        shown.panel.advance(shown.now + 1);
        QCOMPARE(shown.panel.series().frames().size(), std::size_t(4));
        QCOMPARE(plot->redraws(), drawn + 1);
    }
};

QTEST_MAIN(TestTimelinePanel)
#include "test_timeline_panel.moc"
