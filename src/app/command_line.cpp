/*
 * Turns the program's arguments into StartOptions, or into an exit code and a text to print. Qt's
 * parser splits the arguments by the options declared in add_options; parse_command_line then
 * answers help and version, and checks the port, the values and the combinations in turn. The
 * first problem ends the parse through usage_error, so one run reports one mistake. A result with
 * options means that the program goes on; one without means that it ends with the given code.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

#include "capture/min_size.h"
#include "common/option_values.h"
#include "history/frame_history.h"

namespace {

void add_options(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Watches JPEG images that a camera device sends over a serial line. Without options the\n"
        "window starts with the settings it was left with; the options fill its fields for this\n"
        "start and can press Connect or play a recording."));
    // This only describes the argument for the help; parse_command_line itself refuses a second
    // one.
    parser.addPositionalArgument(QStringLiteral("PORT"),
                                 QStringLiteral("The serial port, as --port gives it."),
                                 QStringLiteral("[PORT]"));
    // The ranges come from the constants that the checks below use, so help and checks agree. The
    // defaults for baud, min-size and speed are written out in the texts and must be changed there
    // by hand.
    parser.addOptions({
        {{"p", "port"},
         QStringLiteral("The serial port for the Port field, such as /dev/ttyUSB0."),
         QStringLiteral("PORT")},
        {{"b", "baud"},
         QStringLiteral("The baud rate for the Baud Rate field, %1 to %2; default 460800.")
             .arg(lowest_baud_rate)
             .arg(highest_baud_rate),
         QStringLiteral("N")},
        {"min-size",
         QStringLiteral("The smallest image in bytes the gallery shows (Min JPEG), %1 to %2; "
                        "default 2048.")
             .arg(lowest_min_size)
             .arg(highest_min_size),
         QStringLiteral("N")},
        {"framing",
         QStringLiteral("How the frames are delimited, for the Framing control: jpeg (the "
                        "default), header (a camera's 20-byte header before each raw frame), "
                        "sync=HEX,WIDTHxHEIGHT,FORMAT or "
                        "sync-length=HEX,u16le|u16be|u32le|u32be,jpeg|WIDTHxHEIGHT,FORMAT, FORMAT "
                        "one of %1.")
             .arg(QLatin1String(pixel_format_names())),
         QStringLiteral("TEXT")},
        {"history-budget",
         QStringLiteral("What the History keeps at most (its Keep up to), in MB of 1,048,576 "
                        "bytes, %1 to %2; default %3.")
             .arg(FrameHistory::lowest_budget_mib)
             .arg(FrameHistory::highest_budget_mib)
             .arg(FrameHistory::default_budget >> 20),
         QStringLiteral("N")},
        {"connect", QStringLiteral("Connect at start, as pressing Connect does.")},
        {"record",
         QStringLiteral("Record into DIR (made when missing) from the start, as the Record "
                        "button does: the frames, frames.csv and stream.bin."),
         QStringLiteral("DIR")},
        {"open",
         QStringLiteral("Play a recording at start, as Open Recording does: a recording folder "
                        "(stream.bin, with frames.csv for its times) or a bare stream file."),
         QStringLiteral("PATH")},
        {"speed",
         QStringLiteral("The playback speed: 0 for as fast as possible, or a factor of the "
                        "recorded pace from %1 to %2; default 1.")
             .arg(lowest_speed)
             .arg(highest_speed),
         QStringLiteral("N")},
        {{"h", "help"}, QStringLiteral("Show this help and exit.")},
        {{"v", "version"}, QStringLiteral("Show the version and exit.")},
    });
}

QString help_text(const QCommandLineParser& parser) {
    // Qt's usage line names the program only once an application object exists.
    const QString text = parser.helpText();
    // Swaps Qt's first line for a fixed one. Should the text have no line break, indexOf gives -1
    // and mid(0) keeps all of it.
    return QStringLiteral("Usage: ostrell [options] [PORT]\n") + text.mid(text.indexOf('\n') + 1);
}

// Every refusal passes through here and so ends with exit code 2, while help and version give 0.
ParseOutcome usage_error(const QString& what) {
    return {std::nullopt, 2,
            usage_error_text(QStringLiteral("ostrell"), what, HelpHint::same_line)};
}

}  // namespace

ParseOutcome parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    add_options(parser);
    // parse() only reports an error, where process() would print it and end the program itself.
    // The first argument is taken as the program's name and skipped.
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText());
    }
    // Answered before any value is checked, so --help with a baud rate out of range still shows
    // the help; an unknown option has already failed above.
    if (parser.isSet(QStringLiteral("help"))) {
        return {std::nullopt, 0, help_text(parser)};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        // OSTRELL_VERSION must be a string literal, since it is joined to its neighbours at
        // compile time.
        return {std::nullopt, 0, QStringLiteral("ostrell " OSTRELL_VERSION "\n")};
    }

    StartOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        return usage_error(QStringLiteral("unexpected argument '%1'.").arg(positional[1]));
    }
    // values() returns each occurrence, under the short name and the long one alike; value() would
    // quietly take the last.
    const QStringList ports = parser.values(QStringLiteral("port"));
    if (ports.size() > 1) {
        return usage_error(
            QStringLiteral("the port is given twice, as '%1' and '%2'.").arg(ports[0], ports[1]));
    }
    if (!ports.isEmpty() && !positional.isEmpty()) {
        return usage_error(
            QStringLiteral("the port is given twice, as '%1' and with --port.").arg(positional[0]));
    }
    if (!ports.isEmpty() || !positional.isEmpty()) {
        options.port = ports.isEmpty() ? positional[0] : ports[0];
        // An empty port stands for "not given" in settings_to_keep, so one given as empty cannot
        // be let through.
        if (options.port.isEmpty()) {
            return usage_error(QStringLiteral("the port is empty."));
        }
    }
    OptionValues values(parser);
    values.whole(QStringLiteral("baud"), options.baud, lowest_baud_rate, highest_baud_rate);
    values.whole(QStringLiteral("min-size"), options.min_size, lowest_min_size, highest_min_size);
    values.read_explained(QStringLiteral("framing"), options.framing,
                          [](const QString& text, QString& why) -> std::optional<Framing> {
                              // The parser's own reason is handed on through `why`, and an empty
                              // reason means success.
                              ParsedFraming framing = parse_framing(text.toStdString());
                              why = QString::fromStdString(framing.error);
                              return why.isEmpty() ? std::optional(framing.framing) : std::nullopt;
                          });
    values.whole(QStringLiteral("history-budget"), options.history_budget_mib,
                 FrameHistory::lowest_budget_mib, FrameHistory::highest_budget_mib);
    // One check serves the four reads above; the message comes without its full stop, which is
    // added here.
    if (!values.error().isEmpty()) {
        return usage_error(values.error() + u'.');
    }
    values.read(
        QStringLiteral("speed"), options.speed,
        [](const QString& text) -> std::optional<double> {
            bool ok = false;
            const double speed = text.trimmed().toDouble(&ok);
            if (ok && (speed == 0 || (speed >= lowest_speed && speed <= highest_speed))) {
                return speed;
            }
            return std::nullopt;
        },
        QStringLiteral("0 or a factor from %1 to %2").arg(lowest_speed).arg(highest_speed));
    if (!values.error().isEmpty()) {
        return usage_error(values.error() + u'.');
    }
    options.connect = parser.isSet(QStringLiteral("connect"));
    options.record = parser.value(QStringLiteral("record"));
    // value() is empty both for a missing option and for one given an empty text; isSet tells them
    // apart, so only the second is an error.
    if (parser.isSet(QStringLiteral("record")) && options.record.isEmpty()) {
        return usage_error(QStringLiteral("the folder to record into is empty."));
    }
    if (parser.isSet(QStringLiteral("open"))) {
        const QStringList paths = parser.values(QStringLiteral("open"));
        if (paths.size() > 1) {
            return usage_error(QStringLiteral("the recording is given twice, as '%1' and '%2'.")
                                   .arg(paths[0], paths[1]));
        }
        // The option is set, so there is at least one path, and more than one was refused above.
        options.open_path = paths[0];
        if (options.open_path.isEmpty()) {
            return usage_error(QStringLiteral("the recording's path is empty."));
        }
        if (options.connect) {
            return usage_error(
                QStringLiteral("--open and --connect each start a link; give one of them."));
        }
    }
    return {options, 0, {}};
}
