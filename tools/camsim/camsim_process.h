#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The virtual camera run as a child process by a program that drives it, as the tests and the
// benchmark do.
class CamsimProcess {
public:
    // Starts `program` with `arguments` in `working_dir` (empty: this process's) and waits for
    // the line that announces its device.
    CamsimProcess(const QString& program, const QStringList& arguments,
                  const QString& working_dir = {});
    // Kills the camera when it still runs.
    ~CamsimProcess();
    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;

    // The device announced; empty when the camera did not start or announce one.
    QString device() const { return device_path; }

    QProcess process;

private:
    QString device_path;
};

// The count of bytes in the line the camera prints as it ends ("Sent F frames, B bytes ..."),
// found in `output`; nothing when there is no such line.
std::optional<std::uint64_t> bytes_sent(const QByteArray& output);

// The count in the last whole progress line ("Progress: B bytes sent ...", see --progress-every)
// in `output`; nothing when there is none yet.
std::optional<std::uint64_t> latest_progress(const QByteArray& output);

// The counts in the line "Frames sent: F, broken: K" the camera prints as it ends.
struct FrameCounts {
    std::uint64_t sent = 0;
    std::uint64_t broken = 0;
};

// The counts found in `output`; nothing when there is no such line.
std::optional<FrameCounts> frame_counts(const QByteArray& output);
