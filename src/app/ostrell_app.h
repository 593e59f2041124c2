#pragma once

#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "capture/capture_state.h"
#include "gallery/dialogs.h"
#include "history/frame_history.h"

class Clock;
class DataViewer;
class EventHook;
class GalleryPanel;
class HistoryPanel;
class LinkSupervisor;
class QByteArray;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
struct PortEntry;
struct StartOptions;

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

    // The command line's settings (app/command_line.h): fills the Port, Baud Rate and Min JPEG
    // fields with what `options` gives, then presses Connect when asked; a failure shows as it
    // does for the button.
    void apply_start_options(const StartOptions& options);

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
    GalleryPanel* gallery = nullptr;
    DataViewer* data_viewer = nullptr;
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
    // The History button in the session bar, and the window it opens.
    void create_history_button(const Clock& clock);
    // Hands the frames counted since the last tick to the history.
    void take_new_frames();
    // The buttons and the status label for the link's state as it is now.
    void show_link_state();

    std::unique_ptr<Dialogs> dialogs;
    PortLister list_ports;
    std::unique_ptr<LinkSupervisor> link;
    QTimer refresh_timer;
    // Event filters on the window's widgets that call into this object.
    std::vector<QPointer<EventHook>> hooks;
};
