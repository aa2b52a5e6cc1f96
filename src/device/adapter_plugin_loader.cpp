// makeLibFtdiIo() and makeLibGpiodIo() for the programs: the back-ends come from the adapters'
// plugin, opened once, at the first call.

#include "device/adapter_plugin.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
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

Plugin open(const std::string& path) {
    Plugin p;
    // Lazy binding would leave a missing library function to fail in the middle of a transfer.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        p.error = text ? text : path + ": cannot be opened";
        return p;
    }
    // Never closed: objects made by it live until the program ends.
    const auto interface =
        symbol<decltype(&quorax_adapters_interface)>(handle, "quorax_adapters_interface");
    // Checked before any maker is looked up: objects built for another FtdiIo or GpioIo could have
    // a different layout of virtual functions, and calling them would go astray. A library without
    // the function at all gets the same message.
    if (!interface || interface() != kAdapterPluginInterface) {
        p.error = path + ": made for another version of quorax";
        return p;
    }
    p.newFtdi = symbol<decltype(p.newFtdi)>(handle, "quorax_adapters_new_ftdi_io");
    p.newGpio = symbol<decltype(p.newGpio)>(handle, "quorax_adapters_new_gpio_io");
    if (!p.newFtdi || !p.newGpio) {
        // Clears the one maker that may have been found, so that a half-complete plugin yields
        // neither.
        p = Plugin{};
        p.error = path + ": not the adapters' plugin";
    }
    return p;
}

Plugin find() {
    const std::string folder = programFolder();
    if (folder.empty())
        return {nullptr, nullptr, "the program's own folder is not known (/proc/self/exe)"};
    const std::string installed = folder + "/" QUORAX_ADAPTERS_FROM_BINDIR;
    const std::string beside = folder + "/" + kAdapterPluginFile;
    // The first file that exists decides. If the installed plugin is there but fails to load, the
    // one beside the program is not tried, and the error reported is the installed one's.
    for (const std::string& path : {installed, beside})
        if (::access(path.c_str(), F_OK) == 0)
            return open(path);
    // With neither file present the message names the installed path, as in "<path>: No such file
    // or directory".
    return {nullptr, nullptr, installed + ": " + std::strerror(ENOENT)};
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

} // namespace

std::string adapterPluginError() {
    return plugin().error;
}

std::string adapterSupportMissing() {
    const std::string why = adapterPluginError();
    // The reason in parentheses is left out when the plugin did load.
    return "The adapter support could not be loaded" + (why.empty() ? "" : " (" + why + ")");
}

std::unique_ptr<FtdiIo> makeLibFtdiIo() {
    if (const auto make = plugin().newFtdi)
        if (FtdiIo* io = make())
            return std::unique_ptr<FtdiIo>(io);
    return std::make_unique<NoFtdi>();
}

std::unique_ptr<GpioIo> makeLibGpiodIo() {
    if (const auto make = plugin().newGpio)
        if (GpioIo* io = make())
            return std::unique_ptr<GpioIo>(io);
    return std::make_unique<NoGpio>();
}
