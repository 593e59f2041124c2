#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/min_size.h"
#include "common/send_text.h"
#include "frames/framing.h"

class QSettings;
struct StartOptions;

inline constexpr qsizetype max_send_history = 100;
inline constexpr std::size_t max_command_buttons = 8;
inline constexpr std::int64_t default_baud_rate = 460800;
inline constexpr QSize default_window_size{1400, 900};

// What the window keeps from one start to the next, with the values of a first start.
struct AppSettings {
    QString port;  // empty: the first port the list finds
    std::int64_t baud = default_baud_rate;
    int min_size = default_min_size;
    Framing framing = Framing::jpeg;  // kept as its text, as --framing takes it
    bool auto_scroll = true;
    bool auto_refresh = true;
    bool auto_reconnect = false;
    bool follow_newest = false;
    bool console_since_last = false;          // the Console tab's "Time Since Line Before"
    QSize window_size = default_window_size;  // the window's own area, without its frame
    std::optional<QPoint> window_position;    // of its frame; none: where the system puts it
    bool window_maximized = false;
    // The folders the dialogs of each command start in: where the user last chose; empty until
    // then.
    QString save_folder;
    QString export_folder;
    QString record_folder;
    QString open_folder;
    QStringList send_history;                  // oldest first, at most max_send_history
    std::vector<SendCommand> command_buttons;  // in their order, at most max_command_buttons
    bool operator==(const AppSettings&) const = default;
};

// Settings as read, and what was wrong with the store.
struct SettingsRead {
    AppSettings settings;
    // One line for standard error, with its newline, naming what could not be read or made no
    // sense; empty when all was well.
    QString problem;
};

// Reads `store`. A value that is missing gets its default, and so does one of the wrong kind or
// out of range, which the problem line names; a store that cannot be read gives all defaults.
SettingsRead read_settings(QSettings& store);
// Puts every value of `settings` into `store`, which writes them out at its sync.
void write_settings(QSettings& store, const AppSettings& settings);
// What to keep when the window closes: what it shows, `shown`, except for each field that the
// command line set for this start and that still shows the option's value: that keeps `stored`.
AppSettings settings_to_keep(const AppSettings& stored, const AppSettings& shown,
                             const StartOptions& options);

// The largest settings file read, far above what the window writes.
inline constexpr std::uint64_t largest_settings_file = 64 << 20;

// A store to read the settings from and write them to at the end; none when the file is left
// alone, neither read nor written, and `problem` says why in one line for standard error, with
// its newline.
struct SettingsStore {
    std::unique_ptr<QSettings> store;
    QString problem;
};

// The settings file at `path` as a store, once it is safe to read: missing (a first start), or a
// regular file of at most largest_settings_file bytes holding no value of a kind that
// write_settings never writes. Checked before QSettings reads a byte of it, since it would wait
// on a pipe, take in a file whole and decode any value it has a kind for.
SettingsStore open_settings_file(const QString& path);
// The user's settings in the platform's place for them (on Linux ~/.config/ostrell/ostrell.conf,
// or under $XDG_CONFIG_HOME).
SettingsStore open_user_settings();

// `settings` with the window made to fit on the available areas of the screens (`screens`, the
// first the primary): no larger than the screen it opens on (or the default size, when that is
// larger), and on that screen; a position off every screen is dropped, for the system to choose.
AppSettings fitted_to_screens(AppSettings settings, const QList<QRect>& screens);
