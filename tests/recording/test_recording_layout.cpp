#include <QtTest>

#include "recording/recording_layout.h"

using namespace recording_layout;

class TestRecordingLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_line_reads_back_as_written_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("sound") << QString();
        QTest::newRow("plain reason") << QStringLiteral("start marker inside the frame");
        QTest::newRow("comma and quotes") << QStringLiteral("a, \"b\", c");
    }
    void a_line_reads_back_as_written() {
        QFETCH(QString, broken);
        const FrameLine frame{
            7,     QStringLiteral("frame_000007.jpg"), 123456789012ULL, 4096, 1'234'567, 1'250'001,
            broken};
        const QDateTime began(QDate(2026, 12, 16), QTime(22, 0), Qt::UTC);
        const QString line = format_frame_line(frame, began);
        QVERIFY(line.contains(QLatin1String("2026-12-16T22:00:01.234Z,1234567")));
        const auto back = parse_frame_line(line);
        QVERIFY(std::holds_alternative<FrameLine>(back));
        QCOMPARE(std::get<FrameLine>(back), frame);
    }

    void bad_lines_say_why_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << QStringLiteral("3,frame_000003.jpg,100") << "3 columns";
        QTest::newRow("header") << QString::fromLatin1(index_header) << "number column";
        QTest::newRow("negative offset")
            << QStringLiteral("1,f.jpg,-5,10,t,0,t,1,") << "number column";
        QTest::newRow("time backwards") << QStringLiteral("1,f.jpg,0,10,t,9,t,1,") << "before";
        QTest::newRow("open quote") << QStringLiteral("1,f.jpg,0,10,t,0,t,1,\"cut") << "quote";
    }
    void bad_lines_say_why() {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        const auto back = parse_frame_line(line);
        QVERIFY(std::holds_alternative<QString>(back));
        QVERIFY2(std::get<QString>(back).contains(reason), qPrintable(std::get<QString>(back)));
    }
};

QTEST_APPLESS_MAIN(TestRecordingLayout)
#include "test_recording_layout.moc"
