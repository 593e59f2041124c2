#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "camsim/camsim_process.h"
#include "camsim/raw_frames.h"
#include "capture_cli/capture_options.h"
#include "capture_cli/output_folder.h"
#include "common/byte_view.h"
#include "common/number_format.h"
#include "jpeg/frame_check.h"
#include "recording/frame_files.h"
#include "recording/recording_layout.h"
#include "recording/recording_reader.h"
#include "recording/recording_writer.h"
#include "support/clip_frames.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/recording_index.h"
#include "support/video_packets.h"

namespace {

const QString capture_path = QStringLiteral(OSTRELL_CAPTURE);
const QString camsim_path = QStringLiteral(OSTRELL_CAMSIM);
constexpr int timeout_ms = 30000;

// Every file in `folder` but the recording's index and stream, by name, with its bytes.
QMap<QString, QByteArray> folder_files(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name != recording_layout::index_file && name != recording_layout::stream_file) {
            files.insert(name, file_contents(dir.filePath(name)));
        }
    }
    return files;
}

// The files a capture must leave: `frames` numbered from 1.
QMap<QString, QByteArray> numbered(const QList<QByteArray>& frames) {
    QMap<QString, QByteArray> files;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        files.insert(FrameFiles::file_name(i + 1), frames[i]);
    }
    return files;
}

// Everything under `root`, each path relative to it, folders ending in '/'.
QStringList tree(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries << QDir(root).relativeFilePath(path) + (it.fileInfo().isDir() ? "/" : "");
    }
    entries.sort();
    return entries;
}

// Makes `entries` under `root`: folders where they end in '/', small files otherwise.
void make_tree(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        const QString path = QDir(root).filePath(entry);
        if (entry.endsWith('/')) {
            QDir().mkpath(path);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(entry.toUtf8()) > 0);
        }
    }
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<QByteArray> at_least(const QList<QByteArray>& frames, qsizetype min_size) {
    QList<QByteArray> kept;
    for (const QByteArray& frame : frames) {
        if (frame.size() >= min_size) {
            kept << frame;
        }
    }
    return kept;
}

QByteArray frame_of(qsizetype size, QColor colour = Qt::darkCyan) {
    return encode_jpeg(solid_image({64, 48}, colour), size);
}

// ostrell-capture run to its end with `arguments`, standard input from `input`.
struct CaptureRun {
    CaptureRun(const QStringList& arguments, const QByteArray& input = {}) {
        process.start(capture_path, arguments);
        process.write(input);
        process.closeWriteChannel();
    }
    bool ended() {
        return process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit;
    }
    QProcess process;
};

// The virtual camera with `options`, in a folder of its own that keeps what it records.
// A camera on TCP (--listen) has no link.
struct Camera {
    explicit Camera(const QStringList& options)
        : camsim(camsim_path,
                 options + (options.contains("--listen") ? QStringList()
                                                         : QStringList{"--link", "camera"}),
                 dir.path()) {}
    QList<QByteArray> frames() const { return folder_files(dir.filePath("frames")).values(); }
    QTemporaryDir dir;
    CamsimProcess camsim;
};

}  // namespace

class TestCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void chunk_sizes_write_the_same_frames_data();
    void chunk_sizes_write_the_same_frames();
    void stale_start_is_dropped_at_the_cap_data();
    void stale_start_is_dropped_at_the_cap();
    void frame_longer_than_the_cap_is_counted_data();
    void frame_longer_than_the_cap_is_counted();
    void frame_limit_and_broken_frames();
    void queued_frames_are_written_whole();
    void write_failure_is_told_once_data();
    void write_failure_is_told_once();
    void frames_replace_those_of_an_earlier_run();
    void append_goes_on_in_the_index_and_the_stream_data();
    void append_goes_on_in_the_index_and_the_stream();
    void appended_run_goes_on_in_the_earlier_time_data();
    void appended_run_goes_on_in_the_earlier_time();
    void index_line_that_cannot_be_written_is_cut_off();
    void output_folder_data();
    void output_folder();
    void made_folder_stays_once_written();
    void earlier_frames_of_the_program_data();
    void earlier_frames_of_the_program();
    void append_ends_where_the_numbers_run_out();
    void new_connection_forgets_the_cut_frame_data();
    void new_connection_forgets_the_cut_frame();
    void from_the_camera();
    void sends_to_the_camera_while_connected();
    void requests_after_each_frame();
    void from_the_camera_over_tcp();
    void camera_over_tcp_comes_back();
    void stop_by_signal_leaves_whole_frames_data();
    void stop_by_signal_leaves_whole_frames();
    void stop_while_frames_wait();
    void frame_limit_of_the_program_data();
    void frame_limit_of_the_program();
    void seconds_end_the_run_data();
    void seconds_end_the_run();
    void lost_device_data();
    void lost_device();
    void failures_data();
    void failures();
    void write_failure_ends_the_run_data();
    void write_failure_ends_the_run();
    void video_of_the_frames();
    void clip_of_the_frames();
    void frames_take_the_recorded_times_data();
    void frames_take_the_recorded_times();
    void frame_file_names_data();
    void frame_file_names();
    void raw_frames_from_the_camera();
    void raw_frames_of_a_damaged_stream();
    void console_of_a_recording();
    void telemetry_of_a_recording();
    void append_keeps_the_framing();
    void a_recording_input_keeps_its_framing();
};

void TestCapture::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");  // the start of the message, or of its error line
    QTest::addColumn<QString>("taken");    // what the options hold, when they run

    const auto row = [](const char* name, const QString& arguments, int status,
                        const QString& message, const QString& taken = {}) {
        QTest::newRow(name) << arguments.split(' ', Qt::SkipEmptyParts) << status << message
                            << taken;
    };
    row("port, defaults", "--port /dev/ttyUSB0 --out f", -1, {},
        "port=/dev/ttyUSB0 baud=115200 min=2048 out=f");
    row("input, all",
        "--input - --out f --min-size 100 --frames 3 --seconds 2 --skip-broken "
        "--record-stream s.bin --video v.mkv",
        -1, {}, "input=- baud=115200 min=100 frames=3 seconds=2 skip record=s.bin video=v.mkv");
    row("baud and highest min-size",
        "--port p --baud 921600 --out f --min-size 1000000 "
        "--reconnect",
        -1, {}, "port=p baud=921600 min=1000000 out=f reconnect");
    row("append", "--input - --out f --append", -1, {}, "append input=- baud=115200 min=2048");
    row("input paced", "--input - --out f --baud 300", -1, {}, "input=- baud=300 min=2048");
    row("stream in the folder", "--input - --out f --stream", -1, {},
        "input=- baud=115200 min=2048 stream");
    row("stream in both places", "--input - --out f --stream --record-stream s.bin", 2,
        "ostrell-capture: give --stream or --record-stream, not both.");
    row("replace", "--port p --out f --replace", -1, {},
        "replace port=p baud=115200 min=2048 out=f");
    row("TCP port, baud left unread", "--port tcp://[::1]:5000 --out f --baud 9600", -1, {},
        "port=tcp://[::1]:5000 baud=9600 min=2048 out=f");
    row("TCP port without a port", "--port tcp://camera --out f", 2,
        "ostrell-capture: tcp://camera: no port given (tcp://HOST:PORT).");
    row("append and replace", "--input - --out f --append --replace", 2,
        "ostrell-capture: give --append or --replace, not both.");
    row("help", "--help", 0, "Usage: ostrell-capture --port PORT");
    row("neither source", "--out f", 2, "ostrell-capture: give either --port or --input.");
    row("both sources", "--port p --input i --out f", 2, "ostrell-capture: give either");
    row("no folder", "--input i", 2, "ostrell-capture: --out wants");
    row("min-size low", "--input i --out f --min-size 99", 2,
        "ostrell-capture: --min-size wants a whole number from 100 to 1000000, not '99'.");
    row("min-size high", "--input i --out f --min-size 1000001", 2, "ostrell-capture: --min-size");
    row("baud zero", "--port p --out f --baud 0", 2, "ostrell-capture: --baud wants");
    row("baud text", "--port p --out f --baud fast", 2, "ostrell-capture: --baud wants");
    row("frames zero", "--input i --out f --frames 0", 2, "ostrell-capture: --frames wants");
    row("seconds negative", "--input i --out f --seconds -1", 2,
        "ostrell-capture: --seconds wants");
    row("reconnect with input", "--input i --out f --reconnect", 2,
        "ostrell-capture: --reconnect is");
    row("unknown option", "--input i --out f --fast", 2, "ostrell-capture: Unknown option");
    row("stray argument", "--input i --out f extra", 2,
        "ostrell-capture: unexpected argument 'extra'.");
    row("missing value", "--input i --out", 2, "ostrell-capture: Missing value");
    row("send", R"(--port p --out f --send snap\r\n --send-every 250)", -1, {},
        "port=p baud=115200 min=2048 out=f send=736e61700d0a every=250");
    row("send, bad escape", R"(--port p --out f --send snap\q)", 2,
        R"(ostrell-capture: --send: unknown escape \q at column 5.)");
    row("send with input", "--input i --out f --send snap", 2,
        "ostrell-capture: --send is for --port.");
    row("send-every alone", "--port p --out f --send-every 10", 2,
        "ostrell-capture: --send-every wants --send.");
    row("send-every zero", "--port p --out f --send x --send-every 0", 2,
        "ostrell-capture: --send-every wants");
    row("request", "--port p --out f --request R --outstanding 8", -1, {},
        "port=p baud=115200 min=2048 out=f request=52 outstanding=8");
    row("request, two outstanding by default", R"(--port p --out f --request R)", -1, {},
        "port=p baud=115200 min=2048 out=f request=52 outstanding=2");
    row("request with input", "--input i --out f --request R", 2,
        "ostrell-capture: --request is for --port.");
    row("outstanding alone", "--port p --out f --outstanding 2", 2,
        "ostrell-capture: --outstanding wants --request.");
    row("outstanding above 8", "--port p --out f --request R --outstanding 9", 2,
        "ostrell-capture: --outstanding wants a whole number from 1 to 8, not '9'.");
    row("outstanding 0", "--port p --out f --request R --outstanding 0", 2,
        "ostrell-capture: --outstanding wants a whole number from 1 to 8, not '0'.");
    row("empty request", "--port p --out f --request=", 2, "ostrell-capture: --request: ");
    row("empty video", "--input i --out f --video=", 2, "ostrell-capture: --video wants");
    row("empty console", "--input i --out f --console=", 2, "ostrell-capture: --console wants");
    row("empty telemetry", "--input i --out f --telemetry=", 2,
        "ostrell-capture: --telemetry wants");
    row("framing", "--input i --out f --framing sync=55AA,96x96,gray8 --png", -1, {},
        "input=i baud=115200 min=2048 framing=sync=55AA,96x96,gray8 png");
    row("framing, bad", "--input i --out f --framing sync=5,96x96,gray8", 2,
        "ostrell-capture: --framing: sync word '5' is not 1 to 16 bytes of hex");
    row("png of JPEG frames", "--input i --out f --framing sync-length=AA,u32le,jpeg --png", 2,
        "ostrell-capture: --png is for raw frames");
    row("png without framing", "--port p --out f --png", 2,
        "ostrell-capture: --png is for raw frames");
    row("clip", "--input i --out f --clip c.webm --clip-width 320 --clip-rate 12 --clip-label", -1,
        {}, "input=i baud=115200 min=2048 clip=c.webm width=320 rate=12 label");
    row("clip, other suffix", "--input i --out f --clip c.mp4", 2,
        "ostrell-capture: --clip wants a FILE.gif or FILE.webm.");
    row("clip rate too high", "--input i --out f --clip c.gif --clip-rate 60", 2,
        "ostrell-capture: --clip-rate wants a whole number from 1 to 50, not '60'");
    row("clip width without a clip", "--input i --out f --clip-width 320", 2,
        "ostrell-capture: --clip-width wants --clip.");
    row("clip of raw frames", "--input i --out f --framing header --clip c.gif", 2,
        "ostrell-capture: --clip takes JPEG frames, not raw ones; Export Clip in the History "
        "window takes both");
}

void TestCapture::options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, taken);
    const CaptureParse parsed = parse_capture_options(QStringList{"ostrell-capture"} + arguments);
    if (status < 0) {
        QVERIFY2(parsed.options, qPrintable(parsed.message));
        const CaptureOptions& o = *parsed.options;
        QStringList held;
        if (o.earlier_frames != EarlierFrames::refuse) {
            held << (o.earlier_frames == EarlierFrames::append ? "append" : "replace");
        }
        held << (o.port.isEmpty() ? "input=" + o.input : "port=" + o.port);
        held << QStringLiteral("baud=%1").arg(o.baud);
        held << QStringLiteral("min=%1").arg(o.min_size);
        if (o.frames) {
            held << QStringLiteral("frames=%1").arg(*o.frames);
        }
        if (o.seconds) {
            held << QStringLiteral("seconds=%1").arg(*o.seconds);
        }
        if (o.skip_broken) {
            held << "skip";
        }
        if (o.stream_in_folder) {
            held << "stream";
        }
        if (!o.record_stream.isEmpty()) {
            held << "record=" + o.record_stream;
        }
        if (!o.port.isEmpty()) {
            held << "out=" + o.out_dir;
        }
        if (o.reconnect) {
            held << "reconnect";
        }
        if (!o.send.isEmpty()) {
            held << "send=" + QString::fromLatin1(o.send.toHex());
        }
        if (o.send_every_ms) {
            held << QStringLiteral("every=%1").arg(*o.send_every_ms);
        }
        if (!o.request.isEmpty()) {
            held << "request=" + QString::fromLatin1(o.request.toHex())
                 << QStringLiteral("outstanding=%1").arg(o.outstanding);
        }
        if (!o.video.isEmpty()) {
            held << "video=" + o.video;
        }
        if (!o.clip.isEmpty()) {
            held << "clip=" + o.clip << QStringLiteral("width=%1").arg(o.clip_width);
            if (o.clip_rate > 0) {
                held << QStringLiteral("rate=%1").arg(o.clip_rate);
            }
            if (o.clip_label) {
                held << "label";
            }
        }
        if (o.framing != Framing::jpeg) {
            held << "framing=" + QString::fromStdString(framing_text(o.framing));
        }
        if (o.png) {
            held << "png";
        }
        QCOMPARE(held.join(' '), taken);
        return;
    }
    QVERIFY(!parsed.options);
    QCOMPARE(parsed.exit_status, status);
    QVERIFY2(parsed.message.startsWith(message), qPrintable(parsed.message));
    if (status == 2) {
        QCOMPARE(parsed.message.count(u'\n'), 2);
        QVERIFY(parsed.message.endsWith("\nTry 'ostrell-capture --help'.\n"));
    }
}

void TestCapture::chunk_sizes_write_the_same_frames_data() {
    QTest::addColumn<int>("chunk");
    for (const int chunk : {1, 2, 3, 97, 4096, 65536, 1 << 30}) {
        QTest::addRow("%d", chunk) << chunk;
    }
}

// Frames around the minimum size, between noise, a start with no image, a tiny image and a
// frame cut short; each frame written once, byte for byte, numbered without gaps, with its line
// in frames.csv: where it lies in stream.bin and the times of the feeds that brought its first
// and its last byte.
void TestCapture::chunk_sizes_write_the_same_frames() {
    QFETCH(int, chunk);
    const QByteArray noise("text \xFF\xD8 not a start \xFF\xD9\xFF\n");
    const QByteArray tiny = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(150, 'x') + "\xFF\xD9";
    const QList<QByteArray> frames{frame_of(3000), frame_of(2048, Qt::red), frame_of(2047),
                                   frame_of(2049, Qt::blue), frame_of(60000, Qt::green)};
    QByteArray stream = noise + tiny;
    for (const QByteArray& frame : frames) {
        stream += frame + noise;
    }
    stream += frame_of(5000).first(4000);  // never ends

    QTemporaryDir dir;
    const QDateTime began = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    RecordingWriter writer(QDir(dir.path()), {2048, false, std::nullopt},
                           dir.filePath(recording_layout::stream_file), began);
    // Feed k arrives at 10k+7 us.
    const auto arrival = [&](qsizetype at) { return std::int64_t{at / chunk * 10 + 7}; };
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        QCOMPARE(writer.feed(byte_span(stream.mid(at, chunk)), arrival(at)), QString());
    }
    QCOMPARE(writer.finish(), QString());
    const QList<QByteArray> kept{frames[0], frames[1], frames[3], frames[4]};
    QCOMPARE(folder_files(dir.path()), numbered(kept));
    QCOMPARE(file_contents(dir.filePath(recording_layout::stream_file)), stream);
    QList<recording_layout::FrameLine> expected;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const qsizetype offset = stream.indexOf(kept[i]);
        expected.push_back({std::uint64_t(i + 1), FrameFiles::file_name(i + 1),
                            std::uint64_t(offset), std::uint64_t(kept[i].size()), arrival(offset),
                            arrival(offset + kept[i].size() - 1), QString(), FrameFormat::jpeg, 0,
                            0, std::nullopt});
    }
    QCOMPARE(index_lines(dir.path()), expected);
    QCOMPARE(writer.progress().written, 4u);
    QCOMPARE(writer.progress().too_small, 2u);  // the tiny one and 2047
    QCOMPARE(writer.progress().broken, 0u);
    QCOMPARE(writer.progress().bytes, static_cast<std::uint64_t>(stream.size()));
}

// A start marker that never ends is given up a mebibyte later, as in the window, and counted as
// too long; it does not swallow the frame after it however the bytes come.
void TestCapture::stale_start_is_dropped_at_the_cap_data() {
    QTest::addColumn<int>("chunk");
    for (const int chunk : {4096, 65536, 1 << 30}) {
        QTest::addRow("%d", chunk) << chunk;
    }
}

void TestCapture::stale_start_is_dropped_at_the_cap() {
    QFETCH(int, chunk);
    const QByteArray frame = frame_of(3000);
    // The end marker after the frame ends nothing more.
    const QByteArray stream =
        frame.first(1000) + QByteArray(2 * 1024 * 1024, 'x') + frame + QByteArray("\xFF\xD9", 2);
    QTemporaryDir dir;
    RecordingWriter writer(QDir(dir.path()), {2048, false, std::nullopt});
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        QCOMPARE(writer.feed(byte_span(stream.mid(at, chunk)), 0), QString());
    }
    QCOMPARE(writer.finish(), QString());
    QCOMPARE(folder_files(dir.path()), numbered({frame}));
    QCOMPARE(writer.progress().too_large, 1u);
}

void TestCapture::frame_longer_than_the_cap_is_counted_data() {
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("length");  // of the long frame
    for (const int chunk : {4096, 65536, 300000, 1 << 30}) {
        for (const int length : {int(max_frame_size) + 1, 1200 * 1024, 2 * 1024 * 1024}) {
            QTest::addRow("%d in reads of %d", length, chunk) << chunk << length;
        }
    }
}

// Longer than the window's mebibyte: left out and counted once, however the reads fall, and
// the frames on either side written whole.
void TestCapture::frame_longer_than_the_cap_is_counted() {
    QFETCH(int, chunk);
    QFETCH(int, length);
    const QByteArray before = frame_of(3000);
    const QByteArray after = frame_of(4000, Qt::red);
    const QByteArray stream = before + "\r\n" + frame_of(length, Qt::blue) + after;
    QTemporaryDir dir;
    RecordingWriter writer(QDir(dir.path()), {2048, false, std::nullopt});
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        QCOMPARE(writer.feed(byte_span(stream.mid(at, chunk)), 0), QString());
    }
    QCOMPARE(writer.finish(), QString());
    QCOMPARE(folder_files(dir.path()), numbered({before, after}));
    QCOMPARE(writer.progress().too_large, 1u);
}

void TestCapture::frame_limit_and_broken_frames() {
    // A frame cut short and joined to the next: one image to the scanner, a broken one.
    const QByteArray whole = frame_of(3000);
    const QByteArray joined = frame_of(4000).first(2500) + frame_of(3000, Qt::red);
    const QByteArray stream = whole + joined + whole + whole;
    {
        QTemporaryDir dir;
        RecordingWriter writer(QDir(dir.path()), {2048, true, 2});
        QCOMPARE(writer.feed(byte_span(stream), 0), QString());
        QVERIFY(writer.done());
        QCOMPARE(writer.finish(), QString());
        QCOMPARE(folder_files(dir.path()), numbered({whole, whole}));
        QCOMPARE(writer.progress().broken, 1u);
    }
    {
        QTemporaryDir dir;
        RecordingWriter writer(QDir(dir.path()), {2048, false, 2});
        QCOMPARE(writer.feed(byte_span(stream), 0), QString());
        QCOMPARE(writer.feed(byte_span(whole), 0), QString());
        QCOMPARE(writer.finish(), QString());
        QCOMPARE(folder_files(dir.path()), numbered({whole, joined}));
        QCOMPARE(writer.progress().written, 2u);
        // The index says why the joined one is broken, and nothing for the sound one.
        const QList<recording_layout::FrameLine> lines = index_lines(dir.path());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].broken, QString());
        QCOMPARE(lines[1].broken,
                 QString::fromStdString(fault_text(*check_frame(byte_span(joined)))));
    }
}

// Sizes up to the largest frame, queued as fast as they come, so that the ring wraps at many
// places while the writer lags: each file is its own frame, byte for byte.
void TestCapture::queued_frames_are_written_whole() {
    QList<QByteArray> frames;
    std::uint32_t seed = 12345;
    for (int number = 1; number <= 100; ++number) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype size =
            number % 7 == 0 ? qsizetype{max_frame_size} : 1 + qsizetype{(seed >> 8) % (700 * 1024)};
        frames << QByteArray(size, static_cast<char>(number));
    }
    QTemporaryDir dir;
    {
        FrameFiles files{QDir(dir.path()), true};
        QCOMPARE(files.open(false), QString());
        for (qsizetype i = 0; i < frames.size(); ++i) {
            QVERIFY(files.add(byte_span(frames[i]), static_cast<std::uint64_t>(i + 1),
                              QByteArray::number(i + 1) + '\n'));
        }
        files.wait();
        QCOMPARE(files.written(), static_cast<std::uint64_t>(frames.size()));
        QCOMPARE(files.failure(), QString());
    }
    QCOMPARE(folder_files(dir.path()), numbered(frames));
    QVERIFY(!QFileInfo::exists(dir.filePath(".part")));
    QCOMPARE(file_contents(dir.filePath(recording_layout::index_file)).count('\n'),
             frames.size() + 1);
}

void TestCapture::write_failure_is_told_once_data() {
    QTest::addColumn<bool>("folder_gone");
    QTest::addColumn<int>("more_frames");  // after the five, so that a feed finds the failure
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("own_thread");
    for (const bool own_thread : {true, false}) {
        const char* mode = own_thread ? "own thread" : "at once";
        QTest::addRow("folder gone, %s", mode)
            << true << 0 << 0 << "to the folder %1: No such file or directory" << own_thread;
        QTest::addRow("third name taken, at the end, %s", mode)
            << false << 0 << 2 << "frame_000003.jpg: Is a directory" << own_thread;
        QTest::addRow("third name taken, more to feed, %s", mode)
            << false << 400 << 2 << "frame_000003.jpg: Is a directory" << own_thread;
    }
}

// A file that could not be written, on the writer's thread or at once: told once, by a later
// feed or by finish; nothing written after it, and no temporary file left.
void TestCapture::write_failure_is_told_once() {
    QFETCH(bool, folder_gone);
    QFETCH(int, more_frames);
    QFETCH(int, written);
    QFETCH(QString, reason);
    QFETCH(bool, own_thread);
    QTemporaryDir dir;
    const QString folder = folder_gone ? dir.filePath("gone") : dir.path();
    QVERIFY(folder_gone || QDir(folder).mkdir(FrameFiles::file_name(3)));
    const QList<QByteArray> frames{frame_of(3000), frame_of(3100, Qt::red),
                                   frame_of(3200, Qt::blue), frame_of(3300), frame_of(3400)};
    RecordingWriter writer(QDir(folder), {2048, false, std::nullopt, own_thread});
    QStringList told{writer.feed(byte_span(frames.join()), 0)};
    const QByteArray more = frame_of(30000, Qt::green);
    for (int i = 0; i < more_frames; ++i) {
        told << writer.feed(byte_span(more), 0);
    }
    told << writer.finish() << writer.feed(byte_span(frames.join()), 0) << writer.finish();
    told.removeAll(QString());
    QCOMPARE(told, QStringList{QStringLiteral("cannot write ") +
                               (folder_gone ? reason.arg(folder) : folder + '/' + reason)});
    QCOMPARE(writer.progress().written, static_cast<std::uint64_t>(written));
    if (!folder_gone) {
        QCOMPARE(folder_files(folder), numbered(frames.first(written)));
        QVERIFY(folder_files(QDir(folder).filePath(".part")).isEmpty());
    }
}

// A folder that holds an earlier run's frames: each number written again holds the new frame,
// the others stay, and no temporary file is left.
void TestCapture::frames_replace_those_of_an_earlier_run() {
    QTemporaryDir dir;
    const QList<QByteArray> earlier{frame_of(3000), frame_of(3100), frame_of(3200)};
    for (qsizetype i = 0; i < earlier.size(); ++i) {
        QFile file(QDir(dir.path()).filePath(FrameFiles::file_name(i + 1)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier[i]) == earlier[i].size());
    }
    const QList<QByteArray> frames{frame_of(4000, Qt::red), frame_of(4100, Qt::blue)};
    RecordingWriter writer(QDir(dir.path()), {2048, false, std::nullopt});
    QCOMPARE(writer.feed(byte_span(frames[0] + frames[1]), 0), QString());
    QCOMPARE(writer.finish(), QString());
    QCOMPARE(folder_files(dir.path()), numbered({frames[0], frames[1], earlier[2]}));
}

void TestCapture::append_goes_on_in_the_index_and_the_stream_data() {
    QTest::addColumn<QByteArray>("earlier_index");
    QTest::addColumn<int>("columns");  // of the line appended
    QTest::newRow("current form") << QByteArray(recording_layout::index_header) + '\n' +
                                         "1,frame_000001.jpg,10,3000,x,0,x,0,,jpeg,0,0,\n"
                                  << 13;
    // An index from before raw frames goes on in its own form, so that it never mixes them.
    QTest::newRow("old form") << QByteArray(recording_layout::old_index_header) + '\n' +
                                     "1,frame_000001.jpg,10,3000,x,0,x,0,\n"
                              << 9;
    QTest::newRow("old form, CR LF") << QByteArray(recording_layout::old_index_header) + "\r\n" +
                                            "1,frame_000001.jpg,10,3000,x,0,x,0,\r\n"
                                     << 9;
}

// Appending: the new frames' lines follow the earlier ones under the one header, in its form, and
// their offsets count from the start of the stream file the new bytes go on in.
void TestCapture::append_goes_on_in_the_index_and_the_stream() {
    QFETCH(QByteArray, earlier_index);
    QFETCH(int, columns);
    QTemporaryDir dir;
    const QString stream_path = dir.filePath(recording_layout::stream_file);
    const QByteArray earlier_stream(5000, 'e');
    for (const auto& [name, bytes] :
         {std::pair{QString(stream_path), earlier_stream},
          std::pair{dir.filePath(recording_layout::index_file), earlier_index}}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const QByteArray frame = frame_of(3000, Qt::red);
    const QByteArray fed = "noise" + frame;
    {
        RecordingWriter writer(QDir(dir.path()), {2048, false, std::nullopt, true, 1}, stream_path);
        QCOMPARE(writer.feed(byte_span(fed), 0), QString());
        QCOMPARE(writer.finish(), QString());
    }
    QCOMPARE(file_contents(stream_path), earlier_stream + fed);
    const QByteArray index = file_contents(dir.filePath(recording_layout::index_file));
    QVERIFY(index.startsWith(earlier_index));
    const QByteArray appended = index.mid(earlier_index.size()).chopped(1);
    QCOMPARE(appended.count(',') + 1, columns);
    const auto line = recording_layout::parse_frame_line(QString::fromUtf8(appended));
    QVERIFY(std::holds_alternative<recording_layout::FrameLine>(line));
    const auto& read = std::get<recording_layout::FrameLine>(line);
    QCOMPARE(read.number, 2u);
    QCOMPARE(read.offset, std::uint64_t(earlier_stream.size() + 5));
    QCOMPARE(file_contents(dir.filePath(read.file)), frame);
}

void TestCapture::appended_run_goes_on_in_the_earlier_time_data() {
    QTest::addColumn<bool>("stream");
    QTest::newRow("with the stream") << true;
    QTest::newRow("frames alone") << false;
}

// The program appending to a folder whose last frame came an hour into its run: the new frames'
// times, and without a stream their offsets, go on from there, so the folder plays back in
// order, and their times of day are now.
void TestCapture::appended_run_goes_on_in_the_earlier_time() {
    QFETCH(bool, stream);
    QTemporaryDir dir;
    const QString folder = dir.filePath("rec");
    const QByteArray earlier = frame_of(3000);
    const std::int64_t hour_us = 3'600'000'000;
    make_tree(dir.path(), {"rec/"});
    const QByteArray earlier_index = QByteArray(recording_layout::index_header) + '\n' +
                                     "1,frame_000001.jpg,0,3000,x,10," + "x," +
                                     QByteArray::number(hour_us) + ",\n";
    for (const auto& [name, bytes] :
         {std::pair{QString("frame_000001.jpg"), earlier},
          std::pair{QString(recording_layout::stream_file), stream ? earlier : QByteArray()},
          std::pair{QString(recording_layout::index_file), earlier_index}}) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(bytes.isEmpty() ||
                (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()));
    }
    const QByteArray fed = frame_of(3100, Qt::red) + "log\n" + frame_of(3200, Qt::blue);
    CaptureRun run(QStringList{"--input", "-", "--out", folder, "--append"} +
                       (stream ? QStringList{"--stream"} : QStringList{}),
                   fed);
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 0);

    const auto read = read_recording(folder);
    QVERIFY(std::holds_alternative<Recording>(read));
    QCOMPARE(std::get<Recording>(read).warning, QString());
    const QList<recording_layout::FrameLine> lines = index_lines(folder);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(std::get<Recording>(read).pieces.size(), stream ? 1u : 3u);
    QCOMPARE(lines[1].offset, std::uint64_t(earlier.size()));
    QVERIFY(lines[1].first_byte_us >= hour_us);
    QVERIFY(lines[2].last_byte_us - hour_us < 60'000'000);
    const QList<QByteArray> fields =
        file_contents(QDir(folder).filePath(recording_layout::index_file))
            .trimmed()
            .split('\n')
            .last()
            .split(',');
    const QDateTime last_byte =
        QDateTime::fromString(QString::fromUtf8(fields[6]), Qt::ISODateWithMs);
    QVERIFY2(qAbs(last_byte.secsTo(QDateTime::currentDateTimeUtc())) < 60, fields[6].constData());
}

// The file size limit strikes while an index line is written: the part written is cut off, so
// that the index ends on a whole line, and the frame it named goes with it.
void TestCapture::index_line_that_cannot_be_written_is_cut_off() {
    QTemporaryDir dir;
    // Frames well below the limit, so that the index reaches it first.
    const QByteArray frame = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(150, 'x') + "\xFF\xD9";
    rlimit before{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1000;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString failure;
    {
        RecordingWriter writer(QDir(dir.path()), {100, false, std::nullopt, false});
        for (int i = 0; i < 20 && failure.isEmpty(); ++i) {
            failure = writer.feed(byte_span(frame), 0);
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    QCOMPARE(failure, QStringLiteral("cannot write %1: File too large")
                          .arg(dir.filePath(recording_layout::index_file)));
    const QList<recording_layout::FrameLine> lines = index_lines(dir.path());
    QVERIFY(!lines.isEmpty());
    QCOMPARE(folder_files(dir.path()).size(), lines.size());
    QCOMPARE(folder_files(dir.path()).value(lines.last().file), frame);
}

Q_DECLARE_METATYPE(EarlierFrames)

void TestCapture::output_folder_data() {
    QTest::addColumn<QStringList>("before");  // under a scratch folder
    QTest::addColumn<QString>("out");         // the folder asked for, under the scratch folder
    QTest::addColumn<EarlierFrames>("earlier");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");  // %1: the folder's path
    QTest::addColumn<qulonglong>("last_number");
    QTest::addColumn<QStringList>("after");  // once the folder object is gone, nothing written
    using enum EarlierFrames;

    const QStringList frames{"out/", "out/frame_000001.jpg", "out/frame_000002.jpg",
                             "out/notes.txt"};
    // Names near a frame's that are none: too few digits, a leading zero past six digits, a
    // folder, and a leftover of a stopped run.
    const QStringList near{"out/",
                           "out/frame_12.jpg",
                           "out/frame_0000013.jpg",
                           "out/frame_000011.jpg/",
                           "out/.part/",
                           "out/.part/frame_000004.jpg.part"};
    QTest::newRow("missing, made, left empty: gone")
        << QStringList{} << "a/b/out" << refuse << 0 << "" << 0ULL << QStringList{};
    QTest::newRow("missing, written with a trailing slash: gone")
        << QStringList{} << "a/out/" << replace << 0 << "" << 0ULL << QStringList{};
    QTest::newRow("missing below an existing folder: only what was made goes")
        << QStringList{"a/"} << "a/b/out" << append << 0 << "" << 0ULL << QStringList{"a/"};
    QTest::newRow("existing and empty: stays")
        << QStringList{"out/"} << "out" << refuse << 0 << "" << 0ULL << QStringList{"out/"};
    QTest::newRow("earlier frames refused, all left as it was")
        << frames << "out" << refuse << 2
        << "the folder %1 already holds 2 frames of an earlier run, up to frame_000002.jpg; "
           "--append numbers the new frames after them, --replace removes them first."
        << 0ULL << frames;
    QTest::newRow("names near a frame's are no earlier frames")
        << near << "out" << refuse << 0 << "" << 0ULL << near;
    QTest::newRow("append after the highest, seven digits too")
        << frames + QStringList{"out/frame_000010.jpg", "out/frame_1234567.jpg"} + near << "out"
        << append << 0 << "" << 1234567ULL
        << (frames + QStringList{"out/frame_000010.jpg", "out/frame_1234567.jpg"} + near);
    QTest::newRow("append after the highest number there can be: refused")
        << frames + QStringList{"out/frame_18446744073709551615.jpg"} << "out" << append << 2
        << "the folder %1 holds frame_18446744073709551615.jpg, the highest frame number there "
           "can be; --append has no number left for a new frame, --replace removes the earlier "
           "frames first."
        << 0ULL << frames + QStringList{"out/frame_18446744073709551615.jpg"};
    QTest::newRow("append to no frames starts at 1")
        << near << "out" << append << 0 << "" << 0ULL << near;
    QStringList replaced = near;
    replaced.removeAll("out/.part/");
    replaced.removeAll("out/.part/frame_000004.jpg.part");
    QTest::newRow("replace removes the frames and the leftovers alone")
        << frames + near << "out" << replace << 0 << "" << 0ULL
        << (replaced + QStringList{"out/notes.txt"});
    QTest::newRow("replace keeps .part when it holds more")
        << QStringList{"out/", "out/.part/", "out/.part/frame_000004.jpg.part", "out/.part/mine"}
        << "out" << replace << 0 << "" << 0ULL
        << QStringList{"out/", "out/.part/", "out/.part/mine"};
    QTest::newRow("a file in the way")
        << QStringList{"out"} << "out" << replace << 1
        << "cannot write to the folder %1: Not a directory" << 0ULL << QStringList{"out"};
    QTest::newRow("a file above") << QStringList{"file"} << "file/out" << refuse << 1
                                  << "cannot write to the folder %1: Not a directory" << 0ULL
                                  << QStringList{"file"};
}

void TestCapture::output_folder() {
    QFETCH(QStringList, before);
    QFETCH(QString, out);
    QFETCH(EarlierFrames, earlier);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(qulonglong, last_number);
    QFETCH(QStringList, after);
    QTemporaryDir root;
    make_tree(root.path(), before);
    const QString path = QDir(root.path()).filePath(out);
    {
        const OutputFolder folder(path, earlier);
        QCOMPARE(folder.error(), error.isEmpty() ? QString() : error.arg(path));
        QCOMPARE(folder.exit_status(), status);
        QCOMPARE(folder.last_number(), last_number);
        QCOMPARE(QFileInfo(path).isDir(), status != 1);
    }
    after.removeDuplicates();
    after.sort();
    QCOMPARE(tree(root.path()), after);
}

// What the run wrote keeps the folders it made.
void TestCapture::made_folder_stays_once_written() {
    QTemporaryDir root;
    {
        const OutputFolder folder(root.filePath("a/out"), EarlierFrames::refuse);
        QCOMPARE(folder.error(), QString());
        make_tree(folder.dir().path(), {FrameFiles::file_name(1)});
    }
    QCOMPARE(tree(root.path()), (QStringList{"a/", "a/out/", "a/out/frame_000001.jpg"}));
}

// Appended after the second-highest number, the first new frame takes the highest; the next
// would wrap to frame_000000.jpg, which a later run would overwrite: the run ends there.
void TestCapture::append_ends_where_the_numbers_run_out() {
    QTemporaryDir out;
    const QByteArray earlier = frame_of(3000);
    const QString last_but_one =
        FrameFiles::file_name(std::numeric_limits<std::uint64_t>::max() - 1);
    QFile file(out.filePath(last_but_one));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    file.close();
    const QList<QByteArray> frames{frame_of(4000, Qt::red), frame_of(4100, Qt::blue)};
    CaptureRun run({"--input", "-", "--out", out.path(), "--append"}, frames.join());
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 1);
    const QString errors = QString::fromUtf8(run.process.readAllStandardError());
    QVERIFY2(errors.startsWith("ostrell-capture: no frame number is left after "
                               "frame_18446744073709551615.jpg\n"),
             qPrintable(errors));
    QCOMPARE(folder_files(out.path()),
             (QMap<QString, QByteArray>{{last_but_one, earlier},
                                        {"frame_18446744073709551615.jpg", frames[0]}}));
}

void TestCapture::earlier_frames_of_the_program_data() {
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("kept");  // the earlier frames left, by number
    QTest::addColumn<int>("first");        // the number of the first new frame; 0: none written
    QTest::newRow("refused") << QStringList{} << 2 << QList<int>{1, 3} << 0;
    QTest::newRow("--append") << QStringList{"--append"} << 0 << QList<int>{1, 3} << 4;
    QTest::newRow("--replace") << QStringList{"--replace"} << 0 << QList<int>{} << 1;
    QTest::newRow("both") << QStringList{"--append", "--replace"} << 2 << QList<int>{1, 3} << 0;
}

// The program on a folder that holds frames 1 and 3 of an earlier run and a file of the user's.
void TestCapture::earlier_frames_of_the_program() {
    QFETCH(QStringList, option);
    QFETCH(int, status);
    QFETCH(QList<int>, kept);
    QFETCH(int, first);
    QTemporaryDir out;
    const QList<QByteArray> earlier{frame_of(3000), frame_of(3100), frame_of(3200)};
    QMap<QString, QByteArray> expected{{"notes.txt", "mine"}};
    for (const int number : {1, 3}) {
        expected.insert(FrameFiles::file_name(number), earlier[number - 1]);
    }
    for (auto file = expected.cbegin(); file != expected.cend(); ++file) {
        QFile written(out.filePath(file.key()));
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file.value()) > 0);
    }
    for (const int number : {1, 3}) {
        if (!kept.contains(number)) {
            expected.remove(FrameFiles::file_name(number));
        }
    }
    const QList<QByteArray> frames{frame_of(4000, Qt::red), frame_of(4100, Qt::blue)};
    CaptureRun run(QStringList{"--input", "-", "--out", out.path()} + option, frames.join());
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), status);
    const QString errors = QString::fromUtf8(run.process.readAllStandardError());
    if (option.isEmpty()) {
        QCOMPARE(errors, QStringLiteral("ostrell-capture: the folder %1 already holds 2 frames of "
                                        "an earlier run, up to frame_000003.jpg; --append numbers "
                                        "the new frames after them, --replace removes them "
                                        "first.\n")
                             .arg(out.path()));
    }
    if (first > 0) {
        expected.insert(FrameFiles::file_name(first), frames[0]);
        expected.insert(FrameFiles::file_name(first + 1), frames[1]);
    }
    QCOMPARE(folder_files(out.path()), expected);
}

// A device that went mid-frame: nothing of what the finder knew of it is joined to the next
// connection's bytes, whatever it was waiting for.
void TestCapture::new_connection_forgets_the_cut_frame_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // what the next connection sends before its frame
    QTest::newRow("cut in the scan data")
        << frame_of(5000, Qt::red).first(2500) << QByteArray("\xD9 tail of nothing ");
    // A comment 16 KiB long would swallow the next frame were its length still counted.
    QTest::newRow("cut in a segment")
        << QByteArray("\xFF\xD8\xFF\xFE\x40\x00 comment", 15) << QByteArray("more of it ");
    // No structure: the plain rule waits for an end marker.
    QTest::newRow("cut after bytes that are no JPEG")
        << QByteArray("\xFF\xD8\xFF\x11", 4) + QByteArray(200, 'g') << QByteArray("\xFF\xD9 ", 3);
}

void TestCapture::new_connection_forgets_the_cut_frame() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray frame = frame_of(3000);
    QTemporaryDir dir;
    RecordingWriter writer(QDir(dir.path()), {100, false, std::nullopt});
    QCOMPARE(writer.feed(byte_span(before), 0), QString());
    writer.drop_pending();
    QCOMPARE(writer.feed(byte_span(after + frame), 0), QString());
    QCOMPARE(writer.finish(), QString());
    QCOMPARE(folder_files(dir.path()), numbered({frame}));
    QCOMPARE(writer.progress().broken, 0u);
    QCOMPARE(writer.progress().too_small, 0u);
}

// The real program against the real camera: the frames it sent at or above --min-size, and the
// stream in the folder with the index pointing into it; then the stream fed back through a file
// and through standard input.
void TestCapture::from_the_camera() {
    Camera camera(
        {"--frames", "20", "--fps", "0", "--record", "frames", "--record-stream", "stream.bin"});
    QVERIFY(!camera.camsim.device().isEmpty());
    QTemporaryDir out;
    // About half the camera's frames, 19 to 21 kB, lie below this.
    const QString min_size = QStringLiteral("19800");
    CaptureRun run({"--port", camera.dir.filePath("camera"), "--baud", "921600", "--out",
                    out.filePath("frames"), "--min-size", min_size, "--stream"});
    QVERIFY(camera.camsim.process.waitForFinished(timeout_ms));
    // The camera gone, the program says so and ends with status 1, every frame written.
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 1);
    QVERIFY(run.process.readAllStandardError().contains("ostrell-capture: lost "));
    QCOMPARE(camera.frames().size(), 20);
    const QList<QByteArray> expected = at_least(camera.frames(), min_size.toInt());
    QVERIFY(expected.size() < 20);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(folder_files(out.filePath("frames")), numbered(expected));
    const QString stream = camera.dir.filePath("stream.bin");
    const QByteArray kept = file_contents(out.filePath("frames/stream.bin"));
    QCOMPARE(kept, file_contents(stream));
    // The index points at each frame's bytes in the folder's stream.
    const QList<recording_layout::FrameLine> lines = index_lines(out.filePath("frames"));
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(kept.mid(qsizetype(lines[i].offset), qsizetype(lines[i].size)), expected[i]);
    }

    for (const bool standard_input : {false, true}) {
        QTemporaryDir again;
        CaptureRun replay({"--input", standard_input ? "-" : stream, "--out", again.path() + "/new",
                           "--min-size", min_size},
                          standard_input ? file_contents(stream) : QByteArray());
        QVERIFY(replay.ended());
        QCOMPARE(replay.process.exitCode(), 0);
        QCOMPARE(folder_files(again.path() + "/new"), numbered(expected));
        QVERIFY(replay.process.readAllStandardError().contains(
            QStringLiteral("wrote %1 frames").arg(expected.size()).toUtf8()));
    }
}

// --send triggers a camera that only answers: each snap sent is one frame written, and the
// camera received exactly what the program says it sent.
void TestCapture::sends_to_the_camera_while_connected() {
    Camera camera(
        {"--on-demand", "--size", "64x48", "--record", "frames", "--log-received", "received.bin"});
    QVERIFY(!camera.camsim.device().isEmpty());
    QTemporaryDir out;
    CaptureRun run({"--port", camera.dir.filePath("camera"), "--out", out.filePath("frames"),
                    "--min-size", "100", "--send", R"(sn\x61p\n)", "--send-every", "40", "--frames",
                    "3", "--console", out.filePath("console.txt")});
    QVERIFY(run.ended());
    const QString errors = QString::fromUtf8(run.process.readAllStandardError());
    QCOMPARE(run.process.exitCode(), 0);
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral("ostrell-capture: sent (\\d+) bytes\n")).match(errors);
    QVERIFY2(sent.hasMatch(), qPrintable(errors));
    const qsizetype bytes = sent.captured(1).toLongLong();
    QCOMPARE(bytes % 5, 0);
    QVERIFY(bytes >= 15);
    QTRY_COMPARE_WITH_TIMEOUT(file_contents(camera.dir.filePath("received.bin")),
                              QByteArray("snap\n").repeated(bytes / 5), timeout_ms);
    QTRY_VERIFY_WITH_TIMEOUT(camera.frames().size() >= 3, timeout_ms);
    QCOMPARE(folder_files(out.filePath("frames")), numbered(camera.frames().first(3)));
    // Each send is a line of the console, marked, the first before the first frame's.
    const QStringList console = QString::fromUtf8(file_contents(out.filePath("console.txt")))
                                    .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(console.filter(QRegularExpression(" → snap$")).size(), bytes / 5);
    const auto first = [&](const QString& pattern) {
        const QRegularExpression wanted(pattern);
        for (qsizetype i = 0; i < console.size(); ++i) {
            if (console[i].contains(wanted)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    QVERIFY(first(" → snap$") >= 0 && first(" → snap$") < first(" frame #1: JPEG 64x48, "));
}

// A camera that sends a frame per R, kept three requests ahead: it is asked three times at the
// start and once per frame, so the frames asked for all come and it never waits for a request.
void TestCapture::requests_after_each_frame() {
    Camera camera({"--framing", "header", "--on-demand", "--size", "16x16", "--frames", "10",
                   "--log-received", "received.bin"});
    QVERIFY(!camera.camsim.device().isEmpty());
    QTemporaryDir out;
    CaptureRun run({"--port", camera.dir.filePath("camera"), "--out", out.filePath("frames"),
                    "--framing", "header", "--request", "R", "--outstanding", "3"});
    QVERIFY(run.ended());
    const QString errors = QString::fromUtf8(run.process.readAllStandardError());
    QVERIFY2(errors.contains("wrote 10 frames;"), qPrintable(errors));
    const QByteArray received = file_contents(camera.dir.filePath("received.bin"));
    // Never more than three ahead of the frames: the ten asked for and at most three more, as
    // far as they went out and the camera read them before it ended after its tenth.
    QVERIFY2(received.size() >= 10 && received.size() <= 13, received.constData());
    QCOMPARE(received, QByteArray(received.size(), 'R'));
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral("ostrell-capture: sent (\\d+) bytes\n")).match(errors);
    QVERIFY2(sent.hasMatch(), qPrintable(errors));
    QVERIFY(sent.captured(1).toInt() >= received.size() && sent.captured(1).toInt() <= 13);
}

// The camera serving over TCP: every frame and every byte it sent; once it has gone, connecting
// is refused with the host named, and nothing is left behind.
void TestCapture::from_the_camera_over_tcp() {
    Camera camera({"--listen", "127.0.0.1:0", "--frames", "20", "--fps", "0", "--record", "frames",
                   "--record-stream", "stream.bin"});
    const QString name = camera.camsim.device();
    QVERIFY2(name.startsWith("tcp://127.0.0.1:"), qPrintable(name));
    QTemporaryDir out;
    CaptureRun run({"--port", name, "--out", out.filePath("frames"), "--min-size", "100",
                    "--record-stream", out.filePath("kept.bin")});
    QVERIFY(camera.camsim.process.waitForFinished(timeout_ms));
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 1);
    const QByteArray error = run.process.readAllStandardError();
    QVERIFY2(error.startsWith("ostrell-capture: lost " + name.toUtf8() +
                              ": the host closed the connection\n"),
             error.constData());
    QCOMPARE(camera.frames().size(), 20);
    QCOMPARE(folder_files(out.filePath("frames")), numbered(camera.frames()));
    QCOMPARE(file_contents(out.filePath("kept.bin")),
             file_contents(camera.dir.filePath("stream.bin")));

    CaptureRun refused({"--port", name, "--out", out.filePath("again")});
    QVERIFY(refused.ended());
    QCOMPARE(refused.process.exitCode(), 1);
    const QByteArray refusal = refused.process.readAllStandardError();
    QVERIFY2(refusal.startsWith("ostrell-capture: cannot open " + name.toUtf8() +
                                ": Connection refused\n"),
             refusal.constData());
    QVERIFY(!QFileInfo::exists(out.filePath("again")));
}

// With --reconnect, a camera that stops listening for a second is tried again and read on:
// every frame in order, but the one cut short as it went.
void TestCapture::camera_over_tcp_comes_back() {
    Camera camera({"--listen", "127.0.0.1:0", "--fps", "20", "--frames", "60", "--size", "320x240",
                   "--unplug-after", "1", "--reconnect-after", "1", "--record", "frames"});
    const QString name = camera.camsim.device();
    QTemporaryDir out;
    CaptureRun run({"--port", name, "--out", out.path(), "--min-size", "100", "--reconnect",
                    "--frames", "59"});
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 0);
    const QByteArray error = run.process.readAllStandardError();
    QVERIFY2(error.contains("ostrell-capture: lost " + name.toUtf8() +
                            ": the host closed the connection; waiting for it to come back\n"),
             error.constData());
    QVERIFY2(error.contains("ostrell-capture: " + name.toUtf8() + " is back\n"), error.constData());
    // A frame the run did not take waits for a client that does not come.
    camera.camsim.process.terminate();
    QVERIFY(camera.camsim.process.waitForFinished(timeout_ms));
    const QList<QByteArray> sent = camera.frames();
    const QList<QByteArray> written = folder_files(out.path()).values();
    QVERIFY(sent.size() >= 59);
    QCOMPARE(written.size(), 59);
    qsizetype matched = 0;
    for (const QByteArray& frame : sent) {
        matched += matched < written.size() && written[matched] == frame ? 1 : 0;
    }
    QCOMPARE(matched, written.size());
}

void TestCapture::stop_by_signal_leaves_whole_frames_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// Stopped mid-stream, from a port and while waiting on standard input: status 0, the
// summary, and only whole frames in the folder.
void TestCapture::stop_by_signal_leaves_whole_frames() {
    QFETCH(int, signal_number);
    Camera camera({"--fps", "20", "--record", "frames"});
    QTemporaryDir out;
    QProcess port_run;
    port_run.start(capture_path, {"--port", camera.dir.filePath("camera"), "--out", out.path()});
    QVERIFY(QTest::qWaitFor([&] { return folder_files(out.path()).size() >= 3; }, timeout_ms));
    ::kill(static_cast<pid_t>(port_run.processId()), signal_number);
    QVERIFY(port_run.waitForFinished(timeout_ms));
    QCOMPARE(port_run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(port_run.exitCode(), 0);
    QVERIFY(port_run.readAllStandardError().contains("ostrell-capture: received "));
    const QMap<QString, QByteArray> written = folder_files(out.path());
    QCOMPARE(written, numbered(camera.frames().first(written.size())));

    QTemporaryDir input_out;
    QProcess input_run;
    input_run.start(capture_path, {"--input", "-", "--out", input_out.path()});
    QVERIFY(input_run.waitForStarted());
    input_run.write(frame_of(3000));  // then nothing, the writing side left open
    // Its file shows that the program is reading, with its signals caught: a fixed pause may end
    // before a loaded machine got that far.
    QVERIFY(
        QTest::qWaitFor([&] { return folder_files(input_out.path()).size() == 1; }, timeout_ms));
    ::kill(static_cast<pid_t>(input_run.processId()), signal_number);
    QVERIFY(input_run.waitForFinished(timeout_ms));
    QCOMPARE(input_run.exitCode(), 0);
    QVERIFY(input_run.readAllStandardError().contains("wrote 1 frames"));
}

// Stopped while a fast stream keeps the writer busy: the frames already found are all written
// before the summary, numbered without gaps, and nothing partial is left.
void TestCapture::stop_while_frames_wait() {
    const QList<QByteArray> frames{frame_of(50000), frame_of(50000, Qt::red),
                                   frame_of(50000, Qt::blue), frame_of(50000, Qt::green)};
    const QByteArray stream = frames.join();
    QTemporaryDir out;
    QProcess run;
    run.start(capture_path, {"--input", "-", "--out", out.path()});
    QVERIFY(run.waitForStarted());
    const auto keep_busy = [&] {
        while (run.bytesToWrite() < 8 * stream.size()) {
            run.write(stream);
        }
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            keep_busy();
            return QDir(out.path()).entryList(QDir::Files).size() >= 100;
        },
        timeout_ms));
    keep_busy();
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(timeout_ms));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    const QMap<QString, QByteArray> written = folder_files(out.path());
    QList<QByteArray> expected;
    for (qsizetype i = 0; i < written.size(); ++i) {
        expected << frames[i % frames.size()];
    }
    QCOMPARE(written, numbered(expected));
    const QByteArray error = run.readAllStandardError();
    QVERIFY2(error.contains(QStringLiteral("wrote %1 frames").arg(written.size()).toUtf8()),
             error.constData());
    QVERIFY(!QFileInfo::exists(out.filePath(".part")));
}

void TestCapture::frame_limit_of_the_program_data() {
    QTest::addColumn<int>("frames");
    QTest::newRow("1") << 1;
    QTest::newRow("7") << 7;
}

// --frames N from a stream of more: exactly the first N, all written before the summary.
void TestCapture::frame_limit_of_the_program() {
    QFETCH(int, frames);
    QList<QByteArray> sent;
    for (int i = 0; i < 40; ++i) {
        sent << frame_of(20000 + 100 * i, i % 2 == 0 ? Qt::red : Qt::blue);
    }
    QTemporaryDir out;
    CaptureRun run({"--input", "-", "--out", out.path(), "--frames", QString::number(frames)},
                   sent.join());
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 0);
    QCOMPARE(folder_files(out.path()), numbered(sent.first(frames)));
    QVERIFY(run.process.readAllStandardError().contains(
        QStringLiteral("wrote %1 frames").arg(frames).toUtf8()));
}

void TestCapture::seconds_end_the_run_data() {
    QTest::addColumn<bool>("from_port");
    QTest::newRow("port") << true;
    QTest::newRow("standard input left open") << false;
}

// --seconds ends a run that would go on: status 0, the summary, whole frames.
void TestCapture::seconds_end_the_run() {
    QFETCH(bool, from_port);
    Camera camera({"--fps", "20", "--record", "frames"});
    QTemporaryDir out;
    QProcess run;
    run.start(capture_path,
              {from_port ? "--port" : "--input", from_port ? camera.dir.filePath("camera") : "-",
               "--out", out.path(), "--seconds", "1"});
    QVERIFY(run.waitForStarted());
    if (!from_port) {
        run.write(frame_of(3000));  // and the writing side left open
    }
    QVERIFY(run.waitForFinished(timeout_ms));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.readAllStandardError().contains("ostrell-capture: received "));
    const QMap<QString, QByteArray> written = folder_files(out.path());
    QVERIFY(!written.isEmpty());
    QCOMPARE(written,
             numbered(from_port ? camera.frames().first(written.size()) : QList{frame_of(3000)}));
}

void TestCapture::lost_device_data() {
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("--reconnect") << true;
    QTest::newRow("without") << false;
}

// The camera unplugs after 1 s and comes back 1 s later: with --reconnect the run goes on and
// takes the frames after it until --seconds ends it; without, it ends at the loss, status 1.
// Only a frame cut short by the unplug or the end is missing either way.
void TestCapture::lost_device() {
    QFETCH(bool, reconnect);
    Camera camera({"--fps", "20", "--unplug-after", "1", "--reconnect-after", "1", "--seconds", "3",
                   "--record", "frames"});
    QTemporaryDir out;
    QStringList arguments{"--port", camera.dir.filePath("camera"), "--out", out.path(), "--seconds",
                          "6"};
    if (reconnect) {
        arguments << "--reconnect";
    }
    CaptureRun run(arguments);
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), reconnect ? 0 : 1);
    const QByteArray error = run.process.readAllStandardError();
    QVERIFY2(error.contains("ostrell-capture: lost "), error.constData());
    QCOMPARE(error.contains(" is back"), reconnect);
    QVERIFY(camera.camsim.process.waitForFinished(timeout_ms));

    // The camera's frames in order, each written whole, but the one cut at the unplug (and,
    // with --reconnect, the one cut as it ended).
    const QList<QByteArray> sent = camera.frames();
    const QList<QByteArray> written = folder_files(out.path()).values();
    qsizetype matched = 0;
    for (const QByteArray& frame : sent) {
        matched += matched < written.size() && written[matched] == frame ? 1 : 0;
    }
    QCOMPARE(matched, written.size());
    QVERIFY(written.size() >= sent.size() - 2);
    // After the return the camera sends its second's 20 frames only to a reader: with none it
    // stops at the few the terminal holds.
    QCOMPARE(sent.size() >= 30, reconnect);
}

void TestCapture::failures_data() {
    QTest::addColumn<QStringList>("arguments");  // %1: the scratch folder
    QTest::addColumn<QString>("out");  // under a scratch folder that holds one file, "file"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");      // how standard error starts; %1: the scratch folder
    QTest::addColumn<QStringList>("left");  // the scratch folder's tree after the run
    const QStringList untouched{"file"};
    QTest::newRow("missing port")
        << QStringList{"--port", "/dev/ostrell-no-such-port"} << "frames" << 1
        << "ostrell-capture: cannot open /dev/ostrell-no-such-port: No such file or directory\n"
        << untouched;
    QTest::newRow("not a port")
        << QStringList{"--port", "/dev/null"} << "frames" << 1
        << "ostrell-capture: cannot open /dev/null: Inappropriate ioctl for device\n"
        << untouched;
    QTest::newRow("missing file")
        << QStringList{"--input", "/ostrell-no-such-file"} << "frames" << 1
        << "ostrell-capture: cannot open /ostrell-no-such-file: No such file or directory\n"
        << untouched;
    QTest::newRow("folder that is no recording")
        << QStringList{"--input", "%1"} << "frames" << 1
        << "ostrell-capture: %1: the folder holds no stream.bin\n"
        << untouched;
    QTest::newRow("unreadable file")
        << QStringList{"--input", "/proc/self/mem"} << "frames" << 1
        << "ostrell-capture: cannot read /proc/self/mem: Input/output error"
        // The input opened and the recording began, but nothing of it is left.
        << untouched;
    // Runs that ended well with no frame leave nothing either; a stream of bytes stays.
    QTest::newRow("no frames") << QStringList{"--input", "-", "--stream"} << "frames" << 0
                               << "ostrell-capture: received 0 bytes" << untouched;
    QTest::newRow("no frames of a raw framing")
        << QStringList{"--input", "-", "--framing", "header"} << "frames" << 0
        << "ostrell-capture: received 0 bytes" << untouched;
    QTest::newRow("no frames in a folder that was there")
        << QStringList{"--input", "-", "--stream"} << "" << 0 << "ostrell-capture: received 0 bytes"
        << untouched;
    QTest::newRow("no frames, a stream")
        << QStringList{"--input", "%1/file", "--stream"} << "frames" << 0
        << "ostrell-capture: received 4 bytes"
        << QStringList{"file", "frames/", "frames/frames.csv", "frames/stream.bin"};
    QTest::newRow("folder below a file")
        << QStringList{"--input", "-"} << "file/frames" << 1
        << "ostrell-capture: cannot write to the folder %1/file/frames: Not a directory\n"
        << untouched;
    QTest::newRow("bad option") << QStringList{"--input", "-", "--frames", "many"} << "frames" << 2
                                << "ostrell-capture: --frames wants a whole number" << untouched;
}

// One line saying why, and no folder left that the run made unless its input opened.
void TestCapture::failures() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QStringList, left);
    QTemporaryDir root;
    make_tree(root.path(), {"file"});
    arguments.replaceInStrings("%1", root.path());
    CaptureRun run(arguments + QStringList{"--out", root.filePath(out)});
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), status);
    const QString error = QString::fromUtf8(run.process.readAllStandardError());
    QVERIFY2(error.startsWith(line.arg(root.path())), qPrintable(error));
    QCOMPARE(tree(root.path()), left);
}

void TestCapture::write_failure_ends_the_run_data() {
    QTest::addColumn<int>("frames_after");
    QTest::newRow("at the end") << 3;
    QTest::newRow("more to read") << 600;  // some megabytes: a later read finds the failure
}

// A frame file the program cannot write: one line saying why, status 1, the frames before it
// and no temporary file.
void TestCapture::write_failure_ends_the_run() {
    QFETCH(int, frames_after);
    QTemporaryDir out;
    QList<QByteArray> sent;
    for (int i = 0; i < 3 + frames_after; ++i) {
        sent << frame_of(20000 + 100 * i, i % 2 == 0 ? Qt::red : Qt::blue);
    }
    QFile input(out.filePath("stream.bin"));
    QVERIFY(input.open(QIODevice::WriteOnly) && input.write(sent.join()) > 0);
    input.close();
    const QString folder = out.filePath("frames");
    QVERIFY(QDir(folder).mkpath(FrameFiles::file_name(3)));
    CaptureRun run({"--input", input.fileName(), "--out", folder});
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 1);
    const QStringList lines =
        QString::fromUtf8(run.process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter("cannot write"),
             QStringList{QStringLiteral("ostrell-capture: cannot write %1/%2: Is a directory")
                             .arg(folder, FrameFiles::file_name(3))});
    QVERIFY2(lines.last().contains("wrote 2 frames"), qPrintable(lines.last()));
    QCOMPARE(folder_files(folder), numbered(sent.first(2)));
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(".part")));
}

void TestCapture::frames_take_the_recorded_times_data() {
    QTest::addColumn<QString>("input");  // %1: the recording's folder; "-": the stream on input
    QTest::addColumn<bool>("keep_stream");
    QTest::addColumn<bool>("keep_index");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("recorded");  // the times are frames.csv's, not paced
    QTest::newRow("folder") << "%1" << true << true << 0 << true;
    QTest::newRow("its stream.bin") << "%1/stream.bin" << true << true << 0 << true;
    QTest::newRow("frames without stream.bin") << "%1" << false << true << 0 << true;
    QTest::newRow("bare stream file") << "%1/stream.bin" << true << false << 2400 << false;
    QTest::newRow("standard input") << "-" << true << true << 9600 << false;
}

// A read brings every frame at once: each still takes the time its last byte came, recorded or
// paced at ten bits a byte, in the video and in the folder's frames.csv.
void TestCapture::frames_take_the_recorded_times() {
    QFETCH(QString, input);
    QFETCH(bool, keep_stream);
    QFETCH(bool, keep_index);
    QFETCH(int, baud);
    QFETCH(bool, recorded);
    QTemporaryDir root;
    const QDir recording(root.filePath("rec"));
    QVERIFY(QDir().mkpath(recording.path()));
    // Uneven gaps, two frames 2 ms apart, and text between the frames.
    const QList<std::int64_t> last_us{2'500'000, 2'502'000, 7'250'000, 7'900'000, 31'000'123};
    QByteArray stream;
    QByteArray index = QByteArray(recording_layout::index_header) + '\n';
    QList<std::uint64_t> ends;  // of each frame in what the program is given
    std::uint64_t frames_alone = 0;
    for (qsizetype k = 0; k < last_us.size(); ++k) {
        stream += "log line\n";
        const QByteArray frame = frame_of(3000 + 500 * k, QColor::fromHsv(int(40 * k), 200, 200));
        recording_layout::FrameLine line;
        line.number = std::uint64_t(k + 1);
        line.file = FrameFiles::file_name(line.number);
        line.offset = std::uint64_t(stream.size());
        line.size = std::uint64_t(frame.size());
        line.first_byte_us = last_us[k] - 1'000;
        line.last_byte_us = last_us[k];
        stream += frame;
        frames_alone += std::uint64_t(frame.size());
        ends << (keep_stream ? std::uint64_t(stream.size()) : frames_alone);
        index +=
            (recording_layout::format_frame_line(line, QDateTime::currentDateTimeUtc()) + u'\n')
                .toUtf8();
        QVERIFY(write_file(recording.filePath(line.file), frame));
    }
    if (keep_stream) {
        QVERIFY(write_file(recording.filePath(recording_layout::stream_file), stream));
    }
    if (keep_index) {
        QVERIFY(write_file(recording.filePath(recording_layout::index_file), index));
    }
    QList<std::int64_t> expected_us;
    for (qsizetype k = 0; k < ends.size(); ++k) {
        expected_us << (recorded ? last_us[k]
                                 : std::int64_t((ends[k] * 10'000'000 + std::uint64_t(baud) - 1) /
                                                std::uint64_t(baud)));
    }

    const QString video = root.filePath("v.mkv");
    QStringList arguments{
        "--input", input.arg(recording.path()), "--out", root.filePath("out"), "--video", video};
    if (baud > 0) {
        arguments << "--baud" << QString::number(baud);
    }
    CaptureRun run(arguments, input == "-" ? stream : QByteArray());
    QVERIFY(run.ended());
    QVERIFY2(run.process.exitCode() == 0, run.process.readAllStandardError().constData());

    const auto written = index_lines(root.filePath("out"));
    const auto packets = read_video_packets(video);
    QVERIFY(packets.has_value());
    QCOMPARE(written.size(), last_us.size());
    QCOMPARE(packets->size(), std::size_t(last_us.size()));
    for (qsizetype k = 0; k < last_us.size(); ++k) {
        QCOMPARE(written[k].last_byte_us, expected_us[k]);
        const std::int64_t from_first = (*packets)[std::size_t(k)].ms - packets->front().ms;
        QVERIFY2(qAbs(from_first - (expected_us[k] - expected_us[0]) / 1000) <= 1,
                 qPrintable(QStringLiteral("frame %1 at %2 ms").arg(k + 1).arg(from_first)));
        QVERIFY(k == 0 || (*packets)[std::size_t(k)].ms > (*packets)[std::size_t(k) - 1].ms);
    }
    if (recorded) {
        QCOMPARE(written[1].first_byte_us, last_us[1] - 1'000);
    }
}

void TestCapture::frame_file_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("jpeg") << "frame_000012.jpg" << 12;
    QTest::newRow("raw") << "frame_000007_320x240_rgb565le.raw" << 7;
    QTest::newRow("its png") << "frame_000007_320x240_rgb565le.png" << 7;
    QTest::newRow("many digits") << "frame_1234567_2x2_bayer_gbrg8.raw" << 1234567;
    QTest::newRow("unknown format") << "frame_000007_320x240_rgb666.raw" << 0;
    QTest::newRow("jpeg as raw") << "frame_000007_320x240_jpeg.raw" << 0;
    QTest::newRow("short number") << "frame_7_320x240_gray8.raw" << 0;
    QTest::newRow("zero before a side") << "frame_000007_0320x240_gray8.raw" << 0;
    QTest::newRow("raw without size") << "frame_000007.raw" << 0;
    QTest::newRow("jpg with size") << "frame_000007_320x240_gray8.jpg" << 0;
    QTest::newRow("frame 0") << "frame_000000_2x2_gray8.raw" << 0;
}

// The names of an earlier run's frames, which --append numbers after and --replace removes.
void TestCapture::frame_file_names() {
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(OutputFolder::frame_number(name), std::uint64_t(number));
}

// Camera-header frames with gaps in their numbers, each written as its pixels with a PNG copy
// that shows them; the summary counts the numbers that never came.
void TestCapture::raw_frames_from_the_camera() {
    Camera camera({"--framing", "header", "--size", "32x16", "--drop-every", "3", "--frames", "6",
                   "--fps", "0", "--record", "frames"});
    QVERIFY(!camera.camsim.device().isEmpty());
    QTemporaryDir out;
    const QString video = out.filePath("v.mkv");
    CaptureRun run({"--port", camera.dir.filePath("camera"), "--out", out.filePath("frames"),
                    "--framing", "header", "--png", "--video", video});
    QVERIFY(camera.camsim.process.waitForFinished(timeout_ms));
    QVERIFY(run.ended());
    const QByteArray said = run.process.readAllStandardError();
    QVERIFY(said.contains(
        "wrote 6 frames; left out 0 below --min-size and 0 longer than 1 MiB; 0 broken (written); "
        "2 dropped, 0 resyncs\n"));
    QVERIFY(said.contains(": 6 frames; left out 0 broken, 0 of another kind\n"));
    const QList<QByteArray> sent = camera.frames();
    QCOMPARE(sent.size(), 6);
    const QMap<QString, QByteArray> written = folder_files(out.filePath("frames"));
    // Each frame and its copy, and the framing that found them, which playback reads.
    QCOMPARE(written.size(), 13);
    QCOMPARE(written.value(recording_layout::framing_file), QByteArray("header\n"));
    constexpr qsizetype header_size = 20;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QString name =
            QStringLiteral("frame_%1_32x16_rgb565le").arg(i + 1, 6, 10, QChar('0'));
        QCOMPARE(written.value(name + ".raw"), sent[i].mid(header_size));
        const QImage copy = QImage::fromData(written.value(name + ".png"), "PNG");
        QCOMPARE(copy.size(), QSize(32, 16));
        // The top left is the first bar's grey, as near as RGB565 holds it.
        QVERIFY2(std::abs(qRed(copy.pixel(0, 0)) - 0xC0) <= 7, qPrintable(name));
    }
    // The video holds them as shown, in RGB: FFV1 gives back the same first bar.
    const auto pictures = decode_ffv1_video(video);
    QVERIFY(pictures);
    QCOMPARE(pictures->size(), std::size_t(sent.size()));
    for (std::size_t k = 0; k < pictures->size(); ++k) {
        const VideoPicture& picture = (*pictures)[k];
        QCOMPARE(picture.format, QByteArray("bgr0"));
        QCOMPARE(QSize(picture.width, picture.height), QSize(32, 16));
        QVERIFY(std::abs(int(std::uint8_t(picture.pixels[2])) - 0xC0) <= 7);
        QVERIFY(k == 0 || picture.ms >= (*pictures)[k - 1].ms);
    }
    // The index names each frame's format, size and the number its header gave it.
    const QList<recording_layout::FrameLine> lines = index_lines(out.filePath("frames"));
    QCOMPARE(lines.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(lines[i].format, std::optional(FrameFormat::rgb565le));
        QCOMPARE(lines[i].width, 32u);
        QCOMPARE(lines[i].height, 16u);
        QCOMPARE(
            lines[i].sequence,
            std::optional(std::uint64_t(qFromLittleEndian<quint32>(sent[i].constData() + 16))));
        QCOMPARE(lines[i].size, std::uint64_t(sent[i].size() - header_size));
    }
    QVERIFY(lines[1].sequence != lines[0].sequence);
}

// A header that cannot be between frames is one resync, and the numbers that never came are
// counted; every frame after them is written.
void TestCapture::raw_frames_of_a_damaged_stream() {
    const Framing header = parse_framing("header").framing;
    const auto frame = [&](std::uint32_t sequence) {
        return framed_payload(header, FrameFormat::gray8, 8, 2, sequence, QByteArray(16, 'a'));
    };
    QByteArray damaged = frame(9).first(20);
    damaged[4] = 2;  // version
    const QByteArray stream = "boot\r\n" + frame(1) + damaged + frame(2) + "ok\r\n" + frame(5);
    QTemporaryDir out;
    CaptureRun run({"--input", "-", "--out", out.path(), "--framing", "header"}, stream);
    QVERIFY(run.ended());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY(
        run.process.readAllStandardError().contains("wrote 3 frames; left out 0 below "
                                                    "--min-size and 0 longer than 1 MiB; 0 "
                                                    "broken (written); 2 dropped, 1 resyncs\n"));
    QCOMPARE(folder_files(out.path()).keys(),
             (QStringList{"frame_000001_8x2_gray8.raw", "frame_000002_8x2_gray8.raw",
                          "frame_000003_8x2_gray8.raw", recording_layout::framing_file}));
}

// A run appended to a folder goes on by the framing its frames were found by, and a run that
// would find them otherwise is refused, leaving the folder as it was.
void TestCapture::append_keeps_the_framing() {
    const Framing header = parse_framing("header").framing;
    const QByteArray frame =
        framed_payload(header, FrameFormat::gray8, 8, 2, 1, QByteArray(16, 'a'));
    QTemporaryDir out;
    CaptureRun first({"--input", "-", "--out", out.path(), "--framing", "header"}, frame);
    QVERIFY(first.ended());
    QCOMPARE(first.process.exitCode(), 0);
    const QMap<QString, QByteArray> before = folder_files(out.path());
    QCOMPARE(before.value(recording_layout::framing_file), QByteArray("header\n"));

    CaptureRun other({"--input", "-", "--out", out.path(), "--append"}, frame_of(3000));
    QVERIFY(other.ended());
    QCOMPARE(other.process.exitCode(), 1);
    QVERIFY2(other.process.readAllStandardError().contains(
                 "the recording in " + out.path().toUtf8() + " is framed as header, not as jpeg"),
             "");
    QCOMPARE(folder_files(out.path()), before);

    CaptureRun same({"--input", "-", "--out", out.path(), "--append", "--framing", "header"},
                    frame);
    QVERIFY(same.ended());
    QCOMPARE(same.process.exitCode(), 0);
    QCOMPARE(folder_files(out.path()).size(), 3);
    QCOMPARE(index_lines(out.path()).size(), 2);
}

// A recording folder read with --input finds its frames by the framing it was made with, unless
// --framing says otherwise; --png takes them as raw, and --video writes them in lossless FFV1.
// --png of JPEG frames, by a recording's framing or for want of one, is refused before any folder
// is made.
void TestCapture::a_recording_input_keeps_its_framing() {
    const Framing header = parse_framing("header").framing;
    QByteArray stream;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        stream += "log\r\n" +
                  framed_payload(header, FrameFormat::gray8, 8, 2, k, QByteArray(16, char(k)));
    }
    QTemporaryDir dir;
    CaptureRun made(
        {"--input", "-", "--out", dir.filePath("rec"), "--framing", "header", "--stream"}, stream);
    QVERIFY(made.ended());
    QCOMPARE(made.process.exitCode(), 0);

    CaptureRun again({"--input", dir.filePath("rec"), "--out", dir.filePath("again")});
    QVERIFY(again.ended());
    QCOMPARE(again.process.exitCode(), 0);
    QCOMPARE(folder_files(dir.filePath("again")), folder_files(dir.filePath("rec")));

    CaptureRun as_jpeg(
        {"--input", dir.filePath("rec"), "--out", dir.filePath("jpeg"), "--framing", "jpeg"});
    QVERIFY(as_jpeg.ended());
    QVERIFY(as_jpeg.process.readAllStandardError().contains("wrote 0 frames"));

    // Its raw frames to a video at their recorded times, each decoded back pixel for pixel.
    const QString video = dir.filePath("v.mkv");
    CaptureRun to_video(
        {"--input", dir.filePath("rec"), "--out", dir.filePath("video"), "--video", video});
    QVERIFY(to_video.ended());
    QCOMPARE(to_video.process.exitCode(), 0);
    const auto pictures = decode_ffv1_video(video);
    QVERIFY(pictures);
    QCOMPARE(pictures->size(), std::size_t{3});
    for (std::size_t k = 0; k < pictures->size(); ++k) {
        const VideoPicture& picture = (*pictures)[k];
        QCOMPARE(picture.format, QByteArray("gray"));
        QCOMPARE(QSize(picture.width, picture.height), QSize(8, 2));
        QCOMPARE(picture.pixels, QByteArray(16, char(k + 1)));
        QVERIFY(k == 0 || picture.ms > (*pictures)[k - 1].ms);
    }

    // A frame of another size than the first cannot be in the video: left out and counted.
    const QByteArray mixed =
        framed_payload(header, FrameFormat::gray8, 8, 2, 1, QByteArray(16, 'a')) +
        framed_payload(header, FrameFormat::gray8, 4, 4, 2, QByteArray(16, 'b')) +
        framed_payload(header, FrameFormat::gray8, 8, 2, 3, QByteArray(16, 'c'));
    const QString mixed_video = dir.filePath("m.mkv");
    CaptureRun of_mixed({"--input", "-", "--out", dir.filePath("mixed"), "--framing", "header",
                         "--video", mixed_video},
                        mixed);
    QVERIFY(of_mixed.ended());
    QCOMPARE(of_mixed.process.exitCode(), 0);
    const QByteArray mixed_said = of_mixed.process.readAllStandardError();
    QVERIFY2(mixed_said.contains(": 2 frames; left out 0 broken, 1 of another kind\n"),
             mixed_said.constData());
    const auto kept = decode_ffv1_video(mixed_video);
    QVERIFY(kept);
    QCOMPARE(kept->size(), std::size_t{2});
    QCOMPARE(kept->back().pixels, QByteArray(16, 'c'));

    CaptureRun png({"--input", dir.filePath("rec"), "--out", dir.filePath("png"), "--png"});
    QVERIFY(png.ended());
    QCOMPARE(png.process.exitCode(), 0);
    const QMap<QString, QByteArray> copies = folder_files(dir.filePath("png"));
    for (int k = 1; k <= 3; ++k) {
        const QImage copy = QImage::fromData(
            copies.value(QStringLiteral("frame_%1_8x2_gray8.png").arg(k, 6, 10, QChar('0'))),
            "PNG");
        QCOMPARE(copy.size(), QSize(8, 2));
        QCOMPARE(qGray(copy.pixel(0, 0)), k);
    }

    CaptureRun jpegs({"--input", "-", "--out", dir.filePath("jpegs"), "--stream"},
                     frame_of(3000) + frame_of(3100));
    QVERIFY(jpegs.ended());
    QCOMPARE(jpegs.process.exitCode(), 0);
    // The recording, and its bytes as a plain file.
    QVERIFY(QFile::copy(dir.filePath("jpegs/stream.bin"), dir.filePath("jpegs.bin")));
    for (const QString& input : {dir.filePath("jpegs"), dir.filePath("jpegs.bin")}) {
        CaptureRun refused({"--input", input, "--out", dir.filePath("refused"), "--png"});
        QVERIFY(refused.ended());
        QCOMPARE(refused.process.exitCode(), 2);
        QVERIFY2(refused.process.readAllStandardError().contains(
                     "ostrell-capture: --png is for raw frames: give a --framing that has them."),
                 qPrintable(input));
        QVERIFY(!QFileInfo::exists(dir.filePath("refused")));
    }
}

// --clip: a GIF of the sound frames, each at the time its last byte came (paced at ten bits a
// byte from standard input), scaled to --clip-width; the broken one left out.
void TestCapture::clip_of_the_frames() {
    QByteArray stream;
    for (int i = 0; i < 6; ++i) {
        stream += frame_of(5760, i % 2 == 0 ? Qt::red : Qt::blue);
        if (i == 2) {
            stream += frame_of(4000).first(2500);  // cut short by the next frame, which it takes
        }
    }
    QTemporaryDir out;
    const QString clip = out.filePath("frames.gif");
    CaptureRun run({"--input", "-", "--out", out.filePath("f"), "--clip", clip, "--clip-width",
                    "32", "--clip-label"},
                   stream);
    QVERIFY(run.ended());
    const QByteArray said = run.process.readAllStandardError();
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(said.contains("clip " + clip.toUtf8() +
                           ": 5 pictures; left out 1 broken, 0 not "
                           "decoded"),
             said.constData());
    const std::optional<ClipFrames> frames = read_clip_frames(clip);
    QVERIFY(frames.has_value());
    QCOMPARE(frames->size, QSize(32, 24));
    QCOMPARE(frames->ms.size(), std::size_t(5));
    // 5760 bytes at 11520 a second: 500 ms; the broken one, 8260 bytes, takes 717 ms.
    const std::vector<std::int64_t> expected{0, 500, 1000, 2220, 2720};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        QVERIFY2(qAbs(frames->ms[k] - expected[k]) <= 10,
                 qPrintable(QString::number(frames->ms[k])));
    }
}

// The console of a recording: its text lines and a line for each frame, each after the recorded
// arrival of its first byte, as ISO 8601 UTC with milliseconds.
void TestCapture::console_of_a_recording() {
    QTemporaryDir root;
    const QDir recording(root.filePath("rec"));
    QVERIFY(QDir().mkpath(recording.path()));
    const QList<std::int64_t> first_us{1'000'000, 1'250'500, 4'000'000};
    QByteArray stream;
    QByteArray index = QByteArray(recording_layout::index_header) + '\n';
    QStringList expected;
    for (qsizetype k = 0; k < first_us.size(); ++k) {
        stream += QStringLiteral("temp=%1\r\n").arg(20 + k).toUtf8();
        expected << QStringLiteral("temp=%1").arg(20 + k);
        const QByteArray frame = frame_of(3000 + 500 * k);
        recording_layout::FrameLine line;
        line.number = std::uint64_t(k + 1);
        line.file = FrameFiles::file_name(line.number);
        line.offset = std::uint64_t(stream.size());
        line.size = std::uint64_t(frame.size());
        line.first_byte_us = first_us[k];
        line.last_byte_us = first_us[k] + 2'000;
        stream += frame;
        expected << QStringLiteral("frame #%1: JPEG 64x48, %2 bytes")
                        .arg(k + 1)
                        .arg(group_thousands(std::uint64_t(frame.size())));
        index +=
            (recording_layout::format_frame_line(line, QDateTime::currentDateTimeUtc()) + u'\n')
                .toUtf8();
        QVERIFY(write_file(recording.filePath(line.file), frame));
    }
    stream += "no line end";
    expected << "no line end";
    QVERIFY(write_file(recording.filePath(recording_layout::stream_file), stream));
    QVERIFY(write_file(recording.filePath(recording_layout::index_file), index));

    const QString console = root.filePath("console.txt");
    CaptureRun run(
        {"--input", recording.path(), "--out", root.filePath("out"), "--console", console});
    QVERIFY(run.ended());
    QVERIFY2(run.process.exitCode() == 0, run.process.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(file_contents(console)).split('\n');
    QCOMPARE(lines.size(), expected.size() + 1);
    QCOMPARE(lines.back(), QString());
    const QRegularExpression form(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*)$)");
    QList<QDateTime> times;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QRegularExpressionMatch match = form.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(match.captured(2), expected[i]);
        times << QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
        QVERIFY(i == 0 || times[i] >= times[i - 1]);
    }
    // The frames' lines lie as far apart as their first bytes were recorded.
    QCOMPARE(times[3].msecsTo(times[5]), first_us[2] / 1000 - first_us[1] / 1000);
    QCOMPARE(times[1].msecsTo(times[3]), first_us[1] / 1000 - first_us[0] / 1000);

    // A run that had nothing to say leaves no console file, as it leaves no other.
    const QString silent = root.filePath("silent.txt");
    CaptureRun empty({"--input", "-", "--out", root.filePath("empty"), "--console", silent});
    QVERIFY(empty.ended());
    QCOMPARE(empty.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(silent));
}

// --telemetry: the values the recording's text lines print, as CSV, each at its line's arrival:
// the same time as the line's in the console's file; lines that are no numbers give none, and the
// line still open at the end gives its values too.
void TestCapture::telemetry_of_a_recording() {
    QTemporaryDir root;
    const QDir recording(root.filePath("rec"));
    QVERIFY(QDir().mkpath(recording.path()));
    QByteArray stream = "camera: boot\r\n";
    QByteArray index = QByteArray(recording_layout::index_header) + '\n';
    for (int k = 0; k < 3; ++k) {
        stream += QStringLiteral("temp=%1,gain:%2\r\n").arg(20.5 + k).arg(k).toUtf8();
        const QByteArray frame = frame_of(3000 + 500 * k);
        recording_layout::FrameLine line;
        line.number = std::uint64_t(k + 1);
        line.file = FrameFiles::file_name(line.number);
        line.offset = std::uint64_t(stream.size());
        line.size = std::uint64_t(frame.size());
        line.first_byte_us = 1'000'000 * (k + 1);
        line.last_byte_us = line.first_byte_us + 2'000;
        stream += frame;
        index +=
            (recording_layout::format_frame_line(line, QDateTime::currentDateTimeUtc()) + u'\n')
                .toUtf8();
        QVERIFY(write_file(recording.filePath(line.file), frame));
    }
    stream += ">exposure: 1.2e2";
    QVERIFY(write_file(recording.filePath(recording_layout::stream_file), stream));
    QVERIFY(write_file(recording.filePath(recording_layout::index_file), index));

    const QString console = root.filePath("console.txt");
    const QString values = root.filePath("values.csv");
    CaptureRun run({"--input", recording.path(), "--out", root.filePath("out"), "--console",
                    console, "--telemetry", values});
    QVERIFY(run.ended());
    QVERIFY2(run.process.exitCode() == 0, run.process.readAllStandardError().constData());
    // Each text line's time, as the console's file has it.
    QHash<QString, QString> time_of;
    for (const QString& line : QString::fromUtf8(file_contents(console)).split('\n')) {
        time_of.insert(line.section(' ', 1), line.section(' ', 0, 0));
    }
    QString expected = "time,name,value\n";
    for (int k = 0; k < 3; ++k) {
        const QString time = time_of.value(QStringLiteral("temp=%1,gain:%2").arg(20.5 + k).arg(k));
        QVERIFY(!time.isEmpty());
        expected += QStringLiteral("%1,temp,%2\n%1,gain,%3\n").arg(time).arg(20.5 + k).arg(k);
    }
    expected += time_of.value(">exposure: 1.2e2") + ",exposure,120\n";
    QCOMPARE(QString::fromUtf8(file_contents(values)), expected);

    // A run that brought no line leaves no file.
    const QString none = root.filePath("none.csv");
    CaptureRun empty({"--input", "-", "--out", root.filePath("empty"), "--telemetry", none});
    QVERIFY(empty.ended());
    QCOMPARE(empty.process.exitCode(), 0);
    QVERIFY(!QFile::exists(none));
}

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"

// --video: the sound frames at or above --min-size, each packet a frame's bytes, in order and
// at rising times; the broken one left out and counted.
void TestCapture::video_of_the_frames() {
    const QByteArray small = frame_of(1000);
    const QByteArray joined = frame_of(4000).first(2500) + frame_of(3000, Qt::red);
    QList<QByteArray> sound;
    QByteArray stream;
    for (int i = 0; i < 12; ++i) {
        sound << frame_of(5000 + 10 * i, i % 2 == 0 ? Qt::red : Qt::blue);
        stream += sound.last() + (i == 4 ? joined : QByteArray()) + (i == 7 ? small : QByteArray());
    }
    QTemporaryDir out;
    const QString video = out.filePath("frames.mkv");
    CaptureRun run({"--input", "-", "--out", out.filePath("f"), "--video", video}, stream);
    QVERIFY(run.ended());
    const QByteArray said = run.process.readAllStandardError();
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(said.contains("video " + video.toUtf8() + ": 12 frames; left out 1 broken"),
             said.constData());
    const auto packets = read_video_packets(video);
    QVERIFY(packets.has_value());
    QCOMPARE(packets->size(), std::size_t(sound.size()));
    for (std::size_t k = 0; k < packets->size(); ++k) {
        QCOMPARE((*packets)[k].data, sound[qsizetype(k)]);
        QVERIFY(k == 0 || (*packets)[k].ms >= (*packets)[k - 1].ms);
    }

    QTemporaryDir elsewhere;
    CaptureRun refused({"--input", "-", "--out", elsewhere.filePath("f"), "--video",
                        elsewhere.filePath("no/such/v.mkv")},
                       stream);
    QVERIFY(refused.ended());
    QCOMPARE(refused.process.exitCode(), 1);
    QVERIFY(refused.process.readAllStandardError().startsWith("ostrell-capture: cannot write "));
}
