#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/background_jobs.h"

class QLabel;
class QProgressBar;
class QPushButton;

// A long job on a background thread, shown while it runs: what it does, a bar of how far it has
// come (named, as its label, for what the job does) and Cancel, which asks the job to stop. Hidden
// while no job runs; one job at a time. A job still running when this widget goes is asked to
// stop, and its result is dropped.
class JobProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit JobProgressBar(QWidget* parent = nullptr);
    ~JobProgressBar() override;
    JobProgressBar(const JobProgressBar&) = delete;
    JobProgressBar& operator=(const JobProgressBar&) = delete;

    // Runs `work(JobProgress&)`, whose progress counts up to `total`, on a background thread, and
    // `deliver` with what it returns on this widget's thread, once the bar is hidden again. `what`
    // says what the job does ("Exporting frames"); `name` names it in an error report. Not while
    // busy().
    template <typename Work, typename Deliver>
    void run(const char* name, const QString& what, std::uint64_t total, Work work,
             Deliver deliver);

    bool busy() const { return job != nullptr; }

    QProgressBar* bar = nullptr;
    QPushButton* cancel_btn = nullptr;

Q_SIGNALS:
    void busy_changed(bool busy);

private:
    void begin(const QString& what, std::shared_ptr<JobProgress> started);
    void end();
    void show_progress();

    QLabel* label = nullptr;
    QTimer refresh;
    std::shared_ptr<JobProgress> job;
    BackgroundJobs jobs;
};

template <typename Work, typename Deliver>
void JobProgressBar::run(const char* name, const QString& what, std::uint64_t total, Work work,
                         Deliver deliver) {
    auto started = std::make_shared<JobProgress>(total);
    begin(what, started);
    jobs.start(
        name, [started, work] { return work(*started); },
        [this, deliver](auto result) mutable {
            end();
            deliver(std::move(result));
        });
}
