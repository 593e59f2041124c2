#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "support/manual_clock.h"
#include "views/data_viewer.h"

namespace {

// The data viewer alone, on a capture state of its own.
struct Viewer {
    explicit Viewer(const QByteArray& received = {}) { capture.ingest(byte_span(received)); }
    void refill() {
        viewer.update_raw_display();
        viewer.update_hex_display();
    }

    ManualClock clock;
    CaptureState capture{clock};
    DataViewer viewer{capture};
};

QString hex_byte(char byte) {
    return QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
}

}  // namespace

class TestDataViewer : public QObject {
    Q_OBJECT
private slots:
    void raw_view_replaces_each_maximal_subpart_data();
    void raw_view_replaces_each_maximal_subpart();
    void hex_view_shows_the_newest_bytes_raw_view_all();
    void clear_raw_data_empties_the_raw_view_only();
    void fonts_and_wrapping();
};

void TestDataViewer::raw_view_replaces_each_maximal_subpart_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("start of a JPEG") << QByteArray("\xFF\xD8\xFF\xE0") << QString(4, QChar(0xFFFD));
    QTest::newRow("cut three-byte sequence") << QByteArray(
                                                    "\xE2\x82"
                                                    "A")
                                             << QString(QChar(0xFFFD)) + u'A';
    QTest::newRow("text with a euro sign and lines")
        << QByteArray("frame 1\n\xE2\x82\xAC 5\n") << QStringLiteral("frame 1\n€ 5\n");
}

void TestDataViewer::raw_view_replaces_each_maximal_subpart() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    Viewer w(bytes);
    w.refill();
    QCOMPARE(w.viewer.raw_text->toPlainText(), text);
}

void TestDataViewer::hex_view_shows_the_newest_bytes_raw_view_all() {
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.append(char(' ' + i % 95));  // printable, so the raw view shows them as they are
    }
    Viewer w(bytes);
    w.refill();

    QCOMPARE(w.viewer.raw_text->toPlainText(), QString::fromLatin1(bytes));
    const QStringList lines =
        w.viewer.hex_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 128);
    // Offsets count from the first byte shown, byte 952 of the 3,000.
    QVERIFY(lines.first().startsWith(QStringLiteral("00000000  ") + hex_byte(bytes[952]) + u' ' +
                                     hex_byte(bytes[953]) + u' '));
    QVERIFY(lines.last().startsWith(QStringLiteral("000007f0  ") + hex_byte(bytes[2984]) + u' '));
    QVERIFY(lines.last().endsWith(QString::fromLatin1(bytes.right(16)) + u'|'));
}

void TestDataViewer::clear_raw_data_empties_the_raw_view_only() {
    Viewer w(QByteArray("hello camera"));
    w.refill();
    const QString hex = w.viewer.hex_text->toPlainText();
    QVERIFY(!hex.isEmpty());

    QPushButton* clear_raw = w.viewer.findChild<QPushButton*>();
    QCOMPARE(clear_raw->text(), QStringLiteral("Clear Raw Data"));
    clear_raw->click();
    QVERIFY(w.viewer.raw_text->toPlainText().isEmpty());
    QCOMPARE(w.viewer.hex_text->toPlainText(), hex);
    QCOMPARE(w.capture.raw_copy(), QByteArray("hello camera"));
    QCOMPARE(w.capture.stats().total_bytes, std::uint64_t{12});

    w.refill();  // the next tick
    QCOMPARE(w.viewer.raw_text->toPlainText(), QStringLiteral("hello camera"));
}

void TestDataViewer::fonts_and_wrapping() {
    Viewer w;
    for (QPlainTextEdit* view : {w.viewer.raw_text, w.viewer.hex_text}) {
        QCOMPARE(view->font().family(), QStringLiteral("Courier"));
        QCOMPARE(view->font().pointSize(), 10);
    }
    QCOMPARE(w.viewer.raw_text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w.viewer.hex_text->lineWrapMode(), QPlainTextEdit::NoWrap);
}

QTEST_MAIN(TestDataViewer)
#include "test_data_viewer.moc"
