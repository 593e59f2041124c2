#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "picture/frame_commands.h"
#include "picture/jpeg_image.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/recording_dialogs.h"

class TestFrameCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The JPEG decoder is mapped at the first decode only, and with it no library for other
    // formats, whose pages would stay resident. First of the tests, before anything has decoded.
    void the_decoder_loads_at_the_first_decode_without_other_formats() {
        const auto mapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        };
        RecordingDialogs dialogs;
        FrameCommands commands(dialogs);
        QVERIFY(!mapped().contains("ostrell_jpeg_decoder"));
        QVERIFY(!mapped().contains("libjpeg"));
        const QImage picture = decode_to_width(encode_jpeg(solid_image({64, 48}, Qt::red)), 32);
        QCOMPARE(picture.size(), QSize(32, 24));
        const QByteArray after = mapped();
        QVERIFY(after.contains("ostrell_jpeg_decoder"));
        QVERIFY(after.contains("libjpeg"));
        for (const char* other :
             {"libvips", "librsvg", "libtiff", "libOpenEXR", "libhdf5", "libfftw3"}) {
            QVERIFY2(!after.contains(other), other);
        }
    }

    // Save as PNG writes the frame's picture, offering the frame's name in the folder last saved
    // to; Copy puts the picture and the frame's bytes on the clipboard.
    void png_and_copy_carry_the_picture() {
        RecordingDialogs dialogs;
        FrameCommands commands(dialogs);
        const QByteArray jpeg = encode_jpeg(solid_image({120, 90}, QColor(200, 30, 30)));
        const CommandFrame frame{jpeg, QStringLiteral("Frame #4"),
                                 QStringLiteral("jpeg_4_10-00-00")};
        QTemporaryDir dir;
        commands.save_folder = dir.path();
        dialogs.png_path = dir.filePath(QStringLiteral("four.png"));
        commands.save_png(frame);
        QTRY_VERIFY(!commands.busy());
        QCOMPARE(dialogs.shown.first(),
                 (RecordingDialogs::Shown{QStringLiteral("png"), QString(), frame.file_name}));
        QCOMPARE(dialogs.start_folders.first(), dir.path());
        QImage written;
        QVERIFY(written.loadFromData(file_contents(dialogs.png_path), "PNG"));
        QCOMPARE(written.size(), QSize(120, 90));
        QVERIFY(qAbs(qRed(written.pixel(60, 45)) - 200) < 8);

        commands.copy(frame);
        QTRY_VERIFY(!commands.busy());
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        QCOMPARE(copied->data(QStringLiteral("image/jpeg")), jpeg);
        QCOMPARE(qvariant_cast<QImage>(copied->imageData()).size(), QSize(120, 90));
    }

    // A frame that does not decode, or a picture that does not write, gets the reason and no file.
    void a_frame_that_does_not_decode_writes_nothing() {
        RecordingDialogs dialogs;
        FrameCommands commands(dialogs);
        QTemporaryDir dir;
        dialogs.png_path = dir.filePath(QStringLiteral("broken.png"));
        commands.save_png({QByteArray("\xFF\xD8\xFF\xD9", 4), QStringLiteral("Frame #1"), {}});
        QTRY_VERIFY(!commands.busy());
        QCOMPARE(dialogs.shown.last().kind, QStringLiteral("error"));
        QVERIFY(dialogs.shown.last().text.startsWith(QStringLiteral("Cannot save the picture: ")));
        QVERIFY(!QFile::exists(dialogs.png_path));

        // A picture that cannot be written says why, on the window's thread after the job.
        dialogs.png_path = dir.filePath(QStringLiteral("missing/picture.png"));
        commands.save_png(
            {encode_jpeg(solid_image({16, 16}, Qt::red)), QStringLiteral("Frame #2"), {}});
        QTRY_VERIFY(!commands.busy());
        QCOMPARE(dialogs.shown.last().kind, QStringLiteral("error"));
        QVERIFY2(dialogs.shown.last().text.contains(dialogs.png_path),
                 qPrintable(dialogs.shown.last().text));
        QVERIFY(!QFile::exists(dialogs.png_path));
    }

    // A large frame's Save as PNG works off the window's thread: a timer fires while it runs, and
    // Cancel in its progress window, pressed as it starts, leaves no file and no message.
    void a_large_save_lets_the_window_answer_and_cancel_writes_nothing() {
        RecordingDialogs dialogs;
        FrameCommands commands(dialogs);
        const CommandFrame frame{encode_jpeg(solid_image({6000, 4000}, Qt::blue)),
                                 QStringLiteral("Frame #9"), QStringLiteral("jpeg_9")};
        QTemporaryDir dir;
        dialogs.png_path = dir.filePath(QStringLiteral("large.png"));
        commands.save_png(frame);
        bool fired_while_busy = false;
        QTimer::singleShot(0, [&] { fired_while_busy = commands.busy(); });
        QTRY_VERIFY(fired_while_busy);
        QTRY_VERIFY(!commands.busy());
        QVERIFY(QFile::exists(dialogs.png_path));
        QCOMPARE(dialogs.shown.last().kind, QStringLiteral("info"));

        QVERIFY(QFile::remove(dialogs.png_path));
        const qsizetype shown = dialogs.shown.size();
        commands.save_png(frame);
        QVERIFY(commands.progress_window);
        QCOMPARE(commands.progress_window->accessibleName(),
                 QStringLiteral("Saving the picture as PNG"));
        auto* cancel = commands.progress_window->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        QVERIFY(!commands.progress_window->isVisible());
        QTRY_VERIFY(!commands.busy());
        QVERIFY(!QFile::exists(dialogs.png_path));
        QCOMPARE(dialogs.shown.size(), shown + 1);  // the path asked, nothing told
    }
};

QTEST_MAIN(TestFrameCommands)
#include "test_frame_commands.moc"
