#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/dialogs.h"
#include "capture/capture_state.h"
#include "capture/serial_link.h"

class Clock;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStyle;
class QTabWidget;
class QWidget;

// The application: the main window's widgets, the capture state and the serial link. Each
// operation is short and leaves its rule to the capture, jpeg and formatting code beneath it.
class OstrellApp {
public:
    using PortLister = std::function<std::vector<PortEntry>()>;

    // Builds the main window on `root`. Tests pass their own dialogs, port list and clock.
    explicit OstrellApp(QWidget* root, std::unique_ptr<Dialogs> dialogs = nullptr,
                        PortLister list_ports = list_system_ports,
                        const Clock& clock = default_clock());
    ~OstrellApp();
    OstrellApp(const OstrellApp&) = delete;
    OstrellApp& operator=(const OstrellApp&) = delete;

    void refresh_ports();
    void connect_serial();
    void disconnect_serial();
    // Stops a running connection without touching any widget; for the end of the program.
    void stop_serial();

    void update_display();

    QWidget* root;
    QStyle* style = nullptr;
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
    } stats_vars;
    QCheckBox* auto_scroll_btn = nullptr;
    QCheckBox* auto_refresh_btn = nullptr;
    QTabWidget* data_tabs = nullptr;
    QWidget* images_frame = nullptr;

    CaptureState capture;

private:
    static const Clock& default_clock();
    void create_widgets();
    QWidget* create_serial_control();
    QWidget* create_statistics();
    QWidget* create_content();
    QWidget* create_bottom_bar();
    void set_status(bool connected);

    std::unique_ptr<Dialogs> dialogs;
    PortLister list_ports;
    SerialLink link;
    QTimer refresh_timer;
};
