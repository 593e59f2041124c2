// Writes the fuzz targets' seed corpora into the folder given (fuzz/corpus): a handful of small
// inputs each, the JPEGs among them encoded here with libvips from drawn test patterns.
// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

#include "capture_ops.h"
#include "common/byte_view.h"
#include "image_decode_input.h"
#include "recording/recording_layout.h"
#include "support/scanner_bytes.h"

namespace {

// Diagonal ramps, a different one per band, so the entropy-coded data is not trivial.
vips::VImage test_pattern(int width, int height, int bands,
                          VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
    // xyz gives a two-band image in which each pixel holds its own x and y, so the ramps are plain
    // arithmetic on bands.
    const vips::VImage xy = vips::VImage::xyz(width, height);
    std::vector<vips::VImage> planes;
    for (int b = 0; b < bands; ++b) {
        // Band b climbs b + 1 times as fast across and starts 40 * b higher. In a 64 by 48 image
        // band 0 reaches about 251 + 196 in the far corner; the cast to bytes clips that at 255
        // instead of wrapping it.
        planes.push_back(xy[0] * (255.0 / width) * (b + 1) + xy[1] * (200.0 / height) + 40 * b);
    }
    // The interpretation is set on a copy of the header: it tells the JPEG encoder whether the
    // bands are grey, RGB or CMYK.
    return vips::VImage::bandjoin(planes)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", interpretation));
}

// Without the metadata libvips would add, which would be most of these small files.
QByteArray encode(const vips::VImage& image, vips::VOption* options = nullptr) {
    // libvips deletes the options during the call, so a caller passes a fresh set each time and
    // never uses it again. A failed encode throws, which main catches.
    VipsBlob* blob =
        image.jpegsave_buffer((options ? options : vips::VImage::option())->set("strip", true));
    std::size_t length = 0;
    const void* bytes = vips_blob_get(blob, &length);
    // The bytes belong to the blob, so they are copied before the reference to it is dropped.
    QByteArray jpeg(static_cast<const char*>(bytes), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return jpeg;
}

// The lowest `bytes` bytes of the value, highest first: (0x0201, 2) gives 02 01. Higher bits are
// dropped without notice, and `bytes` may be at most 4, the width of the shifted value.
QByteArray big_endian(unsigned value, int bytes) {
    QByteArray out;
    for (int k = bytes - 1; k >= 0; --k) {
        out += char((value >> (8 * k)) & 0xFF);
    }
    return out;
}

// `jpeg` with an APP1 Exif segment after its start marker, whose second directory points at
// `thumbnail`: a whole JPEG nested inside another, as cameras write them.
QByteArray with_exif_thumbnail(QByteArray jpeg, const QByteArray& thumbnail) {
    // Offsets count from the "MM" of the TIFF header, not from the start of the JPEG or of "Exif".
    // The header takes 8 bytes, so the directories start at 8 and 14, and the thumbnail at 14 + 2
    // + 24 + 4 = 44. Another entry in either directory would move what follows it.
    constexpr unsigned first_directory = 8;
    constexpr unsigned second_directory = first_directory + 2 + 4;  // no entries, next offset
    constexpr unsigned thumbnail_offset = second_directory + 2 + 2 * 12 + 4;
    // The length is given because the literal holds a zero byte, where a plain conversion would
    // stop.
    QByteArray tiff("MM\x00\x2A", 4);
    tiff += big_endian(first_directory, 4);
    tiff += big_endian(0, 2) + big_endian(second_directory, 4);
    tiff += big_endian(2, 2);
    // JPEGInterchangeFormat and its length, each one LONG.
    tiff += big_endian(0x0201, 2) + big_endian(4, 2) + big_endian(1, 4) +
            big_endian(thumbnail_offset, 4);
    tiff += big_endian(0x0202, 2) + big_endian(4, 2) + big_endian(1, 4) +
            big_endian(unsigned(thumbnail.size()), 4);
    // A next offset of zero ends the chain of directories.
    tiff += big_endian(0, 4);
    tiff += thumbnail;
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The segment goes in after the two bytes of the start marker. Its length field counts itself
    // but not the marker, hence the + 2, and has 16 bits, so the payload with its thumbnail may
    // take at most 65533 bytes.
    jpeg.insert(2, "\xFF\xE1" + big_endian(unsigned(payload.size() + 2), 2) + payload);
    return jpeg;
}

// mkpath also makes missing parents and accepts a folder that exists; a seed of the same name is
// overwritten. Failures throw, so main stops with an exit code of 1.
void write_seed(const QDir& corpus, const QString& target, const QString& name,
                const QByteArray& bytes) {
    if (!corpus.mkpath(target)) {
        throw std::runtime_error("cannot make " + corpus.filePath(target).toStdString());
    }
    QFile file(corpus.filePath(target + u'/' + name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }
}

// The sizes are stored less one, so each must be 1 to 256: a width of 256 is stored as 255, a
// width of 1 as 0.
QByteArray decode_input(DecodeMode mode, int gallery_width, int resample_width, int resample_height,
                        const QByteArray& jpeg) {
    QByteArray input;
    input += char(mode);
    input += char(gallery_width - 1);
    input += char(resample_width - 1);
    input += char(resample_height - 1);
    return input + jpeg;
}

// Operation code, length in two bytes with the low one first, repeat code, then the bytes: 1200
// bytes have the length B0 04. A longer chunk than the limit throws rather than being cut.
QByteArray ingest(const QByteArray& bytes, std::uint8_t repeat_code = 0) {
    if (std::size_t(bytes.size()) > longest_ingest_chunk) {
        throw std::invalid_argument("chunk too long for one ingest");
    }
    QByteArray op;
    op += char(CaptureOp::ingest);
    op += char(bytes.size() & 0xFF);
    op += char(bytes.size() >> 8);
    op += char(repeat_code);
    return op + bytes;
}

// The arguments follow the code without a count, so each call has to give as many as the reader
// takes for that kind.
QByteArray op(CaptureOp kind, std::initializer_list<std::uint8_t> arguments = {}) {
    QByteArray bytes(1, char(kind));
    for (const std::uint8_t argument : arguments) {
        bytes += char(argument);
    }
    return bytes;
}

void write_image_decode_seeds(const QDir& corpus, const QByteArray& colour,
                              const QByteArray& exif) {
    const QString target = QStringLiteral("fuzz_image_decode");
    const auto seed = [&](const char* name, const QByteArray& input) {
        write_seed(corpus, target, QString::fromLatin1(name), input);
    };
    seed("colour_64x48", decode_input(DecodeMode::full_decode, 100, 32, 24, colour));
    seed("grey_40x30", decode_input(DecodeMode::gallery_width, 20, 8, 8,
                                    encode(test_pattern(40, 30, 1, VIPS_INTERPRETATION_B_W))));
    seed("progressive_48x32", decode_input(DecodeMode::gallery_pictures, 64, 16, 16,
                                           encode(test_pattern(48, 32, 3),
                                                  vips::VImage::option()->set("interlace", true))));
    seed("restart_markers_64x64",
         decode_input(
             DecodeMode::full_decode, 200, 100, 7,
             encode(test_pattern(64, 64, 3), vips::VImage::option()->set("restart_interval", 1))));
    seed("exif_thumbnail_32x24", decode_input(DecodeMode::gallery_width, 12, 5, 5, exif));
    // 17 by 9 is no multiple of the 8 by 8 block, so the blocks at the right and bottom edges are
    // only partly filled.
    seed("no_subsampling_17x9",
         decode_input(
             DecodeMode::gallery_pictures, 3, 1, 1,
             encode(test_pattern(17, 9, 3),
                    vips::VImage::option()->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF))));
    seed("cmyk_16x16", decode_input(DecodeMode::full_decode, 16, 40, 40,
                                    encode(test_pattern(16, 16, 4, VIPS_INTERPRETATION_CMYK))));
    // 256 is the widest gallery the header can express. The Huffman tables are made for this image
    // instead of being the standard ones.
    seed("optimised_tables_24x24",
         decode_input(DecodeMode::gallery_width, 256, 24, 24,
                      encode(test_pattern(24, 24, 3),
                             vips::VImage::option()->set("Q", 95)->set("optimize_coding", true))));
}

void write_finder_seeds(const QDir& corpus, const QByteArray& colour, const QByteArray& exif) {
    const QString target = QStringLiteral("fuzz_frame_finder");
    // The first two bytes pick the sizes of the pieces the stream is fed in, less one.
    const auto seed = [&](const char* name, char pieces, const QByteArray& stream) {
        // A `pieces` of 0 gives sizes of 1 and 7, and 2 gives 3 and 7, so markers get split
        // between pieces.
        write_seed(corpus, target, QString::fromLatin1(name),
                   QByteArray(1, pieces) + '\x06' + stream);
    };
    seed("image_in_text", 0, "text before " + to_byte_array(scanner_image(120)) + " and after");
    // A stray end marker follows the finished image, after the thumbnail's end marker inside it
    // and its own.
    seed("nested_thumbnail", 1, exif + QByteArray::fromHex("00ffd9") + " noise");
    // Between the generated images stand 3 + 115 + 2 = 120 bytes with a start and an end marker,
    // but with 00 as the third byte where a JPEG has FF.
    seed("sizes_and_third_byte", 2,
         to_byte_array(scanner_image(99)) + to_byte_array(scanner_image(100)) +
             QByteArray::fromHex("ffd800") + QByteArray(115, 'x') + "\xFF\xD9" +
             to_byte_array(scanner_image(150, 0xFF)));
    // After one whole image come two starts and no end, so the stream stops inside an unfinished
    // image.
    seed("start_without_end", 0, colour + QByteArray::fromHex("ffd8ff00ffd8ff") + "no end");
    seed("three_frames", 1, colour + colour + colour);
}

void write_capture_state_seeds(const QDir& corpus, const QByteArray& colour) {
    const QString target = QStringLiteral("fuzz_capture_state");
    const auto seed = [&](const char* name, const QByteArray& ops) {
        write_seed(corpus, target, QString::fromLatin1(name), ops);
    };
    // Rounded down; the last piece takes the rest, with the one or two bytes left over by the
    // division.
    const qsizetype third = colour.size() / 3;
    // The clock moves between the pieces, so one image arrives over several reads. The same image
    // comes again after the removal.
    seed("frame_in_pieces", ingest(colour.left(third)) + op(CaptureOp::step_clock, {7}) +
                                ingest(colour.mid(third, third)) + op(CaptureOp::step_clock, {5}) +
                                ingest(colour.mid(2 * third)) + op(CaptureOp::remove_image, {0}) +
                                ingest(colour));
    // 300 bytes times 4096 overflows the cap in one read.
    seed("past_the_cap", ingest(to_byte_array(scanner_image(300)), first_repeat_code + 11) +
                             op(CaptureOp::begin_rate_window) + op(CaptureOp::step_clock, {15}) +
                             ingest("0123456789") + op(CaptureOp::remove_image, {0xFF}) +
                             op(CaptureOp::remove_image, {5}) + op(CaptureOp::reset) +
                             ingest(to_byte_array(scanner_image(100))));
    // Text without images comes first, then two images in a single read.
    seed("rate_windows", op(CaptureOp::step_clock, {20}) + ingest(QByteArray(1200, 'a')) +
                             op(CaptureOp::step_clock, {3}) + ingest(QByteArray(1000, 'b')) +
                             op(CaptureOp::step_clock, {9}) + ingest(colour + colour) +
                             op(CaptureOp::remove_image, {1}) + op(CaptureOp::remove_image, {0}));
}

void write_text_views_seeds(const QDir& corpus, const QByteArray& colour) {
    const QString target = QStringLiteral("fuzz_text_views");
    const auto seed = [&](const char* name, const QByteArray& bytes) {
        write_seed(corpus, target, QString::fromLatin1(name), bytes);
    };
    // It holds each character that has a short escape: carriage return, newline, tab and
    // backslash. Its first two bytes also set the sizes for check_segments: 'C' is 67, giving
    // pieces of 67 % 64 + 1 = 4, and 'a' is 97, giving rows of 97 % 32 + 1 = 2.
    seed("ascii_lines", "Camera ready\r\n\tframe 17 of 20 \\ done\n");
    // Among these are the edges of the valid ranges, U+D7FF just below the surrogates and
    // U+10FFFF, the last code point, as well as a byte order mark and a genuine U+FFFD, which must
    // both survive decoding.
    seed("well_formed",
         "caf\xC3\xA9 \xE2\x82\xAC \xED\x9F\xBF \xEF\xBB\xBF \xEF\xBF\xBD \xF0\x9F\x93\xB7 "
         "\xF4\x8F\xBF\xBF");
    // fromHex skips the spaces. C0 80 gives two U+FFFD, as C0 starts no sequence; E2 82 41 gives
    // one and then 'A', as E2 82 is the start of a valid sequence; F0 9F 98 is cut off by the end
    // and gives one.
    seed("ill_formed", QByteArray::fromHex("c080 e08080 eda080 f4908080 f5 ff 80bf e28241 "
                                           "c2 e1a0 f09f98"));
    // 200 bytes are 12 full hex lines and a half one, which needs padding.
    seed("jpeg_start", colour.left(200));
}

// A folder's frames.csv and stream.bin as fuzz_recording reads them (recording_input.h).
QByteArray recording_input(const QByteArray& index, const QByteArray& stream) {
    // Two bytes hold the length, so an index must stay below 65536 bytes for the reader to split
    // at the right place.
    return big_endian(unsigned(index.size()), 2) + index + stream;
}

void write_recording_seeds(const QDir& corpus, const QByteArray& colour) {
    const QString target = QStringLiteral("fuzz_recording");
    const auto seed = [&](const char* name, const QByteArray& bytes) {
        write_seed(corpus, target, QString::fromLatin1(name), bytes);
    };
    const QByteArray header = QByteArray(recording_layout::index_header) + '\n';
    // A fixed moment in UTC keeps the clock and the local time zone out of the seeds.
    const QDateTime began = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const QByteArray log = "[cam] frame follows\r\n";
    QByteArray stream;
    QByteArray index = header;
    for (std::uint64_t k = 1; k <= 2; ++k) {
        // The log goes in before the line is made and the image after it, so that stream.size() is
        // the offset of the image's first byte: 21 for the first frame, 42 plus one image for the
        // second.
        stream += log;
        recording_layout::FrameLine line{k,
                                         recording_layout::frame_file_name(k),
                                         std::uint64_t(stream.size()),
                                         std::uint64_t(colour.size()),
                                         std::int64_t(k) * 200000,
                                         std::int64_t(k) * 200000 + 40000,
                                         k == 2 ? QStringLiteral("no end, \"cut\"") : QString()};
        // The second frame's note holds a comma and quotes, the characters that need care in a CSV
        // field.
        index += recording_layout::format_frame_line(line, began).toUtf8() + '\n';
        stream += colour;
    }
    seed("two_frames", recording_input(index, stream + "[cam] done\n"));
    // The last line loses its end and its newline, while the stream still holds both images.
    seed("cut_index", recording_input(index.chopped(20), stream));
    // replace changes the array it is called on, hence the copy.
    QByteArray crlf = index;
    seed("crlf_lines", recording_input(crlf.replace("\n", "\r\n"), stream));
    // Times near the largest 64-bit value, which the fuzzer does not reach by itself.
    seed("nineteen_digit_times",
         recording_input(header + "1,frame_000001.jpg,0,4,x,0,x,9223372036854775807,\n",
                         QByteArray::fromHex("ffd8ffd900")));
    // An empty index is written as the length 00 00, without even a header line, and all the rest
    // is stream.
    seed("bare_stream", recording_input({}, colour));
}

void write_frame_pieces_seeds(const QDir& corpus, const QByteArray& colour,
                              const QByteArray& exif) {
    const QString target = QStringLiteral("fuzz_frame_pieces");
    const auto seed = [&](const char* name, const QByteArray& bytes) {
        write_seed(corpus, target, QString::fromLatin1(name), bytes);
    };
    seed("colour", colour);
    seed("exif_thumbnail", exif);
    seed("progressive",
         encode(test_pattern(24, 16, 3), vips::VImage::option()->set("interlace", true)));
    // A grey MCU is one 8 by 8 block, so there are 16 of them with 15 restart markers between,
    // enough for their numbering from 0 to 7 to start over.
    seed("restarts", encode(test_pattern(32, 32, 1, VIPS_INTERPRETATION_B_W),
                            vips::VImage::option()->set("restart_interval", 1)));
    // The segment gives its length as 1, less than the two bytes of the length field itself.
    seed("short_segment", QByteArray::fromHex("ffd8ffe00001ffd9"));
    // Two fill bytes stand before the DB marker, and its segment claims 0x43 = 67 bytes, 65 after
    // the length field, where only 6 follow.
    seed("stray_and_fill", QByteArray::fromHex("ffd8ffffffdb00430000abcdffd9"));
}

void write_settings_seeds(const QDir& corpus) {
    const QString target = QStringLiteral("fuzz_settings");
    const auto seed = [&](const char* name, const QByteArray& bytes) {
        write_seed(corpus, target, QString::fromLatin1(name), bytes);
    };
    // Two layers of escapes: C++ turns \\\\x0d into \\x0d in the file, and QSettings reads that as
    // the four characters \x0d, not as a carriage return. The quotes keep the comma inside one
    // history entry, so the list has three.
    seed("every_key",
         "[folders]\nexport=/tmp/out\nopen=/tmp/rec\nrecord=/tmp/rec\nsave=/tmp/img\n"
         "[send]\nbuttons\\1\\content=snap\\n\nbuttons\\1\\ending=crlf\n"
         "buttons\\1\\mode=text\nbuttons\\1\\name=Snap\nbuttons\\2\\content=1B 52\n"
         "buttons\\2\\ending=none\nbuttons\\2\\mode=hex\nbuttons\\2\\name=Reset\n"
         "buttons\\size=2\nhistory=snap, \"quality 80, then \\\\x0d\", @String(a\\0b)\n"
         "[serial]\nauto_reconnect=true\nbaud=921600\nport=/dev/ttyUSB0\n"
         "[view]\nauto_refresh=false\nauto_scroll=true\nfollow_newest=true\nmin_jpeg=500\n"
         "[window]\nmaximized=false\nposition=@Point(-20 35)\nsize=@Size(1000 700)\n");
    // The syntax is valid and the values are not. The array claims 2147483647 buttons, the largest
    // 32-bit int, and has a line for just one.
    seed("nonsense",
         "[serial]\nbaud=fast\n[view]\nmin_jpeg=99\n[window]\nsize=@Size(1 2)\n"
         "[send]\nbuttons\\size=2147483647\nbuttons\\1\\mode=octal\n");
    // Read as texts, written back as @String(...), which QSettings reads as a list of values.
    seed("nul_in_history", "[send]\nhistory=a\\0b, c\n");
    // QSettings rebuilds an @Variant from serialised bytes, so this value need not arrive as text
    // like the others.
    seed("binary_value", "[view]\nmin_jpeg=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // libvips has to be started before the first image is made.
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "libvips did not start: %s\n", vips_error_buffer());
        return 1;
    }
    // libvips errors are std::exceptions too, so failed encodes and failed writes both end here.
    // Seeds written before the failure stay.
    try {
        const QDir corpus(QString::fromLocal8Bit(argv[1]));
        // Both images are encoded once and shared by the writers.
        const QByteArray colour = encode(test_pattern(64, 48, 3));
        const QByteArray exif =
            with_exif_thumbnail(encode(test_pattern(32, 24, 3)), encode(test_pattern(8, 8, 3)));
        write_image_decode_seeds(corpus, colour, exif);
        write_finder_seeds(corpus, colour, exif);
        write_capture_state_seeds(corpus, colour);
        write_text_views_seeds(corpus, colour);
        write_recording_seeds(corpus, colour);
        write_frame_pieces_seeds(corpus, colour, exif);
        write_settings_seeds(corpus);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
