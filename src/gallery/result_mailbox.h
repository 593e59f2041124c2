#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Qt hands a job to its thread and a result to the receiver under locks of its own, which
// ThreadSanitizer does not see (Qt is not built for it); taking this lock on both sides of each
// hand-over, before touching what is handed over, shows it the order.
inline void mark_hand_over() {
    static std::mutex order;
    const std::lock_guard lock(order);
}

// Where work done on a worker thread hands its result to an object of the GUI thread. The object
// closes its mailbox as it is destroyed: a result that arrives later is dropped, and one already
// on its way is discarded with the object's pending events.
class ResultMailbox {
public:
    explicit ResultMailbox(QObject* receiver) : receiver(receiver) {}

    void close() {
        const std::lock_guard lock(mutex);
        receiver = nullptr;
    }

    // Queues `deliver` to run on the receiver's thread, if the receiver is still there. Held
    // under the lock, so the receiver cannot be destroyed while its event is posted.
    template <typename Deliver>
    void post(Deliver deliver) {
        const std::lock_guard lock(mutex);
        if (receiver != nullptr) {
            QMetaObject::invokeMethod(receiver, std::move(deliver), Qt::QueuedConnection);
            mark_hand_over();
        }
    }

private:
    std::mutex mutex;
    QObject* receiver;
};

// The threads our decodes run on. Not Qt's global pool: its raster painter cuts large fills and
// image draws into pieces for that pool and waits for them on the GUI thread, so a paint would
// queue behind decodes holding its threads.
inline QThreadPool& background_pool() {
    static QThreadPool pool;
    return pool;
}

// Runs `work` on background_pool() and hands what it returns to `deliver` through `mailbox`.
// Both are copied into the job, so they must hold only what they may safely share.
template <typename Work, typename Deliver>
void run_in_background(const std::shared_ptr<ResultMailbox>& mailbox, Work work, Deliver deliver) {
    std::function<void()> job = [mailbox, work, deliver] {
        mark_hand_over();
        auto result = work();
        mailbox->post([deliver, result = std::move(result)] {
            mark_hand_over();
            deliver(result);
        });
    };
    mark_hand_over();
    background_pool().start(std::move(job));
}
