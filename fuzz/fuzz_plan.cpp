// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the frequency reader, and the numbers they make to the planner:
// whatever is read prints back as the same micro-hertz, and whatever plan comes back is one
// the chip can carry out and gives the frequency it claims.

#include "plan/frequency_text.h"
#include "plan/planner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#define check(ok) ((ok) ? void(0) : fail(#ok, __LINE__))

namespace {

void fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_plan.cpp:%d: check failed: %s\n", line, what);
    std::abort();
}

template <typename T> T take(const uint8_t*& data, size_t& size) {
    T v{};
    const size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plan;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (const std::optional<MicroHz> f = parseFrequency(text, &why)) {
        check(*f > 0);
        check(parseFrequency(formatHz(*f)) == f);
        check(parseFrequency(formatFrequency(*f)) == f);
        // Ten significant digits: within half a step of the value, and read back.
        const std::optional<MicroHz> shown = parseFrequency(formatPlanFrequency(*f));
        check(shown && (*shown > *f ? *shown - *f : *f - *shown) * 2 <= planStep(*f));
    } else {
        check(!why.empty());
    }

    PlanRequest q;
    q.reference = take<MicroHz>(data, size);
    // Kept smaller than the reference by taking the remainder. The remainder by 0 is undefined
    // and by -1 overflows for the lowest int64_t: there the spacing is 0, as the remainder by
    // 1 or -1 always is.
    const MicroHz spacing = take<MicroHz>(data, size);
    q.spacing = q.reference == 0 || q.reference == -1 ? 0 : spacing % q.reference;
    q.r = take<int>(data, size);
    q.type = take<uint8_t>(data, size) % 3;
    const int ratios[] = {0, 32, 64, 128, 33};
    q.ratio = ratios[take<uint8_t>(data, size) % 5];
    q.mode = take<uint8_t>(data, size) % 2 ? Mode::Single : Mode::Dual;
    q.target = take<MicroHz>(data, size);
    const Plan p = makePlan(q);
    check(p.reachable == p.reason.empty());
    if (p.reachable) {
        check(*p.r >= kRMin && *p.r <= kRMax);
        check(*p.n >= 0 && *p.n <= kNMax);
        const int a = p.a.value_or(0);
        check(q.mode == Mode::Single ? !p.a : (a >= 0 && a <= *p.n && a <= kAMax));
        check(frequencyOf(q.reference, *p.r, *p.p, *p.n, a, q.mode) == p.reached);
        check(!errorText(p).empty());
        check(missText(p).empty() == (*p.error == 0));
    } else {
        check(!p.n && !p.a && !p.reached);
        check(!unreachableMessage(p).empty());
        check(!p.nearestBelow || *p.nearestBelow <= q.target);
        check(!p.nearestAbove || *p.nearestAbove >= q.target);
    }
    return 0;
}
