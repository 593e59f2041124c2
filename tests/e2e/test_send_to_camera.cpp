#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "capture/capture_state.h"
#include "capture/link_supervisor.h"
#include "support/app_window.h"
#include "support/camera_run.h"
#include "support/file_contents.h"
#include "views/send_bar.h"

namespace {

// The widget of type T under `parent` that accessibility names `name`. A combo box's name
// there is its current text (its label is a relation), so it is found by the name it was given.
template <typename T>
T* named(const QWidget* parent, const QString& name) {
    for (T* widget : parent->findChildren<T*>()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if ((face && face->text(QAccessible::Name) == name) || widget->accessibleName() == name) {
            return widget;
        }
    }
    return nullptr;
}

// The count of bytes sent that the bar shows, "Sent: 1,234 bytes".
std::uint64_t shown_sent(const SendBar& bar) {
    QString digits = bar.sent_count()->text();
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return digits.toULongLong();
}

std::uint64_t frames_counted(const AppWindow& w) {
    return w.app->capture.stats().frames;
}

// Waits until `count` frames are counted, then a while longer, and says whether the count
// stayed there: one frame for each snap, never more.
bool frames_settle_at(const AppWindow& w, std::uint64_t count) {
    return QTest::qWaitFor([&] { return frames_counted(w) >= count; }, CameraRun::timeout_ms) &&
           (QTest::qWait(400), frames_counted(w) == count);
}

}  // namespace

class TestSendToCamera : public QObject {
    Q_OBJECT
private slots:
    void lines_commands_and_repeats_reach_the_camera_in_order();
};

// The window against the camera answering on demand through a real pseudo-terminal: each
// "snap" gives exactly one more frame, and the camera received exactly the bytes sent, in
// order, from the field (text and hex), a command button and a repeat.
void TestSendToCamera::lines_commands_and_repeats_reach_the_camera_in_order() {
    CameraRun run(QStringLiteral("--on-demand --size 64x48 --log-received received.bin"));
    AppWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    SendBar& bar = *w.send_bar;
    auto* field = named<QLineEdit>(&w.root, QStringLiteral("Send"));
    QVERIFY(field);
    QCOMPARE(field, bar.line_field());

    // Nothing goes while disconnected, and the bar says so.
    QTest::keyClicks(field, QStringLiteral("snap"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(bar.reason(), QStringLiteral("Not connected: nothing sent"));

    connect_to(w, run.camsim.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(QTest::qWaitFor([&] { return w.app->capture.stats().total_bytes > 0; }));
    QVERIFY(frames_settle_at(w, 0));

    QByteArray sent;
    QTest::keyClick(field, Qt::Key_Return);  // the line stays in the field after a send
    QCOMPARE(bar.reason(), QString());
    sent += "snap\n";
    QVERIFY(frames_settle_at(w, 1));

    // Hex: a bad digit is refused in place and nothing goes; then the right line.
    bar.mode_choice()->setCurrentIndex(bar.mode_choice()->findText(QStringLiteral("Hex")));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("71 75 61 6c 69 74 79 2g"));
    QTest::mouseClick(bar.send_button(), Qt::LeftButton);
    QCOMPARE(bar.reason(), QStringLiteral("'g' is not a hex digit at column 23"));
    QCOMPARE(field->text(), QStringLiteral("71 75 61 6c 69 74 79 2g"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("7175616c69747920 35 0d0a"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(bar.reason(), QString());
    sent += "quality 5\r\n";

    // A command button, filled in its dialog.
    QTest::mouseClick(bar.add_command_button(), Qt::LeftButton);
    auto* dialog = bar.findChild<QDialog*>(QStringLiteral("command_dialog"));
    QVERIFY(dialog);
    QTest::keyClicks(named<QLineEdit>(dialog, QStringLiteral("Name")), QStringLiteral("Take"));
    QTest::keyClicks(named<QLineEdit>(dialog, QStringLiteral("Line")), QStringLiteral("snap"));
    auto* ending = named<QComboBox>(dialog, QStringLiteral("Line ending"));
    ending->setCurrentIndex(ending->findText(QStringLiteral("CR LF")));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(bar.command_buttons().size(), 1);
    QCOMPARE(bar.command_buttons()[0]->text(), QStringLiteral("Take"));
    QTest::mouseClick(bar.command_buttons()[0], Qt::LeftButton);
    sent += "snap\r\n";
    QVERIFY(frames_settle_at(w, 2));

    // Repeat every 50 ms the line in the field, back in text mode with CR.
    bar.mode_choice()->setCurrentIndex(bar.mode_choice()->findText(QStringLiteral("Text")));
    bar.ending_choice()->setCurrentIndex(bar.ending_choice()->findText(QStringLiteral("CR")));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("snap"));
    bar.repeat_interval()->setValue(50);
    QTRY_COMPARE(shown_sent(bar), std::uint64_t(sent.size()));
    const std::uint64_t before_repeats = shown_sent(bar);
    bar.repeat_choice()->setChecked(true);
    QVERIFY(QTest::qWaitFor([&] { return frames_counted(w) >= 5; }, CameraRun::timeout_ms));
    bar.repeat_choice()->setChecked(false);
    QTest::qWait(300);  // what was on its way arrives
    const std::uint64_t repeated = shown_sent(bar) - before_repeats;
    QCOMPARE(repeated % 5, std::uint64_t(0));
    const auto repeats = repeated / 5;
    QVERIFY(repeats >= 3);
    sent += QByteArray("snap\r").repeated(qsizetype(repeats));
    QVERIFY(frames_settle_at(w, 2 + repeats));

    QCOMPARE(shown_sent(bar), std::uint64_t(sent.size()));
    const QString log = run.dir.filePath(QStringLiteral("received.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(file_contents(log), sent, CameraRun::timeout_ms);
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
}

QTEST_MAIN(TestSendToCamera)
#include "test_send_to_camera.moc"
