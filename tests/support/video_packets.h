#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

// For the programs that link libavformat themselves.
struct VideoPacket {
    QByteArray data;
    std::int64_t ms;
};

// The packets of the video at `path` as libavformat reads them back, with their times in ms;
// nothing when it does not open as Matroska holding one MJPEG stream.
inline std::optional<std::vector<VideoPacket>> read_video_packets(const QString& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<VideoPacket>> packets;
    if (QByteArray(context->iformat->name).contains("matroska") && context->nb_streams == 1 &&
        context->streams[0]->codecpar->codec_id == AV_CODEC_ID_MJPEG) {
        packets.emplace();
        const AVRational base = context->streams[0]->time_base;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context, packet) >= 0) {
            packets->push_back(
                {QByteArray(reinterpret_cast<const char*>(packet->data), packet->size),
                 av_rescale_q(packet->pts, base, AVRational{1, 1000})});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&context);
    return packets;
}

// A picture of a video as the real decoder gives it back: its pixel format's name ("gray",
// "gray16le", "bgr0"), its size, its rows packed without padding, and its time in ms.
struct VideoPicture {
    QByteArray format;
    int width = 0;
    int height = 0;
    QByteArray pixels;
    std::int64_t ms = 0;
};

// Every picture of the video at `path`, decoded by libavcodec; nothing when it does not open as
// Matroska holding one FFV1 stream, or a packet does not decode. Single-plane formats only.
inline std::optional<std::vector<VideoPicture>> decode_ffv1_video(const QString& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<VideoPicture>> pictures;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FFV1);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (avformat_find_stream_info(context, nullptr) >= 0 &&
        QByteArray(context->iformat->name).contains("matroska") && context->nb_streams == 1 &&
        context->streams[0]->codecpar->codec_id == AV_CODEC_ID_FFV1 && decoder != nullptr &&
        avcodec_parameters_to_context(decoder, context->streams[0]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        pictures.emplace();
        const AVRational base = context->streams[0]->time_base;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool failed = false;
        const auto take = [&] {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                const auto format = AVPixelFormat(frame->format);
                const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
                const int row = av_image_get_linesize(format, frame->width, 0);
                VideoPicture picture{
                    described->name,
                    frame->width,
                    frame->height,
                    {},
                    av_rescale_q(frame->best_effort_timestamp, base, AVRational{1, 1000})};
                for (int y = 0; y < frame->height; ++y) {
                    picture.pixels.append(
                        reinterpret_cast<const char*>(frame->data[0] + y * frame->linesize[0]),
                        row);
                }
                pictures->push_back(picture);
                av_frame_unref(frame);
            }
        };
        while (!failed && av_read_frame(context, packet) >= 0) {
            failed = avcodec_send_packet(decoder, packet) < 0;
            av_packet_unref(packet);
            take();
        }
        avcodec_send_packet(decoder, nullptr);
        take();
        if (failed) {
            pictures.reset();
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return pictures;
}
