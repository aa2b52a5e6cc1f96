// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/end_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler only writes the signal's number here; the event loop reads it.
int endPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onEndSignal(int sig) {
    // write() may change errno, and the interrupted code may be about to read its own, so the old
    // value is put back.
    const int saved = errno;
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(endPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    // The pipe outlives the object, so a later one reuses it. Its non-blocking ends keep the
    // handler from stalling on a full pipe and let readSignals() stop once it is empty.
    if (endPipe[0] < 0 && ::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default action
    notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &EndSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int sig : kEndSignals) {
        struct sigaction before {};
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(sig, &action, nullptr);
    }
}

EndSignals::~EndSignals() {
    if (!notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int sig : kEndSignals) {
        struct sigaction now {};
        // Only a signal still on this handler goes back to its default; one that was left ignored,
        // or was given another handler since, is not touched.
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == onEndSignal)
            ::sigaction(sig, &action, nullptr);
    }
}

void EndSignals::readSignals() {
    char bytes[16];
    ssize_t n;
    int last = 0;
    // Drains the pipe, so signals waiting together give one ended() with the last one written:
    // bytes 15 then 2 emit ended(2).
    while ((n = ::read(endPipe[0], bytes, sizeof bytes)) > 0)
        last = static_cast<unsigned char>(bytes[n - 1]);
    if (last)
        emit ended(last);
}
