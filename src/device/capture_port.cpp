#include "device/capture_port.h"

#include "device/device_constants.h"
#include "device/port_error.h"
#include "device/waveform.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kAddressChars = 7; // "0x0378:"
constexpr int kCharsPerByte = 3; // " 04"

// " 00" to " ff": a sample's three characters, copied at once (a transfer has up to 90).
constexpr auto kSampleTexts = [] {
    std::array<std::array<char, kCharsPerByte>, 256> texts{};
    for (unsigned v = 0; v < 256; ++v)
        texts[v] = {' ', kHexDigits[v >> 4], kHexDigits[v & 0xf]};
    return texts;
}();

char* putHex(char* out, unsigned value, int digits) {
    for (int d = digits - 1; d >= 0; --d)
        *out++ = kHexDigits[(value >> (4 * d)) & 0xf];
    return out;
}

} // namespace

CapturePort::CapturePort(std::string path) : filePath(std::move(path)) {}

CapturePort::~CapturePort() {
    closeFile();
}

void CapturePort::closeFile() {
    for (int* f : {&fd, &watch}) {
        if (*f >= 0)
            ::close(*f);
        *f = -1;
    }
}

// Watches the file for a change of its link count, so that a transfer need not ask the file
// system each time whether the file was deleted. Without a watch every transfer asks.
void CapturePort::watchFile() {
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && ::inotify_add_watch(watch, filePath.c_str(),
                                          IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(watch);
        watch = -1;
    }
}

// True when the open file was deleted: the next transfer creates it afresh.
bool CapturePort::fileDeleted() {
    if (watch >= 0) {
        // An unlink, chmod, rename and the like queue an event; no event, no change.
        alignas(inotify_event) char events[4096];
        bool changed = false;
        while (::read(watch, events, sizeof events) > 0)
            changed = true;
        if (!changed)
            return false;
    }
    struct stat st {};
    return ::fstat(fd, &st) < 0 || st.st_nlink == 0;
}

PortResult CapturePort::write(uint16_t address, const uint16_t* samples, int count) {
    if (count < 0)
        count = 0;
    if (count > Waveform::kSampleCount)
        count = Waveform::kSampleCount;
    char line[kAddressChars + kCharsPerByte * Waveform::kSampleCount + 1];
    char* out = line;
    *out++ = '0';
    *out++ = 'x';
    out = putHex(out, address, 4);
    *out++ = ':';
    for (int s = 0; s < count; ++s) {
        std::memcpy(out, kSampleTexts[samples[s] & 0xffu].data(), kCharsPerByte);
        out += kCharsPerByte;
    }
    *out++ = '\n';

    const auto failure = [&](int err) {
        return portFailure(address, "capture file " + filePath, std::strerror(err),
                           std::string("Point ") + kCaptureEnvVar +
                               " at a file in a writable folder.");
    };
    // The file stays open between transfers; one append per transfer goes straight to it, so
    // readers see whole lines at once. A file deleted meanwhile is created afresh.
    if (fd >= 0 && fileDeleted())
        closeFile();
    if (fd < 0) {
        // Only a regular file: opening a FIFO waits for a reader, a device does what it likes.
        // Look before opening, and open without waiting in case the name changed in between.
        const auto notRegular = [&] {
            return portFailure(address, "capture file " + filePath, "it is not a regular file",
                               std::string("Point ") + kCaptureEnvVar +
                                   " at a regular file, or at a new one in a writable folder.");
        };
        struct stat st {};
        if (::stat(filePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return notRegular();
        fd = ::open(filePath.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd < 0)
            return errno == ENXIO || errno == EISDIR ? notRegular() : failure(errno);
        if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
            closeFile();
            return notRegular();
        }
        watchFile();
        // Deleted between the open and the watch, the name may now be another file's, and the
        // watch with it: without the watch, the next transfer sees the deletion.
        if (watch >= 0 && (::fstat(fd, &st) < 0 || st.st_nlink == 0)) {
            ::close(watch);
            watch = -1;
        }
    }
    const char* next = line;
    while (next < out) {
        const ssize_t written = ::write(fd, next, out - next);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int err = written < 0 ? errno : EIO;
            closeFile(); // the next transfer tries afresh
            return failure(err);
        }
        next += written;
    }
    return {};
}
