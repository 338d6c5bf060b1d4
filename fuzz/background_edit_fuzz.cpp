// The background editor's readers of outside data: a BMP file (any header,
// size and pixel format), and the palette section of a field file with the
// palette rebuild. Checks: a bitmap read is within the bound and writes back
// and reads again to the same 15-bit picture; a palette read lies inside the
// data, draws as a picture whose colours read back, and a rebuild with them
// gives a file whose palette reads back with the same colours and whose later
// sections moved by the difference of the section lengths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "base/ByteIO.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/BmpFile.h"
#include "gamedata/ff7background.h"

namespace {

void FuzzBitmap(const uint8_t* data, size_t size)
{
    QImage picture;
    try {
        picture = ReadBmp(data, size);
    } catch (const EInvalidGraphic&) {
        return;
    } catch (const EOutOfMemory&) {
        return;
    }
    FUZZ_CHECK(!picture.isNull() && uint64_t(picture.width()) * uint64_t(picture.height()) <= kMaxBmpPixels,
               "a picture within the bound");
    const QImage fifteen = ToRgb555(picture);
    const std::string again = WriteBmp15(fifteen);
    const QImage back = ToRgb555(ReadBmp(reinterpret_cast<const uint8_t*>(again.data()), again.size()));
    FUZZ_CHECK(back == fifteen, "a 15-bit picture writes and reads back exactly");
    try {
        const std::vector<uint16_t> colours = PaletteColoursFromImage(picture);
        FUZZ_CHECK(colours.size() % 16 == 0 && colours.size() <= kMaxPaletteColours, "whole rows of cells");
    } catch (const EFF7Error&) {
        FUZZ_CHECK(picture.width() / 16 != 16 || picture.height() < 16 ||
                       uint64_t(picture.height() / 16) * 16 > kMaxPaletteColours,
                   "only a picture of the wrong size is refused as a palette");
    }
}

void FuzzPalette(const uint8_t* data, size_t size)
{
    TFieldPalette palette;
    try {
        palette = ReadFieldPalette(data, size);
    } catch (const Exception&) {
        return;
    }
    FUZZ_CHECK(palette.colours + 2 * uint64_t(palette.count) <= size, "the colours lie inside the data");
    FUZZ_CHECK(palette.sectionLength >= 12 && palette.section + 4 + palette.sectionLength <= size,
               "the section lies inside the data");
    const QImage picture = PaletteToImage(data, size, palette);
    std::vector<uint16_t> colours;
    if (palette.count >= 16)
        colours = PaletteColoursFromImage(picture);
    FUZZ_CHECK(colours.size() == palette.count / 16 * 16, "every whole row of cells reads back");
    const ByteReader in(data, size);
    for (size_t i = 0; i < colours.size(); ++i)
        FUZZ_CHECK(colours[i] == (in.U16(palette.colours + 2 * i) & 0x7FFF), "a colour reads back from its cell");

    std::vector<uint8_t> rebuilt;
    try {
        rebuilt = RebuildPaletteSection(data, size, colours);
    } catch (const EFF7Error&) {
        return;
    }
    const int64_t shift = int64_t(2 * colours.size() + 12) - int64_t(palette.sectionLength);
    FUZZ_CHECK(int64_t(rebuilt.size()) == int64_t(size) + shift, "the file changes by the sections' difference");
    const TFieldPalette now = ReadFieldPalette(rebuilt.data(), rebuilt.size());
    FUZZ_CHECK(now.count == colours.size() && now.section == palette.section, "the new palette reads back");
    const ByteReader out(rebuilt);
    for (size_t i = 0; i < colours.size(); ++i)
        FUZZ_CHECK(out.U16(now.colours + 2 * i) == colours[i], "the new colours are written");
    const uint32_t count = data[2];
    for (uint32_t s = 4; s < count; ++s)
        FUZZ_CHECK(int64_t(out.U32(6 + 4 * s)) == int64_t(in.U32(6 + 4 * s)) + shift, "later sections moved");
    try {
        DecodeBackgroundLayers(rebuilt.data(), rebuilt.size());
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 400000)
        return 0;
    FuzzBitmap(data, size);
    FuzzPalette(data, size);
    return 0;
}
