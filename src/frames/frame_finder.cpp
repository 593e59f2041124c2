#include "frames/frame_finder.h"

#include "frames/jpeg_framing.h"
#include "frames/raw_framing.h"

std::unique_ptr<FrameFinder> make_frame_finder(const Framing& framing) {
    if (framing.kind == FramingKind::jpeg) {
        return std::make_unique<JpegFraming>();
    }
    return std::make_unique<RawFraming>(framing);
}
