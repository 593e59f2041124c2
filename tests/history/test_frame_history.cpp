#include <QtTest>

#include "history/frame_history.h"
#include "history/range_export.h"
#include "recording/recording_layout.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"

namespace {

// Frames numbered from `first`, each `size` bytes, arriving 10 ms apart.
std::vector<CountedFrame> frames_of(std::uint64_t first, std::size_t count, qsizetype size) {
    std::vector<CountedFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t number = first + k;
        frames.push_back({number,
                          number * std::uint64_t(size),
                          number * 0.01,
                          number * 0.01 + 0.002,
                          QByteArray(size, char('a' + number % 26)),
                          {}});
    }
    return frames;
}

}  // namespace

class TestFrameHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Frames fall out oldest first once past the budget, but never below the newest thousand.
    void the_budget_drops_the_oldest_data() {
        QTest::addColumn<std::size_t>("budget");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("held");
        QTest::newRow("all fit") << std::size_t(2'000'000) << 1500 << 1000 << 1500;
        QTest::newRow("budget cuts") << std::size_t(1'200'000) << 1500 << 1000 << 1200;
        QTest::newRow("one byte over") << std::size_t(1'199'999) << 1500 << 1000 << 1199;
        QTest::newRow("a thousand whatever their size")
            << std::size_t(1000) << 1500 << 5000 << 1000;
        QTest::newRow("fewer than a thousand, each past the budget")
            << std::size_t(1000) << 3 << 5000 << 3;
    }
    void the_budget_drops_the_oldest() {
        QFETCH(std::size_t, budget);
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, held);
        FrameHistory history(budget);
        // In several takes, as the tick brings them.
        history.add(frames_of(1, count / 2, size));
        history.add(frames_of(count / 2 + 1, count - count / 2, size));
        QCOMPARE(history.size(), std::size_t(held));
        QCOMPARE(history.bytes(), std::size_t(held) * size);
        QCOMPARE(history.newest().number, std::uint64_t(count));
        QCOMPARE(history.at(0).number, std::uint64_t(count - held + 1));
    }

    void a_lower_budget_applies_at_once_and_clear_empties() {
        FrameHistory history;
        QCOMPARE(history.budget(), std::size_t(256 * 1024 * 1024));
        history.add(frames_of(1, 3000, 100));
        QCOMPARE(history.size(), std::size_t(3000));
        const std::uint64_t before = history.generation();
        history.set_budget(150'000);
        QCOMPARE(history.size(), std::size_t(1500));
        QCOMPARE(history.at(0).number, std::uint64_t(1501));
        QVERIFY(history.generation() != before);
        history.clear();
        QVERIFY(history.empty());
        QCOMPARE(history.bytes(), std::size_t(0));
        history.add(frames_of(1, 1, 10));  // numbers start again after a Clear
        QCOMPARE(history.newest().number, std::uint64_t(1));
    }

    void numbers_are_found_at_or_after() {
        FrameHistory history;
        history.add(frames_of(5, 3, 10));   // 5, 6, 7
        history.add(frames_of(10, 2, 10));  // 10, 11: the capture dropped 8 and 9
        QCOMPARE(history.index_at_or_after(1), std::optional<std::size_t>(0));
        QCOMPARE(history.index_at_or_after(6), std::optional<std::size_t>(1));
        QCOMPARE(history.index_at_or_after(8), std::optional<std::size_t>(3));
        QCOMPARE(history.index_at_or_after(11), std::optional<std::size_t>(4));
        QCOMPARE(history.index_at_or_after(12), std::nullopt);
    }

    // The frames of a range as a recording folder: each file byte for byte, stream.bin the frames
    // one after the other, frames.csv pointing at them with their times.
    void a_range_exports_as_a_recording() {
        FrameHistory history;
        std::vector<CountedFrame> frames;
        for (int k = 0; k < 5; ++k) {
            const QByteArray jpeg = encode_jpeg(solid_image(QSize(32, 24), QColor(40 * k, 0, 0)));
            frames.push_back({std::uint64_t(k + 1), 0, 100.0 + 0.033 * k, 100.01 + 0.033 * k, jpeg,
                              k == 2 ? QStringLiteral("start marker inside, cut") : QString()});
        }
        history.add(frames);
        QTemporaryDir dir;
        const QDateTime began(QDate(2026, 12, 16), QTime(22, 0), Qt::UTC);
        const RangeExport result = export_range(history, 1, 3, QDir(dir.path()), began);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.written, std::uint64_t(3));
        QVERIFY(holds_recording(QDir(dir.path())));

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
            const CountedFrame& frame = history.at(k);
            QCOMPARE(line.number, frame.number);
            QCOMPARE(file_contents(dir.filePath(line.file)), frame.data);
            QCOMPARE(stream.mid(qsizetype(line.offset), qsizetype(line.size)), frame.data);
            QCOMPARE(line.first_byte_us, std::int64_t(std::llround((k - 1) * 33'000.0)));
            QCOMPARE(line.last_byte_us, line.first_byte_us + 10'000);
            QCOMPARE(line.broken, frame.broken);
        }
        QCOMPARE(stream, history.at(1).data + history.at(2).data + history.at(3).data);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
    }

    void an_export_that_cannot_write_says_why() {
        FrameHistory history;
        history.add(frames_of(1, 2, 10));
        QTemporaryDir dir;
        const RangeExport result =
            export_range(history, 0, 1, QDir(dir.filePath(QStringLiteral("gone"))), {});
        QCOMPARE(result.written, std::uint64_t(0));
        QVERIFY2(result.failure.startsWith(QStringLiteral("cannot write ")) &&
                     result.failure.contains(QStringLiteral("gone")),
                 qPrintable(result.failure));
    }
};

QTEST_APPLESS_MAIN(TestFrameHistory)
#include "test_frame_history.moc"
