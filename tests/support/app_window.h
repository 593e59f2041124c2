#pragma once

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <vector>

#include "app/ostrell_app.h"
#include "capture/serial_source.h"
#include "gallery/gallery_panel.h"
#include "picture/image_preview.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"
#include "views/data_viewer.h"
#include "widgets/job_progress_bar.h"

// The main window as the program builds it, with dialogs that answer as the test says, the
// serial ports the test lists and a clock that moves only by hand. For tests linking ostrell_gui.
struct AppWindow {
    explicit AppWindow(std::vector<PortEntry> ports = {}) : ports(std::move(ports)) {
        auto recording = std::make_unique<RecordingDialogs>();
        dialogs = recording.get();
        app = std::make_unique<OstrellApp>(
            &root, std::move(recording), [this] { return this->ports; }, clock);
    }

    ManualClock clock;
    QWidget root;
    std::vector<PortEntry> ports;
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<OstrellApp> app;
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
