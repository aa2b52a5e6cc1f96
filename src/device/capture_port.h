// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/port_output.h"

#include <cstdint>
#include <functional>
#include <string>

// Stand-in for a machine without a parallel port: each transfer appends one line
// "0x0378: 04 06 06 04 ..." to a file, written through to the file before write() returns.
class CapturePort : public PortOutput {
public:
    explicit CapturePort(std::string path);
    ~CapturePort() override;
    CapturePort(const CapturePort&) = delete;
    CapturePort& operator=(const CapturePort&) = delete;

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;
    // Opens (or creates) the capture file, writing nothing.
    PortResult prepare(uint16_t address) override;

    const std::string& path() const { return filePath; }

private:
    void closeFile();
    void watchFile();
    bool fileDeleted();

    std::string filePath;
    int fd = -1;
    int watch = -1; // inotify on the file, or -1
    // The watch raises SIGIO in the thread that opened the file when it has news, so that
    // thread's transfers read it only then; other threads' transfers read it every time.
    uint64_t owner = 0;      // that thread, by a number no later thread is given; 0: none
    unsigned eventsSeen = 0; // the count of signalled events when this watch was last read
};

namespace capture_port_testing {
// Runs on the thread that closes a capture file's descriptor, just before the close, so that
// a test can see where and when that happens. nullptr removes it.
void setReleaseHook(std::function<void()> hook);
} // namespace capture_port_testing
