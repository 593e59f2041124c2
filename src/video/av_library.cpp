/*
 * Resolves the FFmpeg functions at run time into one table of pointers. The first call to av()
 * opens the library, fills the table name by name and keeps the result in a static, to which later
 * calls return a pointer. The result is all or nothing, so one check for null covers every entry.
 */
#include "video/av_library.h"

#include <optional>

#include "common/shared_library.h"

extern "C" {
#include <libavformat/version.h>
#include <libavutil/macros.h>
}

namespace {

// The major version comes from the headers compiled against, so the library opened matches the
// signatures the table takes from them; a major of 60 would give libavformat.so.60.
constexpr char library_name[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

}  // namespace

const char* av_library_name() {
    return library_name;
}

const Av* av() {
    // Initialized once even when threads race here; a failed load is kept as an empty optional, so
    // later calls return null without trying again.
    static const std::optional<Av> loaded = []() -> std::optional<Av> {
        const SharedLibrary library(library_name);
        if (!library.opened()) {
            return std::nullopt;
        }
        Av functions{};
        bool found = true;
        const auto get = [&](auto& function, const char* name) {
            // A miss leaves found false for good, since no later hit can set it back.
            found = library.get(function, name) && found;
        };
        get(functions.alloc_output_context2, "avformat_alloc_output_context2");
        get(functions.new_stream, "avformat_new_stream");
        get(functions.free_context, "avformat_free_context");
        get(functions.write_header, "avformat_write_header");
        get(functions.write_frame, "av_write_frame");
        get(functions.interleaved_write_frame, "av_interleaved_write_frame");
        get(functions.write_trailer, "av_write_trailer");
        get(functions.io_open, "avio_open");
        get(functions.io_closep, "avio_closep");
        get(functions.find_encoder, "avcodec_find_encoder");
        get(functions.find_encoder_by_name, "avcodec_find_encoder_by_name");
        get(functions.alloc_codec, "avcodec_alloc_context3");
        get(functions.open_codec, "avcodec_open2");
        get(functions.free_codec, "avcodec_free_context");
        get(functions.parameters_from_codec, "avcodec_parameters_from_context");
        get(functions.send_frame, "avcodec_send_frame");
        get(functions.receive_packet, "avcodec_receive_packet");
        get(functions.packet_alloc, "av_packet_alloc");
        get(functions.packet_free, "av_packet_free");
        get(functions.packet_unref, "av_packet_unref");
        get(functions.packet_rescale_ts, "av_packet_rescale_ts");
        get(functions.frame_alloc, "av_frame_alloc");
        get(functions.frame_free, "av_frame_free");
        get(functions.frame_get_buffer, "av_frame_get_buffer");
        get(functions.frame_make_writable, "av_frame_make_writable");
        get(functions.opt_set, "av_opt_set");
        get(functions.strerror, "av_strerror");
        get(functions.rescale_q, "av_rescale_q");
        get(functions.log_set_level, "av_log_set_level");
        if (!found) {
            return std::nullopt;
        }
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}
