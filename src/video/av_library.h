#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

// libavformat, opened when first asked for: linked, it and the codec libraries it pulls in (over
// a hundred) would be loaded and bound at every start of the programs, which tripled the start
// of ostrell-capture, for runs that mostly write no video. Its dependencies (libavcodec,
// libavutil) are searched through its handle too. Safe on any thread.
const char* av_library_name();

// The functions the video and clip writers call.
struct Av {
    decltype(&avformat_alloc_output_context2) alloc_output_context2;
    decltype(&avformat_new_stream) new_stream;
    decltype(&avformat_free_context) free_context;
    decltype(&avformat_write_header) write_header;
    decltype(&av_write_frame) write_frame;
    decltype(&av_interleaved_write_frame) interleaved_write_frame;
    decltype(&av_write_trailer) write_trailer;
    decltype(&avio_open) io_open;
    decltype(&avio_closep) io_closep;
    decltype(&avcodec_find_encoder) find_encoder;
    decltype(&avcodec_find_encoder_by_name) find_encoder_by_name;
    decltype(&avcodec_alloc_context3) alloc_codec;
    decltype(&avcodec_open2) open_codec;
    decltype(&avcodec_free_context) free_codec;
    decltype(&avcodec_parameters_from_context) parameters_from_codec;
    decltype(&avcodec_send_frame) send_frame;
    decltype(&avcodec_receive_packet) receive_packet;
    decltype(&av_packet_alloc) packet_alloc;
    decltype(&av_packet_free) packet_free;
    decltype(&av_packet_unref) packet_unref;
    decltype(&av_packet_rescale_ts) packet_rescale_ts;
    decltype(&av_frame_alloc) frame_alloc;
    decltype(&av_frame_free) frame_free;
    decltype(&av_frame_get_buffer) frame_get_buffer;
    decltype(&av_frame_make_writable) frame_make_writable;
    decltype(&av_opt_set) opt_set;
    decltype(&av_strerror) strerror;
    decltype(&av_rescale_q) rescale_q;
    decltype(&av_log_set_level) log_set_level;
};

// The functions, or null when the library does not load or lacks one of them.
const Av* av();
