/*
 * Feeds made-up camera output into CaptureState, or straight into ConsoleLog, and checks the
 * console lines that come out: their text, kind, time and number. One sample stream with its
 * expected lines serves two tests, which cut it into reads of every size and which record it and
 * play it back. The other tests use small streams of their own for framing, line cutting, sent
 * lines, the limits on what is kept and the texts for the view and the file. Time comes from a
 * manual clock, so a test sets it before the bytes or sent line that should carry it.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "console/console_text.h"
#include "frames/framing.h"
#include "recording/playback_source.h"
#include "recording/recording_reader.h"
#include "recording/recording_writer.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"

namespace {

using Kind = ConsoleLineKind;

// A line as a test expects it: its kind, its text and where its first byte lies in the stream.
struct Expected {
    Kind kind;
    QString text;
    qsizetype first_byte;
    // Stays 0 for lines that are not frames, which is also what the console line is expected to
    // hold.
    std::uint64_t frame_number = 0;
};

// What a camera board prints: a boot log (one line in colour), frames, a reply, numbers, stray
// bytes, a line that a frame cuts in two and one still arriving.
struct Board {
    QByteArray stream;
    std::vector<Expected> lines;
    QString in_progress;
};

// Builds the stream and its expected lines side by side. An expected line is mostly pushed before
// its bytes are appended, so that `s.size()` is the offset of its first byte; keep that order when
// adding lines.
Board board_stream() {
    const QByteArray jpeg = encode_jpeg(solid_image({32, 24}, Qt::darkCyan), 700);
    const QString frame_text = QStringLiteral("frame #%1: JPEG 32x24, 700 bytes");
    Board board;
    QByteArray& s = board.stream;
    const auto text = [&](const char* bytes) { s += bytes; };
    text("boot: cam v1.2\r\n");
    board.lines.push_back({Kind::text, "boot: cam v1.2", 0});
    // The colour code goes in before the offset is taken. The boot line fills bytes 0 to 15 and
    // the code 16 to 22, so the sensor line is expected to begin at byte 23, with its first
    // visible character.
    text("\x1b[0;32m");
    board.lines.push_back({Kind::text, "I (12) sensor: id=0x2640", s.size()});
    text("I (12) sensor: id=0x2640\x1b[0m\n\n");
    // An empty line has no byte but its line end, so it begins at the second of the two newlines,
    // the last byte appended so far.
    board.lines.push_back({Kind::text, "", s.size() - 1});
    board.lines.push_back({Kind::frame, frame_text.arg(1), s.size(), 1});
    s += jpeg;
    board.lines.push_back({Kind::text, "temp=21.5", s.size()});
    text("temp=21.5\n");
    board.lines.push_back({Kind::binary, "5 bytes: 00 01 02 ff 80", s.size()});
    // The length is given because the run starts with a zero byte, at which a plain C string would
    // end. The CR LF after it ends the run and adds no empty line.
    s += QByteArray("\x00\x01\x02\xff\x80\r\n", 7);
    // Remembered because the line is listed only after the frame that cuts it: lines stand in the
    // order they complete, but this one keeps the time of its first byte.
    const qsizetype cut_line = s.size();
    text("exposure: 1");
    board.lines.push_back({Kind::frame, frame_text.arg(2), s.size(), 2});
    s += jpeg;
    text("20\r");
    board.lines.push_back({Kind::text, "exposure: 120", cut_line});
    // The CR above already ended the exposure line. The LF that comes first here belongs to that
    // same line end, so this line begins one byte later and no empty line lies between them.
    board.lines.push_back({Kind::text, "camera: quality wants 1 to 100", s.size() + 1});
    text("\ncamera: quality wants 1 to 100\r\n");
    board.lines.push_back({Kind::text, "fps:29.8,gain:3 caf\u00e9 ", s.size()});
    text("fps:29.8,gain:3 caf\xc3\xa9 ");
    // A sequence cut short by a line end: one maximal part in hex, and the line end ends it.
    board.lines.push_back({Kind::binary, "2 bytes: e2 82", s.size()});
    text("\xe2\x82\n");
    // Without a line end this prompt never completes, so it is expected as the line in progress
    // and not among the lines.
    text("> ");
    board.in_progress = "> ";
    return board;
}

// Seconds on the test's clock of read `index`: a millisecond apart.
double read_seconds(qsizetype index) {
    return 1000.0 + double(index) * 0.001;
}

}  // namespace

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void lines_times_and_frames_in_reads_of_every_size();
    void a_recording_plays_back_the_same_console();
    void raw_frames_leave_out_their_framing();
    void frame_lines_say_what_the_frame_was_data();
    void frame_lines_say_what_the_frame_was();
    void a_line_completes_with_its_read_data();
    void a_line_completes_with_its_read();
    void long_lines_and_runs_are_cut();
    void sent_lines_keep_their_order_and_clear_empties();
    void keeps_the_newest_lines();
    void frame_lines_count_their_text_to_the_most_kept();
    void texts_of_the_view_and_the_file();
};

void TestConsole::lines_times_and_frames_in_reads_of_every_size() {
    const Board board = board_stream();
    const auto bytes = byte_span(board.stream);
    // Runs from one byte per read up to the whole stream in one read, so that each line end,
    // escape code, UTF-8 character and frame marker gets split at each point it can be.
    for (qsizetype chunk = 1; chunk <= board.stream.size(); ++chunk) {
        ManualClock clock;
        CaptureState capture(clock);
        for (qsizetype at = 0, read = 0; at < board.stream.size(); at += chunk, ++read) {
            clock.seconds = read_seconds(read);
            capture.ingest(bytes.subspan(std::size_t(at),
                                         std::size_t(std::min(chunk, board.stream.size() - at))));
        }
        const ConsoleView view = capture.console_view(0);
        QCOMPARE(view.lines.size(), board.lines.size());
        for (std::size_t i = 0; i < board.lines.size(); ++i) {
            const Expected& expected = board.lines[i];
            const ConsoleLine& line = view.lines[i];
            // A line carries the time of the read that brought its first byte, and the integer
            // division finds that read: with reads of 7 bytes, byte 23 comes in read 3, at
            // 1000.003 seconds.
            const std::int64_t time_us = clock.utc_us(read_seconds(expected.first_byte / chunk));
            if (line.text != expected.text || line.kind != expected.kind ||
                line.time_us != time_us || line.frame_number != expected.frame_number ||
                line.number != i + 1) {
                // Printed before failing, since the read size and the line index are needed to
                // repeat the case.
                qWarning() << "reads of" << chunk << "line" << i << line.text << int(line.kind)
                           << line.time_us - time_us << line.frame_number << line.number;
                QFAIL("a line differs");
            }
        }
        QVERIFY(view.in_progress);
        QCOMPARE(view.in_progress->text, board.in_progress);
        // The lines after one already taken are the rest, for a reader that takes each once.
        const auto after = capture.console_lines_after(4);
        QCOMPARE(after.size(), board.lines.size() - 4);
        QCOMPARE(after.front().number, 5u);
    }
}

// The board recorded as the window records it, then played back as fast as it goes: the same
// lines, the frames' at their live times, the text between them at the recording's times.
void TestConsole::a_recording_plays_back_the_same_console() {
    const Board board = board_stream();
    const auto bytes = byte_span(board.stream);
    QTemporaryDir folder;
    ManualClock clock;
    CaptureState live(clock);
    // The recording's zero: the writer is fed times relative to this, while the console's lines
    // carry absolute ones.
    const std::int64_t began_us = clock.utc_us(read_seconds(0));
    {
        RecordingWriter::Settings settings;
        settings.min_size = 100;
        RecordingWriter writer(QDir(folder.path()), settings, folder.filePath("stream.bin"),
                               QDateTime::fromMSecsSinceEpoch(began_us / 1000, Qt::UTC));
        constexpr qsizetype chunk = 7;
        for (qsizetype at = 0, read = 0; at < board.stream.size(); at += chunk, ++read) {
            clock.seconds = read_seconds(read);
            const auto piece = bytes.subspan(
                std::size_t(at), std::size_t(std::min(chunk, board.stream.size() - at)));
            // Console and writer get the same piece at the same clock reading, so the live times
            // and the recorded ones can be compared.
            live.ingest(piece);
            QCOMPARE(writer.feed(piece, clock.utc_us(clock.seconds) - began_us), QString());
        }
        QCOMPARE(writer.finish(), QString());
    }
    auto read = read_recording(folder.path());
    QVERIFY(std::holds_alternative<Recording>(read));
    // Never moved during playback, so frame times that match the live ones can't come from this
    // clock.
    ManualClock play_clock;
    CaptureState played(play_clock);
    PlaybackSource source(std::get<Recording>(std::move(read)), 115200,
                          std::make_shared<PlaybackControl>(play_clock, 0.0));
    QCOMPARE(source.open({}), std::optional(QString()));
    // Hands over the recorded arrival times before the first byte is played.
    played.begin_connection(source.recorded_arrivals());
    // Ends on the count of bytes, not on the source's end: each pass up to the last byte must
    // return false.
    while (played.stats().total_bytes < std::uint64_t(board.stream.size())) {
        QVERIFY(!source.read_pass(played));
    }

    const ConsoleView was = live.console_view(0);
    const ConsoleView is = played.console_view(0);
    QCOMPARE(is.lines.size(), was.lines.size());
    std::int64_t frame_before_us = began_us;
    for (std::size_t i = 0; i < was.lines.size(); ++i) {
        QCOMPARE(is.lines[i].kind, was.lines[i].kind);
        QCOMPARE(is.lines[i].text, was.lines[i].text);
        QCOMPARE(is.lines[i].frame_number, was.lines[i].frame_number);
        // Only a frame's time must match exactly. For text, the checks after the loop cover just
        // the first line and the one in progress, which may not be earlier than the last frame.
        if (was.lines[i].kind == Kind::frame) {
            QCOMPARE(is.lines[i].time_us, was.lines[i].time_us);
            frame_before_us = was.lines[i].time_us;
        }
    }
    QCOMPARE(is.lines.front().time_us, began_us);
    QCOMPARE(is.in_progress->text, was.in_progress->text);
    QVERIFY(is.in_progress->time_us >= frame_before_us);
}

void TestConsole::raw_frames_leave_out_their_framing() {
    ManualClock clock;
    CaptureState capture(clock);
    capture.set_framing(parse_framing("sync=AA55,4x2,rgb565le").framing);
    QByteArray stream = "frame done\n";
    // The two sync bytes, then 4 x 2 pixels of 2 bytes each. The frame's line must say 16 bytes,
    // not 18, and the sync word must not show up as a binary line.
    stream += QByteArray("\xAA\x55", 2) + QByteArray(16, '\x07');
    stream += "ok\n";
    // A sync word's first byte at the end of a read waits, and turns out to be text.
    stream += "\xAA";
    for (const char byte : stream) {
        capture.ingest(byte_span(QByteArray(1, byte)));
    }
    // The byte after AA is 21 and not 55, so no frame begins. AA alone is not valid UTF-8, and the
    // `!` is counted into the same binary run, which the newline ends.
    capture.ingest(byte_span(QByteArray("!\n")));
    const auto lines = capture.console_lines_after(0);
    QStringList texts;
    for (const ConsoleLine& line : lines) {
        texts << line.text;
    }
    QCOMPARE(texts, QStringList({"frame done", "frame #1: RGB565LE 4x2, 16 bytes", "ok",
                                 "2 bytes: aa 21"}));
}

void TestConsole::frame_lines_say_what_the_frame_was_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<std::uint64_t>("number");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<bool>("given_up");
    QTest::addColumn<QString>("text");
    const QByteArray jpeg = encode_jpeg(solid_image({640, 480}, Qt::darkCyan), 20694);
    const auto jpeg_format = int(FrameFormat::jpeg);
    // A JPEG's row leaves the size unset: the 640x480 in the expected text has to come from the
    // bytes themselves.
    QTest::newRow("jpeg") << jpeg << jpeg_format << QSize() << std::uint64_t(31) << false << false
                          << "frame #31: JPEG 640x480, 20,694 bytes";
    // Frame numbers are not grouped, sizes are.
    QTest::newRow("jpeg, broken, numbered past a thousand")
        << jpeg << jpeg_format << QSize() << std::uint64_t(123456) << true << false
        << "frame #123456: JPEG 640x480, 20,694 bytes, broken";
    // Only a start marker, filler and an end marker: 2 + 120 + 2 = 124 bytes. The line then leaves
    // the size out instead of showing 0x0.
    QByteArray headless("\xff\xd8", 2);
    headless += QByteArray(120, '\x11') + QByteArray("\xff\xd9", 2);
    QTest::newRow("jpeg without a header to read a size from")
        << headless << jpeg_format << QSize() << std::uint64_t(2) << true << false
        << "frame #2: JPEG, 124 bytes, broken";
    QTest::newRow("raw") << QByteArray(16, '\x07') << int(FrameFormat::rgb565le) << QSize(4, 2)
                         << std::uint64_t(1) << false << false
                         << "frame #1: RGB565LE 4x2, 16 bytes";
    QTest::newRow("raw, its name upper case whole")
        << QByteArray(1048576, '\x07') << int(FrameFormat::bayer_rggb8) << QSize(1024, 1024)
        << std::uint64_t(9) << false << false << "frame #9: BAYER_RGGB8 1024x1024, 1,048,576 bytes";
    QTest::newRow("given up") << QByteArray() << jpeg_format << QSize() << std::uint64_t(0) << false
                              << true << "frame given up: no end within 1,048,576 bytes";
}

// A frame's line is kept as what the frame was and written when handed out.
void TestConsole::frame_lines_say_what_the_frame_was() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(std::uint64_t, number);
    QFETCH(bool, broken);
    QFETCH(bool, given_up);
    QFETCH(QString, text);
    FoundFrame found;
    found.offset = 5000;
    found.bytes = byte_span(bytes);
    found.format = FrameFormat(format);
    // An unset QSize is -1 x -1. Without the clamp to 0 the cast to unsigned would give
    // 4294967295.
    found.width = std::uint32_t(std::max(size.width(), 0));
    found.height = std::uint32_t(std::max(size.height(), 0));
    found.given_up = given_up;
    if (broken) {
        found.fault = FrameFault{FrameFaultKind::no_scan};
    }
    const ConsoleFrame frame = console_frame(found, number);
    QCOMPARE(console_frame_text(frame.facts), text);

    ConsoleNews news;
    // The 77 is the time that must come out as the line's `time_us`.
    news.items.push_back({ConsoleNews::Kind::frame, 0, 0, frame.begin, 77, {}, frame});
    ConsoleLog log;
    log.apply(news);
    const auto lines = log.lines_after(0);
    QCOMPARE(lines.size(), 1u);
    // The first line of a fresh log has number 1. A frame given up has no frame number, so its
    // line holds 0.
    QCOMPARE(lines[0], (ConsoleLine{1, 77, Kind::frame, text, given_up ? 0 : number}));
}

void TestConsole::a_line_completes_with_its_read_data() {
    QTest::addColumn<QString>("framing");
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("jpeg") << "jpeg" << QByteArray("boot: ok\n");
    QTest::newRow("jpeg, a start may follow") << "jpeg" << QByteArray("boot: ok\n\xff");
    QTest::newRow("jpeg, FF D8 may begin one") << "jpeg" << QByteArray("boot: ok\n\xff\xd8");
    QTest::newRow("sync word") << "sync=AA55,4x2,rgb565le" << QByteArray("boot: ok\n");
    QTest::newRow("sync word, its first byte may follow")
        << "sync=AA55,4x2,rgb565le" << QByteArray("boot: ok\n\xaa");
    QTest::newRow("camera header") << "header" << QByteArray("boot: ok\r\n");
}

// The finder holds back only what may begin a frame: a line whose end has come is complete.
void TestConsole::a_line_completes_with_its_read() {
    QFETCH(QString, framing);
    QFETCH(QByteArray, read);
    ManualClock clock;
    CaptureState capture(clock);
    capture.set_framing(parse_framing(framing.toStdString()).framing);
    capture.ingest(byte_span(read));
    const auto lines = capture.console_lines_after(0);
    // One line after a single read, with nothing fed later to push it out; the bytes held back
    // behind it make no line of their own.
    QCOMPARE(lines.size(), 1u);
    QCOMPARE(lines[0].text, "boot: ok");
}

void TestConsole::long_lines_and_runs_are_cut() {
    ManualClock clock;
    CaptureState capture(clock);
    // With a longest line of 4,096 this is 8,197 characters and no line end: two full lines and a
    // rest of 5.
    const QByteArray endless(longest_console_line * 2 + 5, 'x');
    capture.ingest(byte_span(endless));
    // 4,099 bytes: one full run of 4,096 becomes a line and 3 bytes stay in progress.
    QByteArray noise(longest_console_line + 3, '\x01');
    capture.ingest(byte_span(noise));
    const auto lines = capture.console_lines_after(0);
    QCOMPARE(lines.size(), 4u);
    QCOMPARE(lines[0].text.size(), qsizetype(longest_console_line));
    QCOMPARE(lines[1].text.size(), qsizetype(longest_console_line));
    // The rest of the endless line, ended by the run that follows it.
    QCOMPARE(lines[2].text, QString(5, 'x'));
    QVERIFY(lines[3].text.startsWith(QStringLiteral("4,096 bytes: 01 01")));
    // The count covers the whole run, but its hex is cut short, which the ellipsis shows.
    QVERIFY(lines[3].text.endsWith(QStringLiteral(" …")));
    QCOMPARE(capture.console_view(0).in_progress->text, "3 bytes: 01 01 01");
}

void TestConsole::sent_lines_keep_their_order_and_clear_empties() {
    ManualClock clock;
    CaptureState capture(clock);
    capture.ingest(byte_span(QByteArray("> ")));
    clock.seconds = 1001.0;
    // The line end that was sent is not part of the line's text. Both sent lines come before the
    // prompt's line, which began earlier but completes only with the read below.
    capture.add_sent_line("quality 500\r\n");
    capture.add_sent_line(QByteArray("\x00\xff", 2));
    capture.ingest(byte_span(QByteArray("camera: quality wants 1 to 100\n")));
    const auto lines = capture.console_lines_after(0);
    QCOMPARE(lines.size(), 3u);
    QCOMPARE(lines[0].kind, Kind::sent);
    QCOMPARE(lines[0].text, "quality 500");
    QCOMPARE(lines[0].time_us, clock.utc_us(1001.0));
    QCOMPARE(lines[1].kind, Kind::sent);
    QCOMPARE(lines[1].text, "2 bytes: 00 ff");
    // The prompt began before the line was sent.
    QCOMPARE(lines[2].text, "> camera: quality wants 1 to 100");
    QCOMPARE(lines[2].time_us, clock.utc_us(1000.0));

    const std::uint64_t before = capture.console_generation();
    // Left unfinished on purpose: the reset must drop it too, or the next line would read "half a
    // line" instead of "ne".
    capture.ingest(byte_span(QByteArray("half a li")));
    capture.reset();
    // The changed generation tells a reader that the lines it took have been cleared, which the
    // numbers alone don't show, since they go on.
    QVERIFY(capture.console_generation() != before);
    const ConsoleView empty = capture.console_view(0);
    QVERIFY(empty.lines.empty());
    QVERIFY(!empty.in_progress);
    // Numbers go on, so that a reader that took line 3 is not handed old numbers again.
    capture.ingest(byte_span(QByteArray("ne\n")));
    const auto after = capture.console_lines_after(3);
    QCOMPARE(after.size(), 1u);
    QCOMPARE(after[0].text, "ne");
    QCOMPARE(after[0].number, 4u);
}

void TestConsole::keeps_the_newest_lines() {
    ManualClock clock;
    CaptureState capture(clock);
    QByteArray many;
    // Each line's text is its own number. With two lines too many, 1 and 2 are dropped and 3 is
    // the oldest kept.
    for (std::size_t i = 1; i <= max_console_lines + 2; ++i) {
        many += QByteArray::number(qulonglong(i)) + '\n';
    }
    capture.ingest(byte_span(many));
    const ConsoleView view = capture.console_view(0);
    QCOMPARE(view.lines.size(), max_console_lines);
    QCOMPARE(view.first_kept, 3u);
    QCOMPARE(view.lines.front().text, "3");
    QCOMPARE(view.lines.back().text, QString::number(max_console_lines + 2));
}

// A frame's line counts its text as the lines' characters, though it keeps none: long lines
// fill all but a little of the most, and the frame line that overfills it ends the oldest.
void TestConsole::frame_lines_count_their_text_to_the_most_kept() {
    ConsoleNews news;
    // One line fewer than fit, which leaves room for the characters of one longest line.
    const std::size_t long_lines = max_console_chars / longest_console_line - 1;
    news.bytes.assign(long_lines * longest_console_line, 'x');
    news.items.push_back({ConsoleNews::Kind::bytes, 0, news.bytes.size(), 0, 1, {}, {}});
    ConsoleLog log;
    log.apply(news);
    QCOMPARE(log.view(0).lines.size(), long_lines);

    const ConsoleFrameFacts frame{7, 700, 32, 24, FrameFormat::jpeg, false, false};
    // The frame's text has 31 characters, so 132 of them take 4,092 of the 4,096 left, and one
    // more no longer fits.
    const std::size_t fit = longest_console_line / std::size_t(console_frame_text(frame).size());
    news.clear();
    news.items.push_back({ConsoleNews::Kind::frame, 0, 0, 0, 2, {}, {0, 0, frame}});
    for (std::size_t i = 0; i < fit; ++i) {
        log.apply(news);
    }
    QCOMPARE(log.view(0).first_kept, 1u);
    // The frame line that overfills: it adds one line and pushes out one long line, so the count
    // below stays at `long_lines + fit`.
    log.apply(news);
    const ConsoleView view = log.view(0);
    QCOMPARE(view.first_kept, 2u);
    QCOMPARE(view.lines.size(), long_lines + fit);
    QCOMPARE(view.lines.back().text, "frame #7: JPEG 32x24, 700 bytes");
}

void TestConsole::texts_of_the_view_and_the_file() {
    const std::int64_t at = 1798000000123456;  // 2026-12-23T04:26:40.123456Z
    const ConsoleLine sent{7, at, Kind::sent, "quality 500", 0};
    // The file's line has UTC time in milliseconds, with the remaining 456 microseconds cut off.
    QCOMPARE(console_file_line(sent), "2026-12-23T04:26:40.123Z → quality 500");
    const ConsoleLine later{8, at + 1'500'000, Kind::text, "ok", 0};
    const ConsoleText since = console_text({sent}, later, ConsoleTimes::since_last);
    QCOMPARE(since.text, "      +0.000  → quality 500\n      +1.500  ok");
    // Offsets into the joined text: 12 characters of time, 2 spaces, the arrow and its space, 11
    // of text and the newline make 28.
    QCOMPARE(since.line_starts, (std::vector<qsizetype>{0, 28}));
    const ConsoleText absolute = console_text({later}, std::nullopt, ConsoleTimes::absolute);
    // The view shows local time, so the expected text is worked out in the time zone of the
    // machine running the test. The milliseconds are those of `later`: 123 + 1,500 gives 1.623
    // seconds.
    const QString local =
        QDateTime::fromMSecsSinceEpoch(1798000001623).toLocalTime().toString("HH:mm:ss.zzz");
    QCOMPARE(absolute.text, local + "  ok");
}

// Runs with a core application only, as nothing here opens a window. The include below it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
