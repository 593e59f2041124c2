#include <QtTest>
#include <numeric>

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "history/video_export.h"
#include "pixels/raw_image.h"
#include "support/jpeg_fixtures.h"
#include "support/small_disk.h"
#include "support/video_packets.h"
#include "video/video_writer.h"

namespace {

QByteArray frame_jpeg(int k) {
    // Sizes differ, so a packet cannot match another frame by chance.
    return encode_jpeg(solid_image(QSize(64, 48), QColor(k * 20, 255 - k * 20, 90)), 2000 + 37 * k);
}

// A raw frame of 32 x 16 of `format`, its bytes all different from the next frame's.
CountedFrame raw_frame(std::uint64_t number, FrameFormat format, double arrival,
                       std::uint32_t width = 32) {
    CountedFrame frame{number, 0, arrival - 0.005, arrival, {}, {}};
    frame.format = format;
    frame.width = width;
    frame.height = 16;
    const auto size = raw_frame_size(format, width, 16);
    frame.data.resize(qsizetype(size.value_or(0)));
    std::uint32_t state = 2463534242u * std::uint32_t(number);
    for (char& byte : frame.data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    return frame;
}

// The picture of `frame` the video should give back, as the decoder's format names it.
VideoPicture expected_picture(const CountedFrame& frame, std::int64_t ms) {
    if (frame.format == FrameFormat::gray8 || frame.format == FrameFormat::gray16le) {
        return {frame.format == FrameFormat::gray8 ? "gray" : "gray16le", int(frame.width),
                int(frame.height), frame.data, ms};
    }
    RawImageConverter converter;
    const QImage shown =
        converter.convert({byte_span(frame.data), frame.format, frame.width, frame.height});
    QByteArray packed;
    for (int y = 0; y < shown.height(); ++y) {
        packed.append(reinterpret_cast<const char*>(shown.constScanLine(y)), shown.width() * 3);
    }
    return {"rgb24", shown.width(), shown.height(), packed, ms};
}

// A decoded picture with its pixels in RGB888 rows, when it is "bgr0": the fourth byte carries
// nothing.
VideoPicture in_rgb(VideoPicture picture) {
    if (picture.format != "bgr0") {
        return picture;
    }
    QByteArray packed;
    for (qsizetype at = 0; at + 3 < picture.pixels.size(); at += 4) {
        packed += picture.pixels[at + 2];
        packed += picture.pixels[at + 1];
        packed += picture.pixels[at];
    }
    return {"rgb24", picture.width, picture.height, packed, picture.ms};
}

}  // namespace

class TestVideoWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Frames of a history, some broken, at uneven times: the video holds the sound ones, each
    // packet a frame's bytes, each at its arrival to the millisecond.
    void the_video_holds_the_sound_frames_as_they_arrived() {
        std::vector<CountedFrame> frames;
        const double arrivals[] = {5000.0004, 5000.0335, 5000.0335, 5000.1201,
                                   5000.1530, 5000.1539, 5001.9996, 5002.0331};
        for (int k = 0; k < 8; ++k) {
            const bool broken = k == 1 || k == 5;
            // The first bytes some way before, by more for the later frames.
            frames.push_back({std::uint64_t(k + 1), 0, arrivals[k] - 0.01 * k, arrivals[k],
                              frame_jpeg(k), broken ? QStringLiteral("cut short") : QString()});
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("look.mkv"));
        JobProgress progress(0);
        const VideoExport result = export_video(frames, path, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, std::uint64_t(6));
        QCOMPARE(result.broken, std::uint64_t(2));
        QCOMPARE(progress.done(),
                 std::uint64_t(std::accumulate(frames.begin(), frames.end(), qsizetype{0},
                                               [](qsizetype sum, const CountedFrame& frame) {
                                                   return sum + frame.data.size();
                                               })));

        const auto packets = read_video_packets(path);
        QVERIFY(packets.has_value());
        std::vector<VideoPacket> expected;
        for (const CountedFrame& frame : frames) {
            if (frame.broken.isEmpty()) {
                expected.push_back(
                    {frame.data, std::llround((frame.last_byte_time - arrivals[0]) * 1000)});
            }
        }
        QCOMPARE(packets->size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            QCOMPARE((*packets)[k].data, expected[k].data);
            QCOMPARE((*packets)[k].ms, expected[k].ms);
        }
    }

    // Raw frames decoded back from the video by the real decoder: each picture is the frame's
    // pixels exactly, gray samples as they came and other formats as they are shown, at its
    // arrival to the millisecond; the broken one left out.
    void raw_frames_come_back_exact_data() {
        QTest::addColumn<int>("format");
        for (const FrameFormat format :
             {FrameFormat::gray8, FrameFormat::gray16le, FrameFormat::rgb565le, FrameFormat::yuyv,
              FrameFormat::nv12, FrameFormat::bayer_grbg8}) {
            QTest::newRow(frame_format_name(format).data()) << int(format);
        }
    }
    void raw_frames_come_back_exact() {
        QFETCH(int, format);
        std::vector<CountedFrame> frames;
        const double arrivals[] = {20.0004, 20.0339, 20.1, 20.2502};
        for (int k = 0; k < 4; ++k) {
            frames.push_back(raw_frame(std::uint64_t(k + 1), FrameFormat(format), arrivals[k]));
        }
        frames[2].broken = QStringLiteral("a test's");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("raw.mkv"));
        JobProgress progress(0);
        const VideoExport result = export_video(frames, path, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, std::uint64_t(3));
        QCOMPARE(result.broken, std::uint64_t(1));
        const auto pictures = decode_ffv1_video(path);
        QVERIFY(pictures.has_value());
        QCOMPARE(pictures->size(), 3u);
        const int shown[] = {0, 1, 3};
        for (int k = 0; k < 3; ++k) {
            const CountedFrame& frame = frames[std::size_t(shown[k])];
            const VideoPicture want =
                expected_picture(frame, std::llround((frame.last_byte_time - arrivals[0]) * 1000));
            const VideoPicture got = in_rgb((*pictures)[std::size_t(k)]);
            QCOMPARE(got.format, want.format);
            QCOMPARE(QSize(got.width, got.height), QSize(want.width, want.height));
            QVERIFY(got.pixels == want.pixels);
            QCOMPARE(got.ms, want.ms);
        }
    }

    // The first sound frame says what the video holds; frames a stream of it cannot hold (of
    // another format, a raw one of another size) are left out and counted.
    void frames_of_another_kind_are_left_out() {
        QTemporaryDir dir;
        JobProgress progress(0);
        std::vector<CountedFrame> jpeg_first{
            {1, 0, 1.0, 1.0, frame_jpeg(1), QStringLiteral("broken first")},
            {2, 0, 1.1, 1.1, frame_jpeg(2), {}},
            raw_frame(3, FrameFormat::gray8, 1.2),
            {4, 0, 1.3, 1.3, frame_jpeg(4), {}}};
        const QString mjpeg = dir.filePath(QStringLiteral("jpeg.mkv"));
        VideoExport result = export_video(jpeg_first, mjpeg, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, 2u);
        QCOMPARE(result.broken, 1u);
        QCOMPARE(result.other_kind, 1u);
        QCOMPARE(read_video_packets(mjpeg).value_or(std::vector<VideoPacket>{}).size(), 2u);

        std::vector<CountedFrame> raw_first{raw_frame(1, FrameFormat::gray8, 1.0),
                                            {2, 0, 1.1, 1.1, frame_jpeg(2), {}},
                                            raw_frame(3, FrameFormat::gray8, 1.2, 16),
                                            raw_frame(4, FrameFormat::rgb565le, 1.3),
                                            raw_frame(5, FrameFormat::gray8, 1.4)};
        const QString ffv1 = dir.filePath(QStringLiteral("raw.mkv"));
        result = export_video(raw_first, ffv1, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, 2u);
        QCOMPARE(result.other_kind, 3u);
        const auto pictures = decode_ffv1_video(ffv1);
        QVERIFY(pictures.has_value());
        QCOMPARE(pictures->size(), 2u);
        QVERIFY((*pictures)[1].pixels == raw_first[4].data);
    }

    // Pixels not of the raw video's size end it, removed, with the reason; so does a JPEG
    // given to it.
    void a_raw_picture_of_the_wrong_size_ends_the_video() {
        for (const qsizetype wrong : {32 * 16, 32 * 16 * 2 + 1}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("raw.mkv"));
            VideoWriter video(path, RawVideo{32, 16, VideoPixels::gray16le});
            QVERIFY(video.add_pixels(byte_span(QByteArray(32 * 16 * 2, 'a')), 1.0));
            QVERIFY(!video.add(byte_span(frame_jpeg(1)), 1.1));
            QVERIFY(!video.add_pixels(byte_span(QByteArray(wrong, 'b')), 1.2));
            QCOMPARE(video.failure(),
                     QStringLiteral("cannot write %1: a picture of %2 bytes is not 32 x 16")
                         .arg(path)
                         .arg(wrong));
            QVERIFY(!QFile::exists(path));
            QVERIFY(!video.finish());
        }
    }

    // Times that go back (frames of a new connection, a clock stepped by hand) are stamped with
    // the time before: a muxer refuses a time stamp below the last.
    void time_stamps_never_go_back() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("back.mkv"));
        VideoWriter video(path);
        const double arrivals[] = {100.0, 100.5, 100.2, 99.0, 101.0};
        for (int k = 0; k < 5; ++k) {
            QVERIFY2(video.add(byte_span(frame_jpeg(k)), arrivals[k]), qPrintable(video.failure()));
        }
        QVERIFY(video.finish());
        const auto packets = read_video_packets(path);
        QVERIFY(packets.has_value());
        QList<std::int64_t> times;
        for (const VideoPacket& packet : *packets) {
            times << packet.ms;
        }
        QCOMPARE(times, (QList<std::int64_t>{0, 500, 500, 500, 1000}));
    }

    // A disk that fills while the video is written: the system's reason, and no file left;
    // likewise a folder that is not there.
    void a_video_that_cannot_be_written_is_removed() {
        QTemporaryDir dir;
        QVERIFY(
            !VideoWriter(dir.filePath(QStringLiteral("no/such/folder.mkv"))).failure().isEmpty());

        const SmallDisk disk;
        if (!disk.mounted) {
            QSKIP("mounting a small file system is not allowed here");
        }
        const QString path = disk.dir.filePath(QStringLiteral("full.mkv"));
        const QByteArray jpeg = frame_jpeg(1);
        VideoWriter video(path);
        bool added = true;
        for (int k = 0; k < 200 && added; ++k) {
            added = video.add(byte_span(jpeg), k * 0.033);
        }
        QVERIFY(!added || !video.finish());
        QCOMPARE(video.failure(),
                 QStringLiteral("cannot write %1: No space left on device").arg(path));
        QVERIFY(!QFile::exists(path));
    }

    void a_video_without_frames_is_not_left() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.mkv"));
        VideoWriter video(path);
        QVERIFY(!video.finish());
        QVERIFY(video.failure().contains(QStringLiteral("no frame")));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_APPLESS_MAIN(TestVideoWriter)
#include "test_video_writer.moc"
