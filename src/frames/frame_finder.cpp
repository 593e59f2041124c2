#include "frames/frame_finder.h"

#include <stdexcept>

#include "frames/jpeg_framing.h"
#include "frames/raw_framing.h"

std::unique_ptr<FrameFinder> make_frame_finder(const Framing& framing) {
    if (framing.kind == FramingKind::jpeg) {
        return std::make_unique<JpegFraming>();
    }
    // One rule for what a framing may be: its text's. A sync word of none or a frame of no
    // pixels would find frames without end.
    const std::string text = framing_text(framing);
    if (parse_framing(text).framing != framing) {
        throw std::invalid_argument("a framing that cannot be: " + text);
    }
    return std::make_unique<RawFraming>(framing);
}
