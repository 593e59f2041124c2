// A broken, half-flashed or hostile camera against the real window: the real virtual camera in
// its fault modes streams through a pseudo-terminal at full speed while the window ticks.

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "camsim/camsim_options.h"
#include "camsim/frame_stream.h"
#include "camsim/stream_faults.h"
#include "capture/capture_state.h"
#include "common/number_format.h"
#include "support/app_window.h"
#include "support/camera_run.h"
#include "support/console_capture.h"
#include "support/file_contents.h"
#include "support/process_memory.h"

namespace {

// A real decode of 60000 x 60000 pixels takes 10.8 GB; the window takes about 90 MB, and
// several times that in sanitizer builds.
constexpr double most_resident_mb = 2500;

// The last `count` of the first `total` bytes the camera sends with `options`: its boot lines,
// then its fault stream. Made piece by piece, so a long stream never sits in memory whole.
QByteArray stream_tail(const QString& options, std::uint64_t total, std::uint64_t count) {
    const CamsimOptions parsed =
        parse_camsim_options(QStringList{"ostrell-camsim"} + options.split(' ')).options;
    QByteArray tail = boot_text(parsed);
    FaultStream faults(parsed);
    constexpr std::uint64_t piece = 1 << 20;
    for (std::uint64_t made = std::uint64_t(tail.size()); made < total;) {
        const std::uint64_t size = std::min(piece, total - made);
        tail = tail.right(qsizetype(count)) + faults.next(qsizetype(size));
        made += size;
    }
    return tail.right(qsizetype(std::min(count, total)));
}

// The text of a gallery entry's first label: the failure, when its picture could not be made.
QString entry_text(QWidget* entry) {
    const QList<QLabel*> labels = entry->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.constFirst()->text();
}

// The lines of `console` that report a failed read, whatever the reason.
QList<QByteArray> read_error_lines(const QByteArray& console) {
    QList<QByteArray> reports;
    for (const QByteArray& line : console.split('\n')) {
        if (line.startsWith("Serial read error: ")) {
            reports << line;
        }
    }
    return reports;
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void unplugged_camera_ends_the_link_and_comes_back_when_asked();
    void flood_without_images_is_counted_and_capped_data();
    void flood_without_images_is_counted_and_capped();
    void decompression_bombs_are_recorded_and_refused();
    void commands_complete_while_the_stream_runs_at_full_speed();
};

void TestFaults::unplugged_camera_ends_the_link_and_comes_back_when_asked() {
    // The window first: the camera's clock starts with it.
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    CameraRun first(QStringLiteral("--fps 20 --size 320x240 --unplug-after 0.5"));
    connect_to(w, first.camsim.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));

    // Pulled: the link ends as Disconnect ends it, with one box and one line, not a line every
    // 100 ms.
    QByteArray out;
    QByteArray err;
    QString box;
    bool camera_ended = false;
    {
        ConsoleCapture out_capture(stdout);
        ConsoleCapture err_capture(stderr);
        camera_ended = first.finished();
        box = lost_the_camera(w);
        QTest::qWait(300);
        out = out_capture.text();
        err = err_capture.text();
    }
    QVERIFY(camera_ended);
    const QString lost = QStringLiteral("Connection lost: %1: the device is gone (unplugged?)")
                             .arg(first.camsim.device());
    QCOMPARE(box, lost);
    QCOMPARE(err.count("Connection lost: "), 1);
    QVERIFY2(err.contains(lost.toUtf8()), err.constData());
    QVERIFY2(read_error_lines(out).isEmpty(), out.constData());
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(!w.disconnect_btn->isEnabled());
    const QByteArray camera_output = first.camsim.process.readAllStandardOutput();
    QVERIFY2(camera_output.contains("Unplugged after"), camera_output.constData());
    const std::uint64_t counted = app.capture.stats().total_bytes;
    QVERIFY(counted > 0);
    QVERIFY(counted <= bytes_sent(camera_output).value_or(0));
    QTRY_COMPARE(shown_total(w), counted);

    // With Auto Reconnect, a camera that comes back on the same path is read again, without a
    // box, and the count goes on from the old total.
    w.auto_reconnect_btn->setChecked(true);
    CameraRun second(
        QStringLiteral("--fps 20 --size 320x240 --frames 50 --unplug-after 0.5 "
                       "--reconnect-after 1 --record-stream stream.bin"));
    const QString link = second.dir.filePath(QStringLiteral("camera"));
    connect_to(w, link);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    const QString waiting = QStringLiteral("Status: Waiting for ") + link;
    QVERIFY(QTest::qWaitFor([&] { return w.status_label->text() == waiting; },
                            CameraRun::timeout_ms));
    QCOMPARE(w.status_label->palette().color(QPalette::WindowText), QColor(0xC0, 0x80, 0x00));
    // Waiting is no link yet: another port can be connected at once.
    QVERIFY(w.connect_btn->isEnabled());
    QVERIFY(w.disconnect_btn->isEnabled());
    QVERIFY(QTest::qWaitFor(
        [&] { return w.status_label->text() == QStringLiteral("Status: Connected"); },
        CameraRun::timeout_ms));
    QVERIFY(second.finished());
    const QByteArray stream = second.stream();
    QVERIFY(QTest::qWaitFor([&] { return w.status_label->text() == waiting; },
                            CameraRun::timeout_ms));
    QVERIFY(w.dialogs->shown.isEmpty());
    const std::uint64_t total = app.capture.stats().total_bytes;
    QVERIFY(total > counted + 100000);
    QVERIFY(total <= counted + std::uint64_t(stream.size()));
    // What was sent last arrived, in order.
    QCOMPARE(app.capture.tail_copy(20000), stream.right(20000));

    // Disconnect ends the waiting.
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    QTest::qWait(600);
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Disconnected"));
    QVERIFY(w.connect_btn->isEnabled());
}

void TestFaults::flood_without_images_is_counted_and_capped_data() {
    QTest::addColumn<QString>("options");

    QTest::newRow("garbage") << "--mode garbage --seconds 3";
    QTest::newRow("start markers only") << "--mode starts --seconds 3";
    QTest::newRow("one endless image") << "--mode endless --seconds 3";
}

void TestFaults::flood_without_images_is_counted_and_capped() {
    QFETCH(QString, options);

    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    CameraRun run(options);
    connect_to(w, run.camsim.device());

    // The refresh tick keeps going while the flood lasts: the total shown moves on. (The test's
    // clock stands still, so the rate stays 0.)
    QSet<QString> totals_shown;
    std::size_t largest_buffer = 0;
    QElapsedTimer flooding;
    flooding.start();
    while (run.camsim.process.state() != QProcess::NotRunning &&
           flooding.elapsed() < CameraRun::timeout_ms) {
        QTest::qWait(50);
        totals_shown << w.stats_vars.total_bytes->text();
        largest_buffer = std::max(largest_buffer, std::size_t(app.capture.raw_copy().size()));
        QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("0"));
    }
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    QVERIFY2(totals_shown.size() >= 3, qPrintable(QStringList(totals_shown.values()).join(' ')));

    // Every byte counted, the last MiB held as sent, no image found.
    const std::uint64_t sent = bytes_sent(run.camsim.process.readAllStandardOutput()).value_or(0);
    QVERIFY(sent > 2 * max_buffer_size);  // the buffer was cut, and more than once
    QTRY_COMPARE(app.capture.stats().total_bytes, sent);
    QTRY_COMPARE(w.stats_vars.total_bytes->text(), group_thousands(sent));
    QCOMPARE(largest_buffer, max_buffer_size);
    QCOMPARE(app.capture.raw_copy(), stream_tail(options, sent, max_buffer_size));
    QVERIFY(app.capture.copy_images().empty());
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("0"));
    QVERIFY(w.gallery->image_widgets.empty());
    QVERIFY(w.dialogs->shown.isEmpty());
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
}

void TestFaults::decompression_bombs_are_recorded_and_refused() {
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    CameraRun run(
        QStringLiteral("--mode bombs --frame-pool 4 --fps 0 --seconds 2 --record-pool pool"));
    connect_to(w, run.camsim.device());

    // Records are made, since each bomb is complete, and the gallery refuses to decode them.
    const QString refusal = QStringLiteral(
        "[Image load failed: Image too large: 60000 x 60000 pixels (limit 100 megapixels)]");
    const auto refused = [&] {
        return w.gallery->image_widgets.size() == 2 &&
               std::all_of(w.gallery->image_widgets.begin(), w.gallery->image_widgets.end(),
                           [&](QWidget* entry) { return entry_text(entry) == refusal; });
    };
    QVERIFY(QTest::qWaitFor(refused, CameraRun::timeout_ms));
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    QTRY_VERIFY(refused());
    const QList<QByteArray> pool = run.frames(QStringLiteral("pool"));
    QCOMPARE(pool.size(), 4);
    const ImageList images = app.capture.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    for (const ImageInfo& image : images) {
        QVERIFY(pool.contains(image.data));
    }
    QCOMPARE(w.stats_vars.jpeg_count->text(), QStringLiteral("2"));
    // The peak so far, bombs included: a real decode would have taken gigabytes.
    const double peak_mb = status_mb("VmHWM");
    QVERIFY2(peak_mb > 0 && peak_mb < most_resident_mb, qPrintable(QString::number(peak_mb)));
    QVERIFY(w.dialogs->shown.isEmpty());
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
}

void TestFaults::commands_complete_while_the_stream_runs_at_full_speed() {
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    CameraRun run(QStringLiteral("--frame-pool 4 --fps 0 --seconds 4 --record-pool pool"));
    QList<RecordingDialogs::Shown>& dialogs = w.dialogs->shown;
    connect_to(w, run.camsim.device());
    QTRY_COMPARE_WITH_TIMEOUT(w.gallery->image_widgets.size(), std::size_t(2),
                              CameraRun::timeout_ms);
    const QList<QByteArray> pool = run.frames(QStringLiteral("pool"));
    QCOMPARE(pool.size(), 4);

    QByteArray errors;
    bool deleted = false;
    bool counting_again = false;
    std::uint64_t before_clear = 0;
    std::uint64_t after_clear = 0;
    QString raw_after_clear;
    QTemporaryDir exported;
    {
        // Handlers report their failures on standard error.
        ConsoleCapture capture(stderr);
        w.dialogs->folder = exported.path();
        QVERIFY(click_export_all(w.export_btn));

        // Found once the export is done: the gallery rebuilds while it runs. Delete's click is
        // queued: it runs once the event loop turns.
        QPushButton* delete_btn =
            find_button(w.gallery->image_widgets.front(), QStringLiteral("🗑️ Delete"));
        QVERIFY(delete_btn);
        QTest::mouseClick(delete_btn, Qt::LeftButton);
        deleted = QTest::qWaitFor([&] { return dialogs.size() == 3; });

        before_clear = app.capture.stats().total_bytes;
        QTest::mouseClick(w.clear_btn, Qt::LeftButton);
        after_clear = app.capture.stats().total_bytes;
        raw_after_clear = w.data_viewer->raw_text->text();
        counting_again =
            QTest::qWaitFor([&] { return app.capture.stats().total_bytes > after_clear; });
        errors = capture.text();
    }
    QVERIFY2(errors.isEmpty(), errors.constData());
    QVERIFY(deleted);
    QVERIFY(counting_again);
    QCOMPARE(dialogs.size(), 4);
    QCOMPARE(dialogs[0].kind, QStringLiteral("folder"));
    QCOMPARE(dialogs[1], (RecordingDialogs::Shown{
                             QStringLiteral("info"), QStringLiteral("Success"),
                             QStringLiteral("Exported 2 image(s) to:\n") + exported.path()}));
    const QDir exported_dir(exported.path());
    const QStringList files = exported_dir.entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    for (const QString& name : files) {
        QVERIFY2(pool.contains(file_contents(exported_dir.filePath(name))), qPrintable(name));
    }
    QCOMPARE(dialogs[2].text, QStringLiteral("Are you sure you want to delete this image?"));
    QCOMPARE(dialogs[3].text, QStringLiteral("Are you sure you want to clear all data?"));

    // Clear starts the count again from 0 while the reader goes on.
    QVERIFY(before_clear > max_buffer_size);
    QVERIFY(after_clear < before_clear);
    QVERIFY(raw_after_clear.isEmpty());
    QVERIFY(run.finished());
    const std::uint64_t sent = bytes_sent(run.camsim.process.readAllStandardOutput()).value_or(0);
    QVERIFY(app.capture.stats().total_bytes <= sent - before_clear);
    QTRY_COMPARE(w.stats_vars.total_bytes->text(),
                 group_thousands(app.capture.stats().total_bytes));
    QVERIFY(!lost_the_camera(w).isEmpty());
    QTRY_COMPARE(w.gallery->image_widgets.size(), std::size_t(2));
    for (const ImageInfo& image : app.capture.copy_images()) {
        QVERIFY(pool.contains(image.data));
    }
    QTest::mouseClick(w.disconnect_btn, Qt::LeftButton);
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
