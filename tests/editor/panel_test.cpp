/*
 * Checks a four-corner gradient fill and the panel that draws it with a border, by comparing real
 * pixels with a second, separately written computation. RefMulDiv rounds, Chan splits colours, and
 * RefGradient combines both into the expected pixel that the tests compare with FillGradient4 or
 * with a panel's Bitmap(). The gradient cache is shared state that outlives a single call, so the
 * fixtures empty it before each test, and some tests empty it again before sampling. Panel tests
 * set size and border first and then call Rebuild, since the picture changes only there.
 */
#include "editor/ffctrl.h"
#include "editor/quenlith.h"
#include "tests/fixtures/EditorApp.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace {

// The reference rounding, written independently: nearest, halves away from zero.
int RefMulDiv(int a, int b, int c)
{
    // The product is formed in double, so it cannot overflow as an int product could.
    const double q = double(a) * double(b) / double(c);
    // Negative values are mirrored before floor, so a half goes away from zero on both sides: -0.5
    // becomes -(floor(1.0)) = -1, where floor(q + 0.5) alone would give 0.
    return int(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
}

// Channel 0 is the lowest byte, which is red in a TColor, then green and blue. This is the reverse
// of QRgb, where blue is lowest.
int Chan(TColor c, int i)
{
    return int((c >> (8 * i)) & 0xFF);
}

// The expected RGB of one gradient pixel.
QRgb RefGradient(const TCornerColors& k, int w, int h, int x, int y)
{
    // Blends along the top and bottom edges first, then between those two results. Using x + 1
    // over w makes the last column reach the right-hand colour exactly, while the first column is
    // already one step in: green going from 88 to 0 over w = 4 gives 66 at x = 0 and 0 at x = 3.
    int out[3];
    for (int ch = 0; ch < 3; ++ch) {
        const int top = Chan(k.topLeft, ch) + RefMulDiv(x + 1, Chan(k.topRight, ch) - Chan(k.topLeft, ch), w);
        const int bottom
            = Chan(k.bottomLeft, ch) + RefMulDiv(x + 1, Chan(k.bottomRight, ch) - Chan(k.bottomLeft, ch), w);
        // Rows divide by h - 1, so y = 0 is the pure top colour and y = h - 1 the pure bottom one:
        // blue from 80 to 32 with h = 3 gives 80, 56, 32. With one row that divisor would be 0,
        // hence the separate case.
        out[ch] = (h > 1 ? top - RefMulDiv(y, top - bottom, h - 1) : top) & 0xFF;
    }
    return qRgb(out[0], out[1], out[2]);
}

// A new QImage holds undefined pixels, so it is filled with a known colour; pixels that a call
// failed to write, or should not have written, then show up.
QImage Blank(int w, int h, QRgb fill = 0xFF123456)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

class PanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A widget needs the application object to exist, so this comes before any test creates a
        // TFFPanel.
        EditorTestApplication();
        ResetGradientCache();
    }
};

const TCornerColors kOdd { 0x0000FF, 0x00FF00, 0xFF0000, 0x808080 };

TEST_F(PanelTest, ConstantsAreTheGameWindowColours)
{
    EXPECT_EQ(GreyLevel(151), 0x979797u);
    EXPECT_EQ(ColorOfTColor(DefaultCornerColors.topLeft), QColor(0, 88, 176));
    EXPECT_EQ(ColorOfTColor(DefaultCornerColors.bottomLeft), QColor(0, 0, 128));
    EXPECT_EQ(ColorOfTColor(DefaultCornerColors.topRight), QColor(0, 0, 80));
    EXPECT_EQ(ColorOfTColor(DefaultCornerColors.bottomRight), QColor(0, 0, 32));
}

struct GradientSize {
    int w, h;
};
class GradientPixels : public testing::TestWithParam<GradientSize> {
protected:
    void SetUp() override { ResetGradientCache(); }
};

TEST_P(GradientPixels, EveryPixelFollowsTheFourCorners)
{
    const auto [w, h] = GetParam();
    for (const TCornerColors& k : { DefaultCornerColors, kOdd }) {
        // A wide size can leave the first colour set in the cache, so each set starts from an
        // empty one and is really computed.
        ResetGradientCache();
        QImage img = Blank(w, h);
        FillGradient4(img, w, h, k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(img.pixel(x, y), RefGradient(k, w, h, x, y)) << x << "," << y;
        // The rightmost column is exactly the right-hand colours; bytes are B, G, R, 255.
        EXPECT_EQ(QColor(img.pixel(w - 1, 0)), ColorOfTColor(k.topRight));
        // With a single row the last pixel is also the top right one, so the bottom colour cannot
        // be expected there.
        if (h > 1) {
            EXPECT_EQ(QColor(img.pixel(w - 1, h - 1)), ColorOfTColor(k.bottomRight));
        }
        // Reads raw memory at the last pixel of the first row, four bytes per pixel. The B, G, R
        // order holds on a little-endian machine.
        const uchar* b = img.constScanLine(0) + 4 * (w - 1);
        EXPECT_EQ(b[0], Chan(k.topRight, 2));
        EXPECT_EQ(b[1], Chan(k.topRight, 1));
        EXPECT_EQ(b[2], Chan(k.topRight, 0));
        EXPECT_EQ(b[3], 255);
    }
}

// 1 by 1 hits both limits at once. The others cover pictures wider than high and higher than wide,
// which the cache rule treats differently.
INSTANTIATE_TEST_SUITE_P(Sizes, GradientPixels,
    testing::Values(GradientSize { 1, 1 }, GradientSize { 4, 3 }, GradientSize { 81, 113 }, GradientSize { 300, 2 },
        GradientSize { 7, 250 }));

// Regression: a one-row picture divided by Height - 1 = 0.
TEST_F(PanelTest, OneRowShowsTheTopColours)
{
    QImage img = Blank(10, 1);
    FillGradient4(img, 10, 1, DefaultCornerColors);
    EXPECT_EQ(QColor(img.pixel(9, 0)), ColorOfTColor(DefaultCornerColors.topRight));
    TFFPanel panel;
    panel.resize(40, 1);
    panel.SetBorder(true);
    panel.Rebuild();
    EXPECT_EQ(panel.Bitmap().size(), QSize(40, 1));
}

TEST_F(PanelTest, ZeroSizeLeavesTheImageUnchanged)
{
    // Each of these sizes has a side that is zero or negative, while the image itself is a valid 5
    // by 5, so only the requested size can stop the drawing.
    for (auto [w, h] : { std::pair { 0, 5 }, std::pair { 5, 0 }, std::pair { 0, 0 }, std::pair { -3, 4 } }) {
        QImage img = Blank(5, 5);
        const QImage before = img.copy();
        FillGradient4(img, w, h, kOdd);
        EXPECT_EQ(img, before);
    }
}

TEST_F(PanelTest, RectangleLargerThanTheImageIsCutToIt)
{
    QImage img = Blank(8, 6);
    FillGradient4(img, 500, 400, kOdd);
    EXPECT_EQ(img.size(), QSize(8, 6));
    // The gradient is spread over the cut size, not the requested one: the last pixel matches an 8
    // by 6 gradient, so it has the full bottom right colour.
    EXPECT_EQ(img.pixel(7, 5), RefGradient(kOdd, 8, 6, 7, 5));
}

TEST_F(PanelTest, CacheIsFilledOnlyByAWiderRequestAndServesSmallerOnes)
{
    const TCornerColors k { 0x000000, 0xFF00FF, 0x00FF00, 0xFFFFFF };
    QImage first = Blank(81, 113);
    FillGradient4(first, 81, 113, k);
    EXPECT_TRUE(GradientCache().isNull()) << "(81 - 0) - (113 - 0) is not above 0";

    // Here (300 - 0) - (200 - 0) = 100 is above 0, so this request is stored, colours included.
    QImage big = Blank(300, 200);
    FillGradient4(big, 300, 200, k);
    ASSERT_EQ(GradientCache().size(), QSize(300, 200));
    EXPECT_TRUE(SameCornerColors(GradientCacheKey(), k));

    // What the stretched cache gives, and what a computation gives: the colours
    // are chosen so the two differ.
    QImage stretched = Blank(150, 100);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter p(&stretched);
        p.drawImage(QRect(0, 0, 150, 100), GradientCache());
    }
    QImage computed = Blank(150, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            computed.setPixel(x, y, RefGradient(k, 150, 100, x, y));
    // Guards the next check: if both ways gave the same picture, a match could not prove that the
    // cache was used.
    ASSERT_NE(stretched, computed);

    QImage served = Blank(150, 100);
    FillGradient4(served, 150, 100, k);
    EXPECT_EQ(served, stretched);

    // Other colours are always computed, and a narrower picture leaves the cache.
    QImage other = Blank(150, 100);
    FillGradient4(other, 150, 100, kOdd);
    EXPECT_EQ(other.pixel(75, 50), RefGradient(kOdd, 150, 100, 75, 50));
    EXPECT_TRUE(SameCornerColors(GradientCacheKey(), k));
    // A wider one replaces it.
    QImage wide = Blank(700, 100);
    // Against the stored 300 by 200 this gives (700 - 300) - (100 - 200) = 500, above 0, so size
    // and colours are both replaced.
    FillGradient4(wide, 700, 100, kOdd);
    EXPECT_EQ(GradientCache().size(), QSize(700, 100));
    EXPECT_TRUE(SameCornerColors(GradientCacheKey(), kOdd));
}

TEST_F(PanelTest, ImageOfAnotherDepthIsConverted)
{
    // The image is passed by reference and comes back in a different format, so callers must not
    // rely on the old format or on pointers into the old pixels.
    QImage img(6, 4, QImage::Format_RGB16);
    img.fill(Qt::red);
    FillGradient4(img, 6, 4, DefaultCornerColors);
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(5, 3), RefGradient(DefaultCornerColors, 6, 4, 5, 3));
}

// Where the border's strokes land on a 100 by 60 panel (drawn with 101 by 61).
struct BorderSample {
    const char* where;
    int x, y;
    int grey; // -1: the gradient shows
};
// Edges are sampled at mid-width or mid-height, away from the corners where strokes cross. The
// "Inside" rows pin the border at five pixels per side: 0 to 4 and 95 to 99 across, 0 to 4 and 55
// to 59 down. The last right and bottom strokes show one pixel of two, as column 100 and row 60
// fall outside the picture.
const BorderSample kBorderSamples[] = {
    { "Step1TopEdge", 50, 0, 151 },
    { "Step2Upper", 50, 1, 224 },
    { "Step2Lower", 50, 2, 224 },
    { "Step3Upper", 50, 3, 79 },
    { "Step3Lower", 50, 4, 79 },
    { "InsideTop", 50, 5, -1 },
    { "Step4LeftEdge", 0, 30, 127 },
    { "Step6Outer", 1, 30, 200 },
    { "Step6Inner", 2, 30, 200 },
    { "Step7Outer", 3, 30, 50 },
    { "Step7Inner", 4, 30, 50 },
    { "InsideLeft", 5, 30, -1 },
    { "Step11Outer", 95, 30, 127 },
    { "Step11Inner", 96, 30, 127 },
    { "Step12Outer", 97, 30, 200 },
    { "Step12Inner", 98, 30, 200 },
    { "Step13InnerHalf", 99, 30, 48 },
    { "InsideRight", 94, 30, -1 },
    { "Step8Upper", 50, 55, 151 },
    { "Step8Lower", 50, 56, 151 },
    { "Step9Upper", 50, 57, 224 },
    { "Step9Lower", 50, 58, 224 },
    { "Step10InnerHalf", 50, 59, 79 },
    { "InsideBottom", 50, 54, -1 },
    { "Middle", 50, 30, -1 },
};

TEST_F(PanelTest, BorderStrokesLandOnTheirRowsAndColumns)
{
    TFFPanel panel;
    panel.resize(100, 60);
    panel.SetBorder(true);
    // The panel's first picture, at its initial size, may have filled the
    // cache; sample a computed gradient.
    ResetGradientCache();
    panel.Rebuild();
    const QImage& img = panel.Bitmap();
    ASSERT_EQ(img.size(), QSize(100, 60));
    for (const BorderSample& s : kBorderSamples) {
        const QRgb px = img.pixel(s.x, s.y);
        if (s.grey < 0)
            EXPECT_EQ(px, RefGradient(DefaultCornerColors, 100, 60, s.x, s.y)) << s.where;
        else
            EXPECT_EQ(px, qRgb(s.grey, s.grey, s.grey)) << s.where;
    }
}

TEST_F(PanelTest, BorderShowsOnlyAfterRebuild)
{
    TFFPanel panel;
    EXPECT_FALSE(panel.property("Border").toBool());
    panel.resize(60, 40);
    ResetGradientCache();
    panel.Rebuild();
    EXPECT_EQ(panel.Bitmap().pixel(30, 0), RefGradient(DefaultCornerColors, 60, 40, 30, 0));
    // setProperty returns true only for a declared property, so this also proves that Border is
    // one and not a dynamic property made on the spot.
    ASSERT_TRUE(panel.setProperty("Border", true));
    EXPECT_EQ(panel.Bitmap().pixel(30, 0), RefGradient(DefaultCornerColors, 60, 40, 30, 0));
    panel.Rebuild();
    EXPECT_EQ(panel.Bitmap().pixel(30, 0), qRgb(151, 151, 151));
}

TEST_F(PanelTest, PaintShowsThePictureStretchedUntilTheNextRebuild)
{
    TFFPanel panel;
    panel.resize(40, 30);
    panel.SetBorder(true);
    panel.Rebuild();
    // Images of different formats do not compare equal, so the grabbed picture is first brought to
    // the format of Bitmap().
    QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot, panel.Bitmap());
    panel.resize(80, 60);
    shot = panel.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(80, 60));
    EXPECT_EQ(panel.Bitmap().size(), QSize(40, 30));
    // The old picture's top edge (grey 151) now covers two rows.
    EXPECT_EQ(shot.pixel(40, 1), qRgb(151, 151, 151));
}

} // namespace
