// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/path_text.h"

namespace {

// Converts file names between native bytes and QString without losing a byte. pathFromNative steps
// through the bytes with utf8Sequence and turns each byte it refuses into one escape unit.
// nativePath turns escape units back into single bytes and sends the rest through appendUtf8. The
// two directions must agree on the escape range.
constexpr char16_t kEscapeBase = 0xDC00;
// A byte below 0x80 is valid by itself, so only 0x80..0xFF ever need an escape: 0xFF becomes
// 0xDCFF.
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

// Length of the valid UTF-8 sequence at p (at most n bytes there) and its code point, or
// 0 when the bytes there are no valid sequence (overlong forms and surrogates included).
int utf8Sequence(const unsigned char* p, qsizetype n, char32_t* cp) {
    const unsigned char b = p[0];
    int len = 0;
    char32_t min = 0;
    char32_t v = 0;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
        v = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
        v = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
        v = b & 0x07;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read, so a name ending inside a sequence is not
    // read past its end.
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // C0 AF gives 0x2F, below min 0x80, and is refused as overlong. ED B2 80 would give U+DC80,
    // which nativePath would turn into the single byte 80.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

QString pathFromNative(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = utf8Sequence(p + i, n - i, &cp);
        if (len == 0) {
            out += QChar(static_cast<char16_t>(kEscapeBase + p[i]));
            // Only one byte is skipped, so the next may start a sequence: E2 41 gives U+DCE2, then
            // "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

QByteArray nativePath(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = path[i].unicode();
        // Pairs go first because their low half can lie in the escape range: U+1F480 is D83D DC80.
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (c >= kEscapeFirst && c <= kEscapeLast) {
            out += static_cast<char>(c - kEscapeBase);
        } else if (QChar::isSurrogate(c)) {
            // pathFromNative never produces these lone surrogates, and UTF-8 has no form for them.
            appendUtf8(out, QChar::ReplacementCharacter);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}
