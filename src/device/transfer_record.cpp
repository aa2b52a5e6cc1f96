// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/transfer_record.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Copies a UTF-8 string into a fixed buffer, cut to fit between characters and always
// terminated.
template <int N> void copyText(char (&to)[N], const char* from, size_t length) {
    size_t n = std::min(length, static_cast<size_t>(N - 1));
    if (n < length)
        while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xc0) == 0x80)
            --n; // from[n] continues a character: leave that character out
    std::memcpy(to, from, n);
    to[n] = '\0';
}

int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

int64_t transferClockNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

int firstLineWithRole(const TransferEntry& e, uint16_t role) {
    for (int i = 0; i < kLineCount; ++i)
        if (e.lineRole[i] == role)
            return i;
    return -1;
}

} // namespace

const char* transferSourceName(TransferSource source) {
    switch (source) {
    case TransferSource::Send:
        return "Send";
    case TransferSource::SendAll:
        return "Send All";
    case TransferSource::Poke:
        return "poke";
    case TransferSource::Load:
        return "settings load";
    case TransferSource::Plan:
        return "frequency plan";
    case TransferSource::Scpi:
        return "SCPI";
    case TransferSource::Sweep:
        return "sweep";
    case TransferSource::Other:
        break;
    }
    return "other";
}

// The ring (about 700 KB) is allocated once, here, as zeroed memory that the system hands out
// untouched: a start that makes no transfer never touches those pages. add() only copies, and
// it writes every field a reader looks at before the entry counts as held.
// Zeroed storage holds valid entries (all zero, no text) without a constructor run.
static_assert(std::is_aggregate_v<TransferEntry> && std::is_trivially_copyable_v<TransferEntry>);

TransferRecord::TransferRecord()
    : ring(static_cast<TransferEntry*>(std::calloc(kCapacity, sizeof(TransferEntry)))) {
    if (!ring)
        throw std::bad_alloc();
}

void TransferRecord::add(const TransferOrigin& origin, uint32_t value, int bits, const Tport& port,
                         const uint16_t* samples, int sampleCount, bool written,
                         const PortResult& result, int64_t startNs) {
    int slot;
    if (count < kCapacity) {
        slot = (first + count) % kCapacity;
        ++count;
    } else {
        slot = first;
        first = (first + 1) % kCapacity;
    }
    TransferEntry& e = ring[slot];
    e.serial = ++recorded;
    e.timeUs = nowUs();
    e.startNs = startNs ? startNs : transferClockNs();
    e.source = origin.source;
    if (origin.item)
        copyText(e.item, origin.item, std::strlen(origin.item));
    else
        e.item[0] = '\0';
    e.sweepStep = origin.sweepStep;
    e.stepDeadlineUs = origin.stepDeadlineUs;
    e.stepStartUs = origin.stepStartUs;
    e.value = value;
    e.bits = bits;
    e.portAddress = port.portAddress;
    e.written = written;
    e.ok = result.ok;
    if (!result.ok)
        copyText(e.error, result.message.data(), result.message.size());
    std::memcpy(e.lineRole, port.lineRole, sizeof e.lineRole);
    e.sampleCount = std::clamp(sampleCount, 0, Waveform::kSampleCount);
    if (samples && e.sampleCount)
        std::memcpy(e.samples, samples, sizeof(uint16_t) * static_cast<size_t>(e.sampleCount));
}

void TransferRecord::clear() {
    first = count = 0;
    recorded = 0;
}

const TransferEntry& TransferRecord::at(int index) const {
    static const TransferEntry kNone;
    if (count == 0)
        return kNone;
    return ring[(first + std::clamp(index, 0, kCapacity - 1)) % kCapacity];
}

TransferTiming transferTiming(const TransferEntry& e) {
    TransferTiming t;
    const int n = std::clamp(e.bits, 0, Waveform::kMaxBits);
    const int dataFirst = Waveform::kFrameSamples;
    const int dataEnd = std::min(dataFirst + Waveform::kSamplesPerBit * n, e.sampleCount);

    // Each data bit holds for one clock period; the pulse is the clock's rise inside it, or
    // the period's start where no clock line is assigned.
    const int clock = firstLineWithRole(e, Clock);
    for (int start = dataFirst; start < dataEnd && t.pulseCount < Waveform::kMaxBits;
         start += Waveform::kSamplesPerBit) {
        int at = start;
        if (clock >= 0) {
            at = -1;
            for (int s = std::max(start, 1); s < start + Waveform::kSamplesPerBit && s < dataEnd;
                 ++s)
                if (lineLevel(e, s, clock) && !lineLevel(e, s - 1, clock)) {
                    at = s;
                    break;
                }
            if (at < 0)
                continue;
        }
        const int k = (start - dataFirst) / Waveform::kSamplesPerBit;
        t.pulses[t.pulseCount++] = {at, n - 1 - k};
    }

    const int enable = firstLineWithRole(e, Enable);
    if (enable >= 0) {
        for (int s = 1; s < e.sampleCount; ++s) {
            const bool was = lineLevel(e, s - 1, enable);
            const bool is = lineLevel(e, s, enable);
            if (t.enableFirst < 0 && was && !is)
                t.enableFirst = s;
            else if (t.enableFirst >= 0 && !was && is) {
                t.enableEnd = s;
                break;
            }
        }
        if (t.enableFirst >= 0 && t.enableEnd < 0)
            t.enableEnd = e.sampleCount;
    }
    return t;
}
