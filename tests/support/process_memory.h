#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// A size field of a process's status file (/proc/PID/status), such as VmRSS (resident now) or
// VmHWM (the peak), in MB (1e6 bytes); 0 when unreadable.
inline double status_field_mb(const QString& status_path, const char* field) {
    QFile status(status_path);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            const QByteArray kilobytes = line.mid(prefix.size()).trimmed().split(' ').constFirst();
            return kilobytes.toDouble() * 1024 / 1e6;
        }
    }
    return 0;
}

// The same for this process. For the tests, the benchmark and the soak.
inline double status_mb(const char* field) {
    return status_field_mb(QStringLiteral("/proc/self/status"), field);
}

// Lowers the recorded peak (VmHWM) to the present resident size, so a later peak is what came
// after. False when the kernel does not allow it.
inline bool reset_peak_memory() {
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1 &&
           clear_refs.flush();
}
