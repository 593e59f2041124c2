#pragma once

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "capture/frame_requests.h"
#include "capture/send_queue.h"
#include "common/send_text.h"

class LinkSupervisor;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The line the user types and the command buttons they fill, sent to the device through the
// link; invalid lines are refused in place with the reason, and nothing is sent.
class SendBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int history_size = 100;
    static constexpr int most_commands = 8;
    // The longest line the field takes, in characters: a longer paste is refused with the
    // reason, never cut. A line this long already takes the field a fifth of a second a key to
    // lay out; in bytes (three at most a character) it fits what may wait to be sent.
    static constexpr int longest_line = 1024 * 1024;
    static_assert(3 * longest_line + 2 <= SendQueue::capacity);

    explicit SendBar(LinkSupervisor& link, QWidget* parent = nullptr);

    // The lines sent, oldest first, at most history_size: Up and Down recall them.
    QStringList history() const { return sent_lines; }
    void set_history(const QStringList& lines);
    // The command buttons, in their order, at most most_commands.
    QList<SendCommand> commands() const { return command_list; }
    void set_commands(const QList<SendCommand>& commands);

    QLineEdit* line_field() const { return field; }
    QPushButton* send_button() const { return send_btn; }
    QComboBox* mode_choice() const { return mode_combo; }
    QComboBox* ending_choice() const { return ending_combo; }
    QCheckBox* repeat_choice() const { return repeat_check; }
    QSpinBox* repeat_interval() const { return repeat_spin; }
    QPushButton* add_command_button() const { return add_command_btn; }
    QList<QPushButton*> command_buttons() const { return command_btns; }
    QLabel* sent_count() const { return sent_label; }
    QCheckBox* request_choice() const { return request_check; }
    QLineEdit* request_line() const { return request_field; }
    QSpinBox* outstanding_choice() const { return outstanding_spin; }
    // Why the latest line or command was not sent, or why bytes did not go out; empty after a
    // send.
    QString reason() const;

    // "Request after each frame": `count` frames have arrived, each the answer to a request
    // outstanding, so as many go out again (up to the number kept outstanding).
    void frames_arrived(std::uint64_t count);

Q_SIGNALS:
    void history_changed();
    void commands_changed();
    // A line, a command or a frame's request was queued to be sent: its bytes, line end
    // included.
    void line_sent(const QByteArray& bytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send_field();
    // Parses and sends; shows the reason and returns false when nothing went.
    bool send(const QString& line, SendMode mode, LineEnding ending);
    void remember(const QString& line);
    void recall(int step);
    void on_repeat_toggled(bool on);
    void on_repeat_tick();
    void on_request_toggled(bool on);
    // After `answered` frames, sends requests until as many are outstanding as chosen; one
    // refused ends the requesting, with the reason shown.
    void top_up_requests(std::uint64_t answered = 0);
    void stop_requests(const QString& why);
    void show_reason(const QString& text);
    void rebuild_command_buttons();
    // Opens the dialog that fills command `index`, or a new one for -1.
    void edit_command(int index);
    void show_command_menu(int index, const QPoint& where);

    LinkSupervisor& link;
    QComboBox* mode_combo;
    QLineEdit* field;
    QComboBox* ending_combo;
    QPushButton* send_btn;
    QLabel* sent_label;
    QCheckBox* repeat_check;
    QSpinBox* repeat_spin;
    QHBoxLayout* commands_row;
    QList<QPushButton*> command_btns;
    QPushButton* add_command_btn;
    QLabel* reason_label;
    QTimer repeat_timer;
    QCheckBox* request_check;
    QLineEdit* request_field;
    QSpinBox* outstanding_spin;
    // The requests sent and not yet answered by a frame, while requesting.
    FrameRequests requests{1};

    QStringList sent_lines;
    // Where Up and Down are in the history: sent_lines.size() for the line being typed.
    qsizetype recall_at = 0;
    QString draft;
    QList<SendCommand> command_list;
};
