/*
 * Checks how the times and byte counts of received frames become the points of a graph. Each test
 * fills its own FrameTimeline with made-up values, then compares the frames kept, the frame rates
 * and the data rates with figures worked out by hand. Nothing here waits or reads a clock: times
 * are plain seconds passed in, and forget_before is told the present time in the same way.
 */
#include <QtTest>

#include "capture/capture_state.h"
#include "history/frame_timeline.h"

namespace {

// `time` is the arrival of the last byte. The first byte is put 10 ms earlier, so a timeline
// keeping the wrong one of the two would give 10.24 where 10.25 is expected.
CountedFrame frame_at(std::uint64_t number, double time, qsizetype size = 1000,
                      bool broken = false) {
    CountedFrame frame;
    frame.number = number;
    frame.first_byte_time = time - 0.01;
    frame.last_byte_time = time;
    frame.data = QByteArray(size, 'x');
    frame.broken = broken ? QStringLiteral("no scan") : QString();
    return frame;
}

// As QPointF the rates can go to QCOMPARE as one list, and its == allows for tiny rounding
// differences.
QList<QPointF> as_points(const std::vector<RatePoint>& rates) {
    QList<QPointF> points;
    for (const RatePoint& rate : rates) {
        points << QPointF(rate.time, rate.value);
    }
    return points;
}

}  // namespace

class TestFrameTimeline : public QObject {
    Q_OBJECT
private slots:
    void keeps_what_a_point_needs() {
        FrameTimeline timeline;
        timeline.add_frames({frame_at(7, 10.25, 2345, true), frame_at(8, 10.5, 100)});
        QCOMPARE(timeline.frames().size(), std::size_t(2));
        const TimelineFrame& first = timeline.frames().front();
        QCOMPARE(first.number, std::uint64_t(7));
        QCOMPARE(first.time, 10.25);  // its last byte's arrival
        QCOMPARE(first.size, std::uint32_t(2345));
        QVERIFY(first.broken);
        QVERIFY(!timeline.frames().back().broken);
        // The result is an index: 10.5 is the first time past 10.3. After the last frame it equals
        // the number of frames, so check it before indexing with it.
        QCOMPARE(timeline.first_frame_at(10.3), std::size_t(1));
        QCOMPARE(timeline.first_frame_at(11), std::size_t(2));
    }

    // Whole seconds; a line through the points falls to 0 across a gap and after the last.
    void frames_per_second_by_whole_seconds() {
        FrameTimeline timeline;
        timeline.add_frames({frame_at(1, 10.1), frame_at(2, 10.5), frame_at(3, 10.9)});
        // A gap of two seconds, then one of a single second: its one point at 0.
        timeline.add_frames({frame_at(4, 11.2), frame_at(5, 14.3), frame_at(6, 16.7)});
        // A point stands in the middle of its second: 10.1, 10.5 and 10.9 all fall in second 10,
        // hence 3 at 10.5. The range starts at 0, yet no zeros come before the first frame.
        QCOMPARE(as_points(timeline.frame_rates(0, 19)), (QList<QPointF>{{10.5, 3},
                                                                         {11.5, 1},
                                                                         {12.5, 0},
                                                                         {13.5, 0},
                                                                         {14.5, 1},
                                                                         {15.5, 0},
                                                                         {16.5, 1},
                                                                         {17.5, 0},
                                                                         {19, 0}}));
        // Only the seconds in the range asked for.
        QCOMPARE(as_points(timeline.frame_rates(11.6, 14.4)),
                 (QList<QPointF>{{11.5, 1}, {12.5, 0}, {13.5, 0}, {14.5, 1}}));
        // The last frame came at 16.7, so a range wholly after it gives no points rather than a
        // line of zeros.
        QVERIFY(timeline.frame_rates(20, 30).empty());
    }

    void data_rate_between_samples() {
        FrameTimeline timeline;
        timeline.add_bytes_sample(1.0, 0);
        timeline.add_bytes_sample(1.5, 500);
        timeline.add_bytes_sample(2.0, 1500);
        timeline.add_bytes_sample(2.5, 100);  // Clear: the count starts again
        timeline.add_bytes_sample(3.0, 600);
        // A rate is the bytes gained over the seconds passed, placed at the later sample: 500 /
        // 0.5 = 1000. The fall from 1500 to 100 gives 0, not a negative rate, and the next is
        // measured from 100: 500 / 0.5 = 1000.
        QCOMPARE(as_points(timeline.data_rates(0, 10)),
                 (QList<QPointF>{{1.5, 1000}, {2.0, 2000}, {2.5, 0}, {3.0, 1000}}));
        // Both ends of the range are included, and the rate at 2.0 still uses the sample at 1.5,
        // outside it.
        QCOMPARE(as_points(timeline.data_rates(2.0, 2.5)), (QList<QPointF>{{2.0, 2000}, {2.5, 0}}));
    }

    void keeps_ten_minutes_and_a_bounded_count() {
        FrameTimeline timeline;
        std::vector<CountedFrame> frames;
        // Ten minutes at 60 frames/s, and one more: the oldest goes.
        for (std::uint64_t n = 1; n <= FrameTimeline::max_frames + 1; ++n) {
            frames.push_back(frame_at(n, 1000 + double(n) / 60));
        }
        timeline.add_frames(frames);
        QCOMPARE(timeline.frames().size(), FrameTimeline::max_frames);
        QCOMPARE(timeline.frames().front().number, std::uint64_t(2));

        timeline.add_bytes_sample(1000, 0);
        timeline.add_bytes_sample(1050, 1000);
        timeline.add_bytes_sample(1610, 2000);
        const std::uint64_t before = timeline.generation();
        // A minute later: what came in the first minute is older than ten minutes.
        timeline.forget_before(1000 + 60 + FrameTimeline::span_seconds);
        QVERIFY(timeline.generation() != before);
        // The cut-off is 1660 - 600 = 1060. Frame 3600 came at 1000 + 3600 / 60, exactly then, and
        // stays.
        QCOMPARE(timeline.frames().front().number, std::uint64_t(60 * 60));
        // The second from 1059 to 1060 ends right at the cut-off and keeps its point, although the
        // oldest frame left is at 1060.
        QCOMPARE(timeline.frame_rates(0, 2000).front().time, 1059.5);
        // The sample before the window stays, so the first rate inside is still measured.
        QCOMPARE(as_points(timeline.data_rates(0, 2000)), (QList<QPointF>{{1610, 1000.0 / 560}}));

        // Forgetting again at the same time removes nothing, so the generation must not move.
        const std::uint64_t unchanged = timeline.generation();
        timeline.forget_before(1000 + 60 + FrameTimeline::span_seconds);
        QCOMPARE(timeline.generation(), unchanged);
        timeline.clear();
        QVERIFY(timeline.frames().empty() && timeline.frame_rates(0, 2000).empty() &&
                timeline.data_rates(0, 2000).empty());
    }
};

QTEST_MAIN(TestFrameTimeline)
#include "test_frame_timeline.moc"
