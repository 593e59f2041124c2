#include <QtTest>

#include "recording/playback_timeline.h"

using Point = PlaybackTimeline::Point;

class TestPlaybackTimeline : public QObject {
    Q_OBJECT
private slots:
    void bytes_between_known_points_data();
    void bytes_between_known_points();
    void time_at_is_the_first_moment_bytes_at_reaches();
    void extremes_stay_at_the_largest_value_data();
    void extremes_stay_at_the_largest_value();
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

void TestPlaybackTimeline::extremes_stay_at_the_largest_value_data() {
    QTest::addColumn<quint64>("point_bytes");  // one point besides the start; 0: none
    QTest::addColumn<qint64>("point_us");
    QTest::addColumn<qint64>("baud");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<qint64>("time");  // time_at(bytes)
    QTest::addColumn<qint64>("us");
    QTest::addColumn<quint64>("bytes_by");  // bytes_at(us)

    constexpr qint64 most_us = INT64_MAX;
    constexpr quint64 most_bytes = UINT64_MAX;
    // A frames.csv whose last byte came at the largest time: the byte after it is paced beyond,
    // and is there by that time all the same, or it would never play.
    QTest::newRow("a byte after a point at the largest time")
        << quint64(4) << most_us << qint64(115200) << quint64(5) << most_us << most_us
        << most_bytes;
    QTest::newRow("the point itself") << quint64(4) << most_us << qint64(115200) << quint64(4)
                                      << most_us << most_us - 1 << quint64(3);
    // (bytes x 10^7 / baud) passes 2^63 about 0.92 TB into a stream at 1 baud.
    QTest::newRow("1 baud, just below the largest time")
        << quint64(0) << qint64(0) << qint64(1) << quint64(922337203685)
        << qint64(9223372036850000000) << most_us - 1 << quint64(922337203685);
    QTest::newRow("1 baud, past the largest time")
        << quint64(0) << qint64(0) << qint64(1) << quint64(922337203686) << most_us << most_us
        << most_bytes;
    QTest::newRow("the largest stream at the largest pace")
        << quint64(0) << qint64(0) << most_us << most_bytes << qint64(20000001) << most_us - 1
        << most_bytes;
    QTest::newRow("the largest stream after a late point")
        << quint64(1) << most_us - 5 << qint64(9600) << most_bytes << most_us << most_us - 1
        << quint64(1);
}

// Times near the 64-bit limit (a hostile or damaged frames.csv) must not wrap into a negative
// length or position.
void TestPlaybackTimeline::extremes_stay_at_the_largest_value() {
    QFETCH(quint64, point_bytes);
    QFETCH(qint64, point_us);
    QFETCH(qint64, baud);
    QFETCH(quint64, bytes);
    QFETCH(qint64, time);
    QFETCH(qint64, us);
    QFETCH(quint64, bytes_by);
    std::vector<Point> points;
    if (point_bytes > 0) {
        points.push_back({point_bytes, point_us});
    }
    const PlaybackTimeline timeline(points, baud);
    QCOMPARE(timeline.time_at(bytes), time);
    QCOMPARE(timeline.bytes_at(us), bytes_by);
}

QTEST_GUILESS_MAIN(TestPlaybackTimeline)
#include "test_playback_timeline.moc"
