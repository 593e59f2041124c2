// A broken, half-flashed or hostile camera against the real window: the real virtual camera in
// its fault modes streams through a pseudo-terminal at full speed while the window ticks.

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

constexpr const char* unplugged_report =
    "Serial read error: the device stopped answering (unplugged?)";
// A real decode of 60000 x 60000 pixels takes 10.8 GB; the window takes about 90 MB, and
// several times that in sanitizer builds.
constexpr double most_resident_mb = 1000;
// Far beyond the ~0.25 s that stopping the reader takes; only a hang exceeds it.
constexpr qint64 disconnect_bound_ms = 1000;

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
    void unplugged_camera_reports_until_disconnect_and_a_new_one_counts_on();
    void flood_without_images_is_counted_and_capped_data();
    void flood_without_images_is_counted_and_capped();
    void decompression_bombs_are_recorded_and_refused();
    void commands_complete_while_the_stream_runs_at_full_speed();
};

void TestFaults::unplugged_camera_reports_until_disconnect_and_a_new_one_counts_on() {
    // The window first: the camera's clock starts with it.
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    CameraRun first(QStringLiteral("--fps 20 --size 320x240 --unplug-after 0.5"));
    connect_to(w, first.camsim.device());
    QCOMPARE(app.status_label->text(), QStringLiteral("Status: Connected"));

    QByteArray console;
    bool camera_ended = false;
    qint64 watched_ms = 0;
    {
        ConsoleCapture capture(stdout);
        camera_ended = first.finished();
        QElapsedTimer watch;
        watch.start();
        QTest::qWait(1000);
        watched_ms = watch.elapsed();
        console = capture.text();
    }
    QVERIFY(camera_ended);
    const QByteArray camera_output = first.camsim.process.readAllStandardOutput();
    QVERIFY2(camera_output.contains("Unplugged after"), camera_output.constData());
    const std::uint64_t counted = app.capture.stats().total_bytes;
    QVERIFY(counted > 0);
    QVERIFY(counted <= bytes_sent(camera_output).value_or(0));

    // A line about every 100 ms, neither silence nor a flood, each saying what happened.
    const QList<QByteArray> reports = read_error_lines(console);
    QVERIFY2(reports.size() >= watched_ms / 100 / 2 && reports.size() <= watched_ms / 100 * 2 + 5,
             console.constData());
    QCOMPARE(QSet<QByteArray>(reports.begin(), reports.end()), QSet<QByteArray>{unplugged_report});
    QCOMPARE(app.status_label->text(), QStringLiteral("Status: Connected"));
    QTRY_COMPARE(shown_total(w), counted);

    // Disconnect stops the reader at once, and with it the reports.
    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(app.disconnect_btn, Qt::LeftButton);
    const qint64 stop_ms = stopping.elapsed();
    QVERIFY2(stop_ms < disconnect_bound_ms, qPrintable(QString::number(stop_ms)));
    {
        ConsoleCapture capture(stdout);
        QTest::qWait(300);
        console = capture.text();
    }
    QVERIFY2(read_error_lines(console).isEmpty(), console.constData());
    QCOMPARE(app.status_label->text(), QStringLiteral("Status: Disconnected"));

    // Another camera: the count goes on from where the first left it.
    CameraRun second(
        QStringLiteral("--frames 8 --fps 50 --size 320x240 --record-stream stream.bin"));
    connect_to(w, second.camsim.device());
    QCOMPARE(app.status_label->text(), QStringLiteral("Status: Connected"));
    QVERIFY(second.finished());
    const auto total = counted + std::uint64_t(second.stream().size());
    QTRY_COMPARE(app.capture.stats().total_bytes, total);
    QTRY_COMPARE(app.stats_vars.total_bytes->text(), group_thousands(total));
    QCOMPARE(app.capture.tail_copy(second.stream().size()), second.stream());
    QVERIFY(w.dialogs->shown.isEmpty());
    QTest::mouseClick(app.disconnect_btn, Qt::LeftButton);
}

void TestFaults::flood_without_images_is_counted_and_capped_data() {
    QTest::addColumn<QString>("options");

    QTest::newRow("garbage") << "--mode garbage --seconds 2";
    QTest::newRow("start markers only") << "--mode starts --seconds 2";
    QTest::newRow("one endless image") << "--mode endless --seconds 2";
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
        totals_shown << app.stats_vars.total_bytes->text();
        largest_buffer = std::max(largest_buffer, std::size_t(app.capture.raw_copy().size()));
        QCOMPARE(app.stats_vars.jpeg_count->text(), QStringLiteral("0"));
    }
    QVERIFY(run.finished());
    QVERIFY2(totals_shown.size() >= 3, qPrintable(QStringList(totals_shown.values()).join(' ')));

    // Every byte counted, the last MiB held as sent, no image found.
    const std::uint64_t sent = bytes_sent(run.camsim.process.readAllStandardOutput()).value_or(0);
    QVERIFY(sent > 4 * max_buffer_size);
    QTRY_COMPARE(app.capture.stats().total_bytes, sent);
    QTRY_COMPARE(app.stats_vars.total_bytes->text(), group_thousands(sent));
    QCOMPARE(largest_buffer, max_buffer_size);
    QCOMPARE(app.capture.raw_copy(), stream_tail(options, sent, max_buffer_size));
    QVERIFY(app.capture.copy_images().empty());
    QCOMPARE(app.stats_vars.jpeg_count->text(), QStringLiteral("0"));
    QVERIFY(app.gallery->image_widgets.empty());
    QVERIFY(w.dialogs->shown.isEmpty());
    QTest::mouseClick(app.disconnect_btn, Qt::LeftButton);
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
        return app.gallery->image_widgets.size() == 2 &&
               std::all_of(app.gallery->image_widgets.begin(), app.gallery->image_widgets.end(),
                           [&](QWidget* entry) { return entry_text(entry) == refusal; });
    };
    QVERIFY(QTest::qWaitFor(refused, CameraRun::timeout_ms));
    QVERIFY(run.finished());
    QTRY_VERIFY(refused());
    const QList<QByteArray> pool = run.frames(QStringLiteral("pool"));
    QCOMPARE(pool.size(), 4);
    const ImageList images = app.capture.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    for (const ImageInfo& image : images) {
        QVERIFY(pool.contains(image.data));
    }
    QCOMPARE(app.stats_vars.jpeg_count->text(), QStringLiteral("2"));
    // The peak so far, bombs included: a real decode would have taken gigabytes.
    const double peak_mb = status_mb("VmHWM");
    QVERIFY2(peak_mb > 0 && peak_mb < most_resident_mb, qPrintable(QString::number(peak_mb)));
    QVERIFY(w.dialogs->shown.isEmpty());
    QTest::mouseClick(app.disconnect_btn, Qt::LeftButton);
}

void TestFaults::commands_complete_while_the_stream_runs_at_full_speed() {
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    CameraRun run(QStringLiteral("--frame-pool 4 --fps 0 --seconds 4 --record-pool pool"));
    QList<RecordingDialogs::Shown>& dialogs = w.dialogs->shown;
    connect_to(w, run.camsim.device());
    QTRY_COMPARE_WITH_TIMEOUT(app.gallery->image_widgets.size(), std::size_t(2),
                              CameraRun::timeout_ms);
    const QList<QByteArray> pool = run.frames(QStringLiteral("pool"));
    QCOMPARE(pool.size(), 4);

    QPushButton* delete_btn =
        find_button(app.gallery->image_widgets.front(), QStringLiteral("🗑️ Delete"));
    QVERIFY(delete_btn);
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
        QTest::mouseClick(app.export_btn, Qt::LeftButton);

        // Delete's click is queued: it runs once the event loop turns.
        QTest::mouseClick(delete_btn, Qt::LeftButton);
        deleted = QTest::qWaitFor([&] { return dialogs.size() == 3; });

        before_clear = app.capture.stats().total_bytes;
        QTest::mouseClick(app.clear_btn, Qt::LeftButton);
        after_clear = app.capture.stats().total_bytes;
        raw_after_clear = app.data_viewer->raw_text->text();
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
    QTRY_COMPARE(app.stats_vars.total_bytes->text(),
                 group_thousands(app.capture.stats().total_bytes));
    QCOMPARE(app.status_label->text(), QStringLiteral("Status: Connected"));
    QTRY_COMPARE(app.gallery->image_widgets.size(), std::size_t(2));
    for (const ImageInfo& image : app.capture.copy_images()) {
        QVERIFY(pool.contains(image.data));
    }
    QTest::mouseClick(app.disconnect_btn, Qt::LeftButton);
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
