/*
 * Drives preview windows as a user would, with clicks, keys and resizes, and checks the geometry,
 * the pixels and the saved files. Each test builds an AppWindow, opens a preview through the app
 * and, where exact rectangles matter, first gives the canvas a known size. Saving goes through the
 * window's dialogs object: a test puts a path in save_path before it triggers the save, then
 * compares the file with the JPEG bytes that were opened. Checks that depend on later event
 * handling use the QTRY macros, while plain comparisons demand the result at once.
 */
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "app/ostrell_app.h"
#include "common/byte_view.h"
#include "gallery/image_preview.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"

namespace {

const QString save_text = QStringLiteral("💾 Save Image");
const QString original_text = QStringLiteral("🔍 Original Size");
const QString close_text = QStringLiteral("✖\uFE0F Close");

// Opens a preview of `jpeg` and waits until it shows its fitted view.
ImagePreview* open_preview(OstrellApp& app, const QByteArray& jpeg) {
    // The new window is told apart by pointer: whatever is open after the call but was not before
    // it. This keeps the helper right when another preview is already open.
    const std::vector<ImagePreview*> before = open_previews();
    app.show_large_image(jpeg);
    ImagePreview* opened = nullptr;
    for (ImagePreview* preview : open_previews()) {
        if (std::find(before.begin(), before.end(), preview) == before.end()) {
            opened = preview;
        }
    }
    // The null test comes first because the waits use the pointer. A timeout in either wait also
    // gives null, so callers check the result with QVERIFY before using it.
    if (opened == nullptr || !QTest::qWaitForWindowExposed(opened) ||
        !QTest::qWaitFor([&] { return !opened->canvas()->picture_rect().isEmpty(); })) {
        return nullptr;
    }
    return opened;
}

// Gives the preview's canvas a visible area of exactly `size`, as a resize of the window would.
void set_canvas_size(ImagePreview* preview, QSize size) {
    QScrollArea* area = preview->canvas_area();
    // The area is larger than its viewport by its frame and by whatever else takes room around it.
    // Adding that difference makes the viewport, not the outer widget, come out at the size asked
    // for.
    area->resize(size + (area->size() - area->viewport()->size()));
}

// JPEG is lossy, so a decoded colour is accepted within 8 steps in each channel: red 200 may come
// back as 192 to 208.
bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) <= 8 &&
           std::abs(actual.green() - expected.green()) <= 8 &&
           std::abs(actual.blue() - expected.blue()) <= 8;
}

const QColor picture_colour(200, 30, 40);

}  // namespace

// A slot ending in _data fills the table for the test of the same name; the others run once.
class TestImagePreview : public QObject {
    Q_OBJECT
private slots:
    void opens_maximised_with_its_buttons();
    void fitted_view_never_enlarges_data();
    void fitted_view_never_enlarges();
    void original_size_until_the_next_size_change();
    void original_size_draws_the_pixels_in_view();
    void escape_closes();
    void save_shortcut_data();
    void save_shortcut();
    void saves_after_its_record_left_the_list_data();
    void saves_after_its_record_left_the_list();
    void two_previews_are_independent();
};

void TestImagePreview::opens_maximised_with_its_buttons() {
    AppWindow w;
    ImagePreview* preview =
        open_preview(*w.app, encode_jpeg(solid_image({320, 240}, picture_colour)));
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), QStringLiteral("Image Preview"));
    QVERIFY(preview->isWindow());
    QVERIFY(preview->windowState().testFlag(Qt::WindowMaximized));
    for (const QString& text : {save_text, original_text, close_text}) {
        QVERIFY2(find_button(preview, text), qPrintable(text));
    }
    QTest::mouseClick(find_button(preview, close_text), Qt::LeftButton);
    // The pointer is used straight after the click, so closing has to hide the window at once and
    // leave its deletion to the event loop.
    QVERIFY(!preview->isVisible());
}

void TestImagePreview::fitted_view_never_enlarges_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRect>("drawn");
    // The ratios are 400 / 1000 = 0.4 and 300 / 500 = 0.6; the smaller gives 400x200, and (300 -
    // 200) / 2 = 50 is left above it.
    QTest::newRow("shrunk to the height, centred")
        << QSize(1000, 500) << QSize(400, 300) << QRect(0, 50, 400, 200);
    QTest::newRow("smaller image keeps its size")
        << QSize(100, 50) << QSize(400, 300) << QRect(150, 125, 100, 50);
    // The offset is taken from the canvas centre (50, 250) with halves rounded down: 50 - 99 / 2 =
    // 1 and 250 - 34 / 2 = 233.
    QTest::newRow("both sides truncated")
        << QSize(289, 100) << QSize(100, 500) << QRect(1, 233, 99, 34);
}

void TestImagePreview::fitted_view_never_enlarges() {
    QFETCH(QSize, image);
    QFETCH(QSize, canvas);
    QFETCH(QRect, drawn);
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(solid_image(image, picture_colour)));
    QVERIFY(preview);

    set_canvas_size(preview, canvas);
    QTRY_COMPARE(preview->canvas()->picture_rect(), drawn);
    // Made at the size shown, not a stretched earlier one.
    QTRY_COMPARE(preview->canvas()->picture_size(), drawn.size());
    // In this view the canvas is the visible area, with nothing to scroll.
    QWidget* surface = preview->canvas_area()->widget();
    QCOMPARE(surface->size(), canvas);
    const QImage shown = surface->grab().toImage();
    QVERIFY(near(shown.pixelColor(drawn.center()), picture_colour));
    // The corner lies outside the drawn rectangle in all three rows, so it must show background
    // and not the picture.
    QVERIFY(!near(shown.pixelColor(0, 0), picture_colour));
}

void TestImagePreview::original_size_until_the_next_size_change() {
    AppWindow w;
    ImagePreview* preview =
        open_preview(*w.app, encode_jpeg(solid_image({1000, 500}, picture_colour)));
    QVERIFY(preview);
    set_canvas_size(preview, {400, 300});
    QTRY_COMPARE(preview->canvas()->picture_rect(), QRect(0, 50, 400, 200));

    QTest::mouseClick(find_button(preview, original_text), Qt::LeftButton);
    // Compared without waiting: the click itself must switch the view and place the picture at the
    // origin in full size.
    QCOMPARE(preview->canvas()->picture_rect(), QRect(0, 0, 1000, 500));
    QScrollArea* area = preview->canvas_area();
    QCOMPARE(area->widget()->size(), QSize(1000, 500));
    // The range is the picture less the viewport: 1000 - 400 = 600 across and 500 - 300 = 200
    // down.
    QTRY_COMPARE(area->horizontalScrollBar()->maximum(), 600);
    QCOMPARE(area->verticalScrollBar()->maximum(), 200);

    // A new canvas size ends the full-size view. The fit is then 500 / 1000 = 0.5, giving 500x250
    // with 25 above and below.
    set_canvas_size(preview, {500, 300});
    QTRY_COMPARE(preview->canvas()->picture_rect(), QRect(0, 25, 500, 250));
    QCOMPARE(area->widget()->size(), QSize(500, 300));
}

void TestImagePreview::original_size_draws_the_pixels_in_view() {
    // Stripes 8 pixels wide, which the fitted view blurs to grey: crisp ones come from the
    // full-size tiles alone.
    QImage stripes(1500, 900, QImage::Format_RGB888);
    for (int x = 0; x < stripes.width(); ++x) {
        // The stripes start at x 0 and are as wide as a JPEG block, so no block holds an edge
        // between black and white that compression could smear.
        const QColor colour = (x / 8) % 2 == 0 ? Qt::black : Qt::white;
        for (int y = 0; y < stripes.height(); ++y) {
            stripes.setPixelColor(x, y, colour);
        }
    }
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(stripes, 0));
    QVERIFY(preview);
    set_canvas_size(preview, {400, 300});
    QTest::mouseClick(find_button(preview, original_text), Qt::LeftButton);
    QScrollArea* area = preview->canvas_area();
    // The bars are moved only after the switch to full size, since the fitted view leaves nothing
    // to scroll.
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // Near the bottom-right corner of the view: the middle columns of a black stripe (x 1488 to
    // 1495 of the image's 1500) and of the white one before it.
    const auto crisp = [&] {
        const QImage view = area->viewport()->grab().toImage();
        // With the 400 wide view scrolled to 1100, its column 392 is image column 1492 (1492 / 8 =
        // 186, even, black) and column 384 is 1484 (185, odd, white).
        const QColor dark = view.pixelColor(view.width() - 8, view.height() - 10);
        const QColor light = view.pixelColor(view.width() - 16, view.height() - 10);
        return dark.lightness() < 40 && light.lightness() > 215;
    };
    // Full-size tiles may arrive after the scroll, so the view is grabbed again until both stripes
    // are sharp.
    QTRY_VERIFY_WITH_TIMEOUT(crisp(), 10000);
}

void TestImagePreview::escape_closes() {
    AppWindow w;
    // A QPointer turns null when its object is destroyed, which is what the last check waits for;
    // a plain pointer would be left dangling.
    QPointer<ImagePreview> preview =
        open_preview(*w.app, encode_jpeg(solid_image({320, 240}, picture_colour)));
    QVERIFY(preview);
    preview->activateWindow();
    // Keyboard shortcuts work in the active window, so the key is sent only once activation has
    // happened.
    QVERIFY(QTest::qWaitForWindowActive(preview));
    QTest::keyClick(preview, Qt::Key_Escape);
    QTRY_VERIFY(preview.isNull());  // closed and deleted
}

void TestImagePreview::save_shortcut_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Control+S") << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Control+Shift+S") << (Qt::ControlModifier | Qt::ShiftModifier) << false;
}

void TestImagePreview::save_shortcut() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, saves);
    AppWindow w;
    const QByteArray jpeg = encode_jpeg(solid_image({320, 240}, picture_colour));
    ImagePreview* preview = open_preview(*w.app, jpeg);
    QVERIFY(preview);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    QTemporaryDir dir;
    w.dialogs->save_path = dir.filePath(QStringLiteral("shortcut.jpg"));

    QTest::keyClick(preview, Qt::Key_S, modifiers);
    QCOMPARE(QFile::exists(w.dialogs->save_path), saves);
    if (saves) {
        QCOMPARE(file_contents(w.dialogs->save_path), jpeg);
    } else {
        // A missing file alone could also mean a failed save; no dialog at all shows that the keys
        // did not start one.
        QVERIFY(w.dialogs->shown.isEmpty());
    }
}

void TestImagePreview::saves_after_its_record_left_the_list_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("deleted") << false;
    QTest::newRow("cleared") << true;
}

void TestImagePreview::saves_after_its_record_left_the_list() {
    QFETCH(bool, clear);
    AppWindow w;
    OstrellApp& app = *w.app;
    app.capture.ingest(byte_span(encode_jpeg(solid_image({320, 240}, picture_colour), 5000)));
    // The bytes are taken back from the capture, so the preview opens exactly what the list holds.
    const QByteArray record = app.capture.copy_images().front().data;
    ImagePreview* preview = open_preview(app, record);
    QVERIFY(preview);

    if (clear) {
        app.clear_data();
    } else {
        app.delete_image(0);
    }
    QVERIFY(!app.capture.has_images());
    // The display is updated after the removal and before the save, so the click has to work from
    // bytes the preview keeps for itself.
    app.update_display();

    QTemporaryDir dir;
    w.dialogs->save_path = dir.filePath(QStringLiteral("kept.jpg"));
    QTest::mouseClick(find_button(preview, save_text), Qt::LeftButton);
    QCOMPARE(file_contents(w.dialogs->save_path), record);
    QCOMPARE(w.dialogs->shown.last().text,
             QStringLiteral("Image saved to: ") + w.dialogs->save_path);
}

void TestImagePreview::two_previews_are_independent() {
    AppWindow w;
    const QByteArray wide = encode_jpeg(solid_image({1000, 500}, picture_colour));
    const QByteArray tall = encode_jpeg(solid_image({300, 600}, Qt::blue));
    QPointer<ImagePreview> first = open_preview(*w.app, wide);
    ImagePreview* second = open_preview(*w.app, tall);
    QVERIFY(first && second);
    // The fitted rectangle depends on the size the window was given, so it is recorded here and
    // only checked for staying the same.
    const QRect second_fitted = second->canvas()->picture_rect();

    QTest::mouseClick(find_button(first, original_text), Qt::LeftButton);
    QCOMPARE(first->canvas()->picture_rect(), QRect(0, 0, 1000, 500));
    QCOMPARE(second->canvas()->picture_rect(), second_fitted);

    QTemporaryDir dir;
    w.dialogs->save_path = dir.filePath(QStringLiteral("first.jpg"));
    QTest::mouseClick(find_button(first, save_text), Qt::LeftButton);
    QCOMPARE(file_contents(w.dialogs->save_path), wide);

    QTest::mouseClick(find_button(first, close_text), Qt::LeftButton);
    // The second preview saves only after the first is destroyed, which would expose anything the
    // two shared. Their JPEGs differ, so a mix-up shows in the file.
    QTRY_VERIFY(first.isNull());
    w.dialogs->save_path = dir.filePath(QStringLiteral("second.jpg"));
    QTest::mouseClick(find_button(second, save_text), Qt::LeftButton);
    QCOMPARE(file_contents(w.dialogs->save_path), tall);
}

QTEST_MAIN(TestImagePreview)
#include "test_image_preview.moc"
