/*
 * Shows one background job at a time. begin() keeps a share of the job's progress and starts a
 * timer, show_progress() copies that progress to the bar on each tick, and end() drops the share
 * and hides the row. Holding a job is what busy() reports, so both change it before they emit
 * busy_changed.
 */
#include "widgets/job_progress_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

constexpr int refresh_ms = 100;
constexpr int bar_steps = 1000;

}  // namespace

JobProgressBar::JobProgressBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(this);
    bar = new QProgressBar(this);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_btn->setAccessibleName(cancel_btn->text());
    label->setBuddy(bar);
    row->addWidget(label);
    row->addWidget(bar, 1);
    row->addWidget(cancel_btn);
    hide();
    refresh.setInterval(refresh_ms);
    connect(&refresh, &QTimer::timeout, this, &JobProgressBar::show_progress);
    connect(cancel_btn, &QPushButton::clicked, this, [this] {
        if (job) {
            job->cancel();
            cancel_btn->setEnabled(false);
        }
    });
}

JobProgressBar::~JobProgressBar() {
    if (job) {
        job->cancel();
    }
}

void JobProgressBar::begin(const QString& what, std::shared_ptr<JobProgress> started) {
    job = std::move(started);
    label->setText(what);
    bar->setAccessibleName(what);
    // A job of no known size shows a busy bar.
    bar->setRange(0, job->total() > 0 ? bar_steps : 0);
    cancel_btn->setEnabled(true);
    show_progress();
    refresh.start();
    show();
    Q_EMIT busy_changed(true);
}

void JobProgressBar::end() {
    refresh.stop();
    job.reset();
    hide();
    Q_EMIT busy_changed(false);
}

void JobProgressBar::show_progress() {
    if (job && job->total() > 0) {
        // Capped at the total, then multiplied before the integer division: 3 of 4 done gives 3 *
        // 1000 / 4 = 750, where dividing first would give 0.
        bar->setValue(int(std::min(job->done(), job->total()) * bar_steps / job->total()));
    }
}
