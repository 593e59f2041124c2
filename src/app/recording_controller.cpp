/*
 * Runs one recording at a time, with `recorder` itself as the state: while it is set a recording
 * is on. The tap gets a plain pointer to it, so it is attached once the recorder has started and
 * detached before the recorder is stopped and destroyed. A recorder that fails midway is noticed
 * in show_recording(), which ends it by the same path as the button and before_playback():
 * end_recording().
 */
#include "app/recording_controller.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "app/accessible_names.h"
#include "common/handler_guard.h"
#include "common/number_format.h"
#include "picture/dialogs.h"
#include "recording/recorder.h"
#include "recording/recording_tap.h"

RecordingController::RecordingController(RecordingTap& tap, Dialogs& dialogs,
                                         std::function<int()> min_size,
                                         std::function<Framing()> framing, QWidget* parent)
    : QObject(parent),
      record_btn(new QPushButton(parent)),
      recording_label(new QLabel(parent)),
      tap(tap),
      dialogs(dialogs),
      min_size(std::move(min_size)),
      framing(std::move(framing)) {
    setObjectName(QStringLiteral("recording_controller"));
    record_btn->setObjectName(QStringLiteral("record_btn"));
    recording_label->setObjectName(QStringLiteral("recording_label"));
    set_button_text(record_btn, QStringLiteral("Record"));
    // As the connection's context, this object takes the connection with it when it is destroyed,
    // so a button that outlives it cannot call in.
    QObject::connect(record_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("toggle_recording", [this] { toggle_recording(); }); });
}

// The recorder is a member, destroyed only after this body has run, so the tap lets go of it while
// it still exists.
RecordingController::~RecordingController() {
    // What waits is written before the program ends.
    tap.attach(nullptr);
}

void RecordingController::toggle_recording() {
    if (recorder) {
        end_recording();
        return;
    }
    if (record_parent.isEmpty()) {
        record_parent = QDir::homePath();
    }
    const QString suggested =
        QDir(record_parent)
            .filePath(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    const QString chosen = dialogs.ask_new_folder(QStringLiteral("Record to Folder"), suggested);
    if (!chosen.isEmpty()) {
        start_recording(chosen);
    }
}

// Works on a local recorder until start() succeeds, so a failure leaves the folder, the tap, the
// button and the label as they were.
bool RecordingController::start_recording(const QString& chosen) {
    auto next = std::make_unique<Recorder>(chosen, static_cast<std::size_t>(min_size()), framing());
    if (const QString failure = next->start(); !failure.isEmpty()) {
        dialogs.show_error(QStringLiteral("Error"), QStringLiteral("Recording failed: ") + failure);
        return false;
    }
    // Cleaning drops a trailing slash: "/data/run1/" becomes "/data/run1", whose path() is
    // "/data"; with the slash kept, path() would give "/data/run1" itself.
    folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    record_parent = QFileInfo(folder).path();
    recorder = std::move(next);
    tap.attach(recorder.get());
    set_button_text(record_btn, QStringLiteral("Stop Recording"));
    recording_label->setText(QStringLiteral("Recording: ") + figures());
    Q_EMIT recording_changed(true);
    return true;
}

// Needs a recorder, which the callers here check for first. The failure and the figures are read
// after stop(), so they cover what it still did, and before reset(), which destroys their source.
void RecordingController::end_recording() {
    tap.attach(nullptr);
    recorder->stop();
    const QString failure = recorder->failure();
    // The label keeps the recording's last figures, saying it has ended.
    last_figures = figures();
    recording_label->setText(QStringLiteral("Recorded: ") + last_figures);
    recorder.reset();
    set_button_text(record_btn, QStringLiteral("Record"));
    Q_EMIT recording_changed(false);
    // The box comes last, when recording() is already false, so a tick that arrives while it is
    // open finds nothing left to end.
    if (!failure.isEmpty()) {
        dialogs.show_error(QStringLiteral("Error"),
                           QStringLiteral("Recording stopped: ") + failure);
    }
}

void RecordingController::show_recording() {
    if (!recorder) {
        return;
    }
    recording_label->setText(QStringLiteral("Recording: ") + figures());
    if (!recorder->failure().isEmpty()) {
        end_recording();
    }
}

void RecordingController::before_playback(bool link_running, const QString& playing,
                                          const Framing& played_framing) {
    if (!recorder) {
        recording_label->clear();
        return;
    }
    const bool other_framing = played_framing != recorder->framing();
    if (!link_running && !other_framing) {
        return;
    }
    // Copied now, because end_recording() destroys the recorder, while `folder` and `last_figures`
    // outlast it for the notice.
    const Framing recorded = recorder->framing();
    end_recording();
    const QString why = link_running
                            ? QStringLiteral("so that it holds only what the link read")
                            : QStringLiteral("as its frames are found by %1 and those of %2 by %3")
                                  .arg(QString::fromStdString(framing_text(recorded)), playing,
                                       QString::fromStdString(framing_text(played_framing)));
    // One arg() call fills all four places in a single pass, so a "%1" within a folder or
    // recording name stays as it is.
    dialogs.show_info(QStringLiteral("Recording Stopped"),
                      QStringLiteral("The recording into %1 was stopped before %2 began to play, "
                                     "%3: %4.")
                          .arg(QDir::toNativeSeparators(folder), playing, why, last_figures));
}

// Needs a recorder. A megabyte is a million bytes here: 95 frames and 2,040,000 bytes give "95
// frames, 2.0 MB".
QString RecordingController::figures() const {
    const auto progress = recorder->progress();
    return QStringLiteral("%1 frames, %2 MB")
        .arg(group_thousands(progress.frames))
        .arg(static_cast<double>(progress.bytes) / 1e6, 0, 'f', 1);
}
