#pragma once
// The adapters' libraries (libftdi1 with libusb, libgpiod) are opened when an adapter is first
// used, not at start-up: most starts use the parallel port, and a library linked in is mapped
// and relocated, and searched by every symbol look-up, at every start.

#include <string>

class SharedLibrary {
public:
    // Opens the library by its file name (a soname); see ok() and error(). It stays loaded for
    // the rest of the program's life, so no call made through it can outlive it.
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `fn` to the library's function `name` (it or one of its dependencies); a missing one
    // makes the library not ok.
    template <class F> void resolve(F& fn, const char* name) {
        fn = reinterpret_cast<F>(symbol(name));
    }

    bool ok() const { return failure.empty(); }
    // What went wrong, in the system's words ("libftdi1.so.2: cannot open shared object file").
    const std::string& error() const { return failure; }

private:
    void* symbol(const char* name);

    void* handle = nullptr;
    std::string failure;
};
