/*
 * Opens recordings and plays them through the same link that carries live data. A path goes to
 * RecordingOpening, whose result comes back to play_recording, and that hands the link a
 * PlaybackSource made with the PlaybackControl kept here as `playback`. The pause, step and speed
 * controls act on that shared control, while the link's state decides whether they show at all.
 * `playback` is null until the first recording is played, so code that uses it checks either the
 * pointer or that the link is playing. status_changed tells listeners to read the status again.
 */
#include "app/playback_bar.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/accessible_names.h"
#include "app/recording_opening.h"
#include "capture/link_supervisor.h"
#include "capture/port_text.h"
#include "common/handler_guard.h"
#include "picture/dialogs.h"
#include "recording/playback_source.h"
#include "recording/recording_reader.h"

namespace {

// How often the position of a recording playing is shown.
constexpr int position_interval_ms = 200;

}  // namespace

QString cannot_open_recording(const QString& reason) {
    return QStringLiteral("Cannot open the recording: ") + reason;
}

PlaybackBar::PlaybackBar(LinkSupervisor& link, const Clock& clock, Dialogs& dialogs,
                         std::function<QString()> baud_text,
                         std::function<Framing()> chosen_framing, QWidget* parent)
    : QObject(parent),
      open_recording_btn(new QPushButton(parent)),
      playback_controls(new QWidget(parent)),
      speed_combo(new QComboBox(playback_controls)),
      pause_btn(new QPushButton(playback_controls)),
      next_frame_btn(new QPushButton(playback_controls)),
      link(link),
      clock(clock),
      dialogs(dialogs),
      baud_text(std::move(baud_text)),
      chosen_framing(std::move(chosen_framing)) {
    setObjectName(QStringLiteral("playback_bar"));
    open_recording_btn->setObjectName(QStringLiteral("open_recording_btn"));
    speed_combo->setObjectName(QStringLiteral("speed_combo"));
    pause_btn->setObjectName(QStringLiteral("pause_btn"));
    next_frame_btn->setObjectName(QStringLiteral("next_frame_btn"));
    set_button_text(open_recording_btn, QStringLiteral("📂 Open Recording…"));
    set_button_text(next_frame_btn, QStringLiteral("⏭️ Next Frame"));
    auto* row = new QHBoxLayout(playback_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* speed_label = new QLabel(QStringLiteral("Speed:"), playback_controls);
    name_field_after(speed_label, speed_combo);
    // Each entry carries its speed as item data, which playback_speed reads and choose_speed
    // searches; 0.0 means no pacing.
    speed_combo->addItem(QStringLiteral("1x"), 1.0);
    speed_combo->addItem(QStringLiteral("4x"), 4.0);
    speed_combo->addItem(QStringLiteral("As fast as possible"), 0.0);
    row->addWidget(speed_label);
    row->addWidget(speed_combo);
    row->addWidget(pause_btn);
    row->addWidget(next_frame_btn);
    // Hides the controls and gives the pause button its first text, since no state change has come
    // yet to do it.
    show_state();

    QObject::connect(open_recording_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("open_recording", [this] { open_recording(); }); });
    QObject::connect(pause_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("toggle_pause", [this] { toggle_pause(); }); });
    QObject::connect(next_frame_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("next_frame", [this] { next_frame(); }); });
    // Before the first recording there is no control to tell; play_recording reads the chosen
    // speed when it makes one.
    QObject::connect(speed_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (playback) {
            playback->set_speed(playback_speed());
        }
    });
    QObject::connect(&link, &LinkSupervisor::state_changed, this, [this] {
        run_guarded("show_playback_state", [this] {
            // Anything opened since the end is shown as itself.
            if (this->link.state() != LinkSupervisor::State::disconnected) {
                ended = false;
            }
            show_state();
        });
    });
    QObject::connect(&link, &LinkSupervisor::source_ended, this, [this] {
        // A change to disconnected leaves this flag alone, so it holds whichever of the two
        // signals comes first.
        ended = true;
        Q_EMIT status_changed();
    });
    // The position moves on without any change of the link's state, so the timer asks for the
    // status to be shown again.
    QObject::connect(&position_timer, &QTimer::timeout, this, [this] { Q_EMIT status_changed(); });
}

void PlaybackBar::open_recording() {
    const QString path = dialogs.ask_recording_path(open_folder);
    if (!path.isEmpty()) {
        // Remembered before the file is read, so the next dialog starts in this folder even if
        // this recording fails to open.
        open_folder = QFileInfo(path).path();
        open_recording_path(path);
    }
}

PlaybackBar::~PlaybackBar() = default;

// The notices wait in a member because the callback below is made once and serves every later
// call. A call made before a result has come replaces the notices of the one before it. A notice
// left empty falls back to a dialog.
void PlaybackBar::open_recording_path(const QString& path, OpenNotices notices) {
    open_notices = std::move(notices);
    if (!opening) {
        opening = std::make_unique<RecordingOpening>(
            open_recording_btn->window(), [this](RecordingReadJob::Result read) {
                // Taken out of the member first, so a notice that opens another recording can
                // store new ones without touching those in use here.
                const OpenNotices told = std::exchange(open_notices, {});
                if (const auto* failure = std::get_if<QString>(&read)) {
                    if (told.failure) {
                        told.failure(cannot_open_recording(*failure));
                    } else {
                        dialogs.show_error(QStringLiteral("Error"),
                                           cannot_open_recording(*failure));
                    }
                    return;
                }
                auto& recording = std::get<Recording>(read);
                // A warning does not stop the recording: it is told first, then playback starts.
                if (!recording.warning.isEmpty()) {
                    if (told.warning) {
                        told.warning(recording.warning);
                    } else {
                        dialogs.show_warning(QStringLiteral("Warning"), recording.warning);
                    }
                }
                play_recording(std::move(recording));
            });
    }
    opening->open(path);
}

bool PlaybackBar::reading_recording() const {
    return opening && opening->busy();
}

void PlaybackBar::play_recording(Recording recording) {
    const QString text = baud_text();
    const std::optional<std::int64_t> baud_rate = parse_baud_rate(text);
    // Checked before anything changes: on a bad rate about_to_play is not emitted and `playback`
    // stays as it was.
    if (!baud_rate || *baud_rate <= 0) {
        dialogs.show_error(
            QStringLiteral("Error"),
            cannot_open_recording(
                QStringLiteral("the Baud Rate \"%1\" is not a rate, and it paces the bytes "
                               "that have no times.")
                    .arg(text)));
        return;
    }
    // A recording that names no framing takes the window's choice; the signal below dereferences
    // it, so it must be set by then.
    if (!recording.framing) {
        recording.framing = chosen_framing();
    }
    // Comes before link.play, so that a listener still sees the link's earlier state and can end a
    // recording of it. The name is also read here and copied below before the recording is moved
    // away.
    Q_EMIT about_to_play(recording.name, *recording.framing);
    playing_name = recording.name;
    // Set before link.play, because show_state dereferences it as soon as the link reports
    // playing.
    playback = std::make_shared<PlaybackControl>(clock, playback_speed());
    const QString failure =
        link.play(std::make_unique<PlaybackSource>(std::move(recording), *baud_rate, playback));
    // An empty text means the link took the source.
    if (!failure.isEmpty()) {
        dialogs.show_error(QStringLiteral("Error"), cannot_open_recording(failure));
    }
}

void PlaybackBar::toggle_pause() {
    if (link.state() == LinkSupervisor::State::playing) {
        playback->set_paused(!playback->paused());
        // Pausing is held in the control and the link stays in `playing`, so the widgets are
        // updated by hand.
        show_state();
    }
}

// Works whether or not playback is paused; only the button is limited to a pause.
void PlaybackBar::next_frame() {
    if (link.state() == LinkSupervisor::State::playing) {
        playback->next_frame();
        show_state();
    }
}

double PlaybackBar::playback_speed() const {
    return speed_combo->currentData().toDouble();
}

// A speed not in the list is added at its end: 2 finds no entry, becomes "2x" at index 3 after the
// three built in, and a second call with 2 finds it there.
void PlaybackBar::choose_speed(double speed) {
    int index = speed_combo->findData(speed);
    if (index < 0) {
        speed_combo->addItem(QString::number(speed) + u'x', speed);
        index = speed_combo->count() - 1;
    }
    speed_combo->setCurrentIndex(index);
}

QString PlaybackBar::playing_text() const {
    // The control is kept after the end, so the text then still describes the last recording.
    if (!playback) {
        return {};
    }
    QString text = QStringLiteral("Playing %1 at %2 s of %3 s")
                       .arg(playing_name)
                       .arg(playback->position_seconds(), 0, 'f', 1)
                       .arg(playback->length_seconds(), 0, 'f', 1);
    if (playback->paused()) {
        text += QStringLiteral(", paused");
    }
    return text;
}

void PlaybackBar::show_state() {
    const bool playing = link.state() == LinkSupervisor::State::playing;
    // The test of `playing` comes first because `playback` may still be null.
    const bool paused = playing && playback->paused();
    playback_controls->setVisible(playing);
    set_button_text(pause_btn,
                    paused ? QStringLiteral("▶️ Play") : QStringLiteral("⏸️ Pause"));
    next_frame_btn->setEnabled(paused);
    // Starting an active timer would restart its interval, so a call in mid-playback, such as
    // after a pause, leaves it running.
    if (playing && !position_timer.isActive()) {
        position_timer.start(position_interval_ms);
    } else if (!playing) {
        position_timer.stop();
    }
    Q_EMIT status_changed();
}
