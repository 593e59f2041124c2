#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/dialogs.h"
#include "capture/capture_state.h"
#include "capture/serial_link.h"
#include "gallery/gallery_pictures.h"

class Clock;
class EventHook;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStyle;
class QTabWidget;
class QWidget;
struct StartOptions;

// The application: the main window's widgets, the capture state and the serial link. Each
// operation is short and leaves its rule to the capture, jpeg, views and gallery code beneath.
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

    // Serial link.
    void refresh_ports();
    void connect_serial();
    void disconnect_serial();
    // Stops a running connection without touching any widget; for the end of the program.
    void stop_serial();

    // The refresh tick: statistics, gallery, raw view, hex view; then the next tick in 500 ms.
    void update_display();

    // Raw and hex views.
    void update_raw_display();
    void update_hex_display();

    // Gallery.
    void update_images_display();
    void on_canvas_configure();
    void on_window_resize();

    // Preview window, one per call.
    void show_large_image(const QByteArray& image_data);

    // Commands.
    void save_image(const QByteArray& image_data);
    void delete_image(std::ptrdiff_t index);
    void clear_data();
    void export_all_images();

    // --- Command line (app/command_line.h); body at the end of ostrell_app.cpp. ---
    // Fills the Port, Baud Rate and Min JPEG fields with what `options` gives, then presses
    // Connect when asked: a failure shows as it does for the button.
    void apply_start_options(const StartOptions& options);
    // --- End of command line. ---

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
    QPlainTextEdit* raw_text = nullptr;
    QPlainTextEdit* hex_text = nullptr;
    QScrollArea* images_canvas = nullptr;
    QWidget* images_scrollable = nullptr;
    QWidget* images_container = nullptr;
    // The entries' frames of the last rebuild, in the order made.
    std::vector<QWidget*> image_widgets;

    CaptureState capture;

private:
    static const Clock& default_clock();
    void create_widgets();
    QWidget* create_serial_control();
    QWidget* create_statistics();
    QWidget* create_content();
    QWidget* create_bottom_bar();
    void set_status(bool connected);

    void setup_raw_panel(QWidget* parent);
    void setup_hex_panel(QWidget* parent);
    void setup_images_panel(QWidget* parent);
    // What a rebuild shows: the records at or above the minimum display size, with their
    // positions in the list, at the width of the canvas.
    struct GalleryPlan {
        int available_width = 0;
        std::vector<std::size_t> positions;
        std::vector<ImageInfo> records;
        std::vector<QByteArray> data() const;
    };
    GalleryPlan plan_gallery() const;
    void show_gallery(const GalleryPlan& plan, std::vector<GalleryPicture> made);
    QWidget* make_gallery_entry(const ImageInfo& image, std::size_t position,
                                const GalleryPicture& picture);

    std::unique_ptr<Dialogs> dialogs;
    PortLister list_ports;
    SerialLink link;
    QTimer refresh_timer;
    // Event filters on the window's widgets that call into this object.
    std::vector<QPointer<EventHook>> hooks;
    QTimer resize_timer;
    std::vector<GalleryPicture> pictures;  // shown by the last rebuild
};
