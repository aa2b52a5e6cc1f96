// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/capture_port.h"

#include "device/device_constants.h"
#include "device/port_error.h"
#include "device/waveform.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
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

// Counts the SIGIO signals this process receives, those of every capture port's watch among
// them: a port that finds the count unchanged knows its watch has queued nothing since it
// last read it.
std::atomic<unsigned> signalledEvents{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "bumped from a signal handler");
struct sigaction previousSigio {};

void onSigio(int sig, siginfo_t* info, void* context) {
    signalledEvents.fetch_add(1, std::memory_order_relaxed);
    // Whoever else asked for SIGIO before still hears of theirs.
    if (previousSigio.sa_flags & SA_SIGINFO) {
        if (previousSigio.sa_sigaction)
            previousSigio.sa_sigaction(sig, info, context);
    } else if (previousSigio.sa_handler != SIG_DFL && previousSigio.sa_handler != SIG_IGN) {
        previousSigio.sa_handler(sig);
    }
}

bool sigioHandled() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onSigio;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGIO, &action, &previousSigio) == 0;
    }();
    if (!installed)
        return false;
    // A thread that blocks the signal would leave it pending and its count unchanged.
    sigset_t blocked;
    return ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && !sigismember(&blocked, SIGIO);
}

// Makes the watch raise SIGIO in this thread whenever it queues an event. The kernel raises
// it before the change that queued the event returns, so by the time anything that follows
// that change reaches this thread (a poke sent after an rm, say) the count has moved.
bool signalEvents(int watch) {
    if (!sigioHandled())
        return false;
    const f_owner_ex owner{F_OWNER_TID, ::gettid()};
    const int flags = ::fcntl(watch, F_GETFL);
    return flags >= 0 && ::fcntl(watch, F_SETOWN_EX, &owner) == 0 &&
           ::fcntl(watch, F_SETFL, flags | O_ASYNC) == 0;
}

// This thread's number. A thread's pthread_t, and its kernel id, may be given to a thread made
// after it ends, which would then pass for the owner while the signals went to the dead one.
uint64_t threadNumber() {
    static std::atomic<uint64_t> last{0};
    thread_local const uint64_t number = ++last;
    return number;
}

// Reads all the watch has queued; true if there was anything.
bool drainWatch(int watch) {
    alignas(inotify_event) char events[4096];
    bool changed = false;
    while (::read(watch, events, sizeof events) > 0)
        changed = true;
    return changed;
}

std::function<void()> releaseHook;

void closeDescriptor(int fd, const std::function<void()>& hook) {
    if (hook)
        hook();
    ::close(fd);
}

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
    if (watch >= 0)
        ::close(watch);
    watch = -1;
    if (fd >= 0) {
        struct stat st {};
        // The last close of a deleted file frees its blocks, seconds for a big one: that runs
        // on a thread of its own, so the transfer (and a poke's reply) need not wait for it.
        bool aside = false;
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            try {
                std::thread(closeDescriptor, fd, releaseHook).detach();
                aside = true;
            } catch (const std::system_error&) {
            }
        }
        if (!aside)
            closeDescriptor(fd, releaseHook);
    }
    fd = -1;
}

// Watches the file for a change of its link count, so that a transfer need not ask the file
// system each time whether the file was deleted. Without a watch every transfer asks.
void CapturePort::watchFile() {
    owner = 0;
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && ::inotify_add_watch(watch, filePath.c_str(),
                                          IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(watch);
        watch = -1;
    }
    if (watch >= 0 && signalEvents(watch)) {
        owner = threadNumber();
        eventsSeen = signalledEvents.load(std::memory_order_relaxed);
        // An event the same as the last unread one is folded into it without a signal, so
        // nothing may stay unread: what came before the signals were on is read out now.
        drainWatch(watch);
    }
}

// True when the open file was deleted: the next transfer creates it afresh.
bool CapturePort::fileDeleted() {
    if (watch >= 0) {
        if (owner != 0 && owner == threadNumber()) {
            // No signal since the last read: the watch has queued nothing, no system call.
            const unsigned events = signalledEvents.load(std::memory_order_relaxed);
            if (events == eventsSeen)
                return false;
            eventsSeen = events; // before the read: an event after it signals afresh
        }
        // An unlink, chmod, rename and the like queue an event; no event, no change.
        if (!drainWatch(watch))
            return false;
    }
    struct stat st {};
    return ::fstat(fd, &st) < 0 || st.st_nlink == 0;
}

namespace {

PortResult captureFailure(uint16_t address, const std::string& path, int err) {
    return portFailure(address, "capture file " + path, std::strerror(err),
                       std::string("Point ") + kCaptureEnvVar + " at a file in a writable folder.");
}

} // namespace

PortResult CapturePort::prepare(uint16_t address) {
    const auto failure = [&](int err) { return captureFailure(address, filePath, err); };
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
    return {};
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

    const auto failure = [&](int err) { return captureFailure(address, filePath, err); };
    if (PortResult opened = prepare(address); !opened.ok)
        return opened;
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

void capture_port_testing::setReleaseHook(std::function<void()> hook) {
    releaseHook = std::move(hook);
}
