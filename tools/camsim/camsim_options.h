#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "capture/tcp_address.h"
#include "frames/framing.h"

inline constexpr int min_frame_side = 16;
inline constexpr int max_frame_side = 4096;

// What the camera sends after its boot lines: frames, or one of the faults of a broken device.
enum class StreamMode { normal, garbage, starts, endless, bombs };

// How the virtual camera behaves; the defaults are what it does without options.
struct CamsimOptions {
    StreamMode mode = StreamMode::normal;
    double fps = 10;        // 0: as fast as frames can be made
    std::int64_t baud = 0;  // 0: no limit on the byte rate
    QSize size{640, 480};
    int quality = 85;
    int corrupt_percent = 0;
    int truncate_percent = 0;
    int thumbnail_percent = 0;
    int frame_pool = 0;          // 0: each frame is made as it is sent
    std::int64_t frames = 0;     // 0: no limit
    double seconds = 0;          // 0: no limit
    double unplug_after = 0;     // 0: never
    double reconnect_after = 0;  // 0: an unplugged line stays away
    double progress_every = 0;   // 0: no progress lines
    QString record_dir;          // empty: frames are not recorded
    QString pool_record_dir;     // empty: the pool's frames are not recorded
    QString stream_file;         // empty: the stream is not recorded
    QString replay_file;         // empty: the boot lines and what the mode sends
    bool on_demand = false;      // a frame for each "snap" received, not at a rate
    QString received_file;       // empty: what the reader sends is not kept
    std::uint64_t seed = 1;
    QString link_path;                 // empty: the default link in the temporary directory
    std::optional<TcpAddress> listen;  // empty: a pseudo-terminal; else a TCP server there
    Framing framing;                   // how frames are delimited: JPEG markers by default
    // What each frame's payload is: a JPEG, or pixels of a raw format (from the framing, or
    // --pixel-format for the camera header).
    FrameFormat pixel_format = FrameFormat::jpeg;
    std::int64_t drop_every = 0;  // 0: every frame numbered is sent
};

// The outcome of reading the command line: options, a request for help, or what was wrong.
struct ParsedOptions {
    CamsimOptions options;
    bool help = false;
    QString error;  // one line for standard error; empty when the command line was good
};

// Reads `arguments`, the program name first, as QCoreApplication::arguments() gives them.
ParsedOptions parse_camsim_options(const QStringList& arguments);

// A frame size as --size takes it: WxH, each side from min_frame_side to max_frame_side.
std::optional<QSize> parse_frame_size(const QString& text);

// The text --help prints.
QString camsim_help_text();
