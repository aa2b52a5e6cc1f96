// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a transfer back as the chip sees it, so tests compare register layouts written out bit
// by bit instead of trusting the program's own word building. Every settings file of the tests
// wires D0 Data, D1 Clock and D2 Enable; D3..D7 are the static lines.

#include <QByteArray>
#include <QLatin1Char>
#include <QString>

#include <cstdint>

namespace serial_frame {

constexpr int kDataLine = 0;
constexpr int kClockLine = 1;
constexpr int kEnableLine = 2;
constexpr unsigned kStaticLines = 0xF8; // D3..D7 keep one level through a transfer

// Where the settings files of the tests put the port.
constexpr uint16_t kPortAddress = 0x378;

// The common status words: every field away from its first entry, field 5 on "Dual  LH Edge"
// or on "Single HF-mode".
constexpr unsigned kDualStatus = 0x379d;
constexpr unsigned kSingleStatus = 0x378d;

// value as `width` binary digits, most significant first.
inline QString bin(unsigned long value, int width) {
    return QString::number(value, 2).rightJustified(width, QLatin1Char('0'));
}

// The bits of the R, N (dual and single mode) words as decode() reads them back, select bits
// last.
inline QString rBits(unsigned r) {
    return bin(r, 16) + QStringLiteral("11");
}
inline QString nDualBits(unsigned n, unsigned a) {
    return bin(a, 7) + bin(n, 14) + QStringLiteral("10");
}
inline QString nSingleBits(unsigned n) {
    return bin(n, 14) + QStringLiteral("10");
}

inline bool level(char sample, int line) {
    return (static_cast<unsigned char>(sample) >> line) & 1;
}

// One transfer: the bits latched at each rising clock edge while enable is low, and the levels
// of D3..D7. Every sample is checked against the frame (8 framing samples either side, four per
// bit, clock L H H L, data steady across its slot and low outside the data), so a frame that
// decodes without error is fully determined by its bits and its static levels.
struct Frame {
    QString error;
    QString bits;
    int statics = -1;
};

inline Frame decode(const QByteArray& bytes) {
    Frame f;
    const int n = int(bytes.size());
    if (n < 16 || (n - 16) % 4 != 0) {
        f.error = QStringLiteral("%1 samples is no frame").arg(n);
        return f;
    }
    f.statics = static_cast<unsigned char>(bytes[0]) & kStaticLines;
    for (int s = 0; s < n; ++s) {
        const char b = bytes[s];
        const bool framing = s < 8 || s >= n - 8;
        const bool clockHigh = s % 4 == 1 || s % 4 == 2;
        QString wrong;
        if ((static_cast<unsigned char>(b) & kStaticLines) != unsigned(f.statics))
            wrong = QStringLiteral("a static line changed");
        else if (level(b, kClockLine) != clockHigh)
            wrong = QStringLiteral("clock out of step");
        else if (level(b, kEnableLine) != framing)
            wrong = QStringLiteral("enable wrong");
        else if (framing && level(b, kDataLine))
            wrong = QStringLiteral("data high outside the data bits");
        else if (!framing && level(b, kDataLine) != level(bytes[s - (s - 8) % 4], kDataLine))
            wrong = QStringLiteral("data not steady across its clock pulse");
        if (!wrong.isEmpty()) {
            f.error = QStringLiteral("sample %1 (%2): %3")
                          .arg(s)
                          .arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0'))
                          .arg(wrong);
            return f;
        }
        const bool risingEdge =
            level(b, kClockLine) && (s == 0 || !level(bytes[s - 1], kClockLine));
        if (risingEdge && !level(b, kEnableLine))
            f.bits += level(b, kDataLine) ? QLatin1Char('1') : QLatin1Char('0');
    }
    return f;
}

// The frame's bits, or "error: ..." so that a broken frame fails any comparison with bits.
inline QString bitsOrError(const Frame& f) {
    return f.error.isEmpty() ? f.bits : QStringLiteral("error: ") + f.error;
}

inline QString decodeBits(const QByteArray& bytes) {
    return bitsOrError(decode(bytes));
}

// One line of the capture port ("0x0378: 04 06 ...") to its samples; empty for another address.
inline QByteArray captureBytes(const QString& line) {
    const QString prefix = QStringLiteral("0x%1: ").arg(kPortAddress, 4, 16, QLatin1Char('0'));
    if (!line.startsWith(prefix))
        return {};
    return QByteArray::fromHex(line.mid(prefix.size()).toLatin1());
}

// One capture line as a frame; an error names the line.
inline Frame decodeCaptureLine(const QString& line) {
    Frame f = decode(captureBytes(line));
    if (!f.error.isEmpty())
        f.error += QStringLiteral(" in \"%1\"").arg(line);
    return f;
}

} // namespace serial_frame
