/*
 * Turns the command line of the capture tool into a CaptureOptions to run with, or into a text and
 * an exit status when there is nothing to run. One table declares the options to Qt's parser and
 * carries the help text; parse_capture_options then reads them by name, in a fixed order that
 * stops at the first error it meets. Dependencies and conflicts between options come before the
 * number ranges, and the checks that need the framing come last, once it has been read. Nothing is
 * opened or written here, so a usage error leaves the output folder as it was.
 */
#include "capture_cli/capture_options.h"

#include <QCommandLineParser>
#include <climits>

#include "capture/frame_requests.h"
#include "capture/min_size.h"
#include "capture/tcp_address.h"
#include "common/option_values.h"
#include "common/send_text.h"
#include "video/clip_writer.h"

namespace {

// 31 days, 2,678,400 seconds. The help and the range check both take the limit from here, so they
// cannot drift apart.
constexpr int most_seconds = 31 * 24 * 3600;
// One day, 86,400,000 ms, which fits an int with room to spare.
constexpr int most_send_every_ms = 24 * 3600 * 1000;

// Declares what parse_capture_options later looks up by the same strings. A name changed here
// alone would make Qt warn and isSet answer false there, so the option would quietly stop working.
// Some numbers in the texts are typed out and must be changed together with their source: the clip
// width and rate ranges with the calls to values.whole, and the defaults 115200, 640 and 2 with
// the fields of CaptureOptions.
void add_options(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Writes the JPEG frames a camera device sends, read from a serial port or a recorded\n"
        "stream, to a folder as frame_000001.jpg and on, byte for byte, without a window, with\n"
        "one line per frame in the folder's frames.csv; or its raw pixel frames (--framing)."));
    // An entry with a third string takes a value, and that string names it in the help; an entry
    // without one is a plain switch, read with isSet alone.
    parser.addOptions({
        {"port",
         QStringLiteral("The serial port to read, such as /dev/ttyUSB0, or tcp://HOST:PORT for "
                        "a raw TCP byte stream (a network serial bridge, a board on Wi-Fi)."),
         QStringLiteral("PORT")},
        {"baud",
         QStringLiteral("The baud rate of --port, 1 to %1; default 115200. A TCP link has none "
                        "and leaves it unread. With --input, the pace (ten bits a byte) that "
                        "times the bytes a recording gives no times for.")
             .arg(INT_MAX),
         QStringLiteral("N")},
        {"input",
         QStringLiteral("Read a recorded stream from FILE, or from standard input for -, instead "
                        "of a port. A recording folder (or its stream.bin) gives its frames "
                        "their recorded times from its frames.csv, and without --framing its "
                        "framing from its framing.txt."),
         QStringLiteral("FILE")},
        {"out",
         QStringLiteral("The folder the frames are written to; made when missing. A folder that "
                        "holds frames of an earlier run is refused without --append or "
                        "--replace."),
         QStringLiteral("DIR")},
        {"append",
         QStringLiteral("When the folder holds frames of an earlier run, number the new ones "
                        "after the highest there, and go on in its frames.csv and stream "
                        "file.")},
        {"replace",
         QStringLiteral(
             "When the folder holds frames of an earlier run, remove them first "
             "(frame_NNNNNN.jpg files and raw frames with their PNG copies only; other files "
             "stay).")},
        {"min-size",
         QStringLiteral("Leave out frames smaller than N bytes, %1 to %2; default %3.")
             .arg(lowest_min_size)
             .arg(highest_min_size)
             .arg(default_min_size),
         QStringLiteral("N")},
        {"frames", QStringLiteral("Stop after N frames written."), QStringLiteral("N")},
        {"seconds", QStringLiteral("Stop after N seconds, 1 to %1.").arg(most_seconds),
         QStringLiteral("N")},
        {"skip-broken",
         QStringLiteral("Leave out frames whose marker structure is not that of a JPEG.")},
        {"stream",
         QStringLiteral("Write every byte read to the folder's stream.bin as read; frames.csv "
                        "gives each frame's offset in it.")},
        {"record-stream",
         QStringLiteral("Write every byte read to FILE as read, as --stream does, instead of "
                        "the folder's stream.bin."),
         QStringLiteral("FILE")},
        {"video",
         QStringLiteral("Also write the sound frames at or above --min-size to FILE, a Matroska "
                        "video (.mkv), each frame stamped with the time its last byte was read: "
                        "JPEG frames unchanged, raw ones in lossless FFV1 as the first one's "
                        "format and size, frames of another are left out. Broken frames are "
                        "left out and counted."),
         QStringLiteral("FILE")},
        {"clip",
         QStringLiteral("Also write the sound frames at or above --min-size to FILE, a clip to "
                        "share: FILE.gif or FILE.webm (VP9), each frame shown from the time "
                        "its last byte was read (or see --clip-rate)."),
         QStringLiteral("FILE")},
        {"clip-width",
         QStringLiteral("The width of the clip's pictures, 16 to 3840, the height keeping the "
                        "frames' aspect (made even for WebM); default 640."),
         QStringLiteral("N")},
        {"clip-rate",
         QStringLiteral("Show the newest frame N times a second, 1 to 50, instead of each frame "
                        "at its own time."),
         QStringLiteral("N")},
        {"clip-label", QStringLiteral("Draw each frame's number and time on the clip.")},
        {"reconnect",
         QStringLiteral("When the port goes, wait for the same path to come back and go on, "
                        "instead of ending with status 1; a TCP host is tried again every "
                        "second.")},
        {"send",
         QStringLiteral("Send TEXT to the port after each connection, as written, with the "
                        "escapes \\n \\r \\t \\\\ and \\xNN (no line end is added: end TEXT "
                        "with \\n when the device wants one)."),
         QStringLiteral("TEXT")},
        {"send-every",
         QStringLiteral("With --send: send TEXT again every MS milliseconds, 1 to %1, while "
                        "connected.")
             .arg(most_send_every_ms),
         QStringLiteral("MS")},
        {"request",
         QStringLiteral("Ask for frames with TEXT (escapes as --send, no line end added): sent "
                        "--outstanding times after each connection, then once more after each "
                        "frame that arrives, for a device that sends a frame per request."),
         QStringLiteral("TEXT")},
        {"outstanding",
         QStringLiteral("With --request: how many requests to keep outstanding, %1 to %2; "
                        "default 2.")
             .arg(least_outstanding_requests)
             .arg(most_outstanding_requests),
         QStringLiteral("N")},
        {"framing",
         QStringLiteral("How the frames are delimited: jpeg (the default), header (a camera's "
                        "20-byte header before each raw frame), sync=HEX,WIDTHxHEIGHT,FORMAT or "
                        "sync-length=HEX,u16le|u16be|u32le|u32be,jpeg|WIDTHxHEIGHT,FORMAT, FORMAT "
                        "one of %1. Raw frames are written as received, their pixels alone, as "
                        "frame_000001_320x240_rgb565le.raw and on; --min-size is for JPEGs.")
             .arg(QLatin1String(pixel_format_names())),
         QStringLiteral("TEXT")},
        {"png", QStringLiteral("Also write a PNG copy beside each raw frame, named as it is.")},
        {"console",
         QStringLiteral("Write the console's lines to FILE as they complete: the device's text "
                        "between frames a line each, a line for each frame, bytes that are no "
                        "text in hex, each --send marked; each line after its arrival time (ISO "
                        "8601 UTC with milliseconds) and a space."),
         QStringLiteral("FILE")},
        {"telemetry",
         QStringLiteral("Write the numbers the device prints to FILE as CSV (time,name,value): "
                        "each value of a text line such as temp=21.5, exposure: 120, "
                        "fps:29.8,gain:3 or >name:value, at its line's arrival time (ISO 8601 "
                        "UTC with milliseconds)."),
         QStringLiteral("FILE")},
        {{"h", "help"}, QStringLiteral("Show this help and exit.")},
    });
}

QString help_text(const QCommandLineParser& parser) {
    // Qt's usage line names the program only once an application object exists.
    const QString text = parser.helpText();
    // Swaps Qt's first line for two that show both ways to call the tool. The cut falls just after
    // the first newline; had the text none, indexOf would give -1 and mid(0) would keep it whole.
    return QStringLiteral(
               "Usage: ostrell-capture --port PORT [--baud N] --out DIR [options]\n"
               "       ostrell-capture --input FILE|- --out DIR [options]\n") +
           text.mid(text.indexOf('\n') + 1);
}

// The shape shared by the usage errors: no options, status 2 and a finished message for standard
// error. `what` comes with its closing full stop, which is why callers add one to texts that other
// parsers return.
CaptureParse usage_error(const QString& what) {
    return {std::nullopt, 2,
            usage_error_text(QStringLiteral("ostrell-capture"), what, HelpHint::next_line)};
}

}  // namespace

bool jpeg_frames(const Framing& framing) {
    // The format alone does not decide: header framing counts as raw whatever its format field
    // says.
    return framing.format == FrameFormat::jpeg && framing.kind != FramingKind::header;
}

// Looks at nothing but `png` and `framing`, so it can be asked again once a recording has supplied
// its own framing. It returns the finished message rather than a CaptureParse, and an empty string
// stands for no error.
QString png_framing_error(const CaptureOptions& options) {
    return options.png && jpeg_frames(options.framing)
               ? usage_error(
                     QStringLiteral("--png is for raw frames: give a --framing that has them."))
                     .message
               : QString();
}

// Fills `options` as it goes, but hands it out only at the very end; an early return leaves the
// optional empty, so a half-read set of options never reaches the caller.
CaptureParse parse_capture_options(const QStringList& arguments) {
    QCommandLineParser parser;
    add_options(parser);
    // parse() only reports failure, where process() would print and end the program itself. An
    // unknown option or a missing value is caught here, even when --help is given too.
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText() + u'.');
    }
    // Comes before the required options are checked, so that --help works alone, with no port,
    // input or folder.
    if (parser.isSet(QStringLiteral("help"))) {
        return {std::nullopt, 0, help_text(parser)};
    }
    // No option takes more than one word, so an unquoted text ends up here: --send go now sends
    // "go" to the option and is refused for 'now'.
    if (!parser.positionalArguments().isEmpty()) {
        return usage_error(
            QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments()[0]));
    }

    // value() gives an empty string for an option that was not given, which is how the unused one
    // of `port` and `input` stays empty.
    CaptureOptions options;
    options.port = parser.value(QStringLiteral("port"));
    options.input = parser.value(QStringLiteral("input"));
    const bool has_port = parser.isSet(QStringLiteral("port"));
    const bool has_input = parser.isSet(QStringLiteral("input"));
    // Equal means both or neither, and one source is needed.
    if (has_port == has_input) {
        return usage_error(QStringLiteral("give either --port or --input."));
    }
    // Given but empty, as with an unset shell variable in --port "$PORT". Later code tells the
    // source by which field is empty, so an empty value must not get past this.
    if ((has_port && options.port.isEmpty()) || (has_input && options.input.isEmpty())) {
        return usage_error(QStringLiteral("the %1 is empty.")
                               .arg(has_port ? QStringLiteral("port") : QStringLiteral("input")));
    }
    // Finds a malformed TCP address before any connection is tried. The parsed address is dropped,
    // as `port` keeps the text; a serial port's path is not looked at here.
    if (has_port && is_tcp_address(options.port)) {
        if (const TcpAddressParse tcp = parse_tcp_address(options.port); !tcp.address) {
            return usage_error(tcp.error + u'.');
        }
    }
    // One test covers both a missing --out and an empty one.
    options.out_dir = parser.value(QStringLiteral("out"));
    if (options.out_dir.isEmpty()) {
        return usage_error(QStringLiteral("--out wants the folder to write the frames to."));
    }
    const bool append = parser.isSet(QStringLiteral("append"));
    const bool replace = parser.isSet(QStringLiteral("replace"));
    if (append && replace) {
        return usage_error(QStringLiteral("give --append or --replace, not both."));
    }
    // Both being set has been ruled out above, so the order of the two tests does not matter. With
    // neither, earlier frames are refused, and so nothing is removed or added to unasked.
    options.earlier_frames = append    ? EarlierFrames::append
                             : replace ? EarlierFrames::replace
                                       : EarlierFrames::refuse;
    // Options that need a live device are refused with a recording rather than ignored.
    // --send-every and --outstanding need no such test of their own: each wants --send or
    // --request, which are refused with --input. --baud is allowed, since it sets the pace of a
    // recording.
    if (has_input && parser.isSet(QStringLiteral("reconnect"))) {
        return usage_error(QStringLiteral("--reconnect is for --port."));
    }
    if (has_input && parser.isSet(QStringLiteral("send"))) {
        return usage_error(QStringLiteral("--send is for --port."));
    }
    if (parser.isSet(QStringLiteral("send-every")) && !parser.isSet(QStringLiteral("send"))) {
        return usage_error(QStringLiteral("--send-every wants --send."));
    }
    if (has_input && parser.isSet(QStringLiteral("request"))) {
        return usage_error(QStringLiteral("--request is for --port."));
    }
    if (parser.isSet(QStringLiteral("outstanding")) && !parser.isSet(QStringLiteral("request"))) {
        return usage_error(QStringLiteral("--outstanding wants --request."));
    }
    // The escapes are decoded here, so a bad one is a usage error instead of a surprise after
    // connecting. LineEnding::none keeps the bytes as written; a device that wants a line end
    // needs \n in TEXT. --send below is read the same way.
    if (parser.isSet(QStringLiteral("request"))) {
        const SendBytes request = parse_send_line(parser.value(QStringLiteral("request")),
                                                  SendMode::text, LineEnding::none);
        if (!request.error.isEmpty()) {
            return usage_error(QStringLiteral("--request: %1.").arg(request.error));
        }
        options.request = request.bytes;
    }
    if (parser.isSet(QStringLiteral("send"))) {
        const SendBytes send =
            parse_send_line(parser.value(QStringLiteral("send")), SendMode::text, LineEnding::none);
        if (!send.error.isEmpty()) {
            return usage_error(QStringLiteral("--send: %1.").arg(send.error));
        }
        options.send = send.bytes;
    }

    // Start empty so that value_or below can tell a number given from none, and keep the defaults
    // of CaptureOptions.
    std::optional<std::int64_t> baud;
    std::optional<int> min_size;
    // Gathers the errors of the calls that follow, which are looked at once, after the last of
    // them. Some calls write straight into `options`, so no value may be relied on before that
    // check.
    OptionValues values(parser);
    values.whole(QStringLiteral("baud"), baud, 1, INT_MAX);
    values.whole(QStringLiteral("min-size"), min_size, lowest_min_size, highest_min_size);
    // The field is an unsigned 64-bit count, but the range ends at the signed limit. It starts at
    // 1, so --frames 0 is an error and not a way to say "no limit".
    values.whole(QStringLiteral("frames"), options.frames, 1, INT64_MAX);
    values.whole(QStringLiteral("seconds"), options.seconds, 1, most_seconds);
    values.whole(QStringLiteral("send-every"), options.send_every_ms, 1, most_send_every_ms);
    values.whole(QStringLiteral("outstanding"), options.outstanding, least_outstanding_requests,
                 most_outstanding_requests);
    values.whole(QStringLiteral("clip-width"), options.clip_width, 16, 3840);
    values.whole(QStringLiteral("clip-rate"), options.clip_rate, 1, 50);
    // The lambda passes the framing parser's reason out through `why`, and an empty reason is what
    // marks success. This has to run before the --png and --clip checks at the end, which judge
    // options.framing.
    values.read_explained(QStringLiteral("framing"), options.framing,
                          [](const QString& text, QString& why) -> std::optional<Framing> {
                              ParsedFraming framing = parse_framing(text.toStdString());
                              why = QString::fromStdString(framing.error);
                              return why.isEmpty() ? std::optional(framing.framing) : std::nullopt;
                          });
    if (!values.error().isEmpty()) {
        return usage_error(values.error() + u'.');
    }
    // Tells --framing jpeg from no --framing at all, which the framing itself may not show, jpeg
    // being the default.
    options.framing_given = parser.isSet(QStringLiteral("framing"));
    options.baud = baud.value_or(options.baud);
    options.min_size = min_size.value_or(options.min_size);
    options.skip_broken = parser.isSet(QStringLiteral("skip-broken"));
    options.stream_in_folder = parser.isSet(QStringLiteral("stream"));
    options.record_stream = parser.value(QStringLiteral("record-stream"));
    // Both keep the same bytes, in different places, and one run keeps one copy.
    if (options.stream_in_folder && parser.isSet(QStringLiteral("record-stream"))) {
        return usage_error(QStringLiteral("give --stream or --record-stream, not both."));
    }
    options.reconnect = parser.isSet(QStringLiteral("reconnect"));
    options.video = parser.value(QStringLiteral("video"));
    // An empty name means "no video" in CaptureOptions, so --video "" would otherwise be dropped
    // without a word. --console and --telemetry are checked for the same reason.
    if (parser.isSet(QStringLiteral("video")) && options.video.isEmpty()) {
        return usage_error(QStringLiteral("--video wants the file to write the video to."));
    }
    options.clip = parser.value(QStringLiteral("clip"));
    options.clip_label = parser.isSet(QStringLiteral("clip-label"));
    // The file's name picks the format, so a name that gives none is refused here, before any
    // frame is read.
    if (parser.isSet(QStringLiteral("clip")) && !clip_format_of(options.clip)) {
        return usage_error(QStringLiteral("--clip wants a FILE.gif or FILE.webm."));
    }
    // Without a clip these would have no effect, so they are refused. To add another clip option,
    // name it in this list as well as in add_options.
    for (const char* clip_option : {"clip-width", "clip-rate", "clip-label"}) {
        if (parser.isSet(QLatin1String(clip_option)) && options.clip.isEmpty()) {
            return usage_error(
                QStringLiteral("--%1 wants --clip.").arg(QLatin1String(clip_option)));
        }
    }
    options.console = parser.value(QStringLiteral("console"));
    if (parser.isSet(QStringLiteral("console")) && options.console.isEmpty()) {
        return usage_error(QStringLiteral("--console wants the file to write the lines to."));
    }
    options.telemetry = parser.value(QStringLiteral("telemetry"));
    if (parser.isSet(QStringLiteral("telemetry")) && options.telemetry.isEmpty()) {
        return usage_error(QStringLiteral("--telemetry wants the file to write the values to."));
    }
    options.png = parser.isSet(QStringLiteral("png"));
    // An input without --framing may be a recording with raw frames: judged once it is read.
    if (const QString error = png_framing_error(options);
        !error.isEmpty() && (options.framing_given || options.input.isEmpty())) {
        // The message is already complete, so it is returned as it is; another pass through
        // usage_error would wrap it twice. For example, --port with --png alone ends here, since
        // the default framing is JPEG, while --input with --png alone goes on.
        return {std::nullopt, 2, error};
    }
    // Judges the framing known at this point: with --input and no --framing that is the default,
    // not the recording's own.
    if (!options.clip.isEmpty() && !jpeg_frames(options.framing)) {
        return usage_error(
            QStringLiteral("--clip takes JPEG frames, not raw ones; Export Clip in the History "
                           "window takes both."));
    }
    return {options, 0, {}};
}
