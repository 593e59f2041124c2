#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "capture/min_size.h"
#include "capture_cli/output_folder.h"
#include "frames/framing.h"

// What ostrell-capture is asked to do.
struct CaptureOptions {
    QString port;   // a serial port, or empty when reading `input`
    QString input;  // a recorded stream, "-" for standard input, or empty when reading `port`
    std::int64_t baud = 115200;
    QString out_dir;
    EarlierFrames earlier_frames = EarlierFrames::refuse;  // what to do with frames found there
    int min_size = default_min_size;                       // as the window's Min JPEG
    std::optional<std::uint64_t> frames;
    std::optional<int> seconds;
    bool skip_broken = false;
    bool stream_in_folder = false;  // keep the stream as the folder's stream.bin
    QString record_stream;          // keep it there instead; empty: not there
    QString video;                  // empty: no video of the frames
    QString clip;                   // a GIF or WebM of the frames; empty: none
    int clip_width = 640;
    int clip_rate = 0;  // pictures per second; 0: the frames' own timing
    bool clip_label = false;
    bool reconnect = false;
    QByteArray send;                   // sent after each connection; empty: nothing
    std::optional<int> send_every_ms;  // and again this often while connected
    QByteArray request;                // sent to keep `outstanding` frames asked for; empty: none
    int outstanding = 2;
    Framing framing;             // how the frames are delimited
    bool framing_given = false;  // by --framing; else a recording input's own is taken
    bool png = false;            // a PNG copy beside each raw frame
    QString console;             // the console's lines written there; empty: nowhere
    QString telemetry;           // the device's values written there as CSV; empty: nowhere
};

// Options to run with, or a text to print and a status to exit with.
struct CaptureParse {
    std::optional<CaptureOptions> options;  // empty: do not run, print `message`, exit
    int exit_status = 0;                    // 0 after --help, 2 for a usage error
    // Without options: the help for standard output (status 0), or one line and a hint for
    // standard error (status 2); each ends in a newline.
    QString message;
};

// Whether `framing`'s frames are JPEGs: the markers', or a JPEG after a sync word and length.
bool jpeg_frames(const Framing& framing);

// The usage error, as parse_capture_options gives it, for --png of frames that are JPEGs by
// `options`' framing; empty when --png can be taken.
QString png_framing_error(const CaptureOptions& options);

// Reads `arguments`, the program name first. Needs no application object.
CaptureParse parse_capture_options(const QStringList& arguments);
