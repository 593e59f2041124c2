/*
 * Runs a job behind the progress bar widget and follows it through three ways of ending. The job
 * loops on its own thread until the test releases or cancels it, and the two talk through the
 * atomics in Shared. Progress and the result come back through the event loop, so the test waits
 * with the QTRY macros, which keep that loop turning; a plain sleep would hold them up.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "widgets/job_progress_bar.h"

namespace {

// Takes the first descendant of that type with a matching accessible name, or gives null, which
// the caller has to check before using it.
template <typename Type>
Type* named(const QWidget& parent, const QString& name) {
    for (Type* widget : parent.findChildren<Type*>()) {
        if (widget->accessibleName() == name) {
            return widget;
        }
    }
    return nullptr;
}

// What the job and the test tell each other across the job's thread.
struct Shared {
    std::atomic<bool> may_end{false};
    std::atomic<bool> saw_cancel{false};
    std::atomic<bool> ended{false};
};

}  // namespace

class TestJobProgressBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A job's bar shows how far it has come while it runs; it ends by itself, by Cancel, or by
    // its bar going away, which asks it to stop and drops its result.
    void shows_a_job_until_it_ends_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("by itself") << "itself";
        QTest::newRow("by Cancel") << "cancel";
        QTest::newRow("with its bar") << "bar gone";
    }
    void shows_a_job_until_it_ends() {
        QFETCH(QString, ending);
        QWidget window;
        auto* progress = new JobProgressBar(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy busy(progress, &JobProgressBar::busy_changed);
        QVERIFY(!progress->isVisible());
        // The job holds its own reference, so the flags outlive this function if a failed check
        // returns while the job is still running.
        const auto shared = std::make_shared<Shared>();
        int delivered = 0;
        int result = 0;
        bool shown_at_delivery = true;

        progress->run(
            "test_job", QStringLiteral("Counting frames"), 10,
            [shared](JobProgress& job) {
                job.advance(4);
                while (!shared->may_end && !job.cancelled()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Stored before ended: the test waits for ended and then reads saw_cancel, which
                // in the other order could still be false.
                shared->saw_cancel = job.cancelled();
                shared->ended = true;
                return job.cancelled() ? -1 : 7;
            },
            [&](int value) {
                ++delivered;
                result = value;
                // Sampled inside the handler, because the bar has to be hidden and idle by the
                // time the result is handed over, not some time later.
                shown_at_delivery = progress->isVisible() || progress->busy();
            });
        QVERIFY(progress->isVisible() && progress->busy());
        QCOMPARE(busy.count(), 1);
        QProgressBar* bar = named<QProgressBar>(window, QStringLiteral("Counting frames"));
        QCOMPARE(bar, progress->bar);
        QCOMPARE(window.findChild<QLabel*>()->buddy(), bar);
        // The job's advance(4) of 10 steps comes from its thread, so the bar may reach four tenths
        // of its maximum a little later.
        QTRY_COMPARE(bar->value(), bar->maximum() * 4 / 10);

        if (ending == "itself") {
            shared->may_end = true;
        } else if (ending == "cancel") {
            QPushButton* cancel = named<QPushButton>(window, QStringLiteral("Cancel"));
            QVERIFY(cancel != nullptr && cancel->isVisible());
            cancel->click();
            QVERIFY(!cancel->isEnabled());
        } else {
            delete progress;
            QTRY_VERIFY(shared->ended);
            QVERIFY(shared->saw_cancel);
            QCoreApplication::processEvents();  // a result on its way would be handed over here
            QCOMPARE(delivered, 0);
            return;
        }
        QTRY_COMPARE(delivered, 1);
        QCOMPARE(shared->saw_cancel.load(), ending == "cancel");
        QCOMPARE(result, ending == "cancel" ? -1 : 7);
        QVERIFY(!shown_at_delivery);
        QCOMPARE(busy.count(), 2);
        // The two signals are one for the start and one for the end, and the second carries false.
        QCOMPARE(busy.at(1).at(0).toBool(), false);
    }
};

QTEST_MAIN(TestJobProgressBar)
#include "test_job_progress_bar.moc"
