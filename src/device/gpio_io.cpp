// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/adapter_plugin.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <gpiod.h>

namespace {

// Implements the GpioIo seam on libgpiod: it lists the GPIO chips under /dev, opens one by name or
// label, and holds a set of output lines and one input line on it. A chip must be open before
// lines are requested, and lines must be requested before they are set or read; otherwise those
// calls return -ENODEV. The outputs form one bulk that setValues() drives in a single call, while
// the input is requested and released on its own. Opening another chip first gives up everything
// held on the old one.
constexpr char kGpioDevDir[] = "/dev/";
constexpr char kGpioChipPrefix[] = "gpiochip";

// libgpiod leaves the reason for a failure in errno, so callers clear errno first, lest an older
// error be reported. If it is still 0, -EIO stands in, so that a failure is never returned as 0,
// which means success.
int lastError() {
    return errno ? -errno : -EIO;
}

class LibGpiod final : public GpioIo {
public:
    ~LibGpiod() override { close(); }

    std::vector<GpioChipInfo> chips() override {
        std::vector<GpioChipInfo> found;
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
            if (gpiod_chip* chip = gpiod_chip_open_by_name(name.c_str())) {
                // The label belongs to the chip object, so it is copied into info before the chip
                // is closed.
                info.label = gpiod_chip_label(chip);
                info.lines = gpiod_chip_num_lines(chip);
                gpiod_chip_close(chip);
            } else {
                // GpioChipInfo holds a plain errno, so the sign is turned back: -13 becomes 13
                // (EACCES). The chip still goes into the list.
                info.error = -lastError();
            }
            found.push_back(info);
        }
        ::closedir(dir);
        // Shorter names first keeps the numbers in order: gpiochip2 comes before gpiochip10, which
        // plain text order would reverse.
        std::sort(found.begin(), found.end(), [](const GpioChipInfo& a, const GpioChipInfo& b) {
            return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
        });
        return found;
    }

    int openByName(const std::string& name) override {
        close();
        errno = 0;
        chip = gpiod_chip_open_by_name(name.c_str());
        // -ENOENT from here is what sends GpioPort::openChip() on to openByLabel().
        return chip ? 0 : lastError();
    }
    int openByLabel(const std::string& label) override {
        close();
        errno = 0;
        chip = gpiod_chip_open_by_label(label.c_str());
        return chip ? 0 : lastError();
    }
    std::string chipName() const override { return chip ? gpiod_chip_name(chip) : ""; }
    int lineCount() const override {
        return chip ? static_cast<int>(gpiod_chip_num_lines(chip)) : 0;
    }

    int requestOutputs(const unsigned* offsets, int count, const char* consumer,
                       const int* values) override {
        if (!chip)
            return -ENODEV;
        // Must come before the bulk is reset, because the bulk holds the handles needed to release
        // the old request.
        releaseLines();
        gpiod_line_bulk_init(&bulk);
        errno = 0;
        if (gpiod_chip_get_lines(chip, const_cast<unsigned*>(offsets), static_cast<unsigned>(count),
                                 &bulk) < 0)
            return lastError();
        errno = 0;
        if (gpiod_line_request_bulk_output(&bulk, consumer, values) < 0)
            return lastError();
        // Set only after success, so releaseLines() does not try to release lines that were not
        // obtained.
        requested = true;
        return 0;
    }

    int setValues(const int* values) override {
        if (!requested)
            return -ENODEV;
        errno = 0;
        return gpiod_line_set_value_bulk(&bulk, values) < 0 ? lastError() : 0;
    }

    int requestInput(unsigned offset, const char* consumer) override {
        if (!chip)
            return -ENODEV;
        releaseInput();
        errno = 0;
        gpiod_line* line = gpiod_chip_get_line(chip, offset);
        if (!line)
            return lastError();
        errno = 0;
        if (gpiod_line_request_input(line, consumer) < 0)
            return lastError();
        input = line;
        return 0;
    }

    int readInput() override {
        if (!input)
            return -ENODEV;
        errno = 0;
        const int v = gpiod_line_get_value(input);
        return v < 0 ? lastError() : v;
    }

    void close() override {
        // Lines go before the chip, because gpiod_chip_close() frees the line objects that input
        // and bulk point to.
        releaseInput();
        releaseLines();
        if (chip)
            gpiod_chip_close(chip);
        chip = nullptr;
    }

private:
    void releaseInput() {
        if (input)
            gpiod_line_release(input);
        input = nullptr;
    }
    void releaseLines() {
        if (requested)
            gpiod_line_release_bulk(&bulk);
        requested = false;
    }

    gpiod_chip* chip = nullptr;
    // Its contents count only while requested is true.
    gpiod_line_bulk bulk{};
    bool requested = false;
    // Non-null only while the line is held; the object belongs to the chip.
    gpiod_line* input = nullptr;
};

} // namespace

GpioIo* newLibGpiodIo() {
    return new LibGpiod();
}
