#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_settings.h"
#include "capture/capture_state.h"
#include "history/frame_history.h"
#include "picture/dialogs.h"
#include "picture/frame_commands.h"

class Clock;
class DataViewer;
class SendBar;
class EventHook;
class GalleryPanel;
class HistoryPanel;
class LinkSupervisor;
class PlaybackControl;
class QByteArray;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class Recorder;
class RecordingOpening;
class RecordingTap;
class TimelinePanel;
struct PortEntry;
struct Recording;
struct StartOptions;

// "Cannot open the recording: " and why, as the error box and the command line say it.
QString cannot_open_recording(const QString& reason);

// The application: the capture state, the serial link, the main window's controls and the
// panels it lays out (the gallery and the data viewer), and the refresh tick that drives them.
// The panels hold their own logic; the operations named after theirs forward to them.
class OstrellApp {
public:
    using PortLister = std::function<std::vector<PortEntry>()>;

    // Builds the main window on `root`. Tests pass their own dialogs, port list and clock;
    // without them the window has the real ones and lists the system's ports.
    explicit OstrellApp(QWidget* root, std::unique_ptr<Dialogs> dialogs = nullptr,
                        PortLister list_ports = {}, const Clock& clock = default_clock());
    ~OstrellApp();
    OstrellApp(const OstrellApp&) = delete;
    OstrellApp& operator=(const OstrellApp&) = delete;

    // Serial link.
    void refresh_ports();
    void connect_serial();
    void disconnect_serial();
    // Stops a running connection, and the waiting for a lost one, without touching any widget;
    // for the end of the program.
    void stop_serial();
    // The link has ended because the device is gone: says so on standard error and, unless the
    // link waits for the port to come back (Auto Reconnect), in an error box.
    void on_connection_lost(const QString& reason);

    // The refresh tick: statistics, gallery, raw view, hex view; then the next tick in 500 ms.
    void update_display();

    // Gallery.
    void update_images_display();
    void on_window_resize();
    void show_large_image(const QByteArray& image_data);

    // Commands.
    void save_image(const QByteArray& image_data);
    void delete_image(std::ptrdiff_t index);
    void export_all_images();
    // Asks, then empties the capture state and both data views; the gallery and the statistics
    // follow at the next tick.
    void clear_data();

    // Recording. Record asks for a folder, offering a new one named after the date and time
    // under the last folder used, and records into it from then on; pressed again, it stops.
    void toggle_recording();
    // Records into `folder` with the Min JPEG size of now; a failure shows in an error box.
    bool start_recording(const QString& folder);
    // Stops the recording, writing what waits; an error box when it had stopped by itself.
    void end_recording();
    // At each tick: the recording's label, and its end when it failed.
    void show_recording();

    // The command line's settings (app/command_line.h): fills the Port, Baud Rate and Min JPEG
    // fields and the speed with what `options` gives, starts recording when asked, then presses
    // Connect when asked; a failure shows as it does for the button.
    void apply_start_options(const StartOptions& options);

    // Settings kept across starts (app/app_settings.h). The window reads and writes none itself:
    // main gives it those read at start, before the command line's, and keeps what it shows at
    // the end.
    void apply_settings(const AppSettings& settings);
    AppSettings current_settings() const;

    // What the command line is told instead of the boxes: why a recording cannot be played (the
    // whole message), and why its times are left out.
    struct OpenNotices {
        std::function<void(const QString&)> failure;
        std::function<void(const QString&)> warning;
    };
    // Playback. Open Recording asks for a recording, reads it in the background (with progress
    // and Cancel) and plays it; a recording that cannot be played gets an error box, one whose
    // times are left out a warning box first, unless `notices` takes them.
    void open_recording();
    void open_recording_path(const QString& path, OpenNotices notices = {});
    // True while a recording opened is being read.
    bool reading_recording() const;
    // Plays `recording` through the capture state as a link's source: at the speed chosen, the
    // bytes without times at the Baud Rate field's pace. The link that ran is stopped first.
    void play_recording(Recording recording);
    // Pause / Play, and Next Frame (while paused, plays on to the end of the next frame).
    void toggle_pause();
    void next_frame();
    // The speed chosen: a factor of the recorded pace, 0 as fast as possible.
    double playback_speed() const;

    QWidget* root;
    QComboBox* port_combo = nullptr;
    QComboBox* baudrate_combo = nullptr;
    QSpinBox* min_size_spin = nullptr;
    QPushButton* connect_btn = nullptr;
    QPushButton* disconnect_btn = nullptr;
    QPushButton* refresh_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QLabel* status_label = nullptr;
    // Beside the status: "No data for N s" while connected and nothing came for a while.
    QLabel* health_label = nullptr;
    struct StatsLabels {
        QLabel* total_bytes = nullptr;
        QLabel* jpeg_count = nullptr;
        QLabel* data_rate = nullptr;
        QLabel* frames = nullptr;
        QLabel* frame_rate = nullptr;
        QLabel* broken_frames = nullptr;
    } stats_vars;
    QCheckBox* auto_scroll_btn = nullptr;
    QCheckBox* auto_refresh_btn = nullptr;
    QCheckBox* auto_reconnect_btn = nullptr;
    QHBoxLayout* session_row = nullptr;  // the session bar's row, ending in a stretch
    QPushButton* record_btn = nullptr;
    QLabel* recording_label = nullptr;
    QPushButton* timeline_btn = nullptr;
    TimelinePanel* timeline = nullptr;  // its window, made at the first press
    QPushButton* open_recording_btn = nullptr;
    // Shown while a recording plays.
    QComboBox* speed_combo = nullptr;
    QPushButton* pause_btn = nullptr;
    QPushButton* next_frame_btn = nullptr;
    GalleryPanel* gallery = nullptr;
    DataViewer* data_viewer = nullptr;
    SendBar* send_bar = nullptr;  // under the data views
    QPushButton* history_btn = nullptr;
    HistoryPanel* history_panel = nullptr;

    CaptureState capture;
    // The frames kept for looking back, fed at every tick.
    FrameHistory history;

private:
    static const Clock& default_clock();
    void create_widgets();
    QWidget* create_serial_control();
    QWidget* create_statistics();
    QWidget* create_content();
    QWidget* create_bottom_bar();
    QWidget* create_session_bar();
    void create_recording_controls();
    void show_recording_figures();
    void create_timeline();
    void create_playback_controls();
    // The speed choice showing `speed`, added when none does.
    void choose_speed(double speed);
    // The History button in the session bar, and the window it opens.
    void create_history_button();
    // The tick's hand-out of the frames counted since the last: to the timeline and the history.
    void take_new_frames(std::uint64_t total_bytes);
    // The buttons and the status label for the link's state as it is now.
    void show_link_state();
    // The error box of a Connect that failed, at once or while connecting.
    void show_connect_failure(const QString& failure);
    // The Baud Rate box, disabled with a tool tip saying why while the Port field holds a
    // tcp:// address.
    void show_baud_rate_use();
    // The health label for the link's state and the time since the last byte, as it is now.
    void show_link_health();

    const Clock& clock;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<FrameCommands> frame_commands;  // shared by the gallery and the History window
    PortLister list_ports;
    // The settings last applied, for what no widget holds.
    AppSettings applied;
    // What the link reads into: the capture state, and the recording while one runs.
    std::unique_ptr<RecordingTap> tap;
    std::unique_ptr<LinkSupervisor> link;
    std::unique_ptr<Recorder> recorder;
    QString record_parent;  // where the latest recording's folder was
    QString open_folder;    // where the latest recording opened was
    QTimer refresh_timer;
    // The recording playing, or the last one played; its position shows while it plays.
    std::shared_ptr<PlaybackControl> playback;
    QString playing_name;
    bool playback_ended = false;  // the link ended at the recording's end
    QTimer position_timer;
    QWidget* playback_controls = nullptr;
    std::unique_ptr<RecordingOpening> opening;
    OpenNotices open_notices;  // of the recording being read
    // Event filters on the window's widgets that call into this object.
    std::vector<QPointer<EventHook>> hooks;
};
