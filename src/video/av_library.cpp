#include "video/av_library.h"

#include <dlfcn.h>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/macros.h>
}

namespace {

constexpr char library_name[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

void* library() {
    static void* const handle = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

}  // namespace

const char* av_library_name() {
    return library_name;
}

void* av_symbol(const char* name) {
    void* handle = library();
    return handle == nullptr ? nullptr : dlsym(handle, name);
}
