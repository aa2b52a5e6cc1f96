// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameter helpers that the SCPI command files of the panel share.

#include "scpi/scpi_session.h"

#include <QString>

#include <optional>
#include <string>

namespace panel_scpi_detail {

std::string text(const QString& s);
// A frequency parameter as the planner reads it: exact hertz, or nothing with the error set.
std::optional<std::string> frequency(scpi::Call& c, size_t i);

} // namespace panel_scpi_detail
