#include <malloc.h>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <exception>

#include "app/app_settings.h"
#include "app/banner.h"
#include "app/command_line.h"
#include "app/display_start.h"
#include "app/ostrell_app.h"
#include "app/playback_bar.h"
#include "common/stop_signals.h"
#include "views/font_warnings.h"

namespace {

constexpr int malloc_arenas = 2;
constexpr int mapped_from_bytes = 32 * 1024;
// Half the kernel's default limit on a process's mappings, so that libraries, thread stacks and
// the decoder's buffers always find room; past it, blocks come from the arenas again.
constexpr int most_mapped_blocks = 32 * 1024;

// Where windows may go, the primary screen's area first.
QList<QRect> available_screen_areas() {
    QList<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        areas << primary->availableGeometry();
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) {
            areas << screen->availableGeometry();
        }
    }
    return areas;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread starts: glibc gives each thread that allocates an arena of its own (up
    // to eight per core), and each keeps what it once held. The reader, the decodes and the
    // tick share a few, which keeps the resident size near what is in use.
    mallopt(M_ARENA_MAX, malloc_arenas);
    // A fixed threshold: glibc raises its own to the largest block freed, after which buffers
    // and pictures of megabytes come from the arenas and stay resident there once freed. Low
    // enough for a camera's frames: they come and go by the thousand, and from an arena each
    // hole an old frame leaves fits only a smaller new one (20 to 35 MB of holes beside a full
    // History at 100 MB/s); mapped on their own, they go back whole.
    mallopt(M_MMAP_THRESHOLD, mapped_from_bytes);
    mallopt(M_MMAP_MAX, most_mapped_blocks);
    // Read before any application object, so that --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ParseOutcome outcome = parse_command_line(arguments);
    if (!outcome.options) {
        std::fputs(qUtf8Printable(outcome.message), outcome.exit_status == 0 ? stdout : stderr);
        return outcome.exit_status;
    }

    // The arguments are ours alone: Qt is given none to read as its own options.
    int qt_argc = 1;
    const std::unique_ptr<QApplication> application = open_display(qt_argc, argv);
    drop_missing_shaping_warnings();
    QWidget root;
    // Nothing is caught while the window is built: a failure there ends the program, said plainly
    // rather than as an abort.
    std::unique_ptr<OstrellApp> app;
    try {
        app = std::make_unique<OstrellApp>(&root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ostrell could not start: %s\n", e.what());
        return 1;
    }

    const std::string_view banner = banner_text();
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);

    // Ctrl+C in the terminal, or a session ending, closes the window as its close button would.
    std::unique_ptr<QSocketNotifier> stop_notifier;
    if (catch_stop_signals()) {
        stop_notifier = std::make_unique<QSocketNotifier>(stop_signal_fd(), QSocketNotifier::Read);
        QObject::connect(stop_notifier.get(), &QSocketNotifier::activated, &root,
                         [] { QApplication::quit(); });
    }

    // The settings of the last run, then the command line's for this run alone.
    // A settings file that is not safe to read is left alone: the defaults, and nothing kept.
    const SettingsStore user = open_user_settings();
    std::fputs(qUtf8Printable(user.problem), stderr);
    const SettingsRead stored = user.store ? read_settings(*user.store) : SettingsRead{};
    std::fputs(qUtf8Printable(stored.problem), stderr);
    app->apply_settings(fitted_to_screens(stored.settings, available_screen_areas()));
    root.show();
    app->apply_start_options(*outcome.options);
    // Read while the window answers; one that cannot be played is told on standard error and
    // ends the program.
    if (!outcome.options->open_path.isEmpty()) {
        const auto tell = [](const QString& text) {
            std::fprintf(stderr, "ostrell: %s\n", qUtf8Printable(text));
        };
        app->open_recording_path(outcome.options->open_path, {[tell](const QString& failure) {
                                                                  tell(failure);
                                                                  QApplication::exit(1);
                                                              },
                                                              tell});
    }
    const int status = QApplication::exec();
    app->stop_serial();
    if (!user.store) {
        return status;
    }
    QSettings& store = *user.store;
    write_settings(store,
                   settings_to_keep(stored.settings, app->current_settings(), *outcome.options));
    store.sync();
    if (store.status() != QSettings::NoError) {
        std::fprintf(stderr, "ostrell: cannot write the settings to %s\n",
                     qUtf8Printable(store.fileName()));
    }
    return status;
}
