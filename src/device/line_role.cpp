// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/line_role.h"

namespace {
const char* const kRoleNames[kLineRoleCount] = {"Low",    "High",  "Data",  "Clock",
                                                "Enable", "Ratio", "ZRatio"};
}

const char* lineRoleName(uint16_t code) {
    return code < kLineRoleCount ? kRoleNames[code] : nullptr;
}
