// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

#include "big_image_bench.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/ostrell_app.h"
#include "bench_report.h"
#include "common/byte_view.h"
#include "gui_timing.h"
#include "picture/image_preview.h"
#include "support/app_window.h"
#include "support/process_memory.h"

namespace {

constexpr int side = 10000;  // 100 megapixels
constexpr double step_target_ms = 50;
constexpr double memory_target_mb = 200;
constexpr int probe_interval_ms = 10;

// libvips makes the frames; its cache of operations would keep their images resident through
// the figures, which are the program's.
bool start_fixture_maker() {
    if (VIPS_INIT("ostrell_bench") != 0) {
        return false;
    }
    vips_cache_set_max(0);
    return true;
}

// A scene of soft shapes that differs per seed, drawn small and enlarged 8 times, so that a
// progressive 100-megapixel frame is made in seconds and still fits the 1 MiB receive buffer,
// as a camera's would at low detail.
QByteArray big_jpeg(int seed, bool progressive) {
    constexpr int small = side / 8;
    const vips::VImage xy = vips::VImage::xyz(small, small);
    const vips::VImage x = xy[0];
    const vips::VImage y = xy[1];
    const vips::VImage rings =
        ((x - 400.0 - seed * 110).pow(2) + (y - 600.0).pow(2)).pow(0.5) / (6.0 + seed);
    const vips::VImage noise =
        vips::VImage::gaussnoise(small, small, vips::VImage::option()->set("sigma", 4.0));
    const vips::VImage image =
        vips::VImage::bandjoin({rings.sin() * 60 + 128 + noise, x * (255.0 / small),
                                255 - y * (200.0 / small) + noise})
            .cast(VIPS_FORMAT_UCHAR)
            .copy_memory()
            .zoom(8, 8)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VipsBlob* blob =
        image.jpegsave_buffer(vips::VImage::option()->set("interlace", progressive)->set("Q", 75));
    std::size_t length = 0;
    const void* bytes = vips_blob_get(blob, &length);
    QByteArray jpeg(static_cast<const char*>(bytes), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return jpeg;
}

// Runs the event loop until `done` or `timeout_ms`; true when done. The loop sleeps between
// events as the program's own does: a loop that spins keeps one core busy and, once the
// scheduler counts it a hog, its steps wait behind the workers it measures.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > timeout_ms) {
            loop.quit();
        }
    });
    check.start(5);
    if (!done()) {
        loop.exec();
    }
    return done();
}

void run_for(int ms) {
    run_until([] { return false; }, ms);
}

// From a probe every 10 ms, each measuring its own lateness: how long the GUI thread was held.
void print_figures(const std::vector<double>& lateness_ms, double peak_mb) {
    const double longest_ms =
        lateness_ms.empty() ? 0 : *std::max_element(lateness_ms.begin(), lateness_ms.end());
    const auto late = std::count_if(lateness_ms.begin(), lateness_ms.end(),
                                    [](double ms) { return ms > step_target_ms; });
    std::printf("  longest GUI-thread step %8.1f ms  target <= %.0f ms  %s\n", longest_ms,
                step_target_ms, verdict(longest_ms <= step_target_ms));
    std::printf("  probes late by over %.0f ms %lld of %zu\n", step_target_ms,
                static_cast<long long>(late), lateness_ms.size());
    std::printf("  peak resident memory    %8.1f MB  target <= %.0f MB  %s\n\n", peak_mb,
                memory_target_mb, verdict(peak_mb <= memory_target_mb));
}

}  // namespace

bool run_big_frames_bench(int seconds) {
    if (!start_fixture_maker()) {
        return false;
    }
    std::vector<QByteArray> frames;
    for (int seed = 0; seed < 3; ++seed) {
        frames.push_back(big_jpeg(seed, true));
        if (frames.back().size() >= qsizetype(max_buffer_size)) {
            std::fprintf(stderr, "ostrell_bench: a big frame does not fit the buffer (%lld)\n",
                         static_cast<long long>(frames.back().size()));
            return false;
        }
    }
    AppWindow w;
    w.root.show();
    QApplication::processEvents();
    std::printf(
        "%d x %d progressive JPEG frames of %lld, %lld and %lld bytes, one a second for "
        "%d s, into the window (refresh tick running)\n",
        side, side, static_cast<long long>(frames[0].size()),
        static_cast<long long>(frames[1].size()), static_cast<long long>(frames[2].size()),
        seconds);

    // First the whole window; then the gallery alone, rebuilt as the tick would, without the
    // data views' refill of the 1 MiB buffer that the tick also does.
    for (const bool whole_window : {true, false}) {
        w.auto_refresh_btn->setChecked(whole_window);
        w.app->capture.reset();
        run_until([&] { return !w.gallery->pictures_pending(); }, 30000);
        const bool peak_reset = reset_peak_memory();
        LatenessProbe probe(probe_interval_ms);
        probe.start();
        QTimer gallery_tick;
        QObject::connect(&gallery_tick, &QTimer::timeout,
                         [&] { w.gallery->update_images_display(); });
        if (!whole_window) {
            gallery_tick.start(500);
        }
        for (int second = 0; second < seconds; ++second) {
            w.app->capture.ingest(byte_span(frames[std::size_t(second) % frames.size()]));
            run_for(1000);
        }
        gallery_tick.stop();
        run_until([&] { return !w.gallery->pictures_pending(); }, 30000);
        std::printf("  %s\n", whole_window ? "the whole window, refresh tick running"
                                           : "the gallery alone, rebuilt every 500 ms");
        if (!w.gallery->image_widgets.empty()) {
            const QLabel* picture =
                w.gallery->image_widgets.back()->findChildren<QLabel*>().constFirst();
            std::printf("  the last entry shows: %s\n", qUtf8Printable(picture->text()));
        }
        print_figures(probe.lateness_ms(), peak_reset ? status_mb("VmHWM") : 0);
    }
    return true;
}

bool run_preview_bench() {
    if (!start_fixture_maker()) {
        return false;
    }
    // Baseline: a progressive one this size is refused by the decode budget.
    const QByteArray jpeg = big_jpeg(1, false);
    AppWindow w;
    w.root.show();
    QApplication::processEvents();
    std::printf(
        "Preview of a %d x %d baseline JPEG of %lld bytes: opened, resized, original "
        "size, scrolled across\n",
        side, side, static_cast<long long>(jpeg.size()));

    const bool peak_reset = reset_peak_memory();
    LatenessProbe probe(probe_interval_ms);
    probe.start();
    QElapsedTimer clock;
    clock.start();
    w.app->show_large_image(jpeg);
    const std::vector<ImagePreview*> previews = open_previews();
    if (previews.size() != 1) {
        return false;
    }
    ImagePreview* preview = previews.front();
    if (!run_until([&] { return !preview->canvas()->picture_rect().isEmpty(); }, 60000)) {
        std::fprintf(stderr, "ostrell_bench: the preview showed nothing\n");
        return false;
    }
    std::printf("  fitted picture shown after %lld ms\n", static_cast<long long>(clock.elapsed()));
    for (int step = 0; step < 6; ++step) {
        preview->resize(preview->size() + QSize(step % 2 == 0 ? -90 : 90, 0));
        run_for(300);
    }
    clock.restart();
    find_button(preview, QStringLiteral("🔍 Original Size"))->click();
    QScrollArea* area = preview->canvas_area();
    run_for(3000);
    // Across and down in steps of a third of the view, every 50 ms.
    for (int step = 0; step < 120; ++step) {
        QScrollBar* across = area->horizontalScrollBar();
        QScrollBar* down = area->verticalScrollBar();
        across->setValue((across->value() + area->viewport()->width() / 3) % across->maximum());
        down->setValue(down->value() + area->viewport()->height() / 12);
        run_for(50);
    }
    run_for(1000);
    print_figures(probe.lateness_ms(), peak_reset ? status_mb("VmHWM") : 0);
    preview->close();
    return true;
}
