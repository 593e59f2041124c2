#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// One named number of a line the device printed.
struct TelemetryValue {
    QString name;
    double value = 0;
    bool operator==(const TelemetryValue&) const = default;
};

// The longest name a line may give; a longer one makes the line give nothing.
inline constexpr qsizetype max_telemetry_name = 64;

// The values of one text line, in their order: `name=value`, `name: value`, pairs joined by
// commas (`fps:29.8,gain:3`), the whole optionally after a `>`. A name starts with a letter or
// `_` and goes on with letters, digits, `_`, `.`, `-` and `/`; a value is a decimal number with an
// optional sign, fraction and exponent that a double holds. Spaces may stand around each part, and
// one comma may end the line. A line with anything else (words, units, hex, inf or nan, an empty
// pair) gives nothing at all, so a log line is never half read.
std::vector<TelemetryValue> parse_telemetry_line(QStringView line);
