#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

// How long `step` takes on this thread, in milliseconds.
inline double time_ms(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// This thread's processor time for `step`, in milliseconds: on a machine shared with other work,
// what the step costs, without the time other processes held the processor.
inline double cpu_ms(const std::function<void()>& step) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    step();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
}

// The paint that follows what the widgets of `window` asked for, as the event loop would do it:
// only what is shown and changed.
inline void paint_pending(QWidget& window) {
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

// How late each tick of a timer every `interval_ms` fires on this thread: the time the thread
// spent on other work since the tick before. `after_each`, when given, runs after each tick with
// the time since the one before, in milliseconds.
class LatenessProbe {
public:
    explicit LatenessProbe(int interval_ms, std::function<void(double gap_ms)> after_each = {})
        : interval_ms(interval_ms) {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this, after_each = std::move(after_each)] {
            const qint64 now = clock.nsecsElapsed();
            const double gap_ms = double(now - last_ns) / 1e6;
            lateness.push_back(std::max(0.0, gap_ms - this->interval_ms));
            last_ns = now;
            if (after_each) {
                after_each(gap_ms);
            }
        });
        clock.start();
    }

    // Ticks from now on, the first one measured from now.
    void start() {
        last_ns = clock.nsecsElapsed();
        timer.start(interval_ms);
    }
    void stop() { timer.stop(); }
    // Each tick's lateness since the first start, in milliseconds.
    const std::vector<double>& lateness_ms() const { return lateness; }
    // The same, handed over: the next ticks start a list of their own.
    std::vector<double> take() { return std::exchange(lateness, {}); }

private:
    int interval_ms;
    QTimer timer;
    QElapsedTimer clock;
    qint64 last_ns = 0;
    std::vector<double> lateness;
};
