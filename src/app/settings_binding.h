#pragma once

#include "app/app_settings.h"

class DataViewer;
class FrameCommands;
class FramingChoice;
class GalleryPanel;
class LinkBar;
class PlaybackBar;
class QCheckBox;
class QSpinBox;
class QWidget;
class RecordingController;
class SendBar;

// The settings kept across starts and the window's controls that show them: each value goes to
// its control, and comes back from what the control shows.
struct WindowControls {
    QWidget& window;
    LinkBar& link_bar;
    QSpinBox& min_size;
    FramingChoice& framing;
    QCheckBox& auto_scroll;
    QCheckBox& auto_refresh;
    QCheckBox& auto_reconnect;
    DataViewer& data_viewer;
    GalleryPanel& gallery;
    FrameCommands& frame_commands;
    RecordingController& recording;
    PlaybackBar& playback;
    SendBar& send_bar;
};

class SettingsBinding {
public:
    explicit SettingsBinding(const WindowControls& controls) : controls(controls) {}

    // Shows `settings` in the controls; a window place on no screen is left to the system.
    void apply(const AppSettings& settings);
    // What the controls show, with the values of the settings last applied that no control
    // holds, or that a control cannot take (a Baud Rate that is no rate).
    AppSettings current() const;

private:
    WindowControls controls;
    AppSettings applied;
};
