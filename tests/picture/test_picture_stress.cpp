// Decodes of the gallery, the History window and the preview at once, while frames stream and the
// user opens, steps, clears and changes the budget; and a preview's decode read by threads that
// end between its pieces, as pooled threads end when idle. Run under ASan and TSan to see an
// image handed over unsafely.
#include <QApplication>
#include <QSpinBox>
#include <QtTest>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "gallery/gallery_panel.h"
#include "history/frame_history.h"
#include "history_panel/history_panel.h"
#include "picture/frame_commands.h"
#include "picture/image_preview.h"
#include "picture/jpeg_image.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"

namespace {

std::vector<ImagePreview*> open_previews() {
    std::vector<ImagePreview*> previews;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* preview = dynamic_cast<ImagePreview*>(window); preview && preview->isVisible()) {
            previews.push_back(preview);
        }
    }
    return previews;
}

}  // namespace

class TestPictureStress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pieces_on_threads_that_end() {
        const QByteArray jpeg = encode_jpeg(solid_image(QSize(1200, 900), QColor(40, 160, 90)));
        for (int round = 0; round < 12; ++round) {
            auto renderer = std::make_shared<JpegRenderer>(jpeg);
            const auto on_a_thread_of_its_own = [](auto piece) { std::thread(piece).join(); };
            on_a_thread_of_its_own([&] { renderer->region(QRect(100, 100, 64, 64)); });
            on_a_thread_of_its_own([&] { renderer->scaled(QSize(300, 225)); });
            on_a_thread_of_its_own(
                [&] { renderer->region(QRect(QPoint(0, 0), renderer->size())); });
            // Pieces of one renderer asked for by several threads at once take turns.
            std::vector<std::thread> askers;
            for (int k = 0; k < 6; ++k) {
                askers.emplace_back([&, k] {
                    for (int piece = 0; piece < 4; ++piece) {
                        // Sizes at other decoder scales: each replaces the decode held.
                        renderer->scaled(
                            QSize(1200 >> ((k + piece) % 4), 900 >> ((k + piece) % 4)));
                        renderer->region(QRect(10 * k, 5 * piece, 48, 48));
                    }
                });
            }
            for (std::thread& asker : askers) {
                asker.join();
            }
            // The last reference let go on one thread while another decodes.
            std::thread release([held = std::move(renderer)]() mutable { held.reset(); });
            std::thread decode([&] { QCOMPARE(decode_to_width(jpeg, 400).width(), 400); });
            release.join();
            decode.join();
        }
    }

    void panels_while_frames_stream() {
        ManualClock clock;
        CaptureState capture(clock);
        FrameHistory history;
        RecordingDialogs dialogs;
        FrameCommands commands(dialogs);
        QWidget window;
        window.resize(700, 600);
        auto* gallery = new GalleryPanel(
            capture, commands, [] { return 0; }, [] { return true; }, &window);
        gallery->resize(window.size());
        HistoryPanel panel(history, commands, clock, &window);
        window.show();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        std::vector<QByteArray> pool;
        for (int k = 0; k < 4; ++k) {
            pool.push_back(encode_jpeg(solid_image(QSize(640 + 320 * k, 480 + 240 * k),
                                                   QColor(60 * k, 200 - 40 * k, 90))));
        }
        std::minstd_rand pick(29);  // the same run every time
        std::uint64_t number = 0;
        for (int round = 1; round <= 90; ++round) {
            const QByteArray& jpeg = pool[pick() % pool.size()];
            capture.ingest(byte_span(jpeg));
            gallery->update_images_display();
            ++number;
            history.add({{number, 0, number * 0.2, number * 0.2 + 0.01, jpeg, {}}});
            panel.on_history_changed();

            if (round % 3 == 0 && !history.empty()) {
                panel.select_index(pick() % history.size());
            }
            if (round % 5 == 0 && panel.selected_frame() != nullptr) {
                ImagePreview* preview = commands.open(&window, *panel.command_frame());
                preview->resize(400, 300);
                // Several pieces asked for at once: they are made one after the other.
                preview->zoom_by(int(pick() % 6) + 1, QPoint(50, 40));
                for (int k = 0; k < 3; ++k) {
                    preview->point_at(QPoint(60 + 7 * k, 50));
                    preview->copy_image();
                }
                preview->update_image_display();
            }
            if (round % 7 == 0) {
                for (ImagePreview* preview : open_previews()) {
                    preview->close();
                }
            }
            if (round % 11 == 0) {
                panel.hide();
            } else if (round % 11 == 2) {
                panel.show();
            }
            if (round % 13 == 0) {
                panel.budget_spin->setValue(16 + round);
            }
            if (round % 17 == 0) {
                history.clear();
                capture.reset();
                panel.on_history_changed();
                gallery->update_images_display();
            }
            // Some decodes finish between frames, others are overtaken.
            static_cast<void>(
                QTest::qWaitFor([&] { return !gallery->pictures_pending(); }, int(pick() % 30)));
        }
        panel.show();
        QTRY_VERIFY_WITH_TIMEOUT(!gallery->pictures_pending() && !panel.pictures_pending(), 20000);
        for (ImagePreview* preview : open_previews()) {
            preview->close();
        }
        QTRY_VERIFY(open_previews().empty());
    }
};

QTEST_MAIN(TestPictureStress)
#include "test_picture_stress.moc"
