// The real virtual camera streams into the real window through a pseudo-terminal: what the
// window counts, holds, shows and exports must be what the camera sent, byte for byte.

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "camsim/camsim_process.h"
#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "common/number_format.h"
#include "picture/image_texts.h"
#include "support/app_window.h"
#include "support/camera_run.h"
#include "support/file_contents.h"
#include "support/scanner_bytes.h"

namespace {

// `count` gallery entries, each showing its decoded picture rather than a failure text.
bool shows_pictures(const AppWindow& w, std::size_t count) {
    return w.gallery->image_widgets.size() == count &&
           std::all_of(w.gallery->image_widgets.begin(), w.gallery->image_widgets.end(),
                       [](QWidget* entry) {
                           const QList<QLabel*> labels = entry->findChildren<QLabel*>();
                           return std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
                               return !label->pixmap().isNull();
                           });
                       });
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void stream_is_counted_held_shown_and_exported();
    void disconnect_and_connect_mid_stream_lose_nothing();
    void every_frame_and_every_broken_one_is_counted();
    void recording_played_back_counts_and_saves_as_live();
};

void TestEndToEnd::stream_is_counted_held_shown_and_exported() {
    // Frames of about 50 KB, more in all than the buffer keeps.
    CameraRun run(QStringLiteral(
        "--frames 28 --fps 25 --size 1280x960 --record frames --record-stream stream.bin"));
    QVERIFY2(run.camsim.device().startsWith("/dev/"), qPrintable(run.camsim.device()));
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));

    connect_to(w, run.camsim.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(w.dialogs->shown.isEmpty());

    // The statistics follow the stream while it runs.
    QVERIFY(QTest::qWaitFor([&] { return shown_total(w) > 0; }, CameraRun::timeout_ms));
    const std::uint64_t first_shown = shown_total(w);
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    const QByteArray stream = run.stream();
    const QList<QByteArray> frames = run.frames();
    QCOMPARE(frames.size(), 28);
    QVERIFY(first_shown < std::uint64_t(stream.size()));
    QVERIFY(stream.size() > qsizetype(max_buffer_size));
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t(stream.size()));
    QTRY_COMPARE_WITH_TIMEOUT(w.stats_vars.total_bytes->text(), group_thousands(stream.size()),
                              CameraRun::timeout_ms);
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("2"));
    QCOMPARE(app.capture.raw_copy(), stream.right(max_buffer_size));

    // The last read's rescan recorded the last two frames, and the gallery shows both.
    const ImageList images = app.capture.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].data, frames[26]);
    QCOMPARE(images[1].data, frames[27]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_pictures(w, 2), CameraRun::timeout_ms);

    QTemporaryDir exported;
    w.dialogs->folder = exported.path();
    QVERIFY(click_export_all(w.export_btn));
    QCOMPARE(w.dialogs->shown.size(), 2);
    QCOMPARE(w.dialogs->shown.back().text,
             QStringLiteral("Exported 2 image(s) to:\n") + exported.path());
    const QStringList names = {export_file_name(1, w.clock.time),
                               export_file_name(2, w.clock.time)};
    QCOMPARE(QDir(exported.path()).entryList(QDir::Files, QDir::Name), names);
    QCOMPARE(file_contents(exported.filePath(names[0])), frames[26]);
    QCOMPARE(file_contents(exported.filePath(names[1])), frames[27]);
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
}

void TestEndToEnd::disconnect_and_connect_mid_stream_lose_nothing() {
    CameraRun run(QStringLiteral(
        "--frames 30 --fps 20 --size 320x240 --record frames --record-stream stream.bin"));
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));

    connect_to(w, run.camsim.device());
    QVERIFY(QTest::qWaitFor([&] { return shown_total(w) > 0; }, CameraRun::timeout_ms));
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    const std::uint64_t at_disconnect = app.capture.stats().total_bytes;

    // The camera fills the terminal and then waits: nothing is counted, and nothing is lost.
    QTest::qWait(700);
    QCOMPARE(run.camsim.process.state(), QProcess::Running);
    QCOMPARE(app.capture.stats().total_bytes, at_disconnect);
    QCOMPARE(w.stats_vars.total_bytes->text(), group_thousands(at_disconnect));

    connect_to(w, run.camsim.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    const QByteArray stream = run.stream();
    QVERIFY(at_disconnect < std::uint64_t(stream.size()));
    QVERIFY(stream.size() <= qsizetype(max_buffer_size));
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t(stream.size()));
    QCOMPARE(app.capture.raw_copy(), stream);
    QTRY_COMPARE_WITH_TIMEOUT(w.stats_vars.total_bytes->text(), group_thousands(stream.size()),
                              CameraRun::timeout_ms);
    QVERIFY(w.dialogs->shown.isEmpty());
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
}

// Cut and damaged frames at full speed, through more than the buffer holds: the window counts
// each frame once and names exactly the broken ones the camera made.
void TestEndToEnd::every_frame_and_every_broken_one_is_counted() {
    CameraRun run(
        QStringLiteral("--frames 300 --fps 0 --size 320x240 --corrupt 40 --truncate 40 "
                       "--record-stream stream.bin"));
    AppWindow w;
    OstrellApp& app = *w.app;
    connect_to(w, run.camsim.device());
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    const std::optional<FrameCounts> sent =
        frame_counts(run.camsim.process.readAllStandardOutput());
    QVERIFY(sent);
    QVERIFY(sent->broken > 20);
    const QByteArray stream = run.stream();
    QVERIFY(stream.size() > qsizetype(max_buffer_size));
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t(stream.size()));

    const std::uint64_t images = counts_in(byte_span(stream)).frames;
    QCOMPARE(app.capture.stats().frames, images);
    QCOMPARE(app.capture.stats().broken_frames, sent->broken);
    app.update_display();
    QCOMPARE(w.stats_vars.frames->text(), group_thousands(images));
    QCOMPARE(w.stats_vars.broken_frames->text(), group_thousands(sent->broken));
}

// The camera's stream, kept as it sent it, played back in a second window as fast as it goes:
// the same statistics, the same records, the same exported bytes as the live session's.
void TestEndToEnd::recording_played_back_counts_and_saves_as_live() {
    CameraRun run(
        QStringLiteral("--frames 120 --fps 0 --size 640x480 --corrupt 15 --truncate 15 "
                       "--record-stream stream.bin"));
    AppWindow live;
    connect_to(live, run.camsim.device());
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(live).isEmpty());
    QVERIFY(run.stream().size() > qsizetype(max_buffer_size));
    QTemporaryDir live_export;
    live.dialogs->folder = live_export.path();
    QVERIFY(click_export_all(live.export_btn));

    AppWindow played;
    played.speed_combo->setCurrentIndex(played.speed_combo->findText("As fast as possible"));
    played.dialogs->recording_path = run.dir.filePath("stream.bin");
    QTest::mouseClick(played.open_recording_btn, Qt::LeftButton);
    // As fast as possible, a small stream may have ended already by the time its reading has.
    QTRY_VERIFY(!played.app->reading_recording());
    QTRY_COMPARE_WITH_TIMEOUT(played.status_label->text(),
                              QStringLiteral("Status: Recording ended"), CameraRun::timeout_ms);
    const CaptureStats want = live.app->capture.stats();
    const CaptureStats got = played.app->capture.stats();
    QVERIFY(want.broken_frames > 0);
    QCOMPARE(got.total_bytes, want.total_bytes);
    QCOMPARE(got.frames, want.frames);
    QCOMPARE(got.broken_frames, want.broken_frames);
    QCOMPARE(got.jpeg_count, want.jpeg_count);
    QCOMPARE(played.app->capture.raw_copy(), live.app->capture.raw_copy());

    QTemporaryDir played_export;
    played.dialogs->folder = played_export.path();
    QVERIFY(click_export_all(played.export_btn));
    const QStringList names = QDir(live_export.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(QDir(played_export.path()).entryList(QDir::Files, QDir::Name), names);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names) {
        QCOMPARE(file_contents(played_export.filePath(name)),
                 file_contents(live_export.filePath(name)));
    }
    // The open dialog, the export's folder and its report: no error, no warning.
    QCOMPARE(played.dialogs->shown.size(), 3);
    QCOMPARE(played.dialogs->shown.back().kind, QStringLiteral("info"));
}

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
