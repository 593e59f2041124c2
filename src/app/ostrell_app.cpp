#include "app/ostrell_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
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
#include "app/recording_opening.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "capture/min_size.h"
#include "capture/port_text.h"
#include "capture/serial_source.h"
#include "capture/tcp_address.h"
#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "common/number_format.h"
#include "common/option_values.h"
#include "gallery/gallery_panel.h"
#include "history_panel/history_panel.h"
#include "recording/playback_source.h"
#include "recording/recorder.h"
#include "recording/recording_reader.h"
#include "recording/recording_tap.h"
#include "timeline/timeline_panel.h"
#include "views/data_viewer.h"
#include "views/send_bar.h"

namespace {

constexpr int refresh_interval_ms = 500;
// A connected link silent this long is said to be.
constexpr double quiet_link_seconds = 2.0;
// The colour of a link that needs a look: waiting, or silent.
QColor amber() {
    return {0xC0, 0x80, 0x00};
}
// How often the position of a recording playing is shown.
constexpr int position_interval_ms = 200;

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
      clock(clock),
      dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(root)),
      frame_commands(std::make_unique<FrameCommands>(*this->dialogs)),
      list_ports(list_ports ? std::move(list_ports) : list_system_ports),
      tap(std::make_unique<RecordingTap>(capture)),
      link(std::make_unique<LinkSupervisor>(*tap)) {
    root->setWindowTitle(QStringLiteral("Ostrell"));
    root->resize(1400, 900);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    create_widgets();
    create_history_button();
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
    QObject::connect(link.get(), &LinkSupervisor::connect_failed, root,
                     [this](const QString& failure) {
                         run_guarded("on_connect_failed", [&] { show_connect_failure(failure); });
                     });
    QObject::connect(link.get(), &LinkSupervisor::source_ended, root, [this] {
        run_guarded("show_link_state", [this] {
            playback_ended = true;
            show_link_state();
        });
    });
    QObject::connect(&position_timer, &QTimer::timeout, root,
                     [this] { run_guarded("show_link_state", [this] { show_link_state(); }); });
    refresh_timer.setSingleShot(true);
    QObject::connect(&refresh_timer, &QTimer::timeout, [this] { update_display(); });
    update_display();
    refresh_ports();
}

OstrellApp::~OstrellApp() {
    stop_serial();
    // What waits is written before the program ends.
    tap->attach(nullptr);
    recorder.reset();
    // The window may outlive this object by a little: its events must not reach it any more,
    // nor the panels built on its capture state.
    for (const QPointer<EventHook>& hook : hooks) {
        delete hook.data();
    }
    delete gallery;
    delete data_viewer;
    delete timeline;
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
    create_timeline();
    create_playback_controls();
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
    QObject::connect(port_combo, &QComboBox::editTextChanged, [this] {
        run_guarded("show_baud_rate_use", [this] { show_baud_rate_use(); });
    });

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
    health_label = new QLabel(frame);
    health_label->setContentsMargins(10, 0, 0, 0);
    QPalette health_palette = health_label->palette();
    health_palette.setColor(QPalette::WindowText, amber());
    health_label->setPalette(health_palette);
    show_link_state();
    row->addWidget(status_label);
    row->addWidget(health_label);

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
        capture, *frame_commands, [this] { return min_size_spin->value(); },
        [this] { return auto_scroll_btn->isChecked(); }, images_box);
    images_layout->addWidget(gallery, 0, 0);

    auto* viewer_box = new QGroupBox(QStringLiteral("📊 Data Viewer"), frame);
    auto* viewer_layout = new QGridLayout(viewer_box);
    viewer_layout->setContentsMargins(5, 5, 5, 5);
    data_viewer = new DataViewer(capture, viewer_box);
    viewer_layout->addWidget(data_viewer, 0, 0);
    send_bar = new SendBar(*link, viewer_box);
    viewer_layout->addWidget(send_bar, 1, 0);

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
    create_recording_controls();
    return bar;
}

void OstrellApp::create_history_button() {
    // Frames wait for the tick's take up to the history's budget, in case the tick stalls.
    capture.keep_new_frames(history.budget());
    history_panel = new HistoryPanel(history, *frame_commands, clock, root);
    history_btn = new QPushButton(QStringLiteral("🕘 History"), session_row->parentWidget());
    history_btn->setAccessibleName(QStringLiteral("History"));
    session_row->insertWidget(session_row->count() - 1, history_btn);
    const auto show_history = [this] {
        history_panel->show();
        history_panel->raise();
        history_panel->activateWindow();
    };
    QObject::connect(history_btn, &QPushButton::clicked, show_history);

    // A frame clicked on the timeline opens in the History window: that frame, or the oldest
    // one kept after it when it has fallen out.
    QObject::connect(
        timeline, &TimelinePanel::frame_chosen, [this, show_history](std::uint64_t number) {
            if (const std::optional<std::size_t> index = history.index_at_or_after(number)) {
                history_panel->select_index(*index);
                show_history();
            }
        });
}

void OstrellApp::create_recording_controls() {
    auto* bar = session_row->parentWidget();
    record_btn = new QPushButton(QStringLiteral("Record"), bar);
    // Its name stays while its text says what a press does.
    record_btn->setAccessibleName(QStringLiteral("Record"));
    recording_label = new QLabel(bar);
    const int at = session_row->count() - 1;  // before the stretch
    session_row->insertWidget(at, record_btn);
    session_row->insertWidget(at + 1, recording_label);
    QObject::connect(record_btn, &QPushButton::clicked,
                     [this] { run_guarded("toggle_recording", [this] { toggle_recording(); }); });
}

// The Timeline button in the session bar, and the window it opens, kept for the whole session:
// it records while hidden, so it shows the past when opened.
void OstrellApp::create_timeline() {
    timeline_btn = new QPushButton(QStringLiteral("📈 Timeline"));
    timeline_btn->setAccessibleName(QStringLiteral("Timeline"));
    session_row->insertWidget(session_row->count() - 1, timeline_btn);
    timeline = new TimelinePanel(root);
    QObject::connect(timeline_btn, &QPushButton::clicked, timeline, [this] {
        timeline->show();
        timeline->raise();
        timeline->activateWindow();
    });
}

// The frames counted since the last tick, taken once for the timeline and the history, and the
// byte count for the timeline's data rate.
void OstrellApp::take_new_frames(std::uint64_t total_bytes) {
    const double now = clock.monotonic_seconds();
    std::vector<CountedFrame> frames = capture.take_new_frames();
    timeline->add_frames(frames);
    timeline->add_bytes_sample(now, total_bytes);
    timeline->advance(now);
    if (!frames.empty()) {
        history.add(std::move(frames));
        history_panel->on_history_changed();
    }
}

// Open Recording, and the controls of a recording playing, in the session bar.
void OstrellApp::create_playback_controls() {
    QWidget* bar = session_row->parentWidget();
    open_recording_btn = new QPushButton(QStringLiteral("📂 Open Recording…"), bar);
    open_recording_btn->setAccessibleName(QStringLiteral("Open Recording"));
    playback_controls = new QWidget(bar);
    auto* row = new QHBoxLayout(playback_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* speed_label = make_label(QStringLiteral("Speed:"), playback_controls);
    speed_combo = new QComboBox(playback_controls);
    speed_combo->setAccessibleName(QStringLiteral("Speed"));
    speed_label->setBuddy(speed_combo);
    speed_combo->addItem(QStringLiteral("1x"), 1.0);
    speed_combo->addItem(QStringLiteral("4x"), 4.0);
    speed_combo->addItem(QStringLiteral("As fast as possible"), 0.0);
    // Its text says Pause or Play; its name stays.
    pause_btn = new QPushButton(playback_controls);
    pause_btn->setAccessibleName(QStringLiteral("Pause"));
    next_frame_btn = new QPushButton(QStringLiteral("⏭️ Next Frame"), playback_controls);
    next_frame_btn->setAccessibleName(QStringLiteral("Next Frame"));
    row->addWidget(speed_label);
    row->addWidget(speed_combo);
    row->addWidget(pause_btn);
    row->addWidget(next_frame_btn);
    // Before the bar's stretch.
    session_row->insertWidget(session_row->count() - 1, open_recording_btn);
    session_row->insertWidget(session_row->count() - 1, playback_controls);
    show_link_state();

    QObject::connect(open_recording_btn, &QPushButton::clicked,
                     [this] { run_guarded("open_recording", [this] { open_recording(); }); });
    QObject::connect(pause_btn, &QPushButton::clicked,
                     [this] { run_guarded("toggle_pause", [this] { toggle_pause(); }); });
    QObject::connect(next_frame_btn, &QPushButton::clicked,
                     [this] { run_guarded("next_frame", [this] { next_frame(); }); });
    QObject::connect(speed_combo, &QComboBox::currentIndexChanged, [this] {
        if (playback) {
            playback->set_speed(playback_speed());
        }
    });
}

void OstrellApp::show_link_state() {
    using State = LinkSupervisor::State;
    const State state = link->state();
    if (state != State::disconnected) {
        playback_ended = false;
    }
    connect_btn->setEnabled(state == State::disconnected);
    disconnect_btn->setEnabled(state != State::disconnected);
    QString text;
    QColor colour;
    switch (state) {
        case State::disconnected:
            text = playback_ended ? QStringLiteral("Status: Recording ended")
                                  : QStringLiteral("Status: Disconnected");
            colour = playback_ended ? QColor(Qt::darkBlue) : QColor(Qt::red);
            break;
        case State::connected:
            text = QStringLiteral("Status: Connected");
            colour = Qt::darkGreen;
            break;
        case State::waiting:
            text = QStringLiteral("Status: Waiting for ") + link->source_name();
            colour = amber();
            break;
        case State::connecting:
            text = QStringLiteral("Status: Connecting to ") + link->source_name();
            colour = QColor(0xC0, 0x80, 0x00);  // amber
            break;
        case State::playing:
            text = QStringLiteral("Status: Playing %1 at %2 s of %3 s")
                       .arg(playing_name)
                       .arg(playback->position_seconds(), 0, 'f', 1)
                       .arg(playback->length_seconds(), 0, 'f', 1);
            if (playback->paused()) {
                text += QStringLiteral(", paused");
            }
            colour = Qt::darkBlue;
            break;
    }
    // The controls of a recording exist once the session bar is built.
    if (playback_controls) {
        const bool playing = state == State::playing;
        const bool paused = playing && playback->paused();
        playback_controls->setVisible(playing);
        pause_btn->setText(paused ? QStringLiteral("▶️ Play") : QStringLiteral("⏸️ Pause"));
        next_frame_btn->setEnabled(paused);
        if (playing && !position_timer.isActive()) {
            position_timer.start(position_interval_ms);
        } else if (!playing) {
            position_timer.stop();
        }
    }
    status_label->setText(text);
    QPalette palette = status_label->palette();
    palette.setColor(QPalette::WindowText, colour);
    status_label->setPalette(palette);
    show_link_health();
}

void OstrellApp::show_link_health() {
    const double quiet = capture.seconds_without_data();
    const bool silent =
        link->state() == LinkSupervisor::State::connected && quiet >= quiet_link_seconds;
    health_label->setText(
        silent ? QStringLiteral("No data for %1 s").arg(static_cast<long long>(quiet)) : QString());
    health_label->setVisible(silent);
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
    // A TCP link has no baud rate: whatever the disabled box holds is not read.
    std::optional<std::int64_t> baud_rate = 0;
    if (!is_tcp_address(port_name)) {
        const QString baud_text = baudrate_combo->currentText();
        baud_rate = parse_baud_rate(baud_text);
        if (!baud_rate) {
            throw std::invalid_argument("baud rate is not a whole number: \"" +
                                        baud_text.toStdString() + "\"");
        }
    }
    const QString failure = link->connect_to(port_name, *baud_rate);
    if (!failure.isEmpty()) {
        show_connect_failure(failure);
    }
}

void OstrellApp::show_connect_failure(const QString& failure) {
    dialogs->show_error(QStringLiteral("Error"), QStringLiteral("Connection failed: ") + failure);
}

void OstrellApp::show_baud_rate_use() {
    const bool tcp = is_tcp_address(port_name_from_text(port_combo->currentText()));
    baudrate_combo->setEnabled(!tcp);
    baudrate_combo->setToolTip(tcp ? QStringLiteral("The baud rate does not apply to a TCP link")
                                   : QString());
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
    capture.close_idle_rate_window();  // the rates read 0 once the bytes have stopped
    // The panels that look back keep what came whether or not the displays refresh.
    run_guarded("take_new_frames", [this] { take_new_frames(capture.stats().total_bytes); });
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
    // The link's health is part of its status, which shows with Auto Refresh off too.
    run_guarded("show_link_health", [this] { show_link_health(); });
    run_guarded("show_recording", [this] { show_recording(); });
    refresh_timer.start(refresh_interval_ms);
}

void OstrellApp::toggle_recording() {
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
    const QString folder = dialogs->ask_new_folder(QStringLiteral("Record to Folder"), suggested);
    if (!folder.isEmpty()) {
        start_recording(folder);
    }
}

bool OstrellApp::start_recording(const QString& folder) {
    auto next =
        std::make_unique<Recorder>(folder, static_cast<std::size_t>(min_size_spin->value()));
    if (const QString failure = next->start(); !failure.isEmpty()) {
        dialogs->show_error(QStringLiteral("Error"),
                            QStringLiteral("Recording failed: ") + failure);
        return false;
    }
    record_parent = QFileInfo(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).path();
    recorder = std::move(next);
    tap->attach(recorder.get());
    record_btn->setText(QStringLiteral("Stop Recording"));
    show_recording_figures();
    return true;
}

void OstrellApp::end_recording() {
    tap->attach(nullptr);
    recorder->stop();
    const QString failure = recorder->failure();
    // The label keeps the recording's last figures.
    show_recording_figures();
    recorder.reset();
    record_btn->setText(QStringLiteral("Record"));
    if (!failure.isEmpty()) {
        dialogs->show_error(QStringLiteral("Error"),
                            QStringLiteral("Recording stopped: ") + failure);
    }
}

void OstrellApp::show_recording() {
    if (!recorder) {
        return;
    }
    show_recording_figures();
    if (!recorder->failure().isEmpty()) {
        end_recording();
    }
}

void OstrellApp::show_recording_figures() {
    const Recorder::Progress progress = recorder->progress();
    recording_label->setText(QStringLiteral("Recording: %1 frames, %2 MB")
                                 .arg(group_thousands(progress.frames))
                                 .arg(static_cast<double>(progress.bytes) / 1e6, 0, 'f', 1));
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
    if (!options.record.isEmpty()) {
        run_guarded("start_recording", [&] { start_recording(options.record); });
    }
    if (options.speed) {
        choose_speed(*options.speed);
    }
    if (options.connect) {
        run_guarded("connect_serial", [this] { connect_serial(); });
    }
}

void OstrellApp::apply_settings(const AppSettings& settings) {
    applied = settings;
    if (!settings.port.isEmpty()) {
        // The list's entry for the port, with its description, when the port is there.
        QString text = settings.port;
        for (int k = 0; k < port_combo->count(); ++k) {
            if (port_name_from_text(port_combo->itemText(k)) == settings.port) {
                text = port_combo->itemText(k);
                break;
            }
        }
        port_combo->setCurrentText(text);
    }
    baudrate_combo->setCurrentText(QString::number(settings.baud));
    min_size_spin->setValue(settings.min_size);
    auto_scroll_btn->setChecked(settings.auto_scroll);
    auto_refresh_btn->setChecked(settings.auto_refresh);
    auto_reconnect_btn->setChecked(settings.auto_reconnect);
    data_viewer->follow_newest_btn->setChecked(settings.follow_newest);
    frame_commands->save_folder = settings.save_folder;
    gallery->export_folder = settings.export_folder;
    record_parent = settings.record_folder;
    open_folder = settings.open_folder;
    send_bar->set_history(settings.send_history);
    send_bar->set_commands(
        QList<SendCommand>(settings.command_buttons.begin(), settings.command_buttons.end()));

    root->resize(settings.window_size);
    // A place on a screen no longer there is left to the system.
    if (settings.window_position && QGuiApplication::screenAt(*settings.window_position)) {
        root->move(*settings.window_position);
    }
    root->setWindowState(settings.window_maximized ? root->windowState() | Qt::WindowMaximized
                                                   : root->windowState() & ~Qt::WindowMaximized);
}

AppSettings OstrellApp::current_settings() const {
    AppSettings settings = applied;
    settings.port = port_name_from_text(port_combo->currentText());
    // A baud rate the field cannot take leaves the one applied.
    if (const auto baud =
            whole_number_in(baudrate_combo->currentText(), lowest_baud_rate, highest_baud_rate)) {
        settings.baud = std::int64_t(*baud);
    }
    settings.min_size = min_size_spin->value();
    settings.auto_scroll = auto_scroll_btn->isChecked();
    settings.auto_refresh = auto_refresh_btn->isChecked();
    settings.auto_reconnect = auto_reconnect_btn->isChecked();
    settings.follow_newest = data_viewer->follow_newest_btn->isChecked();
    settings.save_folder = frame_commands->save_folder;
    settings.export_folder = gallery->export_folder;
    settings.record_folder = record_parent;
    settings.open_folder = open_folder;
    settings.send_history = send_bar->history();
    const QList<SendCommand> commands = send_bar->commands();
    settings.command_buttons.assign(commands.begin(), commands.end());
    settings.window_maximized = root->isMaximized();
    // Maximized, the window keeps the size and place it comes back to.
    if (settings.window_maximized) {
        settings.window_size = root->normalGeometry().size();
    } else {
        settings.window_size = root->size();
        settings.window_position = root->pos();
    }
    return settings;
}

QString cannot_open_recording(const QString& reason) {
    return QStringLiteral("Cannot open the recording: ") + reason;
}

void OstrellApp::open_recording() {
    const QString path = dialogs->ask_recording_path(open_folder);
    if (!path.isEmpty()) {
        open_folder = QFileInfo(path).path();
        open_recording_path(path);
    }
}

void OstrellApp::open_recording_path(const QString& path, OpenNotices notices) {
    open_notices = std::move(notices);
    if (!opening) {
        opening = std::make_unique<RecordingOpening>(root, [this](RecordingReadJob::Result read) {
            const OpenNotices told = std::exchange(open_notices, {});
            if (const auto* failure = std::get_if<QString>(&read)) {
                if (told.failure) {
                    told.failure(cannot_open_recording(*failure));
                } else {
                    dialogs->show_error(QStringLiteral("Error"), cannot_open_recording(*failure));
                }
                return;
            }
            auto& recording = std::get<Recording>(read);
            if (!recording.warning.isEmpty()) {
                if (told.warning) {
                    told.warning(recording.warning);
                } else {
                    dialogs->show_warning(QStringLiteral("Warning"), recording.warning);
                }
            }
            play_recording(std::move(recording));
        });
    }
    opening->open(path);
}

bool OstrellApp::reading_recording() const {
    return opening && opening->busy();
}

void OstrellApp::play_recording(Recording recording) {
    const QString baud_text = baudrate_combo->currentText();
    const std::optional<std::int64_t> baud_rate = parse_baud_rate(baud_text);
    if (!baud_rate || *baud_rate <= 0) {
        dialogs->show_error(
            QStringLiteral("Error"),
            cannot_open_recording(
                QStringLiteral("the Baud Rate \"%1\" is not a rate, and it paces the bytes "
                               "that have no times.")
                    .arg(baud_text)));
        return;
    }
    playing_name = recording.name;
    playback = std::make_shared<PlaybackControl>(clock, playback_speed());
    const QString failure =
        link->play(std::make_unique<PlaybackSource>(std::move(recording), *baud_rate, playback));
    if (!failure.isEmpty()) {
        dialogs->show_error(QStringLiteral("Error"), cannot_open_recording(failure));
    }
}

void OstrellApp::toggle_pause() {
    if (link->state() == LinkSupervisor::State::playing) {
        playback->set_paused(!playback->paused());
        show_link_state();
    }
}

void OstrellApp::next_frame() {
    if (link->state() == LinkSupervisor::State::playing) {
        playback->next_frame();
        show_link_state();
    }
}

double OstrellApp::playback_speed() const {
    return speed_combo->currentData().toDouble();
}

void OstrellApp::choose_speed(double speed) {
    int index = speed_combo->findData(speed);
    if (index < 0) {
        speed_combo->addItem(QString::number(speed) + u'x', speed);
        index = speed_combo->count() - 1;
    }
    speed_combo->setCurrentIndex(index);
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
    timeline->clear();
    history.clear();
    history_panel->on_history_changed();
}
