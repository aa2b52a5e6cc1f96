// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary lines to the SCPI parser and to a session with the common commands: nothing
// crashes, a refused message always names its error, and every response is one line.

#include "scpi/scpi_parser.h"
#include "scpi/scpi_session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define check(ok) ((ok) ? void(0) : fail(#ok, __LINE__))

namespace {

void fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_scpi.cpp:%d: check failed: %s\n", line, what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const scpi::ParsedMessage m = scpi::parseMessage(line);
    check(m.error <= 0);
    check(m.error == 0 || m.error <= -100);
    for (const scpi::Unit& u : m.units)
        check(!u.nodes.empty());

    static const scpi::CommandTable table = [] {
        scpi::CommandTable t;
        scpi::addCommonCommands(t);
        t.add("[SOURce:]FREQuency[:CW]", [](scpi::Call& c) {
            if (c.expect(1, 1))
                (void)c.quantity(0, "HZ", true);
        });
        t.add("PLL:R", [](scpi::Call& c) {
            if (c.expect(1, 1))
                (void)c.integer(0, 1, 16383);
        });
        return t;
    }();
    scpi::Session s(table);
    const std::string out = s.execute(line);
    if (!out.empty()) {
        check(out.back() == '\n');
        check(out.find('\n') == out.size() - 1);
    }
    check(s.errorCount() <= scpi::Session::kErrorQueueSize);
    return 0;
}
