#include <QtTest>

#include "recording/playback_timeline.h"

using Point = PlaybackTimeline::Point;

class TestPlaybackTimeline : public QObject {
    Q_OBJECT
private slots:
    void bytes_between_known_points_data();
    void bytes_between_known_points();
    void time_at_is_the_first_moment_bytes_at_reaches();
};

void TestPlaybackTimeline::bytes_between_known_points_data() {
    QTest::addColumn<qint64>("us");
    QTest::addColumn<quint64>("bytes");

    // Frames at 1000..1999 (1 s to 1.5 s) and 5000..5999 (3 s to 3 s: one read brought it all),
    // then 96000 baud: 9600 bytes a second.
    QTest::newRow("before anything") << qint64(-5) << quint64(0);
    QTest::newRow("the start") << qint64(0) << quint64(0);
    QTest::newRow("text before the first frame, halfway") << qint64(500000) << quint64(500);
    QTest::newRow("the first frame's first byte") << qint64(1000000) << quint64(1001);
    QTest::newRow("inside the first frame") << qint64(1250000) << quint64(1500);
    QTest::newRow("its last byte") << qint64(1500000) << quint64(2000);
    QTest::newRow("text between the frames") << qint64(2250000) << quint64(3500);
    QTest::newRow("a frame that came in one read, all at once") << qint64(3000000) << quint64(6000);
    QTest::newRow("paced after the last point") << qint64(3500000) << quint64(6000 + 4800);
}

void TestPlaybackTimeline::bytes_between_known_points() {
    QFETCH(qint64, us);
    QFETCH(quint64, bytes);
    const PlaybackTimeline timeline(
        {{1001, 1000000}, {2000, 1500000}, {5001, 3000000}, {6000, 3000000}}, 96000);
    QCOMPARE(timeline.bytes_at(us), bytes);
}

// Playback waits until time_at(n) for the n-th byte: at that moment and not a microsecond before
// it is due, or a pass would wait in vain or send it early.
void TestPlaybackTimeline::time_at_is_the_first_moment_bytes_at_reaches() {
    const PlaybackTimeline timelines[] = {
        {{{7, 3}, {1000, 999999}, {1001, 999999}, {40000, 2000003}}, 115200},
        {{}, 9600},  // a bare stream: all pace
        {{{3, 0}, {4, 0}, {1000, 7}}, 3},
    };
    for (const PlaybackTimeline& timeline : timelines) {
        for (std::uint64_t n = 1; n < 42000; n += 7) {
            const std::int64_t due = timeline.time_at(n);
            QVERIFY2(timeline.bytes_at(due) >= n, qPrintable(QString::number(n)));
            QVERIFY2(timeline.bytes_at(due - 1) < n, qPrintable(QString::number(n)));
        }
    }
}

QTEST_GUILESS_MAIN(TestPlaybackTimeline)
#include "test_playback_timeline.moc"
