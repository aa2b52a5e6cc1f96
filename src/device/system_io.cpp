#include "device/system_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUORAX_HAVE_PORT_IO 1
#endif

namespace {

int result(int rc) {
    return rc < 0 ? -errno : rc;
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
