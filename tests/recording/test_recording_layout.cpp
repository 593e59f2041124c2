#include <QtTest>

#include "recording/recording_layout.h"

using namespace recording_layout;

class TestRecordingLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_line_reads_back_as_written_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("broken");
        const QString file = QStringLiteral("frame_000007.jpg");
        QTest::newRow("sound") << file << QString();
        QTest::newRow("plain reason") << file << QStringLiteral("start marker inside the frame");
        QTest::newRow("comma and quotes") << file << QStringLiteral("a, \"b\", c");
        // Place markers of QString::arg in the texts are kept as they are.
        QTest::newRow("%9 in the file name") << QStringLiteral("frame_%9.jpg") << QString();
        QTest::newRow("%1 in both") << QStringLiteral("%1%2.jpg") << QStringLiteral("%1 %8");
        QTest::newRow("comma in the file name") << QStringLiteral("a,b.jpg") << QString();
    }
    void a_line_reads_back_as_written() {
        QFETCH(QString, file);
        QFETCH(QString, broken);
        const FrameLine frame{7, file, 123456789012ULL, 4096, 1'234'567, 1'250'001, broken};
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
