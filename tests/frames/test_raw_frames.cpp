/*
 * Turns framing descriptions and numbered frames into byte streams, runs them through a frame
 * finder and compares what comes out with what went in. A description becomes a Framing,
 * framed_payload() or the virtual camera's FrameMaker writes the bytes, and feed() gives them to a
 * new finder and gathers copies of the frames, the final counts and a tally of wrong times. The
 * tests then check bytes, sequence numbers, gaps and resyncs, or convert the pixels and compare
 * them with the drawn pattern. The last tests skip the finder and read single pixels from bytes
 * written by hand. No finder is shared between tests, so they can run in any order.
 */
#include <QImage>
#include <QtTest>
#include <cmath>

#include "camsim/camsim_options.h"
#include "camsim/frame_render.h"
#include "camsim/frame_stream.h"
#include "camsim/raw_frames.h"
#include "common/byte_view.h"
#include "frames/frame_finder.h"
#include "pixels/raw_image.h"
#include "support/pattern_bars.h"

namespace {

// One fixed time for the camera's frames and for the pattern they are compared with, so both draw
// the same text.
const QString clock_text = QStringLiteral("12:00:00.000");

// A frame as handed out, with a copy of its bytes.
struct Got {
    // Where the payload begins in the stream, after the sync word and header.
    std::uint64_t offset = 0;
    QByteArray bytes;
    FrameFormat format = FrameFormat::jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Present with the header framing, which carries a number, and empty with the others.
    std::optional<std::uint64_t> sequence;
    bool broken = false;
    // How many numbers were skipped between the frame before and this one.
    std::uint64_t dropped_before = 0;
    // Times are left out of Got because they change with the piece size; this way the frames of
    // two runs with different pieces can be compared directly.
    bool operator==(const Got&) const = default;
};

struct Run {
    std::vector<Got> frames;
    // Read once the whole stream has been fed, so they cover all of it.
    FinderCounts counts;
    int mistimed = 0;  // frames whose times are not those of the pieces holding their ends
};

// Feeds `stream` in pieces of `piece` bytes (0: whole).
Run feed(const Framing& framing, const QByteArray& stream, qsizetype piece = 0) {
    const auto finder = make_frame_finder(framing);
    Run run;
    // An empty stream gives a step of 1 rather than 0, and the loop below then feeds nothing.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, stream.size());
    const auto take = [&](const FoundFrame& frame) {
        run.frames.push_back({frame.offset, to_byte_array(frame.bytes), frame.format, frame.width,
                              frame.height, frame.sequence, frame.fault.has_value(),
                              frame.dropped_before});
        // The time given to the finder is the number of the piece, so an offset divided by the
        // step gives the time expected for that byte. With a step of 7, a payload of 5 bytes at
        // offset 12 begins in piece 1 and ends in piece 16 / 7 = 2.
        const auto piece_of = [&](std::uint64_t offset) { return std::int64_t(offset) / step; };
        // Adds 1 for a frame with either time wrong, and still 1 when both are.
        run.mistimed += frame.first_byte_us != piece_of(frame.offset) ||
                        frame.last_byte_us != piece_of(frame.offset + frame.bytes.size() - 1);
    };
    for (qsizetype at = 0; at < stream.size(); at += step) {
        finder->feed(byte_span(stream.mid(at, step)), at / step, take);
    }
    run.counts = finder->counts();
    return run;
}

Framing framing_of(const char* text) {
    const ParsedFraming parsed = parse_framing(text);
    // A framing misspelt in a test is a mistake of the test itself, so the program stops instead
    // of going on with a default framing.
    if (!parsed.error.empty()) {
        qFatal("bad framing in a test: %s", parsed.error.c_str());
    }
    return parsed.framing;
}

Framing header_framing() {
    return framing_of("header");
}

// A small gray frame behind the camera header, numbered `sequence`; its pixels count up from
// `first`.
QByteArray header_frame(std::uint32_t sequence, char first = 0) {
    // 16 x 4 gray pixels are 64 bytes, which behind a header of 20 bytes make a frame of 84.
    QByteArray pixels(16 * 4, first);
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        // Rising values show up bytes that are shifted or missing. With the starts used here, 0 to
        // 32, they end at 95 at most and so never contain the 0xD5 that begins the sync word.
        pixels[i] = char(first + i);
    }
    return framed_payload(header_framing(), FrameFormat::gray8, 16, 4, sequence, pixels);
}

}  // namespace

class TestRawFrames : public QObject {
    Q_OBJECT

private slots:
    void framings_read_and_written_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");  // empty: the error's text contains `error`
        QTest::addColumn<QString>("error");
        // Without `written` the text must come back unchanged; with it, the text is accepted but
        // written in another form, such as hex digits in capitals.
        const auto good = [](const char* text, const char* written = nullptr) {
            QTest::newRow(text) << text << (written ? written : text) << QString();
        };
        const auto bad = [](const char* text, const char* error) {
            QTest::newRow(text) << text << QString() << error;
        };
        good("jpeg");
        good("header");
        good("sync=55555577,320x240,rgb565le");
        good("sync=ffaa,96x96,gray8", "sync=FFAA,96x96,gray8");
        // Sixteen bytes of sync, the most that is accepted; the row with seventeen below is
        // refused.
        good("sync=00112233445566778899AABBCCDDEEFF,2x2,bayer_gbrg8");
        good("sync-length=FFAA,u32be,jpeg");
        good("sync-length=A5,u16le,160x120,gray16le");
        good("sync-length=A5,u32le,640x480,yuyv");
        bad("png", "is none of jpeg, header");
        bad("sync=", "sync= wants HEX,WIDTHxHEIGHT,FORMAT");
        bad("sync=FF AA,2x2,gray8", "not 1 to 16 bytes of hex");
        // Three digits do not make whole bytes.
        bad("sync=FFA,2x2,gray8", "not 1 to 16 bytes of hex");
        bad("sync=FG,2x2,gray8", "not 1 to 16 bytes of hex");
        bad("sync=00112233445566778899AABBCCDDEEFF00,2x2,gray8", "not 1 to 16 bytes of hex");
        bad("sync=FF,0x2,gray8", "is not WIDTHxHEIGHT");
        bad("sync=FF,2x,gray8", "is not WIDTHxHEIGHT");
        // 65535 is the largest side, so this is one too many.
        bad("sync=FF,65536x1,gray8", "is not WIDTHxHEIGHT");
        bad("sync=FF,2x2,rgb", "pixel format 'rgb' is none of rgb565le");
        bad("sync=FF,2x2,jpeg", "pixel format 'jpeg' is none of");
        bad("sync=FF,3x2,yuyv", "wants an even width");
        bad("sync=FF,2x3,nv12", "wants an even width and height");
        // 1024 x 1024 pixels of 3 bytes are 3145728 bytes, three times the limit.
        bad("sync=FF,1024x1024,rgb888", "3145728 bytes, more than the 1048576");
        bad("sync-length=FF,u24le,jpeg", "length 'u24le' is none of");
        bad("sync-length=FF,u16le", "sync-length= wants");
        // 320 x 240 pixels of 2 bytes are 153600 bytes, while 16 bits reach 65535; the 160 x 120
        // row above needs 38400 and fits.
        bad("sync-length=FF,u16le,320x240,rgb565le", "longer than a 16-bit length can say");
        bad("header=1", "is none of");
    }

    void framings_read_and_written() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QFETCH(QString, error);
        const ParsedFraming parsed = parse_framing(text.toStdString());
        // An empty `written` marks a row that must fail. Such a row also checks that the framing
        // is left at jpeg, and returns before the checks meant for good texts.
        if (written.isEmpty()) {
            QVERIFY2(QString::fromStdString(parsed.error).contains(error), parsed.error.c_str());
            QCOMPARE(parsed.framing, Framing::jpeg);
            return;
        }
        QCOMPARE(QString::fromStdString(parsed.error), QString());
        QCOMPARE(QString::fromStdString(framing_text(parsed.framing)), written);
        // What is written must parse to an equal framing, also where the spelling differs from the
        // text first given.
        QCOMPARE(parse_framing(written.toStdString()).framing, parsed.framing);
    }

    // A framing made by hand that no text gives is refused, not searched without end.
    void framing_that_cannot_be_is_refused() {
        // Each one starts as a valid framing and has a single field spoilt, so nothing else can be
        // the cause of the refusal.
        Framing no_sync = framing_of("sync=AA,2x2,gray8");
        no_sync.sync.clear();
        Framing no_pixels = framing_of("sync=AA,2x2,gray8");
        no_pixels.width = 0;
        for (const Framing& framing : {no_sync, no_pixels}) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, make_frame_finder(framing));
        }
    }

    // The virtual camera's frames through each framing and pixel format, cut in small pieces,
    // found and shown with the test pattern's colours.
    void bars_survive_every_framing_and_format_data() {
        QTest::addColumn<QStringList>("arguments");
        // How far a shown colour may be from the drawn one. RGB888 keeps each value and allows
        // nothing, while RGB565 keeps five bits of red and blue, so cutting to steps of 8 can lose
        // up to 7.
        QTest::addColumn<int>("tolerance");
        const auto row = [](const char* name, QStringList arguments, int tolerance) {
            QTest::newRow(name) << arguments << tolerance;
        };
        row("header rgb565le", {"--framing", "header", "--size", "112x64"}, 7);
        row("header rgb565be", {"--framing", "header", "--pixel-format", "rgb565be"}, 7);
        row("header gray8", {"--framing", "header", "--pixel-format", "gray8"}, 1);
        const std::pair<const char*, int> formats[] = {
            {"rgb565le", 7},    {"rgb565be", 7},    {"rgb888", 0},      {"bgr888", 0},
            {"gray8", 1},       {"gray16le", 1},    {"yuyv", 4},        {"uyvy", 4},
            {"nv12", 4},        {"bayer_rggb8", 1}, {"bayer_bggr8", 1}, {"bayer_grbg8", 1},
            {"bayer_gbrg8", 1},
        };
        for (const auto& [format, tolerance] : formats) {
            const QString framing = QStringLiteral("sync=55555577,112x64,%1").arg(format);
            QTest::newRow(qPrintable(framing)) << QStringList{"--framing", framing} << tolerance;
        }
        row("sync-length u16be rgb565le", {"--framing", "sync-length=FFAA,u16be,112x64,rgb565le"},
            7);
        row("sync-length u32le yuyv", {"--framing", "sync-length=A5,u32le,112x64,yuyv"}, 4);
        row("sync-length u16le jpeg",
            {"--framing", "sync-length=FFAA,u16le,jpeg", "--size", "112x64", "--quality", "95"},
            12);
    }

    void bars_survive_every_framing_and_format() {
        QFETCH(QStringList, arguments);
        QFETCH(int, tolerance);
        // The sync framings name the picture's size in their own text, but the header framing does
        // not, so its rows get one here unless they bring it. It has to be 112x64, the size of the
        // pattern drawn for the comparison.
        if (!arguments.contains("--size") && arguments.contains("header")) {
            arguments << "--size"
                      << "112x64";
        }
        // The first entry stands for the program's name, as on a command line.
        const ParsedOptions parsed =
            parse_camsim_options(QStringList{"ostrell-camsim"} + arguments);
        QCOMPARE(parsed.error, QString());
        const CamsimOptions& options = parsed.options;
        FrameMaker maker(options);
        // The boot text and the line before each frame are bytes the finder has to pass over.
        QByteArray stream = boot_text(options);
        for (std::uint64_t number = 1; number <= 3; ++number) {
            const QByteArray frame = maker.make(number, clock_text).bytes;
            stream += frame_line(number, frame.size()) + frame;
        }
        // Seven bytes are fewer than a header, so sync words, lengths and headers arrive split
        // over several feeds.
        const Run run = feed(options.framing, stream, 7);
        QCOMPARE(run.frames.size(), 3u);
        // The same stream fed whole must give equal frames, offsets and numbers included.
        QCOMPARE(run.frames, feed(options.framing, stream).frames);
        RawImageConverter converter;
        for (std::uint64_t number = 1; number <= 3; ++number) {
            const Got& got = run.frames[number - 1];
            QCOMPARE(got.format, options.pixel_format);
            QVERIFY(!got.broken);
            // JPEG payloads are decoded by Qt; the raw formats go through the converter, which
            // needs the format and size told by the finder.
            const QImage shown =
                got.format == FrameFormat::jpeg
                    ? QImage::fromData(got.bytes, "JPG")
                    : converter.convert({byte_span(got.bytes), got.format, got.width, got.height});
            // Gray formats carry no colour, so check_bars() is told to compare them differently.
            const bool gray =
                got.format == FrameFormat::gray8 || got.format == FrameFormat::gray16le;
            check_bars(shown, render_test_pattern(QSize(112, 64), number, clock_text), gray,
                       tolerance);
            // A failed check inside check_bars() returns from that function alone; without this
            // test the loop would go on to the next frames.
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(got.sequence.has_value(), options.framing.kind == FramingKind::header);
            if (got.sequence) {
                QCOMPARE(*got.sequence, number);
            }
        }
    }

    // Numbers the device skipped, across the 32-bit wrap; a step back is the device starting
    // again, not frames lost.
    void dropped_frames_counted_exactly_data() {
        QTest::addColumn<std::vector<std::uint32_t>>("sequence");
        QTest::addColumn<int>("dropped");
        QTest::newRow("none") << std::vector<std::uint32_t>{7, 8, 9} << 0;
        // 3 is missing, then 6, 7 and 8, which makes 4.
        QTest::newRow("gaps") << std::vector<std::uint32_t>{1, 2, 4, 5, 9} << 4;
        QTest::newRow("wrap") << std::vector<std::uint32_t>{0xFFFFFFFE, 0xFFFFFFFF, 0, 1} << 0;
        // FFFFFFFE, FFFFFFFF, 0 and 1 are missing between the two, which makes 4.
        QTest::newRow("gap over the wrap") << std::vector<std::uint32_t>{0xFFFFFFFD, 2} << 4;
        // The step from 501 to 0 counts nothing; only 2 is missing after it.
        QTest::newRow("restart") << std::vector<std::uint32_t>{500, 501, 0, 1, 3} << 1;
        // The same number twice is no gap. Taken as an unsigned difference less one it would be
        // 4294967295 lost frames.
        QTest::newRow("repeat") << std::vector<std::uint32_t>{5, 5, 6} << 0;
    }

    void dropped_frames_counted_exactly() {
        QFETCH(std::vector<std::uint32_t>, sequence);
        QFETCH(int, dropped);
        QByteArray stream;
        for (const std::uint32_t number : sequence) {
            stream += "frame\r\n" + header_frame(number);
        }
        const Run run = feed(header_framing(), stream);
        QCOMPARE(run.frames.size(), sequence.size());
        QCOMPARE(run.counts.dropped, std::uint64_t(dropped));
        // Each gap is told by the frame after it.
        std::uint64_t told = 0;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            const std::uint64_t before = run.frames[i].dropped_before;
            // The first frame has none before it to measure a gap from.
            QVERIFY(i > 0 || before == 0);
            // Unsigned 32-bit arithmetic carries the difference over the wrap: 2 - FFFFFFFD - 1 is
            // 4. A 0 is accepted here for restarts and repeats, and the sum below shows whether a
            // real gap was left out.
            QVERIFY(before == 0 || std::uint32_t(sequence[i] - sequence[i - 1] - 1) == before);
            told += before;
        }
        QCOMPARE(told, run.counts.dropped);
        // The text lines between the frames are passed over without counting as resyncs.
        QCOMPARE(run.counts.resyncs, 0u);
    }

    void camera_leaves_gaps_as_asked() {
        const ParsedOptions parsed = parse_camsim_options(
            {"ostrell-camsim", "--framing", "header", "--size", "16x16", "--drop-every", "3"});
        QCOMPARE(parsed.error, QString());
        FrameMaker maker(parsed.options);
        QByteArray stream;
        // Each third number is left out, so seven frames sent carry numbers up to 10 and skip 3, 6
        // and 9.
        for (std::uint64_t sent = 1; sent <= 7; ++sent) {
            stream +=
                maker.make(sent_frame_number(sent, parsed.options.drop_every), clock_text).bytes;
        }
        const Run run = feed(parsed.options.framing, stream);
        std::vector<std::uint64_t> numbers;
        for (const Got& got : run.frames) {
            // A frame without a number would appear as 0 and fail the comparison.
            numbers.push_back(got.sequence.value_or(0));
        }
        QCOMPARE(numbers, (std::vector<std::uint64_t>{1, 2, 4, 5, 7, 8, 10}));
        QCOMPARE(run.counts.dropped, 3u);
    }

    // Between good frames, bytes that are no frame: each is passed over, every frame after it
    // is found whole in any pieces, and a header that could not be counts one resync.
    void damage_between_frames_resynchronised_data() {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<int>("resyncs");
        const QByteArray good = header_frame(9);
        // Returns the 20 bytes of a good header with one changed, so each row has one reason to be
        // refused. The sequence number stays 9: if such a frame were accepted, the gap between 1
        // and 9 would show in the dropped count.
        const auto with = [&](int at, char value) {
            QByteArray header = good.first(20);
            header[at] = value;
            return header;
        };
        QTest::newRow("text") << "header" << QByteArray("camera: fps 30\r\nok\r\n") << 0;
        // Three of the four sync bytes, followed directly by the real sync word of the next frame:
        // the search has to begin anew without losing it, and no header was seen to count.
        QTest::newRow("half a sync word") << "header" << QByteArray("\xD5\xAA\x96", 3) << 0;
        QTest::newRow("version 2") << "header" << with(4, 2) + good.mid(20, 10) << 1;
        // As long as RGB565 pixels would be, so that only the format is wrong.
        QByteArray format_2 = with(5, 2);
        // 16 x 4 pixels of 2 bytes are 128, and two copies of the 64 gray bytes follow to fill
        // that length.
        format_2[12] = char(128);
        QTest::newRow("format 2") << "header" << format_2 + good.mid(20) + good.mid(20) << 1;
        // 16 x 4 gray pixels need exactly 64 bytes, so 65 and, in the next row, 63 both contradict
        // the size.
        QTest::newRow("length one more") << "header" << with(12, 65) + good.mid(20) << 1;
        QTest::newRow("length one less") << "header" << with(12, 63) + good.mid(20) << 1;
        // 17 x 4 would be 68 bytes, but the length still says 64.
        QTest::newRow("width not the length's") << "header" << with(8, 17) << 1;
        // 1025 x 1024 gray, its length right: more than a frame may have.
        QByteArray too_long = with(5, 1);
        // Little-endian width 0x0401, height 0x0400 and length 0x00100400: 1025 x 1024 = 1049600
        // bytes, above 1048576.
        too_long.replace(8, 8, QByteArray("\x01\x04\x00\x04\x00\x04\x10\x00", 8));
        QTest::newRow("over the limit") << "header" << too_long << 1;
        // A full sync word with 3 bytes of text behind it, so the 20 bytes read as a header take
        // in the first 13 of the next frame. The search must go on from just behind the false sync
        // word, or that frame would be lost.
        QTest::newRow("sync in the text") << "header" << QByteArray("x\xD5\xAA\x96\x5Ay\r\n") << 1;
        const QString fixed = QStringLiteral("sync=A5A5,4x2,gray8");
        QTest::newRow("fixed: text") << fixed << QByteArray("boot\r\n\xA5 ok\r\n") << 0;
        const QString length = QStringLiteral("sync-length=A5A5,u16be,4x2,gray8");
        // The big-endian length says 9 where 4 x 2 gray pixels need 8.
        QTest::newRow("length: wrong") << length << QByteArray("\xA5\xA5\x00\x09", 4) << 1;
        const QString jpeg = QStringLiteral("sync-length=A5A5,u32le,jpeg");
        // The length of 4 is right and the end marker is there, but the payload begins FF 00.
        QTest::newRow("jpeg: no start marker")
            << jpeg << QByteArray("\xA5\xA5\x04\x00\x00\x00\xFF\x00\xFF\xD9", 10) << 1;
        // Two bytes cannot hold both a start and an end marker, which take four.
        QTest::newRow("jpeg: shorter than its markers")
            << jpeg << QByteArray("\xA5\xA5\x02\x00\x00\x00\xFF\xD8", 8) << 1;
        // The little-endian length is 0x00100001, or 1048577, one byte over the limit.
        QTest::newRow("jpeg: over the limit")
            << jpeg << QByteArray("\xA5\xA5\x01\x00\x10\x00\xFF\xD8", 8) << 1;
    }

    void damage_between_frames_resynchronised() {
        QFETCH(QString, framing);
        QFETCH(QByteArray, damage);
        QFETCH(int, resyncs);
        const Framing parsed = framing_of(framing.toLatin1().constData());
        // Three frames the framing carries, the damage between the first and the second.
        QByteArray frames[3];
        for (int i = 0; i < 3; ++i) {
            if (parsed.kind == FramingKind::header) {
                // The three frames begin at 0, 16 and 32, so their pixels differ and a mixed-up
                // order is noticed.
                frames[i] = header_frame(std::uint32_t(i + 1), char(16 * i));
            } else if (parsed.format == FrameFormat::jpeg) {
                // The byte after the end marker tells the three apart, and shows that the payload
                // is taken by its length and not ended at FF D9.
                const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xD9", 4) + char(i);
                frames[i] = framed_payload(parsed, FrameFormat::jpeg, 0, 0, 0, jpeg);
            } else {
                frames[i] = framed_payload(parsed, parsed.format, 4, 2, 0, QByteArray(8, char(i)));
            }
        }
        const QByteArray stream = frames[0] + damage + frames[1] + "\r\n" + frames[2];
        const Run whole = feed(parsed, stream);
        QCOMPARE(whole.frames.size(), 3u);
        // The bytes in front of the payload, the same for each frame of a framing: 84 - 64 = 20
        // with the header.
        const qsizetype payload_at = frames[0].size() - qsizetype(whole.frames[0].bytes.size());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(whole.frames[i].bytes, frames[i].mid(payload_at));
            // These JPEGs have no picture; raw frames are never broken.
            QCOMPARE(whole.frames[i].broken, whole.frames[i].format == FrameFormat::jpeg);
            // The offset must point at the payload and not at the sync word before it.
            QCOMPARE(stream.mid(qsizetype(whole.frames[i].offset), frames[i].size() - payload_at),
                     whole.frames[i].bytes);
        }
        QCOMPARE(whole.counts.resyncs, std::uint64_t(resyncs));
        QCOMPARE(whole.counts.dropped, 0u);
        // Small pieces split the sync words; 19, 20 and 21 lie around the size of the header,
        // where it is complete just before, at or just after the end of a piece.
        for (const qsizetype piece : {1, 2, 3, 5, 19, 20, 21, 64}) {
            const Run cut = feed(parsed, stream, piece);
            QCOMPARE(cut.frames, whole.frames);
            // Holds the times of both ends of each frame to the pieces they came in.
            QCOMPARE(cut.mistimed, 0);
            QCOMPARE(cut.counts.resyncs, whole.counts.resyncs);
        }
    }

    void damage_before_the_first_frame_is_no_resync() {
        // First a frame without three bytes of its sync word, then a whole sync word with a header
        // that cannot be. Both come before any good frame, so there is no sync yet that could be
        // lost.
        const QByteArray stream = header_frame(1).mid(3) + "\xD5\xAA\x96\x5A\x07" + header_frame(2);
        const Run run = feed(header_framing(), stream);
        QCOMPARE(run.frames.size(), 1u);
        QCOMPARE(run.counts.resyncs, 0u);
    }

    void pixel_readouts_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("readout");
        // The format goes into its column as an int and is turned back when the row is fetched.
        const auto row = [](const char* name, FrameFormat format, QByteArray bytes, int x,
                            const char* readout) {
            QTest::newRow(name) << int(format) << bytes << x << readout;
        };
        row("rgb565le", FrameFormat::rgb565le, QByteArray("\x00\xF8\x1F\x00", 4), 0,
            "0xF800 -> 255, 0, 0");
        row("rgb565be", FrameFormat::rgb565be, QByteArray("\x00\xF8\x00\x1F", 4), 1,
            "0x001F -> 0, 0, 255");
        // The raw value shows the bytes in the order they are stored, FF 00 00, which in BGR is
        // pure blue.
        row("bgr888", FrameFormat::bgr888, QByteArray("\xFF\x00\x00\x00\x00\xFF", 6), 0,
            "0xFF0000 -> 0, 0, 255");
        // 33 0C read with the low byte first is 0x0C33, or 3123.
        row("gray16le", FrameFormat::gray16le, QByteArray("\x33\x0C\x00\x00", 4), 0, "gray16 3123");
        row("gray8", FrameFormat::gray8, QByteArray("\x07\xC8", 2), 1, "gray 200");
        // The bytes are U, Y, V, Y: the second pixel has its own Y, 0xEB = 235, and shares U and V
        // of 128 with the first, which gives white.
        row("uyvy second", FrameFormat::uyvy, QByteArray("\x80\x10\x80\xEB", 4), 1,
            "Y 235 U 128 V 128 -> 255, 255, 255");
        // The frame is 2 pixels wide, so x = 2 is the first column outside it and the readout is
        // empty.
        row("outside", FrameFormat::gray8, QByteArray("\x07\xC8", 2), 2, "");
        row("short", FrameFormat::gray8, QByteArray("\x07", 1), 0, "");
    }

    void pixel_readouts() {
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        QFETCH(int, x);
        QFETCH(QString, readout);
        // Each row describes a picture of 2 x 1 pixels. The frame only views `bytes`, which must
        // stay alive until the readout is done.
        const RawFrame frame{byte_span(bytes), FrameFormat(format), 2, 1};
        RawImageConverter converter;
        const QImage shown = converter.convert(frame);
        // A frame short of its size is shown as nothing.
        QCOMPARE(shown.isNull(), bytes.size() < 2);
        QCOMPARE(raw_pixel_readout(frame, shown, x, 0), readout);
    }

    // GRBG has green and red in the first row and blue and green in the second, so (1, 0) is red
    // 0x20 = 32, (0, 1) blue 0x30 = 48 and (1, 1) green 0x40 = 64. The picture passed is null, so
    // these leading values must come from the raw bytes.
    void bayer_readout_names_the_site() {
        const QByteArray bytes("\x10\x20\x30\x40", 4);
        const RawFrame frame{byte_span(bytes), FrameFormat::bayer_grbg8, 2, 2};
        QVERIFY(raw_pixel_readout(frame, QImage(), 1, 0).startsWith("R 32"));
        QVERIFY(raw_pixel_readout(frame, QImage(), 0, 1).startsWith("B 48"));
        QVERIFY(raw_pixel_readout(frame, QImage(), 1, 1).startsWith("G 64"));
    }
};

QTEST_MAIN(TestRawFrames)
#include "test_raw_frames.moc"
