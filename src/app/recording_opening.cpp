#include "app/recording_opening.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <limits>

namespace {

// Shorter readings finish without a progress window flashing by.
constexpr int progress_delay_ms = 300;
constexpr int progress_tick_ms = 50;

}  // namespace

RecordingOpening::RecordingOpening(QWidget* parent,
                                   std::function<void(RecordingReadJob::Result)> done)
    : done(std::move(done)),
      job([this](RecordingReadJob::Result result) { finish(std::move(result)); }),
      progress(new QProgressDialog(parent)) {
    progress->setWindowTitle(QStringLiteral("Open Recording"));
    progress->setAccessibleName(QStringLiteral("Opening the recording"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setRange(0, 1000);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Shown by the ticker alone, not by the dialog's own guess at how long the reading takes.
    progress->setMinimumDuration(std::numeric_limits<int>::max());
    progress->cancel();
    QObject::connect(progress, &QProgressDialog::canceled, progress, [this] { cancel(); });
    ticker.setInterval(progress_tick_ms);
    QObject::connect(&ticker, &QTimer::timeout, progress, [this] { show_progress(); });
}

// The window may outlive this object by a little: its progress window, which calls in here,
// goes first.
RecordingOpening::~RecordingOpening() {
    delete progress;
}

void RecordingOpening::open(const QString& path) {
    job.start(path);
    progress->setLabelText(
        QStringLiteral("Reading %1…").arg(QFileInfo(QDir::cleanPath(path)).fileName()));
    progress->setValue(0);
    since_open.start();
    ticker.start();
}

void RecordingOpening::cancel() {
    job.cancel();
    ticker.stop();
    progress->hide();
}

void RecordingOpening::show_progress() {
    progress->setValue(job.per_mille());
    if (job.busy() && !progress->isVisible() && since_open.elapsed() >= progress_delay_ms) {
        progress->show();
    }
}

void RecordingOpening::finish(RecordingReadJob::Result result) {
    ticker.stop();
    progress->hide();
    done(std::move(result));
}
