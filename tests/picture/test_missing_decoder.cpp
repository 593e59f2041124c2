#include <QtTest>

#include "picture/jpeg_image.h"
#include "support/jpeg_fixtures.h"

// The decoding built against a module path where nothing is: every decode fails with the
// reason, none crashes, and the rest of the program goes on.
class TestMissingDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void every_decode_says_the_decoder_did_not_load() {
        const QByteArray jpeg = encode_jpeg(solid_image({64, 48}, Qt::blue));
        const std::function<void()> decodes[] = {
            [&] { decode_to_width(jpeg, 32); }, [&] { decode_reduced(jpeg, 2); },
            [&] { JpegRenderer renderer(jpeg); },
            [&] { decode_to_width(jpeg, 32); },  // again: not only the first
        };
        for (const auto& decode : decodes) {
            try {
                decode();
                QFAIL("decoded without its decoder");
            } catch (const ImageError& error) {
                QVERIFY2(QByteArray(error.what()).startsWith("The JPEG decoder did not load: ") &&
                             QByteArray(error.what()).contains(OSTRELL_DECODER_BUILD_PATH),
                         error.what());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestMissingDecoder)
#include "test_missing_decoder.moc"
