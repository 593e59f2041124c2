/*
 * Checks how settings are written, read back, refused, fitted to the screens and merged with
 * command-line options. Data slots supply rows, and most tests put a file in one shared temporary
 * folder, open it through QSettings or open_settings_file(), and compare the whole AppSettings and
 * the exact problem line. Several tests share the path from file_path(), so each clears or
 * overwrites that file before it reads. One test starts the real program as a process of its own,
 * with its own configuration folder.
 */
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_settings.h"
#include "app/command_line.h"

namespace {

// Every field away from its default.
AppSettings changed_settings() {
    AppSettings settings;
    // Port, baud, min_size and framing are repeated as literals in
    // options_override_for_their_start_only_data(); a change here needs the same change there.
    // saved_and_restored() also writes these settings first and then overwrites them, so a field
    // left at its default here would not show whether an old value is cleared.
    settings.port = QStringLiteral("/dev/ttyUSB1");
    settings.baud = 123457;
    settings.min_size = 100;
    settings.framing = parse_framing("sync-length=55AA0102,u32be,320x240,yuyv").framing;
    settings.auto_scroll = false;
    settings.auto_refresh = false;
    settings.auto_reconnect = true;
    settings.follow_newest = true;
    settings.console_since_last = true;
    settings.window_size = QSize(1000, 700);
    settings.window_position = QPoint(-20, 35);
    settings.window_maximized = true;
    // The folders hold a comma, an equals sign, quotes, umlauts and a semicolon, which an INI file
    // has to quote or escape. Written raw, the comma alone would turn one folder into a list of
    // two.
    settings.save_folder = QStringLiteral("/home/ana/images, kept");
    settings.export_folder = QStringLiteral("/home/ana/export = \"all\"");
    settings.record_folder = QStringLiteral("/media/ana/Aufnahmen äöü");
    settings.open_folder = QStringLiteral("/tmp/recordings;1");
    // The last entry is empty on purpose: three entries must come back, not two. The second holds
    // a comma and a backslash, which must neither split the entry nor be read as an escape.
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
    // A field left out of this text would let two unequal settings print alike when a comparison
    // fails, so a new field of AppSettings belongs here too.
    QStringList buttons;
    for (const SendCommand& button : settings.command_buttons) {
        buttons << button.name + (button.mode == SendMode::hex ? "/hex/" : "/text/") + button.line +
                       QStringLiteral("/%1").arg(int(button.ending));
    }
    // A missing position prints as "none", which keeps it apart from a real position of 0,0.
    const QString position = settings.window_position ? QStringLiteral("%1,%2")
                                                            .arg(settings.window_position->x())
                                                            .arg(settings.window_position->y())
                                                      : QStringLiteral("none");
    // The last four texts go in through one arg() call, which fills %13 to %16 in a single pass,
    // so a percent sign with a digit in a history line is not taken for a later place.
    // QTest::toString() allocates the result, and the test framework frees it.
    return QTest::toString(
        QStringLiteral("port %1, baud %2, min %3, scroll %4, refresh %5, reconnect %6, follow %7, "
                       "since last %8, size %9x%10, position %11, maximized %12, folders [%13], "
                       "history [%14], buttons [%15], framing %16")
            .arg(settings.port)
            .arg(settings.baud)
            .arg(settings.min_size)
            .arg(settings.auto_scroll)
            .arg(settings.auto_refresh)
            .arg(settings.auto_reconnect)
            .arg(settings.follow_newest)
            .arg(settings.console_since_last)
            .arg(settings.window_size.width())
            .arg(settings.window_size.height())
            .arg(position)
            .arg(settings.window_maximized)
            .arg(QStringList{settings.save_folder, settings.export_folder, settings.record_folder,
                             settings.open_folder}
                     .join(" | "),
                 settings.send_history.join(" | "), buttons.join(" | "),
                 QString::fromStdString(framing_text(settings.framing))));
}

// Qt Test runs the slots in the order they are declared and calls a test once for each row of its
// _data slot. One object serves the whole run, so the folder and the counter carry over between
// rows and tests.
class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void saved_and_restored_data();
    void saved_and_restored();
    void nonsense_gives_the_defaults_for_what_is_bad();
    void an_unreadable_file_gives_the_defaults();
    void what_is_kept_is_read_within_its_limits_data();
    void what_is_kept_is_read_within_its_limits();
    void a_file_unsafe_to_read_is_left_alone_data();
    void a_file_unsafe_to_read_is_left_alone();
    void the_program_starts_with_a_pipe_for_its_settings();
    void the_window_fits_on_a_screen_data();
    void the_window_fits_on_a_screen();
    void options_override_for_their_start_only_data();
    void options_override_for_their_start_only();

private:
    QTemporaryDir dir;
    // Numbers the copies that saved_and_restored() reads, so that each row gets a path no earlier
    // QSettings has opened.
    int copies = 0;
    QString file_path() const { return dir.filePath(QStringLiteral("ostrell.conf")); }
};

void TestAppSettings::saved_and_restored_data() {
    QTest::addColumn<AppSettings>("settings");
    QTest::newRow("defaults") << AppSettings{};
    QTest::newRow("every field changed") << changed_settings();
    AppSettings one_line;
    // In an INI file a list of one entry has no comma and looks like a single text, yet it must
    // come back as a list. The button has neither name nor content and must still not be dropped.
    one_line.send_history = {QStringLiteral("snap")};
    one_line.command_buttons = {{QString(), QString(), SendMode::hex, LineEnding::lf}};
    QTest::newRow("one line of history, an empty button") << one_line;
    AppSettings full;
    // 100 lines is the most history that is read back, as the row with 150 lines shows, so nothing
    // may be cut here.
    for (int k = 0; k < 100; ++k) {
        full.send_history << QStringLiteral("line %1").arg(k);
    }
    // The mode alternates and the line ending runs through the values 0 to 3: k = 5 gives hex with
    // ending 1, k = 6 gives text with ending 2.
    for (std::size_t k = 0; k < max_command_buttons; ++k) {
        full.command_buttons.push_back({QStringLiteral("b%1").arg(k), "x",
                                        k % 2 == 1 ? SendMode::hex : SendMode::text,
                                        LineEnding(k % 4)});
    }
    QTest::newRow("history and buttons full") << full;
    AppSettings special;
    // The third literal is split so that the zero escape ends before the digit; written in one
    // piece, "\01" would be a single character. The fourth is a backslash followed by x40, which
    // is how an INI file can write "@", so it would come back as "@" if its backslash were not
    // escaped.
    special.send_history = {QStringLiteral("a\0b"), QStringLiteral("@Variant(x)"),
                            QStringLiteral("\0"
                                           "1"),
                            QStringLiteral("\\x40")};
    // Sets U+0000 by hand at its two places, so the row does not depend on how a literal with a
    // zero inside becomes a QString.
    special.send_history[0][1] = QChar(0);
    special.send_history[2][0] = QChar(0);
    // QSettings marks a text that begins with "@" by doubling that sign. A port that already
    // begins with two must come back with both, not with one, and not as a size.
    special.port = QStringLiteral("@@Size(1 2)");
    QTest::newRow("texts holding U+0000 or an @") << special;
}

// Written and read again by two stores, as by two runs; writing over earlier settings leaves
// nothing of them.
void TestAppSettings::saved_and_restored() {
    QFETCH(AppSettings, settings);
    QFile::remove(file_path());
    {
        QSettings store(file_path(), QSettings::IniFormat);
        // Fills the file with three history lines, two buttons and no default value. The second
        // write must then remove the surplus: in the row with one history line, two old lines and
        // one old button have to go.
        write_settings(store, changed_settings());
        write_settings(store, settings);
        // Forces the write now, so that status() reports its outcome and the text is on disk
        // before the copy is made.
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }
    // Read from a copy: QSettings would hand the values it wrote back from its cache of the file,
    // not read them from the text, as the next run does.
    const QString next_run = dir.filePath(QStringLiteral("next-run-%1.conf").arg(++copies));
    // QFile::copy() does not overwrite and fails when the target exists, which is why the name
    // takes a new number each time.
    QVERIFY(QFile::copy(file_path(), next_run));
    QSettings store(next_run, QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.settings, settings);
}

// What makes sense is kept; what does not gets its default, and one line names it.
void TestAppSettings::nonsense_gives_the_defaults_for_what_is_bad() {
    QFile file(file_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Good and bad values are mixed within each section, so one bad key must not cost its
    // neighbours. For the switches, "maybe", "1" and "yes" are all refused, while "true" and
    // "false" pass. The position is plain text rather than a @Point, and the unquoted comma makes
    // the save folder a list of two.
    file.write(
        "[serial]\n"
        "port=/dev/ttyACM0\n"
        "baud=fast\n"
        "auto_reconnect=true\n"
        "[view]\n"
        "min_jpeg=99\n"
        "framing=sync=zz,2x2,gray8\n"
        "auto_scroll=maybe\n"
        "auto_refresh=false\n"
        "follow_newest=1\n"
        "console_since_last=yes\n"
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
    // Starts from the defaults, so each key refused above is expected at its default without being
    // listed.
    AppSettings expected;
    expected.port = QStringLiteral("/dev/ttyACM0");
    expected.auto_reconnect = true;
    expected.auto_refresh = false;
    expected.window_maximized = true;
    expected.export_folder = QStringLiteral("/tmp/out");
    expected.send_history = {QStringLiteral("only one")};
    // The second button, with its unknown mode, is left out and the third moves up behind the
    // first. Neither has an ending in the file, and both get lf.
    expected.command_buttons = {
        {QStringLiteral("Snap"), QStringLiteral("snap"), SendMode::text, LineEnding::lf},
        {QStringLiteral("Hex"), QStringLiteral("ff"), SendMode::hex, LineEnding::lf}};
    QCOMPARE(read.settings, expected);
    // The line names keys as section/key, and a bad button by its number in the file, which counts
    // from 1.
    QCOMPARE(read.problem,
             QStringLiteral("ostrell: settings in %1 make no sense (serial/baud, view/min_jpeg, "
                            "view/framing, view/auto_scroll, view/follow_newest, "
                            "view/console_since_last, window/size, window/position, "
                            "folders/save, send/buttons/2); using the defaults for them.\n")
                 .arg(file_path()));
}

void TestAppSettings::an_unreadable_file_gives_the_defaults() {
    // A folder where the file should be: no user, root included, reads settings from it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.conf")));
    const QString path = dir.filePath(QStringLiteral("folder.conf"));
    // The store is built directly here to test what read_settings() does on a read error;
    // open_settings_file() turns a folder down earlier, with another message.
    QSettings store(path, QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    QCOMPARE(read.settings, AppSettings{});
    QCOMPARE(
        read.problem,
        QStringLiteral("ostrell: cannot read the settings in %1; using the defaults.\n").arg(path));
}

void TestAppSettings::what_is_kept_is_read_within_its_limits_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("bad");  // the keys the problem line names
    QStringList lines;
    for (int k = 1; k <= 150; ++k) {
        lines << QStringLiteral("line %1").arg(k);
    }
    QTest::newRow("150 lines of history: the newest 100")
        << "[send]\nhistory=" + lines.join(", ").toUtf8() + '\n'
        << lines.mid(50) << 0 << "";
    QByteArray nine = "[send]\nbuttons\\size=9\n";
    for (int k = 1; k <= 9; ++k) {
        nine += QStringLiteral(
                    "buttons\\%1\\name=b%1\nbuttons\\%1\\mode=text\n"
                    "buttons\\%1\\content=x\n")
                    .arg(k)
                    .toUtf8();
    }
    // Eight valid buttons are kept, and the problem line names the count itself rather than the
    // ninth button.
    QTest::newRow("nine buttons: the first eight")
        << nine << QStringList() << 8 << "send/buttons/size";
    // Walked to its count, this took seconds per ten million.
    QTest::newRow("a count of 2147483647 buttons")
        << QByteArray(
               "[send]\nbuttons\\size=2147483647\nbuttons\\1\\name=b1\n"
               "buttons\\1\\mode=text\nbuttons\\1\\content=snap\n")
        << QStringList() << 1
        << "send/buttons/size, send/buttons/2, send/buttons/3, send/buttons/4, send/buttons/5, "
           "send/buttons/6, send/buttons/7, send/buttons/8";
}

void TestAppSettings::what_is_kept_is_read_within_its_limits() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, history);
    QFETCH(int, buttons);
    QFETCH(QString, bad);
    QFile out(file_path());
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(file);
    out.close();
    QSettings store(file_path(), QSettings::IniFormat);
    const SettingsRead read = read_settings(store);
    QCOMPARE(read.settings.send_history, history);
    QCOMPARE(int(read.settings.command_buttons.size()), buttons);
    // Names count from 1, so b1, b2 and so on must stand in file order; this also shows that the
    // first buttons are kept, not the last.
    for (std::size_t k = 0; k < read.settings.command_buttons.size(); ++k) {
        QCOMPARE(read.settings.command_buttons[k].name, QStringLiteral("b%1").arg(k + 1));
    }
    QCOMPARE(read.problem, bad.isEmpty() ? QString()
                                         : QStringLiteral("ostrell: settings in %1 make no sense "
                                                          "(%2); using the defaults for them.\n")
                                               .arg(file_path(), bad));
}

void TestAppSettings::a_file_unsafe_to_read_is_left_alone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("text");  // of a regular file
    QTest::addColumn<QString>("why");      // empty: read
    const QString binary = QStringLiteral("it holds a kind of value Ostrell does not write");
    QTest::newRow("missing") << "missing" << QByteArray() << "";
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << "not a regular file";
    // The path is a symbolic link here, so the check has to judge what the link leads to, not the
    // link.
    QTest::newRow("linked to /dev/zero") << "zero" << QByteArray() << "not a regular file";
    QTest::newRow("a folder") << "folder" << QByteArray() << "not a regular file";
    QTest::newRow("20 GB sparse") << "sparse" << QByteArray() << "larger than 64 MiB";
    // An int, but its length could be any; Qt decodes every value of a section it reads.
    const QByteArray variant = "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)";
    QTest::newRow("a @Variant") << "file"
                                << "[view]\nmin_jpeg=" + variant + '\n'
                                << binary;
    QTest::newRow("a @Variant in a list") << "file"
                                          << "[send]\nhistory=a, " + variant + '\n'
                                          << binary;
    QTest::newRow("a @Variant quoted") << "file"
                                       << "[send]\nhistory=\"" + variant + "\"\n"
                                       << binary;
    // The escape \x40 stands for "@" and mid(1) drops the plain one, so the text "@Variant"
    // appears nowhere in the file although a reader that decodes escapes finds it.
    QTest::newRow("a @Variant behind an escape") << "file"
                                                 << "[send]\nx=\\x40" + variant.mid(1) + '\n'
                                                 << binary;
    QTest::newRow("a @DateTime") << "file" << QByteArray("[a]\nx=@DateTime(\\0\\0\\0\\x10)\n")
                                 << binary;
    // The entries begin with two and three "@" signs. A doubled sign marks plain text, so neither
    // is a binary value and the file must be opened.
    QTest::newRow("a doubled @ is a text")
        << "file"
        << "[send]\nhistory=@" + variant + ", @@" + variant + '\n'
        << "";
    QTest::newRow("sound") << "file" << QByteArray("[serial]\nport=/dev/ttyS3\n") << "";
}

// Checked before QSettings reads it: a pipe would hold the start for ever, a large file would
// be taken in whole, and a binary value can ask for any amount of memory.
void TestAppSettings::a_file_unsafe_to_read_is_left_alone() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    // Each row gets a file of its own, named after its tag. A tag such as "linked to /dev/zero"
    // holds slashes, which would otherwise be taken for folders.
    const QString path = dir.filePath(
        QStringLiteral("unsafe-%1.conf").arg(QString(QTest::currentDataTag()).replace(u'/', u'_')));
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        // Only the sparse row grows its empty file, to 20 * 2^30 bytes that take up hardly any
        // disk space where the file system supports holes. The LL matters: 20 << 30 does not fit
        // in an int.
        QVERIFY(kind != "sparse" || file.resize(20LL << 30));
    }
    const SettingsStore opened = open_settings_file(path);
    if (why.isEmpty()) {
        // A missing file counts as readable too: it gives a store and no problem line, as on a
        // first start.
        QVERIFY(opened.store);
        QCOMPARE(opened.problem, QString());
        QCOMPARE(read_settings(*opened.store).settings.port,
                 kind == "missing"
                     ? QString()
                     : QString(kind == "file" && text.contains("ttyS3") ? "/dev/ttyS3" : ""));
        return;
    }
    // No store is handed out at all, so nothing can be written over the file through it later.
    QVERIFY(!opened.store);
    QCOMPARE(opened.problem,
             QStringLiteral("ostrell: the settings in %1 are left as they are (%2); using the "
                            "defaults.\n")
                 .arg(path, why));
}

// A pipe where the settings file belongs kept the window from ever showing; now the window
// shows with the defaults, says why once, closes on SIGTERM and leaves the pipe as it was.
void TestAppSettings::the_program_starts_with_a_pipe_for_its_settings() {
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("ostrell")));
    const QString path = config.filePath(QStringLiteral("ostrell/ostrell.conf"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the program to the temporary folder for its settings, so the test neither reads nor
    // changes those of the user who runs it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTRELL_EXECUTABLE), QStringList());
    QByteArray output;
    // Output may arrive in pieces and the awaited character is three bytes in UTF-8, so the pieces
    // are gathered before the search. qWaitFor() keeps the event loop running meanwhile and gives
    // up after ten seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += program.readAllStandardOutput();
            return output.contains("╚");
        },
        10000));
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    // Qt and the platform may write lines of their own to standard error, so only lines that begin
    // with "ostrell" are compared. Exactly one must remain, which shows that the problem is told
    // once.
    const QStringList ours = QString::fromUtf8(program.readAllStandardError())
                                 .split(u'\n')
                                 .filter(QRegularExpression(QStringLiteral("^ostrell")));
    QCOMPARE(ours, QStringList{QStringLiteral("ostrell: the settings in %1 are left as they are "
                                              "(not a regular file); using the defaults.")
                                   .arg(path)});
    // The path must still hold something other than a regular file; settings saved on exit would
    // have put one in its place.
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
}

void TestAppSettings::the_window_fits_on_a_screen_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<std::optional<QPoint>>("position");
    QTest::addColumn<QSize>("fitted_size");
    QTest::addColumn<std::optional<QPoint>>("fitted_position");
    using Place = std::optional<QPoint>;
    // Screens: 1920x1050 at 0,0 (the primary), 1280x1024 at 1920,0.
    QTest::newRow("fits: as it was")
        << QSize(1400, 900) << Place(QPoint(100, 50)) << QSize(1400, 900) << Place(QPoint(100, 50));
    // Without a position the primary screen sets the limit, and the position stays open.
    QTest::newRow("32767x32767: the primary screen")
        << QSize(32767, 32767) << Place() << QSize(1920, 1050) << Place();
    QTest::newRow("off every screen: placed by the system")
        << QSize(1400, 900) << Place(QPoint(-5000, 3000)) << QSize(1400, 900) << Place();
    // The second screen spans 1920 to 3200 across and 0 to 1024 down. A window of 1200x900 fits
    // there at most at 3200 - 1200 = 2000 and 1024 - 900 = 124.
    QTest::newRow("half off the second screen: moved onto it")
        << QSize(1200, 900) << Place(QPoint(2500, 600)) << QSize(1200, 900)
        << Place(QPoint(2000, 124));
    // The height comes down to the screen's 1024, the width only to 1400, which is still more than
    // the screen's 1280. The window therefore starts at the screen's left edge, 1920.
    QTest::newRow("larger than the second screen: as large as the default")
        << QSize(3000, 2000) << Place(QPoint(2000, 100)) << QSize(1400, 1024)
        << Place(QPoint(1920, 0));
    // The window reaches down to -300 + 600 = 300 and so still overlaps the primary screen. It is
    // moved, where the window that touches no screen loses its position.
    QTest::newRow("above the primary: moved down")
        << QSize(800, 600) << Place(QPoint(10, -300)) << QSize(800, 600) << Place(QPoint(10, 0));
}

void TestAppSettings::the_window_fits_on_a_screen() {
    QFETCH(QSize, size);
    QFETCH(std::optional<QPoint>, position);
    QFETCH(QSize, fitted_size);
    QFETCH(std::optional<QPoint>, fitted_position);
    // Starts from settings with no default values, so the comparison also shows that fitting
    // changes nothing but size and position.
    AppSettings settings = changed_settings();
    settings.window_size = size;
    settings.window_position = position;
    AppSettings expected = settings;
    expected.window_size = fitted_size;
    expected.window_position = fitted_position;
    QCOMPARE(fitted_to_screens(settings, {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)}),
             expected);
    // With no screens known there is nothing to fit to, and even a size of 32767x32767 must come
    // back unchanged.
    QCOMPARE(fitted_to_screens(settings, {}), settings);
}

void TestAppSettings::options_override_for_their_start_only_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown_port");
    QTest::addColumn<std::int64_t>("shown_baud");
    QTest::addColumn<int>("shown_min_size");
    QTest::addColumn<QString>("shown_framing");
    QTest::addColumn<QString>("kept_port");
    QTest::addColumn<std::int64_t>("kept_baud");
    QTest::addColumn<int>("kept_min_size");
    QTest::addColumn<QString>("kept_framing");
    // Stored: /dev/ttyUSB1, 123457, 100, sync-length=55AA0102,u32be,320x240,yuyv.
    const QString stored_framing = QStringLiteral("sync-length=55AA0102,u32be,320x240,yuyv");
    QTest::newRow("no options: what the window shows")
        << QStringList() << "/dev/ttyS0" << std::int64_t(9600) << 500 << "header"
        << "/dev/ttyS0" << std::int64_t(9600) << 500 << "header";
    // A shown value that still equals its option was not changed by the user, so the stored one is
    // kept: 9600 was given and 9600 is shown, so 123457 stays.
    QTest::newRow("options left as given: the stored values")
        << QStringList{"/dev/ttyS0", "--baud", "9600", "--min-size", "500", "--framing", "header"}
        << "/dev/ttyS0" << std::int64_t(9600) << 500 << "header"
        << "/dev/ttyUSB1" << std::int64_t(123457) << 100 << stored_framing;
    // Here each shown value differs from its option, 19200 against the given 9600, and so replaces
    // the stored one. The port comes as --port and the baud as -b, where the row above gives a
    // bare port and --baud.
    QTest::newRow("options the user changed: what the window shows")
        << QStringList{"--port",     "/dev/ttyS0", "-b",        "9600",
                       "--min-size", "500",        "--framing", "header"}
        << "/dev/ttyS1" << std::int64_t(19200) << 600 << "jpeg"
        << "/dev/ttyS1" << std::int64_t(19200) << 600 << "jpeg";
}

void TestAppSettings::options_override_for_their_start_only() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown_port);
    QFETCH(std::int64_t, shown_baud);
    QFETCH(int, shown_min_size);
    QFETCH(QString, kept_port);
    QFETCH(std::int64_t, kept_baud);
    QFETCH(int, kept_min_size);
    QFETCH(QString, shown_framing);
    QFETCH(QString, kept_framing);
    const ParseOutcome outcome = parse_command_line(QStringList{"ostrell"} + arguments);
    QVERIFY(outcome.options);
    const AppSettings stored = changed_settings();
    AppSettings shown = stored;
    shown.port = shown_port;
    shown.baud = shown_baud;
    shown.min_size = shown_min_size;
    shown.framing = parse_framing(shown_framing.toStdString()).framing;
    // No option in these rows concerns this field, and it is false in the stored settings, so the
    // shown value must win.
    shown.auto_scroll = true;  // and whatever else the user changed is kept
    // Built from what the window shows, so only the four fields an option can override may differ
    // from it.
    AppSettings expected = shown;
    expected.port = kept_port;
    expected.baud = kept_baud;
    expected.min_size = kept_min_size;
    expected.framing = parse_framing(kept_framing.toStdString()).framing;
    QCOMPARE(settings_to_keep(stored, shown, *outcome.options), expected);
}

// The test class has Q_OBJECT and is defined in a .cpp, so the code moc generates for it must be
// included after the class; without it the program would not link.
QTEST_MAIN(TestAppSettings)
#include "test_app_settings.moc"
