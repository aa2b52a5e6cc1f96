// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transfer_filter.h"

namespace {

// Decides whether a transfer meets a filter and parses the value typed for one. matches() stops at
// the first condition that fails and leaves the value to carries(), which tries the word as sent,
// then the numbers packed in it for its register. Masking treats 32 bits and more apart, because
// shifting a 32-bit number by 32 is undefined.
bool carries(const TransferEntry& e, uint32_t v) {
    using namespace registers;
    const uint32_t sent = e.bits >= 32 ? e.value : e.value & ((1u << e.bits) - 1);
    if (e.bits > 0 && sent == v)
        return true;
    switch (registerOf(e.value, e.bits)) {
    case Register::Prescaler:
        return false;
    case Register::ShortStatus:
    case Register::LongStatus:
        return ((e.value >> kControlBits) & kStatusMask) == v;
    case Register::N:
        return ((e.value >> kControlBits) & uint32_t(kNMax)) == v;
    case Register::NA:
        // Either counter may match, so searching for 5 finds a word with N = 5 as well as one with
        // A = 5.
        return ((e.value >> kControlBits) & uint32_t(kNMax)) == v ||
               ((e.value >> kAShift) & uint32_t(kAMax)) == v;
    case Register::R:
        return ((e.value >> kControlBits) & uint32_t(kRMax)) == v;
    }
    return false;
}

} // namespace

bool TransferFilter::matches(const TransferEntry& e) const {
    if (nothing)
        return false;
    if (source && e.source != *source)
        return false;
    if (reg && registerOf(e.value, e.bits) != *reg)
        return false;
    if (failedOnly && e.ok)
        return false;
    return !value || carries(e, *value);
}

std::optional<uint32_t> parseFilterValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // The base is fixed by the prefix, so "010" is ten, not octal eight. A bare "0x" leaves no
    // digits and fails.
    const qulonglong v = hex ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(v);
}
