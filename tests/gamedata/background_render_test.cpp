#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ff7background.h"
#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

constexpr uint16_t kBlack = 0x0000;
// 15-bit pixels (blue low, red high) of the fixture's colours.
constexpr uint16_t kRed = 0x7C00;
constexpr uint16_t kGreen = 0x03E0;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kWhite = 0x7FFF;

// The expected picture, painted rectangle by rectangle.
struct Picture {
    int width, height;
    std::vector<uint16_t> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), kBlack) {}
    void Rect(int x, int y, int w, int h, uint16_t colour)
    {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                pixels[size_t(yy) * size_t(width) + size_t(xx)] = colour;
    }
};

uint16_t PixelAt(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(image.constScanLine(y))[x];
}

void ExpectPicture(const QImage& image, const Picture& expected)
{
    ASSERT_EQ(image.format(), QImage::Format_RGB555);
    ASSERT_EQ(image.width(), expected.width);
    ASSERT_EQ(image.height(), expected.height);
    int mismatches = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const uint16_t want = expected.pixels[size_t(y) * size_t(expected.width) + size_t(x)];
            const uint16_t got = PixelAt(image, x, y);
            if (want != got && ++mismatches <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected 0x" << std::hex << want << ", got 0x"
                              << got;
        }
    EXPECT_EQ(mismatches, 0);
}

QImage Render(const std::vector<uint8_t>& file)
{
    TMemoryStream stream(file);
    return RenderBackground(stream);
}

// A builder with one opaque 16 x 16 block of texture byte 1 at page 0 (0, 0).
BackgroundBuilder SolidTileBuilder(uint16_t w, uint16_t h, uint16_t colourWord = 0x001F)
{
    BackgroundBuilder b(w, h);
    b.Colour(1, colourWord).FillTexels(0, 0, 0, 16, 16, 1);
    return b;
}

}  // namespace

// Two palettes, overlapping records in both layers, a hidden record, a tile
// running past the right edge and a page cut after four rows.
TEST(BackgroundRender, FixtureIsDrawnPixelByPixel)
{
    BackgroundBuilder b(32, 32);
    b.Colour(1, 0x001F).Colour(2, 0x03E0);             // palette 0: red, green
    b.Colour(257, 0x7C00 | 0x8000).Colour(258, 0x7FFF);  // palette 1: blue (bit 15 set), white
    b.FillTexels(0, 4, 0, 12, 16, 1);                    // columns 0-3 stay transparent
    b.FillTexels(0, 16, 0, 16, 16, 2);
    b.FillTexels(1, 0, 0, 16, 16, 2);
    b.TruncateLastPage(4 * 256 + 10);  // page 1: rows 0-3 whole, row 4 cut

    b.Tile(1, {.destX = -16, .destY = -16, .srcX = 0, .srcY = 0, .palette = 0, .page = 0});
    b.Tile(1, {.destX = -8, .destY = -8, .srcX = 16, .srcY = 0, .palette = 0, .page = 0});
    b.Tile(1, {.destX = 0, .destY = 0, .srcX = 16, .srcY = 0, .palette = 1, .page = 0, .hidden = 1});
    b.Tile(2, {.destX = -4, .destY = -4, .srcX = 0, .srcY = 0, .palette = 1, .page = 0});
    b.Tile(2, {.destX = 8, .destY = 8, .srcX = 0, .srcY = 0, .palette = 1, .page = 1});

    Picture expected(32, 32);
    expected.Rect(4, 0, 12, 16, kRed);      // first record, transparent left columns
    expected.Rect(8, 8, 16, 16, kGreen);    // later record of the same layer wins
    expected.Rect(16, 12, 12, 16, kBlue);   // second layer over the first; its transparent
                                            // columns 12-15 keep green, and black below it
    expected.Rect(24, 24, 8, 4, kWhite);    // four rows only: the page ends
    expected.Rect(0, 25, 8, 4, kWhite);     // the part past the right edge, one row down

    ExpectPicture(Render(b.Build()), expected);
}

TEST(BackgroundRender, EmptyLayersGiveBlackPictureWithPaddedRows)
{
    const struct {
        uint16_t w, h;
    } cases[] = {{20, 10}, {33, 31}, {1, 1}, {640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QImage image = Render(BackgroundBuilder(c.w, c.h).Build());
        ExpectPicture(image, Picture(c.w, c.h));
        EXPECT_EQ(image.bytesPerLine() % 4, 0);
    }
}

TEST(BackgroundRender, ZeroSizeGivesEmptyImage)
{
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{0, 10}, {10, 0}, {0, 0}}) {
        BackgroundBuilder b = SolidTileBuilder(w, h);
        b.Tile(1, {});
        EXPECT_TRUE(Render(b.Build()).isNull());
    }
}

TEST(BackgroundRender, DestinationIsRelativeToCentreWithHalvesRoundedDown)
{
    const struct {
        int16_t destX, destY;
        int left, top;
    } cases[] = {{-16, -15, 0, 0}, {0, 0, 16, 15}, {-3, 2, 13, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.destX) + "," + std::to_string(c.destY));
        BackgroundBuilder b(33, 31);
        b.Colour(1, 0x001F).Texel(0, 0, 0, 1);  // only the tile's top-left pixel is opaque
        b.Tile(1, {.destX = c.destX, .destY = c.destY});
        Picture expected(33, 31);
        expected.Rect(c.left, c.top, 1, 1, kRed);
        ExpectPicture(Render(b.Build()), expected);
    }
}

TEST(BackgroundRender, ColourWordsSwapRedAndBlueAndDropBit15)
{
    const struct {
        uint16_t word, pixel;
    } cases[] = {{0x001F, 0x7C00}, {0x7C00, 0x001F}, {0x03E0, 0x03E0}, {0x801F, 0x7C00},
                 {0xFFFF, 0x7FFF}, {0x8000, 0x0000}, {0x1234, 0x5224}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const uint16_t byHand = uint16_t(((c.word & 0x1F) << 10) | (c.word & 0x3E0) | ((c.word >> 10) & 0x1F));
        ASSERT_EQ(c.pixel, byHand);
        EXPECT_EQ(GameColourToPixel(c.word), c.pixel);

        BackgroundBuilder b = SolidTileBuilder(16, 16, c.word);
        b.Tile(1, {.destX = -8, .destY = -8});
        const QImage image = Render(b.Build());
        EXPECT_EQ(PixelAt(image, 0, 0), c.pixel);
        EXPECT_EQ(PixelAt(image, 15, 15), c.pixel);
    }
}

TEST(BackgroundRender, TextureByteAndPaletteNumberSelectTheColourWord)
{
    BackgroundBuilder b(16, 16);
    b.Colour(5, 0x001F).Colour(256 + 5, 0x03E0).Colour(517, 0x7C00);
    b.Texel(0, 0, 0, 5);
    b.Tile(1, {.destX = -8, .destY = -8, .palette = 2});
    Picture expected(16, 16);
    expected.Rect(0, 0, 1, 1, kBlue);  // word 517 = 0x7C00 becomes blue
    ExpectPicture(Render(b.Build()), expected);
}

TEST(BackgroundRender, HiddenRecordDrawsNothing)
{
    for (uint16_t hidden : {uint16_t(1), uint16_t(0x8000), uint16_t(0xFFFF)}) {
        BackgroundBuilder b = SolidTileBuilder(16, 16);
        b.Tile(2, {.destX = -8, .destY = -8, .hidden = hidden});
        ExpectPicture(Render(b.Build()), Picture(16, 16));
    }
}

TEST(BackgroundRender, PageBeyondTheDataDrawsNothing)
{
    BackgroundBuilder b = SolidTileBuilder(16, 16);
    b.Tile(1, {.destX = -8, .destY = -8, .page = 1});
    b.Tile(1, {.destX = -8, .destY = -8, .page = 0x7FFF});
    ExpectPicture(Render(b.Build()), Picture(16, 16));
}

TEST(BackgroundRender, ClippingIsAgainstTheWholeBuffer)
{
    // Four columns left of the left edge: they appear at the right end of the
    // row above, and the first row's four are dropped.
    BackgroundBuilder b = SolidTileBuilder(32, 32);
    b.Tile(1, {.destX = -20, .destY = -16});
    Picture left(32, 32);
    left.Rect(0, 0, 12, 16, kRed);
    left.Rect(28, 0, 4, 15, kRed);
    ExpectPicture(Render(b.Build()), left);

    // Rows below the bottom are not drawn; the last row's overflow past the
    // right edge has no row to go to.
    BackgroundBuilder c = SolidTileBuilder(32, 32);
    c.Tile(1, {.destX = 8, .destY = 8});
    Picture bottom(32, 32);
    bottom.Rect(24, 24, 8, 8, kRed);
    bottom.Rect(0, 25, 8, 7, kRed);
    ExpectPicture(Render(c.Build()), bottom);
}

TEST(BackgroundRender, HostileTileFieldsAreSkippedSafely)
{
    const BackgroundTileSpec tiles[] = {
        {.destX = -8, .destY = -8, .palette = -1},
        {.destX = -8, .destY = -8, .palette = 0x7FFF},
        {.destX = -8, .destY = -8, .srcX = -1},
        {.destX = -8, .destY = -8, .srcY = -300},
        {.destX = -8, .destY = -8, .page = -1},
        {.destX = -8, .destY = -8, .page = -32768},
        {.destX = 32767, .destY = 32767},
        {.destX = -32768, .destY = -32768},
        {.destX = 0, .destY = 9},
    };
    for (const auto& t : tiles) {
        BackgroundBuilder b = SolidTileBuilder(16, 16);
        b.Tile(1, t);
        EXPECT_NO_THROW(Render(b.Build()));
    }
}

TEST(BackgroundRender, ColourWordsOutsideTheDataAreSkipped)
{
    // A palette number whose 256 words run past the end of the file: word 1 is
    // inside, word 255 is not.
    BackgroundBuilder b(16, 16);
    b.Texel(0, 0, 0, 1).Texel(0, 1, 0, 255).Pages(1);
    const int palette = 40;
    b.Tile(1, {.destX = -8, .destY = -8, .palette = int16_t(palette)});
    std::vector<uint8_t> file = b.Build();
    const uint64_t colours = b.PaletteSectionOffset() + 16;
    const uint64_t paletteStart = colours + 512 * uint64_t(palette);
    ASSERT_GT(paletteStart, b.TexelOffset(0, 255, 0));
    ASSERT_LT(paletteStart + 100, file.size());
    file[paletteStart + 2] = 0x1F;
    file[paletteStart + 3] = 0x00;
    file.resize(paletteStart + 100);

    Picture expected(16, 16);
    expected.Rect(0, 0, 1, 1, kRed);
    ExpectPicture(Render(file), expected);
}

TEST(BackgroundRender, StreamEndsAfterTheSecondLayersRecords)
{
    BackgroundBuilder b = SolidTileBuilder(16, 16);
    b.Tile(1, {}).Tile(2, {}).Tile(2, {});
    TMemoryStream stream(b.Build());
    stream.SetPosition(12345);
    RenderBackground(stream);
    const uint64_t records = b.BackgroundSectionOffset() + 4 + 77 + 52 * 3;
    EXPECT_EQ(uint64_t(stream.Position()), records);
    EXPECT_EQ(b.TexelOffset(0, 0, 0), records + 11 + 6);
}

TEST(BackgroundRender, ReadFieldBackgroundReportsLayout)
{
    BackgroundBuilder b = SolidTileBuilder(320, 240);
    b.Tile(1, {.destX = -1, .destY = 2, .srcX = 3, .srcY = 4, .palette = 5, .page = 6, .hidden = 7});
    b.Tile(2, {.destX = 10});
    const std::vector<uint8_t> file = b.Build();
    const TFieldBackground bg = ReadFieldBackground(file.data(), file.size());
    EXPECT_EQ(bg.width, 320);
    EXPECT_EQ(bg.height, 240);
    EXPECT_EQ(bg.paletteSection, b.PaletteSectionOffset());
    EXPECT_EQ(bg.colours, b.PaletteSectionOffset() + 16);
    EXPECT_EQ(bg.textures + 6, b.TexelOffset(0, 0, 0));
    ASSERT_EQ(bg.layer1.size(), 1u);
    ASSERT_EQ(bg.layer2.size(), 1u);
    const TBackgroundTile& t = bg.layer1[0];
    EXPECT_EQ(t.destX, -1);
    EXPECT_EQ(t.destY, 2);
    EXPECT_EQ(t.srcX, 3);
    EXPECT_EQ(t.srcY, 4);
    EXPECT_EQ(t.palette, 5);
    EXPECT_EQ(t.page, 6);
    EXPECT_EQ(t.hidden, 7);
    EXPECT_EQ(bg.layer2[0].destX, 10);
}

// Files cut or patched so that a header field, count or record lies outside
// the data: a read error, never a crash or an allocation sized by the file.
TEST(BackgroundRender, TruncatedOrHostileHeadersRaiseReadError)
{
    BackgroundBuilder b = SolidTileBuilder(16, 16);
    b.Tile(1, {}).Tile(2, {});
    const std::vector<uint8_t> good = b.Build();
    const uint64_t d = b.BackgroundSectionOffset() + 4;

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 41)});
    cases.push_back({"size fields cut", std::vector<uint8_t>(good.begin(), good.begin() + long(d + 45))});
    cases.push_back({"first records cut", std::vector<uint8_t>(good.begin(), good.begin() + long(d + 50 + 51))});
    cases.push_back({"second count cut", std::vector<uint8_t>(good.begin(), good.begin() + long(d + 102 + 8))});
    cases.push_back({"second records cut", std::vector<uint8_t>(good.begin(), good.begin() + long(d + 102 + 27 + 51))});
    {
        std::vector<uint8_t> f = good;
        PutU32(f.data() + 38, 0xFFFFFFFF);
        cases.push_back({"section offset at the 32-bit limit", f});
    }
    {
        std::vector<uint8_t> f = good;
        PutU32(f.data() + 38, uint32_t(f.size()));
        cases.push_back({"section offset at the end", f});
    }
    {
        std::vector<uint8_t> f = good;
        PutU16(f.data() + d + 44, 0xFFFF);
        cases.push_back({"first count too large", f});
    }
    {
        std::vector<uint8_t> f = good;
        PutU16(f.data() + d + 102 + 7, 0xFFFF);
        cases.push_back({"second count too large", f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Render(c.file), EReadError);
    }
}

TEST(BackgroundRender, OversizedPictureIsRefusedBeforeAllocating)
{
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{65535, 65535}, {4097, 4096}, {65535, 257}}) {
        BackgroundBuilder b(w, h);
        try {
            Render(b.Build());
            ADD_FAILURE() << "no error for " << w << "x" << h;
        } catch (const EFF7Error& e) {
            EXPECT_EQ(e.Message(),
                      "Field background of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large");
        }
    }
    EXPECT_FALSE(Render(BackgroundBuilder(4096, 4096).Build()).isNull());
}

// The sections placed into a field file with scripts and text in front of them.
TEST(BackgroundRender, SectionsInsideAWholeFieldFile)
{
    BackgroundBuilder b(32, 16);
    b.Colour(300, 0x03E0).FillTexels(2, 16, 32, 16, 16, 44);
    b.Tile(2, {.destX = 0, .destY = -8, .srcX = 16, .srcY = 32, .palette = 1, .page = 2});
    FieldBuilder field;
    field.Strings({FieldBuilder::Game("Hello")});
    field.RawSection(3, b.PaletteSection());
    field.RawSection(8, b.BackgroundSection());
    Picture expected(32, 16);
    expected.Rect(16, 0, 16, 16, kGreen);
    ExpectPicture(Render(field.Build().bytes), expected);
}

// The layer drawing on its own, into a plain buffer on a key colour: the
// same pixels as the picture, wrap-around included, whatever the row stride.
TEST(BackgroundRender, LayerDrawingIntoPlainAndPaddedBuffers)
{
    BackgroundBuilder b(33, 20);
    b.Colour(1, 0x001F).FillTexels(0, 0, 0, 16, 16, 1);
    b.Tile(1, {.destX = 8, .destY = -10});   // runs past the right edge
    b.Tile(1, {.destX = -20, .destY = 0});   // starts left of the left edge
    const std::vector<uint8_t> file = b.Build();
    const TFieldBackground bg = ReadFieldBackground(file.data(), file.size());

    const QImage image = Render(file);
    for (size_t stride : {size_t(33), size_t(40)}) {
        SCOPED_TRACE(stride);
        std::vector<uint16_t> pixels(stride * 20, kGreen);
        DrawBackgroundTiles(bg, bg.layer1, file.data(), file.size(), pixels.data(), stride);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 33; ++x) {
                const uint16_t drawn = pixels[size_t(y) * stride + size_t(x)];
                const uint16_t pictured = PixelAt(image, x, y);
                ASSERT_EQ(drawn == kGreen ? kBlack : drawn, pictured) << x << "," << y;
            }
        for (size_t y = 0; y < 20; ++y)
            for (size_t x = 33; x < stride; ++x)
                ASSERT_EQ(pixels[y * stride + x], kGreen) << "padding touched at " << x << "," << y;
    }
    // Spot checks of the wrap: tile 1 row 0 covers columns 24..32 and then
    // columns 0..6 of row 1; tile 2 row 0 starts 4 pixels before row 10, and
    // its row 10 is cut at the picture's last pixel.
    EXPECT_EQ(PixelAt(image, 32, 0), kRed);
    EXPECT_EQ(PixelAt(image, 6, 1), kRed);
    EXPECT_EQ(PixelAt(image, 7, 1), kBlack);
    EXPECT_EQ(PixelAt(image, 29, 19), kRed);
    EXPECT_EQ(PixelAt(image, 28, 19), kBlack);
    EXPECT_EQ(PixelAt(image, 11, 10), kRed);
    EXPECT_EQ(PixelAt(image, 12, 10), kBlack);
}
