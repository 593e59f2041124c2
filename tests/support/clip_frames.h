#pragma once

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// What FFmpeg's own demuxer and decoder make of a clip.
struct ClipFrames {
    QString format;  // the demuxer's name: "gif", "matroska,webm"
    QString codec;   // "gif", "vp9"
    QSize size;      // of every picture decoded
    bool sizes_agree = true;
    std::vector<std::int64_t> ms;  // each picture's time
    int corner_brightness = -1;    // 0 to 255, of the first picture's pixel at (1, 1)
    QImage first;                  // the first picture, for the formats FFmpeg decodes clips to
};

// `frame` as an image: YUV 4:2:0 by BT.601's limited range, which the clip writer's scaler uses.
inline QImage image_of(const AVFrame* frame) {
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    const auto clamp = [](double value) { return std::clamp(int(std::lround(value)), 0, 255); };
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            switch (frame->format) {
                case AV_PIX_FMT_YUV420P: {
                    const double luma = 1.164 * (row[x] - 16);
                    const int u = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128;
                    const int v = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128;
                    image.setPixel(
                        x, y,
                        qRgb(clamp(luma + 1.596 * v), clamp(luma - 0.392 * u - 0.813 * v),
                             clamp(luma + 2.017 * u)));
                    break;
                }
                case AV_PIX_FMT_PAL8:
                    image.setPixel(x, y,
                                   reinterpret_cast<const std::uint32_t*>(frame->data[1])[row[x]]);
                    break;
                case AV_PIX_FMT_BGRA:
                    image.setPixel(x, y, qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]));
                    break;
                case AV_PIX_FMT_RGBA:
                    image.setPixel(x, y, qRgb(row[4 * x], row[4 * x + 1], row[4 * x + 2]));
                    break;
                default:
                    return {};
            }
        }
    }
    return image;
}

// The brightness of `frame`'s pixel at (1, 1), for the formats FFmpeg decodes clips to.
inline int corner_brightness_of(const AVFrame* frame) {
    const std::uint8_t* row = frame->data[0] + frame->linesize[0];
    switch (frame->format) {
        case AV_PIX_FMT_YUV420P:
            return row[1];
        case AV_PIX_FMT_PAL8: {
            const auto colour = reinterpret_cast<const std::uint32_t*>(frame->data[1])[row[1]];
            return int(((colour >> 16 & 0xff) + (colour >> 8 & 0xff) + (colour & 0xff)) / 3);
        }
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_ARGB:
        case AV_PIX_FMT_ABGR:
            // The alpha byte aside, the three colours' mean.
            return (row[4] + row[5] + row[6] + row[7] - 255) / 3;
        default:
            return -1;
    }
}

// The pictures of the clip at `path` decoded, for the programs that link libavformat and
// libavcodec themselves; nothing when it does not open or decode.
inline std::optional<ClipFrames> read_clip_frames(const QString& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<ClipFrames> clip;
    const AVCodec* decoder = nullptr;
    const int stream = avformat_find_stream_info(context, nullptr) < 0
                           ? -1
                           : av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* codec = stream < 0 ? nullptr : avcodec_alloc_context3(decoder);
    if (codec != nullptr &&
        avcodec_parameters_to_context(codec, context->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        clip.emplace();
        clip->format = QString::fromLatin1(context->iformat->name);
        clip->codec = QString::fromLatin1(decoder->name);
        const AVRational base = context->streams[stream]->time_base;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto take = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                const QSize size(frame->width, frame->height);
                if (clip->ms.empty()) {
                    clip->size = size;
                    clip->corner_brightness = corner_brightness_of(frame);
                    clip->first = image_of(frame);
                }
                clip->sizes_agree = clip->sizes_agree && size == clip->size;
                clip->ms.push_back(av_rescale_q(frame->best_effort_timestamp, base, {1, 1000}));
            }
        };
        while (av_read_frame(context, packet) >= 0) {
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
                take();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        take();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&codec);
    avformat_close_input(&context);
    return clip;
}
