#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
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
            packets->push_back({QByteArray(reinterpret_cast<const char*>(packet->data), packet->size),
                                av_rescale_q(packet->pts, base, AVRational{1, 1000})});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&context);
    return packets;
}
