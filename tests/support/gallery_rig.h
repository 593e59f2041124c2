#pragma once

#include <QGridLayout>
#include <QWidget>
#include <QtTest>

#include "capture/capture_state.h"
#include "gallery/gallery_panel.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"

// Rebuilds the gallery and waits until every entry shows its picture or its failure: pictures
// are decoded on a worker.
inline bool rebuild_and_wait(GalleryPanel& gallery) {
    gallery.update_images_display();
    return QTest::qWaitFor([&] { return !gallery.pictures_pending(); });
}

// The gallery panel alone in a window of its own, on its own capture state, with dialogs that
// answer as the test says and the two settings it reads as plain values. For tests linking
// ostrell_gallery.
struct GalleryRig {
    GalleryRig() {
        window.resize(700, 600);
        auto* layout = new QGridLayout(&window);
        gallery = new GalleryPanel(
            capture, commands, [this] { return min_size; }, [this] { return auto_scroll; },
            &window);
        layout->addWidget(gallery, 0, 0);
    }

    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    ManualClock clock;
    CaptureState capture{clock};
    RecordingDialogs dialogs;
    FrameCommands commands{dialogs};
    int min_size = 2048;
    bool auto_scroll = true;
    QWidget window;
    GalleryPanel* gallery = nullptr;
};
