// A recording folder of frames and frames.csv without stream.bin, as ostrell-capture writes it
// unless asked for the stream: read by the real reader and played by the real playback source.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "capture/byte_sink.h"
#include "common/byte_view.h"
#include "recording/playback_source.h"
#include "recording/recording_layout.h"
#include "recording/recording_reader.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"

namespace {

using Point = PlaybackTimeline::Point;

class KeptBytes final : public ByteSink {
public:
    void ingest(std::span<const std::uint8_t> bytes) override { kept += to_byte_array(bytes); }
    QByteArray kept;
};

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Frames 1 to 3 in the folder, each named at an offset of a stream that is not there; frame k
// (from 0) came from 0.1 + 0.2 k s to 0.14 + 0.2 k s.
struct FramesFolder {
    FramesFolder() {
        QDir(dir.path()).mkdir(QStringLiteral("rec"));
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int k = 0; k < 3; ++k) {
            frames << encode_jpeg(solid_image({64, 48}, colours[k]), 2000 + 100 * k);
            recording_layout::FrameLine line;
            line.number = std::uint64_t(k + 1);
            line.file = recording_layout::frame_file_name(line.number);
            line.offset = std::uint64_t(100 + 5000 * k);
            line.size = std::uint64_t(frames.last().size());
            line.first_byte_us = 100000 + 200000 * k;
            line.last_byte_us = line.first_byte_us + 40000;
            lines << line;
            if (!write_file(QDir(folder()).filePath(line.file), frames.last())) {
                qFatal("cannot write a frame");
            }
        }
    }

    // frames.csv with `lines`.
    void write_index() const {
        QByteArray index = QByteArray(form == recording_layout::IndexForm::with_formats
                                          ? recording_layout::index_header
                                          : recording_layout::old_index_header) +
                           '\n';
        for (const auto& line : lines) {
            index +=
                recording_layout::format_frame_line(line, QDateTime::currentDateTimeUtc(), form)
                    .toUtf8() +
                '\n';
        }
        if (!write_file(QDir(folder()).filePath(recording_layout::index_file), index)) {
            qFatal("cannot write the index");
        }
    }

    QString folder() const { return dir.filePath(QStringLiteral("rec")); }

    QTemporaryDir dir;
    QList<QByteArray> frames;
    QList<recording_layout::FrameLine> lines;
    recording_layout::IndexForm form = recording_layout::IndexForm::with_formats;
};

}  // namespace

class TestFramesAlone : public QObject {
    Q_OBJECT
private slots:
    void frames_play_one_after_the_other_at_their_times();
    void frames_left_out_data();
    void frames_left_out();
    void the_framing_of_frames_alone();
};

// The frames' files laid end to end, each frame's bytes at its recorded times: by 0.15 s the
// first frame is whole and nothing of the second has come; by 0.35 s the second too.
void TestFramesAlone::frames_play_one_after_the_other_at_their_times() {
    FramesFolder folder;
    folder.write_index();
    const auto read = read_recording(folder.folder());
    QVERIFY(std::holds_alternative<Recording>(read));
    const Recording& recording = std::get<Recording>(read);
    QCOMPARE(recording.warning, QString());
    QCOMPARE(recording.stream_size, std::uint64_t(folder.frames.join().size()));
    const std::uint64_t a = folder.frames[0].size();
    const std::uint64_t b = a + folder.frames[1].size();
    const std::vector<Point> times{{1, 100000}, {a, 140000},     {a + 1, 300000},
                                   {b, 340000}, {b + 1, 500000}, {recording.stream_size, 540000}};
    QCOMPARE(recording.times.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        QCOMPARE(recording.times[i].bytes, times[i].bytes);
        QCOMPARE(recording.times[i].us, times[i].us);
    }

    ManualClock clock;
    const double start = clock.seconds;
    auto control = std::make_shared<PlaybackControl>(clock, 1.0);
    PlaybackSource source(recording, 115200, control);
    QCOMPARE(source.open({}), QString());
    KeptBytes sink;
    // Plays what is due by `seconds`; true once the source has ended.
    const auto play_until = [&](double seconds) {
        clock.seconds = start + seconds;
        for (int pass = 0; pass < 20; ++pass) {
            if (const auto end = source.read_pass(sink)) {
                return end->source_ended;
            }
        }
        return false;
    };
    QVERIFY(!play_until(0.15));
    QCOMPARE(sink.kept, folder.frames[0]);
    QVERIFY(!play_until(0.35));
    QCOMPARE(sink.kept, folder.frames[0] + folder.frames[1]);
    QVERIFY(play_until(1.0));
    QCOMPARE(sink.kept, folder.frames.join());
}

void TestFramesAlone::frames_left_out_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<int>>("played");  // the frames played, by index; none: an error
    QTest::addColumn<QString>("message");    // %1: the folder; empty: no warning
    const QString no_stream = QStringLiteral("%1: the folder holds no stream.bin");
    QTest::newRow("no frames.csv") << "no index" << QList<int>{} << no_stream;
    QTest::newRow("frames.csv without a frame")
        << "header only" << QList<int>{} << no_stream + ", and frames.csv names no frame to play";
    QTest::newRow("no frame there") << "no frames" << QList<int>{}
                                    << no_stream + ", and none of the frames its frames.csv names";
    const QString left_out = QStringLiteral(
        "%1: 1 of the frames frames.csv names are missing or not the size it gives; the others "
        "play without them.");
    QTest::newRow("a frame missing") << "missing" << QList<int>{0, 2} << left_out;
    QTest::newRow("a frame cut short") << "cut" << QList<int>{0, 2} << left_out;
    QTest::newRow("a file outside the folder") << "outside" << QList<int>{0, 2} << left_out;
    // Written to after the folder was read: the frame plays as it was.
    QTest::newRow("a frame that grew") << "grew" << QList<int>{0, 1, 2} << "";
    // An index from before raw frames names its frames as well.
    QTest::newRow("the old form") << "old form" << QList<int>{0, 1, 2} << "";
}

// A frame that is not there as its line says is left out and counted; with no frame to play,
// the folder cannot be played, and says why.
void TestFramesAlone::frames_left_out() {
    QFETCH(QString, fault);
    QFETCH(QList<int>, played);
    QFETCH(QString, message);
    FramesFolder folder;
    const QDir dir(folder.folder());
    const QString second = dir.filePath(folder.lines[1].file);
    if (fault == "header only") {
        folder.lines.clear();
    } else if (fault == "old form") {
        folder.form = recording_layout::IndexForm::before_formats;
    } else if (fault == "no frames") {
        for (const auto& line : folder.lines) {
            QVERIFY(QFile::remove(dir.filePath(line.file)));
        }
    } else if (fault == "missing") {
        QVERIFY(QFile::remove(second));
    } else if (fault == "cut") {
        QVERIFY(write_file(second, folder.frames[1].chopped(1)));
    } else if (fault == "outside") {
        QVERIFY(QFile::rename(second, folder.dir.filePath(folder.lines[1].file)));
        folder.lines[1].file = QStringLiteral("../") + folder.lines[1].file;
    }
    if (fault != "no index") {
        folder.write_index();
    }
    const auto read = read_recording(folder.folder());
    const QString expected = message.isEmpty() ? QString() : message.arg(folder.folder());
    if (played.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(read));
        QCOMPARE(std::get<QString>(read), expected);
        return;
    }
    QVERIFY(std::holds_alternative<Recording>(read));
    const Recording& recording = std::get<Recording>(read);
    QCOMPARE(recording.warning, expected);
    if (fault == "grew") {
        QVERIFY(write_file(second, folder.frames[1] + "more"));
    }
    ManualClock clock;
    PlaybackSource source(recording, 115200, std::make_shared<PlaybackControl>(clock, 0.0));
    QCOMPARE(source.open({}), QString());
    KeptBytes sink;
    std::optional<ReadFailure> end;
    while (!(end = source.read_pass(sink))) {
    }
    QVERIFY(end->source_ended);
    QByteArray expected_bytes;
    for (const int k : played) {
        expected_bytes += folder.frames[k];
    }
    QCOMPARE(sink.kept, expected_bytes);
}

// Frames alone are their payloads without what framed them: JPEGs after a sync word and length
// play as JPEGs, and raw frames, whose pixels cannot be found laid end to end, are refused.
void TestFramesAlone::the_framing_of_frames_alone() {
    FramesFolder folder;
    folder.write_index();
    const QString framing = QDir(folder.folder()).filePath(recording_layout::framing_file);
    QVERIFY(write_file(framing, "sync-length=FFAA,u32le,jpeg\n"));
    const auto jpegs = read_recording(folder.folder());
    QVERIFY(std::holds_alternative<Recording>(jpegs));
    QCOMPARE(std::get<Recording>(jpegs).framing, Framing::jpeg);
    QCOMPARE(std::get<Recording>(jpegs).pieces.size(), std::size_t(3));

    QVERIFY(write_file(framing, "header\n"));
    const auto raw = read_recording(folder.folder());
    QCOMPARE(std::get<QString>(raw),
             folder.folder() +
                 ": the folder holds no stream.bin, and its raw frames are found only in it");
}

QTEST_GUILESS_MAIN(TestFramesAlone)
#include "test_frames_alone.moc"
