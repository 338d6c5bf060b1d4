// The picture of a field location: the palette section (15-bit colours in
// palettes of 256) and the background section (tile records in two layers and
// 8-bit texture pages of 256 x 256) of a decompressed field file, and the
// decoder that draws both layers into one 15-bit image.
//
// A field file is outside data: every header field, record and page is checked
// against the data's size, positions are computed in 64 bits, and the image
// size is capped before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>

class TMemoryStream;

// Header fields: file offsets of the palette section (fourth section) and of
// the background section (ninth section).
constexpr uint64_t kFieldPaletteSectionPos = 18;
constexpr uint64_t kFieldBackgroundSectionPos = 38;
// A tile record, a texture page (6 header bytes, then 256 rows of 256 bytes).
constexpr uint64_t kBackgroundTileRecordSize = 52;
constexpr uint64_t kBackgroundPageSize = 65542;
constexpr uint64_t kBackgroundPageHeaderSize = 6;
constexpr int kBackgroundTileSize = 16;
// The largest picture the decoder allocates, in pixels. Real field backgrounds
// are far smaller; the bound keeps hostile sizes (up to 65535 x 65535) from
// turning into multi-gigabyte allocations.
constexpr uint64_t kMaxBackgroundPixels = uint64_t(4096) * 4096;

// The fields of one tile record that drawing uses.
struct TBackgroundTile {
    int16_t destX = 0;   // relative to the centre of the background
    int16_t destY = 0;
    int16_t srcX = 0;    // inside the texture page
    int16_t srcY = 0;
    int16_t palette = 0;
    int16_t page = 0;
    uint16_t hidden = 0; // not zero: the record is not drawn
};

// Where the parts of a field file's background lie, and its tile records.
struct TFieldBackground {
    uint16_t width = 0;
    uint16_t height = 0;
    uint64_t paletteSection = 0;  // file offset of the palette section
    uint64_t colours = 0;         // file offset of colour word 0
    uint64_t textures = 0;        // file offset of the first texture page
    uint64_t recordsEnd = 0;      // file offset just after the second layer's records
    std::vector<TBackgroundTile> layer1;
    std::vector<TBackgroundTile> layer2;
};

// Reads the section offsets, the size, the two counts and the tile records of a
// decompressed field file. Raises EReadError naming the part that lies outside
// the data (header, section, records). Reads nothing of the palette or pages.
TFieldBackground ReadFieldBackground(const uint8_t* data, size_t size);

// The 15-bit pixel (blue in bits 0-4, red in 10-14) of a game colour word (red
// in bits 0-4, blue in 10-14); bit 15 is dropped.
inline uint16_t GameColourToPixel(uint16_t colour)
{
    return static_cast<uint16_t>(((colour & 0x1F) << 10) | (colour & 0x03E0) | ((colour >> 10) & 0x1F));
}

// Draws the tiles, in order, into a picture of the background's width x height
// pixels whose rows lie stride pixels apart (stride >= width; width for a
// plain row-major buffer). Colour index 0 is transparent. Tile rows whose
// source bytes are not wholly inside the data, pixels outside the picture and
// colour words outside the data are skipped; a tile stops at the first such
// row or when a row starts past the picture's last pixel. Clipping is against
// the whole picture taken as one run of pixels, so pixels past the right edge
// land at the start of the next row and pixels left of the left edge at the
// end of the row above. Never reads or writes outside data or the picture.
void DrawBackgroundTiles(const TFieldBackground& background, const std::vector<TBackgroundTile>& tiles,
                         const uint8_t* data, size_t size, uint16_t* pixels, size_t stride);
inline void DrawBackgroundTiles(const TFieldBackground& background, const std::vector<TBackgroundTile>& tiles,
                                const uint8_t* data, size_t size, uint16_t* pixels)
{
    DrawBackgroundTiles(background, tiles, data, size, pixels, background.width);
}

// Copies a row-major buffer of width x height pixels into a new 15-bit image
// (QImage::Format_RGB555). Raises EOutOfMemory when the image cannot be made.
QImage BackgroundBufferToImage(const std::vector<uint16_t>& pixels, int width, int height);

// The background of the decompressed field file held in stream, first layer
// drawn on black and the second over it, as a W x H image in
// QImage::Format_RGB555 (a null image when W or H is 0). The stream's position
// on entry does not matter; on return it stands after the second layer's
// records. Raises EReadError when the header, the counts or the records lie
// outside the data, EFF7Error when W x H exceeds kMaxBackgroundPixels.
QImage RenderBackground(TMemoryStream& stream);
