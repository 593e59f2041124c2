// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

#include "camsim/frame_faults.h"
#include "common/byte_view.h"
#include "frames/frame_finder.h"
#include "support/jpeg_fixtures.h"
#include "support/noise_jpeg.h"
#include "support/scanner_bytes.h"

namespace {

// A frame as handed out, with a copy of its bytes, in a form that compares and prints plainly.
struct Handed {
    // Counted from the start of the stream, or from the base given to reset().
    std::uint64_t offset = 0;
    QByteArray bytes;
    std::int64_t first_us = 0;
    std::int64_t last_us = 0;
    // The fault in words, empty when the finder reports none.
    QString broken;
    // Set for a frame that outgrew the size limit; such a frame comes without bytes.
    bool given_up = false;
    bool operator==(const Handed&) const = default;
};

// Serves the failure messages: a sound frame of 10 bytes at offset 20, begun in piece 2 and ended
// in piece 4, reads "[20 +10 t2..4 ]".
QString describe(const std::vector<Handed>& frames) {
    QStringList parts;
    for (const Handed& frame : frames) {
        // The last two texts go into one arg() call, so that a percent sign inside the fault's
        // text is not taken for a placeholder.
        parts << QStringLiteral("[%1 +%2 t%3..%4 %5%6]")
                     .arg(frame.offset)
                     .arg(frame.bytes.size())
                     .arg(frame.first_us)
                     .arg(frame.last_us)
                     .arg(frame.broken, frame.given_up ? QStringLiteral("given up") : QString());
    }
    return parts.join(u' ');
}

// Feeds `stream` in pieces of `piece` bytes, the k-th piece at time k.
std::vector<Handed> feed_in_pieces(std::span<const std::uint8_t> stream, std::size_t piece) {
    // A new finder for each call, so no state passes from one feeding to the next and the offsets
    // start at 0.
    const auto finder = make_frame_finder(Framing::jpeg);
    std::vector<Handed> handed;
    // The bytes are copied inside the callback, so the result does not depend on how long the
    // finder's view of them stays valid.
    const auto take = [&](const FoundFrame& frame) {
        handed.push_back(
            {frame.offset, to_byte_array(frame.bytes), frame.first_byte_us, frame.last_byte_us,
             frame.fault ? QString::fromStdString(fault_text(*frame.fault)) : QString(),
             frame.given_up});
    };
    std::int64_t time = 0;
    // The last piece is what remains: 10 bytes in pieces of 4 go as 4, 4 and 2 at times 0, 1 and
    // 2. `piece` must not be 0, or the loop would not end. Nothing tells the finder that the
    // stream is over, so a frame still open there is not in the result.
    for (std::size_t at = 0; at < stream.size(); at += piece, ++time) {
        finder->feed(stream.subspan(at, std::min(piece, stream.size() - at)), time, take);
    }
    return handed;
}

// The copy ends at the first zero byte, so data holding zeros is built with an explicit length
// instead.
QByteArray text(const char* s) {
    return QByteArray(s);
}

// The length is big-endian and counts its own two bytes but not the marker: a body of 152 bytes
// gets 154, written 00 9A, and the segment is 156 bytes long. A body above 65533 bytes would not
// fit the field.
QByteArray marker_segment(std::uint8_t marker, const QByteArray& body) {
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    const int length = int(body.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    return segment + body;
}

// `jpeg` with `segment` placed right after its start marker.
QByteArray with_segment(const QByteArray& jpeg, const QByteArray& segment) {
    // The start marker is the first two bytes, so everything from byte 2 on moves back by the size
    // of the segment.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// What a frame of `stream` at `offset` with `size` bytes must be handed out as.
struct Expected {
    qsizetype offset = 0;
    // Stays 0 for a frame given up, which is told without its bytes.
    qsizetype size = 0;
    QString broken;  // a leading "*" stands for whatever reason the structural check gives
};

}  // namespace

// Lets the type travel in a test data column. The macro has to stand at global scope, outside the
// namespace of the type.
Q_DECLARE_METATYPE(Expected)

class TestFrameFinder : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other tests, which need libvips for their pictures;
    // VIPS_INIT returns 0 on success.
    void initTestCase() { QCOMPARE(VIPS_INIT("test_frame_finder"), 0); }
    void finds_frames_data();
    void finds_frames();
    void any_pieces_give_the_same_frames();
    void matches_the_plain_rule_on_random_streams();
    void reset_forgets_the_frame_in_progress();
};

void TestFrameFinder::finds_frames_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<Expected>>("expected");

    const QByteArray baseline = encode_jpeg(noise_image(64, 48));
    const QByteArray small = encode_jpeg(noise_image(16, 16));
    const QByteArray progressive = vips_jpeg(vips::VImage::option()->set("interlace", true));
    const QByteArray restarts = vips_jpeg(vips::VImage::option()->set("restart_interval", 1));
    // The rows would prove nothing without what they are meant to hold.
    QVERIFY(baseline.contains(QByteArray("\xFF\x00", 2)));
    // FF DA begins a scan and FF C4 a Huffman table; more than two of each means that marker
    // segments follow after scan data, where a finder may not take the first scan for the last.
    QVERIFY(progressive.count("\xFF\xDA") > 2 && progressive.count("\xFF\xC4") > 2);
    // D0 and D7 are the first and last of the eight restart markers, so the scan runs through the
    // whole cycle.
    QVERIFY(restarts.contains("\xFF\xD0") && restarts.contains("\xFF\xD7"));

    const QByteArray line = text("camera: frame\r\n");
    QTest::newRow("a frame between lines, FF 00 in its scan")
        << line + baseline + line << QList<Expected>{{line.size(), baseline.size(), {}}};
    QTest::newRow("progressive, tables between its scans")
        << progressive + line << QList<Expected>{{0, progressive.size(), {}}};
    QTest::newRow("restart markers") << restarts << QList<Expected>{{0, restarts.size(), {}}};

    const QByteArray thumbnailed = with_thumbnail(baseline, small);
    // The thumbnail's own end marker comes before the last two bytes, so a finder that stopped at
    // the first FF D9 would cut this frame short.
    QVERIFY(thumbnailed.indexOf("\xFF\xD9") < thumbnailed.size() - 2);
    QTest::newRow("a thumbnail in APP1")
        << line + thumbnailed << QList<Expected>{{line.size(), thumbnailed.size(), {}}};
    // The comment holds both an end marker and a complete start, FF D8 FF. They are passed over
    // only if the walk skips the segment by its length.
    const QByteArray commented =
        with_segment(baseline, marker_segment(0xFE, text("end \xFF\xD9 start \xFF\xD8\xFF here")));
    QTest::newRow("FF D9 and FF D8 in a comment")
        << commented << QList<Expected>{{0, commented.size(), {}}};

    // Walked to its end marker, yet no JPEG: the structural check says why.
    const qsizetype frame_header = baseline.indexOf("\xFF\xC0");
    // Byte 3 is the low half of the segment's length, and 2 is added for the marker: a header of
    // three components has length 17 and so takes 19 bytes. The high half is left out, which holds
    // for lengths below 256.
    const qsizetype header_length = uchar(baseline[frame_header + 3]) + 2;
    QByteArray headerless = baseline;
    headerless.remove(frame_header, header_length);
    QTest::newRow("no frame header")
        << headerless << QList<Expected>{{0, headerless.size(), QStringLiteral("*")}};
    // Placed just before the final FF D9, so the walk still reaches the end marker and only the
    // order of the segments is wrong.
    QByteArray header_after_scan = baseline;
    header_after_scan.insert(baseline.size() - 2, baseline.mid(frame_header, header_length));
    QTest::newRow("a frame header after the scan")
        << header_after_scan << QList<Expected>{{0, header_after_scan.size(), QStringLiteral("*")}};

    // Two thirds in lies scan data, where text cannot be told from picture. The line that follows
    // therefore counts as part of the cut frame, which reaches to the next start marker.
    const QByteArray cut = baseline.left(baseline.size() * 2 / 3);
    QTest::newRow("a frame cut short, then a whole one")
        << cut + line + baseline
        << QList<Expected>{{0, cut.size() + line.size(),
                            QStringLiteral("cut short: a new frame began at byte %1")
                                .arg(cut.size() + line.size())},
                           {cut.size() + line.size(), baseline.size(), {}}};
    // Thirty bytes from its marker the quantisation table is still incomplete. Its length then
    // covers the start marker of the next picture, so both are handed out as one broken frame
    // ending with the second picture.
    const QByteArray cut_in_header = baseline.left(baseline.indexOf("\xFF\xDB") + 30);
    QTest::newRow("cut inside a table: the next frame lies in its length")
        << cut_in_header + small
        << QList<Expected>{{0, cut_in_header.size() + small.size(), QStringLiteral("*")}};

    // 300 bytes and an end marker make 302; the sound frame must then be found at offset 302.
    QByteArray garbage(300, '\x11');
    garbage.replace(0, 3, "\xFF\xD8\xFF");
    garbage.append("\xFF\xD9");
    QTest::newRow("no structure after FF D8 FF: the next FF D9 ends it")
        << garbage + baseline
        << QList<Expected>{{0, garbage.size(), QStringLiteral("*")},
                           {garbage.size(), baseline.size(), {}}};
    // An FF D9 the walk passed inside a segment ends a frame that then turns out no JPEG, as the
    // plain rule would: the bytes after it are looked at again.
    const QByteArray app = marker_segment(0xE1, QByteArray(150, '\x22') + "\xFF\xD9");
    // The sizes are 2 + 156 + 40 + 2 = 200 bytes. The first FF D9 lies at 156 inside the segment,
    // so the broken frame has 158 bytes. The other 42 hold no start marker and are passed over,
    // and the sound frame begins at 200.
    QByteArray lost = QByteArray("\xFF\xD8", 2) + app + QByteArray(40, '\x33') + "\xFF\xD9";
    const qsizetype first_end = lost.indexOf("\xFF\xD9") + 2;
    QTest::newRow("no structure after a segment holding FF D9")
        << lost + baseline
        << QList<Expected>{{0, first_end, QStringLiteral("*")}, {lost.size(), baseline.size(), {}}};

    // Four bytes with both markers are too few for a frame: they are dropped without being
    // reported, not handed out as broken.
    const QByteArray too_small = QByteArray("\xFF\xD8\xFF\xD9", 4) + baseline;
    QTest::newRow("below the smallest size")
        << too_small << QList<Expected>{{4, baseline.size(), {}}};
    // Each start cut short two bytes on; the last one, the frame's own, is followed by a segment.
    QByteArray pairs;
    // Each pair is followed by the FF of the next, so all seven look like a start. None of these
    // 14 bytes may be reported, and the frame must be found at offset 14.
    for (int k = 0; k < 7; ++k) {
        pairs.append("\xFF\xD8");
    }
    QTest::newRow("start markers back to back, then a frame")
        << pairs + baseline << QList<Expected>{{pairs.size(), baseline.size(), {}}};
    const QByteArray no_ff = QByteArray("\xFF\xD8\x00", 3) + baseline;
    QTest::newRow("FF D8 without FF after it starts nothing")
        << no_ff << QList<Expected>{{3, baseline.size(), {}}};

    // Within its length the scan of a frame that never ends goes past the mebibyte.
    QByteArray endless = baseline.left(baseline.indexOf("\xFF\xDA") + 14);
    // The filler alone is as long as the limit, so together with the headers the frame is over it
    // before any end marker comes.
    endless.append(QByteArray(qsizetype(max_frame_size), '\x44'));
    QTest::newRow("longer than the mebibyte: given up, the next frame found")
        << endless + baseline
        << QList<Expected>{{0, 0, QStringLiteral("given up")},
                           {endless.size(), baseline.size(), {}}};
    QByteArray longest = baseline.left(baseline.indexOf("\xFF\xDA") + 14);
    // Two bytes are left for the end marker, so the total is exactly the limit: after 600 bytes of
    // headers the filler is 1048576 - 600 - 2 = 1047974 bytes. The limit itself is still allowed.
    longest.append(QByteArray(qsizetype(max_frame_size) - longest.size() - 2, '\x44'));
    longest.append("\xFF\xD9");
    QTest::newRow("exactly the mebibyte")
        << longest << QList<Expected>{{0, qsizetype(max_frame_size), {}}};
    // One more filler byte before the end marker moves the frame from handed out whole to given
    // up.
    QByteArray over = longest;
    over.insert(over.size() - 2, '\x44');
    QTest::newRow("a byte over the mebibyte")
        << over + baseline
        << QList<Expected>{{0, 0, QStringLiteral("given up")}, {over.size(), baseline.size(), {}}};
    // Given up, the frame is searched on from its mebibyte: a start marker in its comment, long
    // before, begins nothing.
    QByteArray inner =
        with_segment(endless, marker_segment(0xFE, QByteArray("\xFF\xD8\xFF\xFE\x00\x02") +
                                                       QByteArray(120, 'c') + "\xFF\xD9"));
    QTest::newRow("a start marker early in a frame given up")
        << inner + baseline
        << QList<Expected>{{0, 0, QStringLiteral("given up")}, {inner.size(), baseline.size(), {}}};
}

void TestFrameFinder::finds_frames() {
    QFETCH(QByteArray, stream);
    QFETCH(QList<Expected>, expected);
    const std::vector<Handed> handed = feed_in_pieces(byte_span(stream), 4096);
    // Comes first because a mismatch ends the test here, which keeps the indexing of `expected`
    // below in range.
    QCOMPARE(handed.size(), std::size_t(expected.size()));
    for (std::size_t k = 0; k < handed.size(); ++k) {
        const Expected& want = expected[qsizetype(k)];
        QCOMPARE(qsizetype(handed[k].offset), want.offset);
        // Checked before the bytes, as a frame given up has none to compare.
        if (want.broken == QStringLiteral("given up")) {
            QVERIFY(handed[k].given_up && handed[k].bytes.isEmpty());
            continue;
        }
        QVERIFY(!handed[k].given_up);
        // The bytes are compared with the stream itself, so a right size at a wrong place is also
        // found.
        QCOMPARE(handed[k].bytes, stream.mid(want.offset, want.size));
        if (want.broken == QStringLiteral("*")) {
            QVERIFY(!handed[k].broken.isEmpty());
        } else {
            QCOMPARE(handed[k].broken, want.broken);
        }
    }
}

// The stream fed whole is first checked against plain_frames(), then serves as the reference for
// each smaller piece size.
void TestFrameFinder::any_pieces_give_the_same_frames() {
    // Every kind of frame above in one stream: sound, cut, garbled, a thumbnail, restarts.
    const QByteArray baseline = encode_jpeg(noise_image(40, 30));
    const QByteArray restarts = vips_jpeg(vips::VImage::option()->set("restart_interval", 1));
    QByteArray garbage(200, '\x11');
    garbage.replace(0, 3, "\xFF\xD8\xFF");
    garbage.append("\xFF\xD9");
    // The first picture lacks its last 200 bytes and is cut short by the next. The single FF
    // stands right before a start marker, and the FF D8 at the end begins a frame that never
    // comes, so five frames are expected.
    const QByteArray stream =
        text("boot\n") + baseline.left(baseline.size() - 200) + restarts + text("x\xFF") +
        with_thumbnail(baseline, encode_jpeg(noise_image(8, 8))) + garbage + baseline + "\xFF\xD8";
    const auto bytes = byte_span(stream);
    const std::vector<Handed> whole = feed_in_pieces(bytes, bytes.size());
    QCOMPARE(whole.size(), std::size_t(5));

    std::vector<PlainFrame> plain;
    for (const Handed& frame : whole) {
        // Of the fault only "cut short" is carried over; other reasons are not part of this
        // comparison.
        plain.push_back({std::size_t(frame.offset), std::size_t(frame.bytes.size()),
                         frame.broken.startsWith(u"cut short"), false, frame.given_up});
    }
    std::vector<PlainFrame> rule = plain_frames(bytes);
    // The finder does not tell whether it fell back, so this field is cleared on the rule's side
    // before whole records are compared.
    for (PlainFrame& frame : rule) {
        frame.fell_back = false;
    }
    QVERIFY(plain == rule);

    // From single bytes up to one byte less than the stream, so each marker and length is split at
    // each possible place.
    for (std::size_t piece = 1; piece < bytes.size(); ++piece) {
        std::vector<Handed> pieces = feed_in_pieces(bytes, piece);
        QCOMPARE(pieces.size(), whole.size());
        for (std::size_t k = 0; k < whole.size(); ++k) {
            // The k-th piece came at time k: a frame's bytes came with the pieces they lie in.
            Handed expected = whole[k];
            // With pieces of 7, a frame of 10 bytes at offset 20 has its first byte in piece 20 /
            // 7 = 2 and its last in piece 29 / 7 = 4.
            expected.first_us = std::int64_t(expected.offset / piece);
            expected.last_us = std::int64_t((expected.offset + expected.bytes.size() - 1) / piece);
            if (!(pieces[k] == expected)) {
                QFAIL(qPrintable(QStringLiteral("pieces of %1: %2, not %3")
                                     .arg(piece)
                                     .arg(describe({pieces[k]}), describe({expected}))));
            }
        }
    }
}

void TestFrameFinder::matches_the_plain_rule_on_random_streams() {
    // The fixed seed gives the same streams on each run, so a reported round can be repeated.
    QRandomGenerator random(20270102);
    int rounds_with_frames = 0;
    for (int round = 0; round < 20000; ++round) {
        // Markers, lengths, stray marker bytes and runs of filler, up to about 600 bytes.
        const std::size_t length = random.bounded(600);
        Bytes stream;
        // The last pick may run past `length`, by up to 119 bytes; a length of 0 gives an empty
        // stream, in which nothing is found.
        while (stream.size() < length) {
            const quint32 pick = random.bounded(100);
            if (pick < 15) {
                stream.insert(stream.end(), {0xFF, 0xD8, 0xFF});
            } else if (pick < 25) {
                stream.insert(stream.end(), {0xFF, 0xD9});
            } else if (pick < 35) {
                // The lengths run from 0 to 119. 0 and 1 are impossible, since a length counts its
                // own two bytes, and many others reach over later markers.
                const std::uint8_t markers[] = {0xDA, 0xE1, 0xFE, 0xC4, 0xDB};
                stream.insert(stream.end(), {0xFF, markers[random.bounded(5)], 0x00,
                                             std::uint8_t(random.bounded(120))});
            } else if (pick < 55) {
                const std::uint8_t alphabet[] = {0xFF, 0xD8, 0xD9, 0x00, 0xD0, 0x01, 0xDA};
                for (quint32 k = 1 + random.bounded(4); k > 0; --k) {
                    stream.push_back(alphabet[random.bounded(7)]);
                }
            } else {
                stream.insert(stream.end(), 1 + random.bounded(120), 0x00);
            }
        }
        // From 1 to 64 bytes, so markers are often split between two feeds.
        const std::size_t piece = 1 + random.bounded(64);
        const std::vector<Handed> handed = feed_in_pieces(stream, piece);
        std::vector<PlainFrame> found;
        for (const Handed& frame : handed) {
            found.push_back({std::size_t(frame.offset), std::size_t(frame.bytes.size()),
                             frame.broken.startsWith(u"cut short"), false, frame.given_up});
        }
        std::vector<PlainFrame> rule = plain_frames(stream);
        for (PlainFrame& frame : rule) {
            frame.fell_back = false;
        }
        // More than 2000 of the 20000 rounds, one in ten, must hand out something.
        rounds_with_frames += handed.empty() ? 0 : 1;
        if (found != rule) {
            QFAIL(qPrintable(QStringLiteral("round %1, pieces of %2: %3")
                                 .arg(round)
                                 .arg(piece)
                                 .arg(describe(handed))));
        }
    }
    // The streams must reach the finding paths often, or the comparison proves little.
    QVERIFY2(rounds_with_frames > 2000, qPrintable(QString::number(rounds_with_frames)));
}

void TestFrameFinder::reset_forgets_the_frame_in_progress() {
    const QByteArray frame = encode_jpeg(noise_image(40, 30));
    const auto finder = make_frame_finder(Framing::jpeg);
    std::vector<std::uint64_t> offsets;
    const auto take = [&](const FoundFrame& found) { offsets.push_back(found.offset); };
    finder->feed(byte_span(frame.left(300)), 1, take);
    // Drops the 300 bytes already taken and makes 5000 the offset of the next byte fed.
    finder->reset(5000);
    finder->feed(byte_span(frame.mid(300)), 2, take);  // the rest of a frame begun before
    QVERIFY(offsets.empty());
    finder->feed(byte_span(frame), 3, take);
    // For a frame of 900 bytes the leftover 600 take offsets 5000 to 5599, so the whole frame
    // begins at 5600.
    QCOMPARE(offsets, std::vector<std::uint64_t>{5000 + std::uint64_t(frame.size()) - 300});
}

// Nothing here needs a window, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFrameFinder)
#include "test_frame_finder.moc"
