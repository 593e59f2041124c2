#pragma once

#include <QString>
#include <QStringList>
#include <climits>
#include <cstdint>
#include <optional>

#include "frames/framing.h"

// The baud rates the window takes from its command line and its settings.
inline constexpr std::int64_t lowest_baud_rate = 1;
inline constexpr std::int64_t highest_baud_rate = INT_MAX;

// What the command line asks of the window at start; what it leaves out stays as the window
// starts without it.
struct StartOptions {
    QString port;  // empty: the Port field as the port list fills it
    std::optional<std::int64_t> baud;
    std::optional<int> min_size;
    std::optional<Framing> framing;  // the Framing control's
    bool connect = false;            // press Connect once the window is up
    QString record;                  // a folder to record into from the start; empty: none
    QString open_path;               // a recording to play once the window is up; empty: none
    std::optional<double> speed;     // the playback speed chosen, 0 as fast as possible
    std::optional<int> history_budget_mib;  // the History's "Keep up to", in MiB
};

// The playback speeds the command line takes besides 0 (as fast as possible): a factor of the
// recorded pace from the lowest to the highest.
inline constexpr double lowest_speed = 0.1;
inline constexpr double highest_speed = 100;

// The outcome of reading the command line: options to start the window with, or a text to
// print and a status to exit with.
struct ParseOutcome {
    std::optional<StartOptions> options;  // empty: do not start, print `message`, exit
    int exit_status = 0;                  // 0 after --help or --version, 2 for a usage error
    // Without options: the help or version text for standard output (status 0), or one line
    // for standard error (status 2); each ends in a newline.
    QString message;
};

// Reads `arguments`, the program name first, as main's argv gives them. Needs no application
// object, so that --help and --version work without a display.
ParseOutcome parse_command_line(const QStringList& arguments);
