/*
 * Checks that BackgroundJobs runs work away from the thread that starts it and hands the results
 * back on that thread. A result normally arrives when the event loop turns, so the tests wait with
 * qWaitFor; one takes it by hand instead. Where a job must stay unfinished while the test acts, it
 * blocks on a Gate's future, and Owner gathers the delivered values and counts the returns. A
 * return is counted apart from a delivery, because a dropped job still comes back without
 * delivering anything.
 */
#include <QThread>
#include <QtTest>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/background_jobs.h"
#include "support/console_capture.h"

namespace {

// A job's thread waits here until the test opens it.
struct Gate {
    std::promise<void> opener;
    // Built from opener, so it must stay declared after it. Being shared, one opening releases
    // each job that holds a copy.
    std::shared_future<void> opened = opener.get_future().share();
    // A promise takes one value only: a second call would throw std::future_error.
    void open() { opener.set_value(); }
};

// Jobs and what came back of them, on the test's thread.
struct Owner {
    std::vector<int> delivered;
    int returns = 0;
    // Declared last, so it is destroyed first, while the vector and the counter its callbacks
    // write to still exist.
    BackgroundJobs jobs{[this] { ++returns; }};

    void start(int value, std::shared_future<void> wait_for = {}) {
        jobs.start(
            "test_job",
            [value, wait_for] {
                // The default argument has no shared state, and waiting on such a future is
                // undefined, so those jobs run straight through.
                if (wait_for.valid()) {
                    wait_for.wait();
                }
                if (value < 0) {
                    throw std::runtime_error("negative value " + std::to_string(value));
                }
                return value;
            },
            [this](int result) { delivered.push_back(result); });
    }
    bool all_back() {
        // qWaitFor turns the event loop between checks, which lets the results arrive. It gives
        // false if jobs are still out at its timeout.
        return QTest::qWaitFor([&] { return !jobs.busy(); });
    }
};

}  // namespace

class TestBackgroundJobs : public QObject {
    Q_OBJECT
private slots:
    void results_come_back_on_the_owner_thread();
    void a_result_of_a_job_started_before_a_drop_is_dropped();
    void an_exception_is_reported_and_the_next_job_runs_data();
    void an_exception_is_reported_and_the_next_job_runs();
    void a_result_is_taken_at_once_on_request();
    void an_owner_gone_while_its_jobs_run_gets_nothing_data();
    void an_owner_gone_while_its_jobs_run_gets_nothing();
};

void TestBackgroundJobs::results_come_back_on_the_owner_thread() {
    QThread* worker = nullptr;
    QThread* receiver = nullptr;
    int returns = 0;
    // The variables above are captured by reference, so they are declared first and outlive the
    // jobs.
    BackgroundJobs jobs([&] { ++returns; });
    jobs.start(
        "where",
        [&] {
            worker = QThread::currentThread();
            return 5;
        },
        [&](int value) {
            // A failure here leaves only the lambda; receiver then stays null and the comparison
            // after the wait fails too.
            QCOMPARE(value, 5);
            receiver = QThread::currentThread();
        });
    // Holds however fast the job was: its result is not handed over until this thread turns its
    // event loop below.
    QVERIFY(jobs.busy());
    QVERIFY(QTest::qWaitFor([&] { return !jobs.busy(); }));
    QCOMPARE(returns, 1);
    QCOMPARE(receiver, QThread::currentThread());
    QVERIFY(worker != nullptr);
    QVERIFY(worker != QThread::currentThread());
}

void TestBackgroundJobs::a_result_of_a_job_started_before_a_drop_is_dropped() {
    Owner owner;
    Gate gate;
    owner.start(1, gate.opened);
    // The closed gate keeps job 1 unfinished across the drop. Job 2 waits on the same gate but
    // starts after the drop, so only its result is delivered.
    owner.jobs.drop_started();
    owner.start(2, gate.opened);
    gate.open();
    QVERIFY(owner.all_back());
    QCOMPARE(owner.delivered, std::vector<int>{2});
    QCOMPARE(owner.returns, 2);  // the dropped one came back all the same

    // A drop reaches only the jobs started before it.
    owner.start(3);
    QVERIFY(owner.all_back());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(owner.delivered, (std::vector<int>{2, 3}));
}

void TestBackgroundJobs::an_exception_is_reported_and_the_next_job_runs_data() {
    QTest::addColumn<bool>("in_delivery");
    QTest::newRow("thrown by the job") << false;
    // In this row the job returns -1 normally and the delivery throws on seeing it; the printed
    // line must be the same.
    QTest::newRow("thrown by the delivery") << true;
}

void TestBackgroundJobs::an_exception_is_reported_and_the_next_job_runs() {
    QFETCH(bool, in_delivery);
    std::vector<int> delivered;
    QByteArray printed;
    {
        ConsoleCapture errors(stderr);
        // Each job starts the next as the one before comes back, failed or not.
        std::vector<int> to_start = {7, -1};
        // The callback needs the jobs object, which is itself built from the callback. The pointer
        // breaks that circle and must be set before the first start_next().
        BackgroundJobs* jobs_seen = nullptr;
        const auto start_next = [&] {
            if (to_start.empty()) {
                return;
            }
            // Taken from the back: -1 runs first and fails, its return starts 7, and the return of
            // 7 finds the list empty and stops.
            const int value = to_start.back();
            to_start.pop_back();
            jobs_seen->start(
                "decode_picture",
                [value, in_delivery] {
                    if (value < 0 && !in_delivery) {
                        throw std::runtime_error("no picture");
                    }
                    return value;
                },
                [&](int result) {
                    if (result < 0) {
                        throw std::runtime_error("no picture");
                    }
                    delivered.push_back(result);
                });
        };
        BackgroundJobs jobs(start_next);
        jobs_seen = &jobs;
        start_next();
        // The list is already empty while 7 still runs, so the wait also needs the jobs to be
        // idle.
        QVERIFY(QTest::qWaitFor([&] { return !jobs.busy() && to_start.empty(); }));
        printed = errors.text();
    }
    QCOMPARE(printed, QByteArray("Error in decode_picture: no picture\n"));
    QCOMPARE(delivered, std::vector<int>{7});
}

void TestBackgroundJobs::a_result_is_taken_at_once_on_request() {
    Owner owner;
    owner.start(4);
    // Without the event loop: the result waits for this thread until taken.
    while (owner.delivered.empty()) {
        // Sleeping handles no events, so the result can reach the owner only through
        // take_returned().
        QThread::msleep(1);
        owner.jobs.take_returned();
    }
    QCOMPARE(owner.delivered, std::vector<int>{4});
    QVERIFY(!owner.jobs.busy());
}

void TestBackgroundJobs::an_owner_gone_while_its_jobs_run_gets_nothing_data() {
    QTest::addColumn<bool>("result_posted");
    QTest::newRow("job still running") << false;
    QTest::newRow("result waiting for the event loop") << true;
}

void TestBackgroundJobs::an_owner_gone_while_its_jobs_run_gets_nothing() {
    QFETCH(bool, result_posted);
    Gate gate;
    // The job holds a share too, so the promise stays alive until set_value() has returned, even
    // if this thread wakes and moves on first.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> job_done = finished->get_future();
    int delivered = 0;
    int returns = 0;
    auto jobs = std::make_unique<BackgroundJobs>([&] { ++returns; });
    jobs->start(
        "gone",
        [opened = gate.opened, finished] {
            opened.wait();
            // A result with bytes of its own, freed wherever it ends.
            QByteArray result(4096, 'x');
            finished->set_value();
            return result;
        },
        [&](const QByteArray&) { ++delivered; });
    if (result_posted) {
        gate.open();
        job_done.wait();
        QThread::msleep(50);  // the job posts its result just after
        // The event loop has not turned since the job finished, so its result is still undelivered
        // when the owner goes.
        jobs.reset();
    } else {
        // The gate is still closed, so a destructor that waited for the job would hang here.
        jobs.reset();
        gate.open();
        job_done.wait();
    }
    // Turns the event loop, giving a result that wrongly survived its owner time to show up in the
    // counters.
    QTest::qWait(100);
    QCOMPARE(delivered, 0);
    QCOMPARE(returns, 0);
}

QTEST_MAIN(TestBackgroundJobs)
#include "test_background_jobs.moc"
