/*
 * Tests a virtual camera twice over: its parts are called directly in the test process, and the
 * built program is started as a child and read through its pseudo-terminal or a TCP socket.
 * Several process tests parse the child's own argument list here as well, rebuild the expected
 * bytes with the same functions, and compare them with what came over the line. This works because
 * frames and fault streams follow from options, seed and frame number. Where a test reads the
 * whole stream, it does so before it waits for the child to exit, as the child may be held up by a
 * full terminal. A slot whose name ends in _data fills the rows that the slot of the plain name
 * fetches.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <random>

#include "camsim/camsim_options.h"
#include "camsim/camsim_process.h"
#include "camsim/device_commands.h"
#include "camsim/frame_faults.h"
#include "camsim/frame_render.h"
#include "camsim/frame_stream.h"
#include "camsim/line_pacer.h"
#include "camsim/stream_faults.h"
#include "common/byte_view.h"
#include "frames/frame_finder.h"
#include "jpeg/frame_check.h"
#include "picture/jpeg_image.h"
#include "support/file_contents.h"
#include "support/scanner_bytes.h"

using namespace std::chrono_literals;

namespace {

// The build has to define the macro as a string literal, since QStringLiteral takes nothing else.
const QString camsim_path = QStringLiteral(OSTRELL_CAMSIM);
// One fixed text for the frames made in this process, so that two makers with the same options and
// number can be compared byte for byte.
const QString clock_text = QStringLiteral("12:34:56.789");
// QByteArray takes the length of these two literals from their terminating zero, which works
// because neither marker holds a zero byte.
const QByteArray start_marker("\xFF\xD8");
const QByteArray end_marker("\xFF\xD9");

// The parser wants a whole command line, program name first. The list is taken by value, so the
// caller's copy stays without the name and can be passed to the child process as it is.
ParsedOptions parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("ostrell-camsim"));
    return parse_camsim_options(arguments);
}

// The three percentages are plain ints, so their order matters: corrupt, truncate, thumbnail. 0
// and 100 leave nothing to chance, as in (size, 0, 100, 0), which cuts each frame and does nothing
// else; with values between, the seed decides.
CamsimOptions options_with(QSize size, int corrupt, int truncate, int thumbnail,
                           std::uint64_t seed = 1) {
    CamsimOptions options;
    options.size = size;
    options.corrupt_percent = corrupt;
    options.truncate_percent = truncate;
    options.thumbnail_percent = thumbnail;
    options.seed = seed;
    return options;
}

// A frame without faults, from a maker of its own. The same size and number give the same bytes on
// each call, so tests use it as the reference that a faulty frame is compared with.
QByteArray plain_frame(QSize size, std::uint64_t number = 1) {
    return FrameMaker(options_with(size, 0, 0, 0)).make(number, clock_text).bytes;
}

// Finds each FF, whether it begins a marker or is a data byte with a stuffed 00 after it.
QList<qsizetype> marker_prefixes(const QByteArray& bytes) {
    QList<qsizetype> at;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // char may be signed, and then this byte reads as -1 and would not equal 0xFF without the
        // cast.
        if (static_cast<unsigned char>(bytes[i]) == 0xFF) {
            at << i;
        }
    }
    return at;
}

// Starts from the highest byte and shifts: 34 12 00 00 gives 0, 0, 0x12, then 0x1234. The caller
// must make sure that four bytes follow from `at`, as there is no check here.
std::uint32_t little_endian_32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// All a reader gets from `device` until the line goes (end of file or EIO) or falls silent.
// It reads slowly, so the camera finishes writing well before the reader has taken it all.
QByteArray read_until_line_goes(const QString& device) {
    QByteArray received;
    // O_NOCTTY keeps the camera's terminal from becoming the controlling terminal of the test
    // process, where the line's going could send it a hangup signal.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        // A device that cannot be opened gives an empty result, which then fails in the caller's
        // comparison.
        return received;
    }
    char chunk[4096];
    pollfd waiting{fd, POLLIN, 0};
    // The 30 s count anew for each chunk. A camera that hangs ends the loop with what came so far.
    while (::poll(&waiting, 1, 30000) > 0) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        received.append(chunk, count);
        // At most 4,096 bytes each 5 ms, about 800 kB a second. A replay of 400,000 bytes thus
        // needs some 98 reads and half a second at the least.
        QThread::msleep(5);
    }
    ::close(fd);
    return received;
}

// What the camera sends for `arguments`, given the frames it recorded in `record_dir`.
QByteArray expected_stream(const QStringList& arguments, const QString& record_dir) {
    // Joins the boot lines and, for each recorded file, the line announcing it and its bytes. The
    // line gives the size of the recorded file, so a truncated frame is announced with its
    // shortened length.
    QByteArray stream = boot_text(parse(arguments).options);
    // A frame's number is taken from its place in this list, the first file being frame 1. Sorting
    // by name must therefore give the order of sending.
    const QStringList files = QDir(record_dir).entryList({"frame_*.jpg"}, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QByteArray frame = file_contents(QDir(record_dir).filePath(files[i]));
        stream += frame_line(std::uint64_t(i + 1), frame.size()) + frame;
    }
    return stream;
}

// The lines the camera printed itself, not those of Qt about the environment.
QStringList own_lines(const QByteArray& output) {
    return QString::fromLocal8Bit(output).split('\n').filter(
        QRegularExpression(QStringLiteral("^ostrell-camsim: ")));
}

}  // namespace

// QTest runs the slots in the order declared, a data slot just before its test. Process tests that
// need files or a link make them in a temporary folder of their own, so slots do not depend on
// each other's leftovers.
class TestCamsim : public QObject {
    Q_OBJECT
private slots:
    void options_defaults_and_every_option();
    void bad_options_data();
    void bad_options();
    void frames_decode_at_the_requested_size_data();
    void frames_decode_at_the_requested_size();
    void entropy_range_follows_the_segments_data();
    void entropy_range_follows_the_segments();
    void corruption_changes_only_scan_bytes_data();
    void corruption_changes_only_scan_bytes();
    void truncated_frame_lacks_only_its_end_marker();
    void thumbnail_frame_holds_a_complete_inner_jpeg();
    void fault_choices_follow_the_seed_alone();
    void frame_pool_repeats_what_the_maker_makes();
    void declared_size_patches_the_frame_header_data();
    void declared_size_patches_the_frame_header();
    void bomb_frames_declare_sixty_thousand_pixels_a_side();
    void fault_streams_never_form_an_image_data();
    void fault_streams_never_form_an_image();
    void line_pacer_keeps_the_line_rate();
    void frame_clock_keeps_the_period_without_catching_up();
    void process_streams_its_recorded_frames_byte_for_byte_data();
    void process_streams_its_recorded_frames_byte_for_byte();
    void process_fault_modes_send_the_fault_stream_data();
    void process_fault_modes_send_the_fault_stream();
    void process_replays_a_recording_byte_for_byte_data();
    void process_replays_a_recording_byte_for_byte();
    void process_replay_of_a_bad_file_is_refused_data();
    void process_replay_of_a_bad_file_is_refused();
    void process_rejects_bad_options_data();
    void process_rejects_bad_options();
    void process_stops_on_terminate_and_removes_its_link();
    void process_unplug_ends_the_line();
    void frames_pass_the_structural_check_data();
    void frames_pass_the_structural_check();
    void broken_count_follows_what_was_sent_data();
    void broken_count_follows_what_was_sent();
    void process_reports_the_broken_images_a_reader_finds_data();
    void process_reports_the_broken_images_a_reader_finds();
    void process_reconnects_on_a_new_line();
    void device_commands_read_each_line();
    void process_on_demand_sends_a_frame_per_snap_and_logs_what_it_received();
    void process_with_a_camera_header_answers_requests();
    void process_serves_one_tcp_client_at_a_time();
};

// Checks the defaults first, then one long command line, then the options that exclude others and
// so need command lines of their own.
void TestCamsim::options_defaults_and_every_option() {
    const ParsedOptions none = parse({});
    QVERIFY(none.error.isEmpty());
    QVERIFY(!none.help);
    QCOMPARE(none.options.mode, StreamMode::normal);
    QCOMPARE(none.options.fps, 10.0);
    QCOMPARE(none.options.baud, 0);
    QCOMPARE(none.options.size, QSize(640, 480));
    QCOMPARE(none.options.quality, 85);
    // This 0 means the option was not given, as --frames 0 is refused. The same holds for the
    // options in seconds below, which start at 0.001. For fps and baud 0 is a value a user may
    // type, and it lifts the limit.
    QCOMPARE(none.options.frames, 0);
    QCOMPARE(none.options.seconds, 0.0);
    QCOMPARE(none.options.unplug_after, 0.0);
    QCOMPARE(none.options.reconnect_after, 0.0);
    QCOMPARE(none.options.frame_pool, 0);
    QCOMPARE(none.options.progress_every, 0.0);
    QVERIFY(none.options.record_dir.isEmpty());
    QVERIFY(none.options.pool_record_dir.isEmpty());
    QVERIFY(none.options.stream_file.isEmpty());
    QVERIFY(none.options.link_path.isEmpty());
    QVERIFY(none.options.replay_file.isEmpty());
    QVERIFY(!none.options.listen);
    QVERIFY(parse({"-h"}).help);

    // Each option at an edge of its range, and both spellings of a value.
    const ParsedOptions all = parse(
        QStringLiteral("--mode bombs --fps 0 --baud 100000000 --size 4096x16 --quality=1 "
                       "--corrupt 100 --truncate 0 --thumbnail 7 --frame-pool 1000 --frames 1 "
                       "--seconds 0.001 --unplug-after 2.5 --reconnect-after 0.25 --progress-every "
                       "60 --record frames "
                       "--record-pool pool --record-stream stream.bin "
                       "--seed 18446744073709551615 --link /tmp/cam")
            .split(' '));
    // Comparing with an empty string, not just testing for one, prints the parser's message when
    // this fails. The line above also keeps the rules between options: --reconnect-after comes
    // with --unplug-after, and --record-pool with --frame-pool.
    QCOMPARE(all.error, QString());
    const CamsimOptions& options = all.options;
    QCOMPARE(options.mode, StreamMode::bombs);
    QCOMPARE(options.fps, 0.0);
    QCOMPARE(options.baud, 100000000);
    QCOMPARE(options.size, QSize(4096, 16));
    QCOMPARE(options.quality, 1);
    QCOMPARE(options.corrupt_percent, 100);
    QCOMPARE(options.truncate_percent, 0);
    QCOMPARE(options.thumbnail_percent, 7);
    QCOMPARE(options.frame_pool, 1000);
    QCOMPARE(options.frames, 1);
    QCOMPARE(options.seconds, 0.001);
    QCOMPARE(options.unplug_after, 2.5);
    QCOMPARE(options.reconnect_after, 0.25);
    QCOMPARE(options.progress_every, 60.0);
    QCOMPARE(options.record_dir, QString("frames"));
    QCOMPARE(options.pool_record_dir, QString("pool"));
    QCOMPARE(options.stream_file, QString("stream.bin"));
    // 18446744073709551615 is 2^64 - 1, the largest seed; bad_options_data has one more refused.
    // Parsing it through a signed or floating type would lose it.
    QCOMPARE(options.seed, std::numeric_limits<std::uint64_t>::max());
    QCOMPARE(options.link_path, QString("/tmp/cam"));
    // The other four modes; bombs was read from the long line above.
    for (const auto& [name, mode] : {std::pair{"normal", StreamMode::normal},
                                     {"garbage", StreamMode::garbage},
                                     {"starts", StreamMode::starts},
                                     {"endless", StreamMode::endless}}) {
        QCOMPARE(parse({"--mode", name}).options.mode, mode);
    }
    // A replay takes the options about the line and the stream, not those about frames.
    const ParsedOptions replay = parse(QStringLiteral("--replay in.bin --baud 9600 --seconds 5 "
                                                      "--unplug-after 9 --record-stream out.bin")
                                           .split(' '));
    QCOMPARE(replay.error, QString());
    QCOMPARE(replay.options.replay_file, QString("in.bin"));
    QCOMPARE(replay.options.baud, 9600);
    QVERIFY(!none.options.on_demand);
    QVERIFY(none.options.received_file.isEmpty());
    const ParsedOptions on_demand =
        parse({"--on-demand", "--mode", "bombs", "--frames", "3", "--log-received", "in.bin"});
    // bombs goes with --on-demand because it still makes frames. The modes without frames are
    // refused there, and so is --fps in this framing.
    QCOMPARE(on_demand.error, QString());
    QVERIFY(on_demand.options.on_demand);
    QCOMPARE(on_demand.options.received_file, QString("in.bin"));
    // A server may ask for port 0, one the system picks.
    for (const auto& [text, host, port] :
         {std::tuple{"127.0.0.1:0", "127.0.0.1", 0}, {"[::1]:5000", "::1", 5000}}) {
        const ParsedOptions listen = parse({"--listen", text});
        QCOMPARE(listen.error, QString());
        // QVERIFY leaves the function when it fails, so the two lines below do not reach into an
        // address that was not parsed.
        QVERIFY(listen.options.listen);
        // The brackets around an IPv6 address belong to the option's spelling, to tell its colons
        // from the one before the port. The host comes out without them: [::1]:5000 gives ::1.
        QCOMPARE(listen.options.listen->host, QString(host));
        QCOMPARE(listen.options.listen->port, port);
    }
}

// The texts are compared whole, so a change to a message, a range or a list of modes in the parser
// has to be made here too.
void TestCamsim::bad_options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown") << QStringList{"--colour"} << "Unknown option 'colour'.";
    QTest::newRow("missing value") << QStringList{"--fps"} << "Missing value after '--fps'.";
    QTest::newRow("positional") << QStringList{"/dev/ttyUSB0"}
                                << "unexpected argument '/dev/ttyUSB0'";
    QTest::newRow("fps word") << QStringList{"--fps", "fast"}
                              << "--fps wants a number from 0 to 1000, not 'fast'";
    QTest::newRow("fps negative") << QStringList{"--fps", "-1"}
                                  << "--fps wants a number from 0 to 1000, not '-1'";
    // "nan" reads as a valid floating-point number and compares false with both ends of a range. A
    // check for too small or too large alone would let it in.
    QTest::newRow("fps not a number")
        << QStringList{"--fps", "nan"} << "--fps wants a number from 0 to 1000, not 'nan'";
    QTest::newRow("baud fraction")
        << QStringList{"--baud", "9600.5"}
        << "--baud wants a whole number from 0 to 100000000, not '9600.5'";
    // A value that begins with a dash is still taken as the value of the option before it, so the
    // message is about its range and not about an unknown option.
    QTest::newRow("baud negative")
        << QStringList{"--baud", "-9600"}
        << "--baud wants a whole number from 0 to 100000000, not '-9600'";
    QTest::newRow("size one side") << QStringList{"--size", "640"}
                                   << "--size wants WIDTHxHEIGHT with each side from 16 to "
                                      "4096, not '640'";
    QTest::newRow("size too small") << QStringList{"--size", "15x480"}
                                    << "--size wants WIDTHxHEIGHT with each side from 16 to "
                                       "4096, not '15x480'";
    QTest::newRow("size too large") << QStringList{"--size", "640x4097"}
                                    << "--size wants WIDTHxHEIGHT with each side from 16 to "
                                       "4096, not '640x4097'";
    // 99999999999 does not fit in 32 bits. It has to be refused as out of range, not wrapped round
    // to some smaller side.
    QTest::newRow("size huge digits") << QStringList{"--size", "99999999999x480"}
                                      << "--size wants WIDTHxHEIGHT with each side from 16 to "
                                         "4096, not '99999999999x480'";
    QTest::newRow("quality 0") << QStringList{"--quality", "0"}
                               << "--quality wants a whole number from 1 to 100, not '0'";
    QTest::newRow("corrupt 101") << QStringList{"--corrupt", "101"}
                                 << "--corrupt wants a whole number from 0 to 100, not '101'";
    // An empty value after the equals sign is a bad value, whereas an option at the end of the
    // line with nothing after it is a missing one, as for --fps above.
    QTest::newRow("thumbnail empty")
        << QStringList{"--thumbnail="} << "--thumbnail wants a whole number from 0 to 100, not ''";
    QTest::newRow("frame pool beyond 1000")
        << QStringList{"--frame-pool", "1001"}
        << "--frame-pool wants a whole number from 0 to 1000, not '1001'";
    QTest::newRow("frame pool negative")
        << QStringList{"--frame-pool", "-8"}
        << "--frame-pool wants a whole number from 0 to 1000, not '-8'";
    QTest::newRow("frames 0") << QStringList{"--frames", "0"}
                              << "--frames wants a whole number from 1 to 1000000000000, not '0'";
    QTest::newRow("seconds 0") << QStringList{"--seconds", "0"}
                               << "--seconds wants a number of seconds from 0.001 to 31536000, "
                                  "not '0'";
    QTest::newRow("unplug word") << QStringList{"--unplug-after", "soon"}
                                 << "--unplug-after wants a number of seconds from 0.001 to "
                                    "31536000, not 'soon'";
    // 2^64, one more than the largest seed accepted.
    QTest::newRow("seed beyond 64 bits")
        << QStringList{"--seed", "18446744073709551616"}
        << "--seed wants a whole number from 0 to 18446744073709551615, not "
           "'18446744073709551616'";
    QTest::newRow("mode unknown")
        << QStringList{"--mode", "broken"}
        << "--mode wants normal, garbage, starts, endless or bombs, not 'broken'";
    QTest::newRow("mode in capitals")
        << QStringList{"--mode", "Garbage"}
        << "--mode wants normal, garbage, starts, endless or bombs, not 'Garbage'";
    QTest::newRow("progress 0") << QStringList{"--progress-every", "0"}
                                << "--progress-every wants a number of seconds from 0.001 to "
                                   "31536000, not '0'";
    QTest::newRow("reconnect 0") << QStringList{"--unplug-after", "1", "--reconnect-after", "0"}
                                 << "--reconnect-after wants a number of seconds from 0.001 to "
                                    "31536000, not '0'";
    QTest::newRow("reconnect without unplug")
        << QStringList{"--reconnect-after", "1"} << "--reconnect-after wants --unplug-after";
    QTest::newRow("pool record without a pool")
        << QStringList{"--record-pool", "pool"} << "--record-pool wants --frame-pool";
    // This holds for the jpeg framing. With --framing header a rate is accepted beside
    // --on-demand, as process_with_a_camera_header_answers_requests does, because a request there
    // can start a stream.
    QTest::newRow("on demand at a rate")
        << QStringList{"--on-demand", "--fps", "5"}
        << "--on-demand sends a frame for each snap: --fps does not apply";
    QTest::newRow("on demand from a pool")
        << QStringList{"--on-demand", "--frame-pool", "4"}
        << "--on-demand sends a frame for each snap: --frame-pool does not apply";
    QTest::newRow("framing unknown") << QStringList{"--framing", "raw"}
                                     << "--framing: framing 'raw' is none of jpeg, header, "
                                        "sync=HEX,WIDTHxHEIGHT,FORMAT or "
                                        "sync-length=HEX,u16le|u16be|u32le|u32be,"
                                        "jpeg|WIDTHxHEIGHT,FORMAT";
    QTest::newRow("pixel format beside a sync framing")
        << QStringList{"--framing", "sync=AA,16x16,gray8", "--pixel-format", "gray8"}
        << "--pixel-format is for --framing header; the sync framings name their format";
    QTest::newRow("pixel format a header cannot say")
        << QStringList{"--framing", "header", "--pixel-format", "yuyv"}
        << "--pixel-format wants rgb565le, rgb565be or gray8, not 'yuyv'";
    QTest::newRow("size beside a sync framing")
        << QStringList{"--framing", "sync=AA,16x16,gray8", "--size", "32x32"}
        << "--framing names the frame size: --size does not apply";
    // 8x8 is a well-formed framing, but the camera draws nothing below 16 a side, so it is refused
    // at a later step than a misspelt framing.
    QTest::newRow("sync framing too small to draw")
        << QStringList{"--framing", "sync=AA,8x8,gray8"}
        << "the virtual camera makes frames from 16 to 4096 a side";
    // Two bytes a pixel: 1024 x 1024 x 2 is 2,097,152 bytes, twice the limit of 1,048,576. The
    // size alone is within the range of --size, so the check needs the pixel format as well.
    QTest::newRow("header frame over the limit")
        << QStringList{"--framing", "header", "--size", "1024x1024"}
        << "a 1024x1024 rgb565le frame cannot be sent: the pixels must fit in 1048576 bytes";
    QTest::newRow("quality of raw frames") << QStringList{"--framing", "header", "--quality", "50"}
                                           << "raw frames are not JPEGs: --quality does not apply";
    QTest::newRow("faults in another framing")
        << QStringList{"--framing", "header", "--mode", "garbage"}
        << "--mode garbage sends JPEG faults: --framing does not apply";
    // Dropping one frame in one would leave nothing to send, so the range starts at 2. It ends at
    // 2^32 - 1.
    QTest::newRow("drop every frame") << QStringList{"--drop-every", "1"}
                                      << "--drop-every wants a whole number from 2 to 4294967295, "
                                         "not '1'";
    QTest::newRow("on demand without frames")
        << QStringList{"--on-demand", "--mode", "garbage"}
        << "--on-demand sends frames: --mode garbage, starts and endless do not apply";
    QTest::newRow("on demand replay") << QStringList{"--replay", "in.bin", "--on-demand"}
                                      << "--replay sends FILE as it is: --on-demand does not apply";
    QTest::newRow("record empty") << QStringList{"--record", ""} << "--record wants a path, not ''";
    QTest::newRow("record-stream empty")
        << QStringList{"--record-stream="} << "--record-stream wants a path, not ''";
    QTest::newRow("replay empty") << QStringList{"--replay="} << "--replay wants a path, not ''";
    // Refused although normal is the default: what counts is that the option was typed, not that
    // its value would change something.
    QTest::newRow("replay with a mode") << QStringList{"--replay", "in.bin", "--mode", "normal"}
                                        << "--replay sends FILE as it is: --mode does not apply";
    // Here the option comes before --replay, so the rule does not depend on the order on the
    // command line.
    QTest::newRow("replay with frames") << QStringList{"--frames", "3", "--replay", "in.bin"}
                                        << "--replay sends FILE as it is: --frames does not apply";
    QTest::newRow("replay with a frame record")
        << QStringList{"--replay", "in.bin", "--record", "frames"}
        << "--replay sends FILE as it is: --record does not apply";
    // The %1 is filled in by each row below with the text that was typed.
    const QString listen_wants = QStringLiteral(
        "--listen wants HOST:PORT, such as 127.0.0.1:5000 (port 0: one the system "
        "picks), not '%1'");
    QTest::newRow("listen without port")
        << QStringList{"--listen", "localhost"} << listen_wants.arg("localhost");
    // 65535 is the highest port, and 65536 would become 0 if it were cut to 16 bits.
    QTest::newRow("listen port too high")
        << QStringList{"--listen", "localhost:65536"} << listen_wants.arg("localhost:65536");
    QTest::newRow("listen without host")
        << QStringList{"--listen", ":5000"} << listen_wants.arg(":5000");
    QTest::newRow("listen with a link")
        << QStringList{"--listen", "127.0.0.1:0", "--link", "camera"}
        << "--link is for the pseudo-terminal, not --listen";
    // The first bad value is the one reported.
    QTest::newRow("two bad") << QStringList{"--quality", "0", "--fps", "x"}
                             << "--fps wants a number from 0 to 1000, not 'x'";
}

void TestCamsim::bad_options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // One message is expected for a row even when two values are bad. In the last row --quality is
    // typed first, yet --fps is named: the order is that of the parser's checks, not of the
    // command line.
    QCOMPARE(parse(arguments).error, error);
}

void TestCamsim::frames_decode_at_the_requested_size_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quality");

    QTest::newRow("smallest") << QSize(16, 16) << 85;
    QTest::newRow("320x240 lowest quality") << QSize(320, 240) << 1;
    QTest::newRow("640x480 highest quality") << QSize(640, 480) << 100;
    QTest::newRow("1600x1200") << QSize(1600, 1200) << 85;
    QTest::newRow("tall") << QSize(240, 1000) << 85;
}

void TestCamsim::frames_decode_at_the_requested_size() {
    QFETCH(QSize, size);
    QFETCH(int, quality);

    CamsimOptions options;
    options.size = size;
    options.quality = quality;
    const QByteArray jpeg = FrameMaker(options).make(42, clock_text).bytes;
    QVERIFY(jpeg.startsWith(start_marker));
    QVERIFY(jpeg.endsWith(end_marker));
    // The frame's own width is asked for, so nothing is scaled and the decoded size is the one the
    // frame declares.
    QCOMPARE(decode_to_width(jpeg, size.width()).size(), size);
}

// The range begins after the scan header and ends one past its last data byte. In the first row
// FFD8 takes bytes 0 and 1, the table segment 2 to 7 and the scan header 8 to 13; a segment's
// length counts its own two bytes but not the marker. The data 11 FF 00 22 FF D3 33 fills 14 to
// 20, so the range is 14 to 21: neither the stuffed FF nor the restart marker ends it.
void TestCamsim::entropy_range_follows_the_segments_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<qsizetype>("begin");  // -1: no range
    QTest::addColumn<qsizetype>("end");

    // A table segment, then a scan whose data holds a stuffed FF and a restart marker.
    QTest::newRow("stuffed byte and restart marker")
        << QByteArray::fromHex("FFD8 FFDB0004AABB FFDA00040102 11FF0022FFD333 FFD9")
        << qsizetype(14) << qsizetype(21);
    // With no marker to end the scan the range runs to the end of the bytes: seven bytes of
    // headers, then three of data, 7 to 10.
    QTest::newRow("cut in the scan")
        << QByteArray::fromHex("FFD8 FFDA0003AA 112233") << qsizetype(7) << qsizetype(10);
    QTest::newRow("no scan") << QByteArray::fromHex("FFD8 FFD9") << qsizetype(-1) << qsizetype(-1);
    // The length 0040 says 64 bytes, and four are there. The walk has to stop without a range and
    // not read on behind the array.
    QTest::newRow("segment past the end")
        << QByteArray::fromHex("FFD8 FFDB0040AABB") << qsizetype(-1) << qsizetype(-1);
    QTest::newRow("not a jpeg") << QByteArray("frame 1, 10 bytes\r\n") << qsizetype(-1)
                                << qsizetype(-1);
}

void TestCamsim::entropy_range_follows_the_segments() {
    QFETCH(QByteArray, jpeg);
    QFETCH(qsizetype, begin);
    QFETCH(qsizetype, end);

    const auto range = entropy_range(jpeg);
    // Begin and end are compared only when there is a range, so this line is what catches a range
    // found where none should be.
    QCOMPARE(range.has_value(), begin >= 0);
    if (range) {
        QCOMPARE(range->begin, begin);
        QCOMPARE(range->end, end);
    }
}

void TestCamsim::corruption_changes_only_scan_bytes_data() {
    QTest::addColumn<QByteArray>("jpeg");

    QTest::newRow("camera frame") << plain_frame(QSize(320, 240));
    // Few bytes may change here, and each sits next to a marker or a stuffed byte.
    QTest::newRow("stuffed byte and restart marker")
        << QByteArray::fromHex("FFD8 FFDB0004AABB FFDA00040102 11FF0022FFD333 FFD9");
}

// Runs the corruption a hundred times on the same image and checks that it stays within the scan
// data and keeps the marker structure. Callers rely on this when they count broken images, as
// corruption alone must not add one.
void TestCamsim::corruption_changes_only_scan_bytes() {
    QFETCH(QByteArray, jpeg);

    const auto range = entropy_range(jpeg);
    QVERIFY(range);
    const QList<qsizetype> markers = marker_prefixes(jpeg);
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        // A fresh engine for each seed, so that a failure can be repeated from its seed alone.
        std::mt19937_64 random(seed);
        const QByteArray corrupted = corrupt_entropy(jpeg, 8, random);
        QCOMPARE(corrupted.size(), jpeg.size());
        // A replacement byte equal to the old one does not count: each run has to change
        // something.
        QVERIFY(corrupted != jpeg);
        // Every FF stays where it was and is the only one: no marker appears, goes or moves.
        QCOMPARE(marker_prefixes(corrupted), markers);
        for (qsizetype i = 0; i < jpeg.size(); ++i) {
            if (corrupted[i] != jpeg[i]) {
                QVERIFY2(i >= range->begin && i < range->end, qPrintable(QString::number(i)));
                // The byte after an FF is its stuffed 00 or a marker's code, and changing it would
                // make or unmake a marker. In the hand-made row that leaves bytes 14, 17 and 20
                // (11, 22 and 33) to change. Looking at i - 1 is allowed because the line above
                // has put i inside the range.
                QVERIFY(static_cast<unsigned char>(jpeg[i - 1]) != 0xFF);
            }
        }
    }
}

void TestCamsim::truncated_frame_lacks_only_its_end_marker() {
    const QByteArray whole = plain_frame(QSize(320, 240), 9);
    const QByteArray cut =
        FrameMaker(options_with(QSize(320, 240), 0, 100, 0)).make(9, clock_text).bytes;
    // The same number and clock text were used for both, so the lost end marker is the one
    // difference allowed.
    QCOMPARE(cut + end_marker, whole);
    QVERIFY(!cut.contains(end_marker));
}

void TestCamsim::thumbnail_frame_holds_a_complete_inner_jpeg() {
    const QByteArray plain = plain_frame(QSize(640, 480), 3);
    const Frame frame = FrameMaker(options_with(QSize(640, 480), 0, 0, 100)).make(3, clock_text);
    QVERIFY(frame.faults.thumbnail);

    // The inner image starts and ends before the outer one's scan, so a scanner that stops at
    // the first end marker cuts the frame short.
    const qsizetype inner_start = frame.bytes.indexOf(start_marker, 2);
    // The first end marker after the inner start is the inner image's, since the outer one comes
    // after the scan. The 2 puts inner_end just behind the marker.
    const qsizetype inner_end = frame.bytes.indexOf(end_marker, inner_start) + 2;
    QVERIFY(inner_start > 0);
    QVERIFY(inner_end < entropy_range(frame.bytes)->begin);
    const QByteArray inner = frame.bytes.mid(inner_start, inner_end - inner_start);
    QCOMPARE(decode_to_width(inner, 160).size(), QSize(160, 120));
    QCOMPARE(decode_to_width(frame.bytes, 640).size(), QSize(640, 480));

    // The EXIF directory points at the inner image, and the rest of the frame is unchanged.
    const qsizetype tiff = frame.bytes.indexOf("II*");
    // The first eight bytes of a 12-byte directory entry: tag 0201, type 4 (a 32-bit number) and
    // count 1, low byte first. The value itself follows, hence the + 8 below. Tag 0201 holds the
    // thumbnail's offset and 0202 its length.
    const qsizetype offset_entry = frame.bytes.indexOf(QByteArray::fromHex("0102040001000000"));
    const qsizetype length_entry = frame.bytes.indexOf(QByteArray::fromHex("0202040001000000"));
    QCOMPARE(tiff + little_endian_32(frame.bytes, offset_entry + 8), inner_start);
    QCOMPARE(little_endian_32(frame.bytes, length_entry + 8), inner.size());
    // After the JFIF segment, which must come first.
    const qsizetype segment_start = frame.bytes.indexOf("\xFF\xE1");
    QVERIFY(frame.bytes.mid(2, 2) == "\xFF\xE0" && segment_start > 2);
    // Taking out everything from the FFE1 marker to the end of the inner image gives back the
    // plain frame. So the thumbnail must be the last thing in its segment, and nothing may be
    // added elsewhere.
    QCOMPARE(frame.bytes.left(segment_start) + frame.bytes.mid(inner_end), plain);
}

// Writes each frame's faults as three digits, corrupt, truncate and thumbnail, so that 101 is a
// frame with the first and the last. Thirty frames make one string that can be compared at once.
void TestCamsim::fault_choices_follow_the_seed_alone() {
    const auto choices = [](const CamsimOptions& options) {
        FrameMaker maker(options);
        QString marks;
        for (std::uint64_t number = 1; number <= 30; ++number) {
            const FrameFaults faults = maker.make(number, clock_text).faults;
            marks += QStringLiteral("%1%2%3 ")
                         .arg(faults.corrupt)
                         .arg(faults.truncate)
                         .arg(faults.thumbnail);
        }
        return marks;
    };
    const QString seven = choices(options_with(QSize(32, 32), 50, 50, 50, 7));
    // Another picture size must not shift the draws, or a seed would give other faults once the
    // size is changed.
    QCOMPARE(choices(options_with(QSize(64, 48), 50, 50, 50, 7)), seven);
    QVERIFY(choices(options_with(QSize(32, 32), 50, 50, 50, 8)) != seven);
    for (const QString one_fault : {"0", "1"}) {
        // Looks for 00, 01, 10 and 11 among the marks, so neighbouring faults are seen both
        // together and apart. The space after each frame's digits keeps a pair from being read
        // across two frames.
        QVERIFY(seven.contains(one_fault + "0") && seven.contains(one_fault + "1"));
    }
    QCOMPARE(choices(options_with(QSize(32, 32), 100, 0, 100)), QString("101 ").repeated(30));
}

void TestCamsim::frame_pool_repeats_what_the_maker_makes() {
    // Faults too: a pooled frame keeps the faults its number drew.
    const CamsimOptions options = options_with(QSize(64, 48), 50, 50, 50, 3);
    FrameMaker pool_maker(options);
    const FramePool pool(pool_maker, 3, clock_text);
    // A second maker with the same options makes the frames afresh, so the pool is checked against
    // bytes it did not hand out itself.
    FrameMaker maker(options);
    for (std::uint64_t number = 1; number <= 3; ++number) {
        const QByteArray made = maker.make(number, clock_text).bytes;
        QCOMPARE(pool.frame(number).bytes, made);
        QCOMPARE(pool.frame(number + 3).bytes, made);
        // The pool holds three frames and starts over after them: number 4 is frame 1 again, and
        // so is 3001, as 3000 is a multiple of 3.
        QCOMPARE(pool.frame(number + 3000).bytes, made);
    }
    // Were the three frames alike, the comparisons above would hold for a pool that mixes them up.
    QVERIFY(pool.frame(1).bytes != pool.frame(2).bytes);
    QVERIFY(pool.frame(2).bytes != pool.frame(3).bytes);
}

void TestCamsim::declared_size_patches_the_frame_header_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QByteArray>("patched");  // empty: refused

    // Huffman tables (C4) and arithmetic conditioning (CC) share the frame headers' range.
    QTest::newRow("progressive, after tables")
        << QByteArray::fromHex("FFD8 FFC40003AA FFCC0003BB FFC2000B 08 0010 0020 01 011100 FFDA")
        << QByteArray::fromHex("FFD8 FFC40003AA FFCC0003BB FFC2000B 08 00C8 012C 01 011100 FFDA");
    // The frame header must come before the scan. Behind it, the same bytes would be picture data,
    // so they are not patched.
    QTest::newRow("scan before the frame header")
        << QByteArray::fromHex("FFD8 FFDA0003CC FFC0000B 08 0010 0020 01 011100") << QByteArray();
    QTest::newRow("frame header cut short")
        << QByteArray::fromHex("FFD8 FFC0000B 08 0010 00") << QByteArray();
    QTest::newRow("not a jpeg") << QByteArray("frame 1, 10 bytes\r\n") << QByteArray();
}

void TestCamsim::declared_size_patches_the_frame_header() {
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, patched);

    try {
        // Width 300 is 012C and height 200 is 00C8. The header has the height first, which is why
        // 0010 0020 becomes 00C8 012C and not the other way round.
        QCOMPARE(with_declared_size(jpeg, 300, 200), patched);
    } catch (const std::invalid_argument&) {
        // A refusal is an exception, and it is right only in the rows that expect no patched
        // bytes.
        QVERIFY(patched.isEmpty());
    }
}

void TestCamsim::bomb_frames_declare_sixty_thousand_pixels_a_side() {
    // With a thumbnail, whose own header must keep its size.
    const CamsimOptions plain_options = options_with(QSize(320, 240), 0, 0, 100);
    CamsimOptions options = plain_options;
    options.mode = StreamMode::bombs;
    const QByteArray bomb = FrameMaker(options).make(5, clock_text).bytes;
    const QByteArray plain = FrameMaker(plain_options).make(5, clock_text).bytes;

    QCOMPARE(bomb.size(), plain.size());
    QVERIFY(bomb.startsWith("\xFF\xD8\xFF") && bomb.endsWith(end_marker));
    qsizetype changed = 0;
    for (qsizetype i = 0; i < bomb.size(); ++i) {
        changed += bomb[i] != plain[i] ? 1 : 0;
    }
    // Two bytes for the height and two for the width. 60000 is EA60; against 240 (00F0) and 320
    // (0140) both bytes differ each time, so the count is exactly 4. With another frame size a
    // byte could happen to match, and the count would be lower.
    QCOMPARE(changed, 4);
    try {
        // 60000 x 60000 is 3,600 megapixels, so the decoder has to refuse on the declared size,
        // before it makes room for the pixels.
        decode_to_width(bomb, 660);
        QFAIL("a bomb decoded");
    } catch (const ImageError& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Image too large: 60000 x 60000 pixels (limit 100 megapixels)"));
    }
    const qsizetype inner_start = bomb.indexOf(start_marker, 2);
    // The first end marker in the frame is the thumbnail's, as it lies before the outer scan. The
    // piece is decoded to show that the patch found the outer header and not this one.
    const QByteArray thumbnail = bomb.mid(inner_start, bomb.indexOf(end_marker) + 2 - inner_start);
    QCOMPARE(decode_to_width(thumbnail, 160).size(), QSize(160, 120));
}

void TestCamsim::fault_streams_never_form_an_image_data() {
    QTest::addColumn<StreamMode>("mode");

    QTest::newRow("garbage") << StreamMode::garbage;
    QTest::newRow("starts") << StreamMode::starts;
    QTest::newRow("endless") << StreamMode::endless;
}

void TestCamsim::fault_streams_never_form_an_image() {
    QFETCH(StreamMode, mode);

    CamsimOptions options = options_with(QSize(320, 240), 0, 0, 0, 7);
    options.mode = mode;
    const QByteArray stream = FaultStream(options).next(4 << 20);
    CamsimOptions other_seed = options;
    other_seed.seed = 8;
    // An endless image opens with the same header for any seed, so in that mode the two streams
    // have to part in the scan data within these 4,096 bytes.
    QVERIFY(FaultStream(other_seed).next(4096) != stream.first(4096));
    // Pieces of awkward sizes make the same stream: the rules hold across the joins.
    FaultStream pieces(options);
    QByteArray joined;
    for (int turn = 0; joined.size() < stream.size(); ++turn) {
        // Pieces of 1, 2 and 3 bytes split markers and stuffed pairs between two calls, and 70,000
        // gives a long run. The min below shortens the last piece, so that both streams end at the
        // same byte.
        const qsizetype piece = std::array<qsizetype, 5>{1, 2, 3, 999, 70000}[turn % 5];
        joined += pieces.next(std::min(piece, stream.size() - joined.size()));
    }
    QCOMPARE(joined, stream);

    // Starts that never end are given up a mebibyte later, each as a frame too long.
    QVERIFY(std::ranges::all_of(plain_frames(byte_span(stream)),
                                [](const PlainFrame& frame) { return frame.given_up; }));
    const QByteArray start = QByteArray::fromHex("FFD8FF");
    // The endless image's header is a frame's, up to its scan data.
    const QByteArray frame = plain_frame(options.size);
    const QByteArray header = frame.first(entropy_range(frame)->begin);
    // Used for the endless mode alone, where the stream does begin with this header.
    const QByteArray scan = stream.mid(header.size());
    switch (mode) {
        case StreamMode::garbage:
            QVERIFY(!stream.contains(start_marker));
            // All 256 values turn up, FF and D8 among them, so the absence of a start marker is
            // not due to a byte that is simply left out.
            QCOMPARE(QSet<char>(stream.begin(), stream.end()).size(), 256);
            break;
        case StreamMode::starts:
            QVERIFY(!stream.contains(end_marker));
            // Every FF belongs to a start marker, one about every KiB.
            QCOMPARE(stream.count('\xFF'), 2 * stream.count(start));
            // 4 MiB at one start a KiB would be 4,096, and the limits leave room for chance on
            // both sides.
            QVERIFY(stream.count(start) > 3000 && stream.count(start) < 6000);
            break;
        default:
            QVERIFY(stream.startsWith(header));
            QVERIFY(header.startsWith("\xFF\xD8\xFF\xE0"));
            // Each FF of the scan data is stuffed, so no marker follows the header.
            QCOMPARE(scan.count('\xFF'), scan.count(QByteArray::fromHex("FF00")));
            // One byte in 256 would be 16,384 of 4 MiB. The lower limit makes sure that the
            // comparison above had plenty of stuffed pairs to look at.
            QVERIFY(scan.count('\xFF') > 10000);
            break;
    }
}

void TestCamsim::line_pacer_keeps_the_line_rate() {
    // A serial line sends ten bits for a byte, a start and a stop bit around the eight of data:
    // 921600 / 10 is 92160.
    QCOMPARE(line_bytes_per_second(921600), 92160.0);
    QCOMPARE(line_bytes_per_second(115200), 11520.0);
    // About a hundredth of a second's bytes: 92160 / 100 is 921.6, cut to 921. At 300 baud that
    // would be 0.3, so the size is held at 1, as a chunk of nothing would never get the stream on.
    QCOMPARE(LinePacer(line_bytes_per_second(921600)).chunk_size(), std::size_t(921));
    QCOMPARE(LinePacer(line_bytes_per_second(300)).chunk_size(), std::size_t(1));

    // The pacer is handed its times and returns when the line will be free, so the test works with
    // made-up moments and does not sleep.
    const PaceClock::time_point t0{1h};
    LinePacer line(line_bytes_per_second(921600));
    // 92,160 bytes fill the line for one second. The 23,040 bytes sent next take 0.25 s: from 1 s
    // when the line is still busy, and from 5 s after the pause.
    QCOMPARE(line.send(t0, 92160), t0 + 1s);
    // Written while the line is still busy: queued behind what is on it.
    QCOMPARE(line.send(t0 + 500ms, 23040), t0 + 1250ms);
    // Written after a pause: the pause gave no credit.
    QCOMPARE(line.send(t0 + 5s, 23040), t0 + 5250ms);

    LinePacer unlimited(line_bytes_per_second(0));
    // With a rate of 0 the line is free at once, even after 2^30 bytes.
    QCOMPARE(unlimited.send(t0, 1 << 30), t0);
    QCOMPARE(unlimited.chunk_size(), std::size_t(65536));
}

void TestCamsim::frame_clock_keeps_the_period_without_catching_up() {
    const PaceClock::time_point t0{1h};
    // Ten frames a second, so 100 ms apart. Each call takes one frame and moves the clock on, so
    // the calls below depend on their order: they give 0, 100, 200, 450 and 550 ms.
    FrameClock ten(10);
    QCOMPARE(ten.next_due(t0), t0);
    QCOMPARE(ten.next_due(t0 + 30ms), t0 + 100ms);
    QCOMPARE(ten.next_due(t0 + 199ms), t0 + 200ms);
    // Late by 150 ms: now, and the period counts from there.
    QCOMPARE(ten.next_due(t0 + 450ms), t0 + 450ms);
    // The next frame is due 100 ms after the late one at 450, not at 500 as the first grid would
    // have it. The frames missed are not sent in a burst.
    QCOMPARE(ten.next_due(t0 + 460ms), t0 + 550ms);

    FrameClock unlimited(0);
    QCOMPARE(unlimited.next_due(t0), t0);
    QCOMPARE(unlimited.next_due(t0 + 1ms), t0 + 1ms);
}

void TestCamsim::process_streams_its_recorded_frames_byte_for_byte_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("pool");

    // Faulty frames too: what is recorded is what is sent.
    QTest::newRow("each frame made as sent")
        << "--frames 4 --fps 0 --size 320x240 --corrupt 50 --truncate 50 --thumbnail 50 --seed 5"
        << 0;
    QTest::newRow("frame pool") << "--frames 5 --fps 0 --size 320x240 --corrupt 50 --seed 5 "
                                   "--frame-pool 2"
                                << 2;
}

// Compares four accounts of one run: what the reader got, the recorded frames put back together,
// the recorded stream and the byte count the program printed.
void TestCamsim::process_streams_its_recorded_frames_byte_for_byte() {
    QFETCH(QString, options);
    QFETCH(int, pool);

    QTemporaryDir dir;
    const QString link = dir.filePath("camera");
    const QString record = dir.filePath("frames");
    const QString stream = dir.filePath("stream.bin");
    const QString pool_record = dir.filePath("pool");
    const QStringList arguments =
        options.split(' ') +
        QStringList{"--record", record, "--record-stream", stream, "--link", link} +
        (pool > 0 ? QStringList{"--record-pool", pool_record} : QStringList());
    CamsimProcess camsim(camsim_path, arguments);
    QVERIFY2(camsim.device().startsWith("/dev/"), qPrintable(camsim.device()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), camsim.device());

    // Reading comes before waiting for the exit: the terminal holds little, and the camera waits
    // for the reader once it is full.
    const QByteArray received = read_until_line_goes(camsim.device());
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(camsim.process.exitCode(), 0);
    const QStringList frames = QDir(record).entryList(QDir::Files, QDir::Name);
    const auto frame_count = qsizetype(parse(arguments).options.frames);
    QCOMPARE(frames.size(), frame_count);
    QVERIFY(received.startsWith("camera: boot\r\n"));
    QVERIFY(received.contains(QStringLiteral("frame %1, ").arg(frame_count).toLatin1()));
    QCOMPARE(received, expected_stream(arguments, record));
    QCOMPARE(file_contents(stream), received);
    QCOMPARE(bytes_sent(camsim.process.readAllStandardOutput()).value_or(0),
             std::uint64_t(received.size()));
    // With a pool of 2 and five frames, frames 3, 4 and 5 must equal 1, 2 and 3. Without a pool
    // the loop does not run, since then no frame has to repeat.
    for (qsizetype i = pool; pool > 0 && i < frames.size(); ++i) {
        QCOMPARE(file_contents(QDir(record).filePath(frames[i])),
                 file_contents(QDir(record).filePath(frames[i - pool])));
    }
    // The pool's record holds its frames once: the first ones sent.
    const QStringList pool_frames = QDir(pool_record).entryList(QDir::Files, QDir::Name);
    // Without a pool the folder was not asked for, and listing a folder that does not exist gives
    // no files, so this holds for 0 as well.
    QCOMPARE(pool_frames.size(), pool);
    for (qsizetype i = 0; i < pool_frames.size(); ++i) {
        QCOMPARE(pool_frames[i], frames[i]);
        QCOMPARE(file_contents(QDir(pool_record).filePath(pool_frames[i])),
                 file_contents(QDir(record).filePath(frames[i])));
    }
    // Both questions are needed: exists() follows a link and says no when its target is gone,
    // while isSymLink() still finds such a dangling link.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestCamsim::process_fault_modes_send_the_fault_stream_data() {
    QTest::addColumn<QString>("mode");

    QTest::newRow("garbage") << "garbage";
    QTest::newRow("starts") << "starts";
    QTest::newRow("endless") << "endless";
}

void TestCamsim::process_fault_modes_send_the_fault_stream() {
    QFETCH(QString, mode);

    QTemporaryDir dir;
    const QStringList arguments = {"--mode",           mode,   "--seconds", "0.5",
                                   "--progress-every", "0.05", "--size",    "320x240",
                                   "--seed",           "9",    "--link",    dir.filePath("camera")};
    CamsimProcess camsim(camsim_path, arguments);
    const QByteArray received = read_until_line_goes(camsim.device());
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitCode(), 0);

    const CamsimOptions options = parse(arguments).options;
    const QByteArray boot = boot_text(options);
    QVERIFY(received.size() > boot.size());
    // How much goes out in half a second differs from run to run, so the received length decides
    // how much of the stream is made for comparison. The check above makes sure that this length
    // is not negative.
    QCOMPARE(received, boot + FaultStream(options).next(received.size() - boot.size()));
    const QByteArray output = camsim.process.readAllStandardOutput();
    QCOMPARE(bytes_sent(output).value_or(0), std::uint64_t(received.size()));
    // Half a second with a report each 0.05 s leaves time for about ten. Two are asked for, so
    // that a busy machine passes.
    QVERIFY2(output.count("Progress: ") >= 2, output.constData());
    QVERIFY(latest_progress(output).value_or(0) > std::uint64_t(boot.size()));
    // A report tells what was sent up to then, so the last one may lag behind the total but not
    // exceed it.
    QVERIFY(latest_progress(output).value_or(0) <= std::uint64_t(received.size()));
}

void TestCamsim::process_replays_a_recording_byte_for_byte_data() {
    QTest::addColumn<QString>("baud");  // empty: as fast as the reader takes it
    QTest::addColumn<qsizetype>("noise");

    // Larger than the terminal holds, so the camera waits for the reader on the way.
    QTest::newRow("as fast as read") << "" << qsizetype(400'000);
    QTest::newRow("at the line's pace") << "4000000" << qsizetype(40'000);
    // -1 stands for a file of no bytes at all; 0 would still have the boot lines, a frame and the
    // 256 byte values.
    QTest::newRow("empty recording") << "" << qsizetype(-1);
}

void TestCamsim::process_replays_a_recording_byte_for_byte() {
    QFETCH(QString, baud);
    QFETCH(qsizetype, noise);

    // A stream as a camera sends it, then every byte value, control characters among them, and
    // random bytes: the line passes each as it is.
    QByteArray recording;
    if (noise >= 0) {
        const QByteArray frame = plain_frame(QSize(320, 240));
        recording = boot_text(CamsimOptions()) + frame_line(1, frame.size()) + frame;
        for (int value = 0; value < 256; ++value) {
            recording += char(value);
        }
        // A fixed seed, so that each run replays the same bytes. The cast below keeps the low
        // eight bits of each number drawn.
        std::mt19937 random(3);
        for (qsizetype i = 0; i < noise; ++i) {
            recording += char(random());
        }
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("recording.bin");
    const QString stream = dir.filePath("stream.bin");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(recording) == recording.size());
    // Closing writes out what QFile still holds, so that the child, started after this, reads the
    // whole recording.
    out.close();
    QStringList arguments{"--replay", file,     "--record-stream",
                          stream,     "--link", dir.filePath("camera")};
    if (!baud.isEmpty()) {
        arguments << "--baud" << baud;
    }

    CamsimProcess camsim(camsim_path, arguments);
    QVERIFY2(camsim.device().startsWith("/dev/"), qPrintable(camsim.device()));
    const QByteArray received = read_until_line_goes(camsim.device());
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(camsim.process.exitCode(), 0);
    // The sizes come first because QCOMPARE prints both numbers, which tells a lost tail from a
    // changed byte.
    QCOMPARE(received.size(), recording.size());
    QVERIFY(received == recording);
    QVERIFY(file_contents(stream) == recording);
    QCOMPARE(bytes_sent(camsim.process.readAllStandardOutput()).value_or(0),
             std::uint64_t(recording.size()));
    QCOMPARE(own_lines(camsim.process.readAllStandardError()), QStringList());
}

// DIR in a message stands for the test's temporary folder, whose name is known only when the test
// runs.
void TestCamsim::process_replay_of_a_bad_file_is_refused_data() {
    QTest::addColumn<QString>("file");   // in the test's folder
    QTest::addColumn<QString>("error");  // after "ostrell-camsim: "

    QTest::newRow("missing") << "missing.bin"
                             << "cannot read DIR/missing.bin: No such file or directory";
    QTest::newRow("folder") << "."
                            << "cannot read DIR/.: file to open is a directory";
    // Recording over the file being replayed would empty it first.
    QTest::newRow("recorded over") << "stream.bin"
                                   << "--record-stream would overwrite the file --replay sends";
}

void TestCamsim::process_replay_of_a_bad_file_is_refused() {
    QFETCH(QString, file);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QByteArray kept("camera: boot\r\n");
    QFile stream(dir.filePath("stream.bin"));
    QVERIFY(stream.open(QIODevice::WriteOnly) && stream.write(kept) == kept.size());
    stream.close();
    QProcess process;
    // With the working folder set here, "./stream.bin" and the full path given to --replay are two
    // spellings of one file. Comparing the two texts would not show that; the program has to find
    // out that they are the same file.
    process.setWorkingDirectory(dir.path());
    process.start(camsim_path, {"--replay", dir.filePath(file), "--record-stream", "./stream.bin",
                                "--link", dir.filePath("camera")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A file that cannot be used ends with 1, a command line that cannot be read with 2, as in
    // process_rejects_bad_options.
    QCOMPARE(process.exitCode(), 1);
    // Told before the camera announces a port: no reader waits for a stream that never comes.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QCOMPARE(own_lines(process.readAllStandardError()),
             QStringList{"ostrell-camsim: " + QString(error).replace("DIR", dir.path())});
    // The recording must be untouched in all the rows, so the refusal has to come before the
    // record file is opened for writing, which would empty it.
    QCOMPARE(file_contents(stream.fileName()), kept);
    QVERIFY(!QFileInfo(dir.filePath("camera")).isSymLink());
}

void TestCamsim::process_rejects_bad_options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option")
        << QStringList{"--colour", "red"} << "ostrell-camsim: Unknown option 'colour'.";
    QTest::newRow("bad size") << QStringList{"--size", "big"}
                              << "ostrell-camsim: --size wants WIDTHxHEIGHT";
}

void TestCamsim::process_rejects_bad_options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess process;
    process.start(camsim_path, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    // Only the start is compared here, as the hint to try --help comes after the message.
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY2(error.contains("Try 'ostrell-camsim --help'."), qPrintable(error));
}

void TestCamsim::process_stops_on_terminate_and_removes_its_link() {
    QTemporaryDir dir;
    const QString link = dir.filePath("camera");
    // No --frames or --seconds is given, so nothing but the signal below ends this run. The test
    // does not open the terminal either: the camera has to stop although nobody reads.
    CamsimProcess camsim(camsim_path, {"--size", "320x240", "--link", link});
    QVERIFY(QFileInfo(link).isSymLink());

    camsim.process.terminate();
    QVERIFY(camsim.process.waitForFinished(30000));
    // On Unix, a process killed by a signal it does not handle counts as a crash here. A normal
    // exit shows that the program caught it, and so could remove its link.
    QCOMPARE(camsim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(camsim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestCamsim::process_unplug_ends_the_line() {
    QTemporaryDir dir;
    const QString record = dir.filePath("frames");
    const QString stream = dir.filePath("stream.bin");
    const QStringList arguments =
        QStringLiteral("--unplug-after 0.5 --fps 20 --size 320x240").split(' ') +
        QStringList{"--record", record,   "--record-stream",
                    stream,     "--link", dir.filePath("camera")};
    CamsimProcess camsim(camsim_path, arguments);
    const QByteArray received = read_until_line_goes(camsim.device());
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitCode(), 0);
    QVERIFY(camsim.process.readAllStandardOutput().startsWith("Unplugged after"));

    // The line went mid-stream: what arrived is the start of what was sent, frames included.
    QVERIFY(received.size() > boot_text(parse(arguments).options).size());
    // A frame may have been recorded whole and then cut off by the unplug, so what arrived is
    // compared as a beginning and not for equality.
    QVERIFY(expected_stream(arguments, record).startsWith(received));
    // The record of the stream stops where the writes stopped, the frame in flight cut short;
    // the line may have taken the last of it with it.
    const QByteArray sent = file_contents(stream);
    // Received, sent and expected grow in that order: each has to begin with the one before it.
    QVERIFY(sent.startsWith(received));
    QVERIFY(expected_stream(arguments, record).startsWith(sent));
}

void TestCamsim::frames_pass_the_structural_check_data() {
    QTest::addColumn<QString>("options");

    QTest::newRow("plain") << "";
    QTest::newRow("truncated, with and without thumbnail") << "--truncate 100 --thumbnail 50";
    // Corruption leaves every marker where it was: the picture suffers, not the structure.
    QTest::newRow("corrupt") << "--corrupt 100";
    QTest::newRow("thumbnail") << "--thumbnail 100";
    QTest::newRow("bombs") << "--mode bombs --corrupt 100";
}

// Takes three seeds and twenty frames for each, 60 in a row's test, so that rows with a chance of
// 50 meet both kinds of frame.
void TestCamsim::frames_pass_the_structural_check() {
    QFETCH(QString, options);

    QStringList arguments = options.split(' ', Qt::SkipEmptyParts);
    arguments << "--size"
              << "160x120";
    for (const std::uint64_t seed : {1, 2, 3}) {
        FrameMaker maker(parse(arguments + QStringList{"--seed", QString::number(seed)}).options);
        for (std::uint64_t number = 1; number <= 20; ++number) {
            const Frame frame = maker.make(number, clock_text);
            // A truncated frame is a JPEG but for its end marker.
            const QByteArray whole = frame.faults.truncate ? frame.bytes + end_marker : frame.bytes;
            const auto fault = check_frame(byte_span(whole));
            QVERIFY2(!fault, fault_text(*fault).c_str());
        }
    }
}

void TestCamsim::broken_count_follows_what_was_sent_data() {
    QTest::addColumn<QString>("frames");
    QTest::addColumn<int>("broken");

    // Frames in order: p plain, t truncated, h with a thumbnail, ht both; ":N" when only N
    // bytes of it went out, ":-N" all but the last N.
    // A frame without its end marker is cut short by the next start marker; a thumbnail ends
    // nothing.
    QTest::newRow("whole frames") << "p p h p ht p" << 1;
    // Four frames lack their end marker but three are broken: the last has no start marker after
    // it to cut it short.
    QTest::newRow("truncated ones cost only themselves") << "t t p p t p t" << 3;
    QTest::newRow("thumbnails among truncated ones") << "t h p t ht p" << 3;
    QTest::newRow("cut mid-frame") << "p:700 p h:700 p t:700 p" << 3;
    QTest::newRow("cut after the thumbnail") << "h:-2 p ht:-1 p" << 2;
    QTest::newRow("cut inside the end marker") << "p:-1 p p:-2 p" << 2;
    QTest::newRow("cut after the start marker") << "p:3 p t:3 h" << 2;
    // FF D8 with no FF after it starts no image.
    QTest::newRow("cut inside the start marker") << "p:2 t p p:2 h p p:1 t p" << 2;
}

// Counts the same stream in two ways that must agree: step by step as the pieces go out, as the
// program does it, and by reading the whole at the end.
void TestCamsim::broken_count_follows_what_was_sent() {
    QFETCH(QString, frames);
    QFETCH(int, broken);

    const QSize size(160, 120);
    FrameMaker plain(options_with(size, 0, 0, 0));
    FrameMaker truncated(options_with(size, 0, 100, 0));
    FrameMaker thumbnail(options_with(size, 0, 0, 100));
    FrameMaker both(options_with(size, 0, 100, 100));
    const std::map<QString, FrameMaker*> makers = {
        {"p", &plain}, {"t", &truncated}, {"h", &thumbnail}, {"ht", &both}};
    BrokenImageCount count(Framing::jpeg);
    QByteArray stream;
    std::uint64_t number = 0;
    for (const QString& item : frames.split(' ')) {
        const QStringList parts = item.split(':');
        const Frame frame = makers.at(parts[0])->make(++number, clock_text);
        const int cut = parts.size() > 1 ? parts[1].toInt() : 0;
        // A positive cut is a number of bytes to keep; otherwise it is 0 or negative and is added
        // to the size. Of 5,000 bytes, ":700" sends 700, ":-2" sends 4,998 and no cut sends them
        // all.
        const qsizetype sent = cut > 0 ? cut : frame.bytes.size() + cut;
        // Announces the frame's full size even when fewer bytes follow, as happens when a line
        // goes in the middle of a frame.
        const QByteArray line = frame_line(number, frame.bytes.size());
        stream += line + frame.bytes.first(sent);
        // The counter gets just the newest piece, so it has to remember for itself whether an
        // image is still open from the piece before.
        count.after_sent(byte_span(stream.last(line.size() + sent)));
    }
    QCOMPARE(counts_in(byte_span(stream)).broken, std::uint64_t(broken));
    QCOMPARE(count.count(), std::uint64_t(broken));
}

void TestCamsim::process_reports_the_broken_images_a_reader_finds_data() {
    QTest::addColumn<QString>("options");

    QTest::newRow("corrupt and truncate") << "--corrupt 40 --truncate 40 --seed 3";
    QTest::newRow("with thumbnails") << "--corrupt 40 --truncate 40 --thumbnail 20 --seed 4";
    QTest::newRow("corrupt only") << "--corrupt 60 --seed 5";
}

void TestCamsim::process_reports_the_broken_images_a_reader_finds() {
    QFETCH(QString, options);

    QTemporaryDir dir;
    const QString stream = dir.filePath("stream.bin");
    const QStringList arguments =
        options.split(' ') + QStringLiteral("--frames 200 --fps 0 --size 160x120").split(' ') +
        QStringList{"--record-stream", stream, "--link", dir.filePath("camera")};
    CamsimProcess camsim(camsim_path, arguments);
    const QByteArray received = read_until_line_goes(camsim.device());
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitCode(), 0);
    QCOMPARE(file_contents(stream), received);

    const QByteArray output = camsim.process.readAllStandardOutput();
    const auto counts = frame_counts(output);
    QVERIFY2(counts, output.constData());
    QCOMPARE(counts->sent, std::uint64_t(200));
    // The program's own count is held against that of a reader who sees nothing but the bytes.
    QCOMPARE(counts->broken, counts_in(byte_span(received)).broken);
    // 40 of 100 frames truncated makes about 80 in 200, so more than 20 is a wide margin. With
    // corruption alone the markers all stay, and there need not be a broken image.
    if (options.contains("truncate")) {
        QVERIFY2(counts->broken > 20, output.constData());
    }
}

void TestCamsim::process_reconnects_on_a_new_line() {
    QTemporaryDir dir;
    const QString link = dir.filePath("camera");
    const QString stream = dir.filePath("stream.bin");
    // At 115200 baud a frame takes about half a second: the unplug cuts one off.
    CamsimProcess camsim(camsim_path,
                         QStringLiteral("--unplug-after 0.5 --reconnect-after 1 --seconds 3 "
                                        "--fps 0 --baud 115200 --size 160x120")
                                 .split(' ') +
                             QStringList{"--link", link, "--record-stream", stream});
    const QString first_device = camsim.device();
    QCOMPARE(QFileInfo(link).symLinkTarget(), first_device);
    // The first line carries frames until it goes.
    QVERIFY(read_until_line_goes(link).contains("frame 1, "));

    // Waits by running the event loop, until a whole line is there to be read. Reading sooner
    // could give half a line.
    QVERIFY(QTest::qWaitFor([&] { return camsim.process.canReadLine(); }, 30000));
    QVERIFY(camsim.process.readLine().startsWith("Unplugged after"));
    // The link goes with the line. The old node's name says nothing: the system gives its number
    // to the next pseudo-terminal anyone opens, a test's beside this one or the camera's next.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, 30000));
    // Read while the link is there, as it goes again when the camera ends.
    const QString second_device = QFileInfo(link).symLinkTarget();
    QVERIFY(QFileInfo::exists(second_device));
    // A fresh port by the name users type: frames flow again, their numbers going on.
    const QByteArray again = read_until_line_goes(link);
    QVERIFY2(again.contains("\xFF\xD8\xFF") && !again.startsWith("camera: boot") &&
                 !again.contains("frame 1, "),
             again.left(80).constData());
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitCode(), 0);
    const QByteArray output = camsim.process.readAllStandardOutput();
    QVERIFY2(
        output.contains(QStringLiteral("Plugged in again on %1 ").arg(second_device).toLatin1()),
        output.constData());
    // The frame cut off, joined with the first one on the new line, is the one broken image.
    QCOMPARE(counts_in(byte_span(file_contents(stream))).broken, std::uint64_t(1));
    QCOMPARE(frame_counts(output).value_or(FrameCounts{}).broken, std::uint64_t(1));
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Lines cut anywhere between reads, each ending, blank lines, case and spaces, and every refusal.
void TestCamsim::device_commands_read_each_line() {
    using Kind = DeviceCommand::Kind;
    DeviceCommands commands;
    std::vector<DeviceCommand> got;
    // The pieces split "snap" between two reads and \r\n between two more. The \n after "snap\r"
    // is then an empty line, and empty lines give no command. Seven commands come out, and the
    // last "snap" stays waiting because no line end has followed it.
    for (const char* chunk : {"sn", "ap\r", "\nQuality 7\r\r\n", "  size 320X240 \n",
                              "quality 0\nsize 8x8\nsize 320x\ntake picture\n\n\n", "snap"}) {
        for (DeviceCommand& command : commands.feed(chunk)) {
            got.push_back(std::move(command));
        }
    }
    const std::vector<std::pair<Kind, QByteArray>> expected = {
        {Kind::snap, ""},
        {Kind::quality, "camera: quality 7\r\n"},
        {Kind::size, "camera: size 320x240\r\n"},
        {Kind::refused, "camera: quality wants 1 to 100\r\n"},
        {Kind::refused, "camera: size wants WxH, each side 16 to 4096\r\n"},
        {Kind::refused, "camera: size wants WxH, each side 16 to 4096\r\n"},
        {Kind::refused, "camera: unknown command 'take picture'\r\n"},
    };
    // The count is compared first, so that the loop does not index past the end of the expected
    // list.
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].kind, expected[i].first);
        QCOMPARE(got[i].answer, expected[i].second);
    }
    QCOMPARE(got[1].quality, 7);
    QCOMPARE(got[2].size, QSize(320, 240));

    // The "snap" left waiting ends with the next line end; a line too long is refused whole.
    const auto overlong = commands.feed("\n" + QByteArray(1000, 'a') + "snap\nsnap\n");
    // The "snap" right after the thousand letters is part of the long line and is refused with it.
    // So there are three results and not four: the waiting snap, the refusal and the last snap.
    QCOMPARE(overlong.size(), std::size_t(3));
    QCOMPARE(overlong[0].kind, Kind::snap);
    QCOMPARE(overlong[1].answer, QByteArray("camera: line longer than 256 bytes\r\n"));
    QCOMPARE(overlong[2].kind, Kind::snap);
}

namespace {

// Reads `fd` until `done` holds for what came, or nothing comes for `quiet_ms`.
QByteArray read_while(int fd, const std::function<bool(const QByteArray&)>& done,
                      int quiet_ms = 10000) {
    QByteArray got;
    pollfd waiting{fd, POLLIN, 0};
    // `done` is asked before each wait, with all the bytes so far and not just the newest. It is
    // asked once with nothing read, too, so a condition that holds for no bytes returns at once.
    while (!done(got) && ::poll(&waiting, 1, quiet_ms) > 0) {
        char chunk[65536];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        got.append(chunk, count);
    }
    return got;
}

// The JPEG in `bytes` after its "frame N, S bytes" line, once all S bytes are there.
QByteArray whole_frame(const QByteArray& bytes) {
    // Latin-1 turns each byte into one character, so the end of the match found in the text is
    // also the right index into the bytes.
    static const QRegularExpression line(QStringLiteral("frame \\d+, (\\d+) bytes\r\n"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(bytes));
    if (!match.hasMatch()) {
        return {};
    }
    const qsizetype size = match.captured(1).toLongLong();
    // mid() gives fewer bytes when the frame has not all come. The size tells the two apart, and
    // an empty result means to read on.
    const QByteArray jpeg = bytes.mid(match.capturedEnd(), size);
    return jpeg.size() == size ? jpeg : QByteArray();
}

}  // namespace

// Nothing without a snap, one frame for each, made as the lines before it asked, every answer
// in between, and every byte received kept in the log in order.
void TestCamsim::process_on_demand_sends_a_frame_per_snap_and_logs_what_it_received() {
    QTemporaryDir dir;
    const QString log = dir.filePath("received.bin");
    CamsimProcess camsim(camsim_path, {"--on-demand", "--log-received", log, "--size", "320x240",
                                       "--link", dir.filePath("camera")});
    // Opened for writing as well, since the commands go back over the same line.
    const int fd = ::open(QFile::encodeName(camsim.device()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    const QByteArray boot = boot_text(parse({"--size", "320x240"}).options);
    // The boot lines are all that may come before a snap; a frame sent unasked could show up
    // behind them in this comparison.
    QCOMPARE(read_while(fd, [&](const QByteArray& got) { return got.size() >= boot.size(); }),
             boot);

    QByteArray sent;
    // Notes down what it writes, so that the log can be compared with the whole conversation at
    // the end.
    const auto say = [&](const QByteArray& bytes) {
        sent += bytes;
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    };
    QVERIFY(say("size 64x48\r\nsnap\r\n"));
    const QByteArray first =
        read_while(fd, [](const QByteArray& got) { return !whole_frame(got).isEmpty(); });
    QVERIFY2(first.startsWith("camera: size 64x48\r\nframe 1, "), first.left(80).constData());
    const QByteArray small = whole_frame(first);
    QCOMPARE(decode_to_width(small, 64).size(), QSize(64, 48));

    QVERIFY(say("quality 5\nbogus\nsnap\n"));
    const QByteArray second =
        read_while(fd, [](const QByteArray& got) { return !whole_frame(got).isEmpty(); });
    QVERIFY2(second.startsWith("camera: quality 5\r\ncamera: unknown command 'bogus'\r\nframe 2, "),
             second.left(80).constData());
    // The size is still 64x48, so quality 5 against the default of 85 is what makes the frame
    // smaller. The setting also outlived the line it came in.
    QVERIFY(whole_frame(second).size() < small.size());
    // Exactly one frame per snap: nothing more comes.
    QCOMPARE(read_while(
                 fd, [](const QByteArray&) { return false; }, 500),
             QByteArray());

    // Every byte value, sent in pieces.
    QByteArray every(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) {
        every[i] = char(i);
    }
    QVERIFY(say(every.left(100)));
    QVERIFY(say(every.mid(100)));
    // The log is flushed as bytes come; a camera stopped before it read them would not log them.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(log).size() == sent.size(); }, 30000));
    ::close(fd);
    camsim.process.terminate();
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(file_contents(log), sent);
}

// A camera-header device sends a frame for each R, streams from S and stops at X.
void TestCamsim::process_with_a_camera_header_answers_requests() {
    QTemporaryDir dir;
    CamsimProcess camsim(camsim_path, {"--framing", "header", "--on-demand", "--size", "16x16",
                                       "--fps", "200", "--link", dir.filePath("camera")});
    const int fd = ::open(QFile::encodeName(camsim.device()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    // One finder serves the whole test and keeps its state between reads, so a frame split between
    // two calls of frames_until is still found.
    const auto finder = make_frame_finder(parse_framing("header").framing);
    std::vector<std::uint64_t> numbers;
    // Reads until `count` frames in all, `quiet_ms` without a byte, or 5 s of a camera that
    // does not stop.
    const auto frames_until = [&](std::size_t count, int quiet_ms = 10000) {
        qsizetype fed = 0;
        QElapsedTimer reading;
        reading.start();
        read_while(
            fd,
            [&](const QByteArray& got) {
                // read_while passes all the bytes of this call each time, so only those beyond
                // `fed` are new. Feeding them all would find the same frames again.
                finder->feed(byte_span(got.mid(fed)), 0, [&](const FoundFrame& frame) {
                    numbers.push_back(frame.sequence.value_or(0));
                });
                fed = got.size();
                // While the camera streams there is never a quiet moment to end the read, so the 5
                // s are what stops it if X has no effect.
                return numbers.size() >= count || reading.elapsed() > 5000;
            },
            quiet_ms);
    };
    const auto say = [&](const char* bytes) {
        return ::write(fd, bytes, std::strlen(bytes)) == ssize_t(std::strlen(bytes));
    };
    // Two requests in one write: each letter counts by itself, without a line end.
    QVERIFY(say("RR"));
    frames_until(2);
    QCOMPARE(numbers, (std::vector<std::uint64_t>{1, 2}));
    QVERIFY(say("S"));
    frames_until(8);
    QVERIFY(numbers.size() >= 8);
    QVERIFY(say("X"));
    // No count of frames reaches this number, so the read ends by silence. At 200 frames a second
    // one comes each 5 ms, and 300 ms without a byte means that the stream has stopped.
    frames_until(std::size_t(-1), 300);  // what was on its way
    const std::size_t stopped = numbers.size();
    QVERIFY(say("R"));
    frames_until(stopped + 1);
    frames_until(std::size_t(-1), 300);
    QCOMPARE(numbers.size(), stopped + 1);
    // The numbers start at 1, so the last one equals the count only if no frame was left out on
    // the way, through the stream and the stop as well.
    QCOMPARE(numbers.back(), std::uint64_t(stopped + 1));
    ::close(fd);
}

// Over TCP the stream waits for a client, which gets all of it from the boot lines on; a
// second client meanwhile is closed at once, and the first is not disturbed by it. An address
// already taken is told with the system's reason.
void TestCamsim::process_serves_one_tcp_client_at_a_time() {
    QTemporaryDir dir;
    const QString stream = dir.filePath("stream.bin");
    // On demand, the stream lasts until the checks below are done: a paced one could end first
    // on a loaded machine, and the second camera would then listen on the freed port.
    const QStringList options{"--on-demand", "--frames", "10", "--size", "160x120"};
    CamsimProcess camsim(
        camsim_path, options + QStringList{"--listen", "127.0.0.1:0", "--record-stream", stream});
    const QString name = camsim.device();
    QVERIFY2(name.startsWith("tcp://127.0.0.1:"), qPrintable(name));
    const auto port = quint16(name.section(':', -1).toUInt());

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(first.waitForConnected(30000));
    // Once bytes have come, the first client is being served. The second connects only after that,
    // so it is clear which of them is refused.
    QVERIFY(first.waitForReadyRead(30000));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(second.waitForConnected(30000));
    // The camera may close the connection before this line is reached, and waitForDisconnected
    // gives false for a socket already unconnected. So the state is looked at first.
    QVERIFY(second.state() == QAbstractSocket::UnconnectedState ||
            second.waitForDisconnected(30000));
    QVERIFY(second.readAll().isEmpty());

    QProcess taken;
    taken.start(camsim_path, {"--listen", name.mid(QStringLiteral("tcp://").size())});
    QVERIFY(taken.waitForFinished(30000));
    QCOMPARE(taken.exitCode(), 1);
    QCOMPARE(
        own_lines(taken.readAllStandardError()),
        QStringList{QStringLiteral("ostrell-camsim: cannot listen on %1: Address already in use")
                        .arg(name)});

    QByteArray received;
    // Ten commands of five bytes each are 50. They use up --frames 10, after which the camera
    // closes the connection and ends the loop below.
    QCOMPARE(first.write(QByteArray("snap\n").repeated(10)), qint64(50));
    while (first.state() == QAbstractSocket::ConnectedState && first.waitForReadyRead(30000)) {
        received += first.readAll();
    }
    // Bytes that came in with the close are still in the socket's buffer when the loop ends.
    received += first.readAll();
    QVERIFY(camsim.process.waitForFinished(30000));
    QCOMPARE(camsim.process.exitCode(), 0);
    QCOMPARE(received, file_contents(stream));
    QVERIFY(received.startsWith(boot_text(parse(options).options)));
    // Plain frames without thumbnails hold one end marker each, so ten markers are ten whole
    // frames.
    QCOMPARE(received.count(end_marker), 10);
    const QByteArray output = camsim.process.readAllStandardOutput();
    QVERIFY2(output.contains("Refused a client from 127.0.0.1:"), output.constData());
}

// Makes the main function. The moc output is included after it because a class with Q_OBJECT in a
// .cpp file has no header from which that code could be built on its own.
QTEST_MAIN(TestCamsim)
#include "test_camsim.moc"
