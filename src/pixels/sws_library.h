#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

// libswscale, opened when first asked for: linked, it and what libavutil pulls in (VA-API, VDPAU,
// OpenCL, OpenMP: a dozen libraries) would be mapped at every start of the programs, for raw
// frames and clips that most runs never show or make. Safe on any thread.
const char* sws_library_name();

// The functions the raw frames' converter and the clip writer call.
struct Sws {
    decltype(&sws_getCachedContext) get_cached_context;
    decltype(&sws_scale) scale;
    decltype(&sws_freeContext) free_context;
};

// The functions, or null when the library does not load or lacks one of them.
const Sws* sws();
