#pragma once

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ostrell_app.h"
#include "capture/port_list.h"
#include "gallery/gallery_panel.h"
#include "history_panel/history_panel.h"
#include "live/live_window.h"
#include "picture/image_preview.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"
#include "timeline/timeline_panel.h"
#include "views/data_viewer.h"
#include "views/send_bar.h"
#include "widgets/job_progress_bar.h"

// What accessibility calls `widget`, as a screen reader announces it.
inline QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The widget of type T under `parent` that accessibility names `name`, or none.
template <typename T = QWidget>
T* find_accessible(const QWidget* parent, const QString& name) {
    for (T* widget : parent->findChildren<T*>()) {
        if (accessible_name(widget) == name) {
            return widget;
        }
    }
    return nullptr;
}

// The one child of type T under `parent` named `object_name` (any, when empty); a test that
// asks for a control the window does not have ends at once, saying which.
template <typename T>
T* find_part(const QObject* parent, const char* object_name = "") {
    const QList<T*> found = parent->findChildren<T*>(QString::fromLatin1(object_name));
    if (found.size() != 1) {
        std::fprintf(stderr, "the window has %d of %s \"%s\"\n", int(found.size()),
                     T::staticMetaObject.className(), object_name);
        std::abort();
    }
    return found.front();
}

// The main window as the program builds it, with dialogs that answer as the test says, the
// serial ports the test lists and a clock that moves only by hand; its controls found by their
// object names, and its panels by their kinds. For tests linking ostrell_gui.
struct AppWindow {
    explicit AppWindow(std::vector<PortEntry> ports = {}) : ports(std::move(ports)) {}

    ManualClock clock;
    QWidget root;
    std::vector<PortEntry> ports;
    RecordingDialogs* dialogs = nullptr;
    // Made before the controls below are looked for.
    std::unique_ptr<OstrellApp> app = make_app();

    template <typename T>
    T* part(const char* object_name = "") const {
        return find_part<T>(&root, object_name);
    }

    QComboBox* const port_combo = part<QComboBox>("port_combo");
    QComboBox* const baudrate_combo = part<QComboBox>("baudrate_combo");
    QSpinBox* const min_size_spin = part<QSpinBox>("min_size_spin");
    QPushButton* const connect_btn = part<QPushButton>("connect_btn");
    QPushButton* const disconnect_btn = part<QPushButton>("disconnect_btn");
    QPushButton* const refresh_btn = part<QPushButton>("refresh_btn");
    QPushButton* const clear_btn = part<QPushButton>("clear_btn");
    QPushButton* const export_btn = part<QPushButton>("export_btn");
    QLabel* const status_label = part<QLabel>("status_label");
    QLabel* const health_label = part<QLabel>("health_label");
    struct StatsLabels {
        QLabel* total_bytes;
        QLabel* jpeg_count;
        QLabel* data_rate;
        QLabel* frames;
        QLabel* frame_rate;
        QLabel* broken_frames;
    };
    const StatsLabels stats_vars{part<QLabel>("total_bytes"), part<QLabel>("jpeg_count"),
                                 part<QLabel>("data_rate"),   part<QLabel>("frames"),
                                 part<QLabel>("frame_rate"),  part<QLabel>("broken_frames")};
    QCheckBox* const auto_scroll_btn = part<QCheckBox>("auto_scroll_btn");
    QCheckBox* const auto_refresh_btn = part<QCheckBox>("auto_refresh_btn");
    QCheckBox* const auto_reconnect_btn = part<QCheckBox>("auto_reconnect_btn");
    QPushButton* const record_btn = part<QPushButton>("record_btn");
    QLabel* const recording_label = part<QLabel>("recording_label");
    QPushButton* const timeline_btn = part<QPushButton>("timeline_btn");
    QPushButton* const open_recording_btn = part<QPushButton>("open_recording_btn");
    QComboBox* const speed_combo = part<QComboBox>("speed_combo");
    QPushButton* const pause_btn = part<QPushButton>("pause_btn");
    QPushButton* const next_frame_btn = part<QPushButton>("next_frame_btn");
    QPushButton* const history_btn = part<QPushButton>("history_btn");
    QPushButton* const live_btn = part<QPushButton>("live_btn");
    GalleryPanel* const gallery = part<GalleryPanel>();
    DataViewer* const data_viewer = part<DataViewer>();
    SendBar* const send_bar = part<SendBar>();
    TimelinePanel* const timeline = part<TimelinePanel>();
    HistoryPanel* const history_panel = part<HistoryPanel>();
    LiveWindow* const live = part<LiveWindow>();

private:
    std::unique_ptr<OstrellApp> make_app() {
        auto recording = std::make_unique<RecordingDialogs>();
        dialogs = recording.get();
        return std::make_unique<OstrellApp>(
            &root, std::move(recording), [this] { return this->ports; }, clock);
    }
};

// The preview windows open now, in no particular order.
inline std::vector<ImagePreview*> open_previews() {
    std::vector<ImagePreview*> previews;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* preview = dynamic_cast<ImagePreview*>(window)) {
            previews.push_back(preview);
        }
    }
    return previews;
}

// The push button under `parent` showing `text`.
inline QPushButton* find_button(const QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Clicks `export_button` (Export All Images) and waits until every export it started has written
// its files and shown its box.
inline bool click_export_all(QPushButton* export_button) {
    export_button->click();
    const QWidget* window = export_button->window();
    return QTest::qWaitFor([window] {
        for (const JobProgressBar* progress : window->findChildren<JobProgressBar*>()) {
            if (progress->busy()) {
                return false;
            }
        }
        return true;
    });
}
