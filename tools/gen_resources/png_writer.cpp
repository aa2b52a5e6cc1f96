// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_writer.h"

#include <QFile>
#include <QtEndian>

#include <array>

namespace {

// Turns pixel data held in memory into PNG bytes and stores byte arrays on disk. Both encoders
// build raw scanlines, each led by a filter byte, and hand them with a header to finish, which
// compresses them and puts the chunks in file order. Every chunk passes through appendChunk, which
// adds the length and checksum.
uint32_t crc32(const QByteArray& data) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBE32(QByteArray& out, uint32_t v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// The length counts the body alone, while the checksum covers type and body. An empty IEND thus
// has length 0 but still a CRC over its four type letters.
void appendChunk(QByteArray& out, const char* type, const QByteArray& body) {
    appendBE32(out, static_cast<uint32_t>(body.size()));
    QByteArray typed(type, 4);
    typed += body;
    out += typed;
    appendBE32(out, crc32(typed));
}

QByteArray header(int width, int height, uint8_t bitDepth, uint8_t colourType) {
    QByteArray ihdr;
    appendBE32(ihdr, static_cast<uint32_t>(width));
    appendBE32(ihdr, static_cast<uint32_t>(height));
    ihdr.append(char(bitDepth));
    ihdr.append(char(colourType));
    ihdr.append(3, '\0'); // deflate, adaptive filtering, no interlace
    return ihdr;
}

// beforeData is copied as it stands, so it must already hold complete chunks with length and CRC.
QByteArray finish(const QByteArray& ihdr, const QByteArray& beforeData, const QByteArray& raw) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", ihdr);
    out += beforeData;
    // qCompress gives a zlib stream behind a four-byte length of its own.
    appendChunk(out, "IDAT", qCompress(raw, 9).mid(4));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

} // namespace

QByteArray encodePng4(const PaletteImage& image) {
    QByteArray plte;
    for (QRgb c : image.palette) {
        plte.append(char(qRed(c)));
        plte.append(char(qGreen(c)));
        plte.append(char(qBlue(c)));
    }
    QByteArray chunks;
    appendChunk(chunks, "PLTE", plte);
    if (image.transparentIndex >= 0) {
        // Alpha is listed only up to the transparent entry; PNG treats later ones as opaque. Index
        // 13 gives thirteen 0xFF bytes and a final 0.
        QByteArray trns(image.transparentIndex + 1, char(0xFF));
        trns[image.transparentIndex] = 0;
        appendChunk(chunks, "tRNS", trns);
    }
    QByteArray raw;
    for (int y = 0; y < image.height; ++y) {
        raw.append('\0'); // filter: none
        for (int x = 0; x < image.width; x += 2) {
            const size_t at = static_cast<size_t>(y * image.width + x);
            const uint8_t hi = image.pixels[at] & 0x0F;
            // The left pixel takes the high half: 7 then 8 packs to 0x78. With an odd width the
            // last low half is padded with 0, since each row starts on a new byte.
            const uint8_t lo = x + 1 < image.width ? image.pixels[at + 1] & 0x0F : 0;
            raw.append(char((hi << 4) | lo));
        }
    }
    return finish(header(image.width, image.height, 4, 3), chunks, raw);
}

QByteArray encodePng24(const RgbImage& image) {
    QByteArray raw;
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        raw.append('\0');
        raw.append(reinterpret_cast<const char*>(image.rgb.data() + y * rowBytes),
                   static_cast<qsizetype>(rowBytes));
    }
    return finish(header(image.width, image.height, 8, 2), QByteArray(), raw);
}

// QFile creates no folders, so main makes them first.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}
