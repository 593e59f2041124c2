// Recording from the window while the real virtual camera streams into it: the folder must hold
// what the camera sent, and a disk that fills up stops the recording, never the link.

#include <sys/mount.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "app/command_line.h"
#include "recording/recording_layout.h"
#include "support/app_window.h"
#include "support/camera_run.h"
#include "support/file_contents.h"
#include "support/recording_index.h"

namespace {

// The frames of a recording folder, in the order of its index, after checking that each file
// holds the bytes its line points at in the folder's stream.bin; none when one does not.
QList<QByteArray> indexed_frames(const QString& folder) {
    const QByteArray stream = file_contents(QDir(folder).filePath(recording_layout::stream_file));
    QList<QByteArray> frames;
    std::uint64_t number = 0;
    for (const recording_layout::FrameLine& line : index_lines(folder)) {
        const QByteArray frame = file_contents(QDir(folder).filePath(line.file));
        if (line.number != ++number || frame.isEmpty() ||
            frame != stream.mid(qsizetype(line.offset), qsizetype(line.size))) {
            return {};
        }
        frames << frame;
    }
    return frames;
}

// Every file under `folder` whose name ends in ".part".
QStringList part_files(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (const QString path = it.next(); path.endsWith(QStringLiteral(".part"))) {
            found << path;
        }
    }
    return found;
}

bool recording_stopped_box(const AppWindow& w) {
    return !w.dialogs->shown.isEmpty() &&
           w.dialogs->shown.back().text.startsWith(QStringLiteral("Recording stopped: "));
}

}  // namespace

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void recording_holds_what_the_camera_sent();
    void full_disk_stops_the_recording_not_the_link();
};

// Record pressed mid-stream and kept until the camera ends: stream.bin is the camera's stream
// from some byte on, the frames are every frame sent whole after that byte, byte for byte, and
// the index points at each one's bytes in stream.bin.
void TestRecording::recording_holds_what_the_camera_sent() {
    CameraRun run(QStringLiteral(
        "--frames 40 --fps 20 --size 320x240 --record frames --record-stream stream.bin"));
    AppWindow w;
    connect_to(w, run.camsim.device());
    QVERIFY(QTest::qWaitFor([&] { return shown_total(w) > 20000; }, CameraRun::timeout_ms));

    QTemporaryDir out;
    w.dialogs->new_folder = out.filePath("session");
    QCOMPARE(accessible_name(w.record_btn), QStringLiteral("Record"));
    QCOMPARE(w.recording_label->text(), QString());
    QTest::mouseClick(w.record_btn, Qt::LeftButton);
    QCOMPARE(w.dialogs->shown.size(), 1);
    const RecordingDialogs::Shown asked = w.dialogs->shown.takeFirst();
    QCOMPARE(asked.kind, QStringLiteral("new folder"));
    // A new folder named after the date and time, offered under the home folder at first.
    const QFileInfo offered(asked.text);
    QCOMPARE(offered.path(), QDir::homePath());
    QVERIFY2(QRegularExpression(
                 QRegularExpression::anchoredPattern("\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d"))
                 .match(offered.fileName())
                 .hasMatch(),
             qPrintable(asked.text));
    QCOMPARE(w.record_btn->text(), QStringLiteral("Stop Recording"));
    QCOMPARE(accessible_name(w.record_btn), QStringLiteral("Stop Recording"));

    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    const QByteArray sent = run.stream();
    const QList<QByteArray> sent_frames = run.frames();
    QCOMPARE(sent_frames.size(), 40);
    // The label follows at the ticks; the recording stops with everything written.
    QTRY_VERIFY_WITH_TIMEOUT(w.recording_label->text().startsWith(QStringLiteral("Recording: ")),
                             CameraRun::timeout_ms);
    QTest::mouseClick(w.record_btn, Qt::LeftButton);
    QCOMPARE(w.record_btn->text(), QStringLiteral("Record"));
    QVERIFY(w.dialogs->shown.isEmpty());

    const QString folder = out.filePath("session");
    const QByteArray kept = file_contents(QDir(folder).filePath(recording_layout::stream_file));
    QVERIFY(!kept.isEmpty());
    QVERIFY(kept.size() < sent.size());
    QVERIFY(sent.endsWith(kept));
    const qsizetype began = sent.size() - kept.size();
    QList<QByteArray> expected;
    qsizetype at = 0;
    for (const QByteArray& frame : sent_frames) {
        at = sent.indexOf(frame, at);
        if (at >= began) {
            expected << frame;
        }
    }
    QVERIFY(expected.size() < 40);
    QVERIFY(expected.size() >= 20);
    QCOMPARE(indexed_frames(folder), expected);
    // The label keeps the figures and says the recording has ended.
    QCOMPARE(w.recording_label->text(), QStringLiteral("Recorded: %1 frames, %2 MB")
                                              .arg(expected.size())
                                              .arg(double(kept.size()) / 1e6, 0, 'f', 1));
    QVERIFY(part_files(folder).isEmpty());

    // The next offer is under the folder used last.
    w.dialogs->new_folder.clear();
    QTest::mouseClick(w.record_btn, Qt::LeftButton);
    QVERIFY(w.dialogs->shown.takeLast().text.startsWith(out.path() + "/"));
}

// A small file system fills up mid-recording: an error box with the system's reason, the button
// back to Record, every frame written before whole and in the index, the index ending on a
// whole line, no temporary file, and the link still reading.
void TestRecording::full_disk_stops_the_recording_not_the_link() {
    QTemporaryDir mount_point;
    if (::mount("tmpfs", QFile::encodeName(mount_point.path()).constData(), "tmpfs", 0,
                "size=1m") != 0) {
        QSKIP("mounting a small file system is not allowed here");
    }
    const auto unmount = qScopeGuard(
        [&] { ::umount2(QFile::encodeName(mount_point.path()).constData(), MNT_DETACH); });
    CameraRun run(QStringLiteral(
        "--frames 120 --fps 40 --size 640x480 --record frames --record-stream stream.bin"));
    AppWindow w;
    OstrellApp& app = *w.app;
    const QString folder = mount_point.filePath("session");
    StartOptions options;
    options.port = run.camsim.device();
    options.record = folder;
    options.connect = true;
    app.apply_start_options(options);
    QCOMPARE(w.record_btn->text(), QStringLiteral("Stop Recording"));
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));

    QTRY_VERIFY_WITH_TIMEOUT(recording_stopped_box(w), CameraRun::timeout_ms);
    QCOMPARE(w.dialogs->shown.size(), 1);
    QVERIFY2(w.dialogs->shown[0].text.endsWith(QStringLiteral(": No space left on device")),
             qPrintable(w.dialogs->shown[0].text));
    QCOMPARE(w.record_btn->text(), QStringLiteral("Record"));
    // The link reads on.
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    const std::uint64_t at_failure = app.capture.stats().total_bytes;
    QVERIFY(run.finished());
    QVERIFY(app.capture.stats().total_bytes > at_failure);

    const QList<QByteArray> frames = indexed_frames(folder);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames, run.frames().first(frames.size()));
    QVERIFY(run.stream().startsWith(
        file_contents(QDir(folder).filePath(recording_layout::stream_file))));
    QVERIFY(part_files(folder).isEmpty());
    // No frame file that the index does not name.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("frame_*")}, QDir::Files).size(),
             frames.size());
}

QTEST_MAIN(TestRecording)
#include "test_recording.moc"
