/*
 * Starts jobs on a thread pool of their own and keeps the owner's count of them, raised in start()
 * and lowered in job_returned().
 */
#include "common/background_jobs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThreadPool>

std::mutex& hand_over_lock() {
    static std::mutex order;
    return order;
}

void start_on_background_thread(std::function<void()> job) {
    static QThreadPool pool;
    mark_hand_over();
    pool.start(std::move(job));
}

void JobMailbox::close() {
    const std::lock_guard lock(mutex);
    inbox = nullptr;
}

BackgroundJobs::BackgroundJobs(std::function<void()> on_return)
    : on_return(std::move(on_return)), mailbox(std::make_shared<JobMailbox>(&inbox)) {}

BackgroundJobs::~BackgroundJobs() {
    mailbox->close();
}

void BackgroundJobs::drop_started() {
    // Ids rise by one: called after jobs 1 to 3, this drops their results, and job 4 is still
    // delivered.
    dropped_through = last_id;
}

void BackgroundJobs::take_returned() {
    QCoreApplication::sendPostedEvents(&inbox, QEvent::MetaCall);
}

void BackgroundJobs::job_returned(const char* name) {
    // Lowered before on_return runs, so that busy() no longer counts this job there.
    --running;
    if (on_return) {
        run_guarded(name, on_return);
    }
}
