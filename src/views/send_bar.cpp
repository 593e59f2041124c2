/*
 * Builds the bar that turns a typed line, a command button or a request into bytes and hands them
 * to the link. Lines from the field, the repeat timer and the buttons go through send(), which
 * parses, sends, shows the reason for a refusal and emits line_sent. Requests take their own path
 * through top_up_requests(), run when their box is ticked, when the outstanding number changes and
 * as frames arrive. An empty string from the parser or the link means success, other text is the
 * reason shown. Repeat and requests stop by unticking their box, whose toggled handler does the
 * rest.
 */
#include "views/send_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValidator>
#include <functional>
#include <utility>

#include "capture/link_supervisor.h"
#include "common/handler_guard.h"
#include "common/number_format.h"

namespace {

constexpr int shortest_repeat_ms = 10;
// An hour.
constexpr int longest_repeat_ms = 3'600'000;
constexpr int default_repeat_ms = 1000;
// A camera's own example asks with R and keeps two requests outstanding.
constexpr char default_request[] = "R";
constexpr int default_outstanding = 2;

// Each name goes into the choice with its enum value as item data, so the order here is only the
// order shown.
const std::pair<const char*, LineEnding> ending_names[] = {
    {"None", LineEnding::none},
    {"LF", LineEnding::lf},
    {"CR", LineEnding::cr},
    {"CR LF", LineEnding::crlf},
};

QComboBox* make_mode_choice(QWidget* parent) {
    auto* choice = new QComboBox(parent);
    choice->addItem(QStringLiteral("Text"), int(SendMode::text));
    choice->addItem(QStringLiteral("Hex"), int(SendMode::hex));
    choice->setAccessibleName(QStringLiteral("Send as"));
    return choice;
}

QComboBox* make_ending_choice(QWidget* parent) {
    auto* choice = new QComboBox(parent);
    for (const auto& [name, ending] : ending_names) {
        choice->addItem(QString::fromLatin1(name), int(ending));
    }
    choice->setCurrentIndex(choice->findData(int(LineEnding::lf)));
    choice->setAccessibleName(QStringLiteral("Line ending"));
    return choice;
}

SendMode mode_of(const QComboBox& choice) {
    return static_cast<SendMode>(choice.currentData().toInt());
}

LineEnding ending_of(const QComboBox& choice) {
    return static_cast<LineEnding>(choice.currentData().toInt());
}

// A line ending applies to text only: hex sends exactly the bytes typed.
void follow_mode(const QComboBox& mode, QComboBox& ending) {
    ending.setEnabled(mode_of(mode) == SendMode::text);
}

// The line field, which takes at most SendBar::longest_line characters and refuses anything
// that would make it longer, saying so through `on_refused`, rather than cut it: a paste, a
// drop or a key. A paste or a drop is measured before the field takes it, as the field's own
// cut of a long paste takes time that grows with the square of its limit.
class SendField final : public QLineEdit {
public:
    // `on_refused` can run from any edit of the field, so whatever it writes to has to exist
    // before the field can receive text.
    SendField(std::function<void()> on_refused, QWidget* parent)
        : QLineEdit(parent), on_refused(std::move(on_refused)) {
        // One more than the limit, so that a key at the limit reaches the validator.
        setMaxLength(SendBar::longest_line + 1);
        setValidator(new Limit(*this));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only a paste is measured here; other keys go on to the field and meet the validator.
        // Returning early leaves the event accepted, so a refused paste doesn't travel on to the
        // parent.
        if (event->matches(QKeySequence::Paste) && !takes(pasted(paste_mode(*event)))) {
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A middle click pastes the selection where the system has one.
        if (event->button() == Qt::MiddleButton &&
            QGuiApplication::clipboard()->supportsSelection() &&
            !takes(pasted(QClipboard::Selection))) {
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        for (QAction* action : menu->actions()) {
            // The menu's Paste, which the field connects by name.
            if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))) {
                connect(action, &QAction::triggered, this, [this] {
                    if (takes(pasted(QClipboard::Clipboard))) {
                        paste();
                    }
                });
            }
        }
        // popup() returns while the menu is still open, so the menu has to delete itself once it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

    void dropEvent(QDropEvent* event) override {
        if (event->mimeData()->hasText() && !takes(event->mimeData()->text().size())) {
            event->ignore();
            return;
        }
        QLineEdit::dropEvent(event);
    }

private:
    // Turns a line too long down, as an edit of the field's own would be.
    class Limit final : public QValidator {
    public:
        explicit Limit(SendField& field) : QValidator(&field), field(field) {}
        // `input` is the whole line as the edit would leave it, so its length is checked as it
        // stands, with no selection to subtract. Invalid makes the field undo the edit.
        State validate(QString& input, int&) const override {
            return field.takes_text(input.size()) ? Acceptable : Invalid;
        }

    private:
        SendField& field;
    };

    // Ctrl+Shift+Insert pastes the selection where the system has one, other paste keys the
    // clipboard. The choice has to agree with the field's own, or the text measured would not be
    // the text pasted.
    static QClipboard::Mode paste_mode(const QKeyEvent& event) {
        const bool selection = event.key() == Qt::Key_Insert &&
                               event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               QGuiApplication::clipboard()->supportsSelection();
        return selection ? QClipboard::Selection : QClipboard::Clipboard;
    }

    static qsizetype pasted(QClipboard::Mode mode) {
        return QGuiApplication::clipboard()->text(mode).size();
    }

    // Whether `incoming` characters fit in place of the selection.
    bool takes(qsizetype incoming) const {
        return takes_text(text().size() - selectedText().size() + incoming);
    }

    // More than a test: a length over the limit also reports the refusal, so call it only for an
    // edit really being tried.
    bool takes_text(qsizetype length) const {
        if (length <= SendBar::longest_line) {
            return true;
        }
        on_refused();
        return false;
    }

    std::function<void()> on_refused;
};

QString too_long_text() {
    return QStringLiteral("A line of more than %1 characters is refused")
        .arg(group_thousands(SendBar::longest_line));
}

QString bytes_text(std::uint64_t count) {
    return QStringLiteral("Sent: %1 %2")
        .arg(group_thousands(count), count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

// Names and fills one command button; OK stays off while the line would be refused, with the
// reason beside it.
class CommandDialog final : public QDialog {
public:
    CommandDialog(const SendCommand& command, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("command_dialog"));
        setWindowTitle(QStringLiteral("Command Button"));
        auto* form = new QFormLayout;
        name_field = new QLineEdit(command.name, this);
        name_field->setAccessibleName(QStringLiteral("Name"));
        // Made before the line field, whose refusal callback writes to it.
        reason = new QLabel(this);
        line_field = new SendField([this] { reason->setText(too_long_text()); }, this);
        line_field->setText(command.line);
        line_field->setAccessibleName(QStringLiteral("Line"));
        mode = make_mode_choice(this);
        mode->setCurrentIndex(mode->findData(int(command.mode)));
        ending = make_ending_choice(this);
        ending->setCurrentIndex(ending->findData(int(command.ending)));
        form->addRow(QStringLiteral("Name:"), name_field);
        form->addRow(QStringLiteral("Line:"), line_field);
        form->addRow(QStringLiteral("Send as:"), mode);
        form->addRow(QStringLiteral("Line ending:"), ending);
        reason->setAccessibleName(QStringLiteral("Reason"));
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        auto* column = new QVBoxLayout(this);
        column->addLayout(form);
        column->addWidget(reason);
        column->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Connected only after the fields and choices are filled: check() reads all four of them,
        // and a change signalled earlier would reach widgets not yet made.
        for (QLineEdit* edit : {name_field, line_field}) {
            connect(edit, &QLineEdit::textChanged, this, [this] { check(); });
        }
        for (QComboBox* choice : {mode, ending}) {
            connect(choice, &QComboBox::currentIndexChanged, this, [this] { check(); });
        }
        // Sets OK, the reason and the ending's state for the values the dialog opens with, before
        // anything is edited.
        check();
    }

    // The name is trimmed but the line is not, as spaces in a line are part of what is sent. The
    // ending is returned even while its choice is disabled for hex.
    SendCommand command() const {
        return {name_field->text().trimmed(), line_field->text(), mode_of(*mode),
                ending_of(*ending)};
    }

private:
    void check() {
        follow_mode(*mode, *ending);
        const SendCommand filled = command();
        QString why = parse_send_line(filled.line, filled.mode, filled.ending).error;
        // A missing name takes precedence over an error in the line, so one reason shows at a
        // time. A name of spaces alone is empty once trimmed and counts as missing.
        if (filled.name.isEmpty()) {
            why = QStringLiteral("give the button a name");
        }
        reason->setText(why);
        buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
    }

    QLineEdit* name_field;
    QLineEdit* line_field;
    QComboBox* mode;
    QComboBox* ending;
    QLabel* reason;
    QDialogButtonBox* buttons;
};

}  // namespace

// The link is used by reference and not owned, so it has to outlive the bar.
SendBar::SendBar(LinkSupervisor& link, QWidget* parent) : QWidget(parent), link(link) {
    mode_combo = make_mode_choice(this);
    field = new SendField([this] { show_reason(too_long_text()); }, this);
    field->setAccessibleName(QStringLiteral("Send"));
    field->setPlaceholderText(QStringLiteral("a line to send: \\r \\n \\t \\\\ \\xNN in text"));
    // The filter sees Up and Down before the field does; see eventFilter().
    field->installEventFilter(this);
    ending_combo = make_ending_choice(this);
    send_btn = new QPushButton(QStringLiteral("Send"), this);
    sent_label = new QLabel(bytes_text(link.bytes_sent()), this);
    sent_label->setAccessibleName(QStringLiteral("Sent bytes"));
    repeat_check = new QCheckBox(QStringLiteral("Repeat every"), this);
    repeat_spin = new QSpinBox(this);
    repeat_spin->setRange(shortest_repeat_ms, longest_repeat_ms);
    repeat_spin->setValue(default_repeat_ms);
    repeat_spin->setSuffix(QStringLiteral(" ms"));
    repeat_spin->setAccessibleName(QStringLiteral("Repeat interval"));
    add_command_btn = new QPushButton(QStringLiteral("Add Command"), this);
    add_command_btn->setToolTip(
        QStringLiteral("A button that sends a line of your own; right-click it to edit or remove"));
    request_check = new QCheckBox(QStringLiteral("Request after each frame"), this);
    request_check->setToolTip(
        QStringLiteral("Sends the request as many times as are kept outstanding, then once "
                       "more after each frame that arrives, until unticked or disconnected"));
    auto* request_label = new QLabel(QStringLiteral("Request:"), this);
    request_field = new QLineEdit(QString::fromLatin1(default_request), this);
    request_field->setAccessibleName(QStringLiteral("Request"));
    request_field->setToolTip(QStringLiteral(
        "Sent as written, with \\n \\r \\t \\\\ and \\xNN; no line ending is added"));
    request_label->setBuddy(request_field);
    auto* outstanding_label = new QLabel(QStringLiteral("Outstanding:"), this);
    outstanding_spin = new QSpinBox(this);
    outstanding_spin->setRange(least_outstanding_requests, most_outstanding_requests);
    outstanding_spin->setValue(default_outstanding);
    outstanding_spin->setAccessibleName(QStringLiteral("Outstanding"));
    outstanding_label->setBuddy(outstanding_spin);
    reason_label = new QLabel(this);
    reason_label->setAccessibleName(QStringLiteral("Send status"));
    reason_label->setStyleSheet(QStringLiteral("color: #b00020;"));
    // Ignoring the label's width hint keeps a long reason from widening the bar; show_reason()
    // puts the full text in the tooltip as well.
    reason_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 0);
    column->setSpacing(5);
    auto* line_row = new QHBoxLayout;
    line_row->setSpacing(5);
    line_row->addWidget(mode_combo);
    line_row->addWidget(field, 1);
    line_row->addWidget(ending_combo);
    line_row->addWidget(send_btn);
    line_row->addWidget(sent_label);
    auto* more_row = new QHBoxLayout;
    more_row->setSpacing(5);
    more_row->addWidget(repeat_check);
    more_row->addWidget(repeat_spin);
    commands_row = new QHBoxLayout;
    commands_row->setSpacing(5);
    more_row->addLayout(commands_row);
    more_row->addWidget(add_command_btn);
    more_row->addWidget(reason_label, 1);
    auto* request_row = new QHBoxLayout;
    request_row->setSpacing(5);
    request_row->addWidget(request_check);
    request_row->addWidget(request_label);
    request_row->addWidget(request_field, 1);
    request_row->addWidget(outstanding_label);
    request_row->addWidget(outstanding_spin);
    column->addLayout(line_row);
    column->addLayout(more_row);
    column->addLayout(request_row);

    // Qt's default coarse timer may be off by up to 5%, which is 50 ms at an interval of 1000.
    repeat_timer.setTimerType(Qt::PreciseTimer);
    connect(field, &QLineEdit::returnPressed, this,
            [this] { run_guarded("send_line", [this] { send_field(); }); });
    connect(send_btn, &QPushButton::clicked, this,
            [this] { run_guarded("send_line", [this] { send_field(); }); });
    // Needed on changes only: the choice starts at its first item, Text, for which the ending is
    // already enabled.
    connect(mode_combo, &QComboBox::currentIndexChanged, this,
            [this] { follow_mode(*mode_combo, *ending_combo); });
    connect(repeat_check, &QCheckBox::toggled, this,
            [this](bool on) { run_guarded("repeat_line", [this, on] { on_repeat_toggled(on); }); });
    // A running repeat takes the new interval at once; a stopped timer just stores it and stays
    // stopped.
    connect(repeat_spin, &QSpinBox::valueChanged, this,
            [this](int ms) { repeat_timer.setInterval(ms); });
    connect(&repeat_timer, &QTimer::timeout, this,
            [this] { run_guarded("repeat_line", [this] { on_repeat_tick(); }); });
    connect(add_command_btn, &QPushButton::clicked, this,
            [this] { run_guarded("add_command", [this] { edit_command(-1); }); });
    // The signal carries the running total, not an increment, so it replaces the text outright.
    connect(&link, &LinkSupervisor::bytes_written, this,
            [this](quint64 total) { sent_label->setText(bytes_text(total)); });
    // Unticking stops whichever of the two is running, through its toggled handler; a box already
    // off emits nothing. Those handlers write no reason when turned off, so `why` is what stays on
    // show.
    connect(&link, &LinkSupervisor::send_failed, this, [this](const QString& why) {
        repeat_check->setChecked(false);
        request_check->setChecked(false);
        show_reason(why);
    });
    connect(request_check, &QCheckBox::toggled, this, [this](bool on) {
        run_guarded("request_frames", [this, on] { on_request_toggled(on); });
    });
    // A change while requests run is applied right away instead of waiting for the next frame.
    // While the box is off the value is simply read at the next tick of it.
    connect(outstanding_spin, &QSpinBox::valueChanged, this, [this] {
        if (request_check->isChecked()) {
            run_guarded("request_frames", [this] { top_up_requests(); });
        }
    });
    connect(&link, &LinkSupervisor::state_changed, this, [this](LinkSupervisor::State state) {
        if (request_check->isChecked() && state != LinkSupervisor::State::connected) {
            stop_requests(QStringLiteral("the link ended"));
        }
    });
}

// Keeps the newest lines: were history_size 100, 120 lines would give mid(20). Emits no
// history_changed, so loading a history is not reported as a change to it.
void SendBar::set_history(const QStringList& lines) {
    sent_lines = lines.mid(std::max<qsizetype>(0, lines.size() - history_size));
    recall_at = sent_lines.size();
}

// Keeps the first most_commands and drops the rest. Only edits made in the bar emit
// commands_changed; setting the list here does not.
void SendBar::set_commands(const QList<SendCommand>& commands) {
    command_list = commands.first(std::min<qsizetype>(commands.size(), most_commands));
    rebuild_command_buttons();
}

QString SendBar::reason() const {
    return reason_label->text();
}

// Up and Down are consumed, so they don't reach the field; everything else takes the default path.
bool SendBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recall(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only a line that was accepted enters the history; a refused one stays in the field, as typed, to
// be corrected.
void SendBar::send_field() {
    if (send(field->text(), mode_of(*mode_combo), ending_of(*ending_combo))) {
        remember(field->text());
        // The line stays, chosen whole: Enter sends it again, typing replaces it.
        field->selectAll();
    }
}

// A line that fails to parse never reaches the link. The reason is set on success too, where its
// empty text clears the last refusal. line_sent carries the parsed bytes, not the text typed.
// Returns whether the link took them; keeping history is left to the caller.
bool SendBar::send(const QString& line, SendMode mode, LineEnding ending) {
    const SendBytes parsed = parse_send_line(line, mode, ending);
    const QString refused = parsed.error.isEmpty() ? link.send(parsed.bytes) : parsed.error;
    show_reason(refused);
    if (refused.isEmpty()) {
        Q_EMIT line_sent(parsed.bytes);
    }
    return refused.isEmpty();
}

// Only a repeat of the newest line is skipped, so A, B, A stays three entries. Either way recall
// starts again from past the newest line.
void SendBar::remember(const QString& line) {
    if (sent_lines.isEmpty() || sent_lines.constLast() != line) {
        sent_lines.append(line);
        if (sent_lines.size() > history_size) {
            sent_lines.removeFirst();
        }
        Q_EMIT history_changed();
    }
    recall_at = sent_lines.size();
}

void SendBar::recall(int step) {
    const qsizetype to = std::clamp<qsizetype>(recall_at + step, 0, sent_lines.size());
    if (to == recall_at) {
        return;
    }
    if (recall_at == sent_lines.size()) {
        draft = field->text();  // what was being typed comes back past the newest line
    }
    recall_at = to;
    field->setText(recall_at == sent_lines.size() ? draft : sent_lines.at(recall_at));
}

void SendBar::on_repeat_toggled(bool on) {
    if (!on) {
        repeat_timer.stop();
        return;
    }
    // The first goes at once; a line that is refused turns the repeat off again.
    if (!send(field->text(), mode_of(*mode_combo), ending_of(*ending_combo))) {
        // Unticking calls this handler again with `on` false, which stops the timer; the reason
        // send() showed stays.
        repeat_check->setChecked(false);
        return;
    }
    remember(field->text());
    repeat_timer.start(repeat_spin->value());
}

// Each tick reads the field and choices anew, so a line edited during a repeat goes out as edited.
// Ticks add nothing to the history; only the first send does.
void SendBar::on_repeat_tick() {
    if (!send(field->text(), mode_of(*mode_combo), ending_of(*ending_combo))) {
        repeat_check->setChecked(false);
        // send() has already put its reason in the label, and unticking leaves it there, so
        // reason() can be read back and prefixed.
        show_reason(QStringLiteral("Repeat stopped: ") + reason());
    }
}

void SendBar::on_request_toggled(bool on) {
    // Has to come before top_up_requests(): if the first request is refused, that unticks the box
    // and runs this handler again inside the call, which enables the field. Disabling it
    // afterwards would leave it locked with the box off.
    request_field->setEnabled(!on);
    if (on) {
        // Each start counts afresh, so requests left unanswered by an earlier run don't hold this
        // one back.
        requests = FrameRequests(outstanding_spin->value());
        // Cleared before sending, as clearing later would wipe the reason for a refused request.
        show_reason({});
        top_up_requests();
    }
}

// Frames that arrive while the box is off are not counted.
void SendBar::frames_arrived(std::uint64_t count) {
    if (request_check->isChecked()) {
        top_up_requests(count);
    }
}

// Sends as many requests as due() asks for, stopping at the first refusal: if 3 are due and the
// second is refused, line_sent is emitted once, the third is not tried and the box is unticked. A
// request that doesn't parse sends none. Success leaves the reason label alone, unlike send().
void SendBar::top_up_requests(std::uint64_t answered) {
    const SendBytes request =
        parse_send_line(request_field->text(), SendMode::text, LineEnding::none);
    QString refused = request.error;
    // Set before due() is asked, so that the count uses the number now in the spin box.
    requests.set_keep(outstanding_spin->value());
    for (int due = requests.due(answered); refused.isEmpty() && due > 0; --due) {
        refused = link.send(request.bytes);
        if (refused.isEmpty()) {
            Q_EMIT line_sent(request.bytes);
        }
    }
    if (!refused.isEmpty()) {
        stop_requests(refused);
    }
}

void SendBar::stop_requests(const QString& why) {
    request_check->setChecked(false);
    show_reason(QStringLiteral("Requests stopped: ") + why);
}

// Empty text clears the label, its tooltip and the red border together.
void SendBar::show_reason(const QString& text) {
    reason_label->setText(text);
    reason_label->setToolTip(text);
    field->setStyleSheet(
        text.isEmpty() ? QString() : QStringLiteral("QLineEdit { border: 1px solid #b00020; }"));
}

// Each button holds its command's index, so any change to the list has to rebuild them all. They
// are deleted at once, not deferred, so this must not run from inside one of their own signals;
// the menu and dialog that lead here belong to the bar instead.
void SendBar::rebuild_command_buttons() {
    qDeleteAll(command_btns);
    command_btns.clear();
    for (int index = 0; index < command_list.size(); ++index) {
        const SendCommand& command = command_list.at(index);
        auto* button = new QPushButton(command.name, this);
        button->setToolTip(command.line);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        commands_row->addWidget(button);
        command_btns.append(button);
        connect(button, &QPushButton::clicked, this, [this, index] {
            run_guarded("send_command", [this, index] {
                // Looked up at the click by index. It goes straight to send(), so a command's line
                // doesn't enter the field's history.
                const SendCommand& command = command_list.at(index);
                send(command.line, command.mode, command.ending);
            });
        });
        connect(button, &QPushButton::customContextMenuRequested, this,
                [this, index, button](const QPoint& where) {
                    show_command_menu(index, button->mapToGlobal(where));
                });
    }
    // A full list hides the button, so that no new command can be started from it.
    add_command_btn->setVisible(command_list.size() < most_commands);
}

// A negative index adds a command, any other edits the one there. The dialog works on a copy, so
// cancelling changes nothing.
void SendBar::edit_command(int index) {
    const SendCommand start = index < 0 ? SendCommand{} : command_list.at(index);
    auto* dialog = new CommandDialog(start, this);
    // The deletion is deferred to the event loop, so the dialog is still there when the accepted
    // handler reads command() from it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, index] {
        // open() returns at once and the list may have changed by the time the dialog is accepted,
        // so the limit and the index are checked again here.
        if (index < 0 && command_list.size() < most_commands) {
            command_list.append(dialog->command());
        } else if (index >= 0 && index < command_list.size()) {
            command_list[index] = dialog->command();
        }
        rebuild_command_buttons();
        Q_EMIT commands_changed();
    });
    dialog->open();
}

void SendBar::show_command_menu(int index, const QPoint& where) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Edit…"), this, [this, index] {
        run_guarded("edit_command", [this, index] { edit_command(index); });
    });
    menu->addAction(QStringLiteral("Remove"), this, [this, index] {
        // Later commands move down by one: removing index 0 of three turns 1 and 2 into 0 and 1,
        // and the rebuild gives the buttons their new indices.
        command_list.removeAt(index);
        rebuild_command_buttons();
        Q_EMIT commands_changed();
    });
    menu->popup(where);
}
