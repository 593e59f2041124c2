#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/link_bar.h"
#include "frames/framing.h"

class Clock;
class Dialogs;
class LinkSupervisor;
class PlaybackControl;
class QComboBox;
class QPushButton;
class QWidget;
class RecordingOpening;
struct Recording;

// "Cannot open the recording: " and why, as the error box and the command line say it.
QString cannot_open_recording(const QString& reason);

// Open Recording, and the controls of a recording playing (Speed, Pause or Play, Next Frame),
// which show only while one plays. It plays a recording as the link's source and tells the
// status where the playing stands.
class PlaybackBar final : public QObject, public PlaybackStatus {
    Q_OBJECT
public:
    // `baud_text` reads the Baud Rate field, which paces the bytes that have no times;
    // `chosen_framing` the window's framing, by which a bare stream (which does not say its own)
    // is played.
    PlaybackBar(LinkSupervisor& link, const Clock& clock, Dialogs& dialogs,
                std::function<QString()> baud_text, std::function<Framing()> chosen_framing,
                QWidget* parent);

    // What the command line is told instead of the boxes: why a recording cannot be played (the
    // whole message), and why its times are left out.
    struct OpenNotices {
        std::function<void(const QString&)> failure;
        std::function<void(const QString&)> warning;
    };
    ~PlaybackBar() override;
    // Asks for a recording, reads it in the background (with progress and Cancel) and plays
    // it; a recording that cannot be played gets an error box, one whose times are left out a
    // warning box first, unless `notices` takes them.
    void open_recording();
    void open_recording_path(const QString& path, OpenNotices notices = {});
    // True while a recording opened is being read.
    bool reading_recording() const;
    // Plays `recording` through the link: at the speed chosen, the bytes without times at the
    // Baud Rate field's pace. The link that ran is stopped first.
    void play_recording(Recording recording);
    // Pause / Play, and Next Frame (while paused, plays on to the end of the next frame).
    void toggle_pause();
    void next_frame();
    // The speed chosen: a factor of the recorded pace, 0 as fast as possible.
    double playback_speed() const;
    // The speed choice showing `speed`, added when none does.
    void choose_speed(double speed);

    QString playing_text() const override;
    bool played_to_end() const override { return ended; }

    // Where the latest recording opened was: the Open dialog starts there.
    QString open_folder;

    QPushButton* const open_recording_btn;
    QWidget* const playback_controls;
    QComboBox* const speed_combo;
    QPushButton* const pause_btn;
    QPushButton* const next_frame_btn;

Q_SIGNALS:
    // Before a recording named `name`, framed by `framing`, begins to play, while the link that
    // ran still runs.
    void about_to_play(const QString& name, const Framing& framing);
    // What playing_text() or played_to_end() say has changed.
    void status_changed();

private:
    // The controls for the link's state and the playing as they are now.
    void show_state();

    LinkSupervisor& link;
    const Clock& clock;
    Dialogs& dialogs;
    std::function<QString()> baud_text;
    std::function<Framing()> chosen_framing;
    // The recording playing, or the last one played.
    std::shared_ptr<PlaybackControl> playback;
    QString playing_name;
    bool ended = false;  // the link ended at the recording's end
    QTimer position_timer;
    std::unique_ptr<RecordingOpening> opening;
    OpenNotices open_notices;  // of the recording being read
};
