/*
 * Checks that settings survive being written to an INI file and read back, that bad stored values
 * fall back to defaults with a message, and that command line options do not overwrite stored
 * settings unless the user changed the values. Qt Test runs a function once for each row its _data
 * slot adds. The test functions share one temporary folder, so those using the common file remove
 * or truncate it first.
 */
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_settings.h"
#include "app/command_line.h"

namespace {

// Every field away from its default.
AppSettings changed_settings() {
    AppSettings settings;
    settings.port = QStringLiteral("/dev/ttyUSB1");
    settings.baud = 123457;
    settings.min_size = 100;
    settings.auto_scroll = false;
    settings.auto_refresh = false;
    settings.auto_reconnect = true;
    settings.follow_newest = true;
    settings.window_size = QSize(1000, 700);
    // A window can lie left of the primary screen, so a negative coordinate has to survive.
    settings.window_position = QPoint(-20, 35);
    settings.window_maximized = true;
    // The folders hold characters that an INI file gives a meaning to or has to encode: a comma
    // separates list entries, and quotes, the equals sign, the semicolon and non-ASCII letters
    // need quoting or escaping. Read back wrongly, a path would come out split, cut or garbled.
    settings.save_folder = QStringLiteral("/home/ana/images, kept");
    settings.export_folder = QStringLiteral("/home/ana/export = \"all\"");
    settings.record_folder = QStringLiteral("/media/ana/Aufnahmen äöü");
    settings.open_folder = QStringLiteral("/tmp/recordings;1");
    // The second line holds the four characters \x0d, not a carriage return, so the backslash
    // itself must come back. The empty last entry shows whether a list keeps its length.
    settings.send_history = {QStringLiteral("snap"), QStringLiteral("quality 80, then \\x0d"),
                             QString()};
    settings.command_buttons = {
        {QStringLiteral("Snap"), QStringLiteral("snap\\n"), SendMode::text, LineEnding::none},
        {QStringLiteral("Reset"), QStringLiteral("1B 52"), SendMode::hex, LineEnding::crlf}};
    return settings;
}

}  // namespace

// How QCOMPARE prints settings; found by argument lookup, so outside the unnamed namespace.
static char* toString(const AppSettings& settings) {
    QStringList buttons;
    for (const SendCommand& button : settings.command_buttons) {
        // Only the suffix goes through arg(), so a percent sign in a button's name or line is left
        // alone.
        buttons << button.name + (button.mode == SendMode::hex ? "/hex/" : "/text/") + button.line +
                       QStringLiteral("/%1").arg(int(button.ending));
    }
    const QString position = settings.window_position ? QStringLiteral("%1,%2")
                                                            .arg(settings.window_position->x())
                                                            .arg(settings.window_position->y())
                                                      : QStringLiteral("none");
    // QTest::toString returns a newly allocated string, which QCOMPARE frees after printing. The
    // last arg() call fills %12 to %14 in one pass, so a "%13" inside a folder name is not taken
    // for a placeholder.
    return QTest::toString(
        QStringLiteral("port %1, baud %2, min %3, scroll %4, refresh %5, reconnect %6, follow %7, "
                       "size %8x%9, position %10, maximized %11, folders [%12], history [%13], "
                       "buttons [%14]")
            .arg(settings.port)
            .arg(settings.baud)
            .arg(settings.min_size)
            .arg(settings.auto_scroll)
            .arg(settings.auto_refresh)
            .arg(settings.auto_reconnect)
            .arg(settings.follow_newest)
            .arg(settings.window_size.width())
            .arg(settings.window_size.height())
            .arg(position)
            .arg(settings.window_maximized)
            .arg(QStringList{settings.save_folder, settings.export_folder, settings.record_folder,
                             settings.open_folder}
                     .join(" | "),
                 settings.send_history.join(" | "), buttons.join(" | ")));
}

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void saved_and_restored_data();
    void saved_and_restored();
    void nonsense_gives_the_defaults_for_what_is_bad();
    void an_unreadable_file_gives_the_defaults();
    void options_override_for_their_start_only_data();
    void options_override_for_their_start_only();

private:
    // The folder and what the tests wrote in it are deleted along with the test object.
    QTemporaryDir dir;
    QString file_path() const { return dir.filePath(QStringLiteral("ostrell.conf")); }
};

void TestAppSettings::saved_and_restored_data() {
    QTest::addColumn<AppSettings>("settings");
    QTest::newRow("defaults") << AppSettings{};
    QTest::newRow("every field changed") << changed_settings();
    // A list of one entry looks like a plain value in an INI file, so reading must turn it back
    // into a list. A button whose strings are both empty must still count as a button.
    AppSettings one_line;
    one_line.send_history = {QStringLiteral("snap")};
    one_line.command_buttons = {{QString(), QString(), SendMode::hex, LineEnding::lf}};
    QTest::newRow("one line of history, an empty button") << one_line;
    AppSettings full;
    for (int k = 0; k < 100; ++k) {
        full.send_history << QStringLiteral("line %1").arg(k);
    }
    // Modes alternate and endings cycle through four values: button 5 is hex with LineEnding(1),
    // button 6 is text with LineEnding(2). The count is the limit itself, so an off-by-one there
    // would lose the last button.
    for (std::size_t k = 0; k < max_command_buttons; ++k) {
        full.command_buttons.push_back({QStringLiteral("b%1").arg(k), "x",
                                        k % 2 == 1 ? SendMode::hex : SendMode::text,
                                        LineEnding(k % 4)});
    }
    QTest::newRow("history and buttons full") << full;
}

// Written and read again by two stores, as by two runs; writing over earlier settings leaves
// nothing of them.
void TestAppSettings::saved_and_restored() {
    QFETCH(AppSettings, settings);
    // The previous row left its file behind.
    QFile::remove(file_path());
    {
        QSettings store(file_path(), QSettings::IniFormat);
        // These settings have three history lines and two buttons, so the row with one of each
        // shows whether surplus entries linger after the second write.
        write_settings(store, changed_settings());
        write_settings(store, settings);
        // Writes the file now, so that status() can report a failure to do so.
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }
    QSettings store(file_path(), QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    // Good settings must also be read without any message.
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.settings, settings);
}

// What makes sense is kept; what does not gets its default, and one line names it.
void TestAppSettings::nonsense_gives_the_defaults_for_what_is_bad() {
    QFile file(file_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text is written by hand to get values of the wrong kind or out of range. A min_jpeg of
    // 99 is refused while the 100 in changed_settings() is accepted, and follow_newest=1 is
    // refused although auto_refresh=false passes. The position lacks the @Point form that
    // QSettings writes, and the unquoted comma makes the save folder a list. Array entries count
    // from 1.
    file.write(
        "[serial]\n"
        "port=/dev/ttyACM0\n"
        "baud=fast\n"
        "auto_reconnect=true\n"
        "[view]\n"
        "min_jpeg=99\n"
        "auto_scroll=maybe\n"
        "auto_refresh=false\n"
        "follow_newest=1\n"
        "[window]\n"
        "size=@Size(100 800)\n"
        "position=10 20\n"
        "maximized=true\n"
        "[folders]\n"
        "save=/a, /b\n"
        "export=/tmp/out\n"
        "[send]\n"
        "history=only one\n"
        "buttons\\size=3\n"
        "buttons\\1\\name=Snap\n"
        "buttons\\1\\mode=text\n"
        "buttons\\1\\content=snap\n"
        "buttons\\2\\name=Odd\n"
        "buttons\\2\\mode=octal\n"
        "buttons\\2\\content=777\n"
        "buttons\\3\\name=Hex\n"
        "buttons\\3\\mode=hex\n"
        "buttons\\3\\content=ff\n");
    file.close();

    QSettings store(file_path(), QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    // Starting from the defaults, only the good keys are set, so each refused key is expected at
    // its default.
    AppSettings expected;
    expected.port = QStringLiteral("/dev/ttyACM0");
    expected.auto_reconnect = true;
    expected.auto_refresh = false;
    expected.window_maximized = true;
    expected.export_folder = QStringLiteral("/tmp/out");
    expected.send_history = {QStringLiteral("only one")};
    // Button 2 is dropped whole for its unknown mode, and button 3 moves up to second place. The
    // file gives no line endings, for which lf is expected.
    expected.command_buttons = {
        {QStringLiteral("Snap"), QStringLiteral("snap"), SendMode::text, LineEnding::lf},
        {QStringLiteral("Hex"), QStringLiteral("ff"), SendMode::hex, LineEnding::lf}};
    QCOMPARE(read.settings, expected);
    // The whole message is compared, so the order of the keys counts too. The refused button goes
    // by its number in the file, 2.
    QCOMPARE(read.problem,
             QStringLiteral("ostrell: settings in %1 make no sense (serial/baud, view/min_jpeg, "
                            "view/auto_scroll, view/follow_newest, window/size, window/position, "
                            "folders/save, send/buttons/2); using the defaults for them.\n")
                 .arg(file_path()));
}

void TestAppSettings::an_unreadable_file_gives_the_defaults() {
    // A folder where the file should be: no user, root included, reads settings from it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.conf")));
    const QString path = dir.filePath(QStringLiteral("folder.conf"));
    QSettings store(path, QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    // Here nothing can be read, so one message about the whole file replaces the list of keys.
    QCOMPARE(read.settings, AppSettings{});
    QCOMPARE(
        read.problem,
        QStringLiteral("ostrell: cannot read the settings in %1; using the defaults.\n").arg(path));
}

void TestAppSettings::options_override_for_their_start_only_data() {
    // Each row gives the arguments of a start, what the window shows at its end (shown_), and what
    // should then be stored (kept_).
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown_port");
    QTest::addColumn<std::int64_t>("shown_baud");
    QTest::addColumn<int>("shown_min_size");
    QTest::addColumn<QString>("kept_port");
    QTest::addColumn<std::int64_t>("kept_baud");
    QTest::addColumn<int>("kept_min_size");
    // Stored: /dev/ttyUSB1, 123457, 100.
    QTest::newRow("no options: what the window shows")
        << QStringList() << "/dev/ttyS0" << std::int64_t(9600) << 500 << "/dev/ttyS0"
        << std::int64_t(9600) << 500;
    // The shown values equal the options, so they count as untouched and the stored ones stay:
    // 9600 is shown, 123457 is kept.
    QTest::newRow("options left as given: the stored values")
        << QStringList{"/dev/ttyS0", "--baud", "9600", "--min-size", "500"} << "/dev/ttyS0"
        << std::int64_t(9600) << 500 << "/dev/ttyUSB1" << std::int64_t(123457) << 100;
    // The option said 9600 but the window shows 19200, so 19200 is kept. This row also gives the
    // port as --port and the baud rate as -b, where the row above uses a bare argument and --baud.
    QTest::newRow("options the user changed: what the window shows")
        << QStringList{"--port", "/dev/ttyS0", "-b", "9600", "--min-size", "500"} << "/dev/ttyS1"
        << std::int64_t(19200) << 600 << "/dev/ttyS1" << std::int64_t(19200) << 600;
}

void TestAppSettings::options_override_for_their_start_only() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown_port);
    QFETCH(std::int64_t, shown_baud);
    QFETCH(int, shown_min_size);
    QFETCH(QString, kept_port);
    QFETCH(std::int64_t, kept_baud);
    QFETCH(int, kept_min_size);
    // The parser expects the program's name first, as in argv.
    const ParseOutcome outcome = parse_command_line(QStringList{"ostrell"} + arguments);
    // QVERIFY leaves the function on failure, so the options are dereferenced below only when
    // parsing gave some.
    QVERIFY(outcome.options);
    const AppSettings stored = changed_settings();
    AppSettings shown = stored;
    shown.port = shown_port;
    shown.baud = shown_baud;
    shown.min_size = shown_min_size;
    shown.auto_scroll = true;  // and whatever else the user changed is kept
    // Built from what is shown, not from what is stored, so the changed auto_scroll is expected to
    // be kept whatever the options were.
    AppSettings expected = shown;
    expected.port = kept_port;
    expected.baud = kept_baud;
    expected.min_size = kept_min_size;
    QCOMPARE(settings_to_keep(stored, shown, *outcome.options), expected);
}

// Defines main(), which creates the application object and runs the slots. The .moc include is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestAppSettings)
#include "test_app_settings.moc"
