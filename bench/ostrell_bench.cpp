// The benchmark program: each measurement is a case of the table below, run in its order, or one
// alone with --only; a case's code is in a file of its own.

#include <QApplication>
#include <QCommandLineOption>
#include <QStringList>
#include <functional>
#include <iterator>
#include <vector>

#include "big_image_bench.h"
#include "capture_bench.h"
#include "clip_bench.h"
#include "command_line.h"
#include "console_bench.h"
#include "decode_bench.h"
#include "frame_check_bench.h"
#include "frame_finder_bench.h"
#include "hex_whole_bench.h"
#include "history_bench.h"
#include "memory_bench.h"
#include "numbers_bench.h"
#include "picture_series_bench.h"
#include "playback_bench.h"
#include "raw_reader_bench.h"
#include "raw_stream_bench.h"
#include "reader_bench.h"
#include "recording_bench.h"
#include "region_drag_bench.h"
#include "scan_bench.h"
#include "search_bench.h"
#include "send_bench.h"
#include "stream_bench.h"
#include "tcp_bench.h"
#include "telemetry_bench.h"
#include "text_view_bench.h"
#include "tick_bench.h"
#include "timeline_bench.h"

namespace {

// The numbers the options give, each a whole number from 1 up.
struct Settings {
    // The zeros are placeholders: main fills each field from its option before the first case
    // runs. A field without an entry in number_options would reach its case as 0. This one serves
    // both the reader and the raw_reader case.
    long long reader_mb = 0;
    // Shared by scan and frame_check.
    long long repeats = 0;
    // Shared by tick, timeline, telemetry and search, so raising it lengthens all four.
    long long ticks = 0;
    // Shared by text_views, console and hex_whole.
    long long refills = 0;
    long long stream_seconds = 0;
    long long raw_seconds = 0;
    // Spent twice, once without and once with a recording, so 15 means about 30 s of streaming.
    long long recording_seconds = 0;
    long long capture_mb = 0;
    long long capture_seconds = 0;
    long long sends = 0;
    long long tcp_mb = 0;
    long long tcp_seconds = 0;
    // The recording is written to a temporary folder first, so the disk needs room for this many
    // megabytes.
    long long playback_mb = 0;
    long long video_mb = 0;
    // Spent on each of the four memory scenarios, on top of 3 s of settling: the default of 20
    // makes 4 x 23 = 92 s of waiting.
    long long memory_seconds = 0;
};

// Ties a command-line option to the field it fills, so that main can register and read all of them
// in loops without naming any.
struct NumberOption {
    const char* name;
    const char* help;
    // Text and not a number, because QCommandLineOption takes its default value as a string.
    const char* fallback;
    // A pointer to a member, applied to main's Settings object with .* when the value is read.
    long long Settings::*value;
};

// A new number needs a field in Settings and an entry here; main does the rest. The help texts
// repeat the default in words, so a changed fallback means changing both.
const NumberOption number_options[] = {
    {"reader-mb", "Megabytes (1e6 bytes) the reader receives per round; default 200.", "200",
     &Settings::reader_mb},
    {"repeats", "Scan runs per case; default 200.", "200", &Settings::repeats},
    {"ticks", "Ticks timed per case; default 15.", "15", &Settings::ticks},
    {"refills", "Text view refills timed per kind; default 50.", "50", &Settings::refills},
    {"stream-seconds", "Seconds the virtual camera streams; default 30.", "30",
     &Settings::stream_seconds},
    {"raw-seconds", "Seconds the virtual camera streams raw frames into the window; default 20.",
     "20", &Settings::raw_seconds},
    {"recording-seconds",
     "Seconds the virtual camera streams into the window without and then with a recording; "
     "default 15 each.",
     "15", &Settings::recording_seconds},
    {"capture-mb", "Megabytes of the stream ostrell-capture reads from a file; default 1000.",
     "1000", &Settings::capture_mb},
    {"capture-seconds", "Seconds the virtual camera streams into ostrell-capture; default 20.",
     "20", &Settings::capture_seconds},
    {"sends", "Lines sent from the window per case; default 300.", "300", &Settings::sends},
    {"tcp-mb",
     "Megabytes per round of the loopback TCP and pseudo-terminal comparison; default 1000.",
     "1000", &Settings::tcp_mb},
    {"tcp-seconds",
     "Seconds the virtual camera streams over each link in that comparison; default 10.", "10",
     &Settings::tcp_seconds},
    {"playback-mb", "Megabytes of the recording the window plays back; default 1000.", "1000",
     &Settings::playback_mb},
    {"video-mb", "Megabytes of frames the history case writes to a video; default 1000.", "1000",
     &Settings::video_mb},
    {"memory-seconds", "Seconds each case of the memory measurement runs; default 20.", "20",
     &Settings::memory_seconds},
};

// A measurement: its name for --only, what it prints for --help, and the run, false when its
// set-up failed.
struct BenchCase {
    // Compared exactly, upper and lower case included, with the value of --only; it must be
    // unique, or --only would run every case that shares it.
    const char* name;
    const char* description;
    // A false result ends the program with exit code 1, and the cases after it do not run.
    std::function<bool(const Settings&)> run;
};

// In the order they run.
const BenchCase bench_cases[] = {
    {"scan", "a full 1 MiB receive buffer through the capture state (median ms per MiB)",
     [](const Settings& s) { return run_scan_bench(int(s.repeats)); }},
    {"frame_check", "the structural check of the virtual camera's frames (median MB/s)",
     [](const Settings& s) { return run_frame_check_bench(int(s.repeats)); }},
    {"frame_finder", "the frame finder on 1 GB of camera frames and on 100-byte frames",
     [](const Settings&) { return run_frame_finder_bench(); }},
    {"reader",
     "the reader's throughput through a pseudo-terminal (median MB/s of 3 rounds, MB = 1e6 "
     "bytes) and how long stopping it takes mid-stream",
     [](const Settings& s) { return run_reader_bench(std::uint64_t(s.reader_mb)); }},
    {"decode", "the gallery's decoding of a large frame, and its picture of a raw frame",
     [](const Settings&) {
         // This bench returns nothing and so cannot report a failed set-up; the wrapper answers
         // true to let the run go on. The numbers and picture_series cases do the same.
         run_decode_bench();
         return true;
     }},
    {"numbers", "the numbers of a 1600 x 1200 frame, whole and of a region (median ms)",
     [](const Settings&) {
         run_numbers_bench();
         return true;
     }},
    {"region_drag",
     "a region dragged on a large frame with its numbers shown (the GUI thread's longest step, "
     "how far the numbers trail)",
     [](const Settings&) { return run_region_drag_bench(); }},
    {"picture_series",
     "the timeline's brightness and sharpness of 640 x 480 JPEG frames on one core (frames/s)",
     [](const Settings&) {
         run_picture_series_bench();
         return true;
     }},
    {"tick", "the refresh tick on the GUI thread (median ms, with the share of each step)",
     [](const Settings& s) { return run_tick_bench(int(s.ticks)); }},
    {"timeline", "the timeline's repaint and its share of the tick",
     [](const Settings& s) { return run_timeline_bench(int(s.ticks)); }},
    {"telemetry", "the timeline's repaint with 20 of the device's series over ten minutes",
     [](const Settings& s) { return run_telemetry_bench(int(s.ticks)); }},
    {"text_views", "one refill of the text views per kind of buffer (median and worst ms)",
     [](const Settings& s) { return run_text_view_bench(int(s.refills)); }},
    {"console",
     "the Console tab's refill and paint at 100,000 lines with the camera at full speed (median "
     "and worst ms)",
     [](const Settings& s) { return run_console_bench(int(s.refills)); }},
    {"hex_whole",
     "the hex view with Whole buffer refilled as a full buffer moves on (median and worst ms)",
     [](const Settings& s) { return run_hex_whole_bench(int(s.refills)); }},
    {"search",
     "a full buffer searched for hex bytes, expressions and text in each tab (ms off the GUI "
     "thread, the GUI thread's longest step)",
     [](const Settings& s) { return run_search_bench(int(s.ticks)); }},
    {"stream",
     "the virtual camera streaming into the connected window (MB/s, bytes lost, peak memory)",
     [](const Settings& s) { return run_stream_bench(int(s.stream_seconds)); }},
    {"recording",
     "the same without and with a recording side by side (MB/s, bytes lost, frames byte-exact, "
     "the recording label's time per tick)",
     [](const Settings& s) { return run_recording_bench(int(s.recording_seconds)); }},
    {"raw_stream",
     "320 x 240 RGB565 frames in the camera header at 30 frames/s into the shown window (the "
     "tick's median and worst ms, each frame's conversion off the GUI thread, frames lost)",
     [](const Settings& s) { return run_raw_stream_bench(int(s.raw_seconds)); }},
    {"raw_reader",
     "640 x 480 YUYV frames at full speed through a pseudo-terminal: the reader's MB/s beside "
     "cat's on the same kind of terminal",
     [](const Settings& s) { return run_raw_reader_bench(std::uint64_t(s.reader_mb)); }},
    {"big_frames",
     "100-megapixel images streamed into the gallery (longest GUI-thread step, peak memory)",
     [](const Settings&) { return run_big_frames_bench(10); }},
    {"preview", "a 100-megapixel image in the preview (longest GUI-thread step, peak memory)",
     [](const Settings&) { return run_preview_bench(); }},
    {"capture",
     "ostrell-capture reading a recorded stream and the camera (MB/s, bytes and frames lost, "
     "peak memory)",
     [](const Settings& s) {
         // The options are limited to 1,000,000, so neither conversion loses anything.
         return run_capture_bench(std::uint64_t(s.capture_mb), int(s.capture_seconds));
     }},
    {"send",
     "a line sent from the window to the device side of a pseudo-terminal (median and worst ms)",
     [](const Settings& s) { return run_send_bench(int(s.sends)); }},
    {"tcp", "the capture path over loopback TCP beside a pseudo-terminal (MB/s, bytes lost)",
     [](const Settings& s) { return run_tcp_bench(std::uint64_t(s.tcp_mb), int(s.tcp_seconds)); }},
    {"playback",
     "a recording played back in the window as fast as possible (MB/s, peak memory, the GUI "
     "thread's lateness)",
     [](const Settings& s) { return run_playback_bench(std::uint64_t(s.playback_mb)); }},
    {"memory",
     "the window's resident memory idle, at 921,600 baud and under the camera at full speed "
     "(peak MB beside each target, where it went)",
     [](const Settings& s) { return run_memory_bench(int(s.memory_seconds)); }},
    {"history",
     "the History window stepped through 1,000 frames (GUI thread per step, pictures shown), the "
     "history's memory and a video of 1 GB",
     [](const Settings& s) { return run_history_bench(std::uint64_t(s.video_mb)); }},
    {"clip",
     "a GIF clip of 300 frames of 640 x 480 from the History window's export (seconds, the GUI "
     "thread's lateness)",
     [](const Settings&) { return run_clip_bench(); }},
};

// `text` in lines of at most 80 characters, each after `indent` spaces but the first.
QString wrapped(const QString& text, int indent) {
    // The width counts the indent too: with an indent of 16, a line has 64 characters left for
    // text.
    constexpr int width = 80;
    QString lines;
    // Starts at the indent because the caller has already filled that much of the first line.
    int used = indent;
    for (const QString& word : text.split(u' ')) {
        // The 1 is the space before the word: at 76 used, a word of 3 ends at exactly 80 and
        // stays, while one of 4 would reach 81 and moves down. The first test keeps a word too
        // long for any line from leaving an empty line before it; such a word is not split and
        // runs over.
        if (used > indent && used + 1 + word.size() > width) {
            lines += u'\n' + QString(indent, u' ');
            used = indent;
        } else if (used > indent) {
            lines += u' ';
            ++used;
        }
        lines += word;
        used += int(word.size());
    }
    return lines;
}

// "a, b or c"
QString one_of(const QStringList& names) {
    // The size test also keeps last() from being called on an empty list. No names give an empty
    // text, one gives "a", two give "a or b" and three "a, b or c".
    return names.size() < 2 ? names.join(QString())
                            : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                  QStringLiteral(" or ") + names.last();
}

}  // namespace

int main(int argc, char* argv[]) {
    // The tick builds the real window.
    draw_offscreen_unless_told();
    // Qt picks its platform when the application object is built, so the choice of offscreen
    // drawing has to be made before this line.
    QApplication app(argc, argv);

    // Collected from the table once and used three times: in the help of --only, in the check of
    // its value and in the error message. A new case therefore appears in all of them by itself.
    QStringList names;
    QString description = QStringLiteral("Times, case by case (--only NAME runs one alone):\n");
    for (const BenchCase& bench : bench_cases) {
        names << QString::fromLatin1(bench.name);
        // Two spaces, the name padded to 12 and two more spaces make 16 columns, which is the
        // indent given to wrapped(). Changing the padding or the spaces means changing that 16 as
        // well.
        description += QStringLiteral("  %1  %2\n")
                           .arg(QLatin1String(bench.name), -12)
                           .arg(wrapped(QString::fromUtf8(bench.description), 16));
    }
    const QCommandLineOption only_option(
        QStringLiteral("only"), QStringLiteral("Run one measurement alone: %1.").arg(one_of(names)),
        QStringLiteral("NAME"));
    // --only goes first, which puts number option k at index k + 1; the loop that reads the values
    // relies on this.
    QList<QCommandLineOption> options{only_option};
    for (const NumberOption& number : number_options) {
        options.append(QCommandLineOption(QString::fromLatin1(number.name),
                                          QString::fromUtf8(number.help), QStringLiteral("N"),
                                          QString::fromLatin1(number.fallback)));
    }
    const BenchCommandLine command_line(description, options);
    const QString only = command_line.value(only_option);
    // Without this check a misspelt name would match no case, and the program would end with 0
    // having measured nothing. An empty value counts as no --only at all.
    if (!only.isEmpty() && !names.contains(only)) {
        usage_error(QStringLiteral("--only wants one of %1, not '%2'")
                        .arg(names.join(QStringLiteral(", ")), only));
    }
    // Small enough for the casts to int in the case table, and for seconds turned into
    // milliseconds: 1,000,000 s is 1,000,000,000 ms, which still fits a 32-bit int.
    constexpr long long most = 1000000;
    Settings settings;
    for (std::size_t k = 0; k < std::size(number_options); ++k) {
        // For k = 0 this reads options[1], --reader-mb, into reader_mb. Both lists come from the
        // same table in the same order, so an option put between them would shift every value into
        // the wrong field.
        settings.*number_options[k].value = command_line.number(options[qsizetype(k) + 1], 1, most);
    }

    for (const BenchCase& bench : bench_cases) {
        // The name is tested first, so with --only the other cases are skipped and not run.
        // Results printed before a failure stay on the screen.
        if ((only.isEmpty() || only == QLatin1String(bench.name)) && !bench.run(settings)) {
            return 1;
        }
    }
    // Zero means that each chosen case returned true, which is not the same as meeting its
    // targets: the memory case, for one, prints a miss and still returns true.
    return 0;
}
