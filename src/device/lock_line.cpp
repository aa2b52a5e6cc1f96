// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/lock_line.h"

#include <algorithm>
#include <chrono>
#include <strings.h>
#include <thread>

const char* statusInputName(int bit) {
    for (const StatusInput& s : kStatusInputs)
        if (s.bit == bit)
            return s.name;
    return nullptr;
}

int statusInputBit(const std::string& name) {
    for (const StatusInput& s : kStatusInputs)
        if (strcasecmp(s.name, name.c_str()) == 0)
            return s.bit;
    return kNoLockLine;
}

LockReading waitForLock(const std::function<LockReading()>& read, int timeoutMs) {
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        LockReading r = read();
        if (r.state != LockState::Unlocked)
            return r;
        if (steady_clock::now() >= until) {
            r.reason = "the chip did not lock within " + std::to_string(timeoutMs) + " ms";
            return r;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

const char* lockStateName(LockState s) {
    switch (s) {
    case LockState::Locked:
        return "locked";
    case LockState::Unlocked:
        return "unlocked";
    case LockState::Unknown:
        break;
    }
    return "unknown";
}

const char* lockPolarityName(bool activeLow) {
    return activeLow ? "active low" : "active high";
}

std::string statusInputLineName(int bit, bool activeLow) {
    for (const StatusInput& s : kStatusInputs)
        if (s.bit == bit)
            return std::string(s.name) + " (status input, pin " + std::to_string(s.pin) + ", " +
                   lockPolarityName(activeLow) + ")";
    return {};
}

std::string lockLineText(const LockReading& r) {
    if (r.line.empty())
        return r.reason.empty() ? "not read yet" : r.reason;
    if (!r.high)
        return r.line + ": not read: " + (r.reason.empty() ? "not read yet" : r.reason);
    std::string text = r.line + ": " + (*r.high ? "high" : "low") + " -> " + lockStateName(r.state);
    if (!r.reason.empty())
        text += " (" + r.reason + ")";
    return text;
}
