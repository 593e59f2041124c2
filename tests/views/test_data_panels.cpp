/*
 * Feeds bytes to a whole application window and checks what its raw and hex panels show. Each test
 * builds a fresh AppWindow, and those that compare text ingest bytes into the capture and then
 * call update_display, standing in for the tick. The raw panel is held to the entire buffer
 * decoded as UTF-8, the hex panel to its newest 2,048 bytes. Clearing the raw panel leaves the
 * buffer and the counters alone, so the next update brings the text back.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "app/ostrell_app.h"
#include "capture/byte_view.h"
#include "support/app_window.h"

namespace {

// The cast to uchar keeps bytes from 0x80 up from turning negative where char is signed; a line
// feed gives "0a".
QString hex_byte(char byte) {
    return QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
}

}  // namespace

class TestDataPanels : public QObject {
    Q_OBJECT
private slots:
    void raw_view_replaces_each_maximal_subpart_data();
    void raw_view_replaces_each_maximal_subpart();
    void hex_view_shows_the_newest_bytes_raw_view_all();
    void clear_raw_data_empties_the_raw_view_only();
    void fonts_and_wrapping();
};

void TestDataPanels::raw_view_replaces_each_maximal_subpart_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // No byte here is followed by the continuation byte it would need, so the four give one U+FFFD
    // each.
    QTest::newRow("start of a JPEG") << QByteArray("\xFF\xD8\xFF\xE0") << QString(4, QChar(0xFFFD));
    // E2 82 is a valid start of a longer sequence, so the two bytes share one U+FFFD. The literal
    // is split because "\x82A" would read the A as a hex digit.
    QTest::newRow("cut three-byte sequence") << QByteArray(
                                                    "\xE2\x82"
                                                    "A")
                                             << QString(QChar(0xFFFD)) + u'A';
    QTest::newRow("text with a euro sign and lines")
        << QByteArray("frame 1\n\xE2\x82\xAC 5\n") << QStringLiteral("frame 1\n€ 5\n");
}

void TestDataPanels::raw_view_replaces_each_maximal_subpart() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    AppWindow w;
    w.app->capture.ingest(byte_span(bytes));
    w.app->update_display();
    QCOMPARE(w.app->raw_text->toPlainText(), text);
}

void TestDataPanels::hex_view_shows_the_newest_bytes_raw_view_all() {
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.append(char(' ' + i % 95));  // printable, so the raw view shows them as they are
    }
    AppWindow w;
    w.app->capture.ingest(byte_span(bytes));
    w.app->update_display();

    QCOMPARE(w.app->raw_text->toPlainText(), QString::fromLatin1(bytes));
    const QStringList lines =
        w.app->hex_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 128 lines of 16 bytes are 2,048 bytes, and 3000 - 2048 = 952 is the first byte shown.
    QCOMPARE(lines.size(), 128);
    // Offsets count from the first byte shown, byte 952 of the 3,000.
    QVERIFY(lines.first().startsWith(QStringLiteral("00000000  ") + hex_byte(bytes[952]) + u' ' +
                                     hex_byte(bytes[953]) + u' '));
    // The last line starts 127 * 16 = 2032 = 0x7f0 bytes in, at byte 952 + 2032 = 2984.
    QVERIFY(lines.last().startsWith(QStringLiteral("000007f0  ") + hex_byte(bytes[2984]) + u' '));
    QVERIFY(lines.last().endsWith(QString::fromLatin1(bytes.right(16)) + u'|'));
}

void TestDataPanels::clear_raw_data_empties_the_raw_view_only() {
    AppWindow w;
    OstrellApp& app = *w.app;
    app.capture.ingest(byte_span(QByteArray("hello camera")));
    app.update_display();
    const QString hex = app.hex_text->toPlainText();
    QVERIFY(!hex.isEmpty());
    QCOMPARE(app.stats_vars.total_bytes->text(), QStringLiteral("12"));

    QPushButton* clear_raw = find_button(&w.root, QStringLiteral("Clear Raw Data"));
    QVERIFY(clear_raw);
    // The click empties the widget alone; the 12 bytes stay in the capture for the update below.
    clear_raw->click();
    QVERIFY(app.raw_text->toPlainText().isEmpty());
    QCOMPARE(app.hex_text->toPlainText(), hex);
    QCOMPARE(app.capture.raw_copy(), QByteArray("hello camera"));
    QCOMPARE(app.capture.stats().total_bytes, std::uint64_t{12});
    QCOMPARE(app.stats_vars.total_bytes->text(), QStringLiteral("12"));

    app.update_display();  // the next tick
    QCOMPARE(app.raw_text->toPlainText(), QStringLiteral("hello camera"));
}

void TestDataPanels::fonts_and_wrapping() {
    AppWindow w;
    for (QPlainTextEdit* view : {w.app->raw_text, w.app->hex_text}) {
        QCOMPARE(view->font().family(), QStringLiteral("Courier"));
        QCOMPARE(view->font().pointSize(), 10);
    }
    QCOMPARE(w.app->raw_text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w.app->hex_text->lineWrapMode(), QPlainTextEdit::NoWrap);
}

QTEST_MAIN(TestDataPanels)
#include "test_data_panels.moc"
