/*
 * Turns the virtual camera's command line into a filled set of options or an error text, and makes
 * the help text. One function declares the options for both uses, so the help lists what the
 * parser accepts. Parsing goes in stages: the syntax, the single values against their ranges, the
 * framing that settles pixel format and frame size, and last the options that exclude or need one
 * another. The later stages act only while the error is still empty, because they rely on values
 * the earlier ones have accepted and must not replace an earlier message.
 */
#include "camsim/camsim_options.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <limits>
#include <optional>
#include <utility>

#include "common/option_values.h"
#include "frames/frame_finder.h"

namespace {

// The upper end for --fps; the lower end is 0, which stands for as fast as possible and not for a
// standstill.
constexpr double max_fps = 1000;
constexpr std::int64_t max_baud = 100'000'000;
constexpr std::int64_t max_frames = 1'000'000'000'000;
// Enough distinct frames for any test; more would only hold memory.
constexpr int max_frame_pool = 1000;
// A millisecond: the shortest wait the device can keep to.
constexpr double min_seconds = 0.001;
// A year: long enough for any run, short enough to keep time arithmetic far from overflow.
constexpr double max_seconds = 365.0 * 24 * 3600;

// Holds plain pointers so that the table can be constexpr; add_options makes the QStrings. An
// entry describes an option that takes a value, so the flags --help and --on-demand are declared
// in add_options instead.
struct OptionEntry {
    const char* name;
    const char* value_name;
    const char* description;
};

// A new option needs an entry here and a read in parse_camsim_options; with the entry alone it
// would be accepted and have no effect. Limits and defaults are written out in these texts, so
// they have to be changed along with the constants: frame-pool says 1 to 1000 where max_frame_pool
// holds 1000.
constexpr OptionEntry option_entries[] = {
    {"mode", "NAME",
     "What follows the boot lines. normal, the default: frames, as the other options make "
     "them. bombs: such frames, each declaring 60000x60000 pixels in its header. garbage: "
     "random bytes in which FF is never followed by D8, so no image starts. starts: start "
     "markers (FF D8 FF), each followed by 0 to 2045 filler bytes below 80, and never an end "
     "marker. endless: one image that never ends, a frame's header up to its scan, then random "
     "scan data with every FF stuffed (FF 00). garbage, starts and endless send no frames, so "
     "the options about frames do not apply; they go as fast as the line allows until the "
     "stream has to end (--seconds, --unplug-after or a signal)."},
    {"fps", "N", "Frames per second, 0 for as fast as they can be made; default 10."},
    {"baud", "N",
     "Emulate a line of N baud, 8N1: N/10 bytes per second; 0 for no limit, the default."},
    {"size", "WxH", "Frame size, each side 16 to 4096; default 640x480."},
    {"quality", "Q", "JPEG quality 1 to 100; default 85."},
    {"corrupt", "PCT",
     "Percentage of frames with bytes changed in their image data. Markers stay as they were, "
     "so such a frame is still structurally a JPEG, though its picture is damaged."},
    {"truncate", "PCT",
     "Percentage of frames sent without their end marker. A reader takes such a frame "
     "together with the frames after it, up to the next end marker, as one broken image."},
    {"thumbnail", "PCT",
     "Percentage of frames carrying an EXIF thumbnail, a complete JPEG inside the frame; a "
     "reader's image of such a frame ends at the thumbnail's end marker."},
    {"frame-pool", "N",
     "Make N frames (1 to 1000) once at the start and send them in turn, so that encoding does "
     "not hold the byte rate back; the number and time drawn on them then repeat every N "
     "frames, while the line before each frame goes on counting. 0, the default: each frame "
     "is made as it is sent."},
    {"frames", "N", "Stop after N frames."},
    {"seconds", "N", "Stop after N seconds; a frame still being sent is cut off."},
    {"unplug-after", "N", "After N seconds close the line at once, as a pulled cable does."},
    {"reconnect-after", "M",
     "With --unplug-after N: M seconds after the unplug come back once on a new "
     "pseudo-terminal, as a USB board that enumerates again, with the link pointing at it, and "
     "go on with the next frame; the frame cut off by the unplug is not sent again. The link is "
     "missing while unplugged. --seconds and --frames count the whole run."},
    {"progress-every", "N",
     "Every N seconds print 'Progress: B bytes sent in S s', B counting every byte sent so far, "
     "so that a long run can be followed while it lasts."},
    {"record", "DIR", "Write every frame as sent to DIR/frame_000001.jpg, ..."},
    {"record-pool", "DIR",
     "Write the N frames of --frame-pool N once, as made, to DIR/frame_000001.jpg, ...: every "
     "frame sent is one of them, however long the run."},
    {"record-stream", "FILE", "Write every byte sent, text and frames, to FILE as sent."},
    {"replay", "FILE",
     "Send the bytes of FILE exactly as they are, such as a stream kept by --record-stream, in "
     "place of the boot lines and frames: paced by --baud when given, else as fast as the "
     "reader takes them. The stream ends as after --frames, once the reader has taken the last "
     "byte. The options that make or record frames are refused beside it."},
    {"log-received", "FILE",
     "Write every byte received from the reader to FILE, in order, as it arrives."},
    {"seed", "N", "Seed for the choice of faulty frames and bytes; default 1."},
    {"link", "PATH",
     "Keep a symbolic link to the device at PATH; default ostrell-camsim-<uid> in the "
     "temporary directory."},
    {"framing", "TEXT",
     "How frames are delimited: jpeg (the default: JPEG frames as they are), header (each raw "
     "frame after a 20-byte camera header: sync D5 AA 96 5A, version 1, format, flags, width, "
     "height, length and sequence number, little-endian), sync=HEX,WIDTHxHEIGHT,FORMAT (a sync "
     "word, then the pixels), sync-length=HEX,u16le|u16be|u32le|u32be,jpeg or "
     "sync-length=HEX,LENGTH,WIDTHxHEIGHT,FORMAT (a sync word, the payload's length, then a "
     "JPEG or the pixels). A sync framing's size replaces --size. With header the camera also "
     "answers R (send one frame), S (stream) and X (stop streaming); it streams from the start "
     "unless --on-demand."},
    {"pixel-format", "NAME",
     "The pixels of header frames: rgb565le (the default), rgb565be or gray8; the sync framings "
     "name theirs."},
    {"drop-every", "N",
     "Leave out every Nth frame (N from 2): its number is never sent, so the sequence has gaps."},
    {"listen", "HOST:PORT",
     "Serve the stream over TCP instead of a pseudo-terminal, as a network serial bridge in raw "
     "mode does: listen on HOST:PORT (an IPv6 address in brackets; port 0 for one the system "
     "picks, printed at the start) and type tcp://HOST:PORT into Ostrell's Port field. One "
     "client at a time: the stream waits until one connects, and a second one is closed at "
     "once while the first is served. A client that leaves loses what was on its way to it; the "
     "next gets the stream from where it is. --unplug-after closes the client and stops "
     "listening, so that connecting is refused; --reconnect-after listens again on the same "
     "port. --baud paces the stream as it would a serial line. No link is made."},
};

// What makes or records frames: nothing a replay sends.
constexpr const char* frame_option_names[] = {
    "mode",      "fps",        "size",         "quality",    "corrupt",     "truncate",
    "thumbnail", "frame-pool", "frames",       "record",     "record-pool", "seed",
    "on-demand", "framing",    "pixel-format", "drop-every",
};

// What only a JPEG frame has.
constexpr const char* jpeg_option_names[] = {"quality", "corrupt", "truncate", "thumbnail"};

// What a camera that makes each frame as asked cannot do.
constexpr const char* on_demand_refuses[] = {"fps", "frame-pool"};

// Called for parsing and again for the help text, each time on a fresh parser; adding the same
// names twice to one parser would be refused by Qt.
void add_options(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "A virtual camera: streams JPEG frames of a moving test pattern, with the text such a\n"
        "device prints, over a pseudo-terminal that Ostrell opens as its port (or over TCP,\n"
        "--listen). The stream waits while nobody reads, so no byte is lost; a reader that\n"
        "comes late gets the boot lines.\n"
        "As it ends it prints 'Sent F frames, B bytes ...' and, when it sends frames,\n"
        "'Frames sent: F, broken: K'. F counts the frames sent whole. K counts the images a\n"
        "reader finds in the stream (FF D8 through the first FF D9 after it) that are not\n"
        "structurally JPEGs: a frame without its end marker (--truncate, or cut off by an unplug)\n"
        "joined with the frames after it up to the next end marker, and a frame with a\n"
        "thumbnail, whose first end marker is the thumbnail's. Such frames still waiting for an\n"
        "end marker when the stream ends are not counted."));
    // Declared as an ordinary flag: parsing merely records it, and parse_camsim_options turns it
    // into parsed.help, so showing the help and exiting stay with the caller.
    parser.addOption(
        QCommandLineOption(QStringList{"h", "help"}, QStringLiteral("Show this help and exit.")));
    // Without a value name QCommandLineParser takes this as a flag, and a word after it would
    // count as a positional argument.
    parser.addOption(QCommandLineOption(
        QStringLiteral("on-demand"),
        QStringLiteral(
            "Send a frame only when asked: one for each line 'snap' received. 'quality N' (1 to "
            "100) and 'size WxH' (as --size) change the frames made after them; the camera "
            "answers each with a line 'camera: ...', and a line it does not understand with "
            "why. Lines end in LF, CR or CR LF. --fps and --frame-pool do not apply.")));
    for (const OptionEntry& entry : option_entries) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(entry.name),
                                            QString::fromLatin1(entry.description),
                                            QString::fromLatin1(entry.value_name)));
    }
}

std::optional<double> decimal_number(const QString& text, double low, double high) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= low && value <= high)) {
        return std::nullopt;
    }
    return value;
}

// The names are repeated in the help entry for mode and in the error text where the option is
// read, so a new mode has to be added in those places too.
constexpr std::pair<const char*, StreamMode> mode_names[] = {
    {"normal", StreamMode::normal}, {"garbage", StreamMode::garbage},
    {"starts", StreamMode::starts}, {"endless", StreamMode::endless},
    {"bombs", StreamMode::bombs},
};

// The comparison is exact, case included: "bombs" is found, "Bombs" gives nothing and so becomes
// an error.
std::optional<StreamMode> stream_mode(const QString& text) {
    for (const auto& [name, mode] : mode_names) {
        if (text == QLatin1String(name)) {
            return mode;
        }
    }
    return std::nullopt;
}

// Reads one of the durations. As min_seconds is above 0, an accepted value cannot be 0, which lets
// parse_camsim_options treat 0 as "not given" when it checks --reconnect-after against
// --unplug-after. The upper limit is formatted with 'f' and no decimals so that the message says
// 31536000 and not 3.1536e+07.
void read_seconds(OptionValues& values, const char* name, double& target) {
    values.read(
        QString::fromLatin1(name), target,
        [](const QString& text) { return decimal_number(text, min_seconds, max_seconds); },
        QStringLiteral("a number of seconds from %1 to %2")
            .arg(min_seconds)
            .arg(max_seconds, 0, 'f', 0));
}

// Refuses an empty path, so an empty field can stand for "not given" in the later checks on
// replay_file and pool_record_dir. The file system is not looked at: a path that cannot be opened
// passes here.
void read_path(OptionValues& values, const char* name, QString& target) {
    values.read(
        QString::fromLatin1(name), target,
        [](const QString& text) {
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        },
        QStringLiteral("a path"));
}

// Settles the payload's format and size from the framing; what the framing rules out, or an
// empty text.
QString settle_framing(const QCommandLineParser& parser, CamsimOptions& options) {
    const Framing& framing = options.framing;
    const bool header = framing.kind == FramingKind::header;
    // Tested with isSet and not by the value, since by now options.pixel_format no longer tells
    // whether the user chose it or it is the default.
    if (parser.isSet(QStringLiteral("pixel-format")) && !header) {
        return QStringLiteral(
            "--pixel-format is for --framing header; the sync framings name "
            "their format");
    }
    // Header frames are raw, so they need a pixel format even when none was named. It has to be
    // set before the raw-frame checks below, which go by pixel_format and would be skipped for
    // jpeg.
    if (header && !parser.isSet(QStringLiteral("pixel-format"))) {
        options.pixel_format = FrameFormat::rgb565le;
    }
    // A sync framing brings its own format. With sync_length that may be jpeg; the raw-frame block
    // is then skipped, and --size and the JPEG options go on applying.
    if (framing.kind == FramingKind::sync_fixed || framing.kind == FramingKind::sync_length) {
        options.pixel_format = framing.format;
    }
    if (options.pixel_format != FrameFormat::jpeg) {
        // Header framing takes its size from --size or the default; for the other raw framings the
        // size is part of the framing text, so a second one from --size would contradict it.
        if (framing.kind != FramingKind::header) {
            if (parser.isSet(QStringLiteral("size"))) {
                return QStringLiteral("--framing names the frame size: --size does not apply");
            }
            options.size = QSize(int(framing.width), int(framing.height));
            // Rebuilds the text, such as "320x240", to put the framing's size under the same rule
            // as --size. It uses the framing's own numbers and not the QSize made from them, so
            // the conversion to int cannot hide a number that is too large.
            if (!parse_frame_size(QStringLiteral("%1x%2").arg(framing.width).arg(framing.height))) {
                return QStringLiteral("the virtual camera makes frames from %1 to %2 a side")
                    .arg(min_frame_side)
                    .arg(max_frame_side);
            }
        }
        // Sides within their limits do not bound the product: 4096x4096 in rgb565 is 4096 * 4096 *
        // 2 = 33,554,432 bytes. The total is therefore checked too, and a missing result counts as
        // too large.
        const auto bytes = raw_frame_size(options.pixel_format, std::uint32_t(options.size.width()),
                                          std::uint32_t(options.size.height()));
        if (!bytes || *bytes > max_frame_size) {
            return QStringLiteral(
                       "a %1x%2 %3 frame cannot be sent: the pixels must fit in %4 bytes")
                .arg(options.size.width())
                .arg(options.size.height())
                .arg(QString::fromLatin1(frame_format_name(options.pixel_format).data()))
                .arg(max_frame_size);
        }
        // Goes by whether the option was given, so even --quality 85, which repeats the default,
        // is refused with raw frames.
        for (const char* name : jpeg_option_names) {
            if (parser.isSet(QString::fromLatin1(name))) {
                return QStringLiteral("raw frames are not JPEGs: --%1 does not apply")
                    .arg(QString::fromLatin1(name));
            }
        }
    }
    // Stands outside the raw-frame block so that it also catches sync-length framing with a jpeg
    // payload. The modes other than normal, bombs included, go with plain jpeg framing alone.
    if (options.mode != StreamMode::normal && framing.kind != FramingKind::jpeg) {
        return QStringLiteral("--mode %1 sends JPEG faults: --framing does not apply")
            .arg(parser.value(QStringLiteral("mode")));
    }
    // The empty text means nothing was ruled out; the caller stores it in parsed.error as it is.
    return {};
}

}  // namespace

// Reads both --size and the size inside a sync framing, so the two share one set of limits.
// "640x480" gives a QSize; "640X480", "640x" and "8x8" give nothing.
std::optional<QSize> parse_frame_size(const QString& text) {
    // At most five digits a side keeps the numbers below 100000, so toInt cannot overflow. The
    // pattern is static, so it is compiled once and used again on later calls.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    if (size.width() < min_frame_side || size.width() > max_frame_side ||
        size.height() < min_frame_side || size.height() > max_frame_side) {
        return std::nullopt;
    }
    return size;
}

// Expects the program's name as the first argument, as QCoreApplication::arguments() gives it,
// since the parser skips that one. When the result carries an error its options may be filled in
// part, so the caller has to look at error and help before using them.
ParsedOptions parse_camsim_options(const QStringList& arguments) {
    ParsedOptions parsed;
    QCommandLineParser parser;
    add_options(parser);
    // parse() reports an unknown option or a missing value by returning false, where process()
    // would print a message and end the program.
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    // Comes before the values are read, so --help works beside a bad value such as --fps abc. An
    // unknown option has already been reported by then.
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.help = true;
        return parsed;
    }
    // No option-less words are taken. This catches forgotten dashes: "fps 20" is answered with an
    // error naming 'fps'.
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = QStringLiteral("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst());
        return parsed;
    }

    CamsimOptions& options = parsed.options;
    OptionValues values(parser);
    // The reads that follow need no check in between: values gathers what goes wrong, and its
    // error is asked for once after the last of them.
    values.read(QStringLiteral("mode"), options.mode, stream_mode,
                QStringLiteral("normal, garbage, starts, endless or bombs"));
    values.read(
        QStringLiteral("fps"), options.fps,
        [](const QString& text) { return decimal_number(text, 0, max_fps); },
        QStringLiteral("a number from 0 to %1").arg(max_fps));
    values.whole(QStringLiteral("baud"), options.baud, 0, max_baud);
    values.read(QStringLiteral("size"), options.size, parse_frame_size,
                QStringLiteral("WIDTHxHEIGHT with each side from %1 to %2")
                    .arg(min_frame_side)
                    .arg(max_frame_side));
    values.whole(QStringLiteral("quality"), options.quality, 1, 100);
    values.whole(QStringLiteral("corrupt"), options.corrupt_percent, 0, 100);
    values.whole(QStringLiteral("truncate"), options.truncate_percent, 0, 100);
    values.whole(QStringLiteral("thumbnail"), options.thumbnail_percent, 0, 100);
    values.whole(QStringLiteral("frame-pool"), options.frame_pool, 0, max_frame_pool);
    values.whole(QStringLiteral("frames"), options.frames, 1, max_frames);
    read_seconds(values, "seconds", options.seconds);
    read_seconds(values, "unplug-after", options.unplug_after);
    read_seconds(values, "reconnect-after", options.reconnect_after);
    read_seconds(values, "progress-every", options.progress_every);
    read_path(values, "record", options.record_dir);
    read_path(values, "record-pool", options.pool_record_dir);
    read_path(values, "record-stream", options.stream_file);
    values.whole(QStringLiteral("seed"), options.seed, 0,
                 std::numeric_limits<std::uint64_t>::max());
    read_path(values, "link", options.link_path);
    values.read(
        QStringLiteral("listen"), options.listen,
        [](const QString& text) {
            return parse_tcp_address(QStringLiteral("tcp://") + text, PortZero::any).address;
        },
        QStringLiteral("HOST:PORT, such as 127.0.0.1:5000 (port 0: one the system picks)"));
    read_path(values, "replay", options.replay_file);
    read_path(values, "log-received", options.received_file);
    options.on_demand = parser.isSet(QStringLiteral("on-demand"));
    values.read_explained(QStringLiteral("framing"), options.framing,
                          [](const QString& text, QString& why) -> std::optional<Framing> {
                              ParsedFraming framing = parse_framing(text.toStdString());
                              // An empty reason is the sign of success: the framing is handed on
                              // only then, and otherwise the reason explains the refusal.
                              why = QString::fromStdString(framing.error);
                              return why.isEmpty() ? std::optional(framing.framing) : std::nullopt;
                          });
    values.read(
        QStringLiteral("pixel-format"), options.pixel_format,
        [](const QString& text) -> std::optional<FrameFormat> {
            const auto format = parse_pixel_format(text.toStdString());
            // Names the three formats one by one, so that any other result of parse_pixel_format,
            // jpeg among them, is refused for a header. Comparing an empty optional with a value
            // gives false, so an unknown name ends up refused as well.
            const bool in_header = format == FrameFormat::rgb565le ||
                                   format == FrameFormat::rgb565be || format == FrameFormat::gray8;
            return in_header ? format : std::nullopt;
        },
        QStringLiteral("rgb565le, rgb565be or gray8"));
    // Starts at 2 because leaving out every first frame would leave none to send.
    values.whole(QStringLiteral("drop-every"), options.drop_every, 2,
                 std::numeric_limits<std::uint32_t>::max());
    parsed.error = values.error();
    // Runs after the values are known to be good, as it combines the framing, size, mode and pixel
    // format read above.
    if (parsed.error.isEmpty()) {
        parsed.error = settle_framing(parser, options);
    }
    // Comes after settle_framing, so a framing conflict is reported first: --replay FILE
    // --pixel-format gray8 is told that --pixel-format is for header framing.
    if (parsed.error.isEmpty() && !options.replay_file.isEmpty()) {
        for (const char* name : frame_option_names) {
            if (parser.isSet(QString::fromLatin1(name))) {
                parsed.error = QStringLiteral("--replay sends FILE as it is: --%1 does not apply")
                                   .arg(QString::fromLatin1(name));
                // One name is enough for the message; with several given, the one that stands
                // first in the table is reported.
                break;
            }
        }
    }
    for (const char* name : on_demand_refuses) {
        // A camera header device streams on S at its rate.
        const bool streams_on_request = options.framing.kind == FramingKind::header &&
                                        QLatin1String(name) == QLatin1String("fps");
        // The empty-error test makes the first refusal stay, so the loop needs no break. With
        // header framing --fps is let through, but --frame-pool is still refused.
        if (parsed.error.isEmpty() && options.on_demand && !streams_on_request &&
            parser.isSet(QString::fromLatin1(name))) {
            parsed.error =
                QStringLiteral("--on-demand sends a frame for each snap: --%1 does not apply")
                    .arg(QString::fromLatin1(name));
        }
    }
    // Bombs pass because they are whole frames that can be sent one at a time; the other three
    // modes are unbroken streams with nothing to send for a single request.
    if (parsed.error.isEmpty() && options.on_demand && options.mode != StreamMode::normal &&
        options.mode != StreamMode::bombs) {
        parsed.error = QStringLiteral(
            "--on-demand sends frames: --mode garbage, starts and endless do not apply");
    }
    // A pool of 0 means that frames are made as they are sent, so both a missing --frame-pool and
    // --frame-pool 0 leave nothing to write.
    if (parsed.error.isEmpty() && !options.pool_record_dir.isEmpty() && options.frame_pool == 0) {
        parsed.error = QStringLiteral("--record-pool wants --frame-pool");
    }
    // Asks whether --link was given and not whether link_path is filled, so a default path does
    // not clash with --listen.
    if (parsed.error.isEmpty() && options.listen && parser.isSet(QStringLiteral("link"))) {
        parsed.error = QStringLiteral("--link is for the pseudo-terminal, not --listen");
    }
    // Zero stands for "not given" in both fields. Without an unplug there is no moment from which
    // the reconnect delay could count.
    if (parsed.error.isEmpty() && options.reconnect_after > 0 && options.unplug_after == 0) {
        parsed.error = QStringLiteral("--reconnect-after wants --unplug-after");
    }
    return parsed;
}

QString camsim_help_text() {
    QCommandLineParser parser;
    add_options(parser);
    // Qt's usage line names the program by its full path, or not at all before an application
    // object exists.
    const QString text = parser.helpText();
    // Drops Qt's first line, up to its line break, and puts a fixed one in its place. If there
    // were no line break, indexOf would give -1, mid(0) would keep the whole text, and nothing
    // would be lost.
    return QStringLiteral("Usage: ostrell-camsim [options]\n") + text.mid(text.indexOf('\n') + 1);
}
