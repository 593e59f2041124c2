#pragma once

#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <vector>

#include "app/app_settings.h"
#include "app/link_bar.h"
#include "app/playback_bar.h"
#include "capture/capture_state.h"
#include "history/frame_history.h"
#include "picture/dialogs.h"
#include "picture/frame_commands.h"
#include "telemetry/console_values.h"
#include "telemetry/telemetry_store.h"

class Clock;
class DataViewer;
class EventHook;
class FramingChoice;
class GalleryPanel;
class HistoryPanel;
class LiveWindow;
class LinkSupervisor;
class QByteArray;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QWidget;
class RecordingController;
class RecordingTap;
class SendBar;
class SettingsBinding;
class TimelinePanel;
struct Recording;
struct StartOptions;

// The application: the capture state and the link, and the main window, which it builds and
// lays out: the link bar, the statistics, the gallery, the data viewer and the send bar, the
// recording and playback controls, and the Timeline and History windows, with the refresh tick
// that drives them. Each part holds its own logic; the operations named after theirs forward
// to them. The controls are found by their names, as a user's tools find them.
class OstrellApp {
public:
    // Builds the main window on `root`. Tests pass their own dialogs, port list and clock;
    // without them the window has the real ones and lists the system's ports.
    explicit OstrellApp(QWidget* root, std::unique_ptr<Dialogs> dialogs = nullptr,
                        LinkBar::PortLister list_ports = {}, const Clock& clock = default_clock());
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

    // Recording (app/recording_controller.h).
    void toggle_recording();
    bool start_recording(const QString& folder);
    void end_recording();
    void show_recording();

    // The command line's settings (app/command_line.h): fills the Port, Baud Rate and Min JPEG
    // fields and the speed with what `options` gives, starts recording when asked, then presses
    // Connect when asked; a failure shows as it does for the button.
    void apply_start_options(const StartOptions& options);

    // Settings kept across starts (app/settings_binding.h). The window reads and writes none
    // itself: main gives it those read at start, before the command line's, and keeps what it
    // shows at the end.
    void apply_settings(const AppSettings& settings);
    AppSettings current_settings() const;

    // Playback (app/playback_bar.h).
    using OpenNotices = PlaybackBar::OpenNotices;
    void open_recording();
    void open_recording_path(const QString& path, OpenNotices notices = {});
    bool reading_recording() const;
    void play_recording(Recording recording);
    void toggle_pause();
    void next_frame();
    double playback_speed() const;

    CaptureState capture;
    // The frames kept for looking back, fed at every tick.
    FrameHistory history;
    // The device's values, from the lines it printed, fed at every tick.
    TelemetryStore telemetry;

private:
    static const Clock& default_clock();
    void create_widgets();
    QWidget* create_serial_control();
    QWidget* create_statistics();
    QWidget* create_content();
    QWidget* create_bottom_bar();
    QWidget* create_session_bar();
    // The Timeline, History and Live buttons in the session bar, and the windows they open.
    void create_timeline();
    void create_history();
    void create_live();
    // The tick's hand-out of the frames counted since the last: to the timeline and the history;
    // and of the console's lines since the last, for the device's values.
    void take_new_frames(std::uint64_t total_bytes);
    // Its frames alone, also when the new frames fill up between two ticks.
    void take_frames_for_history();

    QWidget* root;
    const Clock& clock;
    ConsoleValues console_values;  // into `telemetry`
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<FrameCommands> frame_commands;  // shared by the gallery and the History window
    LinkBar::PortLister list_ports;
    // Where the reader posts the early take of new frames (see create_history): ended after
    // the link, so that no reader posts to it once it is gone.
    QObject frames_filling_target;
    // What the link reads into: the capture state, and the recording while one runs.
    std::unique_ptr<RecordingTap> tap;
    std::unique_ptr<LinkSupervisor> link;
    QTimer refresh_timer;

    // The parts, owned by the window's widgets; ended here before the link and the tap.
    LinkBar* link_bar = nullptr;
    RecordingController* recording = nullptr;
    PlaybackBar* playback = nullptr;
    std::unique_ptr<SettingsBinding> settings;
    QSpinBox* min_size_spin = nullptr;
    FramingChoice* framing_choice = nullptr;
    QLabel* stat_values[8] = {};  // in the order of their cells
    QCheckBox* auto_scroll_btn = nullptr;
    QCheckBox* auto_refresh_btn = nullptr;
    QCheckBox* auto_reconnect_btn = nullptr;
    QHBoxLayout* session_row = nullptr;  // the session bar's row, ending in a stretch
    GalleryPanel* gallery = nullptr;
    DataViewer* data_viewer = nullptr;
    SendBar* send_bar = nullptr;
    TimelinePanel* timeline = nullptr;
    HistoryPanel* history_panel = nullptr;
    LiveWindow* live = nullptr;
    // Event filters on the window's widgets that call into this object.
    std::vector<QPointer<EventHook>> hooks;
};
