/*
 * Opens a library at run time and looks up its functions, keeping the failure text that turns ok()
 * false.
 */
#include "device/shared_library.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const char* soname) {
    handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        failure = text ? text : std::string(soname) + ": cannot be opened";
    }
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle)
        return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle, name);
    // The first failure is kept; later missing names do not replace it.
    if (!found && failure.empty()) {
        const char* text = ::dlerror();
        failure = text ? text : std::string(name) + ": not found";
    }
    return found;
}
