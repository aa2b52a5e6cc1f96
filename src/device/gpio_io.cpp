#include "device/gpio_io.h"

#include "device/shared_library.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <gpiod.h>

namespace {

constexpr char kGpioDevDir[] = "/dev/";
constexpr char kGpioChipPrefix[] = "gpiochip";

// Debian's libgpiod2 (libgpiod 1.6).
constexpr char kGpiodLibrary[] = "libgpiod.so.2";

// The calls made, looked up once, at the first GPIO adapter.
struct GpiodCalls {
    decltype(&::gpiod_chip_open_by_name) gpiod_chip_open_by_name = nullptr;
    decltype(&::gpiod_chip_open_by_label) gpiod_chip_open_by_label = nullptr;
    decltype(&::gpiod_chip_close) gpiod_chip_close = nullptr;
    decltype(&::gpiod_chip_name) gpiod_chip_name = nullptr;
    decltype(&::gpiod_chip_label) gpiod_chip_label = nullptr;
    decltype(&::gpiod_chip_num_lines) gpiod_chip_num_lines = nullptr;
    decltype(&::gpiod_chip_get_lines) gpiod_chip_get_lines = nullptr;
    decltype(&::gpiod_line_request_bulk_output) gpiod_line_request_bulk_output = nullptr;
    decltype(&::gpiod_line_set_value_bulk) gpiod_line_set_value_bulk = nullptr;
    decltype(&::gpiod_line_release_bulk) gpiod_line_release_bulk = nullptr;

    bool ok = false; // false: the library cannot be had; chips cannot be opened (-ELIBACC)
};

const GpiodCalls& gpiodCalls() {
    static const GpiodCalls calls = [] {
        static SharedLibrary library(kGpiodLibrary);
        GpiodCalls c;
        library.resolve(c.gpiod_chip_open_by_name, "gpiod_chip_open_by_name");
        library.resolve(c.gpiod_chip_open_by_label, "gpiod_chip_open_by_label");
        library.resolve(c.gpiod_chip_close, "gpiod_chip_close");
        library.resolve(c.gpiod_chip_name, "gpiod_chip_name");
        library.resolve(c.gpiod_chip_label, "gpiod_chip_label");
        library.resolve(c.gpiod_chip_num_lines, "gpiod_chip_num_lines");
        library.resolve(c.gpiod_chip_get_lines, "gpiod_chip_get_lines");
        library.resolve(c.gpiod_line_request_bulk_output, "gpiod_line_request_bulk_output");
        library.resolve(c.gpiod_line_set_value_bulk, "gpiod_line_set_value_bulk");
        library.resolve(c.gpiod_line_release_bulk, "gpiod_line_release_bulk");
        c.ok = library.ok();
        return c;
    }();
    return calls;
}

int lastError() {
    return errno ? -errno : -EIO;
}

class LibGpiod final : public GpioIo {
public:
    ~LibGpiod() override { close(); }

    std::vector<GpioChipInfo> chips() override {
        std::vector<GpioChipInfo> found;
        if (!ready())
            return found;
        DIR* dir = ::opendir(kGpioDevDir);
        if (!dir)
            return found;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(kGpioChipPrefix, 0) != 0)
                continue;
            GpioChipInfo info;
            info.name = name;
            errno = 0;
            if (gpiod_chip* chip = lib->gpiod_chip_open_by_name(name.c_str())) {
                info.label = lib->gpiod_chip_label(chip);
                info.lines = lib->gpiod_chip_num_lines(chip);
                lib->gpiod_chip_close(chip);
            } else {
                info.error = -lastError();
            }
            found.push_back(info);
        }
        ::closedir(dir);
        std::sort(found.begin(), found.end(), [](const GpioChipInfo& a, const GpioChipInfo& b) {
            return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
        });
        return found;
    }

    int openByName(const std::string& name) override {
        close();
        if (!ready())
            return -ELIBACC;
        errno = 0;
        chip = lib->gpiod_chip_open_by_name(name.c_str());
        return chip ? 0 : lastError();
    }
    int openByLabel(const std::string& label) override {
        close();
        if (!ready())
            return -ELIBACC;
        errno = 0;
        chip = lib->gpiod_chip_open_by_label(label.c_str());
        return chip ? 0 : lastError();
    }
    std::string chipName() const override { return chip ? lib->gpiod_chip_name(chip) : ""; }
    int lineCount() const override {
        return chip ? static_cast<int>(lib->gpiod_chip_num_lines(chip)) : 0;
    }

    int requestOutputs(const unsigned* offsets, int count, const char* consumer,
                       const int* values) override {
        if (!chip)
            return -ENODEV;
        releaseLines();
        gpiod_line_bulk_init(&bulk);
        errno = 0;
        if (lib->gpiod_chip_get_lines(chip, const_cast<unsigned*>(offsets),
                                      static_cast<unsigned>(count), &bulk) < 0)
            return lastError();
        errno = 0;
        if (lib->gpiod_line_request_bulk_output(&bulk, consumer, values) < 0)
            return lastError();
        requested = true;
        return 0;
    }

    int setValues(const int* values) override {
        if (!requested)
            return -ENODEV;
        errno = 0;
        return lib->gpiod_line_set_value_bulk(&bulk, values) < 0 ? lastError() : 0;
    }

    void close() override {
        releaseLines();
        if (chip)
            lib->gpiod_chip_close(chip);
        chip = nullptr;
    }

private:
    // The library, at the first look for chips or the first open: a chip named in the
    // settings costs nothing until it is used.
    bool ready() {
        if (!lib)
            lib = &gpiodCalls();
        return lib->ok;
    }

    void releaseLines() {
        if (requested)
            lib->gpiod_line_release_bulk(&bulk);
        requested = false;
    }

    const GpiodCalls* lib = nullptr; // set by ready(); a chip is open only when it is ok
    gpiod_chip* chip = nullptr;
    gpiod_line_bulk bulk{};
    bool requested = false;
};

} // namespace

std::unique_ptr<GpioIo> makeLibGpiodIo() {
    return std::make_unique<LibGpiod>();
}
