/*
 * Checks how the frame history stays within its byte budget, counts frames that never came and
 * finds frames by number. The helper builds runs of numbered frames of equal size, which makes the
 * expected counts plain division. Tests add the runs in rising order, then read back sizes, the
 * oldest and newest numbers and the missed count, with a clear starting the numbering afresh.
 */
#include <QtTest>

#include "history/frame_history.h"

namespace {

// Frames numbered from `first`, each `size` bytes, arriving 10 ms apart.
std::vector<CountedFrame> frames_of(std::uint64_t first, std::size_t count, qsizetype size) {
    std::vector<CountedFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t number = first + k;
        // The second field is the running byte total up to and including this frame. The fill
        // letter follows the number, so neighbouring frames differ: 1 is all 'b', 2 all 'c'.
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
    // Frames fall out oldest first once past the budget, but the newest stays.
    void the_budget_drops_the_oldest_data() {
        QTest::addColumn<std::size_t>("budget");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("held");
        QTest::newRow("all fit") << std::size_t(2'000'000) << 1500 << 1000 << 1500;
        // 1'200'000 / 1000 is exactly 1200, so a history that just fills its budget is kept. One
        // byte less, in the next row, costs a whole frame.
        QTest::newRow("budget cuts") << std::size_t(1'200'000) << 1500 << 1000 << 1200;
        QTest::newRow("one byte over") << std::size_t(1'199'999) << 1500 << 1000 << 1199;
        QTest::newRow("the newest whatever its size") << std::size_t(1000) << 1500 << 5000 << 1;
        QTest::newRow("two fit of three") << std::size_t(10'000) << 3 << 5000 << 2;
    }
    void the_budget_drops_the_oldest() {
        QFETCH(std::size_t, budget);
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, held);
        FrameHistory history(budget);
        // In several takes, as the tick brings them.
        history.add(frames_of(1, count / 2, size));
        // The second run takes the remainder, so odd counts work: 3 splits into frame 1 and then
        // frames 2 and 3.
        history.add(frames_of(count / 2 + 1, count - count / 2, size));
        QCOMPARE(history.size(), std::size_t(held));
        QCOMPARE(history.bytes(), std::size_t(held) * size);
        QCOMPARE(history.newest().number, std::uint64_t(count));
        // Index 0 is the oldest frame held: with 1200 of 1500 kept, it is number 301.
        QCOMPARE(history.at(0).number, std::uint64_t(count - held + 1));
    }

    void a_lower_budget_applies_at_once_and_clear_empties() {
        FrameHistory history;
        QCOMPARE(history.budget(), std::size_t(256 * 1024 * 1024));
        history.add(frames_of(1, 3000, 100));
        QCOMPARE(history.size(), std::size_t(3000));
        const std::uint64_t before = history.generation();
        history.set_budget(150'000);
        // The 3000 frames take 300'000 bytes, so half of them go as soon as the budget is set,
        // without waiting for the next add.
        QCOMPARE(history.size(), std::size_t(1500));
        QCOMPARE(history.at(0).number, std::uint64_t(1501));
        // Dropping frames must change the generation, so that anyone who remembers the earlier
        // value can tell the contents moved.
        QVERIFY(history.generation() != before);
        history.clear();
        QVERIFY(history.empty());
        QCOMPARE(history.bytes(), std::size_t(0));
        history.add(frames_of(1, 1, 10));  // numbers start again after a Clear
        QCOMPARE(history.newest().number, std::uint64_t(1));
    }

    // Numbers skipped between frames added are frames that never came; a Clear starts again.
    void skipped_numbers_count_as_missed() {
        FrameHistory history;
        history.add(frames_of(1, 3, 10));
        QCOMPARE(history.missed(), std::uint64_t(0));
        history.add(frames_of(6, 2, 10));   // 4 and 5 left the capture's new frames untaken
        history.add(frames_of(10, 1, 10));  // 8 and 9
        // Two gaps of two add up: 4 and 5, then 8 and 9.
        QCOMPARE(history.missed(), std::uint64_t(4));
        history.clear();
        QCOMPARE(history.missed(), std::uint64_t(0));
        history.add(frames_of(3, 1, 10));  // the first after a Clear: 1 and 2 never came
        history.add(frames_of(4, 1, 10));
        QCOMPARE(history.missed(), std::uint64_t(2));
    }

    void numbers_are_found_at_or_after() {
        FrameHistory history;
        history.add(frames_of(5, 3, 10));   // 5, 6, 7
        history.add(frames_of(10, 2, 10));  // 10, 11: the capture dropped 8 and 9
        QCOMPARE(history.index_at_or_after(1), std::optional<std::size_t>(0));
        QCOMPARE(history.index_at_or_after(6), std::optional<std::size_t>(1));
        // Indexes count the frames held, not their numbers: 8 is missing, so the answer is frame
        // 10 at index 3.
        QCOMPARE(history.index_at_or_after(8), std::optional<std::size_t>(3));
        QCOMPARE(history.index_at_or_after(11), std::optional<std::size_t>(4));
        // Nothing at or after 12 is held, so the result is empty and not the last index.
        QCOMPARE(history.index_at_or_after(12), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestFrameHistory)
#include "test_frame_history.moc"
