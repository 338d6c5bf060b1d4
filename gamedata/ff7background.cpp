#include "gamedata/ff7background.h"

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

void NeedPart(const ByteReader& reader, uint64_t offset, uint64_t length, const char* part)
{
    if (!reader.Has(offset, length))
        throw EReadError(std::string("Field background: ") + part + " lies beyond the end of the data");
}

std::vector<TBackgroundTile> ReadTiles(const ByteReader& reader, uint64_t pos, uint16_t count)
{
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
        pos += kBackgroundTileRecordSize;
    }
    return tiles;
}

}  // namespace

TFieldBackground ReadFieldBackground(const uint8_t* data, size_t size)
{
    const ByteReader reader(data, size);
    NeedPart(reader, 0, kFieldBackgroundSectionPos + 4, "the field header");

    TFieldBackground bg;
    bg.paletteSection = reader.U32(kFieldPaletteSectionPos);
    bg.colours = bg.paletteSection + 16;
    // The section's own length word is skipped: the game's offsets, not it, say
    // where each part lies.
    const uint64_t d = uint64_t(reader.U32(kFieldBackgroundSectionPos)) + 4;
    NeedPart(reader, d, kLayer1Pos, "the background section");
    bg.width = reader.U16(d + kWidthPos);
    bg.height = reader.U16(d + kHeightPos);
    const uint16_t n1 = reader.U16(d + kCount1Pos);
    const uint64_t layer1 = d + kLayer1Pos;
    bg.layer1 = ReadTiles(reader, layer1, n1);

    const uint64_t layer1End = layer1 + kBackgroundTileRecordSize * n1;
    NeedPart(reader, layer1End + kCount2Pos, 2, "the second layer's record count");
    const uint16_t n2 = reader.U16(layer1End + kCount2Pos);
    bg.layer2 = ReadTiles(reader, layer1End + kLayer2Pos, n2);

    bg.recordsEnd = layer1End + kLayer2Pos + kBackgroundTileRecordSize * n2;
    bg.textures = bg.recordsEnd + kTexturesPos;
    return bg;
}

void DrawBackgroundTiles(const TFieldBackground& bg, const std::vector<TBackgroundTile>& tiles, const uint8_t* data,
                         size_t size, uint16_t* pixels, size_t stride)
{
    const int64_t width = bg.width;
    const int64_t pixelCount = width * bg.height;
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
        const uint32_t packed = (uint32_t(page) << 16) | (uint32_t(int32_t(t.srcY)) << 8) | uint32_t(int32_t(t.srcX));
        int64_t src = textures + int64_t(int32_t(packed)) + int64_t(kBackgroundPageHeaderSize) * (int64_t(page) + 1);
        int64_t dest = (int64_t(t.destY) + bg.height / 2) * width + t.destX + bg.width / 2;

        // One check per tile when its whole palette lies inside the data.
        const int64_t paletteStart = colours + int64_t(t.palette) * 256 * 2;
        const bool paletteInside = paletteStart >= 0 && paletteStart + 512 <= dataSize;

        for (int row = 0; row < kBackgroundTileSize; ++row) {
            if (src < 0 || src > dataSize - kBackgroundTileSize || dest > pixelCount - 1)
                break;
            const uint8_t* line = data + src;
            // Row and column of the run position dest (floor division, as it
            // may lie before the picture), then walked along with it.
            int64_t y = dest / width;
            int64_t x = dest - y * width;
            if (x < 0) {
                x += width;
                --y;
            }
            if (paletteInside && dest >= 0 && dest + kBackgroundTileSize <= pixelCount &&
                x + kBackgroundTileSize <= width) {
                // The common case, a row wholly inside one picture row: no
                // per-pixel checks, and no branch on transparency.
                uint16_t* out = pixels + y * pitch + x;
                const uint8_t* palette = data + paletteStart;
                for (int i = 0; i < kBackgroundTileSize; ++i) {
                    const uint8_t k = line[i];
                    const uint16_t colour = GameColourToPixel(GetU16(palette + 2 * k));
                    out[i] = k != 0 ? colour : out[i];
                }
                src += 256;
                dest += width;
                continue;
            }
            for (int i = 0; i < kBackgroundTileSize; ++i) {
                const uint8_t k = line[i];
                const int64_t to = dest + i;
                if (k != 0 && to >= 0 && to < pixelCount) {
                    const int64_t at = paletteStart + 2 * int64_t(k);
                    if (paletteInside || (at >= 0 && at <= dataSize - 2))
                        pixels[y * pitch + x] = GameColourToPixel(GetU16(data + at));
                }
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
    stream.SetPosition(static_cast<int64_t>(bg.recordsEnd));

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
    image.fill(0);
    auto* pixels = reinterpret_cast<uint16_t*>(image.bits());
    const size_t stride = size_t(image.bytesPerLine()) / 2;
    DrawBackgroundTiles(bg, bg.layer1, data, size, pixels, stride);
    DrawBackgroundTiles(bg, bg.layer2, data, size, pixels, stride);
    return image;
}
