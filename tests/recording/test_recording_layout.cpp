/*
 * Checks that a line of the frame index survives being written and parsed again, and that a
 * malformed line is turned down with a message naming the trouble. The round trip goes from a
 * FrameLine through format_frame_line to text, then back through parse_frame_line, in both the
 * nine-column old form and the thirteen-column new one. Literal column text is compared as well,
 * since a writer and parser that were wrong in the same way would still agree with each other. The
 * cases share no state and touch no files.
 */
#include <QtTest>

#include "recording/recording_layout.h"

using namespace recording_layout;

namespace {

// How the index writes a reason: quoted when it holds a comma.
QString csv_field_of(const QString& text) {
    // Quotes inside the text are not doubled: a, "b", c becomes "a, "b", c".
    return text.contains(QLatin1Char(',')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

}  // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus
// _data; a slot without one runs once.
class TestRecordingLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_line_reads_back_as_written_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("broken");
        QTest::addColumn<int>("format");  // a FrameFormat; -1 for none
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qlonglong>("sequence");  // -1 for none
        QTest::addColumn<bool>("old_form");
        const QString file = QStringLiteral("frame_000007.jpg");
        // Rows must stream exactly the type their column was declared with, hence the int here and
        // the -1LL below.
        const int jpeg = int(FrameFormat::jpeg);
        QTest::newRow("sound") << file << QString() << jpeg << QSize() << -1LL << false;
        QTest::newRow("plain reason") << file << QStringLiteral("start marker inside the frame")
                                      << jpeg << QSize() << -1LL << false;
        QTest::newRow("comma and quotes")
            << file << QStringLiteral("a, \"b\", c") << jpeg << QSize() << -1LL << false;
        // Place markers of QString::arg in the texts are kept as they are.
        QTest::newRow("%9 in the file name")
            << QStringLiteral("frame_%9.jpg") << QString() << jpeg << QSize() << -1LL << false;
        // If the line were built by chained arg() calls, a marker brought in by the file name
        // would be filled by the next call.
        QTest::newRow("%1 in both") << QStringLiteral("%1%2.jpg") << QStringLiteral("%1 %8") << jpeg
                                    << QSize() << -1LL << false;
        QTest::newRow("comma in the file name")
            << QStringLiteral("a,b.jpg") << QString() << jpeg << QSize() << -1LL << false;
        const QString raw = QStringLiteral("frame_000007_320x240_rgb565le.raw");
        QTest::newRow("raw with a sequence") << raw << QString() << int(FrameFormat::rgb565le)
                                             << QSize(320, 240) << 4294967295LL << false;
        // Sequence 0 is a real number and must not read back as none.
        QTest::newRow("raw, sequence 0")
            << raw << QString() << int(FrameFormat::gray16le) << QSize(160, 120) << 0LL << false;
        QTest::newRow("raw without a sequence")
            << raw << QStringLiteral("cut, short") << int(FrameFormat::bayer_gbrg8)
            << QSize(65535, 2) << -1LL << false;
        QTest::newRow("no format said") << file << QString() << -1 << QSize() << -1LL << false;
        // The old form leaves the new columns out, so they read back as not said.
        QTest::newRow("old form") << file << QStringLiteral("x, y") << jpeg << QSize() << -1LL
                                  << true;
        QTest::newRow("old form of a raw frame")
            << raw << QString() << int(FrameFormat::yuyv) << QSize(32, 16) << 9LL << true;
    }
    void a_line_reads_back_as_written() {
        QFETCH(QString, file);
        QFETCH(QString, broken);
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(qlonglong, sequence);
        QFETCH(bool, old_form);
        // The last four values are placeholders, replaced from the row just below.
        FrameLine frame{7,         file,      123456789012ULL, 4096,
                        1'234'567, 1'250'001, broken,          FrameFormat::jpeg,
                        0,         0,         std::nullopt};
        frame.format = format < 0 ? std::nullopt : std::optional(FrameFormat(format));
        // QSize() is -1 by -1, which becomes the 0 by 0 of a frame with no size given.
        frame.width = std::uint32_t(std::max(size.width(), 0));
        frame.height = std::uint32_t(std::max(size.height(), 0));
        frame.sequence = sequence < 0 ? std::nullopt : std::optional(std::uint64_t(sequence));
        const QDateTime began(QDate(2026, 12, 16), QTime(22, 0), Qt::UTC);
        const QString line = format_frame_line(
            frame, began, old_form ? IndexForm::before_formats : IndexForm::with_formats);
        // 1234567 microseconds after 22:00:00 is 22:00:01.234567: the time is cut, not rounded, to
        // .234, and the next column keeps the full count.
        QVERIFY(line.contains(QLatin1String("2026-12-16T22:00:01.234Z,1234567")));
        const auto back = parse_frame_line(line);
        QVERIFY(std::holds_alternative<FrameLine>(back));
        if (old_form) {
            // The reason is the last column of the old form, so for x, y the line ends in "x, y"
            // with its quotes and no comma after.
            QVERIFY(line.endsWith(csv_field_of(broken)));
            // What the old form can't carry is cleared from the expected frame too, even the
            // format of a plain JPEG.
            frame.format.reset();
            frame.width = frame.height = 0;
            frame.sequence.reset();
        }
        QCOMPARE(std::get<FrameLine>(back), frame);
        // The written time has lost 567 microseconds, yet the beginning worked out from the line
        // must still be exactly 22:00:00.
        QCOMPARE(recording_began(line), began);
    }

    // What each form's header and a raw frame's line look like to a person reading the file.
    void the_columns_read_as_named() {
        QCOMPARE(index_form(QString::fromLatin1(index_header)), IndexForm::with_formats);
        QCOMPARE(index_form(QString::fromLatin1(old_index_header)), IndexForm::before_formats);
        QCOMPARE(index_form(QStringLiteral("number,file")), std::nullopt);
        FrameLine frame{3,         QStringLiteral("f.raw"), 0, 153600, 0,           5,
                        QString(), FrameFormat::jpeg,       0, 0,      std::nullopt};
        frame.format = FrameFormat::rgb565le;
        frame.width = 320;
        frame.height = 240;
        frame.sequence = 41;
        const QString line = format_frame_line(frame, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        // Sections count from 0, so 8 is the reason; it is empty here, which leaves the leading
        // comma.
        QCOMPARE(line.section(QLatin1Char(','), 8), QStringLiteral(",rgb565le,320,240,41"));
        QCOMPARE(QString::fromLatin1(index_header).section(QLatin1Char(','), 9),
                 QStringLiteral("format,width,height,sequence"));
        frame.format = FrameFormat::jpeg;
        frame.width = frame.height = 0;
        frame.sequence.reset();
        // A missing sequence leaves its column empty but keeps the comma before it, so the column
        // count stays the same.
        QVERIFY(format_frame_line(frame, {}).endsWith(QLatin1String(",,jpeg,0,0,")));
    }

    // Each reason is only a fragment that the parser's message has to contain.
    void bad_lines_say_why_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << QStringLiteral("3,frame_000003.jpg,100") << "3 columns";
        QTest::newRow("header") << QString::fromLatin1(index_header) << "number column";
        QTest::newRow("negative offset")
            << QStringLiteral("1,f.jpg,-5,10,t,0,t,1,") << "number column";
        // The first byte's time is 9 and the last byte's is 1.
        QTest::newRow("time backwards") << QStringLiteral("1,f.jpg,0,10,t,9,t,1,") << "before";
        QTest::newRow("open quote") << QStringLiteral("1,f.jpg,0,10,t,0,t,1,\"cut") << "quote";
        QTest::newRow("new columns cut")
            << QStringLiteral("1,f.raw,0,10,t,0,t,1,,gray8,5,2") << "12 columns";
        QTest::newRow("unknown format")
            << QStringLiteral("1,f.raw,0,10,t,0,t,1,,rgb565,5,2,") << "no frame format";
        QTest::newRow("width not a number")
            << QStringLiteral("1,f.raw,0,10,t,0,t,1,,gray8,five,2,") << "number column";
        // 4294967296 is 2^32, one more than a 32-bit height can hold.
        QTest::newRow("height past 32 bits")
            << QStringLiteral("1,f.raw,0,10,t,0,t,1,,gray8,5,4294967296,") << "number column";
        QTest::newRow("negative sequence")
            << QStringLiteral("1,f.raw,0,10,t,0,t,1,,gray8,5,2,-1") << "number column";
    }
    void bad_lines_say_why() {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        const auto back = parse_frame_line(line);
        // QVERIFY leaves the test when it fails, so std::get below is not reached with the wrong
        // alternative, where it would throw.
        QVERIFY(std::holds_alternative<QString>(back));
        QVERIFY2(std::get<QString>(back).contains(reason), qPrintable(std::get<QString>(back)));
    }
};

QTEST_APPLESS_MAIN(TestRecordingLayout)
#include "test_recording_layout.moc"
