// The soak: the virtual camera streams a pool of frames at full speed into the connected window,
// offscreen with its refresh tick running, for a long run (an hour unless told). At every check
// it prints whether Ostrell has counted all the camera reported sending, its resident memory and
// the change since the first check, and whether Export All writes frames byte for byte. Not part
// of the test suite: scripts/soak.sh builds and runs it.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ostrell_app.h"
#include "camsim/camsim_process.h"
#include "command_line.h"
#include "common/number_format.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/process_memory.h"
#include "support/recording_dialogs.h"

namespace {

// About 50 KB a frame; eight distinct frames, each sent over and over.
constexpr const char* frame_size = "1280x960";
constexpr int pool_frames = 8;
constexpr double growth_bound_mb = 20;
// Ostrell must count what the camera last reported within this, or its reader has stalled.
constexpr int catch_up_ms = 10000;
// At its end the camera waits for the reader to take the rest; beyond this the run has failed.
constexpr int end_patience_ms = 60000;
// Enough of the camera's output to hold its last lines.
constexpr qsizetype kept_output = 64 * 1024;

std::string grouped(std::uint64_t value) {
    return group_thousands(value).toStdString();
}

// Runs the event loop, and with it the refresh tick, until `done` holds; false after `ms`.
bool run_events_until(const std::function<bool()>& done, qint64 ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= ms) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class Soak {
public:
    Soak(QWidget& root, OstrellApp& app, RecordingDialogs& dialogs, CamsimProcess& camera,
         QList<QByteArray> pool)
        : root(root), app(app), dialogs(dialogs), camera(camera), pool(std::move(pool)) {
        camera_output = camera.process.readAllStandardOutput();
        QObject::connect(&camera.process, &QProcess::readyReadStandardOutput, [this] {
            camera_output =
                (camera_output + this->camera.process.readAllStandardOutput()).right(kept_output);
        });
    }

    // One check while the camera streams, `elapsed_s` seconds into the run.
    void check_running(qint64 elapsed_s) {
        const std::uint64_t reported = latest_progress(camera_output).value_or(0);
        const bool caught_up = run_events_until(
            [&] { return app.capture.stats().total_bytes >= reported; }, catch_up_ms);
        const std::uint64_t counted = app.capture.stats().total_bytes;
        const std::uint64_t shown =
            find_part<QLabel>(&root, "total_bytes")->text().remove(u',').toULongLong();
        fail_unless(caught_up, "Ostrell did not count what the camera reported within 10 s");
        fail_unless(counted > last_counted, "Ostrell's count stopped rising");
        fail_unless(shown > last_counted, "the window stopped refreshing its statistics");
        last_counted = counted;
        std::printf("%6lld s  camera's last report %s B sent, Ostrell counted %s B%s  ", elapsed_s,
                    grouped(reported).c_str(), grouped(counted).c_str(),
                    caught_up ? "" : " (BEHIND)");
        check_memory_and_export();
    }

    // The last check, once the camera has ended and the reader has stopped: every byte the
    // camera sent must have been counted.
    void check_end(qint64 elapsed_s, std::optional<std::uint64_t> sent) {
        const std::uint64_t counted = app.capture.stats().total_bytes;
        fail_unless(sent.has_value(), "the camera did not report what it sent");
        lost = static_cast<long long>(sent.value_or(0)) - static_cast<long long>(counted);
        fail_unless(lost == 0, "bytes were lost");
        last_counted = counted;
        std::printf("%6lld s  camera sent %s B, Ostrell counted %s B, lost %lld  ", elapsed_s,
                    grouped(sent.value_or(0)).c_str(), grouped(counted).c_str(), lost);
        check_memory_and_export();
    }

    // The summary; true when every check passed.
    bool summary(qint64 elapsed_s) const {
        std::printf("\nSummary: %lld s, %s bytes counted (%.1f MB/s), %lld lost\n", elapsed_s,
                    grouped(last_counted).c_str(),
                    elapsed_s > 0
                        ? static_cast<double>(last_counted) / 1e6 / static_cast<double>(elapsed_s)
                        : 0.0,
                    lost);
        std::printf(
            "  resident memory: %.1f MB at the first check, %.1f MB at the last, most "
            "growth %+.1f MB (bound %.0f MB)\n",
            first_resident_mb.value_or(0), last_resident_mb, most_growth_mb, growth_bound_mb);
        std::printf("  Export All: %d exports, %d files, %d of them byte for byte pool frames\n",
                    exports, exported_files, good_files);
        for (const std::string& failure : failures) {
            std::printf("  FAILED: %s\n", failure.c_str());
        }
        std::printf("%s\n", failures.empty() ? "PASSED" : "FAILED");
        std::fflush(stdout);
        return failures.empty();
    }

    QByteArray output() const { return camera_output; }

private:
    void check_memory_and_export() {
        const double resident_mb = status_mb("VmRSS");
        if (!first_resident_mb) {
            first_resident_mb = resident_mb;
        }
        last_resident_mb = resident_mb;
        const double growth_mb = resident_mb - *first_resident_mb;
        most_growth_mb = std::max(most_growth_mb, growth_mb);
        fail_unless(growth_mb <= growth_bound_mb, "resident memory grew beyond the bound");

        QTemporaryDir folder;
        dialogs.folder = folder.path();
        dialogs.shown.clear();
        fail_unless(click_export_all(find_part<QPushButton>(&root, "export_btn")), "Export All did not end");
        const QDir dir(folder.path());
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        const auto good = std::count_if(files.begin(), files.end(), [&](const QString& name) {
            return pool.contains(file_contents(dir.filePath(name)));
        });
        const bool reported =
            !dialogs.shown.isEmpty() &&
            dialogs.shown.back().text ==
                QStringLiteral("Exported %1 image(s) to:\n%2").arg(files.size()).arg(folder.path());
        ++exports;
        exported_files += static_cast<int>(files.size());
        good_files += static_cast<int>(good);
        fail_unless(!files.isEmpty() && good == files.size() && reported,
                    "Export All wrote a file that is not a pool frame, or none");
        std::printf("resident %.1f MB (%+.1f)  Export All: %lld of %lld files good\n", resident_mb,
                    growth_mb, static_cast<long long>(good), static_cast<long long>(files.size()));
        std::fflush(stdout);
    }

    void fail_unless(bool ok, const std::string& failure) {
        if (!ok && std::find(failures.begin(), failures.end(), failure) == failures.end()) {
            failures.push_back(failure);
        }
    }

    QWidget& root;
    OstrellApp& app;
    RecordingDialogs& dialogs;
    CamsimProcess& camera;
    QList<QByteArray> pool;
    QByteArray camera_output;
    std::uint64_t last_counted = 0;
    std::optional<double> first_resident_mb;
    double last_resident_mb = 0;
    double most_growth_mb = 0;
    long long lost = 0;
    int exports = 0;
    int exported_files = 0;
    int good_files = 0;
    std::vector<std::string> failures;
};

int run_soak(int seconds, int check_every) {
    QTemporaryDir dir;
    const QString pool_dir = dir.filePath(QStringLiteral("pool"));
    CamsimProcess camera(
        QStringLiteral(OSTRELL_CAMSIM),
        {"--fps", "0", "--frame-pool", QString::number(pool_frames), "--size", frame_size,
         "--seconds", QString::number(seconds), "--progress-every", "1", "--record-pool", pool_dir,
         "--link", dir.filePath(QStringLiteral("camera"))});
    if (camera.device().isEmpty()) {
        std::fprintf(stderr, "ostrell_soak: the virtual camera did not start: %s\n",
                     camera.process.readAllStandardError().constData());
        return 1;
    }
    QList<QByteArray> pool;
    for (const QString& name : QDir(pool_dir).entryList(QDir::Files, QDir::Name)) {
        pool << file_contents(QDir(pool_dir).filePath(name));
    }

    auto recording = std::make_unique<RecordingDialogs>();
    RecordingDialogs& dialogs = *recording;
    QWidget root;
    OstrellApp app(&root, std::move(recording));
    root.show();
    Soak soak(root, app, dialogs, camera, pool);

    std::printf(
        "Soak: the virtual camera (%s frames from a pool of %d, --fps 0, no byte-rate "
        "limit) into the connected window (offscreen, refresh tick running) for %d s, a "
        "check every %d s; B = bytes, MB = 1e6 bytes\n\n",
        frame_size, pool_frames, seconds, check_every);
    std::fflush(stdout);
    QElapsedTimer clock;
    find_part<QComboBox>(&root, "port_combo")->setCurrentText(camera.device());
    clock.start();
    find_part<QPushButton>(&root, "connect_btn")->click();
    if (!find_part<QPushButton>(&root, "disconnect_btn")->isEnabled()) {
        std::fprintf(stderr, "ostrell_soak: cannot connect to %s\n",
                     qUtf8Printable(camera.device()));
        return 1;
    }

    const auto camera_running = [&] { return camera.process.state() != QProcess::NotRunning; };
    for (qint64 due_s = check_every; due_s < seconds; due_s += check_every) {
        run_events_until([&] { return clock.elapsed() >= due_s * 1000 || !camera_running(); },
                         due_s * 1000 + end_patience_ms);
        if (!camera_running()) {
            break;
        }
        soak.check_running(clock.elapsed() / 1000);
    }
    run_events_until([&] { return !camera_running(); },
                     seconds * 1000 - clock.elapsed() + end_patience_ms);
    // The camera has drained the line before ending: stop the reader before it reports the
    // line's end again and again.
    find_part<QPushButton>(&root, "disconnect_btn")->click();
    const qint64 elapsed_s = clock.elapsed() / 1000;
    soak.check_end(elapsed_s, bytes_sent(soak.output()));
    const QByteArray output = soak.output();
    std::printf("  camera: %s", output.mid(output.indexOf("Sent ")).constData());
    return soak.summary(elapsed_s) ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    draw_offscreen_unless_told();
    QApplication application(argc, argv);

    const QCommandLineOption seconds_option(QStringLiteral("seconds"),
                                            QStringLiteral("Length of the run; default 3600."),
                                            QStringLiteral("N"), QStringLiteral("3600"));
    const QCommandLineOption check_option(QStringLiteral("check-every"),
                                          QStringLiteral("Seconds between checks; default 60."),
                                          QStringLiteral("N"), QStringLiteral("60"));
    const BenchCommandLine command_line(
        QStringLiteral(
            "Streams the virtual camera at full speed into the connected window for a long run\n"
            "and checks at intervals that no byte is lost, that resident memory stays flat (at\n"
            "most 20 MB above the first check) and that Export All writes the camera's frames\n"
            "byte for byte. Exits 1 when a check failed."),
        {seconds_option, check_option});
    // A week at most: far beyond any soak, far from overflow.
    constexpr long long longest = 7 * 24 * 3600;
    const auto seconds = static_cast<int>(command_line.number(seconds_option, 1, longest));
    const auto check_every = static_cast<int>(command_line.number(check_option, 1, longest));
    return run_soak(seconds, check_every);
}
