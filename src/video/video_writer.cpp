#include "video/video_writer.h"

#include <QFile>
#include <cmath>

#include "jpeg/frame_header.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

constexpr AVRational milliseconds{1, 1000};

QString error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

}  // namespace

struct VideoWriter::Muxer {
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;

    ~Muxer() {
        av_packet_free(&packet);
        if (context != nullptr) {
            avio_closep(&context->pb);
            avformat_free_context(context);
        }
    }
};

VideoWriter::VideoWriter(const QString& path) : path(path), muxer(std::make_unique<Muxer>()) {
    const QByteArray name = QFile::encodeName(path);
    int error = avformat_alloc_output_context2(&muxer->context, nullptr, "matroska", name.constData());
    if (error < 0) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return;
    }
    muxer->stream = avformat_new_stream(muxer->context, nullptr);
    muxer->packet = av_packet_alloc();
    if (muxer->stream == nullptr || muxer->packet == nullptr) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: out of memory").arg(path);
        return;
    }
    muxer->stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    muxer->stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    muxer->stream->time_base = milliseconds;
    error = avio_open(&muxer->context->pb, name.constData(), AVIO_FLAG_WRITE);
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

bool VideoWriter::add(std::span<const std::uint8_t> jpeg, double arrival_seconds) {
    if (!muxer) {
        return false;
    }
    if (!header_written) {
        // The container states a picture size; the first frame's stands for all.
        const std::optional<JpegHeader> header = read_jpeg_header(jpeg);
        if (!header) {
            failure_text = QStringLiteral("cannot write %1: the first frame has no readable "
                                          "picture size")
                               .arg(path);
            close_and_remove();
            return false;
        }
        muxer->stream->codecpar->width = header->width;
        muxer->stream->codecpar->height = header->height;
        if (const int error = avformat_write_header(muxer->context, nullptr); error < 0) {
            return fail(error);
        }
        header_written = true;
        first_time = arrival_seconds;
    }
    const std::int64_t ms =
        std::max(last_ms, static_cast<std::int64_t>(std::llround((arrival_seconds - first_time) * 1000)));
    AVPacket* packet = muxer->packet;
    // The caller's bytes, not copied: the muxer writes them before returning.
    packet->data = const_cast<std::uint8_t*>(jpeg.data());
    packet->size = static_cast<int>(jpeg.size());
    packet->stream_index = muxer->stream->index;
    packet->pts = packet->dts = av_rescale_q(ms, milliseconds, muxer->stream->time_base);
    packet->flags = AV_PKT_FLAG_KEY;
    const int error = av_write_frame(muxer->context, packet);
    av_packet_unref(packet);
    if (error < 0) {
        return fail(error);
    }
    last_ms = ms;
    ++frame_count;
    return true;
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
    if (const int error = av_write_trailer(muxer->context); error < 0) {
        return fail(error);
    }
    if (const int error = avio_closep(&muxer->context->pb); error < 0) {
        return fail(error);
    }
    muxer.reset();
    return true;
}

bool VideoWriter::fail(int error) {
    failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
    close_and_remove();
    return false;
}

void VideoWriter::close_and_remove() {
    muxer.reset();
    QFile::remove(path);
}
