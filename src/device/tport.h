// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/line_role.h"

#include <cstdint>

// The interface record: where the port's data register is and what each data line carries.
struct Tport {
    uint16_t portAddress = 0; // 0: transfers are built but not written
    uint16_t lineRole[kLineCount] = {};
};
