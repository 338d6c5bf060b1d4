#include "editor/quenlith.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPoint>

namespace {

// One picture for the whole program; the main thread is its only user.
QImage& CacheImage()
{
    static QImage image;
    return image;
}

TCornerColors& CacheKey()
{
    static TCornerColors key;
    return key;
}

// The rounding of the window system's MulDiv: nearest, halves away from zero.
// Its -1 for a zero divisor would lighten a one-row gradient by one step; 0
// keeps that row at its top colour.
int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return 0;
    const int64_t p = int64_t(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const uint64_t ap = static_cast<uint64_t>(p < 0 ? -p : p);
    const uint64_t ac = static_cast<uint64_t>(c < 0 ? -int64_t(c) : int64_t(c));
    const int64_t q = static_cast<int64_t>((ap + ac / 2) / ac);
    return static_cast<int>(negative ? -q : q);
}

int Channel(TColor c, int index)
{
    return static_cast<int>((c >> (8 * index)) & 0xFF);
}

bool IsWritable32(QImage::Format f)
{
    // Formats whose 32-bit pixels are 0xAARRGGBB words (bytes B, G, R, A in memory).
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

void ComputeGradient(QImage& bitmap, int width, int height, const TCornerColors& colors)
{
    // Per column and channel: the top value and the top-to-bottom difference.
    std::array<std::vector<int>, 3> top;
    std::array<std::vector<int>, 3> diff;
    int minDiff = 0;
    int maxDiff = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int tl = Channel(colors.topLeft, ch);
        const int tr = Channel(colors.topRight, ch);
        const int bl = Channel(colors.bottomLeft, ch);
        const int br = Channel(colors.bottomRight, ch);
        top[ch].resize(size_t(width));
        diff[ch].resize(size_t(width));
        for (int x = 0; x < width; ++x) {
            const int i = x + 1;
            const int t = tl + MulDivRound(i, tr - tl, width);
            const int b = bl + MulDivRound(i, br - bl, width);
            top[ch][size_t(x)] = t;
            diff[ch][size_t(x)] = t - b;
            minDiff = std::min(minDiff, t - b);
            maxDiff = std::max(maxDiff, t - b);
        }
    }
    // The vertical step depends only on the row and the column's difference,
    // and the differences span at most 511 values: one small table per row
    // replaces three divisions per pixel.
    std::vector<int> step(size_t(maxDiff - minDiff + 1));
    for (int y = 0; y < height; ++y) {
        for (int d = minDiff; d <= maxDiff; ++d)
            step[size_t(d - minDiff)] = MulDivRound(y, d, height - 1);
        auto* line = reinterpret_cast<uint32_t*>(bitmap.scanLine(y));
        for (int x = 0; x < width; ++x) {
            uint32_t px = 0xFF000000u;
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t v = uint32_t(top[ch][size_t(x)] - step[size_t(diff[ch][size_t(x)] - minDiff)]) & 0xFFu;
                // Red goes to bits 16-23, green to 8-15, blue to 0-7.
                px |= v << (8 * (2 - ch));
            }
            line[x] = px;
        }
    }
}

} // namespace

QColor ColorOfTColor(TColor c)
{
    return QColor(Channel(c, 0), Channel(c, 1), Channel(c, 2));
}

bool SameCornerColors(const TCornerColors& a, const TCornerColors& b)
{
    return a.topLeft == b.topLeft && a.bottomLeft == b.bottomLeft && a.topRight == b.topRight
        && a.bottomRight == b.bottomRight;
}

void FillGradient4(QImage& bitmap, int width, int height, const TCornerColors& colors)
{
    if (width <= 0 || height <= 0 || bitmap.isNull())
        return;
    if (!IsWritable32(bitmap.format()))
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    // The scan lines hold only the image's own pixels.
    width = std::min(width, bitmap.width());
    height = std::min(height, bitmap.height());

    QImage& cache = CacheImage();
    if (SameCornerColors(colors, CacheKey()) && cache.width() >= width && cache.height() >= height) {
        QPainter p(&bitmap);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRect(0, 0, width, height), cache);
        return;
    }

    ComputeGradient(bitmap, width, height, colors);

    if ((width - cache.width()) - (height - cache.height()) > 0) {
        CacheKey() = colors;
        cache = bitmap.copy(0, 0, width, height);
    }
}

void DrawBoxBorder(QPainter& canvas, int width, int height)
{
    const int W = width;
    const int H = height;
    QPen pen;
    pen.setCapStyle(Qt::FlatCap); // the end point of a line is not drawn
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setColor(ColorOfTColor(GreyLevel(151)));
    pen.setWidth(2);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    const bool wasAntialiased = canvas.testRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::Antialiasing, false);

    auto use = [&](uint8_t grey, int penWidth) {
        pen.setColor(ColorOfTColor(GreyLevel(grey)));
        pen.setWidth(penWidth);
        canvas.setPen(pen);
    };
    auto path = [&](std::initializer_list<QPoint> points) {
        canvas.drawPolyline(points.begin(), static_cast<int>(points.size()));
    };

    use(151, 2); // 1
    path({ { 2, 0 }, { W - 5, 0 } });
    use(224, 2); // 2
    path({ { 4, 2 }, { W - 5, 2 }, { W - 3, 4 } });
    path({ { 4, 2 }, { 2, 4 } });
    use(79, 2); // 3
    path({ { 6, 4 }, { W - 7, 4 } });
    path({ { 6, 4 }, { 4, 6 } });
    use(127, 2); // 4
    path({ { 0, 4 }, { 0, H - 5 } });
    path({ { 0, 4 }, { 2, 2 } });
    use(127, 1); // 5
    path({ { 5, 7 }, { 3, 9 } });
    use(200, 2); // 6
    path({ { 2, 6 }, { 2, H - 5 }, { 4, H - 3 } });
    use(50, 2); // 7
    path({ { 4, 8 }, { 4, H - 7 } });
    use(151, 2); // 8
    path({ { 6, H - 5 }, { W - 5, H - 5 }, { W - 3, H - 7 } });
    path({ { 6, H - 5 }, { 4, H - 7 } });
    use(224, 2); // 9
    path({ { 6, H - 3 }, { W - 5, H - 3 }, { W - 3, H - 5 } });
    use(79, 2); // 10
    path({ { 4, H - 1 }, { W - 3, H - 1 } });
    path({ { 4, H - 1 }, { 2, H - 3 } });
    use(127, 2); // 11
    path({ { W - 5, 6 }, { W - 5, H - 5 } });
    path({ { W - 5, 6 }, { W - 7, 4 } });
    use(200, 2); // 12
    path({ { W - 3, 6 }, { W - 3, H - 5 } });
    use(48, 2); // 13
    path({ { W - 1, 4 }, { W - 1, H - 5 }, { W - 3, H - 3 } });
    path({ { W - 1, 4 }, { W - 3, 2 } });

    canvas.setRenderHint(QPainter::Antialiasing, wasAntialiased);
}

const QImage& GradientCache()
{
    return CacheImage();
}

const TCornerColors& GradientCacheKey()
{
    return CacheKey();
}

void ResetGradientCache()
{
    CacheImage() = QImage();
    CacheKey() = TCornerColors {};
}
