#include <poll.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "capture/capture_state.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "support/pty_pair.h"
#include "views/send_bar.h"

class TestSendBar : public QObject {
    Q_OBJECT
private slots:
    void up_and_down_recall_the_last_lines_sent();
    void commands_are_kept_in_order_and_capped();
    void a_long_line_is_taken_whole_or_refused();
    void repeat_stops_when_the_device_does_not_take_its_lines();

private:
    SystemClock clock;
};

// Up walks back through the lines sent, newest first, Down forward to what was being typed;
// the history keeps the last hundred, a line sent twice in a row once.
void TestSendBar::up_and_down_recall_the_last_lines_sent() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    SendBar bar(link);
    QLineEdit& field = *bar.line_field();

    for (int i = 1; i <= 102; ++i) {
        field.setText(QStringLiteral("line %1").arg(i));
        QTest::keyClick(&field, Qt::Key_Return);
        QCOMPARE(bar.reason(), QString());
    }
    QTest::keyClick(&field, Qt::Key_Return);  // the same line again
    QCOMPARE(bar.history().size(), SendBar::history_size);
    QCOMPARE(bar.history().constFirst(), QStringLiteral("line 3"));
    QCOMPARE(bar.history().constLast(), QStringLiteral("line 102"));

    field.setText(QStringLiteral("half typed"));
    QTest::keyClick(&field, Qt::Key_Up);
    QCOMPARE(field.text(), QStringLiteral("line 102"));
    QTest::keyClick(&field, Qt::Key_Up);
    QCOMPARE(field.text(), QStringLiteral("line 101"));
    QTest::keyClick(&field, Qt::Key_Down);
    QTest::keyClick(&field, Qt::Key_Down);
    QCOMPARE(field.text(), QStringLiteral("half typed"));
    QTest::keyClick(&field, Qt::Key_Down);  // nothing newer
    QCOMPARE(field.text(), QStringLiteral("half typed"));
    for (int i = 0; i < 150; ++i) {
        QTest::keyClick(&field, Qt::Key_Up);
    }
    QCOMPARE(field.text(), QStringLiteral("line 3"));

    // A refused line stays in the field with the reason, and is not remembered.
    bar.mode_choice()->setCurrentIndex(bar.mode_choice()->findText(QStringLiteral("Hex")));
    QVERIFY(!bar.ending_choice()->isEnabled());
    field.setText(QStringLiteral("0d 0"));
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(bar.reason(), QStringLiteral("half a byte at column 4"));
    QCOMPARE(field.text(), QStringLiteral("0d 0"));
    QCOMPARE(bar.history().constLast(), QStringLiteral("line 102"));

    // A history given back (from the settings) is cut to the last hundred too.
    QStringList long_history;
    for (int i = 0; i < 150; ++i) {
        long_history << QString::number(i);
    }
    bar.set_history(long_history);
    QCOMPARE(bar.history(), long_history.mid(50));
    QTest::keyClick(&field, Qt::Key_Up);
    QCOMPARE(field.text(), QStringLiteral("149"));
    link.stop();
}

// The buttons follow the list given, in order, at most eight, each named and sending its line.
void TestSendBar::commands_are_kept_in_order_and_capped() {
    CaptureState state(clock);
    LinkSupervisor link(state);
    SendBar bar(link);
    QList<SendCommand> commands;
    for (int i = 0; i < 10; ++i) {
        commands.append({QStringLiteral("C%1").arg(i), QStringLiteral("cmd %1").arg(i),
                         i % 2 ? SendMode::hex : SendMode::text, LineEnding::crlf});
    }
    bar.set_commands(commands);
    QCOMPARE(bar.commands(), commands.first(SendBar::most_commands));
    QCOMPARE(bar.command_buttons().size(), SendBar::most_commands);
    QCOMPARE(bar.command_buttons()[7]->text(), QStringLiteral("C7"));
    QVERIFY(bar.add_command_button()->isHidden());
    QTest::mouseClick(bar.command_buttons()[0], Qt::LeftButton);
    QCOMPARE(bar.reason(), QStringLiteral("Not connected: nothing sent"));
    bar.set_commands(commands.first(2));
    QCOMPARE(bar.command_buttons().size(), 2);
    QVERIFY(!bar.add_command_button()->isHidden());
}

namespace {

// What the device side of `pty` has read once `count` bytes came, or 10 s passed.
QByteArray read_device_side(PtyPair& pty, qsizetype count) {
    QByteArray got;
    QDeadlineTimer deadline(10000);
    while (got.size() < count && !deadline.hasExpired()) {
        pollfd ready{pty.master_descriptor(), POLLIN, 0};
        if (::poll(&ready, 1, 50) == 1) {
            char chunk[65536];
            const ssize_t n = ::read(pty.master_descriptor(), chunk, sizeof chunk);
            got.append(chunk, std::max<ssize_t>(n, 0));
        }
        QCoreApplication::processEvents();
    }
    return got;
}

}  // namespace

// A pasted line longer than a plain field's 32,767 characters goes out whole; one that would
// make the line longer than the field takes is refused whole, by the key and by the menu, the
// line before it left as it was and the reason shown.
void TestSendBar::a_long_line_is_taken_whole_or_refused() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    SendBar bar(link);
    QLineEdit& field = *bar.line_field();
    const auto paste_key = [&] { QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier); };
    const auto paste_menu = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                field.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&field, &event);
        auto* menu = field.findChild<QMenu*>();
        QVERIFY(menu != nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text().startsWith(QStringLiteral("&Paste"))) {
                action->trigger();
            }
        }
        delete menu;
    };
    QClipboard& clipboard = *QGuiApplication::clipboard();

    const QString long_line(40000, u'a');
    clipboard.setText(long_line);
    paste_key();
    QCOMPARE(field.text().size(), long_line.size());
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(bar.reason(), QString());
    QCOMPARE(read_device_side(pty, long_line.size() + 1), long_line.toLatin1() + '\n');

    const QString refused = QStringLiteral("A line of more than 1,048,576 characters is refused");
    for (const bool by_menu : {false, true}) {
        field.setText(QStringLiteral("kept"));
        // Far more than the field takes: refused at once, not cut to fit.
        clipboard.setText(QString(8 * SendBar::longest_line, u'b'));
        by_menu ? paste_menu() : paste_key();
        QCOMPARE(field.text(), QStringLiteral("kept"));
        QCOMPARE(bar.reason(), refused);
        // One too many with what is there; in place of a selection, exactly as many.
        clipboard.setText(QString(SendBar::longest_line - 3, u'c'));
        by_menu ? paste_menu() : paste_key();
        QCOMPARE(field.text(), QStringLiteral("kept"));
        field.setSelection(1, 1);
        by_menu ? paste_menu() : paste_key();
        QCOMPARE(field.text().size(), SendBar::longest_line);
        // A key at the limit is refused as well.
        field.end(false);
        QTest::keyClick(&field, Qt::Key_D);
        QCOMPARE(field.text().size(), SendBar::longest_line);
        QCOMPARE(bar.reason(), refused);
    }
    link.stop();
}

// Repeat at its fastest into a device that never reads: the lines wait until no more may, and
// the repeat stops there, saying why, instead of queueing without end.
void TestSendBar::repeat_stops_when_the_device_does_not_take_its_lines() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    SendBar bar(link);
    bar.line_field()->setText(QString(64 * 1024, u'r'));
    bar.repeat_interval()->setValue(10);
    bar.repeat_choice()->setChecked(true);
    QVERIFY(QTest::qWaitFor([&] { return !bar.repeat_choice()->isChecked(); }, 30000));
    QVERIFY2(bar.reason().startsWith(QStringLiteral("Repeat stopped: ") + pty.device() +
                                     QStringLiteral(": ")) &&
                 bar.reason().endsWith(QStringLiteral("may wait to be sent: nothing sent")),
             qPrintable(bar.reason()));
    link.stop();
}

QTEST_MAIN(TestSendBar)
#include "test_send_bar.moc"
