#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/console_line.h"

// A line as the console shows it after its time: a sent line marked with an arrow.
QString console_line_text(const ConsoleLine& line);

// `us` since the Unix epoch as ISO 8601 UTC with milliseconds: 2027-01-02T09:15:02.123Z.
QString iso_utc_text(std::int64_t us);
// The line as the console file has it: its ISO time, a space and the line.
QString console_file_line(const ConsoleLine& line);

enum class ConsoleTimes {
    absolute,    // the local time of day, HH:MM:SS.mmm
    since_last,  // seconds since the line before, +0.012
};

// The console's lines as one text, a line each after its time, and where each line starts in it.
struct ConsoleText {
    QString text;
    std::vector<qsizetype> line_starts;
};
// `in_progress`, the line still arriving, comes last when there is one.
ConsoleText console_text(const std::vector<ConsoleLine>& lines,
                         const std::optional<ConsoleLine>& in_progress, ConsoleTimes times);
