// The real virtual camera serves its stream over loopback TCP (--listen) to the real window:
// what the window counts and holds must be what the camera sent, byte for byte, also when the
// camera goes away and comes back.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include "camsim/camsim_process.h"
#include "capture/capture_state.h"
#include "support/app_window.h"
#include "support/camera_run.h"

namespace {

const QString amber_waiting = QStringLiteral("Status: Waiting for ");

bool status_becomes(const AppWindow& w, const QString& text) {
    return QTest::qWaitFor([&] { return w.status_label->text() == text; },
                           CameraRun::timeout_ms);
}

// A port on which nothing listens.
quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

}  // namespace

class TestTcpCamera : public QObject {
    Q_OBJECT
private slots:
    void stream_over_tcp_is_held_byte_for_byte();
    void camera_going_away_and_back_is_read_on_with_auto_reconnect();
    void connect_failures_name_the_host_data();
    void connect_failures_name_the_host();
};

// The host typed by name: it is looked up, and connected to, while the window goes on; the Baud
// Rate box does not apply and says so.
void TestTcpCamera::stream_over_tcp_is_held_byte_for_byte() {
    CameraRun run(
        QStringLiteral("--listen 127.0.0.1:0 --frames 28 --fps 25 --size 1280x960 "
                       "--record frames --record-stream stream.bin"));
    QVERIFY2(run.camsim.device().startsWith("tcp://127.0.0.1:"), qPrintable(run.camsim.device()));
    const QString name = QString(run.camsim.device()).replace("127.0.0.1", "localhost");
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));

    // Not a rate: a serial port would refuse to connect with it.
    w.baudrate_combo->setCurrentText(QStringLiteral("fast"));
    QVERIFY(w.baudrate_combo->isEnabled());
    connect_to(w, name);
    QVERIFY(!w.baudrate_combo->isEnabled());
    QCOMPARE(w.baudrate_combo->toolTip(),
             QStringLiteral("The baud rate does not apply to a TCP link"));
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connecting to ") + name);
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(w.disconnect_btn->isEnabled());
    QVERIFY(status_becomes(w, QStringLiteral("Status: Connected")));
    QVERIFY(w.dialogs->shown.isEmpty());

    QVERIFY(run.finished());
    QCOMPARE(lost_the_camera(w),
             QStringLiteral("Connection lost: ") + name + ": the host closed the connection");
    const QByteArray stream = run.stream();
    const QList<QByteArray> frames = run.frames();
    QCOMPARE(frames.size(), 28);
    QVERIFY(stream.size() > qsizetype(max_buffer_size));
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t(stream.size()));
    QCOMPARE(app.capture.raw_copy(), stream.right(max_buffer_size));
    const ImageList images = app.capture.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].data, frames[26]);
    QCOMPARE(images[1].data, frames[27]);

    // A serial port typed again takes the rate again.
    w.port_combo->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(w.baudrate_combo->isEnabled());
    QCOMPARE(w.baudrate_combo->toolTip(), QString());
}

// The camera stops listening for a second and comes back on the same port: with Auto
// Reconnect the window waits, tries the host again and reads on. Nothing is lost on TCP: every
// byte the camera sent arrived, in order.
void TestTcpCamera::camera_going_away_and_back_is_read_on_with_auto_reconnect() {
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.auto_reconnect_btn->setChecked(true);
    CameraRun run(
        QStringLiteral("--listen 127.0.0.1:0 --fps 20 --size 320x240 --frames 50 "
                       "--unplug-after 0.5 --reconnect-after 1 "
                       "--record-stream stream.bin"));
    const QString name = run.camsim.device();
    connect_to(w, name);
    QVERIFY(status_becomes(w, QStringLiteral("Status: Connected")));
    QVERIFY(status_becomes(w, amber_waiting + name));
    QCOMPARE(w.status_label->palette().color(QPalette::WindowText), QColor(0xC0, 0x80, 0x00));
    QVERIFY(status_becomes(w, QStringLiteral("Status: Connected")));
    QVERIFY(run.finished());
    const QByteArray output = run.camsim.process.readAllStandardOutput();
    QVERIFY2(output.contains("Plugged in again on " + name.toUtf8()), output.constData());
    QVERIFY(status_becomes(w, amber_waiting + name));
    QVERIFY(w.dialogs->shown.isEmpty());

    const QByteArray stream = run.stream();
    QVERIFY(stream.size() < qsizetype(max_buffer_size));
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t(stream.size()));
    QCOMPARE(app.capture.raw_copy(), stream);

    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
}

void TestTcpCamera::connect_failures_name_the_host_data() {
    QTest::addColumn<QString>("typed");  // %1: a port on which nothing listens
    QTest::addColumn<QString>("failure");
    QTest::newRow("refused") << "tcp://127.0.0.1:%1"
                             << "tcp://127.0.0.1:%1: Connection refused";
    QTest::newRow("no port") << "tcp://camera"
                             << "tcp://camera: no port given (tcp://HOST:PORT)";
    QTest::newRow("port out of range") << "tcp://camera:99999"
                                       << "tcp://camera:99999: the port must be a number from 1 to "
                                          "65535, not '99999'";
}

void TestTcpCamera::connect_failures_name_the_host() {
    QFETCH(QString, typed);
    QFETCH(QString, failure);
    const quint16 port = closed_port();
    AppWindow w;
    connect_to(w, typed.arg(port));
    QVERIFY(QTest::qWaitFor([&] { return !w.dialogs->shown.isEmpty(); }, CameraRun::timeout_ms));
    QCOMPARE(w.dialogs->shown.size(), 1);
    QCOMPARE(w.dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(w.dialogs->shown[0].title, QStringLiteral("Error"));
    QCOMPARE(w.dialogs->shown[0].text, QStringLiteral("Connection failed: ") + failure.arg(port));
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(!w.disconnect_btn->isEnabled());
}

QTEST_MAIN(TestTcpCamera)
#include "test_tcp_camera.moc"
