/*
 * Runs the real window program as a child process against a virtual camera, once per scenario, and
 * compares its peak memory with a target. run_memory_bench builds the scenarios and prints a row
 * for each; run_scenario starts the camera, then the window on the camera's device, lets them run,
 * and reads the figures from /proc while the window is still there. A scenario that gives no
 * reading ends the whole run, while a missed target only shows in the printed verdict.
 */
#include "memory_bench.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "bench_report.h"
#include "camsim/camsim_process.h"
#include "history/frame_history.h"
#include "support/process_memory.h"

namespace {

constexpr double idle_target_mb = 45;
constexpr double uart_target_mb = 70;
// Added to the default history budget for the full-speed case; the other targets are fixed totals.
constexpr double full_speed_margin_mb = 80;
constexpr double smallest_budget_target_mb = 120;
constexpr int sample_interval_ms = 100;
// The window needs this long to come up, connect and draw its first frames.
constexpr int settle_ms = 3000;

struct Scenario {
    const char* name;
    QStringList camera;      // the virtual camera's options
    int history_budget_mib;  // 0: the default
    double target_mb;
};

// kB fields of /proc/PID/smaps_rollup, in MB (1e6 bytes).
double rollup_mb(qint64 pid, const char* field) {
    return status_field_mb(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), field);
}

// File pages are not stored: the report takes resident minus anonymous for them, so 90 MB resident
// with 60 MB anonymous prints 30 MB of files.
struct Reading {
    double peak_mb = 0;       // VmHWM at the end
    double resident_mb = 0;   // VmRSS at the end
    double anonymous_mb = 0;  // of it, heap, stacks and the like
    int threads = 0;
};

std::optional<Reading> run_scenario(const Scenario& scenario, int seconds) {
    // Declared first and so destroyed last: the camera's link and the window's settings stay on
    // disk until both process objects are gone.
    QTemporaryDir dir;
    // The camera is asked to run longer than the window is watched: for 20 seconds it gets 30,
    // against 3 + 20 = 23 for the window, which leaves 7 s for starting up.
    CamsimProcess camera(QStringLiteral(OSTRELL_CAMSIM),
                         scenario.camera + QStringList{"--seconds", QString::number(seconds + 10),
                                                       "--link", dir.filePath("camera")});
    if (camera.device().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not start: %s\n",
                     camera.process.readAllStandardError().constData());
        return std::nullopt;
    }
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Settings of its own, so that the run neither reads nor keeps the user's.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    // The window's output is not read here, and a pipe that nobody empties could fill up and stall
    // the program being measured.
    window.setStandardOutputFile(QProcess::nullDevice());
    window.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments{camera.device(), "--baud", "921600", "--connect"};
    if (scenario.history_budget_mib > 0) {
        arguments << "--history-budget" << QString::number(scenario.history_budget_mib);
    }
    window.start(QStringLiteral(OSTRELL_WINDOW), arguments);
    if (!window.waitForStarted()) {
        std::fprintf(stderr, "ostrell_bench: the window did not start\n");
        return std::nullopt;
    }
    const QString status = QStringLiteral("/proc/%1/status").arg(window.processId());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < settle_ms + seconds * 1000 && window.state() == QProcess::Running) {
        QThread::msleep(sample_interval_ms);
    }
    if (window.state() != QProcess::Running) {
        std::fprintf(stderr, "ostrell_bench: the window ended early\n");
        return std::nullopt;
    }
    Reading reading;
    // The kernel keeps the high-water mark itself, so one reading at the end covers peaks at any
    // earlier moment. It has to come before terminate(), as the /proc entry goes away with the
    // process.
    reading.peak_mb = status_field_mb(status, "VmHWM");
    reading.resident_mb = status_field_mb(status, "VmRSS");
    reading.anonymous_mb = rollup_mb(window.processId(), "Anonymous");
    QFile threads(status);
    if (threads.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : threads.readAll().split('\n')) {
            if (line.startsWith("Threads:")) {
                reading.threads = line.mid(8).trimmed().toInt();
            }
        }
    }
    window.terminate();
    window.waitForFinished();
    return reading;
}

}  // namespace

bool run_memory_bench(int seconds) {
    // The budget is in bytes and the report in MB of 1e6 bytes, so it is converted before the
    // margin is added.
    const double default_budget_mb = double(FrameHistory::default_budget) / 1e6;
    const QStringList full_speed{"--fps", "0", "--size", "1280x960", "--frame-pool", "8"};
    const Scenario scenarios[] = {
        {"idle, connected", {"--on-demand"}, 0, idle_target_mb},
        {"921,600 baud", {"--fps", "0", "--baud", "921600"}, 0, uart_target_mb},
        {"camera at full speed", full_speed, 0, default_budget_mb + full_speed_margin_mb},
        {"the same, smallest budget", full_speed, FrameHistory::lowest_budget_mib,
         smallest_budget_target_mb},
    };
    std::printf(
        "The window's resident memory (the program itself, offscreen, connected to the virtual "
        "camera),\nafter %d s of each; peak = VmHWM, then VmRSS at the end split into file pages "
        "(libraries,\nfonts) and anonymous memory (heap, stacks); MB = 1e6 bytes\n\n",
        seconds);
    std::printf("  %-28s %9s %9s %9s %9s %8s   %-16s %s\n", "case", "peak MB", "RSS MB", "files",
                "anon", "threads", "target", "verdict");
    bool all_met = true;
    for (const Scenario& scenario : scenarios) {
        const std::optional<Reading> reading = run_scenario(scenario, seconds);
        if (!reading) {
            return false;
        }
        // The peak is judged, not the resident size at the end, so a short spike counts against
        // the target.
        const bool met = reading->peak_mb <= scenario.target_mb;
        all_met = all_met && met;
        std::printf("  %-28s %9.1f %9.1f %9.1f %9.1f %8d   <= %-13.0f %s\n", scenario.name,
                    reading->peak_mb, reading->resident_mb,
                    reading->resident_mb - reading->anonymous_mb, reading->anonymous_mb,
                    reading->threads, scenario.target_mb, verdict(met));
        // A case takes many seconds; flushing shows its row at once even when the output goes to a
        // pipe or a file.
        std::fflush(stdout);
    }
    std::printf("\n  targets: %s\n\n", all_met ? "met for every case" : "MISSED");
    return true;
}
