#pragma once

#include <QObject>
#include <functional>

class QEvent;

// Calls `on_event` for every event of the object it is installed on; the event then goes on as
// usual. Owned by, and installed on, `watched`.
class EventHook final : public QObject {
public:
    EventHook(QObject* watched, std::function<void(QEvent*)> on_event)
        : QObject(watched), on_event(std::move(on_event)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        on_event(event);
        return false;
    }

private:
    std::function<void(QEvent*)> on_event;
};
