#include <QtTest>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "capture/capture_state.h"
#include "capture/receive_buffer.h"
#include "common/byte_view.h"
#include "jpeg/frame_check.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"
#include "support/scanner_bytes.h"

namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t count, std::size_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>((first + i) * 7 % 251);
    }
    return bytes;
}

// About 1.6 MB of log lines and real frames, every fifth one cut short and so joined to the next.
Bytes camera_stream() {
    Bytes stream;
    for (int k = 0; k < 40; ++k) {
        const QByteArray line = QStringLiteral("frame %1\r\n").arg(k).toLatin1();
        stream.insert(stream.end(), line.begin(), line.end());
        QByteArray frame =
            encode_jpeg(solid_image({64, 48}, QColor::fromHsv(k * 9, 200, 200)), 40000 + 97 * k);
        if (k % 5 == 4) {
            frame.chop(frame.size() / 3);
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// A played recording whose byte N of the source came N seconds after 09:00:00 UTC.
class SecondPerByte final : public RecordedArrivals {
public:
    QDateTime at(std::uint64_t source_byte) const override {
        return began.addSecs(qint64(source_byte));
    }
    static QString time_of_day(std::uint64_t source_byte) {
        return local_time_of_day(began.addSecs(qint64(source_byte)));
    }
    static inline const QDateTime began = QDateTime(QDate(2027, 1, 2), QTime(9, 0), Qt::UTC);
};

// A camera-header frame of 4x2 gray pixels numbered `sequence`, its pixels all `sequence`.
QByteArray header_frame(std::uint32_t sequence) {
    QByteArray frame("\xD5\xAA\x96\x5A\x01\x01\x00\x00", 8);
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            frame += char(value >> (8 * i));
        }
    };
    put(4, 2);
    put(2, 2);
    put(8, 4);
    put(sequence, 4);
    return frame + QByteArray(8, char(sequence));
}

}  // namespace

class TestCaptureState : public QObject {
    Q_OBJECT
private slots:
    void cap_keeps_the_newest_bytes_data();
    void cap_keeps_the_newest_bytes();
    void receive_buffer_matches_a_plain_model();
    void scans_record_the_last_two_images();
    void each_frame_is_one_record();
    void remove_image_by_position();
    void generation_follows_the_buffer();
    void reset_while_the_reader_runs();
    void rate_window();
    void rates_read_0_after_a_quiet_second();
    void reset_forgets_the_rate();
    void every_frame_is_counted_once_data();
    void every_frame_is_counted_once();
    void frame_rate_over_the_window();
    void new_frames_carry_their_arrival();
    void new_frames_filling_tell_once_per_take();
    void played_frames_carry_their_recorded_time();
    void the_framing_follows_the_connection();
};

void TestCaptureState::cap_keeps_the_newest_bytes_data() {
    QTest::addColumn<QList<qsizetype>>("reads");
    QTest::addColumn<qsizetype>("expected_first");  // stream position of the oldest byte kept

    const qsizetype mib = static_cast<qsizetype>(max_buffer_size);
    QTest::newRow("exactly one MiB is kept whole")
        << QList<qsizetype>{mib - 10, 10} << qsizetype(0);
    QTest::newRow("one byte more drops the oldest") << QList<qsizetype>{mib, 1} << qsizetype(1);
    QTest::newRow("a single read over the cap keeps its tail")
        << QList<qsizetype>{5, mib + 3} << qsizetype(8);
    QTest::newRow("many small reads")
        << QList<qsizetype>{mib / 2, mib / 2, mib / 2, 7} << qsizetype(mib / 2 + 7);
}

void TestCaptureState::cap_keeps_the_newest_bytes() {
    QFETCH(QList<qsizetype>, reads);
    QFETCH(qsizetype, expected_first);

    ManualClock clock;
    CaptureState state(clock);
    std::size_t written = 0;
    for (qsizetype count : reads) {
        state.ingest(counting_bytes(static_cast<std::size_t>(count), written));
        written += static_cast<std::size_t>(count);
    }
    const QByteArray kept = state.raw_copy();
    QCOMPARE(kept.size(), qsizetype(written) - expected_first);
    QVERIFY(kept.size() <= qsizetype(max_buffer_size));
    QCOMPARE(kept, to_byte_array(counting_bytes(static_cast<std::size_t>(kept.size()),
                                                static_cast<std::size_t>(expected_first))));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(written));
}

// The buffer moves its bytes only now and then; check it against a plain vector over reads of
// every size around the points where it moves.
void TestCaptureState::receive_buffer_matches_a_plain_model() {
    constexpr std::size_t cap = 64;
    ReceiveBuffer buffer(cap);
    std::vector<std::uint8_t> model;
    std::size_t written = 0;
    for (std::size_t round = 0; round < 400; ++round) {
        const std::size_t count = (round * 37 + round / 3) % (cap + 9);
        const auto bytes = counting_bytes(count, written);
        written += count;
        buffer.append(bytes);
        model.insert(model.end(), bytes.begin(), bytes.end());
        if (model.size() > cap) {
            model.erase(model.begin(), model.end() - cap);
        }
        const auto view = buffer.view();
        QVERIFY2(std::equal(view.begin(), view.end(), model.begin(), model.end()),
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
    buffer.clear();
    QCOMPARE(buffer.size(), std::size_t(0));
}

void TestCaptureState::scans_record_the_last_two_images() {
    ManualClock clock;
    clock.time = QStringLiteral("23:59:58");
    CaptureState state(clock);
    const char log[] = "frame 1\n";
    Bytes stream(log, log + sizeof log - 1);
    for (const std::uint8_t fill : {0x11, 0x22, 0x33}) {
        const Bytes image = scanner_image(256, fill);
        stream.insert(stream.end(), image.begin(), image.end());
    }
    // After a full buffer of text, so that the places are the buffer's, not the stream's: each
    // where it stood in the buffer when it was found, as its last byte came.
    state.ingest(counting_bytes(max_buffer_size));
    state.ingest(stream);
    const ImageList images = state.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].start, max_buffer_size - 256);
    QCOMPARE(images[1].end, max_buffer_size - 1);
    QCOMPARE(images[1].size, std::size_t(256));
    QCOMPARE(images[0].data, to_byte_array(scanner_image(256, 0x22)));
    QCOMPARE(images[1].data, to_byte_array(scanner_image(256, 0x33)));
    QCOMPARE(images[1].timestamp, QStringLiteral("23:59:58"));

    // The records own their bytes: a reset of the buffer does not reach a copy of the list.
    state.reset();
    QCOMPARE(images[1].data, to_byte_array(scanner_image(256, 0x33)));
}

void TestCaptureState::each_frame_is_one_record() {
    ManualClock clock;
    CaptureState state(clock);
    clock.time = QStringLiteral("10:00:00");
    const QByteArray frame = encode_jpeg(solid_image({32, 24}, Qt::red));
    state.ingest(byte_span(frame));
    // Later reads neither record it again nor stamp it anew.
    for (const char* later : {"camera: ok\r\n", "", "quality 50\r\n"}) {
        clock.time = QStringLiteral("10:00:59");
        state.ingest(byte_span(QByteArray(later)));
    }
    ImageList images = state.copy_images();
    QCOMPARE(images.size(), std::size_t(1));
    QCOMPARE(state.stats().jpeg_count, std::size_t(1));
    QCOMPARE(images[0].data, frame);
    QCOMPARE(images[0].timestamp, QStringLiteral("10:00:00"));
    QVERIFY(images[0].broken.isEmpty());

    // A deleted record stays deleted while its frame is in the buffer.
    state.remove_image(0);
    state.ingest(byte_span(QByteArray("more text")));
    QVERIFY(!state.has_images());

    // A frame cut short in its scan data is its own record beside the whole one after it.
    const QByteArray cut = frame.first(frame.size() - 4);
    clock.time = QStringLiteral("10:01:00");
    state.ingest(byte_span(cut));
    clock.time = QStringLiteral("10:01:01");
    state.ingest(byte_span(frame));
    images = state.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].data, cut);
    QCOMPARE(images[0].broken,
             QStringLiteral("cut short: a new frame began at byte %1").arg(cut.size()));
    QCOMPARE(images[1].data, frame);
    QCOMPARE(images[1].timestamp, QStringLiteral("10:01:01"));
    QCOMPARE(state.stats().frames, std::uint64_t(3));
    QCOMPARE(state.stats().broken_frames, std::uint64_t(1));
}

void TestCaptureState::remove_image_by_position() {
    ManualClock clock;
    CaptureState state(clock);
    auto stream = scanner_image(120, 0x11);
    const auto second = scanner_image(150, 0x22);
    stream.insert(stream.end(), second.begin(), second.end());
    state.ingest(stream);
    QCOMPARE(state.copy_images().size(), std::size_t(2));

    for (std::ptrdiff_t out_of_range :
         {std::ptrdiff_t(-1), std::ptrdiff_t(2), std::ptrdiff_t(99)}) {
        state.remove_image(out_of_range);
        QCOMPARE(state.copy_images().size(), std::size_t(2));
    }
    const ImageList held = state.copy_images();
    state.remove_image(0);
    const ImageList after = state.copy_images();
    QCOMPARE(after.size(), std::size_t(1));
    QCOMPARE(after[0].size, std::size_t(150));
    // A copy taken before keeps its records and their bytes.
    QCOMPARE(held[0].data, to_byte_array(scanner_image(120, 0x11)));
}

void TestCaptureState::generation_follows_the_buffer() {
    ManualClock clock;
    CaptureState state(clock);
    std::set<std::uint64_t> seen{state.buffer_generation()};
    const auto changed = [&] { return seen.insert(state.buffer_generation()).second; };
    const auto stream = scanner_image(120, 0x11);

    state.ingest(stream);
    QVERIFY(changed());
    state.ingest({});  // a read of nothing leaves the buffer as it was
    QVERIFY(!changed());
    state.remove_image(0);  // the list, not the buffer
    QVERIFY(!changed());
    state.ingest(counting_bytes(max_buffer_size));  // a cut to the cap is a change too
    QVERIFY(changed());
    // A reset and then the same count of bytes must not bring back a generation a view may
    // still hold.
    state.reset();
    QVERIFY(changed());
    state.ingest(stream);
    QVERIFY(changed());
}

void TestCaptureState::reset_while_the_reader_runs() {
    ManualClock clock;
    CaptureState state(clock);
    std::atomic<bool> running{true};
    std::thread reader([&] {
        const auto frame = scanner_image(300, 0x33);
        while (running) {
            state.ingest(frame);
            // A pause, as the serial reader waits between reads: the lock is not fair, and taking
            // it again at once starved this test's thread for minutes under ThreadSanitizer.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    QTRY_VERIFY(state.stats().total_bytes > 0);  // the reader is under way
    for (int i = 0; i < 200; ++i) {
        state.reset();
        const CaptureStats stats = state.stats();
        QVERIFY(stats.jpeg_count <= 2);
        QVERIFY(state.raw_copy().size() <= qsizetype(max_buffer_size));
    }
    running = false;
    reader.join();
    state.reset();
    const CaptureStats stats = state.stats();
    QCOMPARE(stats.total_bytes, std::uint64_t(0));
    QCOMPARE(stats.jpeg_count, std::size_t(0));
    QCOMPARE(stats.data_rate, std::uint64_t(0));
    QVERIFY(state.raw_copy().isEmpty());
    // The rate window goes on from where it was: bytes after the reset count from 0, over the
    // time since the window began before the reset.
    clock.seconds += 2.0;
    state.ingest(counting_bytes(50));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(50));
    QCOMPARE(state.stats().data_rate, std::uint64_t(25));
}

void TestCaptureState::rate_window() {
    ManualClock clock;
    CaptureState state(clock);
    state.begin_rate_window();

    clock.seconds += 0.5;
    state.ingest(counting_bytes(40));
    QCOMPARE(state.stats().data_rate, std::uint64_t(0));  // the window is still open

    clock.seconds += 1.0;
    state.ingest(counting_bytes(60));
    QCOMPARE(state.stats().data_rate, std::uint64_t(66));  // 100 bytes over 1.5 s, rounded down

    clock.seconds += 5.0;  // no bytes: the rate stays
    QCOMPARE(state.stats().data_rate, std::uint64_t(66));

    // A new connection starts a new window: only bytes since then count.
    state.begin_rate_window();
    clock.seconds += 2.0;
    state.ingest(counting_bytes(500));
    QCOMPARE(state.stats().data_rate, std::uint64_t(250));

    // An empty read still closes a window that is due.
    clock.seconds += 1.0;
    state.ingest({});
    QCOMPARE(state.stats().data_rate, std::uint64_t(0));
}

// The tick closes the window the reader cannot close while nothing comes.
void TestCaptureState::rates_read_0_after_a_quiet_second() {
    ManualClock clock;
    CaptureState state(clock);
    state.begin_rate_window();
    const QByteArray frame = encode_jpeg(solid_image({32, 24}, Qt::blue));
    clock.seconds += 0.5;
    state.ingest(byte_span(frame));
    clock.seconds += 0.6;
    state.close_idle_rate_window();  // the window closes with the bytes and the frame in it
    QCOMPARE(state.stats().data_rate, std::uint64_t(double(frame.size()) / 1.1));
    QVERIFY(state.stats().frame_rate > 0.9);

    clock.seconds += 0.3;  // a second without bytes has not passed yet: nothing changes
    state.close_idle_rate_window();
    QVERIFY(state.stats().data_rate > 0);
    clock.seconds += 0.2;
    state.close_idle_rate_window();
    QCOMPARE(state.stats().data_rate, std::uint64_t(0));
    QCOMPARE(state.stats().frame_rate, 0.0);

    // After the link ends, a window the tick closes still reads no frames per second.
    state.ingest(byte_span(frame));
    state.end_connection();
    clock.seconds += 0.9;
    state.close_idle_rate_window();
    QVERIFY(state.stats().data_rate > 0);
    QCOMPARE(state.stats().frame_rate, 0.0);
    clock.seconds += 1.0;
    state.close_idle_rate_window();
    QCOMPARE(state.stats().data_rate, std::uint64_t(0));
}

// Clear starts the counting again: the rate shown goes to 0, and the next window counts only bytes
// received since, not since the window began before the reset.
void TestCaptureState::reset_forgets_the_rate() {
    ManualClock clock;
    CaptureState state(clock);
    clock.seconds += 1.5;
    state.ingest(counting_bytes(3000));
    QCOMPARE(state.stats().data_rate, std::uint64_t(2000));

    state.reset();
    QCOMPARE(state.stats().data_rate, std::uint64_t(0));
    clock.seconds += 2.0;
    state.ingest(counting_bytes(50));
    QCOMPARE(state.stats().data_rate, std::uint64_t(25));
}

void TestCaptureState::every_frame_is_counted_once_data() {
    QTest::addColumn<qsizetype>("read_size");
    for (const qsizetype size :
         {qsizetype(997), qsizetype(4096), qsizetype(65536), qsizetype(max_buffer_size + 1)}) {
        QTest::newRow(qPrintable(QStringLiteral("reads of %1").arg(size))) << size;
    }
}

// Whatever the reads, each frame is counted once, and
// after Clear only those that arrive whole after it.
void TestCaptureState::every_frame_is_counted_once() {
    QFETCH(qsizetype, read_size);
    const Bytes stream = camera_stream();
    const StreamFrames whole = counts_in(stream);
    // Cut inside the comments that pad them, seven frames each swallow the next within the
    // comment's length, and the last one never ends.
    QCOMPARE(whole.frames, std::uint64_t(32));
    QCOMPARE(whole.broken, std::uint64_t(7));

    ManualClock clock;
    CaptureState state(clock);
    const std::span<const std::uint8_t> all(stream);
    for (std::size_t at = 0; at < all.size(); at += std::size_t(read_size)) {
        state.ingest(all.subspan(at, std::min(std::size_t(read_size), all.size() - at)));
    }
    state.ingest({});  // one more rescan counts nothing
    QCOMPARE(state.stats().frames, whole.frames);
    QCOMPARE(state.stats().broken_frames, whole.broken);
    const ImageList held = state.copy_images();
    QCOMPARE(held.size(), std::size_t(2));
    QVERIFY(held[1].broken.isEmpty());

    // Clear in the middle of a frame: the counts start again with what follows.
    const std::size_t cut = all.size() / 2;
    state.reset();
    state.ingest(all.first(cut));
    QCOMPARE(state.stats().frames, counts_in(all.first(cut)).frames);
    state.reset();
    for (std::size_t at = cut; at < all.size(); at += std::size_t(read_size)) {
        state.ingest(all.subspan(at, std::min(std::size_t(read_size), all.size() - at)));
    }
    const StreamFrames rest = counts_in(all.subspan(cut));
    QCOMPARE(state.stats().frames, rest.frames);
    QCOMPARE(state.stats().broken_frames, rest.broken);
}

void TestCaptureState::frame_rate_over_the_window() {
    ManualClock clock;
    CaptureState state(clock);
    Bytes three;
    for (int k = 0; k < 3; ++k) {
        const Bytes image = scanner_image(200, std::uint8_t(k));
        three.insert(three.end(), image.begin(), image.end());
    }
    state.ingest(three);
    clock.seconds += 2.0;
    state.ingest({});  // the window closes: three frames in two seconds
    QCOMPARE(state.stats().frame_rate, 1.5);
    QCOMPARE(state.stats().frames, std::uint64_t(3));
    // The scanner's least images have no JPEG structure.
    QCOMPARE(state.stats().broken_frames, std::uint64_t(3));
    QCOMPARE(state.copy_images().back().broken, QStringLiteral("unexpected marker FF 02"));

    clock.seconds += 1.0;
    state.ingest({});  // nothing new in the next window
    QCOMPARE(state.stats().frame_rate, 0.0);
    state.reset();
    QCOMPARE(state.stats().frames, std::uint64_t(0));
    QCOMPARE(state.stats().broken_frames, std::uint64_t(0));
}

// A frame split over reads gets the time of the read of its first byte and of its last; the
// frames wait until taken, within their cap, and Clear forgets them and the newest.
void TestCaptureState::new_frames_carry_their_arrival() {
    ManualClock clock;
    CaptureState state(clock);
    state.keep_new_frames(1000);
    const Bytes first = scanner_image(300, 0x11);
    const Bytes second = scanner_image(400, 0x22);
    Bytes log{'o', 'k', '\n'};
    state.ingest(log);
    clock.seconds = 1001.0;
    state.ingest(std::span(first).first(100));
    clock.seconds = 1002.0;
    state.ingest(std::span(first).subspan(100));
    clock.seconds = 1003.0;
    state.ingest(second);
    std::vector<CountedFrame> taken = state.take_new_frames();
    QCOMPARE(taken.size(), std::size_t(2));
    QCOMPARE(taken[0].number, std::uint64_t(1));
    QCOMPARE(taken[0].stream_offset, std::uint64_t(3));
    QCOMPARE(taken[0].first_byte_time, 1001.0);
    QCOMPARE(taken[0].last_byte_time, 1002.0);
    QCOMPARE(taken[0].data, to_byte_array(first));
    QCOMPARE(taken[1].number, std::uint64_t(2));
    QCOMPARE(taken[1].first_byte_time, 1003.0);
    QVERIFY(state.take_new_frames().empty());
    // The newest stays for a live view once taken, with the arrival of the one before.
    QCOMPARE(state.newest_frame()->frame.number, std::uint64_t(2));
    QCOMPARE(state.newest_frame()->before_last_byte_time, std::optional(1002.0));

    // Past the cap the oldest go: 3 x 400 bytes leave the newest two.
    for (int k = 0; k < 3; ++k) {
        state.ingest(second);
    }
    taken = state.take_new_frames();
    QCOMPARE(taken.size(), std::size_t(2));
    QCOMPARE(taken.back().number, std::uint64_t(5));

    state.ingest(first);
    state.reset();
    QVERIFY(state.take_new_frames().empty());
    QVERIFY(!state.newest_frame());
    state.ingest(first);
    QCOMPARE(state.take_new_frames().front().number, std::uint64_t(1));
    QCOMPARE(state.newest_frame()->before_last_byte_time, std::nullopt);
}

// At the owner's mark, the new frames tell their owner once, outside the lock (it may read the
// state), and again only after a take or a Clear.
void TestCaptureState::new_frames_filling_tell_once_per_take() {
    ManualClock clock;
    CaptureState state(clock);
    // The frames counted when told: reading them takes the lock, which a call under it would
    // deadlock on.
    std::vector<std::uint64_t> told;
    state.keep_new_frames(1000, 500, [&] { told.push_back(state.stats().frames); });
    const Bytes frame = scanner_image(300, 0x11);
    state.ingest(frame);
    QVERIFY(told.empty());
    state.ingest(frame);  // 600 bytes of 1000
    state.ingest(frame);
    QCOMPARE(told, std::vector<std::uint64_t>{2});
    state.take_new_frames();
    state.ingest(frame);
    state.ingest(frame);
    QCOMPARE(told, (std::vector<std::uint64_t>{2, 5}));
    state.reset();
    Bytes both = frame;
    both.insert(both.end(), frame.begin(), frame.end());
    state.ingest(both);  // two frames in one read: told once
    QCOMPARE(told, (std::vector<std::uint64_t>{2, 5, 2}));
}

// During playback a record carries the recorded time of its last byte, wherever the reads cut
// the stream, also after a Clear; once the link ends the time of the read again.
void TestCaptureState::played_frames_carry_their_recorded_time() {
    ManualClock clock;
    CaptureState state(clock);
    clock.time = QStringLiteral("10:00:00");
    const QByteArray frame = encode_jpeg(solid_image({32, 24}, Qt::red));
    const auto size = std::uint64_t(frame.size());
    state.ingest(byte_span(QByteArray("live ")));  // before the playback: not the source's
    state.begin_connection(std::make_shared<SecondPerByte>());

    // Text, then the frame in two reads; then a second frame whole in one read with text.
    state.ingest(byte_span(QByteArray("ab") + frame.first(10)));
    state.ingest(byte_span(frame.sliced(10) + "cd"));
    state.ingest(byte_span(frame + "tail"));
    ImageList images = state.copy_images();
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].timestamp, SecondPerByte::time_of_day(2 + size - 1));
    QCOMPARE(images[1].timestamp, SecondPerByte::time_of_day(2 + size + 2 + size - 1));

    // Clear counts the stream from 0 again; the source goes on where it was.
    const std::uint64_t played = 2 + 2 * size + 2 + 4;
    state.reset();
    state.ingest(byte_span(QByteArray("e") + frame));
    images = state.copy_images();
    QCOMPARE(images.size(), std::size_t(1));
    QCOMPARE(images[0].timestamp, SecondPerByte::time_of_day(played + 1 + size - 1));

    // Once the playback has ended, the time of the read.
    state.end_connection();
    clock.time = QStringLiteral("10:00:07");
    state.ingest(byte_span(frame));
    QCOMPARE(state.copy_images().back().timestamp, QStringLiteral("10:00:07"));
}

// The framing chosen finds the frames, unless a connection brings its own (a recording played
// back) until it ends; the same framing chosen again loses nothing of a frame in progress. The
// dropped and resync counts go on across the changes, and Clear sets them to 0. The listener
// hears of every frame, once.
void TestCaptureState::the_framing_follows_the_connection() {
    ManualClock clock;
    CaptureState state(clock);
    std::uint64_t heard = 0;
    state.set_frames_listener([&](std::uint64_t count) { heard += count; });
    const Framing header = parse_framing("header").framing;
    const Framing sync = parse_framing("sync=FFAA,4x2,gray8").framing;
    state.set_framing(header);
    state.ingest(byte_span(header_frame(1) + "log\r\n" + header_frame(3)));
    const QByteArray fourth = header_frame(4);
    state.ingest(byte_span(fourth.first(25)));
    state.set_framing(header);
    state.ingest(byte_span(fourth.sliced(25)));
    QCOMPARE(state.stats().frames, 3u);
    QCOMPARE(state.copy_images().back().data, QByteArray(8, char(4)));
    QCOMPARE(state.stats().finder_counts.dropped, 1u);

    // A recording framed by the JPEG markers plays by them, whatever is chosen meanwhile.
    state.begin_connection(nullptr, Framing::jpeg);
    state.set_framing(sync);
    QCOMPARE(state.framing(), Framing::jpeg);
    state.ingest(byte_span(encode_jpeg(solid_image({16, 16}, Qt::blue))));
    QCOMPARE(state.stats().frames, 4u);
    QCOMPARE(state.copy_images().back().format, FrameFormat::jpeg);
    state.end_connection();
    QCOMPARE(state.framing(), sync);
    state.begin_connection();
    QCOMPARE(state.framing(), sync);
    // The header framing's count stays through framings that number nothing.
    state.ingest(byte_span(QByteArray("\xFF\xAA", 2) + QByteArray(8, 'x')));
    QCOMPARE(state.stats().frames, 5u);
    QCOMPARE(state.stats().finder_counts.dropped, 1u);
    QCOMPARE(heard, 5u);

    state.set_framing(header);
    state.ingest(byte_span(header_frame(7) + header_frame(9)));
    QCOMPARE(state.stats().finder_counts.dropped, 2u);
    state.reset();
    QCOMPARE(state.stats().finder_counts.dropped, 0u);
    QCOMPARE(state.stats().finder_counts.resyncs, 0u);
    QCOMPARE(state.framing(), header);
}

QTEST_GUILESS_MAIN(TestCaptureState)
#include "test_capture_state.moc"
