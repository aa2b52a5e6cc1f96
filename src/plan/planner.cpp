// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/planner.h"

#include "plan/frequency_text.h"

#include <algorithm>
#include <limits>

namespace plan {

namespace {

using Wide = __int128;

// num / den to the nearest integer, halves away from zero; den > 0.
Wide roundDiv(Wide num, Wide den) {
    // Integer division cuts toward zero, so half the divisor is added first, and negative values
    // are mirrored to round the same way: 5 / 2 gives 3 and -5 / 2 gives -3.
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

MicroHz clampToMicroHz(Wide v) {
    // The lower bound is -kMax rather than the type's minimum, so a clamped value can be negated
    // without overflow.
    constexpr Wide kMax = std::numeric_limits<MicroHz>::max();
    return static_cast<MicroHz>(std::clamp(v, -kMax, kMax));
}

// M x f_ref / R to the nearest micro-hertz.
MicroHz frequencyOfM(long long m, MicroHz reference, int r) {
    return clampToMicroHz(roundDiv(static_cast<Wide>(m) * reference, r));
}

constexpr MicroHz kLargestFrequency = std::numeric_limits<MicroHz>::max();

long long counterTop(int p, Mode mode) {
    // Dual: N = M div P at most kNMax, so A = M mod P goes up to P - 1 (never above kAMax).
    return mode == Mode::Dual ? static_cast<long long>(p) * kNMax + std::min(p - 1, kAMax)
                              : static_cast<long long>(p) * kNMax;
}

// The largest reachable M whose frequency a MicroHz still holds: a plan never names a
// frequency it would have to cut.
long long largestM(int p, Mode mode, MicroHz reference, int r) {
    // Needs a reference above zero, as it divides by it. The limit may fall on an M the counters
    // cannot form, so it is moved down to one they can. In dual mode with P = 64 and a limit of
    // 1000, N = 15 would need A = 40, so the top becomes 15 x 64 + 15 = 975. A limit below P ends
    // at 0, meaning nothing is reachable.
    long long top = counterTop(p, mode);
    const Wide fits = static_cast<Wide>(kLargestFrequency) * r / reference;
    if (fits < top) {
        top = static_cast<long long>(fits);
        if (mode == Mode::Single)
            top -= top % p;
        else if (top % p > top / p) // in the gap: the largest A that N allows
            top = top / p * p + top / p;
    }
    return top;
}

// The lowest M a ratio reaches: N = 1 (A = 0); below it N = 0 leaves only A, and A > N.
long long lowestM(int p) {
    return p;
}

// Reachable M lie this far apart at the ends of the range: every M in dual mode, every P-th
// in single mode.
long long endStep(int p, Mode mode) {
    return mode == Mode::Single ? p : 1;
}

// The largest reachable M at most m; lowestM(p) <= m.
long long reachableAtMost(long long m, int p, Mode mode, long long top) {
    if (m >= top)
        return top;
    const long long n = m / p;
    if (mode == Mode::Single)
        return n * p;
    return m % p <= n ? m : n * p + n; // in the gap: A = N, the largest A below
}

// The smallest reachable M at least m; m <= top.
long long reachableAtLeast(long long m, int p, Mode mode) {
    if (m <= lowestM(p))
        return lowestM(p);
    const long long n = m / p;
    if (mode == Mode::Single)
        return m % p == 0 ? m : (n + 1) * p;
    return m % p <= n ? m : (n + 1) * p; // in the gap: A = 0 of the next N
}

// The plan for one ratio; R already known to be valid.
Plan planWithRatio(const PlanRequest& q, int r, int p) {
    Plan plan;
    plan.target = q.target;
    plan.mode = q.mode;
    plan.r = r;
    plan.p = p;
    plan.pfd = clampToMicroHz(roundDiv(q.reference, r));
    // The exact M is x / f_ref with x = target x R; compared as x against M x f_ref.
    const Wide x = static_cast<Wide>(q.target) * r;
    const Wide ref = q.reference;
    const long long top = largestM(p, q.mode, q.reference, r);
    const long long lowest = lowestM(p);
    const long long step = endStep(p, q.mode);
    if (top < lowest) {
        plan.reason = "P = " + std::to_string(p) +
                      " reaches no frequency within the planner's limit of " +
                      formatHz(kLargestFrequency) + " Hz";
        return plan;
    }
    // Within half a step beyond the range the end is the nearest reachable M; further out the
    // target is beyond what this ratio reaches.
    if (2 * x > (2 * static_cast<Wide>(top) + step) * ref) {
        plan.nearestBelow = frequencyOfM(top, q.reference, r);
        if (top < counterTop(p, q.mode))
            plan.reason = "above " + formatHz(*plan.nearestBelow) +
                          " Hz, the highest frequency P = " + std::to_string(p) +
                          " reaches within the planner's limit of " + formatHz(kLargestFrequency) +
                          " Hz";
        else
            plan.reason = "above the highest frequency P = " + std::to_string(p) +
                          " reaches (N at most " + std::to_string(kNMax) + ")";
        return plan;
    }
    if (2 * x < (2 * static_cast<Wide>(lowest) - step) * ref) {
        plan.nearestAbove = frequencyOfM(lowest, q.reference, r);
        plan.reason = "below " + formatHz(*plan.nearestAbove) +
                      " Hz, the lowest frequency P = " + std::to_string(p) + " reaches";
        return plan;
    }

    // The channels either side of the target, and the reachable M nearest each way.
    const long long floorM = static_cast<long long>(std::min<Wide>(x / ref, top + step));
    const bool onChannel = x % ref == 0;
    const long long ceilM = onChannel ? floorM : floorM + 1;
    const long long channel = x - floorM * ref <= ceilM * ref - x ? floorM : ceilM; // the lower
    const long long below = floorM >= lowest ? reachableAtMost(floorM, p, q.mode, top) : -1;
    const long long aboveM = ceilM <= top ? reachableAtLeast(ceilM, p, q.mode) : -1;
    const long long above = aboveM <= top ? aboveM : -1;
    long long m = below;
    if (m < 0 || (above >= 0 && above * ref - x < x - below * ref))
        m = above;

    plan.reachable = true;
    plan.channel = channel;
    plan.onChannel = onChannel;
    plan.n = static_cast<int>(m / p);
    if (q.mode == Mode::Dual)
        plan.a = static_cast<int>(m % p);
    plan.reached = frequencyOfM(m, q.reference, r);
    // (M x f_ref - target x R) / R, exact before rounding.
    const Wide diff = static_cast<Wide>(m) * ref - x;
    plan.error = clampToMicroHz(roundDiv(diff, r));
    plan.errorMilliPpm = static_cast<long long>(std::clamp<Wide>(
        roundDiv(diff * 1'000'000'000, static_cast<Wide>(r) * q.target),
        std::numeric_limits<long long>::min() + 1, std::numeric_limits<long long>::max()));
    return plan;
}

// f / P above the N counter's limit.
bool overCounter(const PlanRequest& q, MicroHz f, int p) {
    return q.counterMax > 0 && static_cast<Wide>(f) > static_cast<Wide>(q.counterMax) * p;
}

std::string counterReason(const PlanRequest& q, int p) {
    return "f_vco / P = " + formatFrequency(q.target / p) + " with P = " + std::to_string(p) +
           " is above the N counter's maximum input frequency of " + formatFrequency(q.counterMax);
}

std::string outsideVco(const PlanRequest& q, MicroHz f) {
    return (f < q.vcoMin ? "below" : "above") + std::string(" the VCO range (") +
           (q.vcoMin > 0 ? formatFrequency(q.vcoMin) : std::string("0 Hz")) + " to " +
           (q.vcoMax > 0 ? formatFrequency(q.vcoMax) : std::string("no limit")) + ")";
}

bool insideVco(const PlanRequest& q, MicroHz f) {
    return (q.vcoMin <= 0 || f >= q.vcoMin) && (q.vcoMax <= 0 || f <= q.vcoMax);
}

// A reachable plan whose frequency the board cannot make is unreachable after all.
Plan withinLimits(const PlanRequest& q, Plan plan) {
    if (!plan.reachable || !plan.reached || !plan.p)
        return plan;
    std::string why;
    if (!insideVco(q, *plan.reached))
        why = "reaches " + formatFrequency(*plan.reached) + ", " + outsideVco(q, *plan.reached);
    else if (q.prescalerMax > 0 && *plan.reached > q.prescalerMax)
        why = "reaches " + formatFrequency(*plan.reached) +
              ", above the prescaler's maximum input frequency of " +
              formatFrequency(q.prescalerMax);
    else if (overCounter(q, *plan.reached, *plan.p))
        why = "reaches " + formatFrequency(*plan.reached) +
              ", and f_vco / P is above the N "
              "counter's maximum input frequency of " +
              formatFrequency(q.counterMax);
    if (why.empty())
        return plan;
    plan.reachable = false;
    plan.reason = why;
    plan.n.reset();
    plan.a.reset();
    plan.reached.reset();
    plan.error.reset();
    plan.errorMilliPpm.reset();
    return plan;
}

// For requests refused before any counters are worked out: reachable stays false, R and the
// neighbours stay empty, and P is filled in only if the request named one.
Plan noPlan(const PlanRequest& q, std::string reason) {
    Plan plan;
    plan.target = q.target;
    plan.mode = q.mode;
    if (q.ratio)
        plan.p = q.ratio;
    plan.reason = std::move(reason);
    return plan;
}

MicroHz distance(MicroHz a, MicroHz b) {
    return a > b ? a - b : b - a;
}

// How close an unreachable plan comes: its nearest reachable neighbour's distance.
MicroHz closeness(const Plan& p) {
    // A plan without neighbours keeps the maximum, so it never beats one that has a neighbour.
    MicroHz best = std::numeric_limits<MicroHz>::max();
    if (p.nearestBelow)
        best = std::min(best, distance(*p.nearestBelow, p.target));
    if (p.nearestAbove)
        best = std::min(best, distance(*p.nearestAbove, p.target));
    return best;
}

} // namespace

const char* modeName(Mode mode) {
    return mode == Mode::Dual ? "dual" : "single";
}

std::span<const int> ratiosOf(int type) {
    if (type == kTypeQd5501)
        return kQd5501Ratios;
    if (type == kTypeQd5502)
        return kQd5502Ratios;
    return {};
}

const char* typeName(int type) {
    if (type == kTypeQd5501)
        return kTypeQd5501Name;
    if (type == kTypeQd5502)
        return kTypeQd5502Name;
    return nullptr;
}

Plan makePlan(const PlanRequest& q) {
    if (q.reference <= 0)
        return noPlan(q, "the reference must be above zero");
    if (q.target <= 0)
        return noPlan(q, "the target must be above zero");
    int r = q.r;
    if (q.spacing > 0) {
        if (q.reference % q.spacing != 0)
            return noPlan(q, "the reference " + formatFrequency(q.reference) +
                                 " is no whole multiple of the spacing " +
                                 formatFrequency(q.spacing) +
                                 ", so R = f_ref / spacing is no whole number");
        const MicroHz wanted = q.reference / q.spacing;
        if (wanted > kRMax)
            return noPlan(q, "R = f_ref / spacing = " + std::to_string(wanted) + " is above " +
                                 std::to_string(kRMax));
        r = static_cast<int>(wanted);
    } else if (q.spacing < 0) {
        return noPlan(q, "the spacing must be above zero");
    }
    if (r < kRMin || r > kRMax)
        return noPlan(q, "R = " + std::to_string(r) + " is outside " + std::to_string(kRMin) +
                             " to " + std::to_string(kRMax));

    // From here R is known: a refusal still tells R and f_pfd.
    const auto refuse = [&q, r](std::string why) {
        Plan plan = noPlan(q, std::move(why));
        plan.r = r;
        plan.pfd = clampToMicroHz(roundDiv(q.reference, r));
        return plan;
    };
    // The board's limits come first: no ratio helps a target the VCO cannot make.
    if (!insideVco(q, q.target))
        return refuse(outsideVco(q, q.target));
    if (q.prescalerMax > 0 && q.target > q.prescalerMax)
        return refuse("above the prescaler's maximum input frequency of " +
                      formatFrequency(q.prescalerMax));

    const std::span<const int> ratios = ratiosOf(q.type);
    if (q.ratio) {
        if (std::find(ratios.begin(), ratios.end(), q.ratio) == ratios.end())
            return refuse(noRatioText(q.type, std::to_string(q.ratio)));
        if (overCounter(q, q.target, q.ratio))
            return refuse(counterReason(q, q.ratio));
        return withinLimits(q, planWithRatio(q, r, q.ratio));
    }
    if (ratios.empty())
        return refuse("unknown prescaler type");
    // The automatic ratio never puts more into the N counter than it takes.
    if (overCounter(q, q.target, ratios.back()))
        return refuse("every ratio puts more than the N counter's maximum input frequency of " +
                      formatFrequency(q.counterMax) + " into it (f_vco / " +
                      std::to_string(ratios.back()) + " = " +
                      formatFrequency(q.target / ratios.back()) + ")");

    // Auto: the smallest ratio that is exact; else the smallest error; else the ratio whose
    // reachable neighbours come closest.
    std::optional<Plan> best;
    for (int p : ratios) {
        if (overCounter(q, q.target, p))
            continue;
        Plan plan = withinLimits(q, planWithRatio(q, r, p));
        if (plan.reachable && *plan.error == 0)
            return plan;
        if (!best)
            best = std::move(plan);
        else if (plan.reachable &&
                 (!best->reachable || distance(*plan.error, 0) < distance(*best->error, 0)))
            best = std::move(plan);
        else if (!plan.reachable && !best->reachable && closeness(plan) < closeness(*best))
            best = std::move(plan);
    }
    return *best;
}

std::optional<MicroHz> frequencyOf(MicroHz reference, int r, int p, int n, int a, Mode mode) {
    if (reference <= 0 || r < kRMin || r > kRMax || p <= 0 || n < 0 || n > kNMax)
        return std::nullopt;
    long long m = static_cast<long long>(p) * n;
    if (mode == Mode::Dual) {
        // A is checked only in dual mode; single mode ignores whatever is passed.
        if (a < 0 || a > kAMax || a > n)
            return std::nullopt;
        m += a;
    }
    const Wide f = roundDiv(static_cast<Wide>(m) * reference, r);
    // Too large a result yields nothing here, whereas the plan's own figures are clamped.
    if (f > kLargestFrequency)
        return std::nullopt;
    return static_cast<MicroHz>(f);
}

std::string formatPpm(long long milliPpm) {
    const bool negative = milliPpm < 0;
    const unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(milliPpm)
                                          : static_cast<unsigned long long>(milliPpm);
    std::string frac = std::to_string(v % 1000);
    frac.insert(0, 3 - frac.size(), '0');
    // The sign is written separately because the whole part can be zero: -500 becomes "-0.500
    // ppm".
    std::string text = negative ? "-" : "";
    text += std::to_string(v / 1000);
    text += '.';
    text += frac;
    text += " ppm";
    return text;
}

} // namespace plan

namespace plan {

std::string errorText(const Plan& p) {
    if (!p.reachable)
        return {};
    return formatHz(roundToStep(*p.error, planStep(*p.reached))) + " Hz (" +
           formatPpm(*p.errorMilliPpm) + ")";
}

std::string unreachableMessage(const Plan& p) {
    if (p.target <= 0)
        return p.reason + ".";
    std::string s = formatFrequency(p.target) + " cannot be reached: " + p.reason + ".";
    if (p.nearestBelow && p.nearestAbove)
        s += " Nearest: " + formatPlanFrequency(*p.nearestBelow) + " below, " +
             formatPlanFrequency(*p.nearestAbove) + " above.";
    else if (p.nearestBelow)
        s += " Nearest: " + formatPlanFrequency(*p.nearestBelow) + " below.";
    else if (p.nearestAbove)
        s += " Nearest: " + formatPlanFrequency(*p.nearestAbove) + " above.";
    return s;
}

std::string noRCounterText(std::string_view typed) {
    return "\"" + std::string(typed) + "\" is no R counter (a whole number from " +
           std::to_string(kRMin) + " to " + std::to_string(kRMax) + ")";
}

std::string noRatioText(int type, std::string_view typed) {
    const char* name = typeName(type);
    std::string offered = "auto";
    for (int p : ratiosOf(type))
        offered += ", " + std::to_string(p);
    return std::string(name ? name : "this prescaler type") + " offers no ratio \"" +
           std::string(typed) + "\" (it offers " + offered + ")";
}

std::string missText(const Plan& p) {
    if (!p.reachable || !p.error || *p.error == 0)
        return {};
    const long long m = static_cast<long long>(*p.p) * *p.n + p.a.value_or(0);
    const std::string by = "misses it by " + errorText(p);
    const std::string target = formatFrequency(p.target);
    const std::string offGrid =
        target + " is no whole multiple of f_pfd = " + formatPlanFrequency(*p.pfd);
    if (m == p.channel)
        return offGrid + ": the nearest M " + by;
    const long long c = p.channel;
    const int ratio = *p.p;
    const std::string whyNot =
        p.mode == Mode::Single
            ? "single mode: M = " + std::to_string(c) + " is no multiple of " +
                  std::to_string(ratio)
            : "M = " + std::to_string(c) + " needs A = " + std::to_string(c % ratio) +
                  " > N = " + std::to_string(c / ratio) +
                  ", in the gap below P x (P - 1) = " + std::to_string(ratio * (ratio - 1));
    const std::string cannot = ", P = " + std::to_string(ratio) + " cannot make (" + whyNot + ")";
    return (p.onChannel ? target + " needs M = " + std::to_string(c) + ", which" + cannot.substr(1)
                        : offGrid + ", and its nearest M, " + std::to_string(c) + cannot) +
           "; the nearest M it can make, " + std::to_string(m) + ", " + by;
}

} // namespace plan
