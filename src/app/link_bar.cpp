/*
 * Runs a serial or TCP link from a row of controls and shows the link's state beside them.
 * Connecting takes the Port and Baud Rate texts to the supervisor's connect_to(); later changes
 * come back through the supervisor's signals, and the buttons, status and health text are then set
 * from the state at that moment. A timer compares the ports present with the entries in listed and
 * rebuilds the list only when they differ. The link, capture, dialogs and playback objects are
 * held by reference and have to outlive this one.
 */
#include "app/link_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstdio>
#include <stdexcept>

#include "app/accessible_names.h"
#include "capture/capture_state.h"
#include "capture/link_supervisor.h"
#include "capture/tcp_address.h"
#include "common/handler_guard.h"
#include "picture/dialogs.h"

namespace {

// A connected link silent this long is said to be.
constexpr double quiet_link_seconds = 2.0;
// How often the list looks for devices plugged in or out: listing them is cheap.
constexpr int port_check_interval_ms = 2000;

// The colour of a link that needs a look: connecting, waiting, or silent.
QColor amber() {
    return {0xC0, 0x80, 0x00};
}

void set_text_colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The width follows width_chars and not the items, so a long port description does not widen the
// row.
QComboBox* editable_combo(int width_chars, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setMinimumContentsLength(width_chars);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

}  // namespace

// The port list starts out empty: refresh_ports() fills it, or else the timer's first tick two
// seconds later.
LinkBar::LinkBar(LinkSupervisor& link, const CaptureState& capture, Dialogs& dialogs,
                 PortLister list_ports, const PlaybackStatus& playback, QWidget* parent)
    : QObject(parent),
      port_label(new QLabel(QStringLiteral("Port:"), parent)),
      port_combo(editable_combo(20, parent)),
      baud_label(new QLabel(QStringLiteral("Baud Rate:"), parent)),
      baudrate_combo(editable_combo(10, parent)),
      connect_btn(new QPushButton(parent)),
      disconnect_btn(new QPushButton(parent)),
      refresh_btn(new QPushButton(parent)),
      status_label(new QLabel(parent)),
      health_label(new QLabel(parent)),
      link(link),
      capture(capture),
      dialogs(dialogs),
      list_ports(std::move(list_ports)),
      playback(playback) {
    setObjectName(QStringLiteral("link_bar"));
    port_combo->setObjectName(QStringLiteral("port_combo"));
    baudrate_combo->setObjectName(QStringLiteral("baudrate_combo"));
    connect_btn->setObjectName(QStringLiteral("connect_btn"));
    disconnect_btn->setObjectName(QStringLiteral("disconnect_btn"));
    refresh_btn->setObjectName(QStringLiteral("refresh_btn"));
    status_label->setObjectName(QStringLiteral("status_label"));
    health_label->setObjectName(QStringLiteral("health_label"));
    name_field_after(port_label, port_combo);
    name_field_after(baud_label, baudrate_combo);
    set_button_text(connect_btn, QStringLiteral("🔌 Connect"));
    set_button_text(disconnect_btn, QStringLiteral("🔴 Disconnect"));
    set_button_text(refresh_btn, QStringLiteral("🔄 Refresh"));

    // The usual rates, then the fast ones camera boards use.
    baudrate_combo->addItems({"9600", "19200", "38400", "57600", "115200", "230400", "460800",
                              "921600", "1000000", "2000000", "3000000", "4000000"});
    baudrate_combo->setCurrentText(QStringLiteral("460800"));
    health_label->setContentsMargins(10, 0, 0, 0);
    set_text_colour(health_label, amber());
    // Asks the link, the capture and, when the link is disconnected or playing, the playback, so
    // these must be ready for calls by now.
    show_link_state();

    QObject::connect(port_combo, &QComboBox::editTextChanged, this, [this] {
        run_guarded("show_baud_rate_use", [this] { show_baud_rate_use(); });
    });
    QObject::connect(connect_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("connect_serial", [this] { connect_serial(); }); });
    QObject::connect(disconnect_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("disconnect_serial", [this] { disconnect_serial(); }); });
    QObject::connect(refresh_btn, &QPushButton::clicked, this,
                     [this] { run_guarded("refresh_ports", [this] { refresh_ports(); }); });
    QObject::connect(&link, &LinkSupervisor::state_changed, this,
                     [this] { run_guarded("show_link_state", [this] { show_link_state(); }); });
    QObject::connect(&link, &LinkSupervisor::connection_lost, this, [this](const QString& reason) {
        run_guarded("on_connection_lost", [&] { on_connection_lost(reason); });
    });
    QObject::connect(&link, &LinkSupervisor::connect_failed, this, [this](const QString& failure) {
        run_guarded("on_connect_failed", [&] { show_connect_failure(failure); });
    });
    QObject::connect(&port_timer, &QTimer::timeout, this,
                     [this] { run_guarded("check_ports", [this] { check_ports(); }); });
    port_timer.start(port_check_interval_ms);
}

void LinkBar::refresh_ports() {
    const QString typed = port_combo->currentText();
    // Unlike check_ports(), this lets the first listed port replace what was typed.
    show_ports(list_ports());
    // With no ports the list empties and the text stays as it was.
    port_combo->setCurrentText(listed.isEmpty() ? typed : listed.first());
}

void LinkBar::check_ports() {
    const std::vector<PortEntry> ports = list_ports();
    QStringList entries;
    for (const PortEntry& port : ports) {
        entries << port_entry_text(port);
    }
    // Whole entries are compared in order, so a changed description or order also rebuilds the
    // list. An unchanged list ends here, so a field the user has emptied stays empty until the
    // entries change.
    if (entries == listed) {
        return;
    }
    const bool empty = port_combo->currentText().isEmpty();
    show_ports(ports);
    if (empty && !listed.isEmpty()) {
        port_combo->setCurrentText(listed.first());
    }
}

void LinkBar::show_ports(const std::vector<PortEntry>& ports) {
    listed.clear();
    for (const PortEntry& port : ports) {
        listed << port_entry_text(port);
    }
    // The user may be typing: the text, its cursor and its selection stay.
    QLineEdit* edit = port_combo->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selection_start = edit->selectionStart();
    const int selection_length = edit->selectionLength();
    {
        // clear() empties the field and addItems() puts the first entry into it. With signals
        // blocked, these passing texts do not reach show_baud_rate_use(), and setEditText()
        // restores the old text before the block ends.
        const QSignalBlocker quiet(port_combo);
        port_combo->clear();
        port_combo->addItems(listed);
        port_combo->setEditText(text);
    }
    // selectionStart() is -1 without a selection. Setting the text has moved the cursor to the
    // end, so either the selection or the cursor is put back.
    if (selection_start >= 0) {
        edit->setSelection(selection_start, selection_length);
    } else {
        edit->setCursorPosition(cursor);
    }
}

// Reads the text and not the current index: after show_ports() the index may point at the first
// entry while the field holds something else.
QString LinkBar::port_name() const {
    return port_name_from_text(port_combo->currentText());
}

void LinkBar::choose_port(const QString& name) {
    for (const QString& entry : listed) {
        // Names are compared without their descriptions, but the whole entry goes into the field;
        // port_name() cuts it down to the name again.
        if (port_name_from_text(entry) == name) {
            port_combo->setCurrentText(entry);
            return;
        }
    }
    port_combo->setCurrentText(name);
}

QString LinkBar::baud_text() const {
    return baudrate_combo->currentText();
}

void LinkBar::set_baud_text(const QString& text) {
    baudrate_combo->setCurrentText(text);
}

void LinkBar::connect_serial() {
    const QString port_text = port_combo->currentText();
    if (port_text.isEmpty()) {
        dialogs.show_error(QStringLiteral("Error"), QStringLiteral("Please select a serial port"));
        return;
    }
    const QString name = port_name_from_text(port_text);
    // A TCP link has no baud rate: whatever the disabled box holds is not read.
    std::optional<std::int64_t> baud_rate = 0;
    if (!is_tcp_address(name)) {
        const QString text = baud_text();
        baud_rate = parse_baud_rate(text);
        if (!baud_rate) {
            // A button press has run_guarded() around this; a direct caller of connect_serial()
            // gets the exception itself. The link has not been asked to connect yet.
            throw std::invalid_argument("baud rate is not a whole number: \"" + text.toStdString() +
                                        "\"");
        }
    }
    // A text returned here is a failure known at once. One found later comes through
    // connect_failed and ends in the same box.
    const QString failure = link.connect_to(name, *baud_rate);
    if (!failure.isEmpty()) {
        show_connect_failure(failure);
    }
}

void LinkBar::show_connect_failure(const QString& failure) {
    dialogs.show_error(QStringLiteral("Error"), QStringLiteral("Connection failed: ") + failure);
}

void LinkBar::show_baud_rate_use() {
    const bool tcp = is_tcp_address(port_name());
    baudrate_combo->setEnabled(!tcp);
    baudrate_combo->setToolTip(tcp ? QStringLiteral("The baud rate does not apply to a TCP link")
                                   : QString());
}

void LinkBar::disconnect_serial() {
    link.stop();
}

void LinkBar::stop_serial() {
    // The window may be going away: the link's last change is not shown.
    const QSignalBlocker quiet(&link);
    // The blocker also holds back connection_lost and connect_failed if stop() sends them, so they
    // open no error box.
    link.stop();
}

void LinkBar::on_connection_lost(const QString& reason) {
    const QString message = QStringLiteral("Connection lost: ") + reason;
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    // Reads the state as it is now, so the link must have moved to its new state before it sends
    // the signal.
    if (link.state() == LinkSupervisor::State::disconnected) {
        dialogs.show_error(QStringLiteral("Error"), message);
    }
}

void LinkBar::show_link_state() {
    using State = LinkSupervisor::State;
    const State state = link.state();
    // A link that waits for its port, or for its host, is no link yet: another can be chosen.
    connect_btn->setEnabled(state == State::disconnected || state == State::waiting ||
                            state == State::connecting);
    // While waiting or connecting, both buttons work: Connect for another port, Disconnect to give
    // up. Connected or playing, only Disconnect does.
    disconnect_btn->setEnabled(state != State::disconnected);
    QString text;
    QColor colour;
    switch (state) {
        case State::disconnected:
            text = playback.played_to_end() ? QStringLiteral("Status: Recording ended")
                                            : QStringLiteral("Status: Disconnected");
            colour = playback.played_to_end() ? QColor(Qt::darkBlue) : QColor(Qt::red);
            break;
        case State::connected:
            text = QStringLiteral("Status: Connected");
            colour = Qt::darkGreen;
            break;
        case State::waiting:
            text = QStringLiteral("Status: Waiting for ") + link.source_name();
            colour = amber();
            break;
        case State::connecting:
            text = QStringLiteral("Status: Connecting to ") + link.source_name();
            colour = amber();
            break;
        case State::playing:
            // The text carries the position in the recording, so it moves on only when
            // show_link_state() is called again.
            text = QStringLiteral("Status: ") + playback.playing_text();
            colour = Qt::darkBlue;
            break;
    }
    status_label->setText(text);
    set_text_colour(status_label, colour);
    // Health depends on the state too: a link that has just left connected loses its "No data"
    // text in the same step.
    show_link_health();
}

void LinkBar::show_link_health() {
    const double quiet = capture.seconds_without_data();
    const bool silent =
        link.state() == LinkSupervisor::State::connected && quiet >= quiet_link_seconds;
    // At 1.9 s the label is hidden and at 2.0 s it appears. The cast drops the fraction, so 2.9 s
    // reads "No data for 2 s".
    health_label->setText(
        silent ? QStringLiteral("No data for %1 s").arg(static_cast<long long>(quiet)) : QString());
    health_label->setVisible(silent);
}
