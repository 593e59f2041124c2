#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/handler_guard.h"

// Qt hands a job to its thread and a result to the receiver under locks of its own, which
// ThreadSanitizer does not see (Qt is not built for it); taking this lock on both sides of each
// hand-over, after writing and before reading what is handed over, shows it the order. A result's
// post holds it while Qt builds the event from what it hands over.
std::mutex& hand_over_lock();
inline void mark_hand_over() {
    const std::lock_guard lock(hand_over_lock());
}

// The threads background jobs run on, started when first needed and ended when idle for a while.
// Not Qt's global pool: its raster painter cuts large fills and image draws into pieces for that
// pool and waits for them on the GUI thread, so a paint would queue behind decodes holding its
// threads. `job` must call mark_hand_over() before anything else.
void start_on_background_thread(std::function<void()> job);

// Where jobs hand their results back to the thread that owns this object. Closed as that object
// goes: a result that arrives later is dropped, and one already on its way is discarded with the
// inbox's pending events.
class JobMailbox {
public:
    explicit JobMailbox(QObject* inbox) : inbox(inbox) {}

    void close();
    // Queues `deliver` to run on the inbox's thread, if the inbox is still there. Held under the
    // lock, so the inbox cannot be destroyed while its event is posted. `deliver` must call
    // mark_hand_over() before anything else.
    template <typename Deliver>
    void post(Deliver deliver) {
        const std::lock_guard lock(mutex);
        if (inbox != nullptr) {
            const std::lock_guard order(hand_over_lock());
            QMetaObject::invokeMethod(inbox, std::move(deliver), Qt::QueuedConnection);
        }
    }

private:
    std::mutex mutex;
    QObject* inbox;
};

// How far a long job has come, and whether its owner wants it to stop: the job counts its steps
// and looks at cancelled() between them, the owner's thread reads the count to show it and asks
// for the stop. Shared by the two. A job that learns its total only once it runs (the bytes of a
// file it opens) sets it then; until then the total reads 0.
class JobProgress {
public:
    explicit JobProgress(std::uint64_t total = 0) : total_steps(total) {}

    std::uint64_t total() const { return total_steps.load(std::memory_order_relaxed); }
    void set_total(std::uint64_t steps) { total_steps.store(steps, std::memory_order_relaxed); }
    std::uint64_t done() const { return done_steps.load(std::memory_order_relaxed); }
    void advance(std::uint64_t steps) { done_steps.fetch_add(steps, std::memory_order_relaxed); }
    void cancel() { cancel_asked.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancel_asked.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> total_steps;
    std::atomic<std::uint64_t> done_steps{0};
    std::atomic<bool> cancel_asked{false};
};

// One owner's work on the background threads, its results handed back on the owner's thread (the
// one that made this object), in the order they come back. Every job has an id; a result whose
// job was started before the last drop_started() is stale and dropped here, unseen by its owner.
// An exception thrown by a job is reported as one line on standard error, as the handler guard
// reports one; that job then hands back nothing, and the jobs after it run as usual.
class BackgroundJobs final {
public:
    // `on_return` runs on the owner's thread after each job has come back, whether its result was
    // delivered, dropped or lost to an exception: the place to start the next one.
    explicit BackgroundJobs(std::function<void()> on_return = {});
    // Results still to come are dropped; jobs already running finish on their own thread.
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Runs `work` on a background thread and `deliver` with what it returns (moved) on the owner's
    // thread.
    // `work` is copied to the other thread, so it must hold only what it may safely share; `name`
    // names the job in an error report. Returns the job's id.
    template <typename Work, typename Deliver>
    std::uint64_t start(const char* name, Work work, Deliver deliver);

    // The results of every job started so far are dropped as they come back.
    void drop_started();
    // True while a job started here has not come back yet, a stale one included.
    bool busy() const { return running > 0; }
    // Hands over at once the results that have come back but wait for the event loop.
    void take_returned();

private:
    void job_returned(const char* name);

    std::function<void()> on_return;
    QObject inbox;
    std::shared_ptr<JobMailbox> mailbox;
    std::uint64_t last_id = 0;
    std::uint64_t dropped_through = 0;
    int running = 0;
};

template <typename Work, typename Deliver>
std::uint64_t BackgroundJobs::start(const char* name, Work work, Deliver deliver) {
    const std::uint64_t id = ++last_id;
    ++running;
    start_on_background_thread([this, mailbox = mailbox, name, id, work, deliver] {
        mark_hand_over();
        std::optional<decltype(work())> result;
        run_guarded(name, [&] { result.emplace(work()); });
        mailbox->post([this, name, id, deliver, result = std::move(result)]() mutable {
            mark_hand_over();
            if (result && id > dropped_through) {
                run_guarded(name, [&] { deliver(std::move(*result)); });
            }
            job_returned(name);
        });
    });
    return id;
}
