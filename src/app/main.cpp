#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/app_settings.h"
#include "app/banner.h"
#include "app/command_line.h"
#include "app/display_start.h"
#include "app/ostrell_app.h"
#include "app/playback_bar.h"
#include "common/stop_signals.h"
#include "recording/recording_reader.h"
#include "views/font_warnings.h"

int main(int argc, char* argv[]) {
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

    // A recording that cannot be played is told before any window opens.
    std::optional<Recording> recording;
    if (!outcome.options->open_path.isEmpty()) {
        auto read = read_recording(outcome.options->open_path);
        if (const auto* failure = std::get_if<QString>(&read)) {
            std::fprintf(stderr, "ostrell: %s\n", qUtf8Printable(cannot_open_recording(*failure)));
            return 1;
        }
        recording = std::move(std::get<Recording>(read));
        if (!recording->warning.isEmpty()) {
            std::fprintf(stderr, "ostrell: %s\n", qUtf8Printable(recording->warning));
        }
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
    const std::unique_ptr<QSettings> store = open_user_settings();
    const SettingsRead stored = read_settings(*store);
    std::fputs(qUtf8Printable(stored.problem), stderr);
    app->apply_settings(stored.settings);
    root.show();
    app->apply_start_options(*outcome.options);
    if (recording) {
        app->play_recording(std::move(*recording));
    }
    const int status = QApplication::exec();
    app->stop_serial();
    write_settings(*store,
                   settings_to_keep(stored.settings, app->current_settings(), *outcome.options));
    store->sync();
    if (store->status() != QSettings::NoError) {
        std::fprintf(stderr, "ostrell: cannot write the settings to %s\n",
                     qUtf8Printable(store->fileName()));
    }
    return status;
}
