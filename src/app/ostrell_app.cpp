#include "app/ostrell_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "app/accessible_names.h"
#include "app/command_line.h"
#include "app/framing_choice.h"
#include "app/playback_bar.h"
#include "app/recording_controller.h"
#include "app/settings_binding.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "capture/min_size.h"
#include "capture/port_list.h"
#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "common/number_format.h"
#include "gallery/gallery_panel.h"
#include "history_panel/history_panel.h"
#include "live/live_window.h"
#include "recording/recording_reader.h"
#include "recording/recording_tap.h"
#include "timeline/timeline_panel.h"
#include "views/data_viewer.h"
#include "views/send_bar.h"

namespace {

constexpr int refresh_interval_ms = 500;
constexpr std::size_t pending_frames_cap = 16 * 1024 * 1024;
constexpr std::size_t pending_frames_taken_at = 2 * 1024 * 1024;

// The statistics, in the order of their cells.
enum class Stat {
    total_bytes,
    jpeg_count,
    data_rate,
    frames,
    frame_rate,
    broken_frames,
    dropped_frames,
    resyncs
};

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

QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    set_button_text(button, text);
    return button;
}

QCheckBox* make_check_box(const QString& text, const char* object_name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(object_name));
    return box;
}

}  // namespace

const Clock& OstrellApp::default_clock() {
    // Built at the first call and kept until the program ends, so a reference to it outlives an
    // app object that lives within main.
    static const SystemClock clock;
    return clock;
}

OstrellApp::OstrellApp(QWidget* root, std::unique_ptr<Dialogs> dialogs,
                       LinkBar::PortLister list_ports, const Clock& clock)
    : capture(clock),
      root(root),
      clock(clock),
      console_values(telemetry, double(clock.utc_us(0)) / 1e6),
      dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(root)),
      frame_commands(std::make_unique<FrameCommands>(*this->dialogs)),
      list_ports(list_ports ? std::move(list_ports) : list_system_ports),
      tap(std::make_unique<RecordingTap>(capture)),
      link(std::make_unique<LinkSupervisor>(*tap)) {
    root->setWindowTitle(QStringLiteral("Ostrell"));
    root->resize(default_window_size);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    create_widgets();
    settings = std::make_unique<SettingsBinding>(
        WindowControls{*root, *link_bar, *min_size_spin, *framing_choice, *auto_scroll_btn,
                       *auto_refresh_btn, *auto_reconnect_btn, *data_viewer, *gallery,
                       *frame_commands, *recording, *playback, *send_bar});
    hooks.push_back(new EventHook(root, [this](QEvent* event) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            run_guarded("on_window_resize", [this] { on_window_resize(); });
        }
    }));
    refresh_timer.setSingleShot(true);
    QObject::connect(&refresh_timer, &QTimer::timeout, [this] { update_display(); });
    update_display();
    refresh_ports();
}

OstrellApp::~OstrellApp() {
    stop_serial();
    // The window may outlive this object by a little: its events must not reach it any more,
    // nor the parts built on its link, its tap and its capture state. The recording writes
    // what waits as it ends.
    for (const QPointer<EventHook>& hook : hooks) {
        delete hook.data();
    }
    delete link_bar;
    delete recording;
    delete playback;
    delete gallery;
    delete data_viewer;
    delete send_bar;
    delete timeline;
    delete history_panel;
    delete live;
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

    // The parts' widgets go where the rows below lay them out.
    playback = new PlaybackBar(
        *link, clock, *dialogs, [this] { return link_bar->baud_text(); },
        [this] { return framing_choice->chosen(); }, main_frame);
    link_bar = new LinkBar(*link, capture, *dialogs, list_ports, *playback, main_frame);
    QObject::connect(playback, &PlaybackBar::status_changed, link_bar,
                     [this] { link_bar->show_link_state(); });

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
    row->addWidget(link_bar->port_label);
    row->addSpacing(5);
    row->addWidget(link_bar->port_combo);
    row->addSpacing(10);
    row->addWidget(link_bar->baud_label);
    row->addSpacing(5);
    row->addWidget(link_bar->baudrate_combo);
    row->addSpacing(10);

    auto* min_size_label = make_label(QStringLiteral("Min JPEG:"), frame);
    row->addWidget(min_size_label);
    row->addSpacing(5);
    min_size_spin = new QSpinBox(frame);
    min_size_spin->setObjectName(QStringLiteral("min_size_spin"));
    name_field_after(min_size_label, min_size_spin);
    min_size_spin->setRange(lowest_min_size, highest_min_size);
    min_size_spin->setValue(default_min_size);
    min_size_spin->setMinimumWidth(char_width(min_size_spin, 10));
    // The spin box's column takes all extra width, with the spin box centred in it.
    row->addStretch(1);
    row->addWidget(min_size_spin);
    row->addStretch(1);
    row->addSpacing(10);

    framing_choice = new FramingChoice(
        *dialogs, [this](const Framing& framing) { capture.set_framing(framing); }, frame);
    row->addWidget(framing_choice->kind_label);
    row->addSpacing(5);
    row->addWidget(framing_choice->kind_combo);
    framing_choice->details_field->setMinimumWidth(char_width(framing_choice->details_field, 20));
    row->addWidget(framing_choice->details);
    row->addSpacing(5);

    for (QPushButton* button :
         {link_bar->connect_btn, link_bar->disconnect_btn, link_bar->refresh_btn}) {
        row->addWidget(button);
        row->addSpacing(5);
    }
    // Made after the link bar's buttons join the row, so that Tab reaches it after them.
    auto* clear_btn = make_button(QStringLiteral("🗑️ Clear"), "clear_btn", frame);
    row->addWidget(clear_btn);
    row->addSpacing(10);
    row->addWidget(link_bar->status_label);
    row->addWidget(link_bar->health_label);
    QObject::connect(clear_btn, &QPushButton::clicked,
                     [this] { run_guarded("clear_data", [this] { clear_data(); }); });
    return frame;
}

QWidget* OstrellApp::create_statistics() {
    auto* frame = new QGroupBox(QStringLiteral("Statistics"));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);
    const std::pair<const char*, const char*> cells[] = {
        {"Total Received Bytes", "total_bytes"},
        {"JPEG Count", "jpeg_count"},
        {"Data Rate (B/s)", "data_rate"},
        {"Frames", "frames"},
        {"Frames/s", "frame_rate"},
        {"Broken Frames", "broken_frames"},
        {"Dropped", "dropped_frames"},
        {"Resyncs", "resyncs"},
    };
    int column = 0;
    for (const auto& [caption, name] : cells) {
        auto* cell = new QWidget(frame);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(20, 0, 20, 0);
        stack->setSpacing(0);
        auto* caption_label = make_label(QString::fromUtf8(caption), cell);
        caption_label->setFont(arial(10));
        QLabel* value = make_label(QStringLiteral("0"), cell);
        value->setFont(arial(16, true));
        value->setObjectName(QString::fromLatin1(name));
        stack->addWidget(caption_label, 0, Qt::AlignHCenter);
        stack->addWidget(value, 0, Qt::AlignHCenter);
        stat_values[column] = value;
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
    QObject::connect(send_bar, &SendBar::line_sent, data_viewer,
                     [this](const QByteArray& bytes) { capture.add_sent_line(bytes); });
    // The reader only posts the news; the send bar answers on the GUI thread. The link stops
    // before the send bar goes.
    capture.set_frames_listener([bar = send_bar](std::uint64_t count) {
        QMetaObject::invokeMethod(
            bar,
            [bar, count] { run_guarded("frames_arrived", [&] { bar->frames_arrived(count); }); },
            Qt::QueuedConnection);
    });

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
    auto_scroll_btn = make_check_box(QStringLiteral("Auto Scroll"), "auto_scroll_btn", bar);
    auto_scroll_btn->setChecked(true);
    auto_refresh_btn = make_check_box(QStringLiteral("Auto Refresh"), "auto_refresh_btn", bar);
    auto_refresh_btn->setChecked(true);
    auto_reconnect_btn =
        make_check_box(QStringLiteral("Auto Reconnect"), "auto_reconnect_btn", bar);
    auto* export_btn = make_button(QStringLiteral("💾 Export All Images"), "export_btn", bar);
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
    recording = new RecordingController(
        *tap, *dialogs, [this] { return min_size_spin->value(); },
        [this] { return capture.framing(); }, bar);
    // Another source playing ends a recording of the link that ran.
    QObject::connect(playback, &PlaybackBar::about_to_play, recording,
                     [this](const QString& name, const Framing& framing) {
                         recording->before_playback(
                             link->state() != LinkSupervisor::State::disconnected, name, framing);
                     });
    QObject::connect(recording, &RecordingController::recording_changed, framing_choice,
                     &FramingChoice::set_recording);
    session_row->addWidget(recording->record_btn);
    session_row->addWidget(recording->recording_label);
    create_timeline();
    session_row->addWidget(playback->open_recording_btn);
    session_row->addWidget(playback->playback_controls);
    create_history();
    create_live();
    session_row->addStretch(1);
    return bar;
}

// The Timeline button, and the window it opens, kept for the whole session: it records while
// hidden, so it shows the past when opened.
void OstrellApp::create_timeline() {
    QWidget* bar = session_row->parentWidget();
    QPushButton* timeline_btn = make_button(QStringLiteral("📈 Timeline"), "timeline_btn", bar);
    session_row->addWidget(timeline_btn);
    timeline = new TimelinePanel(telemetry, *dialogs, clock, root);
    QObject::connect(timeline_btn, &QPushButton::clicked, timeline, [this] {
        timeline->show();
        timeline->raise();
        timeline->activateWindow();
    });
}

void OstrellApp::create_history() {
    // Frames wait for the tick's take within a cap of their own, not the history's budget,
    // which they would otherwise double at full speed. An eighth full, they are taken at once
    // rather than at the tick: few wait beside a full History, and at 100 MB/s the GUI thread
    // still has 140 ms to come to it; what a faster link or a stalled window loses the History
    // counts and shows.
    capture.keep_new_frames(pending_frames_cap, pending_frames_taken_at, [this] {
        QMetaObject::invokeMethod(
            &frames_filling_target,
            [this] { run_guarded("take_new_frames", [this] { take_frames_for_history(); }); },
            Qt::QueuedConnection);
    });
    history_panel = new HistoryPanel(history, *frame_commands, clock, root);
    history_panel->show_telemetry(telemetry);
    QWidget* bar = session_row->parentWidget();
    QPushButton* history_btn = make_button(QStringLiteral("🕘 History"), "history_btn", bar);
    session_row->addWidget(history_btn);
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
    // A frame's console line opens that frame in the History window while it holds it.
    QObject::connect(
        data_viewer->console, &ConsolePane::frame_opened, data_viewer,
        [this, show_history](std::uint64_t number) {
            const std::optional<std::size_t> index = history.index_at_or_after(number);
            if (number == 0) {
                data_viewer->console->show_message(
                    QStringLiteral("That frame was given up: it never ended within the buffer."));
            } else if (!index || history.at(*index).number != number) {
                data_viewer->console->show_message(
                    QStringLiteral("Frame #%1 is no longer in the History window.").arg(number));
            } else {
                data_viewer->console->show_message({});
                history_panel->select_index(*index);
                show_history();
            }
        });
}

// The Live button, and its window: the newest frame, asked of the capture state while shown.
void OstrellApp::create_live() {
    QWidget* bar = session_row->parentWidget();
    QPushButton* live_btn = make_button(QStringLiteral("📺 Live"), "live_btn", bar);
    session_row->addWidget(live_btn);
    live = new LiveWindow([this] { return capture.newest_frame(); }, root);
    QObject::connect(live_btn, &QPushButton::clicked, live, [this] {
        live->show();
        live->raise();
        live->activateWindow();
    });
}

// The tick's take of the frames, and the byte count for the timeline's data rate.
void OstrellApp::take_new_frames(std::uint64_t total_bytes) {
    const double now = clock.monotonic_seconds();
    take_frames_for_history();
    timeline->add_bytes_sample(now, total_bytes);
    timeline->advance(now);
}

// The frames counted since the last take, once for the timeline and the history, and the
// console's new lines for the device's values, which the frames place in time.
void OstrellApp::take_frames_for_history() {
    std::vector<CountedFrame> frames = capture.take_new_frames();
    timeline->add_frames(frames);
    const bool came = !frames.empty();
    if (came) {
        history.add(std::move(frames));
    }
    console_values.take(capture.console_lines_after(console_values.last_line()),
                        [this](std::uint64_t number) -> std::optional<double> {
                            const std::optional<std::size_t> index =
                                history.index_at_or_after(number);
                            if (index && history.at(*index).number == number) {
                                return history.at(*index).first_byte_time;
                            }
                            return std::nullopt;
                        });
    if (came) {
        history_panel->on_history_changed();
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
            stat_values[int(Stat::total_bytes)]->setText(group_thousands(stats.total_bytes));
            stat_values[int(Stat::jpeg_count)]->setText(QString::number(stats.jpeg_count));
            stat_values[int(Stat::data_rate)]->setText(QString::number(stats.data_rate));
            stat_values[int(Stat::frames)]->setText(group_thousands(stats.frames));
            stat_values[int(Stat::frame_rate)]->setText(QString::number(stats.frame_rate, 'f', 1));
            stat_values[int(Stat::broken_frames)]->setText(group_thousands(stats.broken_frames));
            stat_values[int(Stat::dropped_frames)]->setText(
                group_thousands(stats.finder_counts.dropped));
            stat_values[int(Stat::resyncs)]->setText(group_thousands(stats.finder_counts.resyncs));
        });
        // The decoding of the images and of the text views needs no widget: each runs on a
        // background thread, and nothing here waits for it. The gallery keeps the entries whose
        // records did not change, so a tick with nothing new does next to nothing.
        run_guarded("update_images_display", [this] { update_images_display(); });
        run_guarded("update_data_views", [this] { data_viewer->start_refresh(); });
    }
    // The link's health is part of its status, which shows with Auto Refresh off too.
    run_guarded("show_link_health", [this] { link_bar->show_link_health(); });
    run_guarded("show_recording", [this] { show_recording(); });
    refresh_timer.start(refresh_interval_ms);
}

void OstrellApp::refresh_ports() {
    link_bar->refresh_ports();
}

void OstrellApp::connect_serial() {
    link_bar->connect_serial();
}

void OstrellApp::disconnect_serial() {
    link_bar->disconnect_serial();
}

void OstrellApp::stop_serial() {
    link_bar->stop_serial();
}

void OstrellApp::toggle_recording() {
    recording->toggle_recording();
}

bool OstrellApp::start_recording(const QString& folder) {
    return recording->start_recording(folder);
}

void OstrellApp::end_recording() {
    recording->end_recording();
}

void OstrellApp::show_recording() {
    recording->show_recording();
}

void OstrellApp::apply_start_options(const StartOptions& options) {
    if (!options.port.isEmpty()) {
        link_bar->port_combo->setCurrentText(options.port);
    }
    if (options.baud) {
        link_bar->set_baud_text(QString::number(*options.baud));
    }
    if (options.min_size) {
        min_size_spin->setValue(*options.min_size);
    }
    if (options.framing) {
        framing_choice->choose(*options.framing);
    }
    if (options.history_budget_mib) {
        history_panel->budget_spin->setValue(*options.history_budget_mib);
    }
    if (!options.record.isEmpty()) {
        run_guarded("start_recording", [&] { start_recording(options.record); });
    }
    if (options.speed) {
        playback->choose_speed(*options.speed);
    }
    if (options.connect) {
        run_guarded("connect_serial", [this] { connect_serial(); });
    }
}

void OstrellApp::apply_settings(const AppSettings& applied) {
    settings->apply(applied);
}

AppSettings OstrellApp::current_settings() const {
    return settings->current();
}

void OstrellApp::open_recording() {
    playback->open_recording();
}

void OstrellApp::open_recording_path(const QString& path, OpenNotices notices) {
    playback->open_recording_path(path, std::move(notices));
}

bool OstrellApp::reading_recording() const {
    return playback->reading_recording();
}

void OstrellApp::play_recording(Recording recording) {
    playback->play_recording(std::move(recording));
}

void OstrellApp::toggle_pause() {
    playback->toggle_pause();
}

void OstrellApp::next_frame() {
    playback->next_frame();
}

double OstrellApp::playback_speed() const {
    return playback->playback_speed();
}

// update_display runs this only while Auto Refresh is ticked.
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
    telemetry.clear();
    console_values.clear();
    timeline->clear();
    history.clear();
    history_panel->on_history_changed();
}
