#include <QtTest>

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "frames/frame_finder.h"
#include "history/range_export.h"
#include "recording/recording_layout.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/small_disk.h"

namespace {

// Frames numbered from 1, real JPEGs of `size` bytes, 33 ms apart; the third broken.
std::vector<CountedFrame> frames_of(std::size_t count, qsizetype size = 0) {
    std::vector<CountedFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        const QByteArray jpeg =
            encode_jpeg(solid_image(QSize(32, 24), QColor(int(k * 40 % 256), 0, 0)), size);
        frames.push_back({std::uint64_t(k + 1), 0, 100.0 + 0.033 * double(k),
                          100.01 + 0.033 * double(k), jpeg,
                          k == 2 ? QStringLiteral("start marker inside, cut") : QString()});
    }
    return frames;
}

// Raw frames numbered from 1: 128 x 64 gray of 8 KiB, the device's numbers from 70, the second
// RGB565; 33 ms apart.
std::vector<CountedFrame> raw_frames_of(std::size_t count) {
    std::vector<CountedFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        CountedFrame frame{std::uint64_t(k + 1),      0,
                           100.0 + 0.033 * double(k), 100.01 + 0.033 * double(k),
                           QByteArray(8192, char(k)), QString()};
        frame.format = k == 1 ? FrameFormat::rgb565be : FrameFormat::gray8;
        frame.width = k == 1 ? 64 : 128;
        frame.height = 64;
        frame.sequence = 70 + k;
        frames.push_back(frame);
    }
    return frames;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

}  // namespace

class TestRangeExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The frames of a range as a recording folder: each file byte for byte under its own number,
    // stream.bin the frames one after the other, frames.csv pointing at them with their times.
    void a_range_exports_as_a_recording() {
        const std::vector<CountedFrame> all = frames_of(5);
        const std::span<const CountedFrame> range = std::span(all).subspan(1, 3);
        QTemporaryDir dir;
        const QDateTime began(QDate(2026, 12, 16), QTime(22, 0), Qt::UTC);
        JobProgress progress(0);
        const RangeExport result = export_range(range, QDir(dir.path()), began, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, std::uint64_t(3));
        QVERIFY(holds_recording(QDir(dir.path())));
        QCOMPARE(progress.done(),
                 std::uint64_t(all[1].data.size() + all[2].data.size() + all[3].data.size()));

        const QByteArray stream =
            file_contents(dir.filePath(QString(recording_layout::stream_file)));
        const QList<QByteArray> lines =
            file_contents(dir.filePath(QString(recording_layout::index_file))).split('\n');
        QCOMPARE(lines.size(), 5);  // the header, three frames, and the last line's end
        QCOMPARE(lines[0], QByteArray(recording_layout::index_header));
        QCOMPARE(lines[4], QByteArray());
        for (int k = 1; k <= 3; ++k) {
            const auto parsed = recording_layout::parse_frame_line(QString::fromUtf8(lines[k]));
            QVERIFY(std::holds_alternative<recording_layout::FrameLine>(parsed));
            const auto& line = std::get<recording_layout::FrameLine>(parsed);
            const CountedFrame& frame = all[std::size_t(k)];
            QCOMPARE(line.number, frame.number);
            QCOMPARE(line.file, recording_layout::frame_file_name(frame.number));
            QCOMPARE(file_contents(dir.filePath(line.file)), frame.data);
            QCOMPARE(stream.mid(qsizetype(line.offset), qsizetype(line.size)), frame.data);
            QCOMPARE(line.first_byte_us, std::int64_t(std::llround((k - 1) * 33'000.0)));
            QCOMPARE(line.last_byte_us, line.first_byte_us + 10'000);
            QCOMPARE(line.broken, frame.broken);
        }
        QCOMPARE(stream, all[1].data + all[2].data + all[3].data);
        QCOMPARE(entries(dir.path()).size(), 5);  // no .part left either
    }

    // Raw frames beside JPEGs: each line names its frame's format, size and device number, and
    // each raw frame's file its size and format, its bytes as they came.
    void raw_frames_export_with_their_formats() {
        std::vector<CountedFrame> frames = raw_frames_of(3);
        frames.insert(frames.begin() + 1, frames_of(1).front());
        frames[1].number = 2;
        frames[1].first_byte_time = 100.02;
        frames[1].last_byte_time = 100.025;
        for (std::size_t k = 2; k < frames.size(); ++k) {
            frames[k].number = k + 1;
        }
        QTemporaryDir dir;
        JobProgress progress(0);
        const RangeExport result = export_range(frames, QDir(dir.path()), {}, progress);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, std::uint64_t(4));
        const QList<QByteArray> lines =
            file_contents(dir.filePath(QString(recording_layout::index_file))).split('\n');
        QCOMPARE(lines.size(), 6);
        const QStringList files{"frame_000001_128x64_gray8.raw", "frame_000002.jpg",
                                "frame_000003_64x64_rgb565be.raw", "frame_000004_128x64_gray8.raw"};
        for (int k = 0; k < 4; ++k) {
            const auto parsed = recording_layout::parse_frame_line(QString::fromUtf8(lines[k + 1]));
            QVERIFY(std::holds_alternative<recording_layout::FrameLine>(parsed));
            const auto& line = std::get<recording_layout::FrameLine>(parsed);
            const CountedFrame& frame = frames[std::size_t(k)];
            QCOMPARE(line.file, files[k]);
            QCOMPARE(line.format, std::optional(frame.format));
            QCOMPARE(line.width, frame.width);
            QCOMPARE(line.height, frame.height);
            QCOMPARE(line.sequence, frame.sequence);
            QCOMPARE(file_contents(dir.filePath(line.file)), frame.data);
        }
    }

    // Raw frames of one format and size play back from the export: its stream.bin, found by the
    // framing it names, gives the same frames, where its index says they are.
    void raw_frames_of_one_kind_play_back() {
        std::vector<CountedFrame> frames = raw_frames_of(3);
        frames[1].format = FrameFormat::gray8;
        frames[1].width = 128;
        QTemporaryDir dir;
        JobProgress progress(0);
        const RangeExport result = export_range(frames, QDir(dir.path()), {}, progress);
        QCOMPARE(result.failure, QString());
        const auto framing = recording_layout::read_folder_framing(QDir(dir.path()));
        QVERIFY(std::holds_alternative<Framing>(framing));
        const QByteArray stream =
            file_contents(dir.filePath(QString(recording_layout::stream_file)));
        std::vector<FoundFrame> found;
        QList<QByteArray> found_bytes;
        make_frame_finder(std::get<Framing>(framing))
            ->feed(byte_span(stream), 0, [&](const FoundFrame& frame) {
                found.push_back(frame);
                found_bytes << to_byte_array(frame.bytes);
            });
        QCOMPARE(found.size(), frames.size());
        const QList<QByteArray> lines =
            file_contents(dir.filePath(QString(recording_layout::index_file))).split('\n');
        for (std::size_t k = 0; k < frames.size(); ++k) {
            QCOMPARE(found_bytes[qsizetype(k)], frames[k].data);
            QCOMPARE(found[k].format, FrameFormat::gray8);
            const auto line = std::get<recording_layout::FrameLine>(
                recording_layout::parse_frame_line(QString::fromUtf8(lines[qsizetype(k) + 1])));
            QCOMPARE(line.offset, found[k].offset);
        }
    }

    // An export that cannot be written says why, with the system's reason, and leaves nothing of
    // its own: not a frame, not stream.bin, not frames.csv; what was in the folder before stays.
    void a_failed_export_leaves_nothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("failure");  // a pattern, `FOLDER` for the folder
        QTest::newRow("folder gone")
            << "gone"
            << "cannot write to the folder FOLDER: No such file or directory";
        QTest::newRow("disk full")
            << "full"
            << "cannot write FOLDER/(stream\\.bin|frames\\.csv|frame_\\d{6}\\.jpg): No space left "
               "on device";
        QTest::newRow("a frame larger than the disk")
            << "one large"
            << "cannot write FOLDER/stream\\.bin: No space left on device";
        QTest::newRow("disk full, raw frames")
            << "full raw"
            << "cannot write FOLDER/(stream\\.bin|frames\\.csv|framing\\.txt|"
               "frame_\\d{6}_128x64_gray8\\.raw): No space left on device";
        QTest::newRow("read-only disk")
            << "read-only"
            << "cannot write to the folder FOLDER: Read-only file system";
    }
    void a_failed_export_leaves_nothing() {
        QFETCH(QString, fault);
        QFETCH(QString, failure);
        QTemporaryDir plain;
        SmallDisk disk;
        QString folder = plain.filePath(QStringLiteral("gone"));
        QStringList before;
        if (fault != "gone") {
            if (!disk.mounted) {
                QSKIP("cannot mount a small file system here");
            }
            folder = disk.dir.path();
            {
                QFile notes(QDir(folder).filePath(QStringLiteral("notes.txt")));
                QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("kept") == 4);
            }
            before = entries(folder);
            if (fault == "read-only") {
                QVERIFY(disk.make_read_only());
            }
        }
        // 160 KiB of frames, or one of 100 KiB, whose bytes go to stream.bin first: more than
        // the small disk holds.
        std::vector<CountedFrame> frames = fault == "one large"  ? frames_of(1, 100 * 1024)
                                           : fault == "full raw" ? raw_frames_of(20)
                                                                 : frames_of(20, 8 * 1024);
        if (fault == "full raw") {
            // Of one kind, so that the export names its framing too.
            frames[1].format = FrameFormat::gray8;
            frames[1].width = 128;
        }
        JobProgress progress(0);
        const RangeExport result = export_range(frames, QDir(folder), {}, progress);
        QCOMPARE(result.written, std::uint64_t(0));
        QVERIFY(!result.cancelled);
        const QRegularExpression expected(
            QRegularExpression::anchoredPattern(QString(failure).replace(
                QStringLiteral("FOLDER"), QRegularExpression::escape(folder))));
        QVERIFY2(expected.match(result.failure).hasMatch(), qPrintable(result.failure));
        QCOMPARE(entries(folder), before);
    }

    // A folder with a recording's files, or with a frame's, is not exported into: an export that
    // failed would take them with its own.
    void a_folder_holding_a_recording_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("holds");
        QTest::newRow("empty") << QStringList{} << false;
        QTest::newRow("other files") << QStringList{"notes.txt", "frame.jpg", ".part"} << false;
        QTest::newRow("stream") << QStringList{"stream.bin"} << true;
        QTest::newRow("index") << QStringList{"frames.csv"} << true;
        QTest::newRow("framing") << QStringList{"framing.txt"} << true;
        QTest::newRow("a frame") << QStringList{"notes.txt", "frame_000042.jpg"} << true;
        QTest::newRow("a frame past a million") << QStringList{"frame_1000000.jpg"} << true;
        QTest::newRow("a raw frame") << QStringList{"frame_000007_96x96_gray8.raw"} << true;
    }
    void a_folder_holding_a_recording() {
        QFETCH(QStringList, files);
        QFETCH(bool, holds);
        QTemporaryDir dir;
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(holds_recording(QDir(dir.path())), holds);
    }
};

QTEST_APPLESS_MAIN(TestRangeExport)
#include "test_range_export.moc"
