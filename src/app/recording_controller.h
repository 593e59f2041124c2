#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "frames/framing.h"

class Dialogs;
class QLabel;
class QPushButton;
class QWidget;
class Recorder;
class RecordingTap;

// The Record button and the recording's label: records what the link reads, through `tap`, into
// a folder the user chooses, and shows how far it has come.
class RecordingController final : public QObject {
    Q_OBJECT
public:
    // `min_size` reads the Min JPEG size when a recording starts, `framing` the framing the
    // frames are found by then, which the recording keeps.
    RecordingController(RecordingTap& tap, Dialogs& dialogs, std::function<int()> min_size,
                        std::function<Framing()> framing, QWidget* parent);
    ~RecordingController() override;

    // Record asks for a folder, offering a new one named after the date and time under the last
    // folder used, and records into it from then on; pressed again, it stops.
    void toggle_recording();
    // Records into `folder` with the Min JPEG size of now; a failure shows in an error box.
    bool start_recording(const QString& folder);
    // Stops the recording, writing what waits; an error box when it had stopped by itself.
    void end_recording();
    // At each tick: the recording's figures, and its end when it failed.
    void show_recording();
    // Before another source plays: a recording of the link that runs now ends, with a notice
    // naming `playing`, so that it never holds two sources' bytes, and so does one of another
    // framing than the playback's `framing`; a recording not yet fed goes on and records the
    // playback. Without a recording, the last one's figures go.
    void before_playback(bool link_running, const QString& playing, const Framing& framing);

    bool recording() const { return recorder != nullptr; }
    // Where the latest recording's folder was: the Record dialog offers a new one there.
    QString record_parent;

    QPushButton* const record_btn;
    QLabel* const recording_label;

Q_SIGNALS:
    // A recording has started or ended.
    void recording_changed(bool recording);

private:
    // "95 frames, 2.0 MB".
    QString figures() const;

    RecordingTap& tap;
    Dialogs& dialogs;
    std::function<int()> min_size;
    std::function<Framing()> framing;
    std::unique_ptr<Recorder> recorder;
    QString folder;        // the recording's
    QString last_figures;  // the latest recording's, once it ended
};
