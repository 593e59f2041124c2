#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

QTEST_MAIN(TestSendBar)
#include "test_send_bar.moc"
