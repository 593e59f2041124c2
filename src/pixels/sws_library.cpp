/*
 * Loads libswscale at run time and hands out its functions as one table, complete or not at all.
 */
#include "pixels/sws_library.h"

#include <optional>

#include "common/shared_library.h"

extern "C" {
#include <libavutil/macros.h>
#include <libswscale/version_major.h>
}

namespace {

// The major version comes from the headers compiled against, so the loaded functions match the
// types declared there.
constexpr char library_name[] = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);

}  // namespace

const char* sws_library_name() {
    return library_name;
}

const Sws* sws() {
    // Initialised once, even with several threads calling; a failed load is remembered too and not
    // tried again.
    static const std::optional<Sws> loaded = []() -> std::optional<Sws> {
        const SharedLibrary library(library_name);
        if (!library.opened()) {
            return std::nullopt;
        }
        Sws functions{};
        bool found = true;
        const auto get = [&](auto& function, const char* name) {
            found = library.get(function, name) && found;
        };
        get(functions.get_cached_context, "sws_getCachedContext");
        get(functions.scale, "sws_scale");
        get(functions.free_context, "sws_freeContext");
        if (!found) {
            return std::nullopt;
        }
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}
