#pragma once

#include <type_traits>

// libavformat, opened when first asked for: linked, it and the codec libraries it pulls in (over
// a hundred) would be loaded and bound at every start of the programs, which tripled the start
// of ostrell-capture, for runs that mostly write no video. Its dependencies (libavcodec,
// libavutil) are searched through its handle too. Safe on any thread.
const char* av_library_name();
// The function named `name`, or null when the library does not load or lacks it.
void* av_symbol(const char* name);

// Sets `function` to the function named `name`; false when there is none.
template <typename Function>
bool load_av_function(Function& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<Function>>(av_symbol(name));
    return function != nullptr;
}
