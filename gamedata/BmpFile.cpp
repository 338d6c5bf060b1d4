/*
 * Decodes uncompressed BMP bytes into a QImage and encodes QImages back into 15-bit or 24-bit BMP
 * strings. ReadBmp settles header form, dimensions, masks and colour table, then proves that the
 * pixel rows fit in the buffer, and only after that reads them through raw pointers. The order
 * matters, because the pixel loop itself checks no bounds. Both writers convert the picture first,
 * put the same 54 bytes of headers into an empty buffer and then append padded rows from the
 * bottom up. RowBytes gives the row stride to reader and writers alike.
 */
#include "gamedata/BmpFile.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/ByteIO.h"
#include "base/VellExceptions.h"

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;

[[noreturn]] void Bad(const std::string& why)
{
    throw EInvalidGraphic("Bitmap file " + why);
}

// One channel of a bit-field pixel, scaled to 8 bits as described in the header.
struct Channel {
    // A mask of 0 leaves shift and bits at 0 and makes Value answer 0, which is the state of all
    // three channels in palette and 24-bit files.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    // Shifted down, a mask without gaps is a run of ones, and adding 1 clears them all: 0x03E0
    // gives 0x1F, and 0x1F & 0x20 is 0. A mask of 5 fails, as 5 & 6 is 4. A full 32-bit mask wraps
    // to 0 and passes.
    bool Contiguous() const { return mask == 0 || ((mask >> shift) & ((mask >> shift) + 1)) == 0; }
    int Value(uint32_t pixel) const
    {
        if (!mask)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        // A 5-bit 31 becomes 248, not 255, so that the low bits stay 0 and the file's value can be
        // recovered. Wider channels lose their low bits: a 10-bit 1023 becomes 255.
        return bits <= 8 ? int(v << (8 - bits)) : int(v >> (bits - 8));
    }
};

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

uint64_t RowBytes(uint64_t width, uint32_t bitsPerPixel)
{
    // Rows are padded to whole 32-bit words. Three pixels of 24 bits are 72 bits; (72 + 31) / 32
    // is 3 words, so 12 bytes.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Must run on an empty buffer, before any pixel: the pixel offset it records, 54, counts from the
// start of the file and leaves no room for a colour table.
void PutHeaders(std::vector<uint8_t>& out, int width, int height, uint16_t bitsPerPixel, uint32_t imageBytes)
{
    ByteWriter w(out);
    w.U8('B');
    w.U8('M');
    w.U32(kFileHeaderSize + kInfoHeaderSize + imageBytes);
    w.U32(0);
    w.U32(kFileHeaderSize + kInfoHeaderSize);
    w.U32(kInfoHeaderSize);
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));  // positive: rows bottom-up
    w.U16(1);
    w.U16(bitsPerPixel);
    w.U32(kBiRgb);
    w.U32(imageBytes);
    w.U32(2835);  // 72 dots per inch
    w.U32(2835);
    w.U32(0);
    w.U32(0);
}

}  // namespace

QImage ReadBmp(const uint8_t* data, size_t size)
{
    const ByteReader r(data, size);
    // The size test comes first so that the two signature bytes are read only when present. The 4
    // extra bytes cover the header size field read just below.
    if (!r.Has(0, kFileHeaderSize + 4) || data[0] != 'B' || data[1] != 'M')
        Bad("is not a bitmap (no \"BM\" header)");
    const uint32_t pixelOffset = r.U32(10);
    const uint32_t headerSize = r.U32(kFileHeaderSize);
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    uint32_t tableEntrySize = 4;
    uint32_t masks[3] = {0, 0, 0};
    if (headerSize == kCoreHeaderSize) {
        if (!r.Has(kFileHeaderSize, kCoreHeaderSize))
            Bad("header is cut short");
        width = r.U16(18);
        height = r.U16(20);
        bitsPerPixel = r.U16(24);
        // Colour table entries after the 12-byte header are 3 bytes long, without the fourth,
        // unused byte of the later form.
        tableEntrySize = 3;
    } else if (headerSize >= kInfoHeaderSize) {
        if (!r.Has(kFileHeaderSize, kInfoHeaderSize))
            Bad("header is cut short");
        width = r.I32(18);
        height = r.I32(22);
        bitsPerPixel = r.U16(28);
        compression = r.U32(30);
        coloursUsed = r.U32(46);
        if (compression == kBiBitfields) {
            // The masks follow the 40-byte header, or are part of a longer one.
            const uint64_t at = kFileHeaderSize + kInfoHeaderSize;
            // Both layouts put the masks at byte 54, so one offset serves a bare 40-byte header
            // and a longer one. The earlier check covered only the first 40 header bytes.
            if (!r.Has(at, 12))
                Bad("bit-field masks are cut short");
            for (int i = 0; i < 3; ++i)
                masks[i] = r.U32(at + 4 * i);
        }
    } else {
        Bad("has an unknown header of " + std::to_string(headerSize) + " bytes");
    }
    if (r.U16(headerSize == kCoreHeaderSize ? 22 : 26) != 1)
        Bad("has more than one plane");
    // Only the longer headers can give a negative height, since the 12-byte form is read unsigned.
    // In 64 bits even the lowest 32-bit height can be negated without overflow.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0)
        Bad("has no pixels (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    // Both sides are positive and below 2^32 here, so the product fits in 64 bits. A picture of
    // exactly 4096 x 4096 is still accepted.
    if (uint64_t(width) * uint64_t(height) > kMaxBmpPixels)
        Bad("is too large (" + std::to_string(width) + "x" + std::to_string(height) + " pixels)");
    if (compression != kBiRgb && !(compression == kBiBitfields && (bitsPerPixel == 16 || bitsPerPixel == 32)))
        Bad("is compressed (method " + std::to_string(compression) + "), which is not supported");

    Channel red, green, blue;
    if (bitsPerPixel == 16) {
        if (compression == kBiRgb)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bitsPerPixel == 32) {
        if (compression == kBiRgb)
            masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
    if (compression == kBiBitfields) {
        // A colour whose mask selects none of the pixel's bits reads as 0 in
        // every pixel: with all three masks 0 the picture comes in all black,
        // without a word, and replaces a layer.
        const uint32_t pixelBits = bitsPerPixel == 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1;
        const char* const names[3] = { "red", "green", "blue" };
        if ((masks[0] | masks[1] | masks[2]) == 0)
            Bad("has bit-field masks of 0 for every colour, so it holds no picture");
        for (int i = 0; i < 3; ++i) {
            const std::string colour = names[i];
            if (masks[i] == 0)
                Bad("has a bit-field mask of 0 for " + colour + ", so the picture would hold no " + colour);
            // With 16-bit pixels pixelBits is 0xFFFF, so a mask of 0x1F000 is refused for its bit
            // 16, which no pixel word could hold.
            if ((masks[i] & ~pixelBits) != 0)
                Bad("has a bit-field mask for " + colour + " (" + Hex(masks[i]) + ") outside its "
                    + std::to_string(bitsPerPixel) + "-bit pixels");
        }
    }
    red = Channel(masks[0]);
    green = Channel(masks[1]);
    blue = Channel(masks[2]);
    if (!red.Contiguous() || !green.Contiguous() || !blue.Contiguous())
        Bad("has bit-field masks that are not contiguous");

    std::vector<QRgb> table;
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const uint32_t maxEntries = 1u << bitsPerPixel;
        // A count of 0 or one beyond the maximum means a full table: in a 4-bit file, 10 stays 10,
        // but 0 and 300 both become 16.
        const uint32_t entries = coloursUsed == 0 || coloursUsed > maxEntries ? maxEntries : coloursUsed;
        const uint64_t at = uint64_t(kFileHeaderSize) + headerSize;
        if (!r.Has(at, uint64_t(entries) * tableEntrySize))
            Bad("colour table lies outside the file");
        // The table has a slot for every index a pixel can hold, whatever the file supplies. With
        // 10 entries in a 4-bit file, pixel value 12 finds black instead of reading past the end.
        table.resize(maxEntries, qRgb(0, 0, 0));
        for (uint32_t i = 0; i < entries; ++i) {
            const uint64_t e = at + uint64_t(i) * tableEntrySize;
            table[i] = qRgb(data[e + 2], data[e + 1], data[e]);
        }
        break;
    }
    case 16:
    case 24:
    case 32:
        break;
    // Any other depth ends here, so the default case of the pixel loop below means 32 bits.
    default:
        Bad("has " + std::to_string(bitsPerPixel) + " bits per pixel, which is not supported");
    }

    const uint64_t rowBytes = RowBytes(uint64_t(width), bitsPerPixel);
    // This check is what lets the loop use plain row pointers. The padding of every row counts
    // too: 3 x 2 pixels of 24 bits need 24 bytes from pixelOffset.
    if (!r.Has(pixelOffset, rowBytes * uint64_t(height)))
        Bad("pixel data lies outside the file");

    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(width) + "x" + std::to_string(height));
    for (int64_t y = 0; y < height; ++y) {
        // In a bottom-up file of 10 rows, picture row 0 comes from file row 9.
        const uint8_t* row = data + pixelOffset + rowBytes * uint64_t(topDown ? y : height - 1 - y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (int64_t x = 0; x < width; ++x) {
            switch (bitsPerPixel) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 takes bit 5 of byte 1. The 4-bit
                // case likewise puts even x in the high half of the byte.
                line[x] = table[(row[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                line[x] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15];
                break;
            case 8:
                line[x] = table[row[x]];
                break;
            case 16: {
                const uint32_t p = GetU16(row + 2 * x);
                line[x] = qRgb(red.Value(p), green.Value(p), blue.Value(p));
                break;
            }
            case 24:
                line[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            default: {
                const uint32_t p = GetU32(row + 4 * x);
                line[x] = qRgb(red.Value(p), green.Value(p), blue.Value(p));
                break;
            }
            }
        }
    }
    return image;
}

QImage ToRgb555(const QImage& image)
{
    if (image.isNull())
        return QImage();
    // Returned as it is, so bit 15 of its pixel words is not cleared here; WriteBmp15 masks it off
    // when writing.
    if (image.format() == QImage::Format_RGB555)
        return image;
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    QImage out(source.width(), source.height(), QImage::Format_RGB555);
    if (out.isNull())
        throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(source.width()) + "x" +
                           std::to_string(source.height()));
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* line = reinterpret_cast<uint16_t*>(out.scanLine(y));
        // Red 200, green 100 and blue 50 become 25, 12 and 6, packed as 0x6586.
        for (int x = 0; x < source.width(); ++x)
            line[x] = uint16_t(((qRed(in[x]) >> 3) << 10) | ((qGreen(in[x]) >> 3) << 5) | (qBlue(in[x]) >> 3));
    }
    return out;
}

std::string WriteBmp15(const QImage& picture)
{
    const QImage image = ToRgb555(picture);
    // A null picture counts as 0 x 0, so the loops do nothing and the result is the 54 header
    // bytes alone.
    const int width = image.isNull() ? 0 : image.width();
    const int height = image.isNull() ? 0 : image.height();
    const uint64_t rowBytes = RowBytes(uint64_t(width), 16);
    std::vector<uint8_t> out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + rowBytes * uint64_t(height));
    PutHeaders(out, width, height, 16, uint32_t(rowBytes * uint64_t(height)));
    // Rows go out last first, to match the positive height in the header. WriteBmp24 does the
    // same.
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.push_back(uint8_t(line[x] & 0x7FFF));
            out.push_back(uint8_t((line[x] & 0x7FFF) >> 8));
        }
        // Fills the row up to the stride: 3 pixels take 6 bytes of 8, so 2 zero bytes follow.
        out.resize(out.size() + (rowBytes - 2 * uint64_t(width)), 0);
    }
    return std::string(out.begin(), out.end());
}

std::string WriteBmp24(const QImage& picture)
{
    const QImage image = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
    const int width = image.isNull() ? 0 : image.width();
    const int height = image.isNull() ? 0 : image.height();
    const uint64_t rowBytes = RowBytes(uint64_t(width), 24);
    std::vector<uint8_t> out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + rowBytes * uint64_t(height));
    PutHeaders(out, width, height, 24, uint32_t(rowBytes * uint64_t(height)));
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // The file stores blue first, the order ReadBmp expects for 24-bit rows.
            out.push_back(uint8_t(qBlue(line[x])));
            out.push_back(uint8_t(qGreen(line[x])));
            out.push_back(uint8_t(qRed(line[x])));
        }
        out.resize(out.size() + (rowBytes - 3 * uint64_t(width)), 0);
    }
    return std::string(out.begin(), out.end());
}
