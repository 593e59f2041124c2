/*
 * Moves the window's settings between a QSettings store and AppSettings, and checks them on the
 * way in. open_settings_file examines the file's bytes before a store is made of it; read_settings
 * then passes each value through a converter, and a Reader leaves the field's default where the
 * converter refuses. write_settings uses the same keys, so the two must change together.
 * settings_to_keep chooses between stored and shown values, and fitted_to_screens adapts the
 * window's size and position to the screens at hand.
 */
#include "app/app_settings.h"

#include <unistd.h>

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "app/command_line.h"
#include "common/option_values.h"
#include "common/regular_file.h"

namespace {

// How a command button's line ending is written in the store.
constexpr std::pair<LineEnding, const char*> line_ending_keys[] = {{LineEnding::none, "none"},
                                                                   {LineEnding::lf, "lf"},
                                                                   {LineEnding::cr, "cr"},
                                                                   {LineEnding::crlf, "crlf"}};

// The inverse of line_ending_named over the same table, so that a line ending written here is read
// back as itself.
QString line_ending_key(LineEnding ending) {
    for (const auto& [known, key] : line_ending_keys) {
        if (known == ending) {
            return QString::fromLatin1(key);
        }
    }
    // Reached only by a value that the table does not list; "lf" is also what command_buttons
    // assumes for a button stored without an ending.
    return QStringLiteral("lf");
}

// The match is exact and case matters: "crlf" is found, "CRLF" is not, and command_buttons then
// drops the button that holds it.
std::optional<LineEnding> line_ending_named(const QString& key) {
    for (const auto& [known, name] : line_ending_keys) {
        if (key == QLatin1String(name)) {
            return known;
        }
    }
    // No fallback here, unlike in line_ending_key: the caller has to tell an unknown name from a
    // real one to report it.
    return std::nullopt;
}

// The keys, grouped as the file shows them.
const QString port_key = QStringLiteral("serial/port");
const QString baud_key = QStringLiteral("serial/baud");
const QString auto_reconnect_key = QStringLiteral("serial/auto_reconnect");
const QString min_size_key = QStringLiteral("view/min_jpeg");
const QString framing_key = QStringLiteral("view/framing");
const QString auto_scroll_key = QStringLiteral("view/auto_scroll");
const QString auto_refresh_key = QStringLiteral("view/auto_refresh");
const QString follow_newest_key = QStringLiteral("view/follow_newest");
const QString console_since_last_key = QStringLiteral("view/console_since_last");
const QString window_size_key = QStringLiteral("window/size");
const QString window_position_key = QStringLiteral("window/position");
const QString window_maximized_key = QStringLiteral("window/maximized");
const QString save_folder_key = QStringLiteral("folders/save");
const QString export_folder_key = QStringLiteral("folders/export");
const QString record_folder_key = QStringLiteral("folders/record");
const QString open_folder_key = QStringLiteral("folders/open");
const QString send_history_key = QStringLiteral("send/history");
// The prefix of a QSettings array: the count lies under send/buttons/size and the first button's
// name under send/buttons/1/name.
const QString command_buttons_key = QStringLiteral("send/buttons");

// What a window can be: no smaller than a usable window, no larger than a window system draws.
constexpr int least_window_width = 400;
constexpr int least_window_height = 300;
// Bounds the window's size and also the distance of its position from 0 on both axes, so x may run
// from -32767 to 32767.
constexpr int most_window_extent = 32767;

// Tests the stored type instead of asking toString to convert, which would also turn a number into
// a text. An unquoted comma in an INI value makes QSettings read a list, which is refused here
// too.
std::optional<QString> as_text(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// "true" or "false", as QSettings writes them; a native store may hold a real one.
std::optional<bool> as_bool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // An empty optional equals neither text, so a value of another type falls through to none.
    // "True" and "1" are refused as well.
    const std::optional<QString> text = as_text(value);
    if (text == QStringLiteral("true") || text == QStringLiteral("false")) {
        return text == QStringLiteral("true");
    }
    return std::nullopt;
}

// A whole number from `low` to `high`, written as the command line takes it; a native store
// may hold a real one.
std::optional<std::int64_t> as_whole(const QVariant& value, std::int64_t low, std::int64_t high) {
    // `low` must not be negative: it is cast to an unsigned number below, where -1 would become
    // the largest one.
    std::optional<std::int64_t> number;
    if (const std::optional<QString> text = as_text(value)) {
        if (const auto read = whole_number_in(*text, std::uint64_t(low), std::uint64_t(high))) {
            number = std::int64_t(*read);
        }
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        number = value.toLongLong();
    }
    // The number of a native store gets its only range check here. With limits 1 and 10, a stored
    // 11 gives none; it is not cut down to 10.
    return number && *number >= low && *number <= high ? number : std::nullopt;
}

std::optional<Framing> as_framing(const QVariant& value) {
    const std::optional<QString> text = as_text(value);
    if (!text) {
        return std::nullopt;
    }
    // A failed parse shows only in a non-empty `error`, so `framing` is used only when that is
    // empty.
    ParsedFraming parsed = parse_framing(text->toStdString());
    return parsed.error.empty() ? std::optional(parsed.framing) : std::nullopt;
}

// A size out of range is refused whole, not trimmed: 399 by 900 gives none, and the field keeps
// its default of 1400 by 900.
std::optional<QSize> as_window_size(const QVariant& value) {
    if (value.typeId() != QMetaType::QSize) {
        return std::nullopt;
    }
    const QSize size = value.toSize();
    if (size.width() < least_window_width || size.height() < least_window_height ||
        size.width() > most_window_extent || size.height() > most_window_extent) {
        return std::nullopt;
    }
    return size;
}

// Negative coordinates are allowed, since a screen to the left of the primary or above it has
// them. Whether the point still lies on a screen is for fitted_to_screens to decide.
std::optional<QPoint> as_window_position(const QVariant& value) {
    if (value.typeId() != QMetaType::QPoint) {
        return std::nullopt;
    }
    const QPoint point = value.toPoint();
    if (std::abs(point.x()) > most_window_extent || std::abs(point.y()) > most_window_extent) {
        return std::nullopt;
    }
    return point;
}

// A list of texts; QSettings reads a list of one back as a text, and one holding a text it
// writes specially (one with U+0000, as @String(...)) as a list of values.
std::optional<QStringList> as_text_list(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList texts;
        for (const QVariant& item : value.toList()) {
            // Each item is tested by itself, as toStringList would quietly turn numbers into
            // texts. One item of another type refuses the whole list.
            const std::optional<QString> text = as_text(item);
            if (!text) {
                return std::nullopt;
            }
            texts << *text;
        }
        return texts;
    }
    if (const std::optional<QString> text = as_text(value)) {
        return QStringList{*text};
    }
    return std::nullopt;
}

// Reads values into their fields, and names the keys whose values make no sense.
class Reader {
public:
    // Keeps a reference, so the store must outlive the reader.
    explicit Reader(QSettings& store) : store(store) {}

    // `target` takes what `convert` makes of the value at `key`, when there is one.
    template <typename Target, typename Convert>
    void read(const QString& key, Target& target, Convert convert) {
        // An invalid QVariant means that the key is absent. That is no error: the target keeps the
        // default it came with and nothing is reported.
        const QVariant value = store.value(key);
        if (!value.isValid()) {
            return;
        }
        // `convert` returns an optional, and the target is assigned only when it holds a value.
        // With view/auto_scroll=maybe the field stays true and the key is added to `bad`.
        if (auto converted = convert(value)) {
            target = *converted;
        } else {
            bad << key;
        }
    }

    // The command buttons; each entry that makes no sense is left out.
    std::vector<SendCommand> command_buttons() {
        std::vector<SendCommand> buttons;
        // Read no further than the buttons kept, whatever count the file declares.
        const int count = store.beginReadArray(command_buttons_key);
        // A negative count is raised to 0 first, since the cast would make a huge number of it. A
        // count of 12 is reported as send/buttons/size, and the first 8 entries are still read.
        if (std::size_t(std::max(count, 0)) > max_command_buttons) {
            bad << command_buttons_key + QStringLiteral("/size");
        }
        for (int k = 0; k < std::min(count, int(max_command_buttons)); ++k) {
            store.setArrayIndex(k);
            const std::optional<QString> name = as_text(store.value(QStringLiteral("name")));
            const std::optional<QString> mode = as_text(store.value(QStringLiteral("mode")));
            const std::optional<QString> content = as_text(store.value(QStringLiteral("content")));
            // Buttons kept before line endings were: LF, as the send bar's default.
            const QVariant ending_value = store.value(QStringLiteral("ending"));
            // Three cases: no value gives LF, a known name gives its ending, and a value that is
            // no text or an unknown name gives none, which makes the entry unsound.
            const std::optional<LineEnding> ending =
                ending_value.isValid()
                    ? line_ending_named(as_text(ending_value).value_or(QString()))
                    : LineEnding::lf;
            const bool sound = name && content && ending &&
                               (mode == QStringLiteral("text") || mode == QStringLiteral("hex"));
            if (!sound) {
                // setArrayIndex counts from 0 but QSettings numbers the stored entries from 1; k +
                // 1 names the entry as the file shows it.
                bad << QStringLiteral("%1/%2").arg(command_buttons_key).arg(k + 1);
                // Later buttons move up to fill the gap: with the third of four entries refused,
                // the result holds three buttons.
                continue;
            }
            buttons.push_back({*name, *content,
                               mode == QStringLiteral("hex") ? SendMode::hex : SendMode::text,
                               *ending});
        }
        // Closes the array's prefix; without it every later key would be looked up below
        // send/buttons.
        store.endArray();
        return buttons;
    }

    // In the order the values were read; read_settings joins it into its problem line after the
    // last read.
    QStringList bad;

private:
    QSettings& store;
};

// The newest lines of a send history, should there be more than it keeps.
QStringList newest_lines(const QStringList& lines) {
    // The list is oldest first, so the end is kept: of 130 lines, mid(30) leaves the last 100. The
    // maximum with 0 keeps the start from going negative for a shorter list.
    return lines.mid(std::max<qsizetype>(0, lines.size() - max_send_history));
}

// An empty text means that nothing was chosen. Removing the key also clears an older value, and
// the next read finds none and keeps the empty default.
void write_text_or_remove(QSettings& store, const QString& key, const QString& text) {
    if (text.isEmpty()) {
        store.remove(key);
    } else {
        store.setValue(key, text);
    }
}

// The bytes of `file`, read to its end; none when it cannot be read.
std::optional<QByteArray> read_whole(const RegularFile& file) {
    QByteArray text;
    char piece[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.descriptor(), piece, sizeof piece);
        // A signal interrupted the read before any byte came; this is no failure, so it is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // errno still tells the reason, which open_settings_file puts into its message.
        if (got < 0) {
            return std::nullopt;
        }
        // Besides the end of the file, this stops at a file that grows while it is read: `text`
        // ends at most one piece above the limit.
        if (got == 0 || std::uint64_t(text.size()) > largest_settings_file) {
            return text;
        }
        text.append(piece, got);
    }
}

// The value of `c` as a digit in `base` (8 or 16), or -1.
int digit_in(char c, int base) {
    // std::isdigit and its kin are undefined for negative values, which a plain char above 0x7F
    // can have.
    const auto u = static_cast<unsigned char>(c);
    const int value = std::isdigit(u)    ? c - '0'
                      : std::isxdigit(u) ? std::tolower(u) - 'a' + 10
                                         : -1;
    // Drops digits too large for the base: '9' is 9 in base 16 but -1 in base 8.
    return value < base ? value : -1;
}

// Whether QSettings would decode a value of the INI text `ini` from its binary form (@Variant,
// @DateTime): after undoing its escapes, quotes and line continuations as QSettings does, an @
// that begins a value or an item of one with those. Such a value can ask for any amount of memory,
// and the window writes none.
bool decodes_binary_value(const QByteArray& ini) {
    // The text with its escapes resolved, so that a kind spelled with escapes or split by quotes
    // is found by a plain search below.
    QByteArray plain;
    plain.reserve(ini.size());
    for (qsizetype i = 0; i < ini.size(); ++i) {
        const char c = ini[i];
        if (c == '"') {
            continue;
        }
        // A backslash as the very last character has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == ini.size()) {
            plain += c;
            continue;
        }
        const char next = ini[++i];
        // \x begins a hexadecimal code and a digit from 0 to 7 an octal one; base 0 marks the
        // other escapes.
        const int base = next == 'x' ? 16 : digit_in(next, 8) >= 0 ? 8 : 0;
        if (base != 0) {
            unsigned code = 0;
            // The first octal digit is `next` itself, while hexadecimal digits begin after the x.
            qsizetype k = base == 16 ? i + 1 : i;
            for (; k < ini.size() && digit_in(ini[k], base) >= 0; ++k) {
                // Takes as many digits as follow, kept to 16 bits. \x40Variant( stops at the V and
                // gives 0x40, an @; \x40DateTime( takes D and a as digits too and gives 0x40DA,
                // which is no @.
                code = (code * unsigned(base) + unsigned(digit_in(ini[k], base))) & 0xFFFF;
            }
            // Only ASCII spells a kind.
            plain += code < 0x80 ? char(code) : ' ';
            // The last digit used; the loop's own step then moves to the character after the code.
            i = k - 1;
        } else if (next != '\n' && next != '\r') {
            plain += next;
        }
    }
    for (const char* kind : {"@Variant(", "@DateTime("}) {
        // Each occurrence is looked at, since one in the middle of a text does not count but a
        // later one may: port=@Variant( matches, port=a@Variant( does not.
        for (qsizetype at = plain.indexOf(kind); at >= 0; at = plain.indexOf(kind, at + 1)) {
            // Qt decodes a value, or an item of a list, that begins so.
            if (at == 0 || QByteArrayView("=, \t\n").contains(plain[at - 1])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

SettingsRead read_settings(QSettings& store) {
    SettingsRead read;
    const QFileInfo file(store.fileName());
    // A file that does not exist passes, as on a first start. The status also catches a store that
    // QSettings could not parse.
    if ((file.exists() && !file.isReadable()) || store.status() != QSettings::NoError) {
        read.problem = QStringLiteral(
                           "ostrell: cannot read the settings in %1; using the "
                           "defaults.\n")
                           .arg(store.fileName());
        return read;
    }
    // Starts with the defaults of AppSettings, which stay wherever a read below finds no usable
    // value.
    AppSettings& settings = read.settings;
    Reader reader(store);
    reader.read(port_key, settings.port, as_text);
    reader.read(baud_key, settings.baud, [](const QVariant& value) {
        return as_whole(value, lowest_baud_rate, highest_baud_rate);
    });
    reader.read(min_size_key, settings.min_size, [](const QVariant& value) {
        const auto size = as_whole(value, lowest_min_size, highest_min_size);
        // as_whole works in 64 bits; the cast follows its range check.
        return size ? std::optional<int>(int(*size)) : std::nullopt;
    });
    reader.read(framing_key, settings.framing, as_framing);
    reader.read(auto_scroll_key, settings.auto_scroll, as_bool);
    reader.read(auto_refresh_key, settings.auto_refresh, as_bool);
    reader.read(auto_reconnect_key, settings.auto_reconnect, as_bool);
    reader.read(follow_newest_key, settings.follow_newest, as_bool);
    reader.read(console_since_last_key, settings.console_since_last, as_bool);
    reader.read(window_size_key, settings.window_size, as_window_size);
    reader.read(window_position_key, settings.window_position, as_window_position);
    reader.read(window_maximized_key, settings.window_maximized, as_bool);
    reader.read(save_folder_key, settings.save_folder, as_text);
    reader.read(export_folder_key, settings.export_folder, as_text);
    reader.read(record_folder_key, settings.record_folder, as_text);
    reader.read(open_folder_key, settings.open_folder, as_text);
    reader.read(send_history_key, settings.send_history, as_text_list);
    // The converter accepts a list of any length, so the limit is applied here.
    settings.send_history = newest_lines(settings.send_history);
    settings.command_buttons = reader.command_buttons();
    if (!reader.bad.isEmpty()) {
        // With a bad baud rate and a bad second button the brackets hold "serial/baud,
        // send/buttons/2". Both texts go into one arg call, so a % in the file name is not taken
        // for a place to fill.
        read.problem = QStringLiteral(
                           "ostrell: settings in %1 make no sense (%2); using the "
                           "defaults for them.\n")
                           .arg(store.fileName(), reader.bad.join(QStringLiteral(", ")));
    }
    return read;
}

void write_settings(QSettings& store, const AppSettings& settings) {
    write_text_or_remove(store, port_key, settings.port);
    // QVariant has a constructor for qlonglong but none for long, which std::int64_t is on 64-bit
    // Linux.
    store.setValue(baud_key, qlonglong(settings.baud));
    store.setValue(min_size_key, settings.min_size);
    store.setValue(framing_key, QString::fromStdString(framing_text(settings.framing)));
    store.setValue(auto_scroll_key, settings.auto_scroll);
    store.setValue(auto_refresh_key, settings.auto_refresh);
    store.setValue(auto_reconnect_key, settings.auto_reconnect);
    store.setValue(follow_newest_key, settings.follow_newest);
    store.setValue(console_since_last_key, settings.console_since_last);
    store.setValue(window_size_key, settings.window_size);
    if (settings.window_position) {
        store.setValue(window_position_key, *settings.window_position);
    } else {
        // Otherwise a position from an earlier run would stay in the store and be read again.
        store.remove(window_position_key);
    }
    store.setValue(window_maximized_key, settings.window_maximized);
    write_text_or_remove(store, save_folder_key, settings.save_folder);
    write_text_or_remove(store, export_folder_key, settings.export_folder);
    write_text_or_remove(store, record_folder_key, settings.record_folder);
    write_text_or_remove(store, open_folder_key, settings.open_folder);
    if (settings.send_history.isEmpty()) {
        store.remove(send_history_key);
    } else {
        store.setValue(send_history_key, newest_lines(settings.send_history));
    }
    // Clears the whole group first: writing two buttons over five would leave the entries 3 to 5
    // behind.
    store.remove(command_buttons_key);
    const auto count = std::min(settings.command_buttons.size(), max_command_buttons);
    // With the group removed there is no size either, and the next read counts 0 buttons.
    if (count == 0) {
        return;
    }
    store.beginWriteArray(command_buttons_key, int(count));
    for (std::size_t k = 0; k < count; ++k) {
        const SendCommand& button = settings.command_buttons[k];
        store.setArrayIndex(int(k));
        store.setValue(QStringLiteral("name"), button.name);
        // Only these two words are accepted by command_buttons, so a new mode needs its word in
        // both places.
        store.setValue(QStringLiteral("mode"), button.mode == SendMode::hex
                                                   ? QStringLiteral("hex")
                                                   : QStringLiteral("text"));
        store.setValue(QStringLiteral("content"), button.line);
        store.setValue(QStringLiteral("ending"), line_ending_key(button.ending));
    }
    store.endArray();
}

AppSettings settings_to_keep(const AppSettings& stored, const AppSettings& shown,
                             const StartOptions& options) {
    // Fields that no option sets are kept as shown. Example: 460800 is stored and the start had
    // --baud 115200; if the window still shows 115200, 460800 is kept, and if it shows 9600, 9600
    // is.
    AppSettings kept = shown;
    // The port marks "not given" by being empty, which parse_command_line ensures by refusing an
    // empty one; the other options are optionals.
    if (!options.port.isEmpty() && shown.port == options.port) {
        kept.port = stored.port;
    }
    if (options.baud && shown.baud == *options.baud) {
        kept.baud = stored.baud;
    }
    if (options.min_size && shown.min_size == *options.min_size) {
        kept.min_size = stored.min_size;
    }
    if (options.framing && shown.framing == *options.framing) {
        kept.framing = stored.framing;
    }
    return kept;
}

SettingsStore open_settings_file(const QString& path) {
    SettingsStore opened;
    const QFileInfo file(path);
    // exists() follows a link, so it is false for one whose target is missing; isSymLink sends
    // that through the checks too, instead of taking it for a first start.
    if (file.exists() || file.isSymLink()) {
        QString why;
        const RegularFile regular(path);
        std::optional<QByteArray> text;
        // The first check that fails gives the reason. The order matters: the size is tested
        // before the file is taken into memory, and the content only once it has been read.
        if (!regular.failure().isEmpty()) {
            why = regular.failure();
        } else if (regular.size() > largest_settings_file) {
            // The limit is in bytes; shifted right by 20 it reads 64.
            why = QStringLiteral("larger than %1 MiB").arg(largest_settings_file >> 20);
        } else if (text = read_whole(regular); !text) {
            why = qt_error_string(errno);
        } else if (decodes_binary_value(*text)) {
            why = QStringLiteral("it holds a kind of value Ostrell does not write");
        }
        if (!why.isEmpty()) {
            opened.problem = QStringLiteral(
                                 "ostrell: the settings in %1 are left as they are (%2); using "
                                 "the defaults.\n")
                                 .arg(path, why);
            // `store` is still null here, so a caller must test it before use.
            return opened;
        }
    }
    // The INI format is named outright, since decodes_binary_value undoes the escapes of that
    // format.
    opened.store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return opened;
}

SettingsStore open_user_settings() {
    // The generic location plus a fixed name, so the path does not depend on the application or
    // organization name set in Qt.
    return open_settings_file(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/ostrell/ostrell.conf"));
}

AppSettings fitted_to_screens(AppSettings settings, const QList<QRect>& screens) {
    if (screens.isEmpty()) {
        return settings;
    }
    // The primary screen sets the size limit when there is no position, or when the stored one is
    // off every screen.
    QRect screen = screens.first();
    if (settings.window_position) {
        const QRect placed(*settings.window_position, settings.window_size);
        // The first screen that the window touches counts, even if more of the window lies on
        // another.
        const auto on = std::find_if(screens.begin(), screens.end(),
                                     [&](const QRect& area) { return area.intersects(placed); });
        if (on == screens.end()) {
            settings.window_position.reset();
        } else {
            screen = *on;
        }
    }
    // The default is a usable window, on a screen smaller than it too.
    settings.window_size =
        settings.window_size.boundedTo(screen.size().expandedTo(default_window_size));
    if (settings.window_position) {
        const QPoint at = *settings.window_position;
        // Negative when the window is larger than the screen; the maximum below then puts it at
        // the left or top edge. On a screen from 0 to 1920 a window 1400 wide has 520 of room, so
        // x = 800 becomes 520; on one 1280 wide the room is -120 and x becomes 0.
        const QSize room = screen.size() - settings.window_size;
        settings.window_position =
            QPoint(std::max(screen.left(), std::min(at.x(), screen.left() + room.width())),
                   std::max(screen.top(), std::min(at.y(), screen.top() + room.height())));
    }
    return settings;
}
