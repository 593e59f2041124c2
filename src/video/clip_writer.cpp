/*
 * Encodes pictures into a GIF or a VP9 WebM through FFmpeg, writing the file as they come. The
 * constructor prepares container and encoder and writes the header; add() turns a time into a tick
 * of the format's clock, skips a picture too close to the last, and sends the others through one
 * reused frame to the encoder, whose packets go on to the file; finish() flushes and closes. The
 * `encoder` pointer is the writer's state: null after a failure or finish(), when add() and
 * finish() just return false. Failures after the file is opened go through fail(), which removes
 * it.
 */
#include "video/clip_writer.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "pixels/sws_library.h"
#include "video/av_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// The functions, with FFmpeg's notices silenced once: the encoders announce themselves on
// standard error ("v1.12.0"); the programs say what went wrong in their own words.
const Av* clip_av() {
    // A function-local static, so the load and the log level are done once even with several
    // threads; a failed load is kept as null and not tried again here.
    static const Av* const functions = [] {
        const Av* loaded = av();
        if (loaded != nullptr) {
            loaded->log_set_level(AV_LOG_ERROR);
        }
        return loaded;
    }();
    return functions;
}

// Needs the library loaded, so the constructor reports a failed load without it.
QString error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av()->strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// GIF counts hundredths of a second; WebM milliseconds.
AVRational clock_of(ClipFormat format) {
    return format == ClipFormat::gif ? AVRational{1, 100} : AVRational{1, 1000};
}

// The fewest ticks between two pictures: a browser plays a GIF delay below 2 hundredths as 10.
std::int64_t shortest_gap(ClipFormat format) {
    return format == ClipFormat::gif ? 2 : 1;
}

}  // namespace

// The suffix is what follows the last dot: "a.b.GIF" gives gif, while a name without a dot gives
// an empty suffix and so nothing.
std::optional<ClipFormat> clip_format_of(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("gif")) {
        return ClipFormat::gif;
    }
    if (suffix == QLatin1String("webm")) {
        return ClipFormat::webm;
    }
    return std::nullopt;
}

QString clip_suffix(ClipFormat format) {
    return format == ClipFormat::gif ? QStringLiteral("gif") : QStringLiteral("webm");
}

// VP9 is fed YUV 4:2:0 here, which has one colour sample for each 2 x 2 pixels, hence the even
// sides. Clearing the low bit rounds down: 641 x 361 becomes 640 x 360, and a side of 1 becomes 0,
// which the maximum lifts to 2.
QSize clip_size(QSize size, ClipFormat format) {
    if (format == ClipFormat::gif) {
        return size.expandedTo(QSize(1, 1));
    }
    return QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
}

struct ClipWriter::Encoder {
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;

    // Also runs for an encoder set up only halfway: the FFmpeg free functions used here accept
    // null pointers. The file is closed before its context goes, because freeing the context does
    // not close it; after finish() has closed it, `pb` is null and closing again does nothing. The
    // stream belongs to the context and is freed with it.
    ~Encoder() {
        if (scale != nullptr) {
            sws()->free_context(scale);
        }
        av()->packet_free(&packet);
        av()->frame_free(&frame);
        av()->free_codec(&codec);
        if (context != nullptr) {
            av()->io_closep(&context->pb);
            av()->free_context(context);
        }
    }
};

// The steps that can fail without touching the disk come first, so until io_open() a file already
// at `path` stays as it was, and those failures only drop the encoder. From the header on, a
// failure must remove the file too.
ClipWriter::ClipWriter(const QString& path, ClipFormat format, QSize size)
    : path(path), format(format), picture_size(clip_size(size, format)) {
    if (clip_av() == nullptr) {
        failure_text = QStringLiteral("cannot write %1: %2 does not load")
                           .arg(path, QString::fromLatin1(av_library_name()));
        return;
    }
    const bool gif = format == ClipFormat::gif;
    const char* encoder_name = gif ? "gif" : "libvpx-vp9";
    const AVCodec* codec = av()->find_encoder_by_name(encoder_name);
    if (codec == nullptr) {
        failure_text = QStringLiteral("cannot write %1: this FFmpeg has no %2 encoder")
                           .arg(path, QString::fromLatin1(encoder_name));
        return;
    }
    encoder = std::make_unique<Encoder>();
    const QByteArray name = QFile::encodeName(path);
    int error = av()->alloc_output_context2(&encoder->context, nullptr, gif ? "gif" : "webm",
                                            name.constData());
    if (error < 0) {
        encoder.reset();
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return;
    }
    // The four allocations are checked together; dropping the encoder frees whichever of them
    // succeeded.
    encoder->codec = av()->alloc_codec(codec);
    encoder->stream = av()->new_stream(encoder->context, nullptr);
    encoder->frame = av()->frame_alloc();
    encoder->packet = av()->packet_alloc();
    if (!encoder->codec || !encoder->stream || !encoder->frame || !encoder->packet) {
        encoder.reset();
        failure_text = QStringLiteral("cannot write %1: out of memory").arg(path);
        return;
    }
    AVCodecContext* c = encoder->codec;
    c->width = picture_size.width();
    c->height = picture_size.height();
    c->time_base = clock_of(format);
    c->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    if (!gif) {
        // Constant quality, chosen for pictures of a camera being tuned: the cap on a clip's
        // size is met by its width and rate (history/clip_export.h), not by blurring it.
        c->bit_rate = 0;
        c->colorspace = AVCOL_SPC_BT470BG;
        c->color_range = AVCOL_RANGE_MPEG;
        // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1
        // and stops at 8.
        c->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        av()->opt_set(c->priv_data, "crf", "32", 0);
        av()->opt_set(c->priv_data, "deadline", "good", 0);
        // Fast enough to write a clip of minutes in seconds, at little cost in size.
        av()->opt_set(c->priv_data, "cpu-used", "5", 0);
        av()->opt_set(c->priv_data, "row-mt", "1", 0);
    }
    // Some containers keep the codec's setup data in their header instead of in the packets. The
    // flag has to be set before the codec is opened, which is when that data is made.
    if (encoder->context->oformat->flags & AVFMT_GLOBALHEADER) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // The stream's parameters are copied after opening, so that they include the setup data the
    // encoder has just made.
    if ((error = av()->open_codec(c, codec, nullptr)) < 0 ||
        (error = av()->parameters_from_codec(encoder->stream->codecpar, c)) < 0) {
        encoder.reset();
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return;
    }
    // A wish only: write_header() may choose another time base for the stream, so write_packets()
    // rescales each packet's times.
    encoder->stream->time_base = c->time_base;
    encoder->frame->format = c->pix_fmt;
    encoder->frame->width = c->width;
    encoder->frame->height = c->height;
    // The buffer is sized from the format, width and height set just above.
    if ((error = av()->frame_get_buffer(encoder->frame, 0)) < 0) {
        encoder.reset();
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return;
    }
    if ((error = av()->io_open(&encoder->context->pb, name.constData(), AVIO_FLAG_WRITE)) < 0) {
        encoder.reset();  // nothing was made
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return;
    }
    if ((error = av()->write_header(encoder->context, nullptr)) < 0) {
        fail(error);
    }
}

ClipWriter::~ClipWriter() {
    // finish() and failures both leave `encoder` null, so one still here means a clip never
    // finished.
    if (encoder) {
        close_and_remove();
    }
}

bool ClipWriter::add(const QImage& picture, double seconds) {
    if (!encoder) {
        return false;
    }
    // convert() reads rows and columns by `picture_size`, so a smaller picture would be read past
    // its end. That size may be smaller than the one asked for, since clip_size() rounds; size()
    // gives the one to use.
    if (picture.size() != picture_size) {
        return fail(QStringLiteral("a picture of %1 x %2 in a clip of %3 x %4")
                        .arg(picture.width())
                        .arg(picture.height())
                        .arg(picture_size.width())
                        .arg(picture_size.height()));
    }
    // The nearest tick: 1.234 s is 123 in a GIF and 1234 in a WebM.
    const std::int64_t tick = std::llround(seconds * clock_of(format).den);
    // Leaving a picture out is a success, but it is not counted. The gap is measured from the last
    // picture written: in a GIF after tick 3, tick 4 is left out and tick 5 is written. The rule
    // also keeps times strictly rising, as the encoder needs; a tick equal to or before the last
    // is left out too.
    if (last_tick >= 0 && tick < last_tick + shortest_gap(format)) {
        return true;
    }
    AVFrame* frame = encoder->frame;
    // The encoder may still hold a reference to the buffer sent last; writing into it would change
    // a picture not yet encoded. When it is shared, the frame gets a copy of its own.
    if (const int error = av()->frame_make_writable(frame); error < 0) {
        return fail(error);
    }
    // A picture shown again (a fixed rate's frame over several ticks) is in the frame already:
    // making it writable keeps what it holds.
    if (picture.cacheKey() != converted_key && !convert(picture)) {
        return false;
    }
    frame->pts = tick;
    if (const int error = av()->send_frame(encoder->codec, frame); error < 0) {
        return fail(error);
    }
    if (!write_packets()) {
        return false;
    }
    last_tick = tick;
    ++picture_count;
    return true;
}

// The result stays in the frame, and its cache key is noted only on success, so add() can skip the
// work when the same image comes again. Both branches go through RGB32, which gives them one known
// layout and drops any transparency.
bool ClipWriter::convert(const QImage& picture) {
    AVFrame* frame = encoder->frame;
    const int width = picture_size.width();
    const int height = picture_size.height();
    if (format == ClipFormat::gif) {
        // Ordered dithering keeps a still scene's pattern still from picture to picture, which
        // the encoder then leaves out; diffusion would move it everywhere.
        const QImage indexed = picture.convertToFormat(QImage::Format_RGB32)
                                   .convertToFormat(QImage::Format_Indexed8, Qt::OrderedDither);
        // Row by row, since the frame's rows and the image's may be padded to different lengths;
        // an indexed pixel is one byte.
        for (int y = 0; y < height; ++y) {
            std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                        indexed.constScanLine(y), std::size_t(width));
        }
        // A PAL8 frame keeps its palette in the second plane: 256 words of alpha, red, green and
        // blue, the same layout as QRgb. The colour table may be shorter, so the remaining entries
        // are filled with opaque black rather than left from the picture before.
        auto* palette = reinterpret_cast<std::uint32_t*>(frame->data[1]);
        const QList<QRgb> colours = indexed.colorTable();
        for (int i = 0; i < 256; ++i) {
            palette[i] = 0xff000000u | (i < colours.size() ? colours[i] : 0u);
        }
    } else {
        const Sws* functions = sws();
        if (functions == nullptr) {
            return fail(
                QStringLiteral("%1 does not load").arg(QString::fromLatin1(sws_library_name())));
        }
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        // Both sizes are equal, so only the pixel format changes. The call reuses the context
        // while its parameters stay the same and otherwise frees it and returns a new one, so its
        // result must replace the old pointer.
        encoder->scale = functions->get_cached_context(
            encoder->scale, width, height, AV_PIX_FMT_RGB32, width, height, AV_PIX_FMT_YUV420P,
            SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (encoder->scale == nullptr) {
            return fail(QStringLiteral("cannot convert the pictures for the encoder"));
        }
        const std::uint8_t* source[] = {rgb.constBits()};
        const int source_stride[] = {int(rgb.bytesPerLine())};
        functions->scale(encoder->scale, source, source_stride, 0, height, frame->data,
                         frame->linesize);
    }
    converted_key = picture.cacheKey();
    return true;
}

// Called after each send_frame(), so that the encoder has room for the next one. EAGAIN means that
// it wants another picture first, which is normal as it may hold several back; EOF comes once
// finish() has flushed it.
bool ClipWriter::write_packets() {
    AVPacket* packet = encoder->packet;
    for (;;) {
        const int received = av()->receive_packet(encoder->codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            return fail(received);
        }
        // From the encoder's clock to the one the container settled on when the header was
        // written.
        av()->packet_rescale_ts(packet, encoder->codec->time_base, encoder->stream->time_base);
        packet->stream_index = encoder->stream->index;
        // Takes the packet's data and leaves it blank.
        if (const int error = av()->interleaved_write_frame(encoder->context, packet); error < 0) {
            return fail(error);
        }
    }
}

bool ClipWriter::finish() {
    if (!encoder) {
        return false;
    }
    if (picture_count == 0) {
        return fail(QStringLiteral("no picture to write"));
    }
    // A null frame tells the encoder that no more will come, so write_packets() then gets
    // everything held back. This must come before the trailer.
    if (const int error = av()->send_frame(encoder->codec, nullptr); error < 0) {
        return fail(error);
    }
    if (!write_packets()) {
        return false;
    }
    if (const int error = av()->write_trailer(encoder->context); error < 0) {
        return fail(error);
    }
    // Closed here rather than left to the destructor, because writing out the last buffered bytes
    // can still fail, on a full disk for example, and only here can that be reported.
    if (const int error = av()->io_closep(&encoder->context->pb); error < 0) {
        return fail(error);
    }
    // Leaves nothing for the destructor to remove, so the finished file stays.
    encoder.reset();
    return true;
}

// Returns false so that callers can end with `return fail(...)`. The encoder is gone afterwards,
// so a caller must not touch it or its frame again.
bool ClipWriter::fail(const QString& why) {
    failure_text = QStringLiteral("cannot write %1: %2").arg(path, why);
    close_and_remove();
    return false;
}

bool ClipWriter::fail(int error) {
    return fail(error_text(error));
}

void ClipWriter::close_and_remove() {
    // Closes the file first: some systems, Windows among them, do not delete a file that is open.
    encoder.reset();
    QFile::remove(path);
}
