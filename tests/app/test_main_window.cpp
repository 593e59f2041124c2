#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_settings.h"
#include "app/command_line.h"
#include "app/ostrell_app.h"
#include "capture/min_size.h"
#include "support/app_window.h"
#include "support/console_capture.h"
#include "support/jpeg_fixtures.h"
#include "support/pty_pair.h"
#include "support/scanner_bytes.h"
#include "views/console_pane.h"

namespace {

// Searches the group boxes at every depth below root, as findChildren() does by default, and takes
// the first with exactly this title. Emoji are part of the title; when nothing matches, the result
// is null.
QGroupBox* group(QWidget& root, const QString& title) {
    for (QGroupBox* box : root.findChildren<QGroupBox*>()) {
        if (box->title() == title) {
            return box;
        }
    }
    return nullptr;
}

// Runs the refresh tick's timer until `condition` holds.
bool wait_for(const std::function<bool()>& condition) {
    // qWaitFor() runs the event loop between its looks at the condition, so timers, queued signals
    // and child processes go on. It returns as soon as the condition holds and gives false after
    // 10 s, which the callers' QVERIFY turns into a failure.
    return QTest::qWaitFor(condition, 10000);
}

// What one run of the program left behind. Check ended first: for a program still running when the
// time was up, how and status say nothing about its end.
struct ProgramEnd {
    bool ended = false;  // on its own, within the time
    QProcess::ExitStatus how = QProcess::CrashExit;
    int status = -1;
    QString output;
    QString errors;
};

// The real program run to its end with `arguments` and no display of any kind to open; Qt's
// platform `platform` when one is given, its default otherwise, and `display` as DISPLAY when
// one is given.
ProgramEnd run_without_display(const QStringList& arguments, const QString& platform = {},
                               const QString& display = {}) {
    // The process object lives as long as this call. If the program hangs, the destructor kills
    // it, so it does not outlive the test.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment of the test run may name a display or a platform, with which the program
    // could open its window. The names are taken out before platform and display go in; the other
    // order would remove what was just set.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTRELL_EXECUTABLE), arguments);
    ProgramEnd end;
    // This is false for a program that could not be started as well as for one still running after
    // 10 s.
    end.ended = program.waitForFinished(10000);
    end.how = program.exitStatus();
    end.status = program.exitCode();
    end.output = QString::fromUtf8(program.readAllStandardOutput());
    end.errors = QString::fromUtf8(program.readAllStandardError());
    return end;
}

// `count` frames of 300 bytes, as a device sends them.
QByteArray frames(int count) {
    QByteArray bytes;
    for (int k = 0; k < count; ++k) {
        // The images are numbered from 1, so those of a small batch are made with different
        // numbers. The number has 8 bits and starts over after 255.
        const Bytes image = scanner_image(300, std::uint8_t(k + 1));
        bytes.append(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    }
    return bytes;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initial_window();
    void extra_space_goes_to_the_content();
    void refresh_ports();
    void connect_failures_data();
    void connect_failures();
    void letters_for_baud_rate_report_on_stderr();
    void stream_shows_in_statistics();
    void live_shows_the_newest_frame();
    void auto_refresh_off_freezes_statistics();
    void settings_show_in_the_window_and_come_back();
    void minimum_display_size_follows_min_jpeg();
    void framing_control_applies_only_framings();
    void controls_are_announced_as_what_they_do();
    void the_program_keeps_its_settings_across_starts();
    void a_silent_link_is_said_to_be_until_its_next_byte();
    void frames_per_second_after_disconnect_and_across_a_reconnect();
    void banner_is_printed_byte_for_byte();
    void start_options_fill_the_fields_and_connect();
    void start_options_connect_failure_shows_as_for_the_button();
    void command_line_needs_no_display_data();
    void command_line_needs_no_display();
    void without_a_display_says_so_data();
    void without_a_display_says_so();
    void qt_messages_while_starting_are_passed_on();
    void stop_at_exit_ends_the_reader_and_leaves_the_window();
};

void TestMainWindow::initial_window() {
    AppWindow w;
    QCOMPARE(w.root.windowTitle(), QStringLiteral("Ostrell"));
    QCOMPARE(w.root.size(), QSize(1400, 900));
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));

    QCOMPARE(w.connect_btn->text(), QStringLiteral("🔌 Connect"));
    QCOMPARE(w.disconnect_btn->text(), QStringLiteral("🔴 Disconnect"));
    QCOMPARE(w.refresh_btn->text(), QStringLiteral("🔄 Refresh"));
    QCOMPARE(w.clear_btn->text(), QStringLiteral("🗑\uFE0F Clear"));
    QCOMPARE(w.export_btn->text(), QStringLiteral("💾 Export All Images"));
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(!w.disconnect_btn->isEnabled());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    QCOMPARE(w.status_label->palette().color(QPalette::WindowText), QColor(Qt::red));

    QCOMPARE(w.baudrate_combo->currentText(), QStringLiteral("460800"));
    QStringList rates;
    for (int i = 0; i < w.baudrate_combo->count(); ++i) {
        rates << w.baudrate_combo->itemText(i);
    }
    // The usual rates, then the fast ones camera boards use.
    QCOMPARE(rates, QStringList({"9600", "19200", "38400", "57600", "115200", "230400", "460800",
                                 "921600", "1000000", "2000000", "3000000", "4000000"}));
    QVERIFY(w.baudrate_combo->isEditable());
    QVERIFY(w.port_combo->isEditable());
    QCOMPARE(w.min_size_spin->value(), 2048);
    QCOMPARE(w.min_size_spin->minimum(), 100);
    QCOMPARE(w.min_size_spin->maximum(), 1000000);

    for (QLabel* value :
         {w.stats_vars.total_bytes, w.stats_vars.jpeg_count, w.stats_vars.data_rate}) {
        QCOMPARE(value->text(), QStringLiteral("0"));
        QCOMPARE(value->font().pointSize(), 16);
        QVERIFY(value->font().bold());
    }
    for (const char* title :
         {"Serial Control", "Statistics", "🖼\uFE0F JPEG Images", "📊 Data Viewer"}) {
        QVERIFY2(group(w.root, QString::fromUtf8(title)), title);
    }
    QCOMPARE(w.data_viewer->data_tabs->count(), 3);
    QCOMPARE(w.data_viewer->data_tabs->tabText(0), QStringLiteral("📄 Raw Data"));
    QCOMPARE(w.data_viewer->data_tabs->tabText(1), QStringLiteral("🔢 Hex"));
    QCOMPARE(w.data_viewer->data_tabs->tabText(2), QStringLiteral("Console"));
    QCOMPARE(w.data_viewer->data_tabs->currentIndex(), 0);
    QVERIFY(w.auto_scroll_btn->isChecked());
    QVERIFY(w.auto_refresh_btn->isChecked());
    QCOMPARE(w.auto_scroll_btn->text(), QStringLiteral("Auto Scroll"));
    QCOMPARE(w.auto_refresh_btn->text(), QStringLiteral("Auto Refresh"));
}

void TestMainWindow::extra_space_goes_to_the_content() {
    AppWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QGroupBox* images = group(w.root, QStringLiteral("🖼\uFE0F JPEG Images"));
    QGroupBox* viewer = group(w.root, QStringLiteral("📊 Data Viewer"));
    const int spin_x = w.min_size_spin->geometry().center().x();
    const int connect_x = w.connect_btn->geometry().x();
    const int content_height = images->height();

    w.root.resize(1800, 1100);
    QVERIFY(wait_for([&] { return images->height() > content_height; }));
    QCOMPARE(images->height(), content_height + 200);  // all extra height goes to the content
    QVERIFY(std::abs(images->width() - viewer->width()) <= 1);  // and the width is shared
    // The spin box's column takes the extra width: it moves by half, the buttons by all of it.
    QCOMPARE(w.connect_btn->geometry().x(), connect_x + 400);
    QVERIFY(std::abs(w.min_size_spin->geometry().center().x() - (spin_x + 200)) <= 1);
}

void TestMainWindow::refresh_ports() {
    AppWindow w({{"/dev/ttyUSB0", "USB serial bridge"}, {"/dev/ttyACM0", ""}});
    QComboBox* combo = w.port_combo;
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("/dev/ttyUSB0 - USB serial bridge"));
    QCOMPARE(combo->itemText(1), QStringLiteral("/dev/ttyACM0 - (no description)"));
    QCOMPARE(combo->currentText(), combo->itemText(0));

    // Refresh selects the first entry again, whatever was chosen before.
    combo->setCurrentIndex(1);
    w.refresh_btn->click();
    QCOMPARE(combo->currentText(), QStringLiteral("/dev/ttyUSB0 - USB serial bridge"));

    // With no ports the list empties and the typed text stays.
    w.ports.clear();
    combo->setCurrentText(QStringLiteral("/dev/ttyS9"));
    w.refresh_btn->click();
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentText(), QStringLiteral("/dev/ttyS9"));
}

// The second port is written like a list entry, with a description after " - ". The expected
// message names the device alone, so the description has to be cut off before the port is opened.
void TestMainWindow::connect_failures_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty port text") << ""
                                     << "Please select a serial port";
    QTest::newRow("missing device")
        << "/dev/ostrell-missing - Gone"
        << "Connection failed: /dev/ostrell-missing: No such file or directory";
}

void TestMainWindow::connect_failures() {
    QFETCH(QString, port);
    QFETCH(QString, message);
    AppWindow w;
    w.port_combo->setCurrentText(port);
    w.connect_btn->click();
    QCOMPARE(w.dialogs->shown.size(), 1);
    QCOMPARE(w.dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(w.dialogs->shown[0].title, QStringLiteral("Error"));
    QCOMPARE(w.dialogs->shown[0].text, message);
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(!w.disconnect_btn->isEnabled());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
}

void TestMainWindow::letters_for_baud_rate_report_on_stderr() {
    PtyPair pty;
    AppWindow w;
    w.port_combo->setCurrentText(pty.device());
    w.baudrate_combo->setCurrentText(QStringLiteral("fast"));
    QByteArray errors;
    {
        ConsoleCapture capture(stderr);
        w.connect_btn->click();
        errors = capture.text();
    }
    QVERIFY(w.dialogs->shown.isEmpty());
    QCOMPARE(errors,
             QByteArray("Error in connect_serial: baud rate is not a whole number: \"fast\"\n"));
    QVERIFY(w.connect_btn->isEnabled());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
}

void TestMainWindow::stream_shows_in_statistics() {
    PtyPair pty;
    AppWindow w({{pty.device(), "virtual terminal"}});
    w.baudrate_combo->setCurrentText(QStringLiteral(" 115200 "));
    w.connect_btn->click();
    QVERIFY(w.dialogs->shown.isEmpty());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QCOMPARE(w.status_label->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
    QVERIFY(!w.connect_btn->isEnabled());
    QVERIFY(w.disconnect_btn->isEnabled());

    // Text, then one image of 1,500 bytes: 1,517 bytes in all.
    QByteArray image(1500, '\x11');
    image[0] = '\xFF';
    image[1] = '\xD8';
    image[2] = '\xFF';
    image[1498] = '\xFF';
    image[1499] = '\xD9';
    QVERIFY(pty.write("boot ok\nframe 1\n\n" + image));
    QVERIFY(wait_for([&] { return w.stats_vars.total_bytes->text() == "1,517"; }));
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("1"));

    // The next read brings no frame: the image stays one record.
    QVERIFY(pty.write("x"));
    QVERIFY(wait_for([&] { return w.stats_vars.total_bytes->text() == "1,518"; }));
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("1"));

    QElapsedTimer timer;
    timer.start();
    w.disconnect_btn->click();
    QVERIFY(timer.elapsed() < 2000);  // a hang check: the benchmark measures the stop time
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(!w.disconnect_btn->isEnabled());

    // Connect again: the buffer and the total go on.
    w.connect_btn->click();
    QVERIFY(pty.write("more"));
    QVERIFY(wait_for([&] { return w.stats_vars.total_bytes->text() == "1,522"; }));
    w.disconnect_btn->click();
}

// Live opens its window on the newest frame come from the port, without waiting for the tick.
void TestMainWindow::live_shows_the_newest_frame() {
    PtyPair pty;
    AppWindow w({{pty.device(), "virtual terminal"}});
    w.baudrate_combo->setCurrentText(QStringLiteral(" 115200 "));
    w.connect_btn->click();
    const QByteArray first = encode_jpeg(solid_image(QSize(96, 72), Qt::red), 3000);
    const QByteArray second = encode_jpeg(solid_image(QSize(96, 72), Qt::blue), 3000);
    QVERIFY(pty.write(first + "log\n" + second));
    w.live_btn->click();
    QVERIFY(w.live->isVisible());
    QCOMPARE(w.live->windowTitle(), QStringLiteral("Live"));
    QVERIFY(QTest::qWaitFor([&] { return w.live->overlay_text().startsWith("#2  96 × 72  "); }));
    const QImage& picture = w.live->picture();
    QCOMPARE(picture.pixelColor(picture.rect().center()).blue() > 200, true);
    w.disconnect_btn->click();
}

void TestMainWindow::auto_refresh_off_freezes_statistics() {
    PtyPair pty;
    AppWindow w({{pty.device(), ""}});
    OstrellApp& app = *w.app;
    w.connect_btn->click();
    QVERIFY(pty.write("12345"));
    QVERIFY(wait_for([&] { return w.stats_vars.total_bytes->text() == "5"; }));

    w.auto_refresh_btn->setChecked(false);
    QVERIFY(pty.write("6789"));
    QVERIFY(wait_for([&] { return app.capture.stats().total_bytes == 9; }));
    QTest::qWait(1200);  // two ticks at least
    QCOMPARE(w.stats_vars.total_bytes->text(), QStringLiteral("5"));

    w.auto_refresh_btn->setChecked(true);
    QVERIFY(wait_for([&] { return w.stats_vars.total_bytes->text() == "9"; }));
}

// The window shows the settings it is given and gives back what it shows; what it does not show
// comes back as given. The window itself reads and writes no settings (main does).
// The gallery's Minimum Display Size is the size its filter uses: the one the settings restored
// at start, and each one set since.
void TestMainWindow::minimum_display_size_follows_min_jpeg() {
    AppWindow w;
    QLabel* shown = nullptr;
    for (QLabel* label : w.gallery->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Minimum Display Size"))) {
            shown = label;
        }
    }
    QVERIFY(shown);
    QCOMPARE(shown->text(), QStringLiteral("Minimum Display Size: 2048 bytes"));
    AppSettings settings;
    settings.min_size = 4096;
    w.app->apply_settings(settings);
    w.app->update_display();
    QCOMPARE(shown->text(), QStringLiteral("Minimum Display Size: 4096 bytes"));
    w.min_size_spin->setValue(300);
    w.app->update_display();
    QCOMPARE(shown->text(), QStringLiteral("Minimum Display Size: 300 bytes"));
}

// A field is announced by the label beside it, not by its group's title; a button by what a
// press does, without its picture (those whose text changes are followed where they change).
void TestMainWindow::controls_are_announced_as_what_they_do() {
    AppWindow w;
    // On Linux a combo box's name is its text, and its label a relation.
    for (const auto& [combo, label] :
         {std::pair{w.port_combo, "Port:"}, std::pair{w.baudrate_combo, "Baud Rate:"},
          std::pair{w.speed_combo, "Speed:"}}) {
        const auto relations =
            QAccessible::queryAccessibleInterface(combo)->relations(QAccessible::Label);
        QStringList labels;
        for (const auto& [face, relation] : relations) {
            labels << face->text(QAccessible::Name);
        }
        QVERIFY2(labels.contains(QString::fromUtf8(label)), qPrintable(labels.join(u'|')));
    }
    const std::pair<QWidget*, const char*> controls[] = {
        {w.min_size_spin, "Min JPEG"},    {w.connect_btn, "Connect"},
        {w.disconnect_btn, "Disconnect"}, {w.refresh_btn, "Refresh"},
        {w.clear_btn, "Clear"},           {w.export_btn, "Export All Images"},
        {w.record_btn, "Record"},         {w.open_recording_btn, "Open Recording"},
        {w.next_frame_btn, "Next Frame"}, {w.timeline_btn, "Timeline"},
        {w.history_btn, "History"},       {w.live_btn, "Live"},
    };
    for (const auto& [control, name] : controls) {
        QCOMPARE(accessible_name(control), QString::fromUtf8(name));
    }
}

void TestMainWindow::settings_show_in_the_window_and_come_back() {
    AppWindow w({{"/dev/ttyUSB1", "FT232R"}, {"/dev/ttyUSB0", "CP2102"}});
    OstrellApp& app = *w.app;
    AppSettings settings;
    settings.port = QStringLiteral("/dev/ttyUSB0");
    settings.baud = 123457;
    settings.min_size = 100;
    settings.auto_scroll = false;
    settings.auto_refresh = false;
    settings.auto_reconnect = true;
    settings.follow_newest = true;
    settings.console_since_last = true;
    settings.window_size = QSize(1200, 800);
    settings.window_position = QPoint(30, 40);
    settings.save_folder = QStringLiteral("/s");
    settings.export_folder = QStringLiteral("/e");
    settings.record_folder = QStringLiteral("/r");
    settings.open_folder = QStringLiteral("/o");
    settings.send_history = {QStringLiteral("snap")};
    settings.command_buttons = {
        {QStringLiteral("Snap"), QStringLiteral("snap\\n"), SendMode::text, LineEnding::none}};
    app.apply_settings(settings);

    QCOMPARE(w.port_combo->currentText(), QStringLiteral("/dev/ttyUSB0 - CP2102"));
    QCOMPARE(w.baudrate_combo->currentText(), QStringLiteral("123457"));
    QCOMPARE(w.min_size_spin->value(), 100);
    QVERIFY(!w.auto_scroll_btn->isChecked());
    QVERIFY(!w.auto_refresh_btn->isChecked());
    QVERIFY(w.auto_reconnect_btn->isChecked());
    QVERIFY(w.data_viewer->follow_newest_btn->isChecked());
    QVERIFY(w.data_viewer->console->since_last_choice()->isChecked());
    QCOMPARE(w.root.size(), QSize(1200, 800));
    QCOMPARE(app.current_settings(), settings);

    // The user's changes; a baud rate the field cannot take leaves the one it had.
    w.port_combo->setCurrentText(QStringLiteral("/dev/ttyUSB1 - FT232R"));
    w.baudrate_combo->setCurrentText(QStringLiteral("fast"));
    w.auto_scroll_btn->setChecked(true);
    w.data_viewer->follow_newest_btn->setChecked(false);
    w.data_viewer->console->since_last_choice()->setChecked(false);
    w.root.resize(1300, 850);
    AppSettings changed = settings;
    changed.port = QStringLiteral("/dev/ttyUSB1");
    changed.auto_scroll = true;
    changed.follow_newest = false;
    changed.console_since_last = false;
    changed.window_size = QSize(1300, 850);
    QCOMPARE(app.current_settings(), changed);

    // Maximized, the window keeps the size it comes back to.
    w.root.show();
    w.root.showMaximized();
    QVERIFY(wait_for([&] { return w.root.isMaximized() && w.root.size() != QSize(1300, 850); }));
    const AppSettings maximized = app.current_settings();
    QVERIFY(maximized.window_maximized);
    QCOMPARE(maximized.window_size, QSize(1300, 850));

    // A place on no screen (one unplugged since) is left to the system.
    AppWindow other;
    AppSettings away;
    away.window_position = QPoint(-50000, -50000);
    other.app->apply_settings(away);
    QVERIFY(other.root.pos() != *away.window_position);
}

// The program reads the last run's settings at start and writes what the window shows at its
// end, but for the command line's values, which are for their start alone; what makes no sense
// in the file gets its default and one line on standard error. The tests' own folder stands in
// for the user's.
void TestMainWindow::the_program_keeps_its_settings_across_starts() {
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("ostrell/ostrell.conf"));
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("ostrell")));
    {
        // The braces close the file before the program starts, so the text is on the disk and not
        // in a buffer. One value, baud=fast, makes no sense; the other two are good and must
        // survive beside it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[serial]\nport=/dev/ttyS7\nbaud=fast\n[view]\nauto_scroll=false\n");
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program looks for its settings below this folder, so it finds the file written above and
    // leaves the user's own alone.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTRELL_EXECUTABLE), {"--baud", "9600", "--min-size", "500"});
    // The banner comes once the window is built; the settings follow it at once.
    QByteArray output;
    QVERIFY(wait_for([&] {
        // The output is gathered over several reads, since the three UTF-8 bytes of the corner
        // sign may arrive in two pieces.
        output += program.readAllStandardOutput();
        return output.contains("╚");
    }));
    program.terminate();  // as Ctrl+C in the terminal: the window closes
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Qt may write lines of its own to standard error, so the comparison takes just those that
    // begin with the program's name.
    const QStringList ours = QString::fromUtf8(program.readAllStandardError())
                                 .split(u'\n')
                                 .filter(QRegularExpression(QStringLiteral("^ostrell")));
    QCOMPARE(ours, QStringList{QStringLiteral("ostrell: settings in %1 make no sense "
                                              "(serial/baud); using the defaults for them.")
                                   .arg(path)});

    // The file is read after the program has ended, so it holds what was written at the end. The
    // port and auto_scroll come from the first file, and the 500 of --min-size must not be found.
    QSettings store(path, QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.settings.port, QStringLiteral("/dev/ttyS7"));
    QCOMPARE(read.settings.baud, default_baud_rate);  // neither the nonsense nor --baud's
    QCOMPARE(read.settings.min_size, default_min_size);
    QVERIFY(!read.settings.auto_scroll);
    QCOMPARE(read.settings.window_size, default_window_size);
}

// From 2 s without a byte on a connected link, in whole seconds, with Auto Refresh off too;
// gone at the tick after the next byte, and at Disconnect.
void TestMainWindow::a_silent_link_is_said_to_be_until_its_next_byte() {
    PtyPair pty;
    AppWindow w({{pty.device(), ""}});
    OstrellApp& app = *w.app;
    w.root.show();
    const auto health = [&] {
        return w.health_label->isVisibleTo(&w.root) ? w.health_label->text() : QString();
    };
    const auto tick_at = [&](double seconds) {
        w.clock.seconds = seconds;
        app.update_display();
    };
    tick_at(1005);  // silence before Connect is no link's
    QCOMPARE(health(), QString());
    w.connect_btn->click();
    tick_at(1006.75);
    QCOMPARE(health(), QString());
    tick_at(1007);
    QCOMPARE(health(), QStringLiteral("No data for 2 s"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w.health_label);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("No data for 2 s"));
    w.auto_refresh_btn->setChecked(false);
    tick_at(1008.5);
    QCOMPARE(health(), QStringLiteral("No data for 3 s"));

    QVERIFY(pty.write("x"));  // at 1008.5
    QVERIFY(wait_for([&] { return app.capture.stats().total_bytes == 1; }));
    tick_at(1010.25);
    QCOMPARE(health(), QString());
    tick_at(1010.5);
    QCOMPARE(health(), QStringLiteral("No data for 2 s"));
    w.disconnect_btn->click();
    QCOMPARE(health(), QString());
    tick_at(1030);
    QCOMPARE(health(), QString());
}

// Frames/s counts the frames of the running link alone: 0 once it has ended, whether it waits
// for the device or not, and after the device came back the rate since then, not over the gap.
void TestMainWindow::frames_per_second_after_disconnect_and_across_a_reconnect() {
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("camera"));
    auto first = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(first->device(), port));
    AppWindow w;
    OstrellApp& app = *w.app;
    // Frames arrive, then at `seconds` one byte more, whose read closes the rate window.
    const auto rate_after = [&](PtyPair& device, int count, std::uint64_t total, double seconds) {
        const auto wait_for_total = [&](std::uint64_t bytes) {
            return wait_for([&] { return app.capture.stats().total_bytes == bytes; });
        };
        if (!device.write(frames(count)) || !wait_for_total(total)) {
            return false;
        }
        w.clock.seconds = seconds;
        if (!device.write("x") || !wait_for_total(total + 1)) {
            return false;
        }
        app.update_display();
        return true;
    };
    w.port_combo->setCurrentText(port);
    w.auto_reconnect_btn->setChecked(true);
    w.connect_btn->click();  // at 1000
    QVERIFY(rate_after(*first, 2, 600, 1001));
    QCOMPARE(w.stats_vars.frame_rate->text(), QStringLiteral("2.0"));

    first.reset();  // unplugged, waited for
    QVERIFY(wait_for([&] { return w.status_label->text().startsWith("Status: Waiting"); }));
    app.update_display();
    QCOMPARE(w.stats_vars.frame_rate->text(), QStringLiteral("0.0"));

    w.clock.seconds = 1011;  // back ten seconds later
    PtyPair second;
    QFile::remove(port);
    QVERIFY(QFile::link(second.device(), port));
    QVERIFY(wait_for([&] { return w.status_label->text() == "Status: Connected"; }));
    app.update_display();
    QCOMPARE(w.stats_vars.frame_rate->text(), QStringLiteral("0.0"));
    QVERIFY(rate_after(second, 3, 1501, 1013));
    QCOMPARE(w.stats_vars.frame_rate->text(), QStringLiteral("1.5"));

    w.disconnect_btn->click();
    app.update_display();
    QCOMPARE(w.stats_vars.frame_rate->text(), QStringLiteral("0.0"));
}

void TestMainWindow::banner_is_printed_byte_for_byte() {
    const QString bar = QStringLiteral("║");
    // lead and trail are numbers of blanks, given row by row and not worked out from the text. The
    // result is compared byte for byte, so they have to change together with the program's own
    // banner.
    auto framed = [&](int lead, const char* text, int trail) {
        return bar + QString(lead, u' ') + QString::fromUtf8(text) + QString(trail, u' ') + bar +
               u'\n';
    };
    // 0x2550 is the double horizontal line, set 58 times between the corners; the empty row has 58
    // blanks to match.
    auto rule = [](const char* left, const char* right) {
        return QString::fromUtf8(left) + QString(58, QChar(0x2550)) + QString::fromUtf8(right) +
               u'\n';
    };
    const QString expected = QStringLiteral("\n") + rule("╔", "╗") +
                             framed(5, "📷 Ostrell - Standalone EXE", 6) + rule("╠", "╣") +
                             framed(2, "Features:", 46) +
                             framed(2, "• Real-time reception of JPEG images over UART", 9) +
                             framed(2, "• Split-screen layout: images + raw data", 14) +
                             framed(2, "• View raw data and hexadecimal output", 16) +
                             framed(2, "• Automatically parse and display JPEG images", 9) +
                             framed(2, "• Save/Delete images", 34) + framed(58, "", 0) +
                             framed(2, "Close the window to exit the program", 18) +
                             rule("╚", "╝") + QStringLiteral("    \n");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTRELL_EXECUTABLE), QStringList());
    QVERIFY(program.waitForStarted());
    // The wait below goes by length, so the expected text is turned into UTF-8 first: the box
    // signs and emoji take several bytes apiece.
    const QByteArray want = expected.toUtf8();
    QByteArray got;
    QVERIFY(wait_for([&] {
        program.waitForReadyRead(50);
        got += program.readAllStandardOutput();
        return got.size() >= want.size();
    }));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    // Output that comes after the expected length is added too, so a surplus line at the program's
    // end fails the comparison.
    got += program.readAllStandardOutput();
    QCOMPARE(got, want);
}

void TestMainWindow::start_options_fill_the_fields_and_connect() {
    PtyPair pty;
    AppWindow w({PortEntry(QStringLiteral("/dev/ttyS0"), QStringLiteral("listed first"))});
    OstrellApp& app = *w.app;
    QCOMPARE(w.min_size_spin->minimum(), lowest_min_size);
    QCOMPARE(w.min_size_spin->maximum(), highest_min_size);

    // Nothing given: the window stays as it starts.
    app.apply_start_options(StartOptions{});
    QCOMPARE(w.port_combo->currentText(), QStringLiteral("/dev/ttyS0 - listed first"));
    QCOMPARE(w.baudrate_combo->currentText(), QStringLiteral("460800"));
    QCOMPARE(w.min_size_spin->value(), 2048);
    QCOMPARE(app.history.budget(), FrameHistory::default_budget);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));

    StartOptions options;
    options.port = pty.device();
    options.baud = 115200;
    options.min_size = 100;
    options.history_budget_mib = 16;
    options.connect = true;
    app.apply_start_options(options);
    QVERIFY(w.dialogs->shown.isEmpty());
    QCOMPARE(app.history.budget(), std::size_t(16) << 20);
    QCOMPARE(w.port_combo->currentText(), pty.device());
    QCOMPARE(w.baudrate_combo->currentText(), QStringLiteral("115200"));
    QCOMPARE(w.min_size_spin->value(), 100);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(!w.connect_btn->isEnabled());
    QVERIFY(w.disconnect_btn->isEnabled());
    QVERIFY(pty.write("12345"));
    QVERIFY(wait_for([&] { return w.stats_vars.total_bytes->text() == "5"; }));
    w.disconnect_btn->click();
}

void TestMainWindow::start_options_connect_failure_shows_as_for_the_button() {
    AppWindow w;
    StartOptions options;
    options.port = QStringLiteral("/dev/ostrell-missing");
    w.app->apply_start_options(options);
    QVERIFY(w.dialogs->shown.isEmpty());
    QCOMPARE(w.port_combo->currentText(), options.port);

    options.connect = true;
    w.app->apply_start_options(options);
    QCOMPARE(w.dialogs->shown.size(), 1);
    QCOMPARE(w.dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(w.dialogs->shown[0].text,
             QStringLiteral("Connection failed: /dev/ostrell-missing: No such file or directory"));
    QVERIFY(w.connect_btn->isEnabled());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
}

void TestMainWindow::command_line_needs_no_display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");  // how standard output starts
    QTest::addColumn<QString>("errors");  // all of standard error

    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: ostrell [options] [PORT]\n"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("ostrell " OSTRELL_VERSION "\n") << "";
    QTest::newRow("unknown option") << QStringList{"/dev/ttyUSB0", "--bogus"} << 2 << ""
                                    << "ostrell: Unknown option 'bogus'. Try 'ostrell --help'.\n";
    QTest::newRow("bad number") << QStringList{"--min-size", "50"} << 2 << ""
                                << "ostrell: --min-size wants a whole number from 100 to "
                                   "1000000, not '50'. Try 'ostrell --help'.\n";
}

// The real program, with no display of any kind to open.
void TestMainWindow::command_line_needs_no_display() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    const ProgramEnd end = run_without_display(arguments);
    QVERIFY(end.ended);
    // The errors are compared before the status, so a failing run shows what the program said and
    // not just a number.
    QCOMPARE(end.errors, errors);
    QCOMPARE(end.output.left(output.size()), output);
    // Where no output is expected, left(0) is empty for any output and the comparison above
    // passes. This one catches output that should not be there.
    QCOMPARE(end.output.isEmpty(), output.isEmpty());
    QCOMPARE(end.how, QProcess::NormalExit);
    QCOMPARE(end.status, status);
}

void TestMainWindow::without_a_display_says_so_data() {
    QTest::addColumn<QString>("platform");  // empty: Qt's default
    QTest::addColumn<QString>("display");   // empty: none set
    // xcb is Qt's platform plugin for X11. Naming it settles how the display is opened, where the
    // default leaves the choice to Qt.
    const QString xcb = QStringLiteral("xcb");
    QTest::newRow("default platform, no display") << QString() << QString();
    QTest::newRow("xcb, no display") << xcb << QString();
    // A display number no X server serves.
    QTest::newRow("xcb, display nobody serves") << xcb << QStringLiteral(":97");
}

// Held back while the platform starts, Qt's messages still reach standard error, in order,
// once it has started.
void TestMainWindow::qt_messages_while_starting_are_passed_on() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Qt tells of the platform plugin it loads while the application object is made.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.plugin=true"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTRELL_EXECUTABLE), QStringList());
    QVERIFY(program.waitForStarted());
    // The banner comes once the window is built.
    QVERIFY(wait_for([&] {
        program.waitForReadyRead(50);
        // The output is not read here, just seen to have begun: it shows that the program is past
        // the start of the platform and may be ended.
        return program.bytesAvailable() > 0;
    }));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // indexOf() gives -1 for a text that is not found. With attempt at 0 or more, loaded > attempt
    // means that both were found, and in this order.
    const qsizetype attempt =
        errors.indexOf(QStringLiteral("Attempting to load Qt platform plugin \"offscreen\""));
    const qsizetype loaded =
        errors.indexOf(QStringLiteral("Successfully loaded Qt platform plugin \"offscreen\""));
    QVERIFY2(attempt >= 0 && loaded > attempt, qPrintable(errors));
}

// The window cannot open: one line, as the manual page gives it, and status 1, not Qt's abort.
void TestMainWindow::without_a_display_says_so() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    // These arguments are valid, so the run gets past the command line and on to the display,
    // unlike those in command_line_needs_no_display().
    const ProgramEnd end = run_without_display({"/dev/ttyUSB0", "--connect"}, platform, display);
    QVERIFY(end.ended);
    QCOMPARE(end.how, QProcess::NormalExit);
    // Standard error is compared whole, so a message of Qt's own beside this line is a failure
    // too.
    QCOMPARE(end.errors, QStringLiteral("ostrell: cannot open the display\n"));
    QCOMPARE(end.output, QString());
    QCOMPARE(end.status, 1);
}

// The stop at the program's end: the reader ends and the port closes, without a word, and the
// window, which may be going away, is left as it was.
void TestMainWindow::stop_at_exit_ends_the_reader_and_leaves_the_window() {
    PtyPair pty;
    AppWindow w;
    OstrellApp& app = *w.app;
    w.port_combo->setCurrentText(pty.device());
    w.connect_btn->click();
    QVERIFY(pty.write("12345"));
    QVERIFY(wait_for([&] { return app.capture.stats().total_bytes == 5; }));
    QByteArray out;
    QByteArray err;
    {
        ConsoleCapture out_capture(stdout);
        ConsoleCapture err_capture(stderr);
        app.stop_serial();
        pty.write("678");  // nobody reads it any more
        QTest::qWait(200);
        out = out_capture.text();
        err = err_capture.text();
    }
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t(5));
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(!w.connect_btn->isEnabled());
    QVERIFY(w.dialogs->shown.isEmpty());
    QVERIFY2(!out.contains("Serial read error"), out.constData());
    QVERIFY2(!err.contains("Connection"), err.constData());
}

// The Framing control beside Min JPEG: a kind without details applies at once; a sync word
// framing applies what is typed once it is one, and a value that is none is refused with the
// reason and changes nothing. Each kind keeps its text, and the settings carry the framing.
void TestMainWindow::framing_control_applies_only_framings() {
    AppWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    auto* kind = w.part<QComboBox>("framing_combo");
    auto* field = w.part<QLineEdit>("framing_field");
    QCOMPARE(kind->accessibleName(), QStringLiteral("Framing"));
    QCOMPARE(field->accessibleName(), QStringLiteral("Sync and Frame"));
    QCOMPARE(kind->currentText(), QStringLiteral("JPEG markers"));
    QVERIFY(!field->isVisible());
    const auto framing_now = [&] { return framing_text(w.app->capture.framing()); };
    const auto type = [&](const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };

    kind->setCurrentIndex(kind->findText(QStringLiteral("Camera header")));
    QCOMPARE(framing_now(), "header");
    kind->setCurrentIndex(kind->findText(QStringLiteral("Sync word and fixed frame")));
    QVERIFY(field->isVisible());
    QCOMPARE(framing_now(), "header");  // nothing typed yet
    QVERIFY(w.dialogs->shown.isEmpty());
    const std::pair<const char*, const char*> refused[] = {
        {"GG,8x8,gray8", "sync word 'GG'"},
        {"FFAA,3x2,yuyv", "3x2 yuyv cannot be"},
        {"FFAA,8x8", "sync= wants HEX,WIDTHxHEIGHT,FORMAT"},
        {"FFAA,8x8,rgb565", "pixel format 'rgb565'"},
    };
    for (const auto& [typed, reason] : refused) {
        w.dialogs->shown.clear();
        type(QString::fromLatin1(typed));
        QCOMPARE(w.dialogs->shown.size(), 1);
        QVERIFY2(
            w.dialogs->shown[0].text.startsWith(QStringLiteral("The framing stays header: ")) &&
                w.dialogs->shown[0].text.contains(QLatin1String(reason)),
            qPrintable(w.dialogs->shown[0].text));
        QCOMPARE(framing_now(), "header");
        QCOMPARE(w.app->current_settings().framing, parse_framing("header").framing);
    }
    w.dialogs->shown.clear();
    type(QStringLiteral("55555577,96x96,gray8"));
    QCOMPARE(framing_now(), "sync=55555577,96x96,gray8");
    kind->setCurrentIndex(kind->findText(QStringLiteral("Sync word and length")));
    QCOMPARE(field->text(), QString());
    type(QStringLiteral("ffaa,u16le,jpeg"));
    QCOMPARE(framing_now(), "sync-length=FFAA,u16le,jpeg");
    // Back to a kind typed for before: its framing again.
    kind->setCurrentIndex(kind->findText(QStringLiteral("Sync word and fixed frame")));
    QCOMPARE(field->text(), QStringLiteral("55555577,96x96,gray8"));
    QCOMPARE(framing_now(), "sync=55555577,96x96,gray8");
    QVERIFY(w.dialogs->shown.isEmpty());

    // Settings come and go through the control.
    AppSettings settings = w.app->current_settings();
    QCOMPARE(framing_text(settings.framing), "sync=55555577,96x96,gray8");
    settings.framing = parse_framing("sync-length=0102,u32be,4x2,uyvy").framing;
    w.app->apply_settings(settings);
    QCOMPARE(kind->currentText(), QStringLiteral("Sync word and length"));
    QCOMPARE(field->text(), QStringLiteral("0102,u32be,4x2,uyvy"));
    QCOMPARE(framing_now(), "sync-length=0102,u32be,4x2,uyvy");
    QCOMPARE(w.app->current_settings().framing, settings.framing);
}

// Widgets need a QApplication, which this macro makes, so these tests need a platform that Qt can
// open, be it offscreen.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
