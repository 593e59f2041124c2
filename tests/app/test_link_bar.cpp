// The link bar on its own: the port list as the system and the virtual camera give it, its
// following of devices plugged in or out, and a link that waits giving way to another port.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "app/link_bar.h"
#include "capture/capture_state.h"
#include "capture/link_supervisor.h"
#include "capture/port_list.h"
#include "support/app_window.h"
#include "support/manual_clock.h"
#include "support/pty_pair.h"
#include "support/recording_dialogs.h"

namespace {

// Answers the link bar's questions about playback as if no recording were open, so the tests below
// deal with ports alone.
struct NothingPlays final : PlaybackStatus {
    QString playing_text() const override { return {}; }
    bool played_to_end() const override { return false; }
};

// A link bar over a real link into a capture state, listing `ports`.
struct LinkBarRig {
    // The order of the members matters: each one is built before those that hold a reference to it
    // and destroyed after them, with the bar last to come and first to go.
    ManualClock clock;
    CaptureState capture{clock};
    LinkSupervisor link{capture};
    RecordingDialogs dialogs;
    NothingPlays playback;
    // The bar's port source returns a copy of this list at each call, so a test changes it to plug
    // a device in or out and then calls check_ports().
    std::vector<PortEntry> ports;
    QWidget window;
    LinkBar bar{link, capture, dialogs, [this] { return ports; }, playback, &window};

    QStringList listed() const {
        QStringList items;
        for (int k = 0; k < bar.port_combo->count(); ++k) {
            items << bar.port_combo->itemText(k);
        }
        return items;
    }
};

// Every field is filled in; tests clear single fields in a copy to get the less known devices.
PortEntry usb_port() {
    PortEntry port(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB2.0-Serial"));
    port.vendor_id = 0x1a86;
    port.product_id = 0x7523;
    port.serial_number = QStringLiteral("A50285BI");
    return port;
}

}  // namespace

class TestLinkBar : public QObject {
    Q_OBJECT
private slots:
    void entries_tell_alike_devices_apart_data();
    void entries_tell_alike_devices_apart();
    void the_list_follows_devices_and_leaves_the_typed_port();
    void the_virtual_camera_is_offered_while_it_runs();
    void connect_takes_another_port_while_one_is_waited_for();
};

void TestLinkBar::entries_tell_alike_devices_apart_data() {
    QTest::addColumn<PortEntry>("port");
    QTest::addColumn<QString>("entry");
    PortEntry no_serial = usb_port();
    no_serial.serial_number.clear();
    PortEntry serial_only(QStringLiteral("/dev/ttyACM0"), QStringLiteral("Board"));
    // The serial number holds the same " - " that parts the device from its description. Cutting
    // the entry at the last one would give "/dev/ttyACM0 - Board (serial E661" as the port to
    // open; only a cut at the first gives "/dev/ttyACM0".
    serial_only.serial_number = QStringLiteral("E661 - 4103");
    PortEntry vendor_only = no_serial;
    vendor_only.product_id.reset();
    QTest::newRow("all known") << usb_port()
                               << "/dev/ttyUSB0 - USB2.0-Serial (USB 1a86:7523, serial A50285BI)";
    QTest::newRow("no serial number")
        << no_serial << "/dev/ttyUSB0 - USB2.0-Serial (USB 1a86:7523)";
    QTest::newRow("serial number alone")
        << serial_only << "/dev/ttyACM0 - Board (serial E661 - 4103)";
    QTest::newRow("a vendor without its product is no USB id")
        << vendor_only << "/dev/ttyUSB0 - USB2.0-Serial";
    QTest::newRow("nothing known")
        << PortEntry(QStringLiteral("/dev/ttyS0")) << "/dev/ttyS0 - (no description)";
}

void TestLinkBar::entries_tell_alike_devices_apart() {
    QFETCH(PortEntry, port);
    QFETCH(QString, entry);
    QCOMPARE(port_entry_text(port), entry);
    // Connect opens the device, whatever follows it.
    QCOMPARE(port_name_from_text(entry), port.device);
}

void TestLinkBar::the_list_follows_devices_and_leaves_the_typed_port() {
    LinkBarRig rig;
    QLineEdit* edit = rig.bar.port_combo->lineEdit();
    // Nothing typed: the first device plugged in is taken.
    rig.ports = {PortEntry(QStringLiteral("/dev/ttyACM0"), QStringLiteral("Board"))};
    // Called directly, so the test waits for no timer.
    rig.bar.check_ports();
    QCOMPARE(rig.listed(), QStringList({"/dev/ttyACM0 - Board"}));
    QCOMPARE(rig.bar.port_combo->currentText(), QStringLiteral("/dev/ttyACM0 - Board"));

    // Half typed: the text, its cursor and its selection stay while a device comes and goes.
    edit->setText(QStringLiteral("/dev/ttyUS"));
    // Position 5 is just past "/dev/", so three characters select "tty".
    edit->setSelection(5, 3);
    rig.ports.push_back(usb_port());
    rig.bar.check_ports();
    QCOMPARE(rig.listed(), QStringList({"/dev/ttyACM0 - Board", port_entry_text(usb_port())}));
    QCOMPARE(edit->text(), QStringLiteral("/dev/ttyUS"));
    QCOMPARE(edit->selectionStart(), 5);
    QCOMPARE(edit->selectedText(), QStringLiteral("tty"));
    // Placing the cursor drops the selection, so this second round checks the bare cursor while a
    // device goes.
    edit->setCursorPosition(7);
    rig.ports.erase(rig.ports.begin());
    rig.bar.check_ports();
    QCOMPARE(rig.listed(), QStringList({port_entry_text(usb_port())}));
    QCOMPARE(edit->text(), QStringLiteral("/dev/ttyUS"));
    QCOMPARE(edit->cursorPosition(), 7);

    // Cleared to type another: while the devices stay as they are, the field stays empty.
    edit->clear();
    // An empty field alone does not make the bar pick a port: at the first check above the list
    // had changed as well, here it has not.
    rig.bar.check_ports();
    QCOMPARE(edit->text(), QString());

    // Refresh, pressed, takes the first port as before.
    rig.bar.refresh_btn->click();
    QCOMPARE(rig.bar.port_combo->currentText(), port_entry_text(usb_port()));
}

void TestLinkBar::the_virtual_camera_is_offered_while_it_runs() {
    QTemporaryDir temporary;
    const QByteArray kept = qgetenv("TMPDIR");
    // virtual_camera_link() follows TMPDIR, so this must come before the call. Otherwise the test
    // would work on the link of a camera that is really running.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // The guard also restores the variable when a failed check returns early.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", kept); });
    const QString link = virtual_camera_link();
    QCOMPARE(QFileInfo(link).path(), temporary.path());
    // The camera is expected at the end of the list, behind whatever ports the machine has, and
    // the check for an empty list must come before back().
    const auto offered = [&] {
        const std::vector<PortEntry> ports = list_system_ports();
        return !ports.empty() && ports.back().device == link &&
               ports.back().description == QStringLiteral("Ostrell virtual camera");
    };
    QVERIFY(!offered());
    const QString device = temporary.filePath(QStringLiteral("device"));
    // A plain file is enough for the device: the list offers the camera once its link leads to
    // something that exists.
    QFile(device).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(device, link));
    QVERIFY(offered());
    // A camera that ended may leave its link pointing nowhere.
    QVERIFY(QFile::remove(device));
    // The link itself is still there, so looking for the link alone would go on offering a dead
    // camera.
    QVERIFY(!offered());
}

void TestLinkBar::connect_takes_another_port_while_one_is_waited_for() {
    LinkBarRig rig;
    PtyPair lost;
    PtyPair other;
    // With this on, a lost device leaves the link waiting for it, the state this test needs.
    rig.link.set_auto_reconnect(true);
    rig.bar.port_combo->setCurrentText(lost.device());
    rig.bar.connect_btn->click();
    QCOMPARE(rig.link.state(), LinkSupervisor::State::connected);
    QVERIFY(!rig.bar.connect_btn->isEnabled());
    lost.unplug();
    // The loss is noticed some time after the unplugging, so the state is polled and not read
    // once.
    QTRY_COMPARE(rig.link.state(), LinkSupervisor::State::waiting);
    QCOMPARE(rig.bar.status_label->text(), QStringLiteral("Status: Waiting for ") + lost.device());

    // Naming another port is what makes Connect usable while the link still waits for the lost
    // one.
    rig.bar.port_combo->setCurrentText(other.device());
    QVERIFY(rig.bar.connect_btn->isEnabled());
    rig.bar.connect_btn->click();
    QCOMPARE(rig.bar.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(rig.dialogs.shown.isEmpty());
    QVERIFY(other.write("from the other port"));
    // The whole buffer is compared: the bytes must come through the new port, with nothing else
    // beside them.
    QTRY_COMPARE(rig.capture.raw_copy(), QByteArray("from the other port"));
}

// Widgets need a QApplication, which this main creates, unlike the guiless one of the command line
// tests.
QTEST_MAIN(TestLinkBar)
#include "test_link_bar.moc"
