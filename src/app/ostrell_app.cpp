#include "app/ostrell_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cstdio>
#include <stdexcept>

#include "app/command_line.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "capture/min_size.h"
#include "capture/port_text.h"
#include "capture/serial_source.h"
#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "common/number_format.h"
#include "gallery/gallery_panel.h"
#include "history_panel/history_panel.h"
#include "views/data_viewer.h"

namespace {

constexpr int refresh_interval_ms = 500;

QFont arial(int point_size, bool bold = false) {
    QFont font(QStringLiteral("Arial"), point_size);
    font.setBold(bold);
    return font;
}

QLabel* make_label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// Width in pixels of `chars` average characters of the widget's font, as a character-based width.
int char_width(const QWidget* widget, int chars) {
    return widget->fontMetrics().averageCharWidth() * chars;
}

}  // namespace

const Clock& OstrellApp::default_clock() {
    static const SystemClock clock;
    return clock;
}

OstrellApp::OstrellApp(QWidget* root, std::unique_ptr<Dialogs> dialogs, PortLister list_ports,
                       const Clock& clock)
    : root(root),
      capture(clock),
      dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(root)),
      list_ports(list_ports ? std::move(list_ports) : list_system_ports),
      link(std::make_unique<LinkSupervisor>(capture)) {
    root->setWindowTitle(QStringLiteral("Ostrell"));
    root->resize(1400, 900);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    create_widgets();
    create_history_button(clock);
    hooks.push_back(new EventHook(root, [this](QEvent* event) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            run_guarded("on_window_resize", [this] { on_window_resize(); });
        }
    }));
    QObject::connect(link.get(), &LinkSupervisor::state_changed, root,
                     [this] { run_guarded("show_link_state", [this] { show_link_state(); }); });
    QObject::connect(link.get(), &LinkSupervisor::connection_lost, root,
                     [this](const QString& reason) {
                         run_guarded("on_connection_lost", [&] { on_connection_lost(reason); });
                     });
    refresh_timer.setSingleShot(true);
    QObject::connect(&refresh_timer, &QTimer::timeout, [this] { update_display(); });
    update_display();
    refresh_ports();
}

OstrellApp::~OstrellApp() {
    stop_serial();
    // The window may outlive this object by a little: its events must not reach it any more,
    // nor the panels built on its capture state.
    for (const QPointer<EventHook>& hook : hooks) {
        delete hook.data();
    }
    delete gallery;
    delete data_viewer;
    delete history_panel;
}

void OstrellApp::create_widgets() {
    auto* root_layout = new QGridLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    auto* main_frame = new QWidget(root);
    root_layout->addWidget(main_frame, 0, 0);

    auto* main_layout = new QGridLayout(main_frame);
    main_layout->setContentsMargins(10, 10, 10, 10);
    main_layout->setHorizontalSpacing(0);
    main_layout->setVerticalSpacing(10);
    main_layout->setColumnStretch(0, 1);
    main_layout->setRowStretch(3, 1);

    auto* heading = make_label(QStringLiteral("📷 Ostrell"), main_frame);
    heading->setFont(arial(16, true));
    main_layout->addWidget(heading, 0, 0, Qt::AlignLeft);
    main_layout->addWidget(create_serial_control(), 1, 0);
    main_layout->addWidget(create_statistics(), 2, 0);
    main_layout->addWidget(create_content(), 3, 0);
    main_layout->addWidget(create_bottom_bar(), 4, 0);
    main_layout->addWidget(create_session_bar(), 5, 0);
}

QWidget* OstrellApp::create_serial_control() {
    auto* frame = new QGroupBox(QStringLiteral("Serial Control"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);

    row->addWidget(make_label(QStringLiteral("Port:"), frame));
    row->addSpacing(5);
    port_combo = new QComboBox(frame);
    port_combo->setEditable(true);
    port_combo->setMinimumContentsLength(20);
    port_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(port_combo);
    row->addSpacing(10);

    row->addWidget(make_label(QStringLiteral("Baud Rate:"), frame));
    row->addSpacing(5);
    baudrate_combo = new QComboBox(frame);
    baudrate_combo->setEditable(true);
    baudrate_combo->addItems(
        {"9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"});
    baudrate_combo->setCurrentText(QStringLiteral("460800"));
    baudrate_combo->setMinimumContentsLength(10);
    baudrate_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(baudrate_combo);
    row->addSpacing(10);

    row->addWidget(make_label(QStringLiteral("Min JPEG:"), frame));
    row->addSpacing(5);
    min_size_spin = new QSpinBox(frame);
    min_size_spin->setRange(lowest_min_size, highest_min_size);
    min_size_spin->setValue(default_min_size);
    min_size_spin->setMinimumWidth(char_width(min_size_spin, 10));
    // The spin box's column takes all extra width, with the spin box centred in it.
    row->addStretch(1);
    row->addWidget(min_size_spin);
    row->addStretch(1);
    row->addSpacing(10);

    connect_btn = new QPushButton(QStringLiteral("🔌 Connect"), frame);
    disconnect_btn = new QPushButton(QStringLiteral("🔴 Disconnect"), frame);
    disconnect_btn->setEnabled(false);
    refresh_btn = new QPushButton(QStringLiteral("🔄 Refresh"), frame);
    clear_btn = new QPushButton(QStringLiteral("🗑️ Clear"), frame);
    for (QPushButton* button : {connect_btn, disconnect_btn, refresh_btn}) {
        row->addWidget(button);
        row->addSpacing(5);
    }
    row->addWidget(clear_btn);
    row->addSpacing(10);
    status_label = new QLabel(frame);
    show_link_state();
    row->addWidget(status_label);

    QObject::connect(connect_btn, &QPushButton::clicked,
                     [this] { run_guarded("connect_serial", [this] { connect_serial(); }); });
    QObject::connect(disconnect_btn, &QPushButton::clicked,
                     [this] { run_guarded("disconnect_serial", [this] { disconnect_serial(); }); });
    QObject::connect(refresh_btn, &QPushButton::clicked,
                     [this] { run_guarded("refresh_ports", [this] { refresh_ports(); }); });
    QObject::connect(clear_btn, &QPushButton::clicked,
                     [this] { run_guarded("clear_data", [this] { clear_data(); }); });
    return frame;
}

QWidget* OstrellApp::create_statistics() {
    auto* frame = new QGroupBox(QStringLiteral("Statistics"));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);
    const std::pair<const char*, QLabel**> cells[] = {
        {"Total Received Bytes", &stats_vars.total_bytes},
        {"JPEG Count", &stats_vars.jpeg_count},
        {"Data Rate (B/s)", &stats_vars.data_rate},
        {"Frames", &stats_vars.frames},
        {"Frames/s", &stats_vars.frame_rate},
        {"Broken Frames", &stats_vars.broken_frames},
    };
    int column = 0;
    for (const auto& [caption, value] : cells) {
        auto* cell = new QWidget(frame);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(20, 0, 20, 0);
        stack->setSpacing(0);
        auto* caption_label = make_label(QString::fromUtf8(caption), cell);
        caption_label->setFont(arial(10));
        *value = make_label(QStringLiteral("0"), cell);
        (*value)->setFont(arial(16, true));
        stack->addWidget(caption_label, 0, Qt::AlignHCenter);
        stack->addWidget(*value, 0, Qt::AlignHCenter);
        grid->addWidget(cell, 0, column++);
    }
    // The cells sit at the left of the frame.
    grid->setColumnStretch(column, 1);
    return frame;
}

QWidget* OstrellApp::create_content() {
    auto* frame = new QWidget;
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    auto* images_box = new QGroupBox(QStringLiteral("🖼️ JPEG Images"), frame);
    auto* images_layout = new QGridLayout(images_box);
    images_layout->setContentsMargins(5, 5, 5, 5);
    gallery = new GalleryPanel(
        capture, *dialogs, [this] { return min_size_spin->value(); },
        [this] { return auto_scroll_btn->isChecked(); }, images_box);
    images_layout->addWidget(gallery, 0, 0);

    auto* viewer_box = new QGroupBox(QStringLiteral("📊 Data Viewer"), frame);
    auto* viewer_layout = new QGridLayout(viewer_box);
    viewer_layout->setContentsMargins(5, 5, 5, 5);
    data_viewer = new DataViewer(capture, viewer_box);
    viewer_layout->addWidget(data_viewer, 0, 0);

    // Both halves take their size from their share of the row alone, never from their content.
    for (QGroupBox* box : {images_box, viewer_box}) {
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // The style measures the title without the emoji's wider fallback font and clips it.
        box->setStyleSheet(QStringLiteral("QGroupBox::title { padding-right: 8px; }"));
    }
    grid->addWidget(images_box, 0, 0);
    grid->addWidget(viewer_box, 0, 1);
    return frame;
}

QWidget* OstrellApp::create_bottom_bar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto_scroll_btn = new QCheckBox(QStringLiteral("Auto Scroll"), bar);
    auto_scroll_btn->setChecked(true);
    auto_refresh_btn = new QCheckBox(QStringLiteral("Auto Refresh"), bar);
    auto_refresh_btn->setChecked(true);
    auto_reconnect_btn = new QCheckBox(QStringLiteral("Auto Reconnect"), bar);
    export_btn = new QPushButton(QStringLiteral("💾 Export All Images"), bar);
    row->addWidget(auto_scroll_btn);
    row->addSpacing(10);
    row->addWidget(auto_refresh_btn);
    row->addSpacing(10);
    row->addWidget(auto_reconnect_btn);
    row->addStretch(1);
    row->addWidget(export_btn);
    row->addSpacing(5);
    QObject::connect(export_btn, &QPushButton::clicked,
                     [this] { run_guarded("export_all_images", [this] { export_all_images(); }); });
    // Turned off while waiting, the waiting ends as Disconnect would end it.
    QObject::connect(auto_reconnect_btn, &QCheckBox::toggled,
                     [this](bool on) { link->set_auto_reconnect(on); });
    return bar;
}

// Below everything the window had: what a session does beyond the live view.
QWidget* OstrellApp::create_session_bar() {
    auto* bar = new QWidget;
    session_row = new QHBoxLayout(bar);
    session_row->setContentsMargins(0, 0, 0, 0);
    session_row->setSpacing(10);
    session_row->addStretch(1);
    return bar;
}

void OstrellApp::create_history_button(const Clock& clock) {
    capture.keep_new_frames(history.budget());
    history_panel = new HistoryPanel(history, *dialogs, clock, root);
    history_btn = new QPushButton(QStringLiteral("🕘 History"), session_row->parentWidget());
    history_btn->setAccessibleName(QStringLiteral("History"));
    session_row->insertWidget(session_row->count() - 1, history_btn);
    QObject::connect(history_btn, &QPushButton::clicked, [this] {
        history_panel->show();
        history_panel->raise();
        history_panel->activateWindow();
    });
}

void OstrellApp::take_new_frames() {
    std::vector<CountedFrame> frames = capture.take_new_frames();
    if (!frames.empty()) {
        history.add(std::move(frames));
        history_panel->on_history_changed();
    }
}

void OstrellApp::show_link_state() {
    using State = LinkSupervisor::State;
    const State state = link->state();
    connect_btn->setEnabled(state == State::disconnected);
    disconnect_btn->setEnabled(state != State::disconnected);
    QString text;
    QColor colour;
    switch (state) {
        case State::disconnected:
            text = QStringLiteral("Status: Disconnected");
            colour = Qt::red;
            break;
        case State::connected:
            text = QStringLiteral("Status: Connected");
            colour = Qt::darkGreen;
            break;
        case State::waiting:
            text = QStringLiteral("Status: Waiting for ") + link->source_name();
            colour = QColor(0xC0, 0x80, 0x00);  // amber
            break;
    }
    status_label->setText(text);
    QPalette palette = status_label->palette();
    palette.setColor(QPalette::WindowText, colour);
    status_label->setPalette(palette);
}

void OstrellApp::refresh_ports() {
    const std::vector<PortEntry> ports = list_ports();
    QStringList entries;
    for (const PortEntry& port : ports) {
        entries << port_entry_text(port.device, port.description);
    }
    const QString typed = port_combo->currentText();
    port_combo->clear();
    port_combo->addItems(entries);
    // With no ports the list empties and the text stays as it was.
    port_combo->setCurrentText(entries.isEmpty() ? typed : entries.first());
}

void OstrellApp::connect_serial() {
    const QString port_text = port_combo->currentText();
    if (port_text.isEmpty()) {
        dialogs->show_error(QStringLiteral("Error"), QStringLiteral("Please select a serial port"));
        return;
    }
    const QString port_name = port_name_from_text(port_text);
    const QString baud_text = baudrate_combo->currentText();
    const std::optional<std::int64_t> baud_rate = parse_baud_rate(baud_text);
    if (!baud_rate) {
        throw std::invalid_argument("baud rate is not a whole number: \"" +
                                    baud_text.toStdString() + "\"");
    }
    const QString failure = link->connect_to(port_name, *baud_rate);
    if (!failure.isEmpty()) {
        dialogs->show_error(QStringLiteral("Error"),
                            QStringLiteral("Connection failed: ") + failure);
    }
}

void OstrellApp::disconnect_serial() {
    link->stop();
}

void OstrellApp::stop_serial() {
    // The window may be going away: the link's last change is not shown.
    const QSignalBlocker quiet(link.get());
    link->stop();
}

void OstrellApp::on_connection_lost(const QString& reason) {
    const QString message = QStringLiteral("Connection lost: ") + reason;
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    if (link->state() == LinkSupervisor::State::disconnected) {
        dialogs->show_error(QStringLiteral("Error"), message);
    }
}

void OstrellApp::update_display() {
    // Kept whether or not the display follows.
    run_guarded("take_new_frames", [this] { take_new_frames(); });
    if (auto_refresh_btn->isChecked()) {
        // Each step on its own, so that one that fails leaves the others showing the state.
        run_guarded("update_display", [this] {
            const CaptureStats stats = capture.stats();
            stats_vars.total_bytes->setText(group_thousands(stats.total_bytes));
            stats_vars.jpeg_count->setText(QString::number(stats.jpeg_count));
            stats_vars.data_rate->setText(QString::number(stats.data_rate));
            stats_vars.frames->setText(group_thousands(stats.frames));
            stats_vars.frame_rate->setText(QString::number(stats.frame_rate, 'f', 1));
            stats_vars.broken_frames->setText(group_thousands(stats.broken_frames));
        });
        // The decoding of the images and of the text views needs no widget: each runs on a
        // background thread, and nothing here waits for it. The gallery keeps the entries whose
        // records did not change, so a tick with nothing new does next to nothing.
        run_guarded("update_images_display", [this] { update_images_display(); });
        run_guarded("update_data_views", [this] { data_viewer->start_refresh(); });
    }
    refresh_timer.start(refresh_interval_ms);
}

void OstrellApp::apply_start_options(const StartOptions& options) {
    if (!options.port.isEmpty()) {
        port_combo->setCurrentText(options.port);
    }
    if (options.baud) {
        baudrate_combo->setCurrentText(QString::number(*options.baud));
    }
    if (options.min_size) {
        min_size_spin->setValue(*options.min_size);
    }
    if (options.connect) {
        run_guarded("connect_serial", [this] { connect_serial(); });
    }
}

void OstrellApp::update_images_display() {
    gallery->update_images_display();
}

void OstrellApp::on_window_resize() {
    gallery->on_window_resize();
}

void OstrellApp::show_large_image(const QByteArray& image_data) {
    gallery->show_large_image(image_data);
}

void OstrellApp::save_image(const QByteArray& image_data) {
    gallery->save_image(image_data);
}

void OstrellApp::delete_image(std::ptrdiff_t index) {
    gallery->delete_image(index);
}

void OstrellApp::export_all_images() {
    gallery->export_all_images();
}

void OstrellApp::clear_data() {
    if (!dialogs->ask_yes_no(QStringLiteral("Confirm"),
                             QStringLiteral("Are you sure you want to clear all data?"))) {
        return;
    }
    capture.reset();
    data_viewer->clear_views();
    history.clear();
    history_panel->on_history_changed();
}
