// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

#include <QtTest>
#include <optional>
#include <random>

#include "camsim/frame_faults.h"
#include "common/byte_view.h"
#include "jpeg/frame_check.h"
#include "jpeg/frame_segments.h"
#include "support/jpeg_fixtures.h"
#include "support/noise_jpeg.h"

namespace {

// The casts to uchar matter: char may be signed, and a byte such as FF would then be widened to -1
// and set every higher bit. Bytes 00 43 give 67. Both `at` and `at + 1` must lie inside `bytes`.
int big_endian_16(const QByteArray& bytes, qsizetype at) {
    return uchar(bytes[at]) << 8 | uchar(bytes[at + 1]);
}

// Where the first segment with `marker` starts, walking the segments up to the first scan.
qsizetype segment_at(const QByteArray& jpeg, uchar marker) {
    // Begins after the two bytes of the start marker. A segment's length counts its own two bytes
    // but not the marker, hence the extra 2 in the step: a length of 67 leads 69 bytes on. The
    // condition keeps the marker and the length field readable.
    for (qsizetype at = 2; at + 4 <= jpeg.size(); at += 2 + big_endian_16(jpeg, at + 2)) {
        if (uchar(jpeg[at + 1]) == marker) {
            return at;
        }
        // What follows the scan header is compressed data without a length, so the walk cannot go
        // on. The test comes after the match above, so that a search for DA itself still finds the
        // scan.
        if (uchar(jpeg[at + 1]) == 0xDA) {
            break;
        }
    }
    // Throwing instead of returning -1 keeps a row from being built at a wrong offset.
    throw std::logic_error("no such segment before the scan");
}

// Gives the offset of the FF in the first FF 00 pair of the scan data. So `stuffed + 1` in the
// tables is the 00, which can be overwritten to form a marker, and `stuffed + 2` is the first
// place behind the pair.
qsizetype first_stuffed_byte(const QByteArray& jpeg) {
    const EntropyRange scan = entropy_range(jpeg).value();
    // The length is given because the pattern ends in a zero byte, which would otherwise be taken
    // for the end of the string.
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\x00", 2), scan.begin);
    if (at < 0 || at >= scan.end) {
        throw std::logic_error("no stuffed byte in the scan data");
    }
    return at;
}

// Changes what the segment claims, not what it holds: the high byte goes first, and no other byte
// moves, so offsets taken from the unchanged frame still apply. `length` has to fit 16 bits.
QByteArray with_length(QByteArray jpeg, qsizetype segment, int length) {
    jpeg[segment + 2] = char(length >> 8);
    jpeg[segment + 3] = char(length & 0xFF);
    return jpeg;
}

// Takes out the marker together with the segment, so everything behind it moves down by 2 plus the
// length. Rows built with this subtract that amount from their offsets.
QByteArray without(QByteArray jpeg, qsizetype segment) {
    return jpeg.remove(segment, 2 + big_endian_16(jpeg, segment + 2));
}

}  // namespace

using Verdict = std::optional<FrameFault>;
// Lets addColumn and QFETCH carry a Verdict as a table column. An empty one stands for a frame
// without a fault.
Q_DECLARE_METATYPE(Verdict)

// The pieces as "NAME details" lines, scan data as "data", stray bytes as "stray".
QStringList piece_lines(const QByteArray& frame) {
    QStringList lines;
    // Each piece adds exactly one line, so an index into the pieces is also an index into the
    // lines. shows_where_the_rule_fails depends on that, and on the name being the first word of
    // its line.
    for (const FrameSegment& piece : frame_segments(byte_span(frame))) {
        const QString details = QString::fromStdString(segment_details(byte_span(frame), piece));
        switch (piece.kind) {
            case SegmentKind::marker:
                lines << QString::fromStdString(marker_name(piece.marker)) + " " + details;
                break;
            case SegmentKind::scan_data:
                lines << "data " + details;
                break;
            case SegmentKind::stray:
                lines << "stray";
                break;
            case SegmentKind::unlisted:
                lines << "unlisted";
                break;
        }
    }
    return lines;
}

// The pieces follow each other from the first byte to the last.
bool covers_every_byte(const QByteArray& frame) {
    // `at` is the sum of the sizes so far. A gap or an overlap makes the next offset differ from
    // it.
    std::size_t at = 0;
    for (const FrameSegment& piece : frame_segments(byte_span(frame))) {
        // An empty piece would leave `at` unchanged and so pass the offset test, hence the
        // separate check.
        if (piece.offset != at || piece.size == 0) {
            return false;
        }
        at += piece.size;
    }
    // Catches bytes left over behind the last piece, which the loop cannot see.
    return at == std::size_t(frame.size());
}

class TestFrameCheck : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots and their data functions, some of which encode with vips
    // and need it started. If this fails, Qt Test runs none of the tests.
    void initTestCase() { QCOMPARE(VIPS_INIT("test_frame_check"), 0); }

    void checks_the_structure_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("reason");

        const QByteArray baseline = encode_jpeg(noise_image(64, 48));
        const QByteArray next = encode_jpeg(noise_image(32, 32));
        const QByteArray progressive = vips_jpeg(vips::VImage::option()->set("interlace", true));
        const QByteArray restarts = vips_jpeg(vips::VImage::option()->set("restart_interval", 1));
        const QByteArray both =
            vips_jpeg(vips::VImage::option()->set("interlace", true)->set("restart_interval", 1));
        // The rows below would prove nothing without what they are meant to hold.
        const qsizetype stuffed = first_stuffed_byte(baseline);
        QVERIFY(progressive.count("\xFF\xDA") > 2 && progressive.contains("\xFF\xC2"));
        QVERIFY(restarts.contains("\xFF\xD0") && restarts.contains("\xFF\xD7"));
        QVERIFY(both.contains("\xFF\xD0") && both.count("\xFF\xDA") > 2);
        const qsizetype sof = segment_at(baseline, 0xC0);
        const qsizetype sos = segment_at(baseline, 0xDA);
        const qsizetype dqt = segment_at(baseline, 0xDB);
        const qsizetype after_dqt = dqt + 2 + big_endian_16(baseline, dqt + 2);
        // The number of bytes by which markers behind the frame header move down once it is
        // removed. With three components its length field says 17, which makes 19.
        const auto header_size = std::size_t(2 + big_endian_16(baseline, sof + 2));

        const auto fine = [&](const char* name, const QByteArray& frame) {
            QTest::newRow(name) << frame << Verdict() << QString();
        };
        // A fault is given as its kind, its offset in the frame and, where one is involved, the
        // marker's second byte. Offsets are cast because braces do not allow narrowing from a
        // signed type.
        const auto broken = [&](const char* name, const QByteArray& frame, FrameFault fault,
                                const char* reason) {
            QTest::newRow(name) << frame << Verdict(fault) << QString::fromLatin1(reason);
        };
        using enum FrameFaultKind;

        fine("baseline with stuffed bytes", baseline);
        fine("progressive", progressive);
        fine("restart markers", restarts);
        fine("progressive with restart markers", both);
        // The later place is filled first, so that `stuffed` is still right when the bytes go in
        // there; inserting at `sos` before would shift it by two. In the scan, FF FF is fill and
        // FF D0 the marker.
        fine("fill bytes before markers",
             QByteArray(baseline).insert(stuffed + 2, "\xFF\xFF\xFF\xD0").insert(sos, "\xFF\xFF"));
        fine("complete JPEG inside an APP1 segment",
             with_thumbnail(baseline, encode_jpeg(noise_image(16, 16))));
        // Exactly up to the end marker: a segment may end where the end marker begins.
        fine("empty comment just before the end marker",
             QByteArray(baseline).insert(baseline.size() - 2, QByteArray::fromHex("fffe0002")));
        // FF 01 has no length field, so the two bytes after it must be read as the next marker,
        // not as a length.
        fine("stand-alone FF 01 between segments", QByteArray(baseline).insert(sos, "\xFF\x01"));

        // Without its end marker the scan data runs on through the text, which holds no FF, up to
        // the next frame's start marker. The fault is therefore expected at `cut.size()`.
        const QByteArray cut = baseline.chopped(2) + "\r\nframe 2, 900 bytes\r\n";
        broken("cut short and joined to the next", cut + next,
               {start_inside, std::size_t(cut.size())}, "start marker inside the frame");
        // Here the cut falls between two segments, where a marker has to follow at once, so the
        // line break itself is the fault, at `sos`.
        const QByteArray header_cut = baseline.first(sos) + "\r\n";
        broken("cut in the header and joined to the next", header_cut + next,
               {missing_marker, std::size_t(sos)}, "no marker where one belongs");
        const QByteArray outer = with_thumbnail(baseline, encode_jpeg(noise_image(16, 16)));
        const qsizetype app1 = segment_at(outer, 0xE1);
        // As the scanner finds it: up to the end marker of the image inside.
        broken("cut at the end of a JPEG inside", outer.first(outer.indexOf("\xFF\xD9") + 2),
               {segment_past_end, std::size_t(app1), 0xE1}, "segment length past the end");
        // The segment then ends at dqt + 2 + (size - dqt - 3) = size - 1, one byte into the end
        // marker. In a frame of 1000 bytes with the table at 20, the length is 977 and the end
        // 999, while the end marker begins at 998.
        broken("segment length into the end marker",
               with_length(baseline, dqt, int(baseline.size() - dqt - 3)),
               {segment_past_end, std::size_t(dqt), 0xDB}, "segment length past the end");
        // The length counts its own two bytes, so 2 is the least it can be; 1 and 0 are both
        // tried.
        broken("segment length 1", with_length(baseline, dqt, 1),
               {short_segment, std::size_t(dqt), 0xDB}, "segment length below 2");
        broken("segment length 0", with_length(baseline, sof, 0),
               {short_segment, std::size_t(sof), 0xC0}, "segment length below 2");
        // The check then looks for a marker one byte early and meets the table's last byte, at
        // `after_dqt - 1`.
        broken("segment length a byte short",
               with_length(baseline, dqt, big_endian_16(baseline, dqt + 2) - 1),
               {missing_marker, std::size_t(after_dqt - 1)}, "no marker where one belongs");
        broken("no scan", baseline.first(sos) + "\xFF\xD9", {no_scan, std::size_t(sos)}, "no scan");
        // Both the header and the scan are missing here, and the header is the one to be reported.
        // The end marker sits where the scan began, less the removed header.
        broken("no frame header and no scan", without(baseline.first(sos), sof) + "\xFF\xD9",
               {no_frame_header, sos - header_size}, "no frame header");
        broken("scan before the frame header", without(baseline, sof),
               {scan_before_header, sos - header_size}, "scan before the frame header");
        broken(
            "frame header after the scan data",
            [&] {
                // The piece put in runs from the frame header up to the scan, so it also brings
                // the tables between them. The fault belongs to its first marker, which lands
                // where the end marker was.
                QByteArray frame = baseline;
                return frame.insert(frame.size() - 2, baseline.mid(sof, sos - sof));
            }(),
            {stray_in_scan, std::size_t(baseline.size() - 2), 0xC0},
            "unexpected marker FF C0 in scan data");
        broken("reserved marker in scan data", QByteArray(baseline).replace(stuffed + 1, 1, "\x02"),
               {stray_in_scan, std::size_t(stuffed), 0x02}, "unexpected marker FF 02 in scan data");
        broken("start marker in scan data", QByteArray(baseline).replace(stuffed + 1, 1, "\xD8"),
               {start_inside, std::size_t(stuffed)}, "start marker inside the frame");
        broken("restart marker before the scan", QByteArray(baseline).insert(sos, "\xFF\xD0"),
               {unexpected_marker, std::size_t(sos), 0xD0}, "unexpected marker FF D0");
        // The frame still begins and ends as it should, so the fault is the first of the two end
        // markers, at the old `size - 2`.
        broken("end marker before the end", baseline + "\xFF\xD9",
               {end_before_end, std::size_t(baseline.size() - 2)}, "end marker before the end");
        broken("without its end marker", baseline.chopped(2), {not_delimited, 0},
               "not from start to end marker");
        // An end marker alone: the last two bytes are right, but no start marker comes before
        // them.
        broken("two bytes", QByteArray("\xFF\xD9"), {not_delimited, 0},
               "not from start to end marker");
    }

    void checks_the_structure() {
        QFETCH(QByteArray, frame);
        QFETCH(Verdict, verdict);
        QFETCH(QString, reason);

        const Verdict found = check_frame(byte_span(frame));
        // Compares the whole fault, not just its text, which does not tell the offset. Done by
        // hand so that a failure prints both verdicts with their offsets.
        if (found != verdict) {
            const auto show = [](const Verdict& v) {
                return v ? QStringLiteral("%1 at %2")
                               .arg(QString::fromStdString(fault_text(*v)))
                               .arg(v->offset)
                         : QStringLiteral("fine");
            };
            QFAIL(qPrintable(QStringLiteral("%1, expected %2").arg(show(found), show(verdict))));
        }
        QCOMPARE(found ? QString::fromStdString(fault_text(*found)) : QString(), reason);
    }

    // `expected` may stop before the last piece: lines beyond it are not compared. `scans` is
    // checked over the whole list, so scans further down still count.
    void lists_the_segments_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("expected");  // each a piece line's beginning, in order
        QTest::addColumn<qsizetype>("scans");

        const QByteArray baseline = encode_jpeg(noise_image(64, 48));
        QTest::newRow("baseline from Qt")
            << baseline
            << QStringList{"SOI start of image",
                           "APP0 \"JFIF\"",
                           "DQT table 0 (8-bit)",
                           "DQT table 1 (8-bit)",
                           "SOF0 baseline, 64 x 48, 8-bit, 3 components, "
                           "sampling 2x2 1x1 1x1",
                           "DHT DC 0",
                           "DHT AC 0",
                           "DHT DC 1",
                           "DHT AC 1",
                           "SOS 3 components, spectral 0-63, approximation 0/0",
                           "data entropy-coded data",
                           "EOI end of image"}
            << qsizetype(1);
        const QByteArray progressive = vips_jpeg(vips::VImage::option()->set("interlace", true));
        QVERIFY(progressive.count("\xFF\xDA") > 2);
        QTest::newRow("progressive: several scans")
            << progressive
            << QStringList{"SOI",
                           "DQT",
                           "DQT",
                           "SOF2 progressive, 48 x 48, 8-bit, 3 components, sampling 1x1 1x1 1x1",
                           "DHT DC 0",
                           "DHT DC 1",
                           "SOS 3 components, spectral 0-0, approximation 0/1"}
            << progressive.count("\xFF\xDA");
        // A marker stands between neighbouring MCUs, not after the last one: 48 x 48 pixels in
        // MCUs of 8 x 8 are 36, which leaves 35 markers.
        QTest::newRow("restart markers counted in the scan data")
            << vips_jpeg(vips::VImage::option()->set("restart_interval", 1))
            << QStringList{"SOI",
                           "DQT",
                           "DQT",
                           "SOF0",
                           "DHT",
                           "DHT",
                           "DHT",
                           "DHT",
                           "DRI every 1 MCUs",
                           "SOS",
                           "data entropy-coded data, 35 restart markers",
                           "EOI"}
            << qsizetype(1);
        QTest::newRow("thumbnail inside APP1")
            << with_thumbnail(baseline, encode_jpeg(noise_image(16, 16)))
            << QStringList{"SOI", "APP0", "APP1 \"Exif\", holds a JPEG (thumbnail) at +", "DQT"}
            << qsizetype(1);
        // The bytes inserted after the start marker are two fill bytes, an APP0 of length 2 and so
        // without content, FF 01 with no length, and a comment of length 5: its field and the
        // three bytes of "hi!". Fill bytes get no line of their own.
        QTest::newRow("comment and fill bytes")
            << QByteArray(baseline).insert(2, QByteArray::fromHex("ffffffe00002ff01fffe0005686921"))
            << QStringList{"SOI", "APP0 no identifier", "TEM", "COM \"hi!\"", "APP0 \"JFIF\""}
            << qsizetype(1);
        // Just one of the length field's two bytes is there.
        QTest::newRow("cut in the length field")
            << QByteArray::fromHex("ffd8ffdb00") << QStringList{"SOI", "DQT length cut short"}
            << qsizetype(0);
        // The length 0010 is 16, of which 14 bytes should follow the field, but the frame ends
        // after three.
        QTest::newRow("cut inside a segment")
            << QByteArray::fromHex("ffd8fffe0010414243")
            << QStringList{"SOI", "COM \"ABC\"; cut short: 3 of 14 bytes"} << qsizetype(0);
    }

    void lists_the_segments() {
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, expected);
        QFETCH(qsizetype, scans);
        QVERIFY(covers_every_byte(frame));
        const QStringList lines = piece_lines(frame);
        QCOMPARE(lines.filter(QRegularExpression("^SOS ")).size(), scans);
        // Must come before the loop, which indexes `lines` by the positions in `expected`.
        QVERIFY2(lines.size() >= expected.size(), qPrintable(lines.join('\n')));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(
                lines[i].startsWith(expected[i]),
                qPrintable(lines.join('\n') + "\n" + lines[i] + " does not begin " + expected[i]));
        }
    }

    // The piece that holds each fault of the structure table is the one the rule fails in.
    void shows_where_the_rule_fails_data() {
        // `piece` is the name that begins the piece's line. No offset is listed, since the test
        // takes it from the fault that check_frame reports.
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("reason");

        const QByteArray baseline = encode_jpeg(noise_image(64, 48));
        const QByteArray next = encode_jpeg(noise_image(32, 32));
        const qsizetype stuffed = first_stuffed_byte(baseline);
        const qsizetype sos = segment_at(baseline, 0xDA);
        const qsizetype dqt = segment_at(baseline, 0xDB);
        const QByteArray cut = baseline.chopped(2) + "\r\nframe 2\r\n";
        const auto row = [](const char* name, const QByteArray& frame, const char* piece,
                            const char* reason) {
            QTest::newRow(name) << frame << QString::fromLatin1(piece)
                                << QString::fromLatin1(reason);
        };
        row("cut short and joined to the next", cut + next, "SOI", "start marker inside the frame");
        row("segment length 1", with_length(baseline, dqt, 1), "DQT", "segment length below 2");
        // The shortened table leaves its last byte outside any segment, and that byte becomes the
        // stray piece.
        row("segment length a byte short",
            with_length(baseline, dqt, big_endian_16(baseline, dqt + 2) - 1), "stray",
            "no marker where one belongs");
        row("segment length into the end marker",
            with_length(baseline, dqt, int(baseline.size() - dqt - 3)), "DQT",
            "segment length past the end");
        row("reserved marker in scan data", QByteArray(baseline).replace(stuffed + 1, 1, "\x02"),
            "RES", "unexpected marker FF 02 in scan data");
        row("restart marker before the scan", QByteArray(baseline).insert(sos, "\xFF\xD0"), "RST0",
            "unexpected marker FF D0");
        row("no scan", baseline.first(sos) + "\xFF\xD9", "EOI", "no scan");
        // Two pieces are named EOI here; the fault's offset picks the first.
        row("end marker before the end", baseline + "\xFF\xD9", "EOI", "end marker before the end");
    }

    void shows_where_the_rule_fails() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, piece);
        QFETCH(QString, reason);
        const Verdict fault = check_frame(byte_span(frame));
        // Has to hold before `*fault` is read below.
        QVERIFY(fault);
        QCOMPARE(QString::fromStdString(fault_text(*fault)), reason);
        QVERIFY(covers_every_byte(frame));
        const std::vector<FrameSegment> pieces = frame_segments(byte_span(frame));
        const std::size_t at = segment_holding(pieces, fault->offset);
        QCOMPARE(piece_lines(frame)[qsizetype(at)].section(' ', 0, 0), piece);
        // The name alone could match another piece of the same kind, as with two start markers.
        // These two lines tie the piece to the fault's offset: from its first byte up to, but not
        // including, the one behind it.
        QVERIFY(pieces[at].offset <= fault->offset);
        QVERIFY(fault->offset < pieces[at].offset + pieces[at].size);
    }

    // A length field below 2 cannot hold itself: its piece is the marker and the field, the
    // next marker follows, and nothing is said to be missing.
    void a_length_below_2_holds_only_its_field() {
        // Read as FF D8, FF FE with length 1, FF C0 with length 0, FF D9. The two middle pieces
        // are four bytes each, marker and field, although their lengths claim less.
        const QByteArray frame = QByteArray::fromHex("ffd8fffe0001ffc00000ffd9");
        QVERIFY(covers_every_byte(frame));
        QCOMPARE(piece_lines(frame),
                 (QStringList{"SOI start of image", "COM \"\"", "SOF0 baseline, header cut short",
                              "EOI end of image"}));
    }

    // The frame has 20,002 markers in 40,006 bytes, and each could be a piece of its own. The list
    // stops at its limit, and the last piece, marked as unlisted, takes in the remaining bytes, so
    // the pieces still cover the frame.
    void lists_a_hostile_frame_in_bounded_pieces() {
        QByteArray frame("\xFF\xD8");
        for (int i = 0; i < 20000; ++i) {
            frame += "\xFF\x02";
        }
        frame += "\xFF\xD9";
        const std::vector<FrameSegment> pieces = frame_segments(byte_span(frame));
        QCOMPARE(pieces.size(), max_listed_segments);
        QCOMPARE(pieces.back().kind, SegmentKind::unlisted);
        QVERIFY(covers_every_byte(frame));
    }
};

QTEST_MAIN(TestFrameCheck)
#include "test_frame_check.moc"
