// Drawing of the game's dialogue window background: the blue gradient spanned
// between four corner colours and the bevelled grey border around it. The
// unit keeps one gradient picture for the whole program, so a panel that is
// rebuilt at a size the picture covers is stretched from it instead of being
// computed again.
#pragma once

#include <cstdint>

#include <QImage>

class QPainter;
class QColor;

// A colour as the game's window code stores it: red in bits 0-7, green in
// 8-15, blue in 16-23.
using TColor = uint32_t;

// The four corner colours of a gradient, in this order.
struct TCornerColors {
    TColor topLeft = 0;
    TColor bottomLeft = 0;
    TColor topRight = 0;
    TColor bottomRight = 0;
};

// The corners of the game's own dialogue window: (red, green, blue) =
// (0, 88, 176), (0, 0, 128), (0, 0, 80), (0, 0, 32).
inline constexpr TCornerColors DefaultCornerColors { 0xB05800, 0x800000, 0x500000, 0x200000 };

// The grey whose three channels equal level.
constexpr TColor GreyLevel(uint8_t level)
{
    return TColor(level) * 0x010101u;
}

// The Qt colour of a TColor (opaque).
QColor ColorOfTColor(TColor c);

// True when all four corner values are equal.
bool SameCornerColors(const TCornerColors& a, const TCornerColors& b);

// Fills the rectangle (0, 0, width, height) of a 32-bit image with the
// gradient of the four corners: row 0 is the interpolation of the top
// corners, the last row that of the bottom ones, and the leftmost column is
// already one step toward the right-hand colours. Every pixel is written with
// alpha 255. When the program's gradient picture has the same colours and
// covers the size, it is stretched into the rectangle instead; a computed
// gradient that is wider (relative to its height) than the picture replaces
// it. A rectangle larger than the image is cut to the image (nothing is
// written outside it); an image of another depth is first converted to
// QImage::Format_RGB32. A width or height of 0 leaves the image as it was.
void FillGradient4(QImage& bitmap, int width, int height, const TCornerColors& colors);

// Strokes the game window's bevelled border (thirteen steps in seven grey
// levels, pens of width 2 and 1, nothing filled) with coordinates derived from
// width and height. A panel passes its own size plus one, so the outermost
// right and bottom strokes show only their inner half. The painter's pen and
// brush are changed; its render hints are left as they were.
void DrawBoxBorder(QPainter& canvas, int width, int height);

// The program's gradient picture and the colours it holds (0 by 0 and all
// zero at start).
const QImage& GradientCache();
const TCornerColors& GradientCacheKey();
// Returns the gradient picture to its start state.
void ResetGradientCache();
