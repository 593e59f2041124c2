/*
 * Writes a Matroska video in one of two ways, fixed by the constructor: JPEG frames go into
 * packets as they are through add(), and raw pictures go through an FFV1 encoder in add_pixels().
 * Both write the container's header at the first frame, whose arrival becomes time zero, and stamp
 * frames in milliseconds that never go back. finish() flushes the encoder if there is one, then
 * writes the trailer and closes the file. `muxer` is null after a failure or finish(), and the
 * adding methods and finish() then return false.
 */
#include "video/video_writer.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <optional>

#include "jpeg/frame_header.h"
#include "video/av_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

constexpr AVRational milliseconds{1, 1000};

// 0RGB32 is a 32-bit word in the machine's order whose top byte is ignored, so the 0xff there is
// not stored as transparency.
AVPixelFormat av_pixels(VideoPixels pixels) {
    switch (pixels) {
        case VideoPixels::gray8:
            return AV_PIX_FMT_GRAY8;
        case VideoPixels::gray16le:
            return AV_PIX_FMT_GRAY16LE;
        case VideoPixels::rgb32:
            return AV_PIX_FMT_0RGB32;
    }
    return AV_PIX_FMT_NONE;
}

// Must agree with av_pixels(): add_pixels() uses it both to check a picture's size and to copy its
// rows.
std::size_t bytes_per_pixel(VideoPixels pixels) {
    return pixels == VideoPixels::gray8 ? 1 : pixels == VideoPixels::gray16le ? 2 : 4;
}

QString error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av()->strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

}  // namespace

struct VideoWriter::Muxer {
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    // Raw pictures only: the encoder and the picture it takes.
    AVCodecContext* encoder = nullptr;
    AVFrame* picture = nullptr;

    // Runs for a muxer set up only in part as well, since these free functions accept null
    // pointers; for JPEG frames `encoder` and `picture` are always null. The file is closed before
    // the context, which does not close it itself.
    ~Muxer() {
        av()->frame_free(&picture);
        av()->free_codec(&encoder);
        av()->packet_free(&packet);
        if (context != nullptr) {
            av()->io_closep(&context->pb);
            av()->free_context(context);
        }
    }
};

// Shared by both constructors. It does not touch the disk: each constructor opens the file itself,
// after its own setup. The container is asked for by name, so the suffix of `path` does not decide
// it.
bool VideoWriter::open_muxer() {
    if (av() == nullptr) {
        failure_text = QStringLiteral("cannot write %1: %2 does not load")
                           .arg(path, QString::fromLatin1(av_library_name()));
        return false;
    }
    muxer = std::make_unique<Muxer>();
    const QByteArray name = QFile::encodeName(path);
    const int error =
        av()->alloc_output_context2(&muxer->context, nullptr, "matroska", name.constData());
    if (error < 0) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return false;
    }
    muxer->stream = av()->new_stream(muxer->context, nullptr);
    muxer->packet = av()->packet_alloc();
    if (muxer->stream == nullptr || muxer->packet == nullptr) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: out of memory").arg(path);
        return false;
    }
    muxer->stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    muxer->stream->time_base = milliseconds;
    return true;
}

// The file is opened here, but the header has to wait for add(), because the picture size is known
// only from the first frame.
VideoWriter::VideoWriter(const QString& path) : path(path) {
    if (!open_muxer()) {
        return;
    }
    muxer->stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    const int error =
        av()->io_open(&muxer->context->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE);
    if (error < 0) {
        muxer.reset();  // nothing was made
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
    }
}

// In the body `raw` is the parameter, not the optional member of the same name. The member, once
// set, is what makes add() refuse and add_pixels() accept.
VideoWriter::VideoWriter(const QString& path, const RawVideo& raw) : path(path), raw(raw) {
    if (!open_muxer()) {
        return;
    }
    const AVCodec* codec = av()->find_encoder(AV_CODEC_ID_FFV1);
    muxer->encoder = codec != nullptr ? av()->alloc_codec(codec) : nullptr;
    muxer->picture = av()->frame_alloc();
    if (muxer->encoder == nullptr || muxer->picture == nullptr) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: the FFV1 encoder is missing").arg(path);
        return;
    }
    AVCodecContext* encoder = muxer->encoder;
    encoder->width = int(raw.width);
    encoder->height = int(raw.height);
    encoder->pix_fmt = av_pixels(raw.pixels);
    encoder->time_base = milliseconds;
    // Set before open_codec(), which makes the setup data that the container wants in its header.
    if (muxer->context->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVFrame* picture = muxer->picture;
    picture->format = encoder->pix_fmt;
    picture->width = encoder->width;
    picture->height = encoder->height;
    // The range coder: smaller files, and the one 16-bit samples take anyway (the encoder says
    // so on the console when it has to choose it itself).
    int error = av()->opt_set(encoder->priv_data, "coder", "range_def", 0);
    // Each step runs only if those before it succeeded, so `error` keeps the first failure. The
    // order matters: the stream's parameters are copied from the opened encoder, and the file is
    // opened last so that an earlier failure leaves a file already at `path` alone.
    if (error >= 0) {
        error = av()->open_codec(encoder, codec, nullptr);
    }
    if (error >= 0) {
        error = av()->parameters_from_codec(muxer->stream->codecpar, encoder);
    }
    if (error >= 0) {
        error = av()->frame_get_buffer(picture, 0);
    }
    if (error >= 0) {
        error = av()->io_open(&muxer->context->pb, QFile::encodeName(path).constData(),
                              AVIO_FLAG_WRITE);
    }
    if (error < 0) {
        muxer.reset();  // nothing was made
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
    }
}

VideoWriter::~VideoWriter() {
    if (muxer) {
        close_and_remove();
    }
}

// The stream's picture size must be set before this. The header may also change the stream's time
// base, so times are rescaled to it only afterwards.
bool VideoWriter::start(double arrival_seconds) {
    if (const int error = av()->write_header(muxer->context, nullptr); error < 0) {
        return fail(error);
    }
    header_written = true;
    first_time = arrival_seconds;
    return true;
}

// With the first frame at 10.0 s, one at 10.0334 s gets 33; if the next says 10.02 s, its 20 is
// raised to 33. Equal stamps are thus possible. `last_ms` is not changed here: the callers set it
// once the frame is written.
std::int64_t VideoWriter::stamp(double arrival_seconds) {
    return std::max(last_ms,
                    static_cast<std::int64_t>(std::llround((arrival_seconds - first_time) * 1000)));
}

bool VideoWriter::add(std::span<const std::uint8_t> jpeg, double arrival_seconds) {
    // A frame of the wrong kind is refused without harm to the video: the file and the failure
    // text stay as they are.
    if (!muxer || raw) {
        return false;
    }
    if (!header_written) {
        // The container states a picture size; the first frame's stands for all.
        const std::optional<JpegHeader> header = read_jpeg_header(jpeg);
        if (!header) {
            failure_text = QStringLiteral(
                               "cannot write %1: the first frame has no readable "
                               "picture size")
                               .arg(path);
            close_and_remove();
            return false;
        }
        muxer->stream->codecpar->width = header->width;
        muxer->stream->codecpar->height = header->height;
        if (!start(arrival_seconds)) {
            return false;
        }
    }
    const std::int64_t ms = stamp(arrival_seconds);
    AVPacket* packet = muxer->packet;
    // The caller's bytes, not copied: the muxer writes them before returning.
    packet->data = const_cast<std::uint8_t*>(jpeg.data());
    packet->size = static_cast<int>(jpeg.size());
    packet->stream_index = muxer->stream->index;
    // Decoding and showing times are equal, as JPEG frames are never reordered.
    packet->pts = packet->dts = av()->rescale_q(ms, milliseconds, muxer->stream->time_base);
    // Each JPEG decodes without the others, so a player can seek to any of them.
    packet->flags = AV_PKT_FLAG_KEY;
    // With a single stream there is nothing to interleave. This call leaves the packet with the
    // caller, and the unref below clears its pointer to bytes that are not ours to keep.
    const int error = av()->write_frame(muxer->context, packet);
    av()->packet_unref(packet);
    if (error < 0) {
        return fail(error);
    }
    last_ms = ms;
    ++frame_count;
    return true;
}

bool VideoWriter::add_pixels(std::span<const std::uint8_t> pixels, double arrival_seconds) {
    if (!muxer || !raw) {
        return false;
    }
    const std::size_t row_bytes = std::size_t(raw->width) * bytes_per_pixel(raw->pixels);
    // The copy below trusts this size, so it is checked first: 640 x 480 in gray16le is 1280 bytes
    // a row and 614400 in all. A shorter span would be read past its end.
    if (pixels.size() != row_bytes * raw->height) {
        failure_text = QStringLiteral("cannot write %1: a picture of %2 bytes is not %3 x %4")
                           .arg(path)
                           .arg(pixels.size())
                           .arg(raw->width)
                           .arg(raw->height);
        close_and_remove();
        return false;
    }
    if (!header_written && !start(arrival_seconds)) {
        return false;
    }
    const std::int64_t ms = stamp(arrival_seconds);
    AVFrame* picture = muxer->picture;
    // The encoder may still hold the last picture's buffer.
    if (const int error = av()->frame_make_writable(picture); error < 0) {
        return fail(error);
    }
    // Row by row, because the input has no padding while the frame's rows may be longer than
    // `row_bytes`.
    for (std::uint32_t y = 0; y < raw->height; ++y) {
        std::memcpy(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0],
                    pixels.data() + y * row_bytes, row_bytes);
    }
    picture->pts = ms;
    if (const int error = av()->send_frame(muxer->encoder, picture); error < 0) {
        return fail(error);
    }
    if (!drain_encoder()) {
        return false;
    }
    last_ms = ms;
    ++frame_count;
    return true;
}

// Run after each picture sent and once more after the flush in finish(). EAGAIN means the encoder
// needs another picture before it gives more, EOF that it is empty after a flush; both are a
// normal end. Any other error removes the file.
bool VideoWriter::drain_encoder() {
    AVPacket* packet = muxer->packet;
    for (;;) {
        const int received = av()->receive_packet(muxer->encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            return fail(received);
        }
        packet->stream_index = muxer->stream->index;
        // From the encoder's milliseconds to the time base the stream has since the header was
        // written.
        av()->packet_rescale_ts(packet, muxer->encoder->time_base, muxer->stream->time_base);
        const int error = av()->write_frame(muxer->context, packet);
        // write_frame() does not take the packet's data over, so it is released here, on failure
        // too, before the packet is used again.
        av()->packet_unref(packet);
        if (error < 0) {
            return fail(error);
        }
    }
}

bool VideoWriter::finish() {
    if (!muxer) {
        return false;
    }
    if (!header_written) {
        failure_text = QStringLiteral("no frame to write to %1").arg(path);
        close_and_remove();
        return false;
    }
    // JPEG frames have no encoder, so nothing is held back for them.
    if (raw) {
        // What the encoder still holds.
        if (const int error = av()->send_frame(muxer->encoder, nullptr); error < 0) {
            return fail(error);
        }
        if (!drain_encoder()) {
            return false;
        }
    }
    // Comes after the last packet, since the trailer completes the file's index and duration.
    if (const int error = av()->write_trailer(muxer->context); error < 0) {
        return fail(error);
    }
    // Closing writes out what is still buffered and can fail, so it is done here, where the error
    // can be returned, and not left to the destructor.
    if (const int error = av()->io_closep(&muxer->context->pb); error < 0) {
        return fail(error);
    }
    // With no muxer left, the destructor keeps the finished file.
    muxer.reset();
    return true;
}

// Needs the library loaded for its text. The muxer is gone on return, so callers leave at once.
bool VideoWriter::fail(int error) {
    failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
    close_and_remove();
    return false;
}

void VideoWriter::close_and_remove() {
    // The file is closed by the muxer's destructor before it is removed, as some systems refuse to
    // delete an open file.
    muxer.reset();
    QFile::remove(path);
}
