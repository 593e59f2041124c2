#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "telemetry/telemetry_line.h"

class JobProgress;
struct TelemetrySeries;

// The CSV of the device's values: a header `time,name,value`, then one line per value, its time
// in ISO 8601 UTC with milliseconds as the console's file has it, its name quoted when it holds a
// comma, a quote or a line end, and its value in the shortest form that reads back the same
// double.
QByteArray telemetry_csv_header();
QByteArray telemetry_csv_line(std::int64_t utc_us, QStringView name, double value);

// What an export of the series wrote.
struct TelemetryCsvExport {
    std::uint64_t written = 0;  // values
    bool cancelled = false;
    QString failure;  // with the system's reason; empty when it was written
};

// Writes every value of `series` to `path` in the order of their times, counting each value on
// `job` and stopping at its cancel; `wall_minus_monotonic` is added to a value's time for the
// wall clock's. A cancelled or failed export leaves no file behind.
TelemetryCsvExport write_telemetry_csv(const std::vector<TelemetrySeries>& series,
                                       const QString& path, double wall_minus_monotonic,
                                       JobProgress& job);

// The CSV written as the values come, for a run without a window.
class TelemetryCsvFile {
public:
    explicit TelemetryCsvFile(const QString& path) : file(path) {}
    ~TelemetryCsvFile();
    TelemetryCsvFile(const TelemetryCsvFile&) = delete;
    TelemetryCsvFile& operator=(const TelemetryCsvFile&) = delete;

    // Makes the file (emptied when it exists) with its header; the failure's text, or empty.
    QString open();
    // The values of `line`, arrived at `utc_us`; the failure's text, or empty.
    QString add_line(std::int64_t utc_us, QStringView line);
    // Writes out what waits; the failure's text, or empty.
    QString finish();
    // Closes the file and takes it away.
    void remove();
    std::uint64_t written() const { return values; }

private:
    QString flush();

    QFile file;
    QByteArray waiting;
    std::uint64_t values = 0;
};
