/*
 * Checks export_file_name and image_info_text against fixed strings, one table row at a time.
 * QtTest runs each _data slot first, then calls the slot of the same name once per row, where
 * QFETCH looks up the columns by name and type, so both slots must be changed together.
 */
#include <QtTest>

#include "picture/image_texts.h"

class TestImageTexts : public QObject {
    Q_OBJECT
private slots:
    void export_name_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QString>("name");
        QTest::newRow("colons become dashes") << 2 << "09:05:03"
                                              << "jpeg_2_09-05-03.jpg";
        QTest::newRow("several digits") << 12 << "23:59:59"
                                        << "jpeg_12_23-59-59.jpg";
        // If chained QString::arg calls filled in the timestamp before the position, the position
        // would land in the timestamp's own %1 as well.
        QTest::newRow("placeholder-like text kept") << 1 << "%1:%2"
                                                    << "jpeg_1_%1-%2.jpg";
    }

    void export_name() {
        QFETCH(int, position);
        QFETCH(QString, timestamp);
        QFETCH(QString, name);
        QCOMPARE(export_file_name(position, timestamp), name);
    }

    void info_text_data() {
        QTest::addColumn<int>("position");
        // The rows need the ULL suffix because a value streamed into a row must have exactly the
        // column's type, and a plain 2048 is an int.
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands comma") << 1 << 2048ULL << "09:15:02" << QString()
                                         << "Image #1  |  Size: 2,048 bytes  |  Time: 09:15:02";
        QTest::newRow("below a thousand") << 2 << 999ULL << "00:00:00" << QString()
                                          << "Image #2  |  Size: 999 bytes  |  Time: 00:00:00";
        QTest::newRow("a full buffer") << 2 << 1048576ULL << "23:59:59" << QString()
                                       << "Image #2  |  Size: 1,048,576 bytes  |  Time: 23:59:59";
        // A null `broken`, as in the rows above, leaves out the last part along with its
        // separator; a reason adds both at the end.
        QTest::newRow("broken") << 1 << 4000ULL << "10:00:00"
                                << "no scan"
                                << "Image #1  |  Size: 4,000 bytes  |  Time: 10:00:00  |  Broken: "
                                   "no scan";
    }

    void info_text() {
        QFETCH(int, position);
        QFETCH(qulonglong, size);
        QFETCH(QString, timestamp);
        QFETCH(QString, broken);
        QFETCH(QString, text);
        QCOMPARE(image_info_text(position, size, timestamp, broken), text);
    }
};

QTEST_GUILESS_MAIN(TestImageTexts)
#include "test_image_texts.moc"
