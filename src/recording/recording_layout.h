#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <variant>

#include "frames/frame_format.h"
#include "frames/framing.h"

// The files of a recording folder, written by the window and by ostrell-capture and read back
// by playback: the frames as numbered files, `stream.bin` with every byte received in order,
// and `frames.csv` with one line per frame.
namespace recording_layout {

inline constexpr char stream_file[] = "stream.bin";
// How the recording's frames are delimited, as one line in the framing's text form. Written only
// for a framing other than the JPEG markers, so that a recording without it (any made before
// raw frames) is read as JPEG.
inline constexpr char framing_file[] = "framing.txt";
// The largest framing file read: one framing's text is well under a hundred bytes.
inline constexpr std::uint64_t largest_framing_file = 4096;
inline constexpr char index_file[] = "frames.csv";
inline constexpr char index_header[] =
    "number,file,offset,size,first_byte_time,first_byte_us,last_byte_time,last_byte_us,broken,"
    "format,width,height,sequence";
// The header of the recordings made before frames could be raw, whose lines end at `broken`.
inline constexpr char old_index_header[] =
    "number,file,offset,size,first_byte_time,first_byte_us,last_byte_time,last_byte_us,broken";

// The two forms of the index. An index keeps the form its header gives: lines appended to an
// old one are written in the old form, so that a program reading it as before still can.
enum class IndexForm { with_formats, before_formats };

// The form a header line (without its line end) gives; nothing for any other line.
std::optional<IndexForm> index_form(QStringView header);

// The framing file's contents for `framing`, its line end included.
QByteArray framing_file_text(const Framing& framing);
// The framing of the recording in `folder`: its framing file's, or the JPEG markers without
// one; why not, naming the file, when the file is no regular file or holds no framing.
std::variant<Framing, QString> read_folder_framing(const QDir& folder);

// The file name of frame `number`: frame_000001.jpg, and on; a raw frame's names its size and
// format, frame_000001_320x240_rgb565le.raw.
QString frame_file_name(std::uint64_t number, FrameFormat format = FrameFormat::jpeg,
                        std::uint32_t width = 0, std::uint32_t height = 0);

// One frame of the index.
struct FrameLine {
    std::uint64_t number = 0;
    QString file;              // the frame's file name in the folder, such as frame_000001.jpg
    std::uint64_t offset = 0;  // of its first byte in stream.bin
    std::uint64_t size = 0;
    std::int64_t first_byte_us = 0;  // arrival of its first byte, since the recording began
    std::int64_t last_byte_us = 0;   // arrival of its last byte
    QString broken;                  // why the frame is broken; empty for a sound frame
    // What the frame holds: nothing for a line in the old form, which does not say.
    std::optional<FrameFormat> format = FrameFormat::jpeg;
    std::uint32_t width = 0;  // of a raw frame; 0 for a JPEG, whose header the decoder reads
    std::uint32_t height = 0;
    std::optional<std::uint64_t> sequence;  // the device's number for it, when its framing has one

    bool operator==(const FrameLine&) const = default;
};

// The index line of `frame`, without its line end. `began` is when the recording began, in
// UTC; the times are written as ISO 8601 with milliseconds beside the microsecond counts. In the
// old form the format, size and sequence are left out.
QString format_frame_line(const FrameLine& frame, const QDateTime& began,
                          IndexForm form = IndexForm::with_formats);

// A line of the index read back (without its line end), in either form, or why it is not one.
// The microsecond columns are the ones read; the ISO times are for people.
std::variant<FrameLine, QString> parse_frame_line(QStringView line);

// When the recording that wrote `line` (a frame line parse_frame_line takes) began, in UTC: the
// ISO time of its first byte less its microseconds. Invalid when that column holds no such time.
QDateTime recording_began(QStringView line);

}  // namespace recording_layout
