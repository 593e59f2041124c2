// The recording reader against hostile folders: pipes and devices where files belong, lines with
// no end, files far larger than their frames, overlapping frames, CR LF lines; and its background
// job's Cancel.

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "recording/recording_layout.h"
#include "recording/recording_reader.h"

namespace {

// Times as bytes and microseconds, as QCOMPARE shows them.
using Times = QList<QPair<std::uint64_t, std::int64_t>>;

Times as_times(const std::vector<PlaybackTimeline::Point>& points) {
    Times times;
    for (const auto& point : points) {
        times.append({point.bytes, point.us});
    }
    return times;
}

constexpr std::uint64_t frame_size = 100;
constexpr std::uint64_t gap = 20;  // of log text before each frame
constexpr int frame_count = 3;

// Opening with WriteOnly empties a file that is already there, which lets a test write a changed
// frames.csv over the old one. A failed open and a short write both give false.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A folder "rec" of three frames of 100 bytes, 20 bytes apart, and the index lines for them; frame
// k (from 0) came from 10 + 100 k ms to 40 + 100 k ms.
struct Fixture {
    // Makes the folder and the index lines in memory, but no file: a test writes the files it
    // needs itself, after any change to the lines.
    Fixture() {
        QDir(dir.path()).mkdir(QStringLiteral("rec"));
        for (int k = 0; k < frame_count; ++k) {
            recording_layout::FrameLine line;
            line.number = std::uint64_t(k + 1);
            line.file = recording_layout::frame_file_name(line.number);
            // The offsets come out as 20, 140 and 260, so the last frame ends at byte 360.
            line.offset = gap + std::uint64_t(k) * (gap + frame_size);
            line.size = frame_size;
            line.first_byte_us = 10000 + 100000 * k;
            line.last_byte_us = line.first_byte_us + 30000;
            lines.push_back(line);
        }
    }

    // The text is made afresh at each call from the lines, the form and the start as they stand
    // then. A test that changes one of these must call it again, or it writes the old text.
    QByteArray index(const QByteArray& line_end = "\n") const {
        QByteArray text = QByteArray(form == recording_layout::IndexForm::with_formats
                                         ? recording_layout::index_header
                                         : recording_layout::old_index_header) +
                          line_end;
        for (const auto& line : lines) {
            text += recording_layout::format_frame_line(line, began, form).toUtf8() + line_end;
        }
        return text;
    }

    // The times the index gives: each frame's first byte, then its last.
    Times times() const {
        Times points;
        for (const auto& line : lines) {
            // A point counts the bytes that had come by its time, so a frame's first byte counts
            // itself. Frame 1, at offset 20 with 100 bytes, gives 21 bytes at 10000 us and 120
            // bytes at 40000 us.
            points.append({line.offset + 1, line.first_byte_us});
            points.append({line.offset + line.size, line.last_byte_us});
        }
        return points;
    }

    QString folder() const { return dir.filePath(QStringLiteral("rec")); }
    QString stream_path() const { return folder() + QStringLiteral("/stream.bin"); }
    QString index_path() const { return folder() + QStringLiteral("/frames.csv"); }

    // A whole second in UTC, 2027-01-15 08:00:00, so neither the machine's time zone nor a rounded
    // fraction can change the comparison.
    const QDateTime began = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    // Removes the folder and all in it when the fixture goes, so each data row starts from
    // nothing.
    QTemporaryDir dir;
    std::vector<recording_layout::FrameLine> lines;
    recording_layout::IndexForm form = recording_layout::IndexForm::with_formats;
};

// Nothing ever writes to the pipe, so a reader that simply opened it for reading would wait for
// good. The rows that use it fail by hanging as well as by a wrong answer.
bool make_fifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A file of `size` bytes that holds `start` and then nothing (a hole, which reads as zeros).
bool write_sparse(const QString& path, const QByteArray& start, qint64 size) {
    QFile file(path);
    // The resize comes after the write, since a size below the length of the start would cut it
    // off. With the size equal to that length it changes nothing and the result is a plain file.
    return file.open(QIODevice::WriteOnly) && file.write(start) == start.size() &&
           file.resize(size);
}

}  // namespace

// Each test makes its own fixture, so the tests share no state and may run in any order or alone.
class TestRecordingReader : public QObject {
    Q_OBJECT
private slots:
    void hostile_folders_data();
    void hostile_folders();
    void a_cancelled_reading_gives_nothing();
    void the_start_on_the_wall_clock();
};

void TestRecordingReader::hostile_folders_data() {
    // Picks the branches in hostile_folders() that spoil the folder. A word that no branch there
    // knows leaves the folder sound, so a misspelt fault would test nothing.
    QTest::addColumn<QString>("fault");
    // %1 the folder; empty: none
    QTest::addColumn<QString>("failure");
    // Also with %1 for the folder, and empty for none. A warning comes with a recording that can
    // still be used, while a failure comes in place of one.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("timed");  // all the index's times are kept

    // Ends each warning about the index: a bad frames.csv costs the recording its times and its
    // start, not its stream.
    const QString untimed = QStringLiteral("; the recording plays without its times.");
    const QString not_regular =
        QStringLiteral("%1: frames.csv cannot be read: not a regular file") + untimed;
    const QString too_long =
        QStringLiteral("%1: frames.csv line 2 is longer than 4096 bytes") + untimed;
    QTest::newRow("sound") << ""
                           << ""
                           << "" << true;
    // Recordings from before raw frames, whose lines end at the broken reason, still play.
    QTest::newRow("the old form") << "old form"
                                  << ""
                                  << "" << true;
    // This fault meets two conditions below: its beginning selects the old form, and the whole
    // word the CR LF line ends.
    QTest::newRow("the old form, CR LF lines") << "old form crlf"
                                               << ""
                                               << "" << true;
    QTest::newRow("raw frames") << "raw"
                                << ""
                                << "" << true;
    QTest::newRow("a header of neither form")
        << "other header"
        << ""
        << "%1: frames.csv does not begin with its header line" + untimed << false;
    QTest::newRow("CR LF lines") << "crlf"
                                 << ""
                                 << "" << true;
    // The limit itself is still allowed, and the line end does not count towards it; the next row
    // goes one byte over.
    QTest::newRow("a line of 4096 bytes") << "line of 4096"
                                          << ""
                                          << "" << true;
    // The two good lines before the long one are not kept either: the times come whole or not at
    // all.
    QTest::newRow("a line of 4097 bytes")
        << "line of 4097"
        << ""
        << "%1: frames.csv line 4 is longer than 4096 bytes" + untimed << false;
    QTest::newRow("frames overlapping by a byte")
        << "overlap"
        << ""
        << "%1: frames.csv line 3 is out of order: frame 2 comes before the frame above it" +
               untimed
        << false;
    QTest::newRow("frames.csv a FIFO") << "index fifo"
                                       << "" << not_regular << false;
    // The link leads to a device that can be read without end, so the reader has to look at what
    // the link points to before it reads.
    QTest::newRow("frames.csv linked to /dev/zero") << "index zero"
                                                    << "" << not_regular << false;
    QTest::newRow("frames.csv one 100 MB line") << "index long line"
                                                << "" << too_long << false;
    QTest::newRow("frames.csv 20 GB sparse") << "index sparse"
                                             << "" << too_long << false;
    // Here the path given is frames.csv itself, not its folder; the warning and the recording's
    // name must come out the same as for the folder.
    QTest::newRow("frames.csv chosen, a FIFO") << "index fifo chosen"
                                               << "" << not_regular << false;
    // Without its stream there is nothing to play, so this is a failure and no warning. The last
    // two columns are not looked at in such rows.
    QTest::newRow("stream.bin a FIFO") << "stream fifo"
                                       << "%1/stream.bin: not a regular file"
                                       << "" << false;
    QTest::newRow("stream.bin linked to /dev/zero") << "stream zero"
                                                    << "%1/stream.bin: not a regular file"
                                                    << "" << false;
    QTest::newRow("a bare stream that is a FIFO") << "bare fifo"
                                                  << "%1/pipe: not a regular file"
                                                  << "" << false;
    // Only the size is unusual: the frames' places and times in the index stay good, and the
    // reader must report the full size without having to read through the hole.
    QTest::newRow("stream.bin 20 GB sparse") << "stream sparse"
                                             << ""
                                             << "" << true;
    // The framing its frames are found by; JPEG's without the file.
    QTest::newRow("framed by the camera header") << "framing header"
                                                 << ""
                                                 << "" << true;
    QTest::newRow("a framing file of no framing")
        << "framing bad"
        << "%1/framing.txt: no framing: sync= wants HEX,WIDTHxHEIGHT,FORMAT, such as "
           "sync=55555577,320x240,rgb565le"
        << "" << false;
    QTest::newRow("a framing file that is a FIFO") << "framing fifo"
                                                   << "%1/framing.txt: not a regular file"
                                                   << "" << false;
}

// Through the reader as the window and `ostrell --open` use it: each ends at once, with what the
// folder allows, whatever sits where its files belong.
void TestRecordingReader::hostile_folders() {
    QFETCH(QString, fault);
    QFETCH(QString, failure);
    QFETCH(QString, warning);
    QFETCH(bool, timed);

    Fixture fixture;
    QString path = fixture.folder();
    // 20 + 3 * 120 = 380 bytes, which leaves 20 bytes after the end of the last frame at 360.
    const qint64 stream_size = qint64(gap + frame_count * (gap + frame_size));
    if (fault.startsWith(QLatin1String("old form"))) {
        fixture.form = recording_layout::IndexForm::before_formats;
    } else if (fault == "raw") {
        for (auto& line : fixture.lines) {
            line.format = FrameFormat::gray8;
            // 10 x 10 pixels of one byte each make the 100 bytes of frame_size, so the line's size
            // and format agree.
            line.width = 10;
            line.height = 10;
            // Frame 1 gets 4294967296, the first number that does not fit in 32 bits, so the index
            // must carry wider sequence numbers.
            line.sequence = 4294967295ULL + line.number;
        }
    }
    // Taken after the form and the raw fields are set. The branches below that change a line after
    // this make the text again.
    QByteArray index = fixture.index();
    if (fault == "crlf" || fault == "old form crlf") {
        index = fixture.index("\r\n");
    } else if (fault == "other header") {
        // Replaces the text before the first line end and keeps the line end, so the frame lines
        // below stay as they were.
        index.replace(0, index.indexOf('\n'), "number,file,offset,size");
    } else if (fault == "line of 4096" || fault == "line of 4097") {
        // Padded through the last frame's broken reason, the one free text.
        auto& last = fixture.lines.back();
        // The length with an empty reason. Each x put into the reason then adds one byte, so
        // length - bare of them bring the line to 4096, or to 4097 when the comparison adds one.
        const auto bare = recording_layout::format_frame_line(last, fixture.began).size();
        const qsizetype length = qsizetype(longest_index_line) + (fault == "line of 4097");
        last.broken = QString(length - bare, u'x');
        index = fixture.index();
        // Checks the fixture before the reader sees it: element 0 is the header, so element 3 is
        // the last frame's line.
        QCOMPARE(index.split('\n')[3].size(), length);
    } else if (fault == "overlap") {
        // Frame 1 fills bytes 20 to 119, and frame 2 now begins at 119, its last byte, in place of
        // 140.
        fixture.lines[1].offset = fixture.lines[0].offset + frame_size - 1;
        index = fixture.index();
    }
    QVERIFY(write_sparse(fixture.stream_path(), QByteArray(int(stream_size), 'j'),
                         fault == "stream sparse" ? 20LL << 30 : stream_size));
    if (fault == "index fifo" || fault == "index fifo chosen") {
        QVERIFY(make_fifo(fixture.index_path()));
        if (fault == "index fifo chosen") {
            path = fixture.index_path();
        }
    } else if (fault == "index zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fixture.index_path()));
    } else if (fault == "index long line" || fault == "index sparse") {
        // After the header line come only zeros, up to 100 MB or 20 GB, so a reader that looked
        // for the line's end without a limit would take all of it into memory.
        QVERIFY(write_sparse(fixture.index_path(),
                             QByteArray(recording_layout::index_header) + '\n',
                             fault == "index sparse" ? 20LL << 30 : 100LL << 20));
    } else {
        QVERIFY(write_file(fixture.index_path(), index));
    }
    const QString framing_path = fixture.folder() + QStringLiteral("/framing.txt");
    if (fault == "framing header" || fault == "framing bad") {
        QVERIFY(write_file(framing_path, fault == "framing bad" ? "sync=55\n" : "header\n"));
    } else if (fault == "framing fifo") {
        QVERIFY(make_fifo(framing_path));
    }
    if (fault == "stream fifo" || fault == "stream zero") {
        // The regular file written above has to go first, since neither mkfifo nor a link replaces
        // a name that exists.
        QVERIFY(QFile::remove(fixture.stream_path()));
        QVERIFY(fault == "stream fifo"
                    ? make_fifo(fixture.stream_path())
                    : QFile::link(QStringLiteral("/dev/zero"), fixture.stream_path()));
    } else if (fault == "bare fifo") {
        path = fixture.folder() + QStringLiteral("/pipe");
        QVERIFY(make_fifo(path));
    }

    JobProgress progress;
    // Gives either the text of a failure or a Recording; a warning travels inside the latter.
    const auto read = read_recording(path, &progress);
    if (!failure.isEmpty()) {
        QCOMPARE(std::get<QString>(read), failure.arg(fixture.folder()));
        return;
    }
    QVERIFY(std::holds_alternative<Recording>(read));
    const Recording& recording = std::get<Recording>(read);
    // An empty text has no %1, and arg() would complain about that in the test's output, so it is
    // not called for one.
    QCOMPARE(recording.warning, warning.isEmpty() ? QString() : warning.arg(fixture.folder()));
    QCOMPARE(recording.stream_size,
             std::uint64_t(fault == "stream sparse" ? 20LL << 30 : stream_size));
    QCOMPARE(as_times(recording.times), timed ? fixture.times() : Times());
    QCOMPARE(recording.began, timed ? fixture.began : QDateTime());
    QCOMPARE(recording.name, QStringLiteral("rec"));
    if (fault != "bare fifo") {
        // Without framing.txt the reader falls back to JPEG. For the header the expected value
        // comes from parse_framing() itself, so this checks that the file is used, not what the
        // word means.
        QCOMPARE(recording.framing,
                 fault == "framing header" ? parse_framing("header").framing : Framing::jpeg);
    }
}

// When the recording began: the first line's ISO time less its microseconds, to the millisecond
// the writer put down; none when that time is no time, or for a bare stream.
void TestRecordingReader::the_start_on_the_wall_clock() {
    Fixture fixture;
    // 12.345 ms after 09:15:02.500 is 09:15:02.512345, which the line holds as .512. Taking 12345
    // us off that gives .499655, yet the start must come back as exactly .500.
    fixture.lines[0].first_byte_us = 12345;
    const QDateTime began(QDate(2027, 1, 2), QTime(9, 15, 2, 500), Qt::UTC);
    // Built here and not by fixture.index(), which would write the fixture's own start into the
    // lines.
    QByteArray index = QByteArray(recording_layout::index_header) + '\n';
    for (const auto& line : fixture.lines) {
        index += recording_layout::format_frame_line(line, began).toUtf8() + '\n';
    }
    QVERIFY(index.contains(",2027-01-02T09:15:02.512Z,12345,"));
    QVERIFY(write_file(fixture.stream_path(), QByteArray(1000, 'j')));
    QVERIFY(write_file(fixture.index_path(), index));
    QCOMPARE(std::get<Recording>(read_recording(fixture.folder())).began, began);
    // A folder of frames without stream.bin knows it as well.
    for (const auto& line : fixture.lines) {
        QVERIFY(write_file(fixture.folder() + u'/' + line.file, QByteArray(int(line.size), 'f')));
    }
    // With the stream gone, the frame files just written are all the reader has. The stream is put
    // back below for the next case.
    QVERIFY(QFile::remove(fixture.stream_path()));
    QCOMPARE(std::get<Recording>(read_recording(fixture.folder())).began, began);
    QVERIFY(write_file(fixture.stream_path(), QByteArray(1000, 'j')));

    // Spoils the ISO time of the first line alone and leaves its microseconds, so the start is
    // lost while all six times remain.
    index.replace("2027-01-02T09:15:02.512Z", "noon");
    QVERIFY(write_file(fixture.index_path(), index));
    const auto garbled = std::get<Recording>(read_recording(fixture.folder()));
    QVERIFY(!garbled.began.isValid());
    QCOMPARE(as_times(garbled.times).size(), 2 * frame_count);

    // Lies beside the folder "rec" and not in it, so no frames.csv stands next to it.
    const QString bare = fixture.dir.filePath(QStringLiteral("camera.bin"));
    QVERIFY(write_file(bare, QByteArray(1000, 'j')));
    QVERIFY(!std::get<Recording>(read_recording(bare)).began.isValid());
}

// Cancelled, the reader stops with no times, and the job hands nothing back.
void TestRecordingReader::a_cancelled_reading_gives_nothing() {
    Fixture fixture;
    QVERIFY(write_file(fixture.stream_path(), QByteArray(1000, 'j')));
    QVERIFY(write_file(fixture.index_path(), fixture.index()));
    JobProgress progress;
    // Cancelled before the reading starts, so the outcome does not hang on how fast the reader is.
    // It still returns a Recording, but one without times.
    progress.cancel();
    const auto read = read_recording(fixture.folder(), &progress);
    QVERIFY(std::get<Recording>(read).times.empty());

    // Declared before the job, whose callback holds a reference to it, so that it outlives the
    // job.
    int results = 0;
    RecordingReadJob job([&](RecordingReadJob::Result) { ++results; });
    job.start(fixture.folder());
    QVERIFY(job.busy());
    // No event loop runs between start and cancel, and busy() must turn false at once, without
    // waiting for the work to end.
    job.cancel();
    QVERIFY(!job.busy());
    // The same job must be usable again straight after a cancel. Of the two starts only this one
    // may reach the callback.
    job.start(fixture.folder());
    QTRY_COMPARE(results, 1);
    QCOMPARE(job.per_mille(), 1000);
    QTest::qWait(50);  // the first, cancelled, result would have come by now too
    QCOMPARE(results, 1);
}

QTEST_MAIN(TestRecordingReader)
#include "test_recording_reader.moc"
