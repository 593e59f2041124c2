// A recording played through its source alone, one read pass at a time, against a clock moved
// by hand: where Next Frame stops, and the position the window is shown.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "capture/byte_sink.h"
#include "recording/playback_source.h"
#include "recording/playback_timeline.h"
#include "support/manual_clock.h"
#include "support/scanner_bytes.h"

namespace {

using Point = PlaybackTimeline::Point;
constexpr int frame_count = 3;
constexpr std::size_t text_size = 500;
constexpr std::size_t frame_size = 1000;

class KeptBytes final : public ByteSink {
public:
    void ingest(std::span<const std::uint8_t> bytes) override {
        kept.insert(kept.end(), bytes.begin(), bytes.end());
    }
    Bytes kept;
};

// Three frames, each after a line of text and each a frame's worth of bytes over 40 ms: frame k
// from 0.1 + 0.2 k s to 0.14 + 0.2 k s. Text ends the stream.
struct Fixture {
    Fixture() {
        for (int k = 0; k < frame_count; ++k) {
            stream.insert(stream.end(), text_size, 'x');
            const Bytes frame = scanner_image(frame_size, 0x11);
            starts.push_back(stream.size());
            const std::int64_t first_us = 100000 + 200000 * k;
            times.push_back({stream.size() + 1, first_us});
            stream.insert(stream.end(), frame.begin(), frame.end());
            times.push_back({stream.size(), first_us + 40000});
        }
        stream.insert(stream.end(), text_size, 'x');
    }

    Recording recording(const QTemporaryDir& dir, std::vector<Point> with_times) const {
        Recording r;
        r.path = r.name = dir.path();
        r.stream_path = dir.filePath(QStringLiteral("stream.bin"));
        QFile file(r.stream_path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(stream.data()), qint64(stream.size())) !=
                qint64(stream.size())) {
            qFatal("cannot write the stream");
        }
        r.stream_size = stream.size();
        r.pieces = {{r.stream_path, r.stream_size}};
        r.times = std::move(with_times);
        return r;
    }
    // One past frame k's last byte.
    std::uint64_t frame_end(int k) const { return starts[std::size_t(k)] + frame_size; }

    Bytes stream;
    std::vector<std::uint64_t> starts;
    std::vector<Point> times;
};

constexpr std::int64_t baud = 115200;

// The source of a recording at 1x, opened, with its clock and what it played.
struct Player {
    explicit Player(Recording recording)
        : control(std::make_shared<PlaybackControl>(clock, 1.0)),
          source(std::move(recording), baud, control) {
        if (source.open({}) != QString()) {
            qFatal("cannot open the stream");
        }
        start = clock.seconds;
    }
    // Read passes until one hands nothing or the recording ends.
    void settle() {
        while (true) {
            const std::size_t before = sink.kept.size();
            if (source.read_pass(sink) || sink.kept.size() == before) {
                return;
            }
        }
    }
    // The clock at `us` into the recording.
    void clock_at(std::int64_t us) { clock.seconds = start + double(us) / 1e6; }
    std::int64_t shown_us() const { return std::llround(control->position_seconds() * 1e6); }

    ManualClock clock;
    double start = 0;
    std::shared_ptr<PlaybackControl> control;
    PlaybackSource source;
    KeptBytes sink;
};

}  // namespace

class TestPlaybackSource : public QObject {
    Q_OBJECT
private slots:
    void next_frame_plays_to_the_end_of_the_frame_not_yet_whole_data();
    void next_frame_plays_to_the_end_of_the_frame_not_yet_whole();
    void position_shown_is_the_clocks_or_the_bytes_played();
    void times_at_the_largest_value_play_to_the_end();
    void recorded_arrivals_follow_the_timeline();
    void next_frame_finds_the_frames_by_the_recordings_framing();
};

void TestPlaybackSource::next_frame_plays_to_the_end_of_the_frame_not_yet_whole_data() {
    QTest::addColumn<int>("frame");        // the frame around the pause
    QTest::addColumn<qint64>("from");      // bytes played at the pause, from that frame's start
    QTest::addColumn<int>("stops_after");  // the frame Next Frame ends; frame_count: the end
    QTest::newRow("in the text before a frame") << 1 << qint64(-200) << 1;
    QTest::newRow("at a frame's first byte") << 1 << qint64(0) << 1;
    // The frame's start marker is behind the played position: found only by looking back.
    QTest::newRow("inside a frame") << 1 << qint64(frame_size / 2) << 1;
    QTest::newRow("its last byte the next one due") << 1 << qint64(frame_size - 1) << 1;
    QTest::newRow("right after a frame's last byte") << 1 << qint64(frame_size) << 2;
    QTest::newRow("inside the last frame") << 2 << qint64(10) << 2;
    QTest::newRow("after the last frame: on to the end")
        << 2 << qint64(frame_size + 10) << frame_count;
}

// Paused anywhere, Next Frame plays on to the end of the first frame whose last byte has not
// been played, as the capture state would find it, and shows that byte's time.
void TestPlaybackSource::next_frame_plays_to_the_end_of_the_frame_not_yet_whole() {
    QFETCH(int, frame);
    QFETCH(qint64, from);
    QFETCH(int, stops_after);
    const Fixture fixture;
    const QTemporaryDir dir;
    const PlaybackTimeline timeline(fixture.times, baud);
    Player player(fixture.recording(dir, fixture.times));
    const std::uint64_t paused_at =
        std::uint64_t(qint64(fixture.starts[std::size_t(frame)]) + from);
    player.clock_at(timeline.time_at(paused_at));
    player.settle();
    QCOMPARE(player.sink.kept.size(), paused_at);

    player.control->set_paused(true);
    player.control->next_frame();
    player.settle();
    const std::uint64_t end =
        stops_after == frame_count ? fixture.stream.size() : fixture.frame_end(stops_after);
    QCOMPARE(player.sink.kept.size(), end);
    QVERIFY(player.sink.kept ==
            Bytes(fixture.stream.begin(), fixture.stream.begin() + qint64(end)));
    QCOMPARE(player.shown_us(), timeline.time_at(end));
}

// At 1x the position is the clock's, also between two bytes; as fast as possible it is the
// last byte's played, and at the end the recording's length.
void TestPlaybackSource::position_shown_is_the_clocks_or_the_bytes_played() {
    const Fixture fixture;
    const QTemporaryDir dir;
    const PlaybackTimeline timeline(fixture.times, baud);
    Player player(fixture.recording(dir, fixture.times));
    QCOMPARE(player.control->length_seconds(),
             double(timeline.time_at(fixture.stream.size())) / 1e6);
    // In the text between the first two frames, 320 us a byte: the clock is between two.
    const std::int64_t between = 200000;
    QVERIFY(timeline.time_at(timeline.bytes_at(between)) != between);
    player.clock_at(between);
    QVERIFY(!player.source.read_pass(player.sink));
    QCOMPARE(player.sink.kept.size(), timeline.bytes_at(between));
    QCOMPARE(player.shown_us(), between);

    // A frame's bytes are 40 us apart: as fast as possible a pass plays them all at once.
    player.control->set_speed(0);
    player.settle();
    QCOMPARE(player.sink.kept.size(), fixture.stream.size());
    QCOMPARE(player.shown_us(), timeline.time_at(fixture.stream.size()));
    const auto ended = player.source.read_pass(player.sink);
    QVERIFY(ended && ended->source_ended);
}

// A frames.csv whose frame ends at the largest time there is: the stream plays to its end, a
// frame at a time and then by the clock, and the times shown stay positive.
void TestPlaybackSource::times_at_the_largest_value_play_to_the_end() {
    Fixture fixture;
    const std::uint64_t first_end = fixture.frame_end(0);
    const std::vector<Point> times{{fixture.starts[0] + 1, INT64_MAX - 10}, {first_end, INT64_MAX}};
    const QTemporaryDir dir;
    Player player(fixture.recording(dir, times));
    QCOMPARE(player.control->length_seconds(), double(INT64_MAX) / 1e6);
    player.control->next_frame();
    player.settle();
    QCOMPARE(player.sink.kept.size(), first_end);
    QCOMPARE(player.control->position_seconds(), double(INT64_MAX) / 1e6);

    player.control->set_paused(false);
    player.clock_at(3600000000);
    player.settle();
    player.control->set_speed(4);
    player.clock_at(7200000000);
    player.settle();
    QCOMPARE(player.sink.kept.size(), fixture.stream.size());
    QCOMPARE(player.control->position_seconds(), double(INT64_MAX) / 1e6);
}

// Each byte delivered came when the timeline has it in: a frame's first and last bytes at the
// times the index gives, the text after the last frame at the baud pace. A recording that does
// not know when it began gives no arrivals.
void TestPlaybackSource::recorded_arrivals_follow_the_timeline() {
    Fixture fixture;
    const QTemporaryDir dir;
    QVERIFY(!Player(fixture.recording(dir, fixture.times)).source.recorded_arrivals());

    const QDateTime began(QDate(2027, 1, 2), QTime(9, 15, 2, 500), Qt::UTC);
    Recording recording = fixture.recording(dir, fixture.times);
    recording.began = began;
    const auto arrivals = Player(std::move(recording)).source.recorded_arrivals();
    QVERIFY(arrivals);
    for (int k = 0; k < frame_count; ++k) {
        const std::size_t first = fixture.starts[std::size_t(k)];
        QCOMPARE(arrivals->at(first), began.addMSecs(100 + 200 * k));
        QCOMPARE(arrivals->at(fixture.frame_end(k) - 1), began.addMSecs(140 + 200 * k));
    }
    // 500 bytes of ten bits at 115200 baud: 43.403 ms after the last frame's end.
    QCOMPARE(arrivals->at(fixture.stream.size() - 1), began.addMSecs(540 + 43));
}

// Next Frame finds the frames as the capture state does during playback: by the recording's
// framing, here a sync word before 4x2 gray pixels, one frame at a time.
void TestPlaybackSource::next_frame_finds_the_frames_by_the_recordings_framing() {
    const QTemporaryDir dir;
    Recording recording;
    recording.path = recording.name = dir.path();
    recording.stream_path = dir.filePath(QStringLiteral("stream.bin"));
    recording.framing = parse_framing("sync=FFAA,4x2,gray8").framing;
    QByteArray stream;
    std::vector<std::uint64_t> ends;
    for (char k = 1; k <= 3; ++k) {
        stream += QByteArray("boot\r\n\xFF\xAA") + QByteArray(8, k);
        ends.push_back(std::uint64_t(stream.size()));
    }
    QFile file(recording.stream_path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stream) == stream.size());
    file.close();
    recording.stream_size = std::uint64_t(stream.size());
    recording.pieces = {{recording.stream_path, recording.stream_size}};
    Player player(std::move(recording));
    QCOMPARE(player.source.framing(), parse_framing("sync=FFAA,4x2,gray8").framing);
    player.control->set_paused(true);
    for (const std::uint64_t end : ends) {
        player.control->next_frame();
        player.settle();
        QCOMPARE(player.sink.kept.size(), end);
    }
}

QTEST_GUILESS_MAIN(TestPlaybackSource)
#include "test_playback_source.moc"
