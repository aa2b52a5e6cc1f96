// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/vcd_writer.h"

#include "device/line_role.h"

namespace {

// One printable identifier per line, as the format wants them: "!" for D0 ... "(" for D7.
char lineId(int line) {
    return static_cast<char>('!' + line);
}

void appendLevel(std::string& out, bool high, int line) {
    out += high ? '1' : '0';
    out += lineId(line);
    out += '\n';
}

} // namespace

std::string vcdLineName(int line, uint16_t role) {
    const char* name = lineRoleName(role);
    return "D" + std::to_string(line) + "_" + (name ? name : kVcdUnassignedName);
}

std::string vcdDocument(const VcdTransfer* transfers, int count, const uint16_t lineRole[8]) {
    std::string out;
    out += "$comment QUORAX parallel-port data lines, one sample per microsecond $end\n";
    out += "$timescale 1 us $end\n";
    out += "$scope module port $end\n";
    for (int i = 0; i < kLineCount; ++i)
        out +=
            std::string("$var wire 1 ") + lineId(i) + " " + vcdLineName(i, lineRole[i]) + " $end\n";
    out += "$upscope $end\n";
    out += "$enddefinitions $end\n";

    long long time = 0;
    bool started = false;
    uint16_t level = 0;
    for (int t = 0; t < count; ++t) {
        const VcdTransfer& transfer = transfers[t];
        if (!transfer.samples || transfer.count <= 0)
            continue;
        // The gap is added only once something has been written, so the dump starts at #0. With
        // transfers of 3 samples each, the first covers 0 to 2, time then stands at 3, and the
        // second starts at 19.
        if (started)
            time += kVcdIdleGap;
        for (int s = 0; s < transfer.count; ++s, ++time) {
            // Bits above D7 are dropped here, or a change in them would write a time mark with no
            // level under it.
            const uint16_t sample = static_cast<uint16_t>(transfer.samples[s] & 0xFF);
            if (!started) {
                out += "#" + std::to_string(time) + "\n$dumpvars\n";
                for (int i = 0; i < kLineCount; ++i)
                    appendLevel(out, (sample >> i) & 1, i);
                out += "$end\n";
                started = true;
            } else if (sample != level) {
                out += "#" + std::to_string(time) + "\n";
                for (int i = 0; i < kLineCount; ++i)
                    if (((sample ^ level) >> i) & 1)
                        appendLevel(out, (sample >> i) & 1, i);
            }
            level = sample;
        }
    }
    // The last sample lasts its microsecond too; a file without samples still has a time.
    out += "#" + std::to_string(time) + "\n";
    return out;
}
