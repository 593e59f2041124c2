// Recordings played back in the real window: their bytes go through the capture state as a
// live link's do, at their recorded times (a clock moved by hand), paused, a frame at a time, and
// bad recordings get a message rather than a crash.

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include <sys/stat.h>

#include "app/command_line.h"
#include "app/ostrell_app.h"
#include "capture/clock.h"
#include "recording/recording_layout.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/pty_pair.h"

namespace {

// Sizes the colour table and bounds the loop in RecordingFixture. The tests also hard-code five
// frames in their status texts, frame counts and frames.csv line numbers, so a change here reaches
// well beyond the fixture.
constexpr int frame_count = 5;
// Positions in the speed combo box, not factors; they must follow the order of its entries.
constexpr int speed_4x = 1;
constexpr int speed_fastest = 2;

// True only when the whole array was accepted. Empty bytes also succeed, 0 written equalling 0
// asked for, and WriteOnly truncates, so a shorter rewrite leaves no old tail behind.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A recording folder "rec" of five real frames with log lines between them; frame k (from 0)
// came from 0.1 + 0.2 k s to 0.14 + 0.2 k s. The stream ends with the last frame.
struct RecordingFixture {
    RecordingFixture() {
        const QColor colours[frame_count] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
        QDir(dir.path()).mkdir(QStringLiteral("rec"));
        for (int k = 0; k < frame_count; ++k) {
            // The 26 characters for one frame, repeated 20 times, put 520 bytes of text before
            // each frame; the first frame therefore starts at offset 520, not 0.
            stream += QByteArray("[boot] line before frame ")
                          .append(QByteArray::number(k + 1))
                          .repeated(20);
            frames.push_back(encode_jpeg(solid_image({64, 48}, colours[k]), 2000 + 100 * k));
            recording_layout::FrameLine line;
            line.number = std::uint64_t(k + 1);
            line.file = QStringLiteral("frame_%1.jpg").arg(k + 1, 6, 10, QLatin1Char('0'));
            // Must be read after the log text is appended and before the frame is, so that it
            // points at the frame's first byte.
            line.offset = std::uint64_t(stream.size());
            line.size = std::uint64_t(frames.back().size());
            // The fifth frame (k = 4) runs from 900000 to 940000 us, which is why the status line
            // gives the length as 0.9 s.
            line.first_byte_us = 100000 + 200000 * k;
            line.last_byte_us = line.first_byte_us + 40000;
            lines.push_back(line);
            stream += frames.back();
        }
    }

    // Writes stream.bin and frames.csv; gives the folder.
    QString write(const QDateTime& began = QDateTime::fromSecsSinceEpoch(1800000000,
                                                                         Qt::UTC)) const {
        QByteArray index = QByteArray(recording_layout::index_header) + '\n';
        for (const auto& line : lines) {
            index += recording_layout::format_frame_line(line, began).toUtf8() + '\n';
        }
        if (!write_file(stream_path(), stream) || !write_file(index_path(), index)) {
            qFatal("cannot write the recording");
        }
        return folder();
    }

    QString folder() const { return dir.filePath(QStringLiteral("rec")); }
    QString stream_path() const { return folder() + QStringLiteral("/stream.bin"); }
    QString index_path() const { return folder() + QStringLiteral("/frames.csv"); }
    // One past frame k's last byte.
    std::uint64_t frame_end(int k) const {
        // The end is exclusive, so it equals the count of stream bytes up to and including frame
        // k, and can be compared directly with bytes_counted.
        return lines[std::size_t(k)].offset + lines[std::size_t(k)].size;
    }

    QTemporaryDir dir;
    QByteArray stream;
    std::vector<QByteArray> frames;
    std::vector<recording_layout::FrameLine> lines;
};

std::uint64_t frames_counted(const AppWindow& w) {
    return w.app->capture.stats().frames;
}

std::uint64_t bytes_counted(const AppWindow& w) {
    return w.app->capture.stats().total_bytes;
}

bool ended(const AppWindow& w) {
    return QTest::qWaitFor(
        [&] { return w.status_label->text() == QStringLiteral("Status: Recording ended"); }, 10000);
}

// Opens `path` through Open Recording, as a user does, and waits for its reading.
void open_recording(AppWindow& w, const QString& path) {
    w.dialogs->recording_path = path;
    w.open_recording_btn->click();
    if (!QTest::qWaitFor([&] { return !w.app->reading_recording(); }, 10000)) {
        qFatal("the recording is still being read");
    }
}

struct ProgramEnd {
    bool ended = false;
    int status = -1;
    QString errors;
};

// The program, with settings of its own.
struct Program {
    Program() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
    }
    QTemporaryDir config;
    QProcess process;
};

ProgramEnd run_program(const QStringList& arguments) {
    Program run;
    QProcess& program = run.process;
    program.start(QStringLiteral(OSTRELL_EXECUTABLE), arguments);
    ProgramEnd end;
    end.ended = program.waitForFinished(10000);
    end.status = program.exitCode();
    end.errors = QString::fromUtf8(program.readAllStandardError());
    return end;
}

}  // namespace

class TestPlayback : public QObject {
    Q_OBJECT
private slots:
    void bytes_come_at_their_times_pause_holds_and_next_frame_plays_one();
    void pause_holds_as_fast_as_possible();
    void disconnect_stops_playing();
    void records_carry_the_recorded_time();
    void start_options_choose_the_speed();
    void bad_recordings_data();
    void bad_recordings();
    void a_recording_of_the_link_ends_before_a_playback();
    void cancel_while_reading_plays_nothing();
    void the_program_plays_a_folder_whose_index_is_a_fifo_and_ends_on_sigterm();
};

void TestPlayback::bytes_come_at_their_times_pause_holds_and_next_frame_plays_one() {
    const RecordingFixture recording;
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(!w.pause_btn->isVisible());
    open_recording(w, recording.write());
    QCOMPARE(w.dialogs->shown, (QList<RecordingDialogs::Shown>{{"open", "", ""}}));
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Playing rec at 0.0 s of 0.9 s"));
    QVERIFY(w.pause_btn->isVisible() && w.speed_combo->isVisible());
    QVERIFY(!w.connect_btn->isEnabled() && !w.next_frame_btn->isEnabled());
    // The clock has not moved: nothing is due.
    QTest::qWait(100);
    QCOMPARE(bytes_counted(w), std::uint64_t(0));

    // At 0.2 s the first frame has come, the second has not begun.
    w.clock.seconds = w.clock.seconds + 0.2;
    QTRY_COMPARE(frames_counted(w), std::uint64_t(1));
    QVERIFY(bytes_counted(w) >= recording.frame_end(0));
    QVERIFY(bytes_counted(w) <= recording.lines[1].offset);
    QTRY_COMPARE(w.status_label->text(), QStringLiteral("Status: Playing rec at 0.2 s of 0.9 s"));

    // Four times as fast: 0.1 s more on the clock is 0.4 s of the recording.
    w.speed_combo->setCurrentIndex(speed_4x);
    w.clock.seconds = w.clock.seconds + 0.1;
    QTRY_COMPARE(frames_counted(w), std::uint64_t(3));
    QVERIFY(bytes_counted(w) <= recording.lines[3].offset);
    QTRY_COMPARE(w.status_label->text(), QStringLiteral("Status: Playing rec at 0.6 s of 0.9 s"));

    // Paused, time passes and nothing comes.
    w.pause_btn->click();
    QCOMPARE(w.pause_btn->text(), QStringLiteral("▶️ Play"));
    QCOMPARE(accessible_name(w.pause_btn), QStringLiteral("Play"));
    QVERIFY(w.status_label->text().endsWith(QStringLiteral(", paused")));
    const std::uint64_t at_pause = bytes_counted(w);
    w.clock.seconds = w.clock.seconds + 10;
    QTest::qWait(200);
    QCOMPARE(bytes_counted(w), at_pause);
    QCOMPARE(frames_counted(w), std::uint64_t(3));

    // Next Frame plays on to the end of the fourth frame, and no further.
    QVERIFY(w.next_frame_btn->isEnabled());
    w.next_frame_btn->click();
    QTRY_COMPARE(frames_counted(w), std::uint64_t(4));
    QTest::qWait(200);
    QCOMPARE(frames_counted(w), std::uint64_t(4));
    QCOMPARE(bytes_counted(w), recording.frame_end(3));
    QCOMPARE(app.capture.copy_images().back().data, recording.frames[3]);
    QTRY_COMPARE(w.status_label->text(),
                 QStringLiteral("Status: Playing rec at 0.7 s of 0.9 s, paused"));

    // Played on from there, the recording ends with its last byte.
    w.pause_btn->click();
    QCOMPARE(w.pause_btn->text(), QStringLiteral("⏸️ Pause"));
    w.clock.seconds = w.clock.seconds + 1;
    QVERIFY(ended(w));
    QCOMPARE(bytes_counted(w), std::uint64_t(recording.stream.size()));
    QCOMPARE(frames_counted(w), std::uint64_t(frame_count));
    QCOMPARE(app.capture.raw_copy(), recording.stream);
    QVERIFY(!w.pause_btn->isVisible() && w.connect_btn->isEnabled());
    QCOMPARE(w.dialogs->shown.size(), 1);
}

void TestPlayback::pause_holds_as_fast_as_possible() {
    const RecordingFixture recording;
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    open_recording(w, recording.write());
    w.pause_btn->click();
    QVERIFY(w.status_label->text().endsWith(QStringLiteral(", paused")));
    w.speed_combo->setCurrentIndex(speed_fastest);
    QTest::qWait(200);
    QCOMPARE(bytes_counted(w), std::uint64_t(0));

    w.next_frame_btn->click();
    QTRY_COMPARE(frames_counted(w), std::uint64_t(1));
    QTest::qWait(200);
    QCOMPARE(bytes_counted(w), recording.frame_end(0));
    QCOMPARE(app.capture.copy_images().back().data, recording.frames[0]);

    w.pause_btn->click();
    QVERIFY(ended(w));
    QCOMPARE(app.capture.raw_copy(), recording.stream);
}

// The gallery's records carry the times frames.csv gives for their last bytes, not the clock's.
void TestPlayback::records_carry_the_recorded_time() {
    const RecordingFixture recording;
    // The last frame's last byte came at 0.94 s.
    const QDateTime last_byte(QDate(2027, 1, 2), QTime(9, 15, 2, 500), Qt::UTC);
    const QString folder = recording.write(last_byte.addMSecs(-940));
    QVERIFY(file_contents(recording.index_path()).contains(",2027-01-02T09:15:02.500Z,940000,"));
    AppWindow w;
    w.root.show();
    w.speed_combo->setCurrentIndex(speed_fastest);
    open_recording(w, folder);
    QVERIFY(ended(w));
    const ImageList images = w.app->capture.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images.back().data, recording.frames.back());
    QCOMPARE(images.back().timestamp, local_time_of_day(last_byte));
    QVERIFY(images.back().timestamp != w.clock.time);
}

void TestPlayback::disconnect_stops_playing() {
    const RecordingFixture recording;
    AppWindow w;
    w.root.show();
    open_recording(w, recording.write());
    w.clock.seconds = w.clock.seconds + 0.2;
    QTRY_COMPARE(frames_counted(w), std::uint64_t(1));
    w.disconnect_btn->click();
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    QVERIFY(!w.pause_btn->isVisible());
    const std::uint64_t at_stop = bytes_counted(w);
    w.clock.seconds = w.clock.seconds + 10;
    QTest::qWait(200);
    QCOMPARE(bytes_counted(w), at_stop);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
}

void TestPlayback::start_options_choose_the_speed() {
    AppWindow w;
    StartOptions options;
    options.speed = 2.5;
    w.app->apply_start_options(options);
    QCOMPARE(w.speed_combo->currentText(), QStringLiteral("2.5x"));
    QCOMPARE(w.app->playback_speed(), 2.5);
    options.speed = 0;
    w.app->apply_start_options(options);
    QCOMPARE(w.speed_combo->currentText(), QStringLiteral("As fast as possible"));
    options.speed = 4;
    w.app->apply_start_options(options);
    QCOMPARE(w.speed_combo->currentText(), QStringLiteral("4x"));
    QCOMPARE(w.speed_combo->count(), 4);
}

void TestPlayback::bad_recordings_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("kind");  // of the box
    // %1 the folder, %2 the stream's size
    QTest::addColumn<QString>("text");

    const QString plays_untimed = QStringLiteral("; the recording plays without its times.");
    QTest::newRow("missing path")
        << "missing path"
        << "error"
        << "Cannot open the recording: %1/nowhere: no such file or folder";
    QTest::newRow("folder without stream.bin")
        << "no stream"
        << "error"
        << "Cannot open the recording: %1: the folder holds no stream.bin, and none of the "
           "frames its frames.csv names";
    QTest::newRow("empty stream")
        << "empty stream"
        << "error"
        << "Cannot open the recording: %1/stream.bin: the stream is empty";
    QTest::newRow("stream.bin a FIFO")
        << "stream fifo"
        << "error"
        << "Cannot open the recording: %1/stream.bin: not a regular file";
    QTest::newRow("frames.csv with its last line cut")
        << "cut index"
        << "warning"
        << "%1: frames.csv is cut short in line 6: the bytes after the frames above it play "
           "without their times.";
    QTest::newRow("frames.csv with lines out of order")
        << "lines swapped"
        << "warning"
        << "%1: frames.csv line 3 is out of order: frame 1 comes before the frame above it" +
               plays_untimed;
    QTest::newRow("frames.csv with a frame past the stream's end")
        << "stream cut"
        << "warning"
        << "%1: frames.csv line 6 puts frame 5 past the stream's end, at %2 bytes" + plays_untimed;
    QTest::newRow("frames.csv with a line that is no frame")
        << "garbage line"
        << "warning"
        << "%1: frames.csv line 4 is not a frame: 1 columns where 9 or 13 belong" + plays_untimed;
}

void TestPlayback::bad_recordings() {
    QFETCH(QString, fault);
    QFETCH(QString, kind);
    QFETCH(QString, text);

    RecordingFixture recording;
    QString path = recording.write();
    QList<QByteArray> index = file_contents(recording.index_path()).split('\n');
    if (fault == "missing path") {
        path = recording.folder() + QStringLiteral("/nowhere");
    } else if (fault == "no stream") {
        QVERIFY(QFile::remove(recording.stream_path()));
    } else if (fault == "stream fifo") {
        QVERIFY(QFile::remove(recording.stream_path()));
        QCOMPARE(::mkfifo(QFile::encodeName(recording.stream_path()).constData(), 0600), 0);
    } else if (fault == "empty stream") {
        recording.stream.clear();
    } else if (fault == "cut index") {
        index.last() = index[index.size() - 2].left(30);
        index.removeAt(index.size() - 2);
    } else if (fault == "lines swapped") {
        index.swapItemsAt(1, 2);
    } else if (fault == "stream cut") {
        recording.stream.chop(100);
    } else if (fault == "garbage line") {
        index[3] = "garbage";
    }
    if (fault == "empty stream" || fault == "stream cut") {
        QVERIFY(write_file(recording.stream_path(), recording.stream));
    }
    QVERIFY(write_file(recording.index_path(), index.join('\n')));
    const QString message =
        QString(text)
            .replace(QStringLiteral("%1"), recording.folder())
            .replace(QStringLiteral("%2"), QString::number(recording.stream.size()));

    AppWindow w;
    w.speed_combo->setCurrentIndex(speed_fastest);
    open_recording(w, path);
    QCOMPARE(w.dialogs->shown.size(), 2);
    QCOMPARE(w.dialogs->shown[1].kind, kind);
    QCOMPARE(w.dialogs->shown[1].text, message);
    if (kind == "error") {
        QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
        // The command line says the same on standard error, and opens no window.
        const ProgramEnd end = run_program({QStringLiteral("--open"), path});
        QVERIFY(end.ended);
        QCOMPARE(end.status, 1);
        QVERIFY2(end.errors.contains(QStringLiteral("ostrell: ") + message + u'\n'),
                 qPrintable(end.errors));
    } else {
        // The bytes are played all the same.
        QVERIFY(ended(w));
        QCOMPARE(w.app->capture.raw_copy(), recording.stream);
    }
}

// A recording holds one source's bytes: opening a recording while the link it records runs
// ends it first, with a notice; one that cannot be opened changes nothing; a recording started
// with no link running records the playback, as --record with --open asks.
void TestPlayback::a_recording_of_the_link_ends_before_a_playback() {
    RecordingFixture fixture;
    const QString played = fixture.write();
    QTemporaryDir out;
    PtyPair pty;
    AppWindow w;
    w.speed_combo->setCurrentIndex(speed_fastest);  // the clock moves only by hand
    w.port_combo->setCurrentText(pty.device());
    w.connect_btn->click();
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    const QString live_folder = out.filePath(QStringLiteral("live"));
    QVERIFY(w.app->start_recording(live_folder));
    const QByteArray live = QByteArray("camera bytes\n").repeated(50);
    QVERIFY(pty.write(live));
    QTRY_COMPARE(bytes_counted(w), std::uint64_t(live.size()));

    open_recording(w, fixture.folder() + QStringLiteral("/nothing-here"));
    QCOMPARE(w.dialogs->shown.last().kind, QStringLiteral("error"));
    QCOMPARE(w.record_btn->text(), QStringLiteral("Stop Recording"));
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));

    w.dialogs->shown.clear();
    open_recording(w, played);
    QCOMPARE(w.dialogs->shown.size(), 2);  // the open dialog, then the notice
    const RecordingDialogs::Shown notice = w.dialogs->shown.last();
    QCOMPARE(notice.kind, QStringLiteral("info"));
    QCOMPARE(notice.title, QStringLiteral("Recording Stopped"));
    QVERIFY2(notice.text.contains(live_folder) && notice.text.contains(QStringLiteral("rec")),
             qPrintable(notice.text));
    QCOMPARE(w.record_btn->text(), QStringLiteral("Record"));
    QCOMPARE(w.recording_label->text(), QStringLiteral("Recorded: 0 frames, 0.0 MB"));
    QVERIFY(w.status_label->text().startsWith(QStringLiteral("Status: Playing rec")));
    QVERIFY(ended(w));
    QCOMPARE(file_contents(QDir(live_folder).filePath(recording_layout::stream_file)), live);

    // The next playback, with no recording, leaves no recording's figures behind.
    open_recording(w, played);
    QCOMPARE(w.recording_label->text(), QString());
    QVERIFY(ended(w));

    // Armed with nothing running, the recording takes the playback.
    const QString replay_folder = out.filePath(QStringLiteral("replay"));
    QVERIFY(w.app->start_recording(replay_folder));
    w.dialogs->shown.clear();
    open_recording(w, played);
    QVERIFY(ended(w));
    QCOMPARE(w.dialogs->shown.size(), 1);
    QCOMPARE(w.record_btn->text(), QStringLiteral("Stop Recording"));
    w.record_btn->click();
    QCOMPARE(file_contents(QDir(replay_folder).filePath(recording_layout::stream_file)),
             fixture.stream);

    // One armed by another framing than the playback's ends before it, saying why.
    auto* framing = w.part<QComboBox>("framing_combo");
    framing->setCurrentIndex(framing->findText(QStringLiteral("Camera header")));
    const QString header_folder = out.filePath(QStringLiteral("header"));
    QVERIFY(w.app->start_recording(header_folder));
    w.dialogs->shown.clear();
    open_recording(w, played);
    QVERIFY(ended(w));
    QCOMPARE(w.dialogs->shown.last().title, QStringLiteral("Recording Stopped"));
    QVERIFY2(w.dialogs->shown.last().text.contains(
                 QStringLiteral("as its frames are found by header and those of rec by jpeg")),
             qPrintable(w.dialogs->shown.last().text));
    QCOMPARE(w.record_btn->text(), QStringLiteral("Record"));
    QCOMPARE(file_contents(QDir(header_folder).filePath(recording_layout::stream_file)),
             QByteArray());
    QCOMPARE(w.app->capture.framing(), parse_framing("header").framing);

    // The end of the playback is said until another link runs, not after it.
    w.connect_btn->click();
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    w.disconnect_btn->click();
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
}

// Cancel in the progress window: the reading stops and nothing plays.
void TestPlayback::cancel_while_reading_plays_nothing() {
    RecordingFixture recording;
    AppWindow w;
    w.root.show();
    w.dialogs->recording_path = recording.write();
    w.open_recording_btn->click();
    QVERIFY(w.app->reading_recording());
    auto* progress = w.root.findChild<QProgressDialog*>();
    QVERIFY(progress != nullptr);
    QPushButton* cancel = find_button(progress, QStringLiteral("Cancel"));
    QVERIFY(cancel != nullptr);
    cancel->click();
    QVERIFY(!w.app->reading_recording());
    // The reading the window dropped has come back, unseen, once a second one is played.
    open_recording(w, recording.folder());
    QCOMPARE(w.dialogs->shown.size(), 2);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Playing rec at 0.0 s of 0.9 s"));
}

// A frames.csv that is a pipe no one writes: the program no longer waits on it; it plays the
// bytes without their times, says why, and closes on SIGTERM as on Ctrl+C.
void TestPlayback::the_program_plays_a_folder_whose_index_is_a_fifo_and_ends_on_sigterm() {
    RecordingFixture recording;
    recording.write();
    QVERIFY(QFile::remove(recording.index_path()));
    QCOMPARE(::mkfifo(QFile::encodeName(recording.index_path()).constData(), 0600), 0);
    Program run;
    run.process.start(QStringLiteral(OSTRELL_EXECUTABLE), {"--open", recording.folder()});
    QByteArray errors;
    QVERIFY(QTest::qWaitFor(
        [&] {
            errors += run.process.readAllStandardError();
            return errors.contains("frames.csv cannot be read: not a regular file");
        },
        10000));
    run.process.terminate();
    QVERIFY(run.process.waitForFinished(10000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
}

// Supplies the main function with the QApplication that the widgets need. The moc include after it
// has to stay, as the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
