// Windows bitmap files (BMP) for the background editor: reading any
// uncompressed bitmap a paint program writes, and writing the two forms the
// editor exports, 15-bit pictures as 16-bit BMP (5 bits each of red, green and
// blue, the form the game's colours have) and 24-bit BMP for the palette.
//
// A bitmap file is outside data: every header field, size and offset is
// checked before it is used, and the picture size is capped before anything
// is allocated. Nothing here touches a widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <QImage>

// The largest picture read, in pixels (as the background decoder's cap).
constexpr uint64_t kMaxBmpPixels = uint64_t(4096) * 4096;

// Reads a BMP file: 1, 4 and 8 bits per pixel with a colour table, 16 and 32
// bits with the default layout or bit-field masks, 24 bits; rows bottom-up or
// top-down. The result is a QImage::Format_RGB32 picture whose 8-bit channels
// keep the file's values: a channel of n < 8 bits (5 in a 16-bit file) is
// shifted up by 8 - n, so shifting down again gives the file's value exactly.
// Raises EInvalidGraphic, naming the problem, for anything else (another
// signature, compression, a size of 0 or over kMaxBmpPixels, pixel data or a
// colour table that lies outside the file, bit-field masks of 0 or outside
// the pixel's bits).
QImage ReadBmp(const uint8_t* data, size_t size);

// Converts a picture to 15 bits per pixel (QImage::Format_RGB555) by dropping
// the low 3 bits of each 8-bit channel, so a picture ReadBmp made of a 16-bit
// file comes back with the file's exact colours.
QImage ToRgb555(const QImage& image);

// A 16-bit BMP (BI_RGB: blue in bits 0-4, green 5-9, red 10-14) of a
// QImage::Format_RGB555 picture, pixel words unchanged; other formats are
// converted with ToRgb555 first. A null picture gives a bitmap of 0 x 0.
std::string WriteBmp15(const QImage& image);

// A 24-bit BMP of any picture (its 8-bit red, green and blue).
std::string WriteBmp24(const QImage& image);
