/*
 * Checks how decoded pictures are made and found again. make_decoded_picture turns a frame's bytes
 * and a wanted width into a record with either an image or a failure text, and
 * find_decoded_picture looks through such records for one with the same bytes, format and width.
 * The cases cover JPEG frames, bytes that do not decode, and raw frames whose size and format come
 * with them.
 */
#include <QtTest>

#include "picture/decoded_picture.h"
#include "support/jpeg_fixtures.h"

class TestDecodedPictures : public QObject {
    Q_OBJECT
private slots:
    void finds_only_the_same_bytes_at_the_same_width();
    void failures_are_kept_per_record();
    void raw_frames_are_pictures_of_their_format();
};

void TestDecodedPictures::finds_only_the_same_bytes_at_the_same_width() {
    const QByteArray red = encode_jpeg(solid_image(QSize(320, 240), Qt::red));
    const QByteArray blue = encode_jpeg(solid_image(QSize(320, 240), Qt::blue));
    const std::vector<DecodedPicture> known = {make_decoded_picture(red, 660),
                                               make_decoded_picture(blue, 200)};
    // The height follows from the 320 x 240 aspect: 660 * 240 / 320 = 495, and 150 for a width of
    // 200.
    QCOMPARE(known[0].image.size(), QSize(660, 495));
    // JPEG is lossy, so the blue is only checked to be strong, not exact.
    QVERIFY(known[1].image.pixelColor(100, 75).blue() > 200);
    QCOMPARE(known[1].image.size(), QSize(200, 150));

    // The result points into `known` itself, so it holds only while the vector lives and is not
    // reallocated.
    QCOMPARE(find_decoded_picture(known, red, 660), &known[0]);
    QCOMPARE(find_decoded_picture(known, blue, 200), &known[1]);
    // Both pictures are known, but each at the other's width, and neither is offered in place of
    // the one asked for.
    QCOMPARE(find_decoded_picture(known, red, 200), nullptr);
    QCOMPARE(find_decoded_picture(known, blue, 660), nullptr);
    QCOMPARE(find_decoded_picture({}, red, 660), nullptr);
}

void TestDecodedPictures::failures_are_kept_per_record() {
    const QByteArray junk("\xFF\xD8\xFF junk \xFF\xD9");
    const DecodedPicture failed = make_decoded_picture(junk, 300);
    QVERIFY(failed.image.isNull());
    QVERIFY(!failed.failure.isEmpty());
    // A failed record still keeps the bytes and width it was asked for, so it can be told which
    // request failed.
    QCOMPARE(failed.frame.data, junk);
    QCOMPARE(failed.width, 300);
    const DecodedPicture good =
        make_decoded_picture(encode_jpeg(solid_image(QSize(64, 48), Qt::green)), 300);
    // Smaller frames are enlarged to the width: 300 * 48 / 64 = 225.
    QCOMPARE(good.image.size(), QSize(300, 225));
    QVERIFY(good.failure.isEmpty());
}

// A raw frame is made at the width asked for, and told apart from the same bytes of another
// format; one whose bytes are not its size's is a failure naming both, not a picture.
void TestDecodedPictures::raw_frames_are_pictures_of_their_format() {
    // One byte per pixel makes 3072 bytes, all of the same grey, so scaling cannot change the
    // value checked at the centre.
    const QByteArray bytes(64 * 48, char(0xE0));
    const FrameBytes gray(bytes, FrameFormat::gray8, 64, 48);
    const DecodedPicture made = make_decoded_picture(gray, 320);
    QCOMPARE(made.failure, QString());
    QCOMPARE(made.image.size(), QSize(320, 240));
    QCOMPARE(made.image.pixelColor(160, 120), QColor(0xE0, 0xE0, 0xE0));
    const std::vector<DecodedPicture> known{made};
    // Bytes, size and width all match here, and only the format differs.
    QCOMPARE(find_decoded_picture(known, FrameBytes(bytes, FrameFormat::bayer_rggb8, 64, 48), 320),
             nullptr);
    QCOMPARE(find_decoded_picture(known, gray, 320), &known[0]);

    // One byte short of 64 * 48, which must give a failure rather than a picture with a pixel
    // missing.
    const DecodedPicture cut =
        make_decoded_picture(FrameBytes(bytes.chopped(1), FrameFormat::gray8, 64, 48), 320);
    QVERIFY(cut.image.isNull());
    QCOMPARE(cut.failure,
             QStringLiteral("Not a 64 x 48 gray8 frame: 3071 bytes where it takes 3072"));
}

QTEST_MAIN(TestDecodedPictures)
#include "test_decoded_picture.moc"
