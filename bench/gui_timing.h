#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <ctime>
#include <functional>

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
