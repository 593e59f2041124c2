#pragma once

#include <dlfcn.h>

// A library opened by name when first needed rather than linked, kept open for the rest of the
// process, and its functions looked up by name.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* name) : handle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

    bool opened() const { return handle != nullptr; }
    // Sets `function` to the library's function `name`; false, and null, when it has none.
    template <typename Function>
    bool get(Function& function, const char* name) const {
        function = handle == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }

private:
    void* handle;
};
