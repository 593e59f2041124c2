#include "tick_bench.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/ostrell_app.h"
#include "support/app_window.h"
#include "capture/clock.h"
#include "common/byte_view.h"
#include "gui_timing.h"
#include "views/data_viewer.h"

namespace {

// The tick when the gallery reuses its images, and when it decodes new ones.
constexpr double same_images_target_ms = 5.0;
constexpr double new_images_target_ms = 40.0;
constexpr double idle_tick_target_ms = 1.0;
constexpr int frame_width = 1600;
constexpr int frame_height = 1200;

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A camera frame with texture, so that it encodes to a realistic size.
QByteArray camera_jpeg(int seed) {
    QImage image(frame_width, frame_height, QImage::Format_RGB888);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < frame_height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < frame_width; ++x) {
            const int noise = static_cast<int>(random.bounded(6));
            line[3 * x] = static_cast<uchar>((x * 255 / frame_width + seed * 40 + noise) & 0xFF);
            line[3 * x + 1] = static_cast<uchar>((y * 255 / frame_height + noise) & 0xFF);
            line[3 * x + 2] = static_cast<uchar>(((x + y) / 8 + noise) & 0xFF);
        }
    }
    QPainter painter(&image);
    painter.setFont(QFont(QStringLiteral("Sans"), 64));
    painter.drawText(QRect(0, 0, frame_width, frame_height), Qt::AlignCenter,
                     QStringLiteral("frame %1").arg(seed));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return jpeg;
}

// A full buffer: JPEG-like bytes ending with two real frames, so two records are held.
QByteArray full_buffer(int seed) {
    const QByteArray first = camera_jpeg(seed);
    const QByteArray second = camera_jpeg(seed + 1);
    QByteArray buffer;
    QRandomGenerator random(static_cast<quint32>(seed));
    while (buffer.size() + first.size() + second.size() < qsizetype(max_buffer_size)) {
        // Entropy-coded-like filler: no markers, so the two frames are the only images.
        const auto byte = static_cast<char>(random.bounded(0xFF));
        buffer.append(byte);
    }
    return buffer + first + second;
}

}  // namespace

bool run_tick_bench(int repeats) {
    QWidget root;
    OstrellApp app(&root);
    root.show();
    QApplication::processEvents();

    // Two buffers with different frames: fed in turn, every tick meets images it has not shown.
    const QByteArray buffers[] = {full_buffer(1), full_buffer(3)};
    for (const QByteArray& buffer : buffers) {
        if (buffer.size() != qsizetype(max_buffer_size)) {
            std::fprintf(stderr, "ostrell_bench: frames too large for the buffer (%lld bytes)\n",
                         static_cast<long long>(buffer.size()));
            return false;
        }
    }

    std::printf(
        "Refresh tick on the GUI thread (offscreen), full 1 MiB buffer, two %dx%d JPEG "
        "records of %lld and %lld bytes, median of %d ticks\n\n",
        frame_width, frame_height, static_cast<long long>(camera_jpeg(1).size()),
        static_cast<long long>(camera_jpeg(2).size()), repeats);

    for (const bool new_images : {false, true}) {
        std::vector<double> gallery, take, whole, paint, worker;
        int loads = 0;
        // Each load holds the images of the other buffer than the load before, or the same;
        // the buffer is new to the text views every time.
        const auto load_next = [&] {
            const QByteArray& buffer = buffers[new_images ? loads++ % 2 : 0];
            app.capture.reset();
            app.capture.ingest(byte_span(buffer));
        };
        DataViewer& viewer = *find_part<DataViewer>(&root);
        for (int r = 0; r < repeats; ++r) {
            load_next();
            whole.push_back(time_ms([&] { app.update_display(); }));
            // The views take the worker's result after the tick, on this thread; the wait for
            // the worker is not the GUI thread's time.
            for (bool taken = false; !taken;) {
                const double ms = time_ms([&] { taken = viewer.finish_refresh(); });
                if (taken) {
                    take.push_back(ms);
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            paint.push_back(time_ms([&] { paint_pending(root); }));
            worker.push_back(time_ms([&] {
                DataViewer::make_refill(app.capture.raw_copy(), viewer.raw_text->shape(),
                                        viewer.hex_text->shape());
            }));
            load_next();
            gallery.push_back(time_ms([&] { app.update_images_display(); }));
            QApplication::processEvents();
        }
        // An idle tick: nothing new in the buffer, the same images.
        std::vector<double> idle;
        for (int r = 0; r < repeats; ++r) {
            idle.push_back(time_ms([&] { app.update_display(); }));
            QApplication::processEvents();
        }
        const double target = new_images ? new_images_target_ms : same_images_target_ms;
        const double total = median_of(whole);
        std::printf("  %s\n", new_images ? "new images at every tick (nothing to reuse)"
                                         : "the same images as the tick before");
        std::printf("    %-34s %8.2f ms  (alone)\n", "gallery", median_of(gallery));
        std::printf("    %-34s %8.2f ms  target <= %.0f ms  %s\n", "whole tick, new buffer", total,
                    target, total <= target ? "met" : "MISSED");
        std::printf("    %-34s %8.2f ms\n", "then the text views take their refill",
                    median_of(take));
        std::printf("    %-34s %8.2f ms\n", "then painting what changed", median_of(paint));
        std::printf("    %-34s %8.2f ms  (worker, not this thread)\n",
                    "text views' decoding and index", median_of(worker));
        const double idle_tick = median_of(idle);
        std::printf("    %-34s %8.2f ms  target <= %.0f ms  %s\n\n", "idle tick, buffer unchanged",
                    idle_tick, idle_tick_target_ms,
                    idle_tick <= idle_tick_target_ms ? "met" : "MISSED");
    }
    return true;
}
