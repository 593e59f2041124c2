#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

#include "common/byte_view.h"
#include "recording/frame_files.h"
#include "recording/recorder.h"
#include "recording/recording_layout.h"
#include "recording/recording_tap.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/recording_index.h"

namespace {

// A sink that keeps what it is given, as the capture state would take it.
class KeptBytes final : public ByteSink {
public:
    void ingest(std::span<const std::uint8_t> bytes) override { kept += to_byte_array(bytes); }
    QByteArray kept;
};

QByteArray frame_of(qsizetype size, QColor colour = Qt::darkCyan) {
    return encode_jpeg(solid_image({64, 48}, colour), size);
}

// Feeds `bytes` to `tap` in reads of `chunk` on a thread of its own, as a link's reader does.
void read_into(RecordingTap& tap, const QByteArray& bytes, qsizetype chunk) {
    std::thread reader([&] {
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            tap.ingest(byte_span(bytes.mid(at, chunk)));
        }
    });
    reader.join();
}

constexpr qsizetype mib = 1024 * 1024;

// Read `k` of a long run: a frame, then filler up to a mebibyte.
QByteArray mebibyte_read(int k) {
    QByteArray read = frame_of(3000, QColor::fromHsv(k * 7 % 360, 200, 200));
    return read + QByteArray(mib - read.size(), '\0');
}

// Every byte of the FIFO at `path`, read once a writer has opened it, up to its close.
QByteArray drain_fifo(const QString& path) {
    QByteArray got;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    char chunk[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        got.append(chunk, n);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return got;
}

}  // namespace

class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    void tap_gives_the_recording_every_byte();
    void start_failures_data();
    void start_failures();
    void write_failure_stops_the_recording();
    void a_file_deleted_stops_the_recording_data();
    void a_file_deleted_stops_the_recording();
    void disk_that_falls_behind_stops_at_the_cap();
    void long_run_gives_the_queue_back();
};

// Bytes before the recording and after it reach the sink alone; those between reach both, in
// order, and the frames among them are written whole, a frame cut by a new connection left out.
void TestRecorder::tap_gives_the_recording_every_byte() {
    const QList<QByteArray> frames{frame_of(3000), frame_of(4000, Qt::red),
                                   frame_of(5000, Qt::blue), frame_of(6000, Qt::green)};
    const QByteArray before = frame_of(3500) + "boot\r\n";
    const QByteArray during = frames[0] + "log line\n" + frames[1] + frames[2].first(2000);
    const QByteArray after_connection = "\xD9 rest " + frames[3];
    const QByteArray after = frame_of(3300, Qt::yellow);

    QTemporaryDir dir;
    const QString folder = dir.filePath("a/recording");
    KeptBytes sink;
    RecordingTap tap(sink);
    read_into(tap, before, 1000);
    Recorder recorder(folder, 2048);
    QCOMPARE(recorder.start(), QString());
    tap.attach(&recorder);
    read_into(tap, during, 997);
    tap.begin_connection();
    read_into(tap, after_connection, 4096);
    tap.attach(nullptr);
    read_into(tap, after, 100);
    recorder.stop();

    QCOMPARE(recorder.failure(), QString());
    QCOMPARE(sink.kept, before + during + after_connection + after);
    const QByteArray stream = during + after_connection;
    QCOMPARE(file_contents(QDir(folder).filePath(recording_layout::stream_file)), stream);
    const QList<recording_layout::FrameLine> lines = index_lines(folder);
    const QList<QByteArray> written{frames[0], frames[1], frames[3]};
    QCOMPARE(lines.size(), written.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].offset, std::uint64_t(stream.indexOf(written[i])));
        QCOMPARE(file_contents(QDir(folder).filePath(lines[i].file)), written[i]);
    }
    QCOMPARE(recorder.progress().frames, 3u);
    QCOMPARE(recorder.progress().bytes, std::uint64_t(stream.size()));
}

void TestRecorder::start_failures_data() {
    QTest::addColumn<QString>("folder");   // under a scratch folder holding "file"
    QTest::addColumn<QString>("held");     // a file already in it, when not empty
    QTest::addColumn<QString>("failure");  // %1: the folder's path
    QTest::newRow("below a file") << "file/rec"
                                  << ""
                                  << "cannot make the folder %1: Not a directory";
    QTest::newRow("a file in the way") << "file"
                                       << ""
                                       << "cannot make the folder %1: File exists";
    for (const char* name : {"frames.csv", "stream.bin", "frame_000007.jpg"}) {
        QTest::addRow("holds %s", name)
            << "rec" << name << "the folder %1 already holds a recording";
    }
    QTest::newRow("holds other files: taken") << "rec"
                                              << "notes.txt"
                                              << "";
}

// A folder that cannot be made, or that holds a recording already: nothing written to it.
void TestRecorder::start_failures() {
    QFETCH(QString, folder);
    QFETCH(QString, held);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    const QString path = dir.filePath(folder);
    if (!held.isEmpty()) {
        QVERIFY(QDir().mkpath(path));
        QFile file(QDir(path).filePath(held));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
    }
    {
        Recorder recorder(path, 2048);
        QCOMPARE(recorder.start(), failure.isEmpty() ? QString() : failure.arg(path));
        recorder.ingest(byte_span(frame_of(3000)));
    }
    if (!held.isEmpty()) {
        QCOMPARE(file_contents(QDir(path).filePath(held)), QByteArray("mine"));
        QCOMPARE(QDir(path).entryList(QDir::Files).size(), failure.isEmpty() ? 4 : 1);
    }
}

// The second frame's name is taken by a folder: the recording stops with the system's reason,
// the first frame stays whole and indexed, the index ends on a whole line, nothing is left in
// .part, and no byte after the failure is recorded.
void TestRecorder::write_failure_stops_the_recording() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("rec");
    QVERIFY(QDir().mkpath(QDir(folder).filePath("frame_000002.jpg")));
    KeptBytes sink;
    RecordingTap tap(sink);
    Recorder recorder(folder, 2048);
    QCOMPARE(recorder.start(), QString());
    tap.attach(&recorder);
    const QList<QByteArray> frames{frame_of(3000), frame_of(4000, Qt::red),
                                   frame_of(5000, Qt::blue)};
    read_into(tap, frames.join(), 1500);
    QVERIFY(QTest::qWaitFor([&] { return !recorder.failure().isEmpty(); }, 10000));
    read_into(tap, frame_of(6000), 1500);
    tap.attach(nullptr);
    recorder.stop();
    QCOMPARE(recorder.failure(),
             QStringLiteral("cannot write %1/frame_000002.jpg: Is a directory").arg(folder));
    const QList<recording_layout::FrameLine> lines = index_lines(folder);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(file_contents(QDir(folder).filePath(lines[0].file)), frames[0]);
    QCOMPARE(QDir(QDir(folder).filePath(".part")).entryList(QDir::Files | QDir::Hidden),
             QStringList());
    // The stream goes at least as far as the frame that failed, and no further than the bytes
    // before the failure.
    const QByteArray stream = file_contents(QDir(folder).filePath(recording_layout::stream_file));
    QVERIFY(frames.join().startsWith(stream));
    QVERIFY(stream.size() >= frames[0].size() + frames[1].size());
}

void TestRecorder::a_file_deleted_stops_the_recording_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("stream.bin") << QString(recording_layout::stream_file);
    QTest::newRow("frames.csv") << QString(recording_layout::index_file);
}

// Deleted while the recording runs, with no bytes coming: told within about a second, naming
// the file, and nothing more is written; the other file stays as it was.
void TestRecorder::a_file_deleted_stops_the_recording() {
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString folder = dir.filePath("rec");
    KeptBytes sink;
    RecordingTap tap(sink);
    Recorder recorder(folder, 2048);
    QCOMPARE(recorder.start(), QString());
    tap.attach(&recorder);
    read_into(tap, frame_of(3000), 1000);
    QVERIFY(QTest::qWaitFor([&] { return recorder.progress().frames == 1; }));
    const QString path = QDir(folder).filePath(file);
    QVERIFY(QFile::remove(path));
    QVERIFY(QTest::qWaitFor([&] { return !recorder.failure().isEmpty(); }, 5000));
    QCOMPARE(recorder.failure(),
             QStringLiteral("%1 was deleted while it was being written").arg(path));
    read_into(tap, frame_of(4000, Qt::red), 1000);
    tap.attach(nullptr);
    recorder.stop();
    QCOMPARE(recorder.progress().frames, 1u);
    QVERIFY(!QFile::exists(QDir(folder).filePath("frame_000002.jpg")));
}

// The writer held at its first frame (its file in .part is a FIFO no one reads yet) while the
// reads go on: the read that would pass the cap stops the recording, and once the writer goes on
// the stream holds exactly the reads before it.
void TestRecorder::disk_that_falls_behind_stops_at_the_cap() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("rec");
    const QString part = QDir(folder).filePath(FrameFiles::part_folder);
    QVERIFY(QDir().mkpath(part));
    const QString held = QDir(part).filePath(FrameFiles::part_file_name(1));
    QVERIFY(::mkfifo(QFile::encodeName(held).constData(), 0644) == 0);
    Recorder recorder(folder, 2048);
    QCOMPARE(recorder.start(), QString());
    constexpr int fitting = int(Recorder::queue_cap / mib);
    QByteArray fed;
    for (int k = 0; k <= fitting; ++k) {
        const QByteArray read = mebibyte_read(k);
        recorder.ingest(byte_span(read));
        if (k < fitting) {
            fed += read;
        }
    }
    const QString failure = recorder.failure();
    const QByteArray first_frame = drain_fifo(held);
    recorder.stop();

    QCOMPARE(failure, QStringLiteral("the disk did not keep up with the stream (64 MiB waited to "
                                     "be written); the recording ends with the bytes before"));
    QCOMPARE(recorder.failure(), failure);
    QCOMPARE(first_frame, mebibyte_read(0).first(3000));
    QCOMPARE(file_contents(QDir(folder).filePath(recording_layout::stream_file)), fed);
    QCOMPARE(index_lines(folder).size(), fitting);
}

// What the writer has written no longer counts against the cap: a run far longer than it, read
// no faster than the writer keeps up with, records every byte.
void TestRecorder::long_run_gives_the_queue_back() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("rec");
    Recorder recorder(folder, 2048);
    QCOMPARE(recorder.start(), QString());
    constexpr int reads = 100;
    std::uint64_t fed = 0;
    for (int k = 0; k < reads; ++k) {
        recorder.ingest(byte_span(mebibyte_read(k)));
        fed += mib;
        if (k % 16 == 15) {
            QVERIFY(QTest::qWaitFor(
                [&] { return recorder.progress().bytes == fed || !recorder.failure().isEmpty(); },
                10000));
            QCOMPARE(recorder.failure(), QString());
        }
    }
    recorder.stop();
    QCOMPARE(recorder.failure(), QString());
    QCOMPARE(recorder.progress().bytes, fed);
    QCOMPARE(QFileInfo(QDir(folder).filePath(recording_layout::stream_file)).size(), qint64(fed));
    const QList<recording_layout::FrameLine> lines = index_lines(folder);
    QCOMPARE(lines.size(), reads);
    QCOMPARE(lines.last().offset, std::uint64_t(reads - 1) * mib);
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"
