#include "frames/frame_finder.h"

#include "frames/jpeg_framing.h"

std::unique_ptr<FrameFinder> make_frame_finder(Framing framing) {
    switch (framing) {
        case Framing::jpeg:
            break;
    }
    return std::make_unique<JpegFraming>();
}
