/*
 * Turns the palette and background sections of a decompressed field file into pictures, and puts
 * edited colours back into the file's bytes. ReadFieldBackground collects offsets and tile
 * records; DrawBackgroundTiles then fetches texture bytes and colour words through them, so both
 * must be given the same data. RenderBackground draws both layers into one image, while
 * DecodeBackgroundLayers keeps them apart for ComposeBackgroundLayers to merge by key colour. For
 * palette edits, PaletteToImage and PaletteColoursFromImage convert between colour words and a
 * grid of cells, and RebuildPaletteSection splices the new words in and moves the later sections'
 * offsets. State passes only through arguments and results.
 */
#include "gamedata/ff7background.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"

namespace {

// Offsets inside the background section's data (after its 4-byte length).
constexpr uint64_t kWidthPos = 40;
constexpr uint64_t kHeightPos = 42;
constexpr uint64_t kCount1Pos = 44;
constexpr uint64_t kLayer1Pos = 50;
// The rest are relative to the end of the first layer's records.
constexpr uint64_t kCount2Pos = 7;
constexpr uint64_t kLayer2Pos = 27;
constexpr uint64_t kTexturesPos = 11;  // relative to the end of the second layer's records

// Turns a failed range check into an error that names the part, so it has to run before the reads
// it covers.
void NeedPart(const ByteReader& reader, uint64_t offset, uint64_t length, const char* part)
{
    if (!reader.Has(offset, length))
        throw EReadError(std::string("Field background: ") + part + " lies beyond the end of the data");
}

std::vector<TBackgroundTile> ReadTiles(const ByteReader& reader, uint64_t pos, uint16_t count)
{
    // The product is formed in 64 bits, so even 65535 records cannot wrap it. Checking the whole
    // run first also means a false count is refused before the vector is allocated.
    NeedPart(reader, pos, kBackgroundTileRecordSize * count, "a tile record");
    std::vector<TBackgroundTile> tiles(count);
    for (auto& t : tiles) {
        t.destX = reader.I16(pos + 2);
        t.destY = reader.I16(pos + 4);
        t.srcX = reader.I16(pos + 10);
        t.srcY = reader.I16(pos + 12);
        t.palette = reader.I16(pos + 22);
        t.page = reader.I16(pos + 32);
        t.hidden = reader.U16(pos + 34);
        // pos stays at the start of the current record; the field offsets above are relative to
        // it, and the bytes between them are not used.
        pos += kBackgroundTileRecordSize;
    }
    return tiles;
}

}  // namespace

TFieldBackground ReadFieldBackground(const uint8_t* data, size_t size)
{
    const ByteReader reader(data, size);
    // This covers bytes 0 to 41, and with them the palette offset at 18 as well as the background
    // offset at 38.
    NeedPart(reader, 0, kFieldBackgroundSectionPos + 4, "the field header");

    TFieldBackground bg;
    bg.paletteSection = reader.U32(kFieldPaletteSectionPos);
    // The colour words follow the section's length word (4 bytes), the palette size word (4) and
    // the header (8). The sum is not checked here; the drawing code checks its palette reads
    // against the data.
    bg.colours = bg.paletteSection + 16;
    // The section's own length word is skipped: the game's offsets, not it, say
    // where each part lies.
    const uint64_t d = uint64_t(reader.U32(kFieldBackgroundSectionPos)) + 4;
    // The 50 bytes asked for take in the width, height and first count, so the three reads below
    // need no checks of their own.
    NeedPart(reader, d, kLayer1Pos, "the background section");
    bg.width = reader.U16(d + kWidthPos);
    bg.height = reader.U16(d + kHeightPos);
    const uint16_t n1 = reader.U16(d + kCount1Pos);
    const uint64_t layer1 = d + kLayer1Pos;
    bg.layer1 = ReadTiles(reader, layer1, n1);

    // The second layer has no offset of its own and is found by stepping over the first. With n1 =
    // 2 the first layer takes 104 bytes, so the second count lies at layer1 + 111 and its records
    // start at layer1 + 131.
    const uint64_t layer1End = layer1 + kBackgroundTileRecordSize * n1;
    NeedPart(reader, layer1End + kCount2Pos, 2, "the second layer's record count");
    const uint16_t n2 = reader.U16(layer1End + kCount2Pos);
    bg.layer2 = ReadTiles(reader, layer1End + kLayer2Pos, n2);

    bg.recordsEnd = layer1End + kLayer2Pos + kBackgroundTileRecordSize * n2;
    // Only computed, not checked: a file may end before its texture pages, and DrawBackgroundTiles
    // tests each tile row against the data size.
    bg.textures = bg.recordsEnd + kTexturesPos;
    return bg;
}

void DrawBackgroundTiles(const TFieldBackground& bg, const std::vector<TBackgroundTile>& tiles, const uint8_t* data,
                         size_t size, uint16_t* pixels, size_t stride)
{
    const int64_t width = bg.width;
    const int64_t pixelCount = width * bg.height;
    // Besides saving work, this keeps the divisions by width below from dividing by zero.
    if (pixelCount == 0)
        return;
    const int64_t pitch = static_cast<int64_t>(stride);
    const int64_t dataSize = static_cast<int64_t>(size);
    const int64_t textures = static_cast<int64_t>(bg.textures);
    const int64_t colours = static_cast<int64_t>(bg.colours);

    for (const TBackgroundTile& t : tiles) {
        if (t.hidden != 0)
            continue;
        // The game combines page and coordinates with "or" on sign-extended
        // fields; for coordinates 0 to 255 it is page * 65536 + y * 256 + x.
        const int32_t page = t.page;
        // Unsigned arithmetic keeps the shifts of negative fields well defined. Page 1, srcY 32,
        // srcX 16 gives 65536 + 8192 + 16 = 73744. A negative coordinate sets all the bits above
        // its own, so it overrides the page: srcX = -1 makes the whole value -1.
        const uint32_t packed = (uint32_t(page) << 16) | (uint32_t(int32_t(t.srcY)) << 8) | uint32_t(int32_t(t.srcX));
        // The packed value counts texture bytes only, so the 6-byte header of each page up to and
        // including this one is added. Page 1 skips two headers, which puts the example above at
        // textures + 73756.
        int64_t src = textures + int64_t(int32_t(packed)) + int64_t(kBackgroundPageHeaderSize) * (int64_t(page) + 1);
        // Tile positions count from the picture's centre. In a 320 x 240 picture, destX -160 and
        // destY -120 give 0, the top left pixel. dest is an index into rows of width pixels
        // without padding; stride comes in only when a pixel is written.
        int64_t dest = (int64_t(t.destY) + bg.height / 2) * width + t.destX + bg.width / 2;

        // One check per tile when its whole palette lies inside the data.
        const int64_t paletteStart = colours + int64_t(t.palette) * 256 * 2;
        // A palette is 256 words of 2 bytes, hence 512 bytes. If it is only partly inside, the
        // tile is still drawn, with each colour word checked in the slow path.
        const bool paletteInside = paletteStart >= 0 && paletteStart + 512 <= dataSize;

        for (int row = 0; row < kBackgroundTileSize; ++row) {
            // src and dest only grow from row to row, so once either passes its upper bound no
            // later row can fit. A negative dest does not stop the tile, because a later row may
            // still reach the picture.
            if (src < 0 || src > dataSize - kBackgroundTileSize || dest > pixelCount - 1)
                break;
            const uint8_t* line = data + src;
            // Row and column of the run position dest (floor division, as it
            // may lie before the picture), then walked along with it.
            int64_t y = dest / width;
            int64_t x = dest - y * width;
            // C++ division rounds towards zero, so a negative dest needs correcting. With width
            // 320, dest -5 first gives y = 0 and x = -5, then x = 315 and y = -1.
            if (x < 0) {
                x += width;
                --y;
            }
            // All three conditions are needed: the dest tests keep the 16 pixels inside the
            // picture, and the x test keeps them in a single row, since with stride above width
            // the next picture row does not follow directly in memory.
            if (paletteInside && dest >= 0 && dest + kBackgroundTileSize <= pixelCount &&
                x + kBackgroundTileSize <= width) {
                // The common case, a row wholly inside one picture row: no
                // per-pixel checks, and no branch on transparency.
                uint16_t* out = pixels + y * pitch + x;
                const uint8_t* palette = data + paletteStart;
                for (int i = 0; i < kBackgroundTileSize; ++i) {
                    const uint8_t k = line[i];
                    const uint16_t colour = GameColourToPixel(GetU16(palette + 2 * k));
                    // The colour for index 0 is looked up as well, which the whole-palette check
                    // allows, and then dropped by writing the old pixel back.
                    out[i] = k != 0 ? colour : out[i];
                }
                // A texture page is 256 bytes wide, so the same column one row down is 256 bytes
                // on.
                src += 256;
                dest += width;
                continue;
            }
            for (int i = 0; i < kBackgroundTileSize; ++i) {
                const uint8_t k = line[i];
                const int64_t to = dest + i;
                // Pixels outside the picture are skipped one by one, but x and y still advance
                // below, so a row that starts before the first pixel is in step when it enters.
                if (k != 0 && to >= 0 && to < pixelCount) {
                    const int64_t at = paletteStart + 2 * int64_t(k);
                    if (paletteInside || (at >= 0 && at <= dataSize - 2))
                        pixels[y * pitch + x] = GameColourToPixel(GetU16(data + at));
                }
                // Wrapping to the next row keeps x and y in line with dest + i. With width 320, a
                // row starting at x = 312 puts 8 pixels at the right edge and 8 at the start of
                // the row below.
                if (++x == width) {
                    x = 0;
                    ++y;
                }
            }
            src += 256;
            dest += width;
        }
    }
}

QImage BackgroundBufferToImage(const std::vector<uint16_t>& pixels, int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    // Widening before multiplying keeps large sizes from overflowing int. A longer buffer is
    // accepted and its tail ignored.
    if (pixels.size() < size_t(width) * size_t(height))
        throw EInvalidOperation("Background buffer is smaller than its picture");
    QImage image(width, height, QImage::Format_RGB555);
    if (image.isNull())
        throw EOutOfMemory("Out of memory for a background of " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels");
    const size_t rowBytes = size_t(width) * 2;
    const size_t lineBytes = size_t(image.bytesPerLine());
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        // Rows are copied singly because image lines may be longer than the buffer's: at width 3 a
        // row holds 6 bytes but the image line takes 8.
        std::memcpy(line, pixels.data() + size_t(y) * size_t(width), rowBytes);
        // Rows are padded to 4 bytes; keep the padding defined.
        if (lineBytes > rowBytes)
            std::memset(line + rowBytes, 0, lineBytes - rowBytes);
    }
    return image;
}

QImage RenderBackground(TMemoryStream& stream)
{
    const uint8_t* data = stream.Memory();
    const size_t size = stream.Bytes().size();
    const TFieldBackground bg = ReadFieldBackground(data, size);
    // Set before the size checks, so the stream also stands here when the picture is empty or
    // refused as too large.
    stream.SetPosition(static_cast<int64_t>(bg.recordsEnd));

    // Both factors are 16-bit and would be multiplied as int, which 65535 x 65535 overflows; the
    // cast prevents that.
    const uint64_t pixelCount = uint64_t(bg.width) * bg.height;
    if (pixelCount > kMaxBackgroundPixels)
        throw EFF7Error("Field background of " + std::to_string(bg.width) + "x" + std::to_string(bg.height) +
                        " pixels is too large");
    if (pixelCount == 0)
        return QImage();

    // Drawn straight into the image's rows: no second buffer to fill and copy
    // at every click in the archive picker.
    QImage image(bg.width, bg.height, QImage::Format_RGB555);
    if (image.isNull())
        throw EOutOfMemory("Out of memory for a background of " + std::to_string(bg.width) + "x" +
                           std::to_string(bg.height) + " pixels");
    // A new QImage holds undefined pixels, and the tiles leave transparent and uncovered places
    // untouched, so the black ground has to be laid first.
    image.fill(0);
    auto* pixels = reinterpret_cast<uint16_t*>(image.bits());
    // Stride is in pixels and includes the line padding: width 3 gives 8 bytes per line and so a
    // stride of 4.
    const size_t stride = size_t(image.bytesPerLine()) / 2;
    DrawBackgroundTiles(bg, bg.layer1, data, size, pixels, stride);
    DrawBackgroundTiles(bg, bg.layer2, data, size, pixels, stride);
    return image;
}

// ---------------------------------------------------------------------------
// The background editor's reading and writing

namespace {

// Header fields of the palette section, from its start.
constexpr uint64_t kPaletteSizePos = 4;
constexpr uint64_t kPaletteHeaderPos = 8;
// These bytes are never interpreted here; RebuildPaletteSection carries them over as they are.
constexpr uint64_t kPaletteHeaderBytes = 8;
constexpr uint64_t kPaletteColoursPos = 16;
constexpr uint32_t kPaletteFixedBytes = 12;  // palette size word and header, counted in both lengths
// The section table: count byte at 2, then one offset per section from 6.
constexpr uint64_t kSectionCountPos = 2;
constexpr uint64_t kSectionTablePos = 6;
// Counted from 0, so its table entry lies at 6 + 4 * 3 = 18, which is kFieldPaletteSectionPos.
constexpr uint32_t kPaletteSectionIndex = 3;

// The reason completes a sentence that starts with the section's name, so callers pass a phrase
// beginning with a verb.
[[noreturn]] void BadPalette(const std::string& why)
{
    throw EFF7Error("The level's palette section " + why);
}

// The pixels of the result are undefined, so the caller must write all of them before showing the
// image.
QImage NewImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    if (image.isNull())
        throw EOutOfMemory("Out of memory for a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels");
    return image;
}

}  // namespace

// The checks build on each other: the fixed 16 bytes must be present before the two length words
// are read, and both minimums must hold before sizes are derived from them.
TFieldPalette ReadFieldPalette(const uint8_t* data, size_t size)
{
    const ByteReader reader(data, size);
    NeedPart(reader, 0, kFieldPaletteSectionPos + 4, "the field header");
    TFieldPalette p;
    p.section = reader.U32(kFieldPaletteSectionPos);
    if (!reader.Has(p.section, kPaletteColoursPos))
        BadPalette("lies beyond the end of the level");
    p.sectionLength = reader.U32(p.section);
    p.paletteSize = reader.U32(p.section + kPaletteSizePos);
    if (p.sectionLength < kPaletteFixedBytes)
        BadPalette("is damaged: its length " + std::to_string(p.sectionLength) + " is below 12");
    if (!reader.Has(p.section + 4, p.sectionLength))
        BadPalette("is damaged: its length runs past the end of the level");
    if (p.paletteSize < kPaletteFixedBytes)
        BadPalette("is damaged: its palette size " + std::to_string(p.paletteSize) + " is below 12");
    // The minimum checked above keeps this subtraction from wrapping below zero. A palette size of
    // 524 gives (524 - 12) / 2 = 256 colours; an odd byte left over is dropped.
    p.count = (p.paletteSize - kPaletteFixedBytes) / 2;
    if (p.count > kMaxPaletteColours)
        BadPalette("is damaged: it claims " + std::to_string(p.count) + " colours");
    // Both sides count from the section's start, and the 4 is the length word, which does not
    // count itself. For 256 colours, 16 + 512 = 528 just fits a section length of 524.
    if (kPaletteColoursPos + 2 * uint64_t(p.count) > 4 + uint64_t(p.sectionLength))
        BadPalette("is damaged: its " + std::to_string(p.count) + " colours run past the section's end");
    p.colours = p.section + kPaletteColoursPos;
    return p;
}

QImage PaletteToImage(const uint8_t* data, size_t size, const TFieldPalette& palette)
{
    const ByteReader reader(data, size);
    reader.Need(palette.colours, 2 * uint64_t(palette.count));
    if (palette.count == 0)
        return QImage();
    // Sixteen colours share a row of cells 16 lines high, so the height in lines equals the number
    // of colours.
    QImage image = NewImage(kPaletteImageWidth, int(palette.count), QImage::Format_RGB32);
    // One row of pixels per row of cells, copied into the cells' 16 lines.
    QRgb row[kPaletteImageWidth];
    uchar* bits = image.bits();
    const size_t lineBytes = size_t(image.bytesPerLine());
    for (uint32_t first = 0; first < palette.count; first += kPaletteCellsPerRow) {
        for (int cell = 0; cell < kPaletteCellsPerRow; ++cell) {
            QRgb colour = qRgb(0, 0, 0);
            // Cells after the last colour in an incomplete row stay black, and no word is read for
            // them.
            if (first + uint32_t(cell) < palette.count) {
                const uint16_t c = reader.U16(palette.colours + 2 * (uint64_t(first) + uint64_t(cell)));
                colour = qRgb((c & 0x1F) * 8, ((c >> 5) & 0x1F) * 8, ((c >> 10) & 0x1F) * 8);
            }
            std::fill(row + cell * kPaletteCellSize, row + (cell + 1) * kPaletteCellSize, colour);
        }
        const int top = int(first / kPaletteCellsPerRow) * kPaletteCellSize;
        // The height test matters when the count is not a multiple of 16: 20 colours make a
        // picture 20 lines high, so the second row of cells gets only 4 lines.
        for (int y = top; y < top + kPaletteCellSize && y < image.height(); ++y)
            std::memcpy(bits + size_t(y) * lineBytes, row, sizeof(row));
    }
    return image;
}

std::vector<uint16_t> PaletteColoursFromImage(const QImage& picture)
{
    // The integer division lets widths of 256 to 271 through; the columns beyond the 16 whole
    // cells are never sampled.
    if (picture.isNull() || picture.width() / kPaletteCellSize != kPaletteCellsPerRow ||
        picture.height() < kPaletteCellSize)
        throw EFF7Error("Palette bitmap is wrong size (should be 256 pixels wide and at least 16 high, is " +
                        std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ")");
    const uint64_t rows = uint64_t(picture.height()) / kPaletteCellSize;
    const uint64_t count = rows * kPaletteCellsPerRow;
    if (count > kMaxPaletteColours)
        throw EFF7Error("Palette bitmap holds " + std::to_string(count) + " colours, more than " +
                        std::to_string(kMaxPaletteColours));
    // A fixed 32-bit format lets the loop read each pixel as a QRgb, whatever format the picture
    // came in.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<uint16_t> colours(count);
    for (uint64_t i = 0; i < count; ++i) {
        // Colour 17 is cell 1 of row 1, so it is sampled at x = 24, y = 24.
        const int x = int(i % kPaletteCellsPerRow) * kPaletteCellSize + kPaletteCellSize / 2;
        const int y = int(i / kPaletteCellsPerRow) * kPaletteCellSize + kPaletteCellSize / 2;
        const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        // Dividing by 8 undoes the scaling in PaletteToImage: 31 is shown as 248 and comes back as
        // 31. Each part is at most 31, so bit 15 stays clear.
        colours[i] = uint16_t((qRed(p) / 8) + (qGreen(p) / 8) * 32 + (qBlue(p) / 8) * 1024);
    }
    return colours;
}

// Builds a new file from the untouched front, the new section and the untouched tail, then patches
// the section table in the copy. The input is only read, so a failure leaves it as it was.
std::vector<uint8_t> RebuildPaletteSection(const uint8_t* data, size_t size, const std::vector<uint16_t>& colours)
{
    const TFieldPalette old = ReadFieldPalette(data, size);
    const ByteReader reader(data, size);
    if (colours.size() > kMaxPaletteColours)
        throw EFF7Error("A palette of " + std::to_string(colours.size()) + " colours is too large");
    // The limit on the count above keeps this within 32 bits: 65536 colours give 131084.
    const uint32_t newLength = uint32_t(2 * colours.size() + kPaletteFixedBytes);
    const uint64_t oldEnd = old.section + 4 + old.sectionLength;
    // What moves is the difference of the sections' real lengths.
    const int64_t shift = int64_t(newLength) - int64_t(old.sectionLength);

    // The section table: every section after the palette's is moved, and so
    // must lie after the palette section; all are checked before anything is built.
    const uint32_t count = reader.U8(kSectionCountPos);
    if (count <= kPaletteSectionIndex)
        throw EFF7Error("The level's section table lists " + std::to_string(count) +
                        " sections, too few to hold a palette section");
    // The table must end before the palette section, because its entries are patched in the output
    // at their old positions, which hold only for the part copied unchanged.
    if (!reader.Has(kSectionTablePos, 4 * uint64_t(count)) || kSectionTablePos + 4 * uint64_t(count) > old.section)
        throw EFF7Error("The level's section table does not fit before its palette section");
    std::vector<uint32_t> moved;
    for (uint32_t i = kPaletteSectionIndex + 1; i < count; ++i) {
        const int64_t v = reader.U32(kSectionTablePos + 4 * uint64_t(i));
        // Offsets inside or before the old section could not be moved by one common shift. Signed
        // 64-bit values allow a negative shift for a smaller palette and a sum beyond 32 bits to
        // be caught.
        if (v < int64_t(oldEnd) || v + shift > int64_t(UINT32_MAX))
            throw EFF7Error("Section " + std::to_string(i + 1) +
                            " of the level does not lie after its palette section; the palette cannot be changed");
        moved.push_back(uint32_t(v + shift));
    }

    std::vector<uint8_t> out;
    out.reserve(size_t(int64_t(size) + shift));
    out.insert(out.end(), data, data + old.section);
    ByteWriter w(out);
    // The section length and the palette size are the same number, as the section is written with
    // nothing after its colours.
    w.U32(newLength);
    w.U32(newLength);
    out.insert(out.end(), data + old.section + kPaletteHeaderPos,
               data + old.section + kPaletteHeaderPos + kPaletteHeaderBytes);
    // Bit 15 is cleared, leaving the three 5-bit colour parts.
    for (uint16_t c : colours)
        w.U16(uint16_t(c & 0x7FFF));
    out.insert(out.end(), data + oldEnd, data + size);
    // moved[0] belongs to the section right after the palette, whose entry lies at 6 + 4 * 4 = 22.
    // Earlier entries keep their values, since nothing before the palette section moves.
    for (size_t k = 0; k < moved.size(); ++k)
        w.PutU32(kSectionTablePos + 4 * (kPaletteSectionIndex + 1 + k), moved[k]);
    return out;
}

TBackgroundLayers DecodeBackgroundLayers(const uint8_t* data, size_t size)
{
    TBackgroundLayers layers;
    const TFieldPalette palette = ReadFieldPalette(data, size);
    // The palette picture is made before the size is looked at, so a field with an empty
    // background still returns its palette.
    layers.Palette = PaletteToImage(data, size, palette);
    const TFieldBackground bg = ReadFieldBackground(data, size);
    const uint64_t pixelCount = uint64_t(bg.width) * bg.height;
    if (pixelCount > kMaxBackgroundPixels)
        throw EFF7Error("Field background of " + std::to_string(bg.width) + "x" + std::to_string(bg.height) +
                        " pixels is too large");
    if (pixelCount == 0)
        return layers;
    // Each layer is drawn straight into its picture's rows.
    auto drawLayer = [&](const std::vector<TBackgroundTile>& tiles, uint16_t ground) {
        QImage image = NewImage(bg.width, bg.height, QImage::Format_RGB555);
        const size_t stride = size_t(image.bytesPerLine()) / 2;
        auto* pixels = reinterpret_cast<uint16_t*>(image.bits());
        // The fill covers stride rather than width pixels per line, so the padding is defined too.
        std::fill(pixels, pixels + stride * bg.height, ground);
        DrawBackgroundTiles(bg, tiles, data, size, pixels, stride);
        return image;
    };
    layers.Background = drawLayer(bg.layer1, 0);
    layers.Foreground = drawLayer(bg.layer2, kForegroundKeyColour);
    return layers;
}

QImage ComposeBackgroundLayers(const QImage& background, const QImage& foreground)
{
    if (background.isNull())
        return QImage();
    QImage all = background.convertToFormat(QImage::Format_RGB555);
    // Conversion to the format an image already has can return one that shares its pixels, so it
    // is detached to keep the caller's picture unchanged.
    all.detach();
    if (foreground.isNull())
        return all;
    const QImage fg = foreground.convertToFormat(QImage::Format_RGB555);
    // Foreground parts beyond the background are ignored, and background parts the foreground does
    // not reach stay as they are.
    const int width = std::min(all.width(), fg.width());
    const int height = std::min(all.height(), fg.height());
    for (int y = 0; y < height; ++y) {
        const auto* over = reinterpret_cast<const uint16_t*>(fg.constScanLine(y));
        auto* line = reinterpret_cast<uint16_t*>(all.scanLine(y));
        for (int x = 0; x < width; ++x)
            if (over[x] != kForegroundKeyColour)
                line[x] = over[x];
    }
    return all;
}

int32_t RebuildBackground()
{
    return 0;
}
