// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the DDE wire parsers, as a stream the way a server reads a peer,
// and checks that every request and reply read back the same after formatting.

#include "dde/dde_constants.h"
#include "dde/dde_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

template <typename Parse, typename Format, typename Item>
void consumeStream(QByteArrayView rest, Parse parse, Format format, Item item) {
    while (!rest.isEmpty()) {
        const auto p = parse(rest);
        check(p.consumed >= 0 && p.consumed <= rest.size());
        if (p.status == dde::ParseStatus::NeedMore) {
            check(p.consumed == 0);
            // Never wait for more than one request can hold.
            check(rest.size() < dde::kMaxHeaderLength + dde::kMaxDataLength + 2);
            return;
        }
        if (p.status == dde::ParseStatus::Fatal)
            return;
        check(p.consumed > 0);
        if (p.status == dde::ParseStatus::Complete) {
            const QByteArray wire = format(item(p));
            const auto again = parse(wire);
            check(again.status == dde::ParseStatus::Complete);
            check(again.consumed == wire.size());
            check(format(item(again)) == wire);
            // A prefix of a complete message is never mistaken for one.
            const auto half = parse(QByteArrayView(wire).first(wire.size() - 1));
            check(half.status == dde::ParseStatus::NeedMore);
        }
        rest = rest.sliced(p.consumed);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    consumeStream(input, dde::parseRequest, dde::formatRequest,
                  [](const dde::RequestParse& p) { return p.request; });
    consumeStream(input, dde::parseReply, dde::formatReply,
                  [](const dde::ReplyParse& p) { return p.reply; });
    return 0;
}
