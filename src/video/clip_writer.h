#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// The kinds of clip an issue tracker takes: an animated GIF (256 colours, times in hundredths of
// a second) or a WebM of VP9 (its pictures' sides even).
enum class ClipFormat { gif, webm };

// The format a file name asks for by its suffix (.gif or .webm, any case), or nothing.
std::optional<ClipFormat> clip_format_of(const QString& path);
QString clip_suffix(ClipFormat format);
// The size of a clip's pictures for pictures of `size`: the same, each side made even where the
// codec needs it (rounded down, at least 2).
QSize clip_size(QSize size, ClipFormat format);

// A clip of pictures, each shown from its time on, encoded and written as they are added
// through libavcodec and libavformat (video/av_library.h). A failure (a full disk, a folder
// gone, an encoder missing) removes the file, as does a clip not finished.
class ClipWriter {
public:
    // Creates `path`, replacing a file there, for pictures of `size` (as clip_size() gives).
    // failure() says why it could not be.
    ClipWriter(const QString& path, ClipFormat format, QSize size);
    ~ClipWriter();
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;

    // Adds `picture` (of the clip's size) shown from `seconds` after the clip's start, rounded to
    // the format's clock. A picture closer to the one before than the format can show (GIF: 20
    // ms, the least a browser plays as it is; WebM: 1 ms) is left out, so that the clip keeps
    // the frames' own timing. False, and the file removed, on a failure.
    bool add(const QImage& picture, double seconds);
    // Encodes what the encoder holds back, writes the end and closes the file. False, and the
    // file removed, on a failure or when no picture was added.
    bool finish();

    const QString& failure() const { return failure_text; }
    // Written, not left out.
    std::uint64_t pictures() const { return picture_count; }
    QSize size() const { return picture_size; }

private:
    struct Encoder;
    bool fail(const QString& why);
    bool fail(int error);
    // Puts `picture` into the encoder's frame in its pixel format.
    bool convert(const QImage& picture);
    bool write_packets();
    void close_and_remove();

    QString path;
    ClipFormat format;
    QSize picture_size;
    std::unique_ptr<Encoder> encoder;
    std::int64_t last_tick = -1;
    qint64 converted_key = 0;  // of the picture the frame holds
    std::uint64_t picture_count = 0;
    QString failure_text;
};
