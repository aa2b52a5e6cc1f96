// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The compiled-in images, decoded at build time from the PNG files under resources/ (see
// tools/bake_images). Looked up by resource path, ":/quorax/bitmaps/906.png".
struct BakedImage {
    const char* path;
    int width, height, bytesPerLine;
    int format; // a QImage::Format
    const unsigned char* pixels;
    const unsigned* colours; // the colour table of an indexed image
    int colourCount;
};

// nullptr when the path names no baked image.
const BakedImage* bakedImage(const char* path);
