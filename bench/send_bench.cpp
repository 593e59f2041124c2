/*
 * Measures how long a line takes from Enter in the window to the far side of a pseudo-terminal,
 * first on an idle link and then while the far side sends at full speed. The window is connected
 * once and serves both passes. In the second, a thread writes to the master descriptor while the
 * timing code reads the sent lines from it; these are separate directions and do not mix. Each
 * pass stops and joins its thread before its result is printed.
 */
#include "send_bench.h"

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/ostrell_app.h"
#include "support/app_window.h"
#include "support/pty_pair.h"
#include "support/recording_dialogs.h"
#include "views/send_bar.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double target_ms = 5.0;
constexpr int gap_ms = 5;
constexpr int give_up_ms = 2000;

struct Timings {
    double median_ms = 0;
    double worst_ms = 0;
};

// Presses Enter in the field `sends` times and waits each time until the line can be read on
// the device side; nothing when a line did not arrive.
std::optional<Timings> time_sends(QLineEdit& field, int device_fd, int sends) {
    std::vector<double> times;
    // Kept across sends, since one read may return part of a line or more than one.
    QByteArray pending;
    for (int i = 0; i < sends; ++i) {
        // The newline is part of what is awaited, though not of what is typed: without it, "ping
        // 1" would also be found in "ping 12".
        const QByteArray line = QByteArray("ping ") + QByteArray::number(i) + '\n';
        field.setText(QString::fromLatin1(line.chopped(1)));
        const auto pressed = SteadyClock::now();
        QTest::keyClick(&field, Qt::Key_Return);
        while (!pending.contains(line)) {
            pollfd ready{device_fd, POLLIN, 0};
            // Returns 0 on a timeout and -1 on an error, and either gives up. The limit holds for
            // each wait for more bytes, not for the whole line.
            if (::poll(&ready, 1, give_up_ms) != 1) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t got = ::read(device_fd, chunk, sizeof chunk);
            if (got <= 0) {
                return std::nullopt;
            }
            pending.append(chunk, got);
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(SteadyClock::now() - pressed).count());
        // Drops everything up to the end of this line: for "ping 0" and its newline at the start,
        // 7 bytes.
        pending.remove(0, pending.indexOf(line) + line.size());
        // Runs the window's events between sends; the time was taken before, so the gap does not
        // count.
        QTest::qWait(gap_ms);
    }
    std::sort(times.begin(), times.end());
    return Timings{times[times.size() / 2], times.back()};
}

}  // namespace

bool run_send_bench(int sends) {
    PtyPair pty(PtyPair::Writes::non_blocking);
    QWidget root;
    OstrellApp app(&root, std::make_unique<RecordingDialogs>());
    root.show();
    find_part<QComboBox>(&root, "port_combo")->setEditText(pty.device());
    find_part<QPushButton>(&root, "connect_btn")->click();
    if (find_part<QPushButton>(&root, "disconnect_btn")->isEnabled() == false) {
        std::fprintf(stderr, "send: cannot connect to %s\n", qPrintable(pty.device()));
        return false;
    }
    QLineEdit& field = *find_part<SendBar>(&root)->line_field();

    std::printf(
        "Send: Enter in the window to bytes readable on the device side of a "
        "pseudo-terminal, %d sends each (target %.0f ms)\n",
        sends, target_ms);
    bool ok = true;
    for (const bool streaming : {false, true}) {
        // The device sends at full speed meanwhile: the reader is busy with what comes in.
        std::atomic<bool> stop{false};
        std::thread device;
        if (streaming) {
            device = std::thread([&] {
                const QByteArray chunk(65536, 'x');
                while (!stop) {
                    // Waits at most 10 ms, so the thread soon sees the stop flag even when the
                    // terminal is full.
                    pollfd ready{pty.master_descriptor(), POLLOUT, 0};
                    if (::poll(&ready, 1, 10) == 1) {
                        // A short or failed write does not matter, as the bytes serve only as
                        // load.
                        [[maybe_unused]] const ssize_t put =
                            ::write(pty.master_descriptor(), chunk.constData(), chunk.size());
                    }
                }
            });
        }
        const std::optional<Timings> timings = time_sends(field, pty.master_descriptor(), sends);
        stop = true;
        // The thread uses stop by reference, and destroying a thread that was not joined ends the
        // program, so it is joined before either goes out of scope.
        if (device.joinable()) {
            device.join();
        }
        const char* label = streaming ? "stream coming in" : "idle link";
        if (!timings) {
            std::printf("  %-18s a line did not arrive\n", label);
            ok = false;
            continue;
        }
        // Judged by the worst send. A missed target is only printed; the result turns false when a
        // line did not arrive.
        std::printf("  %-18s median %.3f ms, worst %.3f ms: %s\n", label, timings->median_ms,
                    timings->worst_ms, timings->worst_ms <= target_ms ? "met" : "MISSED");
    }
    find_part<QPushButton>(&root, "disconnect_btn")->click();
    return ok;
}
