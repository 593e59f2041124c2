#pragma once

#include <dlfcn.h>

#include <string>

// A library opened by name (or path) when first needed rather than linked, kept open for the rest
// of the process, and its functions looked up by name.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* name) : handle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
        if (handle == nullptr) {
            failure = dlerror();
        }
    }

    bool opened() const { return handle != nullptr; }
    // Why it did not open: the loader's own words.
    const std::string& open_failure() const { return failure; }
    // Sets `function` to the library's function `name`; false, and null, when it has none.
    template <typename Function>
    bool get(Function& function, const char* name) const {
        function = handle == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }

private:
    void* handle;
    std::string failure;
};
