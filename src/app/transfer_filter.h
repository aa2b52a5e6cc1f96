// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the transfer view searches for, filters by and triggers on: a source, a register, a
// value and failure, each optional; a transfer matches when it meets every one given.

#include "device/register_words.h"
#include "device/transfer_record.h"

#include <QString>

#include <optional>

struct TransferFilter {
    std::optional<TransferSource> source;
    std::optional<Register> reg;
    // The word (its sent bits) or any value it carries: N, A, R or the status word.
    std::optional<uint32_t> value;
    bool failedOnly = false;
    bool nothing = false; // a value was asked for that is no number: nothing matches

    bool any() const { return source || reg || value || failedOnly || nothing; }
    bool matches(const TransferEntry& e) const;
    bool operator==(const TransferFilter&) const = default;
};

// A value as typed: decimal, or hexadecimal after 0x; nullopt for anything else.
std::optional<uint32_t> parseFilterValue(const QString& text);
