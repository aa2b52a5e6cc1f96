// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the planner makes of a target on the test benches' usual set-up (a 10 MHz reference,
// 25 kHz channels, the ratio 64, dual mode), and the N and R words' bits it then sends, as
// serial_frame.h reads them back.

#include "serial_frame.h"

#include "plan/frequency_text.h"
#include "plan/planner.h"

#include <QString>

inline plan::Plan planned(const char* target, const char* ref = "10MHz",
                          const char* spacing = "25kHz") {
    plan::PlanRequest q;
    q.reference = *plan::parseFrequency(ref);
    q.spacing = *plan::parseFrequency(spacing);
    q.ratio = 64;
    q.target = *plan::parseFrequency(target);
    return plan::makePlan(q);
}

inline QString nBits(const plan::Plan& p) {
    return serial_frame::nDualBits(unsigned(*p.n), unsigned(*p.a));
}
inline QString rBits(const plan::Plan& p) {
    return serial_frame::rBits(unsigned(*p.r));
}
