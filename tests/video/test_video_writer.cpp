#include <QtTest>
#include <numeric>

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "history/video_export.h"
#include "support/jpeg_fixtures.h"
#include "support/small_disk.h"
#include "support/video_packets.h"
#include "video/video_writer.h"

namespace {

QByteArray frame_jpeg(int k) {
    // Sizes differ, so a packet cannot match another frame by chance.
    return encode_jpeg(solid_image(QSize(64, 48), QColor(k * 20, 255 - k * 20, 90)), 2000 + 37 * k);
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
