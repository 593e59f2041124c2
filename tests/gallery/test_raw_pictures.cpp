/*
 * Follows raw camera frames from the byte stream to what the user sees and saves. The virtual
 * camera or a hand-built payload supplies the bytes, the rig's capture cuts frames out of them by
 * the framing set beforehand, and the gallery shows, saves, inspects, copies and exports them.
 * Framing has to be set before bytes are ingested, and the gallery rebuilt before its entries are
 * read. The last test skips the capture and opens a preview directly, to check pixel values and
 * zoomed drawing.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "camsim/camsim_options.h"
#include "camsim/frame_render.h"
#include "camsim/frame_stream.h"
#include "camsim/raw_frames.h"
#include "common/byte_view.h"
#include "picture/frame_structure_view.h"
#include "picture/image_preview.h"
#include "support/file_contents.h"
#include "support/gallery_rig.h"
#include "support/pattern_bars.h"

namespace {

// A fixed clock lets the frame made by the camera and the reference picture rendered for
// comparison carry the same text.
const QString clock_text = QStringLiteral("12:00:00.000");
// The same size is written out in the framing strings, the --size argument, the raw_frame_size
// call and the expected texts of the first test; change them together.
const QSize pattern_size(112, 64);

Framing framing_of(const QString& text) {
    const ParsedFraming parsed = parse_framing(text.toStdString());
    if (!parsed.error.empty()) {
        // QVERIFY returns without a value and so cannot be used in a function that returns one. A
        // bad framing string ends the whole run instead.
        qFatal("bad framing in a test: %s", parsed.error.c_str());
    }
    return parsed.framing;
}

// The labels of the gallery's entry: its picture, and its info line (the one with a tool tip).
QLabel* entry_picture(QWidget* entry) {
    for (QLabel* label : entry->findChildren<QLabel*>()) {
        if (label->toolTip().isEmpty()) {
            return label;
        }
    }
    return nullptr;
}

// Gives an empty string when no label has a tool tip, which then fails the caller's check of how
// the text begins.
QString entry_info(QWidget* entry) {
    for (QLabel* label : entry->findChildren<QLabel*>()) {
        if (!label->toolTip().isEmpty()) {
            return label->text();
        }
    }
    return {};
}

// Returns the last visible match in topLevelWidgets(), a list with no promised order. The answer
// is therefore certain only while a single window of the type is visible; hidden ones are passed
// over.
template <typename Window>
Window* newest_window() {
    Window* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget);
            window != nullptr && window->isVisible()) {
            found = window;
        }
    }
    return found;
}

void send_wheel(QWidget* view, QPoint at, int notches) {
    // Qt counts wheel turns in eighths of a degree, and a usual notch is 15 degrees, hence 120 for
    // each: 3 notches send 360.
    QWheelEvent wheel(at, view->mapToGlobal(at), {}, QPoint(0, notches * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
}

void send_move(QWidget* view, QPoint at) {
    // The event goes straight to the widget, so the test does not depend on where the real pointer
    // is. No button is held, which makes it a hover and not a drag.
    QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

// 64 x 32 pixels, two bytes each, little-endian: the top left quarter `left`, the top right
// `right`, the bottom half `bottom`.
QByteArray quarters(std::uint16_t left, std::uint16_t right, std::uint16_t bottom) {
    QByteArray bytes;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The bottom half is tested first, so x matters only in rows 0 to 15. A value of
            // 0xF800 goes out as the bytes 00 F8, and the whole frame takes 64 * 32 * 2 = 4096
            // bytes.
            const std::uint16_t value = y >= 16 ? bottom : x < 32 ? left : right;
            bytes += char(value & 0xFF);
            bytes += char(value >> 8);
        }
    }
    return bytes;
}

}  // namespace

class TestRawPictures : public QObject {
    Q_OBJECT
private slots:
    // The virtual camera's frames in each framing and pixel format, found by the capture state
    // and shown by the gallery: the info line names the size and format, the picture is made,
    // Save writes the pixels exactly as they came under a name with their size and format, and
    // Save as PNG gives the test pattern's bars within the format's rounding.
    void raw_frames_through_the_gallery_data() {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("header rgb565le") << "header"
                                         << "RGB565" << 7;
        // The tolerance follows what a format loses. RGB565 keeps five bits of red and blue, so up
        // to 7 of 255 can go; the 24-bit formats lose nothing and must match exactly.
        const std::tuple<const char*, const char*, int> formats[] = {
            {"rgb565le", "RGB565", 7},
            {"rgb565be", "RGB565 BE", 7},
            {"rgb888", "RGB888", 0},
            {"bgr888", "BGR888", 0},
            {"gray8", "Gray8", 1},
            {"gray16le", "Gray16", 1},
            {"yuyv", "YUYV", 4},
            {"uyvy", "UYVY", 4},
            {"nv12", "NV12", 4},
            {"bayer_rggb8", "Bayer RGGB", 1},
            {"bayer_bggr8", "Bayer BGGR", 1},
            {"bayer_grbg8", "Bayer GRBG", 1},
            {"bayer_gbrg8", "Bayer GBRG", 1},
        };
        for (const auto& [format, label, tolerance] : formats) {
            // One row reads, for example, "sync=55555577,112x64,yuyv": the size and the pixel
            // format are part of the framing text.
            const QString framing = QStringLiteral("sync=55555577,112x64,%1").arg(format);
            QTest::newRow(qPrintable(framing)) << framing << label << tolerance;
        }
        QTest::newRow("sync-length yuyv") << "sync-length=A5,u32le,112x64,yuyv"
                                          << "YUYV" << 4;
    }

    void raw_frames_through_the_gallery() {
        QFETCH(QString, framing);
        QFETCH(QString, label);
        QFETCH(int, tolerance);
        QStringList arguments{"ostrell-camsim", "--framing", framing};
        // The word "header" names no size, so the camera is told it separately. The pixel format
        // is left to the option parser's default, which this row expects to be RGB565.
        if (framing == "header") {
            arguments << "--size"
                      << "112x64";
        }
        const ParsedOptions parsed = parse_camsim_options(arguments);
        QCOMPARE(parsed.error, QString());
        FrameMaker maker(parsed.options);
        const QByteArray frame = maker.make(1, clock_text).bytes;
        const FrameFormat format = parsed.options.pixel_format;
        // The bytes of the pixels alone, for example 112 * 64 * 2 = 14336 for RGB565. The result
        // may be empty, so it is checked before it is dereferenced.
        const auto pixels = raw_frame_size(format, 112, 64);
        QVERIFY(pixels);

        GalleryRig rig;
        QVERIFY(rig.show());
        // The capture must know the framing before the stream arrives, as this is what it finds
        // the frame by.
        rig.capture.set_framing(parsed.options.framing);
        // Text comes before the frame, as from a device that is starting up, and must not end up
        // in the picture.
        const QByteArray stream = boot_text(parsed.options) + frame_line(1, frame.size()) + frame;
        rig.capture.ingest(byte_span(stream));
        QVERIFY(rebuild_and_wait(*rig.gallery));
        QCOMPARE(rig.gallery->image_widgets.size(), 1u);
        QWidget* entry = rig.gallery->image_widgets.front();
        QVERIFY2(entry_info(entry).startsWith(
                     QStringLiteral("Image #1  |  112x64 %1  |  Size: ").arg(label)),
                 qPrintable(entry_info(entry)));
        QVERIFY(!entry_picture(entry)->pixmap().isNull());

        const QByteArray data = rig.capture.copy_images().front().data;
        QTemporaryDir dir;
        rig.dialogs.save_path = dir.filePath(QStringLiteral("frame.raw"));
        rig.gallery->save_image(data);
        // The pixels are the last part of the frame, so taking that many bytes from the right
        // drops the marker or header in front. The saved file must hold nothing else.
        QCOMPARE(file_contents(rig.dialogs.save_path), frame.right(qsizetype(*pixels)));
        // The first dialog entry carries the offered file name. The time in it varies, so the
        // pattern fixes only its shape along with the number, size and format.
        const QString offered = rig.dialogs.shown.front().text;
        const QRegularExpression name(
            QStringLiteral("^frame_1_\\d\\d-\\d\\d-\\d\\d_112x64_%1\\.raw$")
                .arg(QLatin1String(frame_format_name(format))));
        QVERIFY2(name.match(offered).hasMatch(), qPrintable(offered));

        rig.dialogs.png_path = dir.filePath(QStringLiteral("frame.png"));
        rig.gallery->save_image_png(data);
        // The PNG is written by a background command; reading the file before the command ends
        // could find it missing or incomplete.
        QTRY_VERIFY(!rig.commands.busy());
        const QImage png(rig.dialogs.png_path, "PNG");
        const bool gray = format == FrameFormat::gray8 || format == FrameFormat::gray16le;
        // The reference is rendered with the same size, frame number and clock as the camera's
        // frame, leaving only the format's rounding to differ.
        check_bars(png, render_test_pattern(pattern_size, 1, clock_text), gray, tolerance);
    }

    // A small raw frame of the camera header: shown whatever Min JPEG says, as it is no JPEG;
    // Inspect gives the fields the header gave and the pixels' bytes; Copy puts its picture, and
    // no JPEG, on the clipboard; Export All names it with its size and format.
    void a_raw_frames_fields_inspected_copied_and_exported() {
        // 16 * 8 gives 128 one-byte pixels with the values 0 to 127, all different, so a shifted
        // or reordered byte shows up in the hex view and in the exported file.
        QByteArray pixels(16 * 8, 0);
        for (qsizetype i = 0; i < pixels.size(); ++i) {
            pixels[i] = char(i);
        }
        GalleryRig rig;
        QVERIFY(rig.show());
        const Framing header = framing_of(QStringLiteral("header"));
        rig.capture.set_framing(header);
        const QByteArray stream =
            "boot\r\n" + framed_payload(header, FrameFormat::gray8, 16, 8, 41, pixels);
        rig.capture.ingest(byte_span(stream));
        QVERIFY(rebuild_and_wait(*rig.gallery));
        QCOMPARE(rig.gallery->image_widgets.size(), 1u);

        // Only the pixel bytes are passed. The size, format and sequence number in the verdict are
        // not in them, so the gallery has to find the frame that these bytes belong to.
        rig.gallery->inspect_image(pixels);
        FrameInspector* inspector = newest_window<FrameInspector>();
        QVERIFY(inspector);
        QCOMPARE(inspector->verdict->text(),
                 QStringLiteral("Raw frame: 16x8 Gray8 (gray8)  |  Payload: 128 bytes  |  "
                                "Sequence: 41"));
        QCOMPARE(inspector->table->model()->rowCount(), 1);
        QCOMPARE(inspector->table->model()->index(0, 2).data().toString(),
                 QStringLiteral("pixels"));
        QVERIFY2(inspector->hex->toPlainText().startsWith(
                     QStringLiteral("00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")),
                 qPrintable(inspector->hex->toPlainText().left(80)));
        // Closed before going on, so the inspector does not stay open through the copy and export
        // steps.
        inspector->close();

        rig.gallery->copy_image(pixels);
        // The clipboard is filled by a command that runs on its own, so it is read only when
        // nothing is busy.
        QTRY_VERIFY(!rig.commands.busy());
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(qvariant_cast<QImage>(copied->imageData()).size(), QSize(16, 8));
        QVERIFY(!copied->hasFormat(QStringLiteral("image/jpeg")));

        QTemporaryDir dir;
        rig.dialogs.folder = dir.path();
        rig.gallery->export_all_images();
        // The list is tested for being empty before back() is called on it. The closing "info"
        // message marks the end of the export, after which the folder can be read.
        QTRY_VERIFY(!rig.dialogs.shown.isEmpty() && rig.dialogs.shown.back().kind == "info");
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^frame_1_\\d\\d-\\d\\d-\\d\\d_16x8_gray8\\.raw$"))
                .match(files.front())
                .hasMatch(),
            qPrintable(files.front()));
        QCOMPARE(file_contents(QDir(dir.path()).filePath(files.front())), pixels);
    }

    // The preview of a raw frame: the pixel under the pointer gives its raw value beside its
    // colour, and zoomed in, the tiles show the frame's own pixels.
    void preview_reads_raw_values_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QList<QColor>>("colours");  // left, right, bottom
        // 0xF800 sets all five red bits, 0x001F all five blue and 0x07E0 all six green, so each
        // widens to a full 255.
        QTest::newRow("rgb565le") << int(FrameFormat::rgb565le) << quarters(0xF800, 0x001F, 0x07E0)
                                  << "0xF800 -> 255, 0, 0"
                                  << QList<QColor>{QColor(255, 0, 0), QColor(0, 0, 255),
                                                   QColor(0, 255, 0)};
        // 3123 / 256 is 12.2, shown as grey 12, while the readout keeps the full 16-bit value.
        QTest::newRow("gray16le") << int(FrameFormat::gray16le) << quarters(3123, 0xFFFF, 0)
                                  << "gray16 3123"
                                  << QList<QColor>{QColor(12, 12, 12), QColor(255, 255, 255),
                                                   QColor(0, 0, 0)};
    }

    void preview_reads_raw_values() {
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readout);
        QFETCH(QList<QColor>, colours);
        GalleryRig rig;
        ImagePreview* preview =
            rig.commands.open(&rig.window, {FrameBytes(bytes, FrameFormat(format), 64, 32),
                                            QStringLiteral("Image #1"), QStringLiteral("x")});
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QTRY_VERIFY(!preview->canvas()->picture_rect().isEmpty());
        QScrollArea* area = preview->canvas_area();
        area->resize(QSize(512, 256) + (area->size() - area->viewport()->size()));
        preview->show_original_size();
        QWidget* view = area->viewport();
        // Three notches from original size reach a zoom of 3. The frame is then 192x96, which fits
        // in the 512x256 view, so the sums below need no scroll offset.
        send_wheel(view, {0, 0}, 3);
        QCOMPARE(preview->zoom(), 3.0);

        // At zoom 3 the point (31, 16) falls on frame pixel 31 / 3 = 10, 16 / 3 = 5, inside the
        // top left quarter.
        send_move(view, {31, 16});
        QTRY_COMPARE(preview->pixel_status->text(), QStringLiteral("x 10, y 5: ") + readout);
        // Three screen pixels to each of the frame's own, on either side of its edges.
        const auto at = [&](int x, int y) {
            // The + 1 picks the middle of a pixel's 3x3 block: frame column 31 covers view columns
            // 93 to 95, and 94 is read.
            return view->grab().toImage().pixelColor(3 * x + 1, 3 * y + 1);
        };
        // The first comparison waits for the tiles to be drawn. The three points meet where the
        // quarters do, so a picture off by one frame pixel would give a wrong colour.
        QTRY_COMPARE(at(31, 15), colours[0]);
        QCOMPARE(at(32, 15), colours[1]);
        QCOMPARE(at(32, 16), colours[2]);
    }
};

QTEST_MAIN(TestRawPictures)
#include "test_raw_pictures.moc"
