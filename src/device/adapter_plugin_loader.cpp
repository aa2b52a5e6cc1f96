// SPDX-License-Identifier: GPL-3.0-or-later
// makeLibFtdiIo() and makeLibGpiodIo() for the programs: the back-ends come from the adapters'
// plugin, opened once, at the first call on a seam.

#include "device/adapter_plugin.h"

#include "device/adapter_interface_hash.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Either both makers are set and error is empty, or both are null and error says why, so callers
// need only test the pointer they want.
struct Plugin {
    decltype(&quorax_adapters_new_ftdi_io) newFtdi = nullptr;
    decltype(&quorax_adapters_new_gpio_io) newGpio = nullptr;
    std::string error; // set when the plugin cannot be used
};

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink does not end the text with a zero, so its length has to come from n.
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Gives null when the plugin lacks the name; the caller has to check before calling through it.
template <class F> F symbol(void* handle, const char* name) {
    return reinterpret_cast<F>(::dlsym(handle, name));
}

// The first characters of an interface hash, enough to tell two apart in a message.
std::string shortHash(const char* hash) {
    return std::string(hash).substr(0, 12);
}

Plugin open(const std::string& path) {
    Plugin p;
    // Lazy binding would leave a missing library function to fail in the middle of a transfer.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        p.error = text ? text : path + ": cannot be opened";
        return p;
    }
    // A plain C call, safe whatever the plugin was made from; nothing else of it is called
    // unless the hash matches.
    const auto hash =
        symbol<decltype(&quorax_adapters_interface_hash)>(handle, "quorax_adapters_interface_hash");
    const char* theirs = hash ? hash() : nullptr;
    if (!theirs || std::strcmp(theirs, kAdapterInterfaceHash) != 0) {
        p.error = path + ": made for another version of quorax (its adapter interface " +
                  (theirs ? shortHash(theirs) : std::string("has no hash")) + ", the program's " +
                  shortHash(kAdapterInterfaceHash) + ")";
        ::dlclose(handle);
        return p;
    }
    // Never closed from here on: objects made by it live until the program ends.
    p.newFtdi = symbol<decltype(p.newFtdi)>(handle, "quorax_adapters_new_ftdi_io");
    p.newGpio = symbol<decltype(p.newGpio)>(handle, "quorax_adapters_new_gpio_io");
    if (!p.newFtdi || !p.newGpio) {
        p = Plugin{};
        p.error = path + ": not the adapters' plugin";
    }
    return p;
}

// The places an installed program and one in the build tree look, in that order; when neither
// has the file, the message names both.
Plugin find() {
    const std::string folder = programFolder();
    if (folder.empty())
        return {nullptr, nullptr, "the program's own folder is not known (/proc/self/exe)"};
    const std::string installed =
        std::filesystem::path(folder + "/" QUORAX_ADAPTERS_FROM_BINDIR).lexically_normal();
    const std::string beside = folder + "/" + kAdapterPluginFile;
    std::string tried;
    for (const std::string& path : {installed, beside}) {
        if (::access(path.c_str(), F_OK) == 0)
            return open(path);
        tried += (tried.empty() ? "" : "; ") + path + ": " + std::strerror(ENOENT);
    }
    return {nullptr, nullptr, tried};
}

const Plugin& plugin() {
    // The search runs once, at the first call, and concurrent first calls wait for it. A failure
    // is kept as well, so a plugin put in place later is found only by a new start of the program.
    static const Plugin found = find();
    return found;
}

// Stand-ins when the plugin cannot be used: every call fails with -ELIBACC, and the ports
// report adapterPluginError().
class NoFtdi final : public FtdiIo {
public:
    int list(uint16_t, uint16_t, std::vector<FtdiDeviceInfo>&) override { return -ELIBACC; }
    int open(uint16_t, uint16_t, const std::string&) override { return -ELIBACC; }
    int setBaudrate(int) override { return -ELIBACC; }
    int setBitmode(uint8_t, uint8_t) override { return -ELIBACC; }
    int purgeInput() override { return -ELIBACC; }
    int write(const uint8_t*, int) override { return -ELIBACC; }
    int read(uint8_t*, int) override { return -ELIBACC; }
    void close() override {}
    std::string errorText() const override { return adapterPluginError(); }
};

class NoGpio final : public GpioIo {
public:
    // This call has no error code to return, so a missing plugin shows as an empty list; the open
    // calls are the ones that report the failure.
    std::vector<GpioChipInfo> chips() override { return {}; }
    int openByName(const std::string&) override { return -ELIBACC; }
    int openByLabel(const std::string&) override { return -ELIBACC; }
    std::string chipName() const override { return {}; }
    int lineCount() const override { return 0; }
    int requestOutputs(const unsigned*, int, const char*, const int*) override { return -ELIBACC; }
    int setValues(const int*) override { return -ELIBACC; }
    void close() override {}
};

// The seams makeLibFtdiIo() and makeLibGpiodIo() hand out: the plugin is looked for at their
// first call, so that setting up a port (at start-up, say) loads none of the libraries.
class LazyFtdi final : public FtdiIo {
public:
    int list(uint16_t vendor, uint16_t product, std::vector<FtdiDeviceInfo>& out) override {
        return io().list(vendor, product, out);
    }
    int open(uint16_t vendor, uint16_t product, const std::string& serial) override {
        return io().open(vendor, product, serial);
    }
    int setBaudrate(int rate) override { return io().setBaudrate(rate); }
    int setBitmode(uint8_t mask, uint8_t mode) override { return io().setBitmode(mask, mode); }
    bool highSpeedClock() const override { return io().highSpeedClock(); }
    int setLatency(int milliseconds) override { return io().setLatency(milliseconds); }
    int purgeInput() override { return io().purgeInput(); }
    int write(const uint8_t* data, int size) override { return io().write(data, size); }
    int read(uint8_t* data, int size) override { return io().read(data, size); }
    int readPins(uint8_t* pins) override { return io().readPins(pins); }
    void close() override {
        if (real)
            real->close();
    }
    std::string errorText() const override { return io().errorText(); }

private:
    FtdiIo& io() const {
        if (!real) {
            if (const auto make = plugin().newFtdi)
                real.reset(make());
            if (!real)
                real = std::make_unique<NoFtdi>();
        }
        return *real;
    }
    mutable std::unique_ptr<FtdiIo> real;
};

class LazyGpio final : public GpioIo {
public:
    std::vector<GpioChipInfo> chips() override { return io().chips(); }
    int openByName(const std::string& name) override { return io().openByName(name); }
    int openByLabel(const std::string& label) override { return io().openByLabel(label); }
    std::string chipName() const override { return io().chipName(); }
    int lineCount() const override { return io().lineCount(); }
    int requestOutputs(const unsigned* offsets, int count, const char* consumer,
                       const int* values) override {
        return io().requestOutputs(offsets, count, consumer, values);
    }
    int setValues(const int* values) override { return io().setValues(values); }
    int requestInput(unsigned offset, const char* consumer) override {
        return io().requestInput(offset, consumer);
    }
    int readInput() override { return io().readInput(); }
    void close() override {
        if (real)
            real->close();
    }

private:
    GpioIo& io() const {
        if (!real) {
            if (const auto make = plugin().newGpio)
                real.reset(make());
            if (!real)
                real = std::make_unique<NoGpio>();
        }
        return *real;
    }
    mutable std::unique_ptr<GpioIo> real;
};

} // namespace

std::string adapterPluginError() {
    return plugin().error;
}

std::string adapterSupportMissing() {
    const std::string why = adapterPluginError();
    // The reason in parentheses is left out when the plugin did load.
    return "The adapter support could not be loaded" + (why.empty() ? "" : " (" + why + ")");
}

std::string adapterPluginProblem(const std::string& path) {
    return open(path).error;
}

std::unique_ptr<FtdiIo> makeLibFtdiIo() {
    return std::make_unique<LazyFtdi>();
}

std::unique_ptr<GpioIo> makeLibGpiodIo() {
    return std::make_unique<LazyGpio>();
}
