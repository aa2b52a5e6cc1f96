#include "plan/planner.h"

#include "plan/frequency_text.h"

#include <algorithm>
#include <limits>

namespace plan {

namespace {

using Wide = __int128;

// num / den to the nearest integer, halves away from zero; den > 0.
Wide roundDiv(Wide num, Wide den) {
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

MicroHz clampToMicroHz(Wide v) {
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

bool reachableM(long long m, int p, Mode mode, long long top) {
    if (m <= 0 || m > top) // M = 0 would be no output at all
        return false;
    if (mode == Mode::Single)
        return m % p == 0;
    return m % p <= m / p; // A <= N
}

// The reachable M nearest below and above m (m itself unreachable), -1 where there is none.
std::pair<long long, long long> neighbours(long long m, int p, Mode mode, long long top) {
    if (m > top)
        return {top > 0 ? top : -1, -1};
    const long long n = m / p;
    const long long above = (n + 1) * p <= top ? (n + 1) * p : -1;    // A = 0 always fits
    const long long below = mode == Mode::Single ? n * p : n * p + n; // A = N: the largest A
    return {below > 0 ? below : -1, above};
}

// The plan for one ratio; R already known to be valid.
Plan planWithRatio(const PlanRequest& q, int r, int p) {
    Plan plan;
    plan.target = q.target;
    plan.mode = q.mode;
    plan.r = r;
    plan.p = p;
    plan.pfd = clampToMicroHz(roundDiv(q.reference, r));
    // The nearest M: target x R / f_ref, rounded.
    const Wide exactNum = static_cast<Wide>(q.target) * r;
    const Wide mWide = roundDiv(exactNum, q.reference);
    const long long top = largestM(p, q.mode, q.reference, r);
    const long long m = mWide > top + 1 ? top + 1 : static_cast<long long>(mWide);
    if (reachableM(m, p, q.mode, top)) {
        plan.reachable = true;
        plan.n = static_cast<int>(m / p);
        if (q.mode == Mode::Dual)
            plan.a = static_cast<int>(m % p);
        plan.reached = frequencyOfM(m, q.reference, r);
        // (M x f_ref - target x R) / R, exact before rounding.
        const Wide diff = static_cast<Wide>(m) * q.reference - exactNum;
        plan.error = clampToMicroHz(roundDiv(diff, r));
        if (q.target > 0)
            plan.errorMilliPpm = static_cast<long long>(std::clamp<Wide>(
                roundDiv(diff * 1'000'000'000, static_cast<Wide>(r) * q.target),
                std::numeric_limits<long long>::min() + 1, std::numeric_limits<long long>::max()));
        return plan;
    }
    const auto [below, above] = neighbours(m, p, q.mode, top);
    if (below >= 0)
        plan.nearestBelow = frequencyOfM(below, q.reference, r);
    if (above >= 0)
        plan.nearestAbove = frequencyOfM(above, q.reference, r);
    if (m == 0)
        plan.reason = "below the lowest frequency the counters reach";
    else if (m > top && top == 0)
        plan.reason = "P = " + std::to_string(p) +
                      " reaches no frequency within the planner's limit of " +
                      formatHz(kLargestFrequency) + " Hz";
    else if (m > top && top < counterTop(p, q.mode))
        plan.reason = "above " + formatHz(frequencyOfM(top, q.reference, r)) +
                      " Hz, the highest frequency P = " + std::to_string(p) +
                      " reaches within the planner's limit of " + formatHz(kLargestFrequency) +
                      " Hz";
    else if (m > top)
        plan.reason = "above the highest frequency P = " + std::to_string(p) +
                      " reaches (N at most " + std::to_string(kNMax) + ")";
    else if (q.mode == Mode::Single)
        plan.reason = "single mode reaches only multiples of P x f_pfd (M = " + std::to_string(m) +
                      " is no multiple of " + std::to_string(p) + ")";
    else
        plan.reason = "in the gap below P x (P - 1) = " + std::to_string(p * (p - 1)) +
                      ": M = " + std::to_string(m) + " needs A = " + std::to_string(m % p) +
                      " > N = " + std::to_string(m / p);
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
        return noPlan(q, "no reference frequency");
    if (q.target <= 0)
        return noPlan(q, "no target frequency");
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

    // The board's limits come first: no ratio helps a target the VCO cannot make.
    if (!insideVco(q, q.target))
        return noPlan(q, outsideVco(q, q.target));
    if (q.prescalerMax > 0 && q.target > q.prescalerMax)
        return noPlan(q, "above the prescaler's maximum input frequency of " +
                             formatFrequency(q.prescalerMax));

    const std::span<const int> ratios = ratiosOf(q.type);
    if (q.ratio) {
        if (std::find(ratios.begin(), ratios.end(), q.ratio) == ratios.end()) {
            const char* name = typeName(q.type);
            return noPlan(q, std::string(name ? name : "this prescaler type") +
                                 " offers no ratio " + std::to_string(q.ratio));
        }
        if (overCounter(q, q.target, q.ratio))
            return noPlan(q, counterReason(q, q.ratio));
        return withinLimits(q, planWithRatio(q, r, q.ratio));
    }
    if (ratios.empty())
        return noPlan(q, "unknown prescaler type");
    // The automatic ratio never puts more into the N counter than it takes.
    if (overCounter(q, q.target, ratios.back()))
        return noPlan(q, "every ratio puts more than the N counter's maximum input frequency "
                         "of " +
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
        if (a < 0 || a > kAMax || a > n)
            return std::nullopt;
        m += a;
    }
    const Wide f = roundDiv(static_cast<Wide>(m) * reference, r);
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
    std::string text = negative ? "-" : "";
    text += std::to_string(v / 1000);
    text += '.';
    text += frac;
    text += " ppm";
    return text;
}

} // namespace plan
