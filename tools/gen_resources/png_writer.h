// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Minimal PNG encoder: 4-bit palette images (which Qt's writer cannot produce) and 24-bit
// RGB images, without filters.

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <vector>

struct PaletteImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // one palette index (0..15) per pixel, rows top to bottom
    QList<QRgb> palette;         // at most 16 entries
    int transparentIndex = -1;   // a palette entry shown as transparent, or -1
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // three bytes per pixel, rows top to bottom
};

QByteArray encodePng4(const PaletteImage& image);
QByteArray encodePng24(const RgbImage& image);
bool writeFile(const QString& path, const QByteArray& data);
