// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// From the frequency an engineer wants to the R, N and A counters that give it.
//
// The prescaler divides the VCO by P or P + 1; f_pfd = f_ref / R and f_out = M x f_pfd.
// Dual pre-amp mode: M = P x N + A, N 0..16383, A 0..127 and A <= N (A must finish before
// N), so N = M div P and A = M mod P; below P x (P - 1) some M have A > N and cannot be made.
// Single mode: M = P x N, no A counter. R = f_ref / spacing, a whole number in 1..65535, or
// given. A target gets the nearest M the counters can make, the lower on a tie, so a target
// between two channels, or on a channel the gap or single mode cannot make, is planned with
// its error; only more than half a step beyond the range the ratio reaches is it unreachable.
// Everything is exact integer arithmetic on micro-hertz.

#include "plan/plan_constants.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plan {

enum class Mode { Dual, Single };

// "dual" / "single".
const char* modeName(Mode mode);

// The ratios type offers, smallest first; empty for an unknown type.
std::span<const int> ratiosOf(int type);
// "QD5501" / "QD5502"; nullptr for an unknown type.
const char* typeName(int type);

struct PlanRequest {
    MicroHz reference = 0;
    MicroHz spacing = 0; // 0: R is given
    int r = 0;           // used when spacing is 0
    int type = kTypeQd5501;
    int ratio = 0; // 0: auto, the smallest offered ratio that does best
    Mode mode = Mode::Dual;
    MicroHz target = 0;
    // The board's limits, 0 where there is none: the VCO's range, the highest frequency the
    // prescaler takes (f_vco) and the highest the N counter takes (f_vco / P).
    MicroHz vcoMin = 0;
    MicroHz vcoMax = 0;
    MicroHz prescalerMax = 0;
    MicroHz counterMax = 0;
};

struct Plan {
    MicroHz target = 0;
    bool reachable = false;
    std::optional<int> r;
    std::optional<int> n; // reachable plans only
    std::optional<int> a; // reachable dual-mode plans only (0 in single mode is not sent)
    std::optional<int> p;
    Mode mode = Mode::Dual;
    std::optional<MicroHz> pfd;     // f_ref / R, to the nearest micro-hertz
    std::optional<MicroHz> reached; // reachable plans: M x f_pfd, to the nearest micro-hertz
    std::optional<MicroHz> error;   // reached - target, to the nearest micro-hertz
    // The error in thousandths of a ppm, to the nearest.
    std::optional<long long> errorMilliPpm;
    // Reachable plans: the channel nearest the target (M, the lower on a tie) and whether the
    // target lies exactly on it; the plan's M differs when the counters cannot make that one.
    long long channel = 0;
    bool onChannel = false;
    std::string reason; // why the target cannot be reached; empty when it can
    // When the target cannot be reached: the nearest frequencies the same R and P do reach.
    std::optional<MicroHz> nearestBelow;
    std::optional<MicroHz> nearestAbove;
};

Plan makePlan(const PlanRequest& request);

// The frequency that counters give, to the nearest micro-hertz; nothing when they give none
// (R outside 1..65535, N or A outside their range, A > N in dual mode, no reference, or a
// frequency above the largest micro-hertz count).
std::optional<MicroHz> frequencyOf(MicroHz reference, int r, int p, int n, int a, Mode mode);

// "12.345 ppm" from thousandths of a ppm.
std::string formatPpm(long long milliPpm);

// The words the tool, the dialog and the remote item Frequency share.
// A reachable plan's error to the precision of its frequency reached (ten significant digits)
// and in ppm: "1099.4 Hz (1.201 ppm)"; empty for an unreachable plan.
std::string errorText(const Plan& plan);
// Why a reachable plan misses its target, with the error; empty when it hits it.
std::string missText(const Plan& plan);
// An unreachable plan: "785 kHz cannot be reached: <reason>. Nearest: 800 kHz above."
std::string unreachableMessage(const Plan& plan);
// A typed R counter outside 1..65535 or no whole number: "\"70000\" is no R counter (...)".
std::string noRCounterText(std::string_view typed);
// A typed ratio the type does not offer: "QD5502 offers no ratio \"32\" (it offers auto, ...)".
std::string noRatioText(int type, std::string_view typed);

} // namespace plan
