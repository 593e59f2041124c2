/*
 * Writes telemetry as CSV in two ways. write_telemetry_csv merges finished series into one
 * time-ordered file that appears whole or not at all, while TelemetryCsvFile appends values as
 * lines arrive, after open() has written the header. Both build rows with telemetry_csv_line and
 * gather them in memory until flush_at bytes, so that the file is not written once per value.
 */
#include "telemetry/telemetry_csv.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/background_jobs.h"
#include "console/console_text.h"
#include "telemetry/telemetry_store.h"

namespace {

// Bytes held before they go to the file.
constexpr qsizetype flush_at = 64 * 1024;

QByteArray csv_field(QStringView text) {
    const bool quoted = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u',' || c == u'"' || c == u'\r' || c == u'\n';
    });
    QByteArray field = text.toUtf8();
    // Inner quotes are doubled before the outer ones go on, or those would be doubled too: a,"b"
    // becomes "a,""b""".
    if (quoted) {
        field.replace('"', "\"\"");
        field.prepend('"');
        field.append('"');
    }
    return field;
}

QString cannot_write(const QString& path, const QString& reason) {
    return QStringLiteral("cannot write %1: %2").arg(path, reason);
}

}  // namespace

QByteArray telemetry_csv_header() {
    return QByteArrayLiteral("time,name,value\n");
}

QByteArray telemetry_csv_line(std::int64_t utc_us, QStringView name, double value) {
    QByteArray line = iso_utc_text(utc_us).toLatin1();
    line += ',';
    line += csv_field(name);
    line += ',';
    // to_chars without a precision gives the shortest round-trip form, at most 24 characters for a
    // double, as in -2.2250738585072014e-308, so 32 hold it.
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    line.append(number, end - number);
    line += '\n';
    return line;
}

TelemetryCsvExport write_telemetry_csv(const std::vector<TelemetrySeries>& series,
                                       const QString& path, double wall_minus_monotonic,
                                       JobProgress& job) {
    struct Entry {
        double time;
        std::size_t series;
        double value;
    };
    std::vector<Entry> entries;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const TelemetrySamples& samples = series[s].samples;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            entries.push_back({samples[i].time, s, samples[i].value});
        }
    }
    // Values of one time keep the order of their series, which is the order their names came.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });

    TelemetryCsvExport result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.failure = cannot_write(path, file.errorString());
        return result;
    }
    QByteArray text = telemetry_csv_header();
    for (const Entry& entry : entries) {
        if (job.cancelled()) {
            result.cancelled = true;
            return result;  // uncommitted, the file is not made
        }
        text += telemetry_csv_line(std::llround((entry.time + wall_minus_monotonic) * 1e6),
                                   series[entry.series].name, entry.value);
        ++result.written;
        job.advance(1);
        if (text.size() >= flush_at) {
            // After a failed write QSaveFile refuses to commit, so leaving the loop ends in the
            // failure below.
            if (file.write(text) != text.size()) {
                break;
            }
            text.clear();
        }
    }
    // Writes the rest, short of flush_at; commit() then puts the finished file in place of any
    // earlier one at `path`.
    if (file.write(text) != text.size() || !file.commit()) {
        result.failure = cannot_write(path, file.errorString());
    }
    return result;
}

// A failure here goes unreported, so a caller who needs it calls finish() first.
TelemetryCsvFile::~TelemetryCsvFile() {
    finish();
}

QString TelemetryCsvFile::open() {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return cannot_write(file.fileName(), file.errorString());
    }
    waiting = telemetry_csv_header();
    return flush();
}

QString TelemetryCsvFile::add_line(std::int64_t utc_us, QStringView line) {
    for (const TelemetryValue& value : parse_telemetry_line(line)) {
        waiting += telemetry_csv_line(utc_us, value.name, value.value);
        ++values;
    }
    return waiting.size() >= flush_at ? flush() : QString();
}

QString TelemetryCsvFile::finish() {
    if (!file.isOpen()) {
        return {};
    }
    QString failure = flush();
    if (failure.isEmpty() && !file.flush()) {
        failure = cannot_write(file.fileName(), file.errorString());
    }
    return failure;
}

// `waiting` is emptied first and QFile::remove closes the file, so the destructor's finish() finds
// nothing to write.
void TelemetryCsvFile::remove() {
    waiting.clear();
    file.remove();
}

QString TelemetryCsvFile::flush() {
    if (waiting.isEmpty()) {
        return {};
    }
    const qint64 wrote = file.write(waiting);
    waiting.clear();
    // Flushing QFile's own buffer as well makes a full disk show up here, and not at some later
    // call.
    if (wrote < 0 || !file.flush()) {
        return cannot_write(file.fileName(), file.errorString());
    }
    return {};
}
