#include <QtTest>
#include <random>

#include "camsim/frame_render.h"
#include "camsim/raw_frames.h"
#include "common/background_jobs.h"
#include "history/clip_export.h"
#include "history_panel/decode_scheduler.h"
#include "picture/decoded_picture.h"
#include "support/clip_frames.h"
#include "support/jpeg_fixtures.h"
#include "support/pattern_bars.h"
#include "video/clip_writer.h"
#include "video/picture_label.h"

Q_DECLARE_METATYPE(ClipFormat)

namespace {

// The picture library's decoding, as the window hands it to a clip.
QImage decode(const CountedFrame& frame, int width) {
    return make_decoded_picture(frame_bytes(frame), width).image;
}

CountedFrame frame_at(std::uint64_t number, double arrival, QByteArray jpeg) {
    CountedFrame frame;
    frame.number = number;
    frame.first_byte_time = arrival - 0.004;
    frame.last_byte_time = arrival;
    frame.data = std::move(jpeg);
    return frame;
}

// Coloured blocks in new places in each frame: a picture no encoder gets for free.
QByteArray busy_jpeg(int k, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(k);
    for (int y = 0; y < size.height(); y += 8) {
        for (int x = 0; x < size.width(); x += 8) {
            const QRgb colour = random() | 0xff000000u;
            for (int dy = 0; dy < 8 && y + dy < size.height(); ++dy) {
                for (int dx = 0; dx < 8 && x + dx < size.width(); ++dx) {
                    image.setPixel(x + dx, y + dy, colour);
                }
            }
        }
    }
    return encode_jpeg(image);
}

// A still scene with a block moving across it, as a camera sees something pass.
QByteArray moving_jpeg(int k) {
    QImage image = QImage::fromData(busy_jpeg(0, QSize(160, 120)));
    for (int y = 40; y < 70; ++y) {
        for (int x = 0; x < 30; ++x) {
            image.setPixel((x + k) % 160, y, qRgb(250, 250, 250));
        }
    }
    return encode_jpeg(image);
}

std::vector<std::int64_t> gaps(const std::vector<std::int64_t>& ms) {
    std::vector<std::int64_t> between;
    for (std::size_t k = 1; k < ms.size(); ++k) {
        between.push_back(ms[k] - ms[k - 1]);
    }
    return between;
}

}  // namespace

class TestClipWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_clip_reads_back_with_its_timing_data() {
        QTest::addColumn<ClipFormat>("format");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::vector<std::int64_t>>("expected_gaps");
        // Sound frames at 0, 100, 250, 700 and 1000 ms (the one at 400 is broken).
        const std::vector<std::int64_t> recorded{100, 150, 450, 300};
        const std::vector<std::int64_t> ten_a_second(10, 100);
        QTest::newRow("GIF, recorded") << ClipFormat::gif << 0.0 << QSize(100, 75) << recorded;
        QTest::newRow("GIF, 10/s") << ClipFormat::gif << 10.0 << QSize(100, 75) << ten_a_second;
        // VP9 takes even sides only.
        QTest::newRow("WebM, recorded") << ClipFormat::webm << 0.0 << QSize(100, 74) << recorded;
        QTest::newRow("WebM, 10/s") << ClipFormat::webm << 10.0 << QSize(100, 74) << ten_a_second;
    }
    // A range with a broken frame and uneven arrivals, through the export the window runs: FFmpeg's
    // own decoder finds a picture for each sound frame at its arrival, or one at each tick of a
    // fixed rate, scaled to the width asked for with the aspect kept.
    void a_clip_reads_back_with_its_timing() {
        QFETCH(ClipFormat, format);
        QFETCH(double, rate);
        QFETCH(QSize, size);
        QFETCH(std::vector<std::int64_t>, expected_gaps);
        std::vector<CountedFrame> frames;
        const double arrivals[] = {0, 0.1, 0.25, 0.4, 0.7, 1.0};
        for (int k = 0; k < 6; ++k) {
            frames.push_back(frame_at(
                std::uint64_t(k + 7), 50 + arrivals[k],
                encode_jpeg(solid_image(QSize(160, 120), QColor(40 * k, 200 - 30 * k, 90)))));
        }
        frames[3].broken = QStringLiteral("cut short");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("look.") + clip_suffix(format));
        JobProgress progress(frames.size());
        const ClipExport result =
            export_clip(frames, path, {format, 100, rate, true}, std::nullopt, decode, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.left_out, std::uint64_t(1));
        QCOMPARE(result.pictures, std::uint64_t(expected_gaps.size() + 1));
        QCOMPARE(progress.done(), std::uint64_t(frames.size()));

        const std::optional<ClipFrames> clip = read_clip_frames(path);
        QVERIFY(clip.has_value());
        QCOMPARE(clip->codec,
                 format == ClipFormat::gif ? QStringLiteral("gif") : QStringLiteral("vp9"));
        QCOMPARE(clip->size, size);
        QVERIFY(clip->sizes_agree);
        QCOMPARE(clip->ms.front(), std::int64_t(0));
        QCOMPARE(gaps(clip->ms), expected_gaps);
        // The label's black box in the corner of a picture far from black.
        QVERIFY2(clip->corner_brightness >= 0 && clip->corner_brightness < 40,
                 qPrintable(QString::number(clip->corner_brightness)));
    }

    void raw_frames_make_a_clip_data() {
        QTest::addColumn<ClipFormat>("format");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("GIF") << ClipFormat::gif << 12;
        QTest::newRow("WebM") << ClipFormat::webm << 28;
    }
    // Raw frames go through the same picture making as JPEGs: RGB565 frames of the test pattern
    // read back from FFmpeg's decoder as many pictures, with the pattern's bars in their colours.
    void raw_frames_make_a_clip() {
        QFETCH(ClipFormat, format);
        QFETCH(int, tolerance);
        const QSize size(160, 120);
        const QImage pattern = render_test_pattern(size, 1, QStringLiteral("00:00:01"));
        std::vector<CountedFrame> frames;
        for (int k = 0; k < 4; ++k) {
            CountedFrame frame = frame_at(std::uint64_t(k + 1), 0.1 * k,
                                          encode_pixels(pattern, FrameFormat::rgb565le));
            frame.format = FrameFormat::rgb565le;
            frame.width = std::uint32_t(size.width());
            frame.height = std::uint32_t(size.height());
            frames.push_back(std::move(frame));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("raw.") + clip_suffix(format));
        JobProgress progress(frames.size());
        const ClipExport result = export_clip(frames, path, {format, size.width(), 0, false},
                                              std::nullopt, decode, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.left_out, std::uint64_t(0));
        QCOMPARE(result.pictures, std::uint64_t(frames.size()));

        const std::optional<ClipFrames> clip = read_clip_frames(path);
        QVERIFY(clip.has_value());
        QCOMPARE(clip->ms.size(), frames.size());
        QVERIFY(!clip->first.isNull());
        check_bars(clip->first, pattern, false, tolerance);
    }

    // Frames that come faster than a tick are left out, and one that stays over several ticks is
    // shown at each; at the recorded timing, frames closer than a GIF can show are left out.
    void a_fixed_rate_shows_the_newest_frame_at_each_tick() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fast.gif"));
        std::vector<CountedFrame> frames;
        const double arrivals[] = {0, 0.004, 0.008, 0.5};
        for (int k = 0; k < 4; ++k) {
            frames.push_back(
                frame_at(std::uint64_t(k + 1), arrivals[k],
                         encode_jpeg(solid_image(QSize(32, 24), QColor(60 * k + 90, 90, 90)))));
        }
        JobProgress progress(frames.size());
        ClipExport result = export_clip(frames, path, {ClipFormat::gif, 32, 4, false}, std::nullopt,
                                        decode, progress);
        QCOMPARE(result.failure, QString());
        // Ticks at 0 (frame 1), 250 (frame 3) and 500 ms (frame 4); no label.
        QCOMPARE(read_clip_frames(path)->ms, (std::vector<std::int64_t>{0, 250, 500}));
        QVERIFY(read_clip_frames(path)->corner_brightness > 40);

        JobProgress again(frames.size());
        result =
            export_clip(frames, path, {ClipFormat::gif, 32, 0, false}, std::nullopt, decode, again);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.pictures, std::uint64_t(2));
        QCOMPARE(read_clip_frames(path)->ms, (std::vector<std::int64_t>{0, 500}));
    }

    // A clip of a busy scene over the cap is fitted under it; without the cap it is not.
    void the_size_cap_gives_a_clip_under_it() {
        std::vector<CountedFrame> frames;
        for (int k = 0; k < 60; ++k) {
            frames.push_back(
                frame_at(std::uint64_t(k + 1), k / 15.0, busy_jpeg(k, QSize(320, 240))));
        }
        const std::uint64_t cap = 120'000;
        QTemporaryDir dir;
        for (const ClipFormat format : {ClipFormat::gif, ClipFormat::webm}) {
            const QString path = dir.filePath(QStringLiteral("busy.") + clip_suffix(format));
            const ClipSettings settings{format, 320, 0, false};
            JobProgress uncapped(frames.size());
            const ClipExport whole =
                export_clip(frames, path, settings, std::nullopt, decode, uncapped);
            QCOMPARE(whole.failure, QString());
            QVERIFY2(whole.bytes > cap, qPrintable(QString::number(whole.bytes)));

            JobProgress fitting(0);
            const ClipSettings narrower = fit_clip(frames, settings, cap, decode, fitting);
            QVERIFY(narrower.width < 320);
            QVERIFY(estimate_clip(frames, narrower, decode, fitting).bytes <= cap * 0.9);

            JobProgress capped(frames.size());
            const ClipExport fitted = export_clip(frames, path, settings, cap, decode, capped);
            QCOMPARE(fitted.failure, QString());
            QVERIFY2(fitted.bytes <= cap, qPrintable(QString::number(fitted.bytes)));
            QCOMPARE(QFileInfo(path).size(), qint64(fitted.bytes));
            QVERIFY(fitted.settings.width < 320);
            const std::optional<ClipFrames> clip = read_clip_frames(path);
            QVERIFY(clip.has_value());
            QCOMPARE(clip->size.width(), fitted.settings.width);
        }
    }

    // At the narrowest width the fitting goes to, a clip at the recorded timing goes to a
    // fixed rate below its frames' own.
    void the_size_cap_lowers_the_rate_at_the_narrowest() {
        std::vector<CountedFrame> frames;
        for (int k = 0; k < 90; ++k) {
            frames.push_back(
                frame_at(std::uint64_t(k + 1), k / 15.0, busy_jpeg(k, QSize(160, 120))));
        }
        const ClipSettings settings{ClipFormat::gif, 160, 0, false};
        JobProgress progress(0);
        const std::uint64_t whole = estimate_clip(frames, settings, decode, progress).bytes;
        const ClipSettings fitted = fit_clip(frames, settings, whole / 2, decode, progress);
        QCOMPARE(fitted.width, 160);
        QVERIFY2(fitted.rate >= 1 && fitted.rate < 15 * 0.6,
                 qPrintable(QString::number(fitted.rate)));
        QVERIFY(estimate_clip(frames, fitted, decode, progress).bytes <= whole / 2 * 0.9);
    }

    // A clip whose sampled runs are still and the rest busy comes out far over its estimate, and
    // is written again narrower until it is under the cap.
    void a_clip_over_the_cap_is_written_again() {
        std::vector<CountedFrame> frames;
        const QByteArray still = encode_jpeg(solid_image(QSize(320, 240), Qt::gray));
        for (int k = 0; k < 120; ++k) {
            // The runs the estimate samples: from 0, 39, 79 and 112, 8 frames each.
            const bool sampled = k < 8 || (k >= 39 && k < 47) || (k >= 79 && k < 87) || k >= 112;
            frames.push_back(frame_at(std::uint64_t(k + 1), k / 15.0,
                                      sampled ? still : busy_jpeg(k, QSize(320, 240))));
        }
        const std::uint64_t cap = 300'000;
        const ClipSettings settings{ClipFormat::gif, 320, 0, false};
        JobProgress progress(frames.size());
        QVERIFY(estimate_clip(frames, settings, decode, progress).bytes < cap / 2);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("misled.gif"));
        const ClipExport result = export_clip(frames, path, settings, cap, decode, progress);
        QCOMPARE(result.failure, QString());
        QVERIFY2(result.bytes <= cap, qPrintable(QString::number(result.bytes)));
        QVERIFY(result.settings.width < 320);
        QCOMPARE(QFileInfo(path).size(), qint64(result.bytes));
    }

    // The estimate from a sample of a long clip is near the size the clip gets.
    void the_estimate_is_near_the_written_size() {
        std::vector<CountedFrame> frames;
        for (int k = 0; k < 120; ++k) {
            frames.push_back(frame_at(std::uint64_t(k + 1), k / 20.0, moving_jpeg(k)));
        }
        QTemporaryDir dir;
        for (const ClipFormat format : {ClipFormat::gif, ClipFormat::webm}) {
            const ClipSettings settings{format, 160, 0, true};
            JobProgress progress(0);
            const ClipEstimate estimate = estimate_clip(frames, settings, decode, progress);
            QCOMPARE(estimate.failure, QString());
            QVERIFY(!estimate.exact);
            const QString path = dir.filePath(QStringLiteral("steps.") + clip_suffix(format));
            const ClipExport written =
                export_clip(frames, path, settings, std::nullopt, decode, progress);
            QCOMPARE(written.failure, QString());
            const double ratio = double(estimate.bytes) / double(written.bytes);
            QVERIFY2(ratio > 0.7 && ratio < 1.4,
                     qPrintable(clip_suffix(format) + QString::number(ratio)));
        }
    }

    // No file is left by a cancelled export, one whose frames do not decode, or one to a folder
    // that is not there.
    void a_clip_not_written_leaves_no_file() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.webm"));
        std::vector<CountedFrame> frames{
            frame_at(1, 0, encode_jpeg(solid_image(QSize(32, 24), Qt::red))),
            frame_at(2, 0.1, encode_jpeg(solid_image(QSize(32, 24), Qt::blue)))};
        JobProgress cancelled(2);
        cancelled.cancel();
        QVERIFY(export_clip(frames, path, {}, std::nullopt, decode, cancelled).cancelled);
        QVERIFY(!QFile::exists(path));

        std::vector<CountedFrame> garbage{frame_at(1, 0, QByteArray(500, 'x'))};
        JobProgress progress(1);
        ClipExport result = export_clip(garbage, path, {}, std::nullopt, decode, progress);
        QVERIFY(result.failure.contains(QStringLiteral("no frame decodes")));
        QCOMPARE(result.left_out, std::uint64_t(0));
        QVERIFY(!QFile::exists(path));

        const QString nowhere = dir.filePath(QStringLiteral("gone/clip.gif"));
        result = export_clip(frames, nowhere, {}, std::nullopt, decode, progress);
        QVERIFY2(result.failure.startsWith(QStringLiteral("cannot write ") + nowhere),
                 qPrintable(result.failure));
        QVERIFY(!QFile::exists(nowhere));
    }

    // The label's box is black with white strokes, in the corner only, and grows with the picture.
    void the_label_is_drawn_in_the_corner() {
        for (const int height : {120, 480}) {
            QImage picture = solid_image(QSize(height * 4 / 3, height), QColor(0, 0, 255));
            draw_picture_label(picture, QStringLiteral("#12  0.500 s"));
            const int scale = std::max(1, height / 160);
            int white = 0;
            for (int y = 0; y < 11 * scale; ++y) {
                for (int x = 0; x < 60 * scale; ++x) {
                    const QRgb pixel = picture.pixel(x, y);
                    QVERIFY(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255));
                    white += pixel == qRgb(255, 255, 255);
                }
            }
            QVERIFY(white > 40 * scale * scale);
            QCOMPARE(picture.pixel(picture.width() - 1, picture.height() - 1), qRgb(0, 0, 255));
            QCOMPARE(picture.pixel(0, 11 * scale + 1), qRgb(0, 0, 255));
        }
    }
};

QTEST_MAIN(TestClipWriter)
#include "test_clip_writer.moc"
