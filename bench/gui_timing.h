#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <functional>

// How long `step` takes on this thread, in milliseconds.
inline double time_ms(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The paint that follows what the widgets of `window` asked for, as the event loop would do it:
// only what is shown and changed.
inline void paint_pending(QWidget& window) {
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}
