/*
 * Drives the save, delete, clear and export commands through a test window and checks the files
 * written, the records kept, the statistics and the dialogs raised. The dialogs object records
 * what would have been shown and gives prepared answers, so a test sets the answer or path first
 * and then runs the command. Frames enter through `capture.ingest`, which turns JPEG bytes into
 * records that the commands then work on. The failure tests use real kernel conditions, such as a
 * full disk, an immutable file or a mount point, and compare the printed error with the one in the
 * error box.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "app/ostrell_app.h"
#include "common/byte_view.h"
#include "common/handler_guard.h"
#include "history/frame_history.h"
#include "history_panel/history_panel.h"
#include "picture/image_texts.h"
#include "support/app_window.h"
#include "support/console_capture.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/small_disk.h"

namespace {

using Shown = RecordingDialogs::Shown;

// Below the default minimum of 2,048 bytes, so hidden in the gallery, and above it.
const QByteArray& hidden_jpeg() {
    // Encoded on the first call and kept for the whole run, so the returned reference stays valid
    // and repeated calls give identical bytes to compare.
    static const QByteArray jpeg = encode_jpeg(solid_image({64, 48}, Qt::red), 1000);
    return jpeg;
}

// The size matters beyond the gallery's minimum: the clear test counts on exactly 5,000 bytes for
// its total.
const QByteArray& shown_jpeg() {
    static const QByteArray jpeg = encode_jpeg(solid_image({320, 240}, Qt::blue), 5000);
    return jpeg;
}

// Reduces the records to their bytes in record order, so one comparison with a list of JPEGs
// checks number, order and contents together.
QList<QByteArray> record_bytes(const OstrellApp& app) {
    QList<QByteArray> bytes;
    for (const ImageInfo& image : app.capture.copy_images()) {
        bytes << image.data;
    }
    return bytes;
}

// Lists regular files sorted by name. Folders are left out, so a folder that occupies an export
// name does not show up, and expected lists must be in name order.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Larger than the small disk below.
const QByteArray& large_jpeg() {
    // 100,000 bytes run out of room part-way through the write, while the 1,000 bytes of the
    // hidden image before it still fit.
    static const QByteArray jpeg = encode_jpeg(solid_image({320, 240}, Qt::green), 100000);
    return jpeg;
}

// Sets or clears the immutable flag of a file, which even root cannot write or replace.
bool set_immutable(const QString& path, bool immutable) {
    // Read-only access is enough for the flag calls, and is needed to clear the flag: an immutable
    // file cannot be opened for writing.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    int flags = 0;
    // The present flags are read first so that the file's other attributes survive; the comma
    // expression changes the one bit and then writes the result back. With flags 0x80000, setting
    // gives 0x80010 and clearing gives 0x80000 again. A failure at any step ends the chain with
    // false.
    const bool done = handle >= 0 && ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0);
    if (handle >= 0) {
        ::close(handle);
    }
    return done;
}

// The file is closed, and so flushed, when `file` goes out of scope, so callers can change or read
// it right after the return. A failed check returns from this helper, not from the test that
// called it.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file of `bytes` bound over `target`, which makes `target` a mount point: it reads as ever,
// but renaming anything over it fails. Needs the right to mount; `mounted` says whether it worked.
struct BoundFile {
    // `target` must already exist as a file, since a bind mount needs something of the same kind
    // to cover. The source lies in the struct's own folder, so it does not appear in a listing of
    // the target's folder. Inside the body, `target` is the parameter and `this->target` the
    // encoded member.
    BoundFile(const QString& target, const QByteArray& bytes) : target(QFile::encodeName(target)) {
        const QString source = dir.filePath(QStringLiteral("bound"));
        write_file(source, bytes);
        mounted = ::mount(QFile::encodeName(source).constData(), this->target.constData(), nullptr,
                          MS_BIND, nullptr) == 0;
    }
    // Runs before `dir` is removed. The lazy detach takes the mount out of the tree even while
    // something still has the file open.
    ~BoundFile() {
        if (mounted) {
            ::umount2(target.constData(), MNT_DETACH);
        }
    }

    QTemporaryDir dir;
    QByteArray target;
    // Stays false if the mount fails, and then the destructor unmounts nothing.
    bool mounted = false;
};

// The first entry expected from an export that has images, whether it then succeeds, fails or is
// cancelled.
const Shown folder_question{QStringLiteral("folder"), QStringLiteral("Select Save Folder"), {}};

}  // namespace

// QtTest runs a `_data` slot first and then the slot of the same name once per row. QFETCH finds
// columns by name and type, so both sides must change together.
class TestImageCommands : public QObject {
    Q_OBJECT
private slots:
    void save_writes_the_exact_bytes_data();
    void save_writes_the_exact_bytes();
    void delete_asks_first_data();
    void delete_asks_first();
    void clear_asks_first_data();
    void clear_asks_first();
    void export_without_records_warns();
    void export_cancelled_writes_nothing();
    void export_names_files_by_position_and_time_data();
    void export_names_files_by_position_and_time();
    void export_replaces_an_existing_file();
    void export_stops_at_a_file_it_cannot_write_data();
    void export_stops_at_a_file_it_cannot_write();
    void failed_write_leaves_no_trace_data();
    void failed_write_leaves_no_trace();
    void dialogs_open_where_the_user_last_chose();
};

// An empty `name` stands for a cancelled dialog, and an empty `already_there` for no earlier file.
void TestImageCommands::save_writes_the_exact_bytes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("already_there");
    QTest::newRow("new file") << "frame.jpg" << QByteArray();
    // 20,000 old bytes against 5,000 new ones: a save that overwrote without truncating would
    // leave 15,000 bytes of 'x' at the end.
    QTest::newRow("a longer file replaced") << "frame.jpg" << QByteArray(20000, 'x');
    QTest::newRow("cancelled") << "" << QByteArray();
}

void TestImageCommands::save_writes_the_exact_bytes() {
    QFETCH(QString, name);
    QFETCH(QByteArray, already_there);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!already_there.isEmpty()) {
        // The braces close the old file before the save, so its buffered bytes cannot reach the
        // disk afterwards.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(already_there);
    }
    AppWindow w;
    w.dialogs->save_path = name.isEmpty() ? QString() : path;
    w.app->save_image(shown_jpeg());

    // The file question carries no title or text here. After a cancel it must stay the sole entry:
    // neither success nor error is reported.
    QList<Shown> expected{{QStringLiteral("save"), {}, {}}};
    if (name.isEmpty()) {
        QVERIFY(files_in(dir.path()).isEmpty());
    } else {
        QCOMPARE(file_contents(path), shown_jpeg());
        expected.push_back({QStringLiteral("info"), QStringLiteral("Success"),
                            QStringLiteral("Image saved to: ") + path});
    }
    QCOMPARE(w.dialogs->shown, expected);
}

// The index counts records, including those hidden in the gallery. Deleting 0 therefore removes
// the hidden image and leaves the shown one. An index outside 0 to 1 changes nothing, even when
// the answer is yes.
void TestImageCommands::delete_asks_first_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QList<QByteArray>>("left");
    QTest::newRow("first, yes") << 0 << true << QList<QByteArray>{shown_jpeg()};
    QTest::newRow("second, yes") << 1 << true << QList<QByteArray>{hidden_jpeg()};
    QTest::newRow("no") << 0 << false << QList<QByteArray>{hidden_jpeg(), shown_jpeg()};
    QTest::newRow("below the list") << -1 << true << QList<QByteArray>{hidden_jpeg(), shown_jpeg()};
    QTest::newRow("past the end") << 2 << true << QList<QByteArray>{hidden_jpeg(), shown_jpeg()};
}

void TestImageCommands::delete_asks_first() {
    QFETCH(int, index);
    QFETCH(bool, yes);
    QFETCH(QList<QByteArray>, left);
    AppWindow w;
    // Two JPEGs back to back in one read become two records, in the order of the bytes.
    w.app->capture.ingest(byte_span(hidden_jpeg() + shown_jpeg()));
    w.dialogs->answer_yes = yes;
    w.app->delete_image(index);
    QCOMPARE(record_bytes(*w.app), left);
    // For the rows outside the list the records alone are checked; whether a question comes up is
    // left open.
    if (index == 0 || index == 1) {
        QCOMPARE(w.dialogs->shown,
                 QList<Shown>({{QStringLiteral("question"), QStringLiteral("Confirm"),
                                QStringLiteral("Are you sure you want to delete this image?")}}));
    }
}

void TestImageCommands::clear_asks_first_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestImageCommands::clear_asks_first() {
    QFETCH(bool, yes);
    AppWindow w;
    OstrellApp& app = *w.app;
    app.capture.ingest(byte_span(QByteArray("boot\n") + shown_jpeg()));
    // The views take a tick's refill once its worker is done, ticks after the one that started it.
    QVERIFY(QTest::qWaitFor([&] {
        // Each try makes one tick by hand, and `qWaitFor` processes events between tries, until
        // the text arrives or the wait times out.
        app.update_display();
        return w.data_viewer->raw_text->text().startsWith(QStringLiteral("boot\n"));
    }));
    // Kept for the "no" row, where both views must still show exactly this text after the click.
    const QString raw = w.data_viewer->raw_text->text();
    const QString hex = w.data_viewer->hex_text->text();
    QVERIFY(raw.startsWith(QStringLiteral("boot\n")));
    QVERIFY(!hex.isEmpty());
    // The 5 bytes of "boot\n" and the 5,000 of the image, with a thousands separator.
    QCOMPARE(w.stats_vars.total_bytes->text(), QStringLiteral("5,005"));
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("1"));

    // The answer must be in place before the click, because `click()` runs the handler, question
    // included, before it returns.
    w.dialogs->answer_yes = yes;
    w.clear_btn->click();
    QCOMPARE(w.dialogs->shown,
             QList<Shown>({{QStringLiteral("question"), QStringLiteral("Confirm"),
                            QStringLiteral("Are you sure you want to clear all data?")}}));
    // Checked before another tick is made, so a clear has to empty both views itself and not leave
    // that to the next refill.
    QCOMPARE(w.data_viewer->raw_text->text(), yes ? QString() : raw);
    QCOMPARE(w.data_viewer->hex_text->text(), yes ? QString() : hex);
    QCOMPARE(app.capture.has_images(), !yes);
    // The statistics wait for the next tick.
    QCOMPARE(w.stats_vars.total_bytes->text(), QStringLiteral("5,005"));
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("1"));

    app.update_display();
    QCOMPARE(w.stats_vars.total_bytes->text(), QString(yes ? "0" : "5,005"));
    QCOMPARE(w.stats_vars.jpeg_count->text(), QString(yes ? "0" : "1"));
}

void TestImageCommands::export_without_records_warns() {
    AppWindow w;
    QTemporaryDir dir;
    // A usable folder is offered so that an export going ahead by mistake would leave files here
    // for the last check to find.
    w.dialogs->folder = dir.path();
    QVERIFY(click_export_all(w.export_btn));
    // The warning is the whole list, so the check for images has to come before the folder
    // question.
    QCOMPARE(w.dialogs->shown, QList<Shown>({{QStringLiteral("warning"), QStringLiteral("Warning"),
                                              QStringLiteral("No images available for export")}}));
    QVERIFY(files_in(dir.path()).isEmpty());
}

void TestImageCommands::export_cancelled_writes_nothing() {
    AppWindow w;
    // With a record present the export gets past its "no images" warning and reaches the folder
    // question, which is cancelled because no folder was set.
    w.app->capture.ingest(byte_span(shown_jpeg()));
    QVERIFY(click_export_all(w.export_btn));
    QCOMPARE(w.dialogs->shown, QList<Shown>{folder_question});
    // An empty folder name would mean the working directory.
    QVERIFY(!QFile::exists(QStringLiteral("jpeg_1_09-05-03.jpg")));
}

// File names hold the record's position, counted from 1, and its time with dashes for colons:
// position 2 at 09:05:03 gives jpeg_2_09-05-03.jpg.
void TestImageCommands::export_names_files_by_position_and_time_data() {
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");
    // The hidden record counts too.
    QTest::newRow("one scan, one time stamp")
        << QStringList{"09:05:03"} << QList<QByteArray>{hidden_jpeg() + shown_jpeg()}
        << QStringList{"jpeg_1_09-05-03.jpg", "jpeg_2_09-05-03.jpg"}
        << QList<QByteArray>{hidden_jpeg(), shown_jpeg()};
    // A read a second later brings no frame: the image stays one record, with its own time.
    QTest::newRow("a later read, one record")
        << QStringList{"23:59:58", "23:59:59"} << QList<QByteArray>{shown_jpeg(), "x"}
        << QStringList{"jpeg_1_23-59-58.jpg"} << QList<QByteArray>{shown_jpeg()};
}

void TestImageCommands::export_names_files_by_position_and_time() {
    QFETCH(QStringList, times);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);
    AppWindow w;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        // `times` and `reads` pair up by index. The clock is set before the read because the
        // record's time is the one at its arrival, not at the export.
        w.clock.time = times[i];
        w.app->capture.ingest(byte_span(reads[i]));
    }
    QTemporaryDir dir;
    w.dialogs->folder = dir.path();
    QVERIFY(click_export_all(w.export_btn));

    // The listing is sorted as text, so `names` must be too; with ten or more records, jpeg_10
    // would come before jpeg_2.
    QCOMPARE(files_in(dir.path()), names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(file_contents(dir.filePath(names[i])), contents[i]);
    }
    QCOMPARE(w.dialogs->shown,
             QList<Shown>(
                 {folder_question,
                  {QStringLiteral("info"), QStringLiteral("Success"),
                   QStringLiteral("Exported %1 image(s) to:\n").arg(names.size()) + dir.path()}}));
}

void TestImageCommands::export_replaces_an_existing_file() {
    AppWindow w;
    w.app->capture.ingest(byte_span(shown_jpeg()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jpeg_1_09-05-03.jpg"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(20000, 'x'));
    // Closed before the export so that all 20,000 old bytes are on disk and none are flushed over
    // the new file later.
    old.close();
    w.dialogs->folder = dir.path();
    QVERIFY(click_export_all(w.export_btn));
    QCOMPARE(file_contents(path), shown_jpeg());
    QCOMPARE(w.dialogs->shown.last().kind, QStringLiteral("info"));
}

// In each row a file cannot be opened, at the second image for "name taken" and at the first for
// the others.
void TestImageCommands::export_stops_at_a_file_it_cannot_write_data() {
    QTest::addColumn<QString>("case_name");
    QTest::newRow("folder under a regular file") << "under a file";
    QTest::newRow("process file system") << "proc";
    QTest::newRow("second name taken by a folder") << "name taken";
    QTest::newRow("first name taken by a folder") << "first taken";
}

void TestImageCommands::export_stops_at_a_file_it_cannot_write() {
    QFETCH(QString, case_name);
    QTemporaryDir dir;
    QString folder = dir.path();
    if (case_name == "under a file") {
        // A path that leads through a regular file cannot be opened or created, whatever the
        // user's rights.
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        folder = plain.fileName() + QStringLiteral("/images");
    } else if (case_name == "proc") {
        // The kernel lets nobody create ordinary files here, so this fails for root as well.
        folder = QStringLiteral("/proc");
    } else {
        // A folder under the export's own file name blocks that one file. Taking the second name
        // lets the first image through; taking the first shows that the export does not skip
        // ahead.
        QVERIFY(QDir(folder).mkdir(case_name == "first taken"
                                       ? QStringLiteral("jpeg_1_09-05-03.jpg")
                                       : QStringLiteral("jpeg_2_09-05-03.jpg")));
    }
    AppWindow w;
    w.app->capture.ingest(byte_span(hidden_jpeg() + shown_jpeg()));
    w.dialogs->folder = folder;
    QByteArray printed;
    {
        ConsoleCapture console(stderr);
        QVERIFY(click_export_all(w.export_btn));
        printed = console.text();
    }

    QVERIFY2(printed.startsWith("Error in export_all_images: cannot open "), printed);
    // A single line shows that the export gave up at the first failure; in /proc, going on would
    // have failed for the second image as well.
    QCOMPARE(printed.count('\n'), 1);
    QVERIFY(printed.endsWith('\n'));
    const QString first = QStringLiteral("jpeg_1_09-05-03.jpg");
    // Cuts the reason out of the printed line: "Error in export_all_images: cannot open X: Y" and
    // its newline become "cannot open X: Y". The error box must be built from the same reason,
    // with the number of images already written.
    const QString reason = QString::fromUtf8(printed.mid(printed.indexOf("cannot ")).chopped(1));
    QCOMPARE(w.dialogs->shown,
             QList<Shown>({folder_question,
                           {QStringLiteral("error"), QStringLiteral("Error"),
                            export_failure_text(reason.toUtf8().constData(),
                                                case_name == "name taken" ? 1 : 0, folder)}}));
    if (case_name == "name taken") {
        QCOMPARE(files_in(folder), QStringList{first});  // the earlier file stays
        QCOMPARE(file_contents(dir.filePath(first)), hidden_jpeg());
    } else if (case_name == "first taken") {
        QCOMPARE(files_in(folder), QStringList());  // the records after it are not written
    } else {
        QVERIFY(!QFile::exists(QDir(folder).filePath(first)));
    }
}

// Two commands by four faults give eight rows. `verb` names the step that fails and `reason` is
// the system's error text; together with the path they form "cannot open X: Read-only file
// system".
void TestImageCommands::failed_write_leaves_no_trace_data() {
    QTest::addColumn<bool>("export_all");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("reason");
    for (const bool export_all : {false, true}) {
        const char* command = export_all ? "export" : "save";
        QTest::addRow("%s, disk full while writing", command) << export_all << "full"
                                                              << "write"
                                                              << "No space left on device";
        QTest::addRow("%s, read-only folder", command) << export_all << "read-only folder"
                                                       << "open"
                                                       << "Read-only file system";
        QTest::addRow("%s, read-only target", command) << export_all << "read-only target"
                                                       << "open"
                                                       << "Operation not permitted";
        QTest::addRow("%s, target is a mount point", command) << export_all << "mount point"
                                                              << "replace"
                                                              << "Device or resource busy";
    }
}

// Save writes the large image over `old.jpg`; Export writes the small image, then the large one
// over its own name. The large one fails; what was there stays, and no partial file is left.
void TestImageCommands::failed_write_leaves_no_trace() {
    QFETCH(bool, export_all);
    QFETCH(QString, fault);
    QFETCH(QString, verb);
    QFETCH(QString, reason);
    SmallDisk disk;
    QTemporaryDir plain_dir;
    // The other two faults use an ordinary temporary folder, so those rows do not depend on the
    // small disk being mounted.
    const bool on_small_disk = fault == "full" || fault == "read-only folder";
    if (on_small_disk && !disk.mounted) {
        QSKIP("cannot mount a small file system here");
    }
    const QString folder = on_small_disk ? disk.dir.path() : plain_dir.path();
    const QString first = QStringLiteral("jpeg_1_09-05-03.jpg");
    // The name for Save has a space and a character outside ASCII, so the path must pass through
    // the printed line and the error box undamaged. Export makes its own names, and its second one
    // is set up to fail.
    const QString failing =
        export_all ? QStringLiteral("jpeg_2_09-05-03.jpg") : QStringLiteral("old image ✓.jpg");
    const QString failing_path = QDir(folder).filePath(failing);
    const QByteArray old_bytes("the old file");
    // Has to come before the fault is set up: on a read-only disk or an immutable file this write
    // would fail itself.
    write_file(failing_path, old_bytes);
    if (fault == "read-only folder") {
        QVERIFY(disk.make_read_only());
    }
    if (fault == "read-only target") {
        QVERIFY(set_immutable(failing_path, true));
    }
    // Only the final rename fails: the file is written in full under a temporary name first.
    std::optional<BoundFile> bound;
    if (fault == "mount point") {
        // Built in place, as the struct cannot be copied. It binds the same bytes, so
        // `failing_path` still reads as `old_bytes` while the mount is up.
        bound.emplace(failing_path, old_bytes);
        if (!bound->mounted) {
            QSKIP("cannot bind-mount a file here");
        }
    }
    // Save leaves just the old file. Export also leaves its first image, unless the folder is
    // read-only and not even that can be written. The first name goes in front to match the sorted
    // listing.
    QStringList expected_files{failing};
    if (export_all && fault != "read-only folder") {
        expected_files.prepend(first);
    }

    AppWindow w;
    w.dialogs->save_path = failing_path;
    w.dialogs->folder = folder;
    // Gives the export 1,000 bytes at position 1 and 100,000 at position 2. Save is handed its
    // image directly and does not depend on these records.
    w.app->capture.ingest(byte_span(hidden_jpeg() + large_jpeg()));
    QByteArray printed;
    {
        ConsoleCapture console(stderr);
        if (export_all) {
            QVERIFY(click_export_all(w.export_btn));
        } else {
            // Save is called directly, not through a button, so the guard is put around it here,
            // with the command name that heads the printed error.
            run_guarded("save_image", [&] { w.app->save_image(large_jpeg()); });
        }
        printed = console.text();
    }
    // The results are read while the fault is still in place, and the fault is undone before the
    // comparisons. A failed comparison returns at once, and a file still immutable could not be
    // removed with its temporary folder.
    const QStringList left = files_in(folder);
    const QByteArray failing_now = file_contents(failing_path);
    if (fault == "read-only target") {
        QVERIFY(set_immutable(failing_path, false));
    }
    // Unmounts now, so the target is an ordinary file again when `plain_dir` is deleted.
    bound.reset();

    // Where Export fails at the first file, its error names that one.
    const bool fails_at_first = export_all && fault == "read-only folder";
    const QString failed_path = fails_at_first ? QDir(folder).filePath(first) : failing_path;
    // All three parts go in with one `arg` call, so a percent sign in the path is not taken for a
    // marker. A mount point gives "cannot replace X: Device or resource busy".
    const QString message = QStringLiteral("cannot %1 %2: %3").arg(verb, failed_path, reason);
    const QString box = export_all ? export_failure_text(message.toUtf8().constData(),
                                                         fails_at_first ? 0 : 1, folder)
                                   : save_failure_text(message.toUtf8().constData());
    QCOMPARE(w.dialogs->shown.last(),
             Shown({QStringLiteral("error"), QStringLiteral("Error"), box}));
    QCOMPARE(w.dialogs->shown.size(), 2);  // the folder or file question, then the error
    QCOMPARE(QString::fromUtf8(printed),
             QStringLiteral("Error in %1: %2\n")
                 .arg(export_all ? "export_all_images" : "save_image", message));
    QCOMPARE(left, expected_files);  // no temporary file left behind
    QCOMPARE(failing_now, old_bytes);
    if (expected_files.contains(first)) {
        QCOMPARE(file_contents(QDir(folder).filePath(first)), hidden_jpeg());
    }
}

// Save and Export each open in the folder last chosen for them, kept across starts through
// the window's settings; a cancelled dialog changes nothing.
void TestImageCommands::dialogs_open_where_the_user_last_chose() {
    AppWindow w;
    AppSettings settings;
    // These folders need not exist: the dialogs just record where they were asked to open.
    settings.save_folder = QStringLiteral("/last/run/saved");
    settings.export_folder = QStringLiteral("/last/run/exported");
    w.app->apply_settings(settings);
    w.app->capture.ingest(byte_span(shown_jpeg()));
    QTemporaryDir saved;
    QTemporaryDir exported;

    w.app->save_image(shown_jpeg());  // cancelled
    w.app->export_all_images();       // cancelled
    w.dialogs->save_path = saved.filePath(QStringLiteral("frame.jpg"));
    w.dialogs->folder = exported.path();
    w.app->save_image(shown_jpeg());
    QVERIFY(click_export_all(w.export_btn));
    w.app->save_image(shown_jpeg());
    QVERIFY(click_export_all(w.export_btn));
    // Three rounds of save and export. The cancelled first round and the choosing second round
    // both open in the folders from the settings, which shows that a cancel changed nothing; the
    // third opens in the folders chosen in the second. Save and Export never take each other's
    // folder.
    QCOMPARE(w.dialogs->start_folders,
             QStringList({settings.save_folder, settings.export_folder, settings.save_folder,
                          settings.export_folder, saved.path(), exported.path()}));
    const AppSettings kept = w.app->current_settings();
    // The folder of the saved file is kept, not the path of frame.jpg itself.
    QCOMPARE(kept.save_folder, saved.path());
    QCOMPARE(kept.export_folder, exported.path());

    // The History window's Save, one of the same commands, opens where the gallery's saved.
    w.app->history.add({{1, 0, 1.0, 1.1, shown_jpeg(), {}}});
    // The panel is told of the new frame by hand, so that it has one to save.
    w.history_panel->on_history_changed();
    // An empty path cancels the dialog; the folder it opened in is recorded all the same.
    w.dialogs->save_path.clear();
    w.history_panel->save_frame();
    QCOMPARE(w.dialogs->start_folders.last(), saved.path());
}

// Supplies `main` with the application object that widgets need. The moc include below is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestImageCommands)
#include "test_image_commands.moc"
