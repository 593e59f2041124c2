#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <atomic>
#include <memory>

#include "picture/image_preview.h"
#include "picture/numbers_panel.h"
#include "picture/preview_canvas.h"
#include "picture/region_drag.h"
#include "picture/whole_picture.h"
#include "support/jpeg_fixtures.h"

namespace {

// Black on the left half, white on the right, on the JPEG's blocks so each half stays clean.
QByteArray two_tone_jpeg() {
    QImage image(256, 128, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter(&image).fillRect(QRect(128, 0, 128, 128), Qt::white);
    return encode_jpeg(image);
}

template <typename Type>
Type* named(QWidget* in, const QString& name) {
    for (Type* widget : in->findChildren<Type*>()) {
        if (widget->accessibleName() == name) {
            return widget;
        }
    }
    return nullptr;
}

// The luma row of the numbers text: "Luma" and its mean.
double luma_mean(const QString& text) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Luma +([0-9.]+)"), QRegularExpression::MultilineOption)
            .match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

}  // namespace

class TestNumbersPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pixel_mapping_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("pixel");
        // A 100 x 50 image drawn at half size from (10, 20).
        QTest::newRow("top left") << QPoint(10, 20) << QPoint(0, 0);
        QTest::newRow("inside") << QPoint(35, 31) << QPoint(50, 22);
        QTest::newRow("last drawn point") << QPoint(59, 44) << QPoint(98, 48);
        QTest::newRow("past the right and bottom") << QPoint(500, 500) << QPoint(99, 49);
        QTest::newRow("before the left and top") << QPoint(-40, 0) << QPoint(0, 0);
    }
    void pixel_mapping() {
        QFETCH(QPoint, at);
        QTEST(nearest_image_pixel(at, QRect(10, 20, 50, 25), QSize(100, 50)), "pixel");
    }

    void regions_span_both_corners() {
        QCOMPARE(pixels_between(QPoint(5, 9), QPoint(2, 3)), QRect(2, 3, 4, 7));
        QCOMPARE(pixels_between(QPoint(4, 4), QPoint(4, 4)), QRect(4, 4, 1, 1));
    }

    // The preview's toggle shows the numbers of the whole frame; Shift and a drag measure a
    // region, a plain drag pans as before, and Whole Frame goes back.
    void preview_numbers_and_region() {
        QPointer preview = new ImagePreview(nullptr, two_tone_jpeg());
        preview->load();
        preview->resize(900, 500);
        preview->show();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(QTest::qWaitFor([&] { return !preview->canvas()->picture_rect().isEmpty(); }));
        NumbersPanel* panel = preview->numbers;
        QVERIFY(!panel->isVisible());
        QPushButton* toggle = named<QPushButton>(preview, QStringLiteral("Show Numbers"));
        QVERIFY(toggle != nullptr);
        toggle->click();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Hide Numbers"));
        QVERIFY(panel->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !panel->pending() && panel->numbers(); }));
        QVERIFY2(panel->numbers_label->text().startsWith(
                     QStringLiteral("Whole frame, 256 x 128 (32,768 pixels)")),
                 qPrintable(panel->numbers_label->text()));
        QVERIFY(std::abs(luma_mean(panel->numbers_label->text()) - 127.5) < 2);
        QCOMPARE(panel->coding_label->text(),
                 QStringLiteral("JPEG quality about 75 (from its tables), 4:2:0, sequential"));
        QCOMPARE(named<QLabel>(preview, QStringLiteral("Frame numbers")), panel->numbers_label);
        QCOMPARE(named<QLabel>(preview, QStringLiteral("Picture coding")), panel->coding_label);

        QWidget* viewport = preview->canvas_area()->viewport();
        const QRect shown = preview->canvas()->picture_rect().translated(preview->canvas()->pos());
        QCOMPARE(shown.size(), QSize(256, 128));  // fitted, never enlarged
        const QPoint from = shown.topLeft() + QPoint(130, 10);
        const QPoint to = shown.topLeft() + QPoint(250, 120);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, to);
        QVERIFY(QTest::qWaitFor([&] {
            return !panel->pending() && panel->numbers_label->text().startsWith(QStringLiteral(
                                            "Region x 130, y 10, 121 x 111 (13,431 pixels)"));
        }));
        QVERIFY(luma_mean(panel->numbers_label->text()) > 250);
        QVERIFY(panel->whole_frame_btn->isEnabled());

        // Without Shift the drag is the preview's own.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from - QPoint(120, 0));
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(panel->region(), QRect(130, 10, 121, 111));

        panel->whole_frame_btn->click();
        QVERIFY(QTest::qWaitFor([&] {
            return !panel->pending() &&
                   panel->numbers_label->text().startsWith(QStringLiteral("Whole frame"));
        }));
        QVERIFY(!panel->whole_frame_btn->isEnabled());

        toggle->click();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Show Numbers"));
        QVERIFY(!panel->isVisible());
        // Hidden, a Shift drag measures nothing.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, to);
        QCOMPARE(panel->region(), std::nullopt);
        delete preview;
    }

    // Zoomed in and scrolled, a Shift drag still names the image pixels under the pointer.
    void a_region_on_the_zoomed_picture() {
        QPointer preview = new ImagePreview(nullptr, two_tone_jpeg());
        preview->load();
        preview->resize(700, 300);
        preview->show();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(QTest::qWaitFor([&] { return !preview->canvas()->picture_rect().isEmpty(); }));
        preview->numbers_btn->click();
        // The panel takes its room now, before the zoom: a resize fits the picture again.
        preview->numbers->parentWidget()->layout()->activate();
        QScrollArea* area = preview->canvas_area();
        QWidget* viewport = area->viewport();
        preview->zoom_by(2, QPoint(0, 0));  // 1 to 3/2 to 2
        QCOMPARE(preview->zoom(), 2.0);
        area->horizontalScrollBar()->setValue(100);
        area->verticalScrollBar()->setValue(20);
        QCOMPARE(area->verticalScrollBar()->value(), 20);
        // Viewport (10, 10) is canvas (110, 30), image pixel (55, 15).
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
        QTest::mouseMove(viewport, QPoint(30, 50));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 50));
        QCOMPARE(preview->numbers->region(), QRect(QPoint(55, 15), QPoint(65, 35)));
        delete preview;
    }

    // A region asked for while the frame is still being decoded is measured once it is.
    void a_region_asked_while_decoding() {
        NumbersPanel panel(nullptr);
        panel.show();
        const QByteArray jpeg = two_tone_jpeg();
        panel.show_frame([jpeg] { return decode_whole(jpeg); }, jpeg);
        panel.measure(QRect(0, 0, 64, 64));
        QVERIFY(QTest::qWaitFor([&] { return !panel.pending(); }));
        QCOMPARE(panel.numbers()->area, QRect(0, 0, 64, 64));
        QVERIFY(luma_mean(panel.numbers_label->text()) < 5);
    }

    // Hidden, the panel decodes nothing: a frame replaced before it is shown is never decoded.
    void nothing_decoded_while_hidden() {
        NumbersPanel panel(nullptr);
        const QByteArray jpeg = two_tone_jpeg();
        auto first_decodes = std::make_shared<std::atomic<int>>(0);
        panel.show_frame(
            [jpeg, first_decodes] {
                ++*first_decodes;
                return decode_whole(jpeg);
            },
            jpeg);
        panel.show_frame([jpeg] { return decode_whole(jpeg); }, jpeg);
        QVERIFY(panel.pending());
        panel.show();
        QVERIFY(QTest::qWaitFor([&] { return !panel.pending(); }));
        QVERIFY(panel.numbers());
        QCOMPARE(first_decodes->load(), 0);
    }

    // A frame that does not decode says why in place of its numbers.
    void a_frame_that_does_not_decode() {
        NumbersPanel panel(nullptr);
        panel.show();
        QByteArray cut = two_tone_jpeg();
        cut.truncate(cut.size() / 2);
        panel.show_frame([cut] { return decode_whole(cut); }, cut);
        QVERIFY(QTest::qWaitFor([&] { return !panel.pending(); }));
        QVERIFY2(
            panel.numbers_label->text().startsWith(QStringLiteral("Cannot measure the frame: ")),
            qPrintable(panel.numbers_label->text()));
        QVERIFY(!panel.numbers());
    }
};

QTEST_MAIN(TestNumbersPanel)
#include "test_numbers_panel.moc"
