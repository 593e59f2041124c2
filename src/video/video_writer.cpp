/*
 * Writes JPEG frames unchanged into a Matroska file as an MJPEG stream, timed by their arrival.
 * The constructor loads libavformat and opens the file, the first frame supplies the picture size
 * for the header, and finishing writes the trailer and closes. The muxer pointer is the state all
 * steps share: while it is set the file is open and unfinished, and once it is gone, after success
 * or failure, adding and finishing return false. A failure after the file was opened, or
 * destruction before a successful finish, removes the file.
 */
#include "video/video_writer.h"

#include <dlfcn.h>

#include <QFile>
#include <cmath>
#include <optional>
#include <type_traits>

#include "jpeg/frame_header.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

constexpr AVRational milliseconds{1, 1000};

// libavformat is loaded when the first video is written. Linked, it and the codec libraries it
// pulls in (over a hundred) would be loaded and bound at every start of the programs, which
// tripled the start of ostrell-capture, for runs that mostly write no video.
struct Av {
    // decltype takes the pointer types from the library's headers without using the functions, so
    // the signatures match and no link dependency arises.
    decltype(&avformat_alloc_output_context2) alloc_output_context2;
    decltype(&avformat_new_stream) new_stream;
    decltype(&avformat_free_context) free_context;
    decltype(&avformat_write_header) write_header;
    decltype(&av_write_frame) write_frame;
    decltype(&av_write_trailer) write_trailer;
    decltype(&avio_open) io_open;
    decltype(&avio_closep) io_closep;
    decltype(&av_packet_alloc) packet_alloc;
    decltype(&av_packet_free) packet_free;
    decltype(&av_packet_unref) packet_unref;
    decltype(&av_strerror) strerror;
    decltype(&av_rescale_q) rescale_q;
};

// The major version comes from the headers compiled against, because the code reads and writes the
// library's structs directly and their layout must match.
constexpr char library_name[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

// The functions, or nothing when the library does not load.
const Av* av() {
    // Tried once per process: a failed load is remembered too, and later writers fail without
    // another attempt.
    static const std::optional<Av> loaded = []() -> std::optional<Av> {
        // Its dependencies (libavcodec, libavutil) are searched through its handle too.
        void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return std::nullopt;
        }
        Av functions{};
        bool found = true;
        const auto get = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                dlsym(library, name));
            // One missing function makes the whole load count as failed, so callers need not check
            // single pointers.
            found = found && function != nullptr;
        };
        get(functions.alloc_output_context2, "avformat_alloc_output_context2");
        get(functions.new_stream, "avformat_new_stream");
        get(functions.free_context, "avformat_free_context");
        get(functions.write_header, "avformat_write_header");
        get(functions.write_frame, "av_write_frame");
        get(functions.write_trailer, "av_write_trailer");
        get(functions.io_open, "avio_open");
        get(functions.io_closep, "avio_closep");
        get(functions.packet_alloc, "av_packet_alloc");
        get(functions.packet_free, "av_packet_free");
        get(functions.packet_unref, "av_packet_unref");
        get(functions.strerror, "av_strerror");
        get(functions.rescale_q, "av_rescale_q");
        if (!found) {
            return std::nullopt;
        }
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

QString error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Needs the library loaded, which holds wherever an error code came from it.
    av()->strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

}  // namespace

struct VideoWriter::Muxer {
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;

    // Also runs on a half-built muxer, so the packet, the context or its `pb` may still be null.
    // The file is closed first because freeing the context does not close it.
    ~Muxer() {
        av()->packet_free(&packet);
        if (context != nullptr) {
            av()->io_closep(&context->pb);
            av()->free_context(context);
        }
    }
};

VideoWriter::VideoWriter(const QString& path) : path(path) {
    if (av() == nullptr) {
        failure_text = QStringLiteral("cannot write %1: %2 does not load")
                           .arg(path, QString::fromLatin1(library_name));
        return;
    }
    muxer = std::make_unique<Muxer>();
    const QByteArray name = QFile::encodeName(path);
    // The format is named outright, so the path's extension has no say in it.
    int error = av()->alloc_output_context2(&muxer->context, nullptr, "matroska", name.constData());
    if (error < 0) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
        return;
    }
    muxer->stream = av()->new_stream(muxer->context, nullptr);
    muxer->packet = av()->packet_alloc();
    if (muxer->stream == nullptr || muxer->packet == nullptr) {
        muxer.reset();
        failure_text = QStringLiteral("cannot write %1: out of memory").arg(path);
        return;
    }
    muxer->stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    muxer->stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    muxer->stream->time_base = milliseconds;
    error = av()->io_open(&muxer->context->pb, name.constData(), AVIO_FLAG_WRITE);
    if (error < 0) {
        muxer.reset();  // nothing was made
        failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
    }
}

VideoWriter::~VideoWriter() {
    // A muxer still here means finish() did not succeed, and the incomplete file goes.
    if (muxer) {
        close_and_remove();
    }
}

bool VideoWriter::add(std::span<const std::uint8_t> jpeg, double arrival_seconds) {
    // After a failure this leaves the first failure's text in place.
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
        if (const int error = av()->write_header(muxer->context, nullptr); error < 0) {
            return fail(error);
        }
        header_written = true;
        first_time = arrival_seconds;
    }
    // Milliseconds since the first frame, never running backwards: after a first arrival at 10.0,
    // one at 10.040 gets 40, and a following one at 10.030 is held at 40 too.
    const std::int64_t ms =
        std::max(last_ms, static_cast<std::int64_t>(std::llround((arrival_seconds - first_time) * 1000)));
    AVPacket* packet = muxer->packet;
    // The caller's bytes, not copied: the muxer writes them before returning.
    packet->data = const_cast<std::uint8_t*>(jpeg.data());
    packet->size = static_cast<int>(jpeg.size());
    packet->stream_index = muxer->stream->index;
    // Writing the header may change the stream's time base, so it is read from the stream here
    // instead of assuming milliseconds.
    packet->pts = packet->dts = av()->rescale_q(ms, milliseconds, muxer->stream->time_base);
    // Each JPEG decodes without the others, so every frame is a key frame.
    packet->flags = AV_PKT_FLAG_KEY;
    const int error = av()->write_frame(muxer->context, packet);
    // Resets the packet for reuse, so it does not keep pointing at the caller's bytes, which it
    // does not own and does not free.
    av()->packet_unref(packet);
    if (error < 0) {
        return fail(error);
    }
    // Time and count move on only once the frame was written.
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
    if (const int error = av()->write_trailer(muxer->context); error < 0) {
        return fail(error);
    }
    // Closing flushes what is still buffered, so a write error can show up only here. It also
    // nulls `pb`, which keeps the muxer's destructor from closing it twice.
    if (const int error = av()->io_closep(&muxer->context->pb); error < 0) {
        return fail(error);
    }
    // With the muxer gone, the destructor leaves the finished file in place.
    muxer.reset();
    return true;
}

bool VideoWriter::fail(int error) {
    failure_text = QStringLiteral("cannot write %1: %2").arg(path, error_text(error));
    close_and_remove();
    return false;
}

void VideoWriter::close_and_remove() {
    // Closes the file before it is removed.
    muxer.reset();
    QFile::remove(path);
}
