#include "pixels/sws_library.h"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

extern "C" {
#include <libavutil/macros.h>
#include <libswscale/version_major.h>
}

namespace {

constexpr char library_name[] = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);

}  // namespace

const char* sws_library_name() {
    return library_name;
}

const Sws* sws() {
    static const std::optional<Sws> loaded = []() -> std::optional<Sws> {
        void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return std::nullopt;
        }
        Sws functions{};
        bool found = true;
        const auto get = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            found = found && function != nullptr;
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
