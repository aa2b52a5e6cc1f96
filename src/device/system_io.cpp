// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/system_io.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUORAX_HAVE_PORT_IO 1
#endif

namespace {

int result(int rc) {
    return rc < 0 ? -errno : rc;
}

// The timer's signal, sent to the waiting thread only; its handler just notes that it came, so
// the blocked call returns with EINTR.
constexpr int kWakeSignal = SIGALRM;
volatile sig_atomic_t wakeFired = 0;

void onWake(int) {
    wakeFired = 1;
}

class LinuxIo final : public SystemIo {
public:
    int open(const char* path, int flags) override { return result(::open(path, flags)); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return result(::ioctl(fd, request, arg));
    }
    int close(int fd) override { return result(::close(fd)); }
    int ioperm(unsigned long from, unsigned long num, int turnOn) override {
#ifdef QUORAX_HAVE_PORT_IO
        return result(::ioperm(from, num, turnOn));
#else
        (void)from, (void)num, (void)turnOn;
        return -ENOSYS;
#endif
    }
    int claim(int fd, int waitMs) override {
        return callWithin(waitMs, [&] { return result(::ioctl(fd, PPCLAIM)); });
    }
    int inb(unsigned short port) override {
#ifdef QUORAX_HAVE_PORT_IO
        return ::inb(port);
#else
        (void)port;
        return -ENOSYS;
#endif
    }
    void outb(unsigned char value, unsigned short port) override {
#ifdef QUORAX_HAVE_PORT_IO
        ::outb(value, port);
#else
        (void)value, (void)port;
#endif
    }
};

} // namespace

SystemIo& systemIo() {
    static LinuxIo io;
    return io;
}

int callWithin(int waitMs, const std::function<int()>& call) {
    struct sigaction wake {
    }, previous{};
    wake.sa_handler = onWake;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0; // no SA_RESTART: the waiting call must come back
    sigset_t only, savedMask;
    sigemptyset(&only);
    sigaddset(&only, kWakeSignal);
    pthread_sigmask(SIG_BLOCK, &only, &savedMask);
    sigaction(kWakeSignal, &wake, &previous);

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kWakeSignal;
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    timer_t timer{};
    const bool armed = ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    if (armed) {
        // Repeats, in case the first signal comes before the call has started to wait.
        itimerspec spec{};
        spec.it_value.tv_sec = waitMs / 1000;
        spec.it_value.tv_nsec = (waitMs % 1000) * 1000000L + 1;
        spec.it_interval = spec.it_value;
        ::timer_settime(timer, 0, &spec, nullptr);
    }
    wakeFired = 0;
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);

    int rc = call();
    while (rc == -EINTR && !wakeFired)
        rc = call();
    if (rc == -EINTR)
        rc = -ETIMEDOUT;

    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    if (armed)
        ::timer_delete(timer);
    // A signal that came after the call finished must not reach the previous handler.
    const timespec now{};
    while (::sigtimedwait(&only, nullptr, &now) == kWakeSignal) {
    }
    sigaction(kWakeSignal, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    return rc;
}
