// What the background editor reads and writes: BMP files (the exported forms
// read back exactly, other forms read, damaged files refused), the palette
// section (checked, drawn as a picture, read back from one, rebuilt with the
// sections behind it moved), and the layers and their composite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/BmpFile.h"
#include "gamedata/ff7background.h"
#include "tests/fixtures/BackgroundBuilder.h"

namespace {

// A 32 x 32 field: colours filling palette 0 and 16 of palette 1; first-layer
// tiles covering the picture, two second-layer tiles, one of them partly
// transparent.
BackgroundBuilder Fixture()
{
    // Tile destinations count from the picture's centre, so in this 32 x 32 field destX -16 is
    // column 0 and destX 0 is column 16.
    BackgroundBuilder b(32, 32);
    // Each colour is i * 0x0428 with bit 15 masked off; colour 3 is 0x0C78. The mask matters
    // because a rebuilt section has that bit clear and is compared with these words byte for byte.
    for (int i = 0; i < 256; ++i)
        b.Colour(i, uint16_t((i * 0x0421 + 7 * i) & 0x7FFF));
    b.Colour(256 + 5, 0x7C00);
    // The highest colour set, number 271, makes the palette 272 colours long, which is 17 whole
    // rows of 16. Several tests below rely on that count.
    b.Colour(256 + 15, 0x0001);
    b.FillTexels(0, 0, 0, 16, 16, 3);
    b.FillTexels(0, 16, 0, 16, 16, 9);
    b.FillTexels(0, 32, 0, 16, 16, 5);
    // Must follow the fill with 5, since it overwrites columns 32 to 39 of the same block.
    b.FillTexels(0, 32, 0, 8, 16, 0);  // the left half of that tile is transparent
    // Both rows of tiles take their texels from y 0, so the left column of the picture shows
    // texture byte 3 and the right column byte 9.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            b.Tile(1, {int16_t(x * 16 - 16), int16_t(y * 16 - 16), int16_t(x * 16), 0, 0, 0, 0});
    // Lands at pixel (16, 16) and draws through palette 1, so its opaque right half is colour 256
    // + 5, the 0x7C00 set above.
    b.Tile(2, {0, 0, 32, 0, 1, 0, 0});
    // Lands at pixel (0, 16), fully opaque. With both second-layer tiles in the lower half, the
    // upper half of that layer stays undrawn.
    b.Tile(2, {-16, 0, 0, 0, 0, 0, 0});
    return b;
}

uint32_t U32(const std::vector<uint8_t>& v, uint64_t at)
{
    return ByteReader(v).U32(at);
}

QImage Read(const std::string& bmp)
{
    return ReadBmp(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size());
}

// A BMP of the given header values around raw pixel rows (bottom-up unless
// height is negative).
std::string RawBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::string& extra,
                   const std::string& pixels)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8('B');
    w.U8('M');
    w.U32(0);
    w.U32(0);
    // The pixels start behind the 14-byte file header, the 40-byte info header and whatever table
    // or masks the caller passes: with a 1024-byte table, at 1078.
    w.U32(uint32_t(54 + extra.size()));
    w.U32(40);
    w.U32(uint32_t(width));
    // A negative height keeps its two's complement bits, so -2 is written as 0xFFFFFFFE and marks
    // a top-down picture.
    w.U32(uint32_t(height));
    w.U16(1);
    w.U16(bits);
    w.U32(compression);
    for (int i = 0; i < 5; ++i)
        w.U32(0);
    w.Str(extra);
    // Rows are written as given. The caller pads each one to a multiple of 4 bytes, as BMP
    // requires.
    w.Str(pixels);
    return std::string(out.begin(), out.end());
}

std::string Le16(uint16_t v)
{
    // Building the string from a character list keeps zero bytes, which a plain C string would end
    // at.
    return std::string{char(v & 0xFF), char(v >> 8)};
}
std::string Le32(uint32_t v)
{
    return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16));
}

}  // namespace

// ---------------------------------------------------------------- BMP files

TEST(BmpFile, FifteenBitPictureComesBackExactly)
{
    QImage picture(5, 3, QImage::Format_RGB555);  // odd width: rows are padded
    // The fifteen values run from 0 to 14 * 0x0843 = 0x73AA and all differ, so a swapped row or
    // column cannot go unnoticed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint16_t*>(picture.scanLine(y))[x] = uint16_t((y * 5 + x) * 0x0843 & 0x7FFF);
    const std::string bmp = WriteBmp15(picture);
    // Five pixels of 2 bytes make 10, padded to 12 per row; three rows and the 54 header bytes
    // give 90.
    EXPECT_EQ(bmp.size(), 54u + 3 * 12);
    EXPECT_EQ(ByteReader(bmp).U16(28), 16);
    // The comparison below reads scan lines as 16-bit words, so the picture is first brought to
    // that format, whatever format the reader returned.
    const QImage back = ToRgb555(Read(bmp));
    ASSERT_EQ(back.size(), picture.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(back.constScanLine(y))[x],
                      reinterpret_cast<const uint16_t*>(picture.constScanLine(y))[x])
                << x << "," << y;
    // An empty picture saves an empty bitmap.
    EXPECT_EQ(WriteBmp15(QImage()).size(), 54u);
}

TEST(BmpFile, OtherFormatsAreRead)
{
    struct Case {
        const char* name;
        std::string bmp;
        QRgb first;  // pixel (0, 0), the top-left
        QRgb last;   // pixel (1, 1)
    };
    // blue, green, red, 0; all 256 entries, as a table without a colour count has
    const std::string table = std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8) + std::string(1016, '\0');
    // In a bottom-up file the second stored row is the top one. The 24-bit case therefore has
    // bytes 07 08 09 at its top-left, in the order blue, green, red, which is qRgb(9, 8, 7). In
    // the 565 case full channels become 31 * 8 = 0xF8 and 63 * 4 = 0xFC, with the low bits left at
    // zero.
    const Case cases[] = {
        {"24 bit", RawBmp(2, 2, 24, 0, "", std::string("\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0A\x0B\x0C\0\0", 16)),
         qRgb(9, 8, 7), qRgb(6, 5, 4)},
        {"32 bit top-down", RawBmp(2, -2, 32, 0, "", Le32(0x00112233) + Le32(0) + Le32(0) + Le32(0x00445566)),
         qRgb(0x11, 0x22, 0x33), qRgb(0x44, 0x55, 0x66)},
        {"8 bit with table", RawBmp(2, 2, 8, 0, table, std::string("\x01\x00\0\0\x00\x01\0\0", 8)),
         qRgb(0x30, 0x20, 0x10), qRgb(0x30, 0x20, 0x10)},
        {"16 bit 565", RawBmp(2, 2, 16, 3, Le32(0xF800) + Le32(0x07E0) + Le32(0x001F),
                              Le16(0) + Le16(0xFFFF) + Le16(0xF800) + Le16(0)),
         qRgb(0xF8, 0, 0), qRgb(0xF8, 0xFC, 0xF8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        ASSERT_NO_THROW(image = Read(c.bmp));
        ASSERT_EQ(image.size(), QSize(2, 2));
        // qRgb gives an opaque colour, so the 32-bit pixels, whose fourth byte is 0, must also
        // come out opaque.
        EXPECT_EQ(image.pixel(0, 0), c.first);
        EXPECT_EQ(image.pixel(1, 1), c.last);
    }
}

TEST(BmpFile, DamagedOrUnsupportedFilesAreRefused)
{
    const std::string good = RawBmp(2, 2, 24, 0, "", std::string(16, '\0'));
    std::string badOffset = good;
    // Offset 10 holds the start of the pixels. With 16 bytes of pixels, 0xFFFFFFF0 + 16 wraps to 0
    // in 32 bits, so a bounds check done in that width would let it pass.
    PutU32(reinterpret_cast<uint8_t*>(badOffset.data()) + 10, 0xFFFFFFF0);
    const std::string pixels16 = std::string(8, '\xFF');
    // Most cases differ from a readable file in one respect. "Huge" is chosen so that 65536 *
    // 65536 is 0 in 32-bit arithmetic, and the mask cases must name the offending colour or value
    // in the message.
    const struct {
        const char* name;
        std::string bmp;
        const char* says = nullptr; // part of the message, where it matters
    } cases[] = {
        { "Empty", "" },
        { "NotBm", "XY" + good.substr(2) },
        { "HeaderCut", good.substr(0, 30) },
        { "PixelsCut", good.substr(0, good.size() - 1) },
        { "PixelOffsetOutside", badOffset },
        { "Rle", RawBmp(2, 2, 8, 1, std::string(1024, '\0'), std::string(8, '\0')) },
        { "NoWidth", RawBmp(0, 2, 24, 0, "", "") },
        { "Huge", RawBmp(65536, 65536, 24, 0, "", std::string(16, '\0')) },
        { "TwoBits", RawBmp(2, 2, 2, 0, std::string(16, '\0'), std::string(8, '\0')) },
        { "TableOutside", RawBmp(2, 2, 8, 0, "", "") },
        { "MasksCut", RawBmp(2, 2, 16, 3, "", "").substr(0, 60) },
        { "MasksAllZero", RawBmp(2, 2, 16, 3, Le32(0) + Le32(0) + Le32(0), pixels16), "masks of 0 for every colour" },
        { "BlueMaskZero", RawBmp(2, 2, 16, 3, Le32(0x7C00) + Le32(0x03E0) + Le32(0), pixels16), "0 for blue" },
        { "MaskBeyondSixteenBits", RawBmp(2, 2, 16, 3, Le32(0x7C0000) + Le32(0x03E0) + Le32(0x001F), pixels16),
            "red (0x7C0000) outside its 16-bit pixels" },
        { "MasksAllZero32", RawBmp(2, 2, 32, 3, Le32(0) + Le32(0) + Le32(0), std::string(16, '\xFF')), "masks of 0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Read(c.bmp);
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& e) {
            if (c.says) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
        }
    }
    // Shows that the undamaged base file is readable, so the cases cut or patched from it fail
    // because of their damage.
    EXPECT_NO_THROW(Read(good));
}

// ---------------------------------------------------------------- palette

TEST(BackgroundPalette, ExportedPictureGivesTheSameSection)
{
    // Bit 15 of a colour is not part of it: it comes back clear.
    BackgroundBuilder b = Fixture();
    b.Colour(3, 0x8000 | 0x1234);
    const std::vector<uint8_t> file = b.Build();
    const TFieldPalette palette = ReadFieldPalette(file.data(), file.size());
    EXPECT_EQ(palette.count, 256u + 16);
    const QImage picture = PaletteToImage(file.data(), file.size(), palette);
    // Colours are drawn as 16 x 16 cells, 16 to a row: 272 colours make 17 rows, and 17 * 16 is
    // again 272 pixels.
    ASSERT_EQ(picture.size(), QSize(256, 272));
    // Samples the middle of cell 3. The word 0x1234 holds red 20, green 17 and blue 4 from the low
    // bits up, and each is multiplied by 8, giving (160, 136, 32).
    EXPECT_EQ(picture.pixel(3 * 16 + 8, 8), qRgb((0x1234 & 31) * 8, ((0x1234 >> 5) & 31) * 8, ((0x1234 >> 10) & 31) * 8));

    // Through a BMP file and back.
    const QImage back = Read(WriteBmp24(picture));
    const std::vector<uint16_t> colours = PaletteColoursFromImage(back);
    const std::vector<uint8_t> rebuilt = RebuildPaletteSection(file.data(), file.size(), colours);
    std::vector<uint8_t> expected = file;
    // Colour 3 lies 3 * 2 bytes into the colours. It is the one word expected to change, as the
    // colour count and with it the section's length stay the same.
    PutU16(expected.data() + palette.colours + 6, 0x1234);
    EXPECT_EQ(rebuilt, expected);
}

TEST(BackgroundPalette, PictureSizes)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int colours;  // -1: refused
    };
    // Width and height are divided by 16 and rounded down, and exactly 16 cells must fit across:
    // 271 still gives 16, while 272 gives 17. A height of 40 gives two rows, or 32 colours, and
    // 4097 rows would be 65552 colours.
    const Case cases[] = {
        {"OneRow", 256, 16, 16},
        {"512Colours", 256, 512, 512},
        {"PartRowCountsWholeCells", 256, 40, 32},
        {"Wider", 271, 16, 16},
        {"TooNarrow", 128, 256, -1},
        {"TooWide", 272, 16, -1},
        {"NoWholeRow", 256, 15, -1},
        {"TooManyColours", 256, 16 * 4097, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.width, c.height, QImage::Format_RGB32);
        picture.fill(qRgb(8, 16, 24));
        if (c.colours < 0) {
            EXPECT_THROW(PaletteColoursFromImage(picture), EFF7Error);
            continue;
        }
        const std::vector<uint16_t> colours = PaletteColoursFromImage(picture);
        ASSERT_EQ(colours.size(), size_t(c.colours));
        // The fill (8, 16, 24) divided by 8 is 1, 2, 3, with red in the lowest five bits. Checking
        // the last colour shows that the final cell was read as well.
        EXPECT_EQ(colours.back(), 1 + 2 * 32 + 3 * 1024);
    }
}

// A palette of 512 colours grows the section by 2 x (512 - n) bytes and moves
// the sections behind it by as much; a section whose length word is longer
// than its palette moves them by what really changed.
TEST(BackgroundPalette, RebuildMovesTheSectionsBehind)
{
    const std::vector<uint8_t> file = Fixture().Build();
    const TFieldPalette old = ReadFieldPalette(file.data(), file.size());
    ASSERT_EQ(old.count, 272u);
    std::vector<uint16_t> colours(512);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = uint16_t(i);
    for (uint32_t extra : {0u, 3u}) {
        SCOPED_TRACE(extra);
        // extra bytes inside the old section, after its colours
        std::vector<uint8_t> source(file.begin(), file.begin() + int64_t(old.colours + 2 * old.count));
        source.insert(source.end(), extra, 0xEE);
        source.insert(source.end(), file.begin() + int64_t(old.colours + 2 * old.count), file.end());
        // Only the section's length word grows. The palette size in the word behind it stays, so
        // the extra bytes belong to the section but not to the palette.
        PutU32(source.data() + old.section, old.sectionLength + extra);
        // The offset table starts at byte 6 with 4 bytes per section, and the palette is entry 3.
        // Entries 4 to 8 lie behind the inserted bytes and must move with them.
        for (int s = 4; s < 9; ++s)
            PutU32(source.data() + 6 + 4 * s, U32(file, 6 + 4 * s) + extra);

        const std::vector<uint8_t> out = RebuildPaletteSection(source.data(), source.size(), colours);
        // Signed, as a rebuilt section may also be shorter. Here the shift is 1036 - 556 = 480
        // bytes, or 477 with three extra bytes, which the rebuild drops.
        const int64_t shift = int64_t(2 * 512 + 12) - int64_t(old.sectionLength + extra);
        ASSERT_EQ(int64_t(out.size()), int64_t(source.size()) + shift);
        EXPECT_EQ(U32(out, old.section), 2 * 512 + 12u);
        EXPECT_EQ(U32(out, old.section + 4), 2 * 512 + 12u);
        for (int s = 0; s < 9; ++s) {
            const int64_t was = U32(source, 6 + 4 * s);
            EXPECT_EQ(int64_t(U32(out, 6 + 4 * s)), s < 4 ? was : was + shift) << s;
        }
        // Everything behind the section is where the table says.
        const uint64_t bg = U32(out, 38);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + int64_t(bg), out.end()),
                  std::vector<uint8_t>(source.begin() + U32(source, 38), source.end()));
        const TFieldPalette now = ReadFieldPalette(out.data(), out.size());
        EXPECT_EQ(now.count, 512u);
        EXPECT_EQ(ByteReader(out).U16(now.colours + 2 * 511), 511);
    }
}

TEST(BackgroundPalette, DamagedSectionsAreRefused)
{
    const std::vector<uint8_t> file = Fixture().Build();
    const TFieldPalette p = ReadFieldPalette(file.data(), file.size());
    struct Case {
        const char* name;
        uint64_t at;
        uint32_t value;
        bool rebuildOnly;
    };
    // Cases marked true damage the section count or another section's offset, which matter when
    // sections are moved. A count of 200, for example, would make the table end at 6 + 4 * 200 =
    // 806.
    const Case cases[] = {
        {"SectionOutside", 18, uint32_t(file.size() - 8), false},
        {"LengthBelow12", p.section, 8, false},
        {"LengthPastEnd", p.section, uint32_t(file.size()), false},
        {"PaletteSizeBelow12", p.section + 4, 11, false},
        {"ColoursPastSection", p.section + 4, p.paletteSize + 2, false},
        {"TooManyColours", p.section + 4, 12 + 2 * (kMaxPaletteColours + 1), false},
        {"FewSections", 2, 3, true},
        {"LaterSectionBeforePalette", 6 + 4 * 5, 10, true},
        {"LaterSectionInsidePalette", 6 + 4 * 8, uint32_t(p.section + 8), true},
        {"TableReachesPalette", 2, 200, true},
    };
    // A small, valid set of colours, so that a refusal can only come from the damaged file.
    const std::vector<uint16_t> colours(16, 0x1111);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = file;
        if (c.at == 2)
            bad[2] = uint8_t(c.value);
        else
            PutU32(bad.data() + c.at, c.value);
        if (!c.rebuildOnly) {
            EXPECT_THROW(ReadFieldPalette(bad.data(), bad.size()), EFF7Error);
        }
        EXPECT_THROW(RebuildPaletteSection(bad.data(), bad.size(), colours), EFF7Error);
    }
    // Entry 3 of the table occupies bytes 18 to 21, so 20 bytes cut it in half and the failure is
    // a read error.
    EXPECT_THROW(ReadFieldPalette(file.data(), 20), EReadError);
}

// ---------------------------------------------------------------- layers

TEST(BackgroundLayers, CompositeIsTheDecodedBackground)
{
    const std::vector<uint8_t> file = Fixture().Build();
    const TBackgroundLayers layers = DecodeBackgroundLayers(file.data(), file.size());
    ASSERT_EQ(layers.Background.size(), QSize(32, 32));
    ASSERT_EQ(layers.Foreground.size(), QSize(32, 32));
    EXPECT_EQ(layers.Palette.size(), QSize(256, 272));
    auto px = [](const QImage& i, int x, int y) { return reinterpret_cast<const uint16_t*>(i.constScanLine(y))[x]; };
    // The second layer's transparent texels and its untouched area keep the key colour.
    EXPECT_EQ(px(layers.Foreground, 0, 0), kForegroundKeyColour);
    // Column 19 is in the transparent left half of the tile at (16, 16), and column 24 below is
    // the first of its opaque half.
    EXPECT_EQ(px(layers.Foreground, 16 + 3, 16), kForegroundKeyColour);
    EXPECT_EQ(px(layers.Foreground, 16 + 8, 16), GameColourToPixel(0x7C00));
    EXPECT_EQ(px(layers.Background, 0, 0), GameColourToPixel(3 * 0x0421 + 21));

    TMemoryStream stream(file);
    const QImage rendered = RenderBackground(stream);
    const QImage all = ComposeBackgroundLayers(layers.Background, layers.Foreground);
    // Composing the two decoded layers must give the same pixels as drawing both straight into one
    // picture, so the key colour must not leak into the result.
    EXPECT_EQ(all, rendered);

    // A Foreground that is all key colour leaves the Background as it is.
    QImage key(32, 32, QImage::Format_RGB555);
    key.fill(0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<uint16_t*>(key.scanLine(y))[x] = kForegroundKeyColour;
    EXPECT_EQ(ComposeBackgroundLayers(layers.Background, key), layers.Background);
    // Without a Background there is nothing to compose on, and the result is a null image even
    // though a Foreground is given.
    EXPECT_TRUE(ComposeBackgroundLayers(QImage(), key).isNull());
}

TEST(BackgroundLayers, RebuilderDoesNothing)
{
    EXPECT_EQ(RebuildBackground(), 0);
}
