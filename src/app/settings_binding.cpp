/*
 * Carries one set of settings to the window's controls and back. apply() keeps a copy of what it
 * was given, and current() starts from that copy and overwrites the fields that the controls can
 * answer for. A setting with a control therefore needs a line in both: left out of current(), it
 * would come back as last applied, whatever the user changed.
 */
#include "app/settings_binding.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QSpinBox>
#include <QWidget>

#include "app/command_line.h"
#include "app/framing_choice.h"
#include "app/link_bar.h"
#include "app/playback_bar.h"
#include "app/recording_controller.h"
#include "common/option_values.h"
#include "gallery/gallery_panel.h"
#include "picture/frame_commands.h"
#include "views/console_pane.h"
#include "views/data_viewer.h"
#include "views/send_bar.h"

void SettingsBinding::apply(const AppSettings& settings) {
    applied = settings;
    // Without a stored port, the link bar keeps the choice it already has.
    if (!settings.port.isEmpty()) {
        controls.link_bar.choose_port(settings.port);
    }
    controls.link_bar.set_baud_text(QString::number(settings.baud));
    // A spin box clamps to its own range, so a size outside it comes back from current() as the
    // nearest limit, not as the value applied.
    controls.min_size.setValue(settings.min_size);
    controls.framing.choose(settings.framing);
    controls.auto_scroll.setChecked(settings.auto_scroll);
    controls.auto_refresh.setChecked(settings.auto_refresh);
    controls.auto_reconnect.setChecked(settings.auto_reconnect);
    controls.data_viewer.follow_newest_btn->setChecked(settings.follow_newest);
    controls.data_viewer.console->since_last_choice()->setChecked(settings.console_since_last);
    controls.frame_commands.save_folder = settings.save_folder;
    controls.gallery.export_folder = settings.export_folder;
    controls.recording.record_parent = settings.record_folder;
    controls.playback.open_folder = settings.open_folder;
    controls.send_bar.set_history(settings.send_history);
    controls.send_bar.set_commands(
        QList<SendCommand>(settings.command_buttons.begin(), settings.command_buttons.end()));

    QWidget& window = controls.window;
    // The size and place are set before the maximized state, so that they are what the window
    // returns to when it is restored.
    window.resize(settings.window_size);
    // A place on a screen no longer there is left to the system.
    if (settings.window_position && QGuiApplication::screenAt(*settings.window_position)) {
        window.move(*settings.window_position);
    }
    // Changes the maximized bit alone; other state bits, such as full screen, stay as they are.
    window.setWindowState(settings.window_maximized ? window.windowState() | Qt::WindowMaximized
                                                    : window.windowState() & ~Qt::WindowMaximized);
}

AppSettings SettingsBinding::current() const {
    AppSettings settings = applied;
    settings.port = controls.link_bar.port_name();
    // A baud rate the field cannot take leaves the one applied.
    if (const auto baud =
            whole_number_in(controls.link_bar.baud_text(), lowest_baud_rate, highest_baud_rate)) {
        settings.baud = std::int64_t(*baud);
    }
    settings.min_size = controls.min_size.value();
    settings.framing = controls.framing.chosen();
    settings.auto_scroll = controls.auto_scroll.isChecked();
    settings.auto_refresh = controls.auto_refresh.isChecked();
    settings.auto_reconnect = controls.auto_reconnect.isChecked();
    settings.follow_newest = controls.data_viewer.follow_newest_btn->isChecked();
    settings.console_since_last = controls.data_viewer.console->since_last_choice()->isChecked();
    settings.save_folder = controls.frame_commands.save_folder;
    settings.export_folder = controls.gallery.export_folder;
    settings.record_folder = controls.recording.record_parent;
    settings.open_folder = controls.playback.open_folder;
    settings.send_history = controls.send_bar.history();
    const QList<SendCommand> commands = controls.send_bar.commands();
    // Replaces the whole list copied from `applied`, so a command removed in the send bar does not
    // come back.
    settings.command_buttons.assign(commands.begin(), commands.end());
    const QWidget& window = controls.window;
    settings.window_maximized = window.isMaximized();
    // Maximized, the window keeps the size and place it comes back to.
    if (settings.window_maximized) {
        // While maximized, size() would give the enlarged size, and applying that later would
        // leave a restored window just as large.
        settings.window_size = window.normalGeometry().size();
    } else {
        // These match resize() and move() in apply(): the size leaves out the window's frame and
        // the position includes it on both ways, so the window does not creep from one start to
        // the next.
        settings.window_size = window.size();
        settings.window_position = window.pos();
    }
    return settings;
}
