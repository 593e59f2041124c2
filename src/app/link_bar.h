#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "capture/port_text.h"

class CaptureState;
class Dialogs;
class LinkSupervisor;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// What the status says of a recording: while it plays, and after it played to its end.
class PlaybackStatus {
public:
    // "Playing NAME at 1.2 s of 3.4 s", and ", paused".
    virtual QString playing_text() const = 0;
    // The link ended at the recording's end, and nothing has been opened since.
    virtual bool played_to_end() const = 0;

protected:
    ~PlaybackStatus() = default;
};

// The link's controls: the Port and Baud Rate fields, Connect, Disconnect and Refresh, the
// status and, beside it, the health of a connected link. It builds them under `parent` for the
// window to lay out, and runs the link through them.
class LinkBar final : public QObject {
    Q_OBJECT
public:
    using PortLister = std::function<std::vector<PortEntry>()>;

    LinkBar(LinkSupervisor& link, const CaptureState& capture, Dialogs& dialogs,
            PortLister list_ports, const PlaybackStatus& playback, QWidget* parent);

    // The list of ports afresh, with its first entry chosen (the Refresh button).
    void refresh_ports();
    // The list of ports when the devices plugged in have changed, leaving the port text as it
    // is; an empty text takes the first port. Runs on a timer.
    void check_ports();
    void connect_serial();
    void disconnect_serial();
    // Stops the link without showing its last change; for the end of the program.
    void stop_serial();
    // The link has ended because the device is gone: says so on standard error and, unless the
    // link waits for the port to come back, in an error box.
    void on_connection_lost(const QString& reason);

    // The buttons and the status for the link's state as it is now.
    void show_link_state();
    // "No data for N s" while connected and nothing came for a while.
    void show_link_health();

    // The port in the Port field, without its description.
    QString port_name() const;
    // The list's entry for `name` when the port is listed, else `name` as typed.
    void choose_port(const QString& name);
    QString baud_text() const;
    void set_baud_text(const QString& text);

    QLabel* const port_label;
    QComboBox* const port_combo;
    QLabel* const baud_label;
    QComboBox* const baudrate_combo;
    QPushButton* const connect_btn;
    QPushButton* const disconnect_btn;
    QPushButton* const refresh_btn;
    QLabel* const status_label;
    QLabel* const health_label;

private:
    // Makes `ports` the list, leaving the field's text alone.
    void show_ports(const std::vector<PortEntry>& ports);
    void show_connect_failure(const QString& failure);
    // The Baud Rate box, disabled with a tool tip saying why while the Port field holds a
    // tcp:// address.
    void show_baud_rate_use();

    LinkSupervisor& link;
    const CaptureState& capture;
    Dialogs& dialogs;
    PortLister list_ports;
    const PlaybackStatus& playback;
    QStringList listed;  // the entries the list shows
    QTimer port_timer;
};
