// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A record of the last transfers the device made: what was asked for, where it came from, what
// reached the port and the very samples written. Recording a transfer copies into a fixed ring
// and never allocates, so it can stay on for every transfer.

#include "device/line_role.h"
#include "device/port_output.h"
#include "device/tport.h"
#include "device/waveform.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

// The monotonic clock transfers are timed on, in nanoseconds (never 0 once the system runs).
int64_t transferClockNs();

// Who asked for a transfer.
enum class TransferSource : uint8_t { Other, Send, SendAll, Poke, Load, Plan, Scpi, Sweep };

// "Send", "Send All", "poke", "settings load", "frequency plan", "SCPI", "sweep", "other".
const char* transferSourceName(TransferSource source);

// The tag a caller puts on its transfers; item names the poked item (a static text).
struct TransferOrigin {
    TransferSource source = TransferSource::Other;
    const char* item = nullptr;
    // A sweep's step: its number in the run from 1 (0: no sweep), the deadline it was due at
    // and when it started, both on the monotonic clock in microseconds.
    uint32_t sweepStep = 0;
    int64_t stepDeadlineUs = 0;
    int64_t stepStartUs = 0;
};

struct TransferEntry {
    static constexpr int kItemChars = 24;
    static constexpr int kErrorChars = 400;

    uint64_t serial = 0; // 1 for the first transfer ever recorded
    int64_t timeUs = 0;  // wall clock, microseconds since 1970
    // When its writes began on transferClockNs(), for placing transfers on one time axis;
    // 0: not known (a record file saved without it).
    int64_t startNs = 0;
    TransferSource source = TransferSource::Other;
    char item[kItemChars] = {}; // the poked item, "" otherwise
    uint32_t value = 0;         // the word as Device::Send took it
    int bits = 0;
    uint16_t portAddress = 0;
    bool written = false; // the samples went to the port (address not 0, not refused)
    bool ok = true;       // false: refused, or the port reported an error
    uint16_t lineRole[kLineCount] = {};
    int sampleCount = 0;
    uint16_t samples[Waveform::kSampleCount] = {}; // bit i = data line Di
    uint32_t sweepStep = 0;     // the sweep step it belongs to, from 1; 0 when none
    int64_t stepDeadlineUs = 0; // that step's deadline and start, monotonic microseconds
    int64_t stepStartUs = 0;
    // The error text in UTF-8, cut to fit; set only when ok is false. Last, so that recording a
    // transfer that went well touches none of it.
    char error[kErrorChars] = {};
};

class TransferRecord {
public:
    static constexpr int kCapacity = 1000;

    TransferRecord();
    TransferRecord(const TransferRecord&) = delete;
    TransferRecord& operator=(const TransferRecord&) = delete;

    // Copies one transfer in, dropping the oldest when the ring is full. startNs: when its
    // writes began on transferClockNs(); 0 takes the clock now.
    void add(const TransferOrigin& origin, uint32_t value, int bits, const Tport& port,
             const uint16_t* samples, int sampleCount, bool written, const PortResult& result,
             int64_t startNs = 0);
    void clear();

    // Entries held, 0 .. kCapacity; at(0) is the oldest, at(size() - 1) the newest.
    int size() const { return count; }
    const TransferEntry& at(int index) const;
    // Transfers recorded since the start (or the last clear), dropped ones included: a reader
    // that saw total() == t knows that total() - t entries are new.
    uint64_t total() const { return recorded; }

private:
    struct FreeRing {
        void operator()(TransferEntry* p) const { std::free(p); }
    };
    std::unique_ptr<TransferEntry[], FreeRing> ring;
    int first = 0; // index of the oldest entry
    int count = 0;
    uint64_t recorded = 0;
};

// What the samples of one transfer show, found from the samples and line roles alone.
struct TransferTiming {
    // Rising clock edges (sample index) that shift a data bit, with that bit's number in the
    // word (bits - 1 first, as the word goes out most significant bit first).
    struct Pulse {
        int sample = 0;
        int bit = 0;
    };
    int pulseCount = 0;
    Pulse pulses[Waveform::kMaxBits] = {};
    // The enable window: the samples from the enable line's fall up to (not including) its
    // rise; enableFirst < 0 when no enable line is assigned or it never falls.
    int enableFirst = -1;
    int enableEnd = -1;
};

// A line's level in a sample.
inline bool lineLevel(const TransferEntry& e, int sample, int line) {
    return (e.samples[sample] >> line) & 1;
}

TransferTiming transferTiming(const TransferEntry& e);
