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

// ---------------------------------------------------------------------------
// The background editor's reading and writing of these sections.

// The colour a second-layer picture is filled with before its tiles are drawn;
// a Foreground pixel of this value (pure green) is transparent.
constexpr uint16_t kForegroundKeyColour = 0x03E0;
// The most colours a palette section may hold for the editor (256 palettes of
// 256); more is taken for damage, not for a field.
constexpr uint32_t kMaxPaletteColours = 256 * 256;
// A palette picture draws each colour as a cell of 16 x 16, 16 cells to a row.
constexpr int kPaletteCellSize = 16;
constexpr int kPaletteCellsPerRow = 16;
constexpr int kPaletteImageWidth = kPaletteCellSize * kPaletteCellsPerRow;

// The palette section of a field file, as read and checked.
struct TFieldPalette {
    uint64_t section = 0;        // file offset of the section (the value at 18)
    uint32_t sectionLength = 0;  // its 32-bit length word: the bytes after it
    uint32_t paletteSize = 0;    // the palette size word: 12 plus 2 per colour
    uint32_t count = 0;          // colours, (paletteSize - 12) / 2
    uint64_t colours = 0;        // file offset of colour word 0
};

// Reads and checks the palette section of a decompressed field file: the
// section lies inside the data, its length and the palette size are at least
// 12, the colours lie inside the section, and there are at most
// kMaxPaletteColours. Raises EFF7Error naming what does not fit.
TFieldPalette ReadFieldPalette(const uint8_t* data, size_t size);

// The palette picture (QImage::Format_RGB32, 256 wide, one row of pixels per
// colour): colour i fills the 16 x 16 cell at ((i mod 16) * 16, (i div 16) *
// 16) with red, green and blue each 8 times the colour's 5-bit value. A null
// picture for a palette of no colours.
QImage PaletteToImage(const uint8_t* data, size_t size, const TFieldPalette& palette);

// The colours of a palette picture: one per whole 16 x 16 cell, 16 cells to a
// row, each taken from the centre pixel of its cell as (red div 8) + (green
// div 8) * 32 + (blue div 8) * 1024. Raises EFF7Error when the picture is not
// 256 pixels wide (256 to 271: whole cells only) or holds no whole row of
// cells, or holds more than kMaxPaletteColours.
std::vector<uint16_t> PaletteColoursFromImage(const QImage& picture);

// The field file with its palette section replaced by one holding colours:
// the section length and the palette size both 2 * n + 12, the old section's
// 8 header bytes, the n colour words; everything after the old section moved
// by the difference of the two sections' lengths, and the offsets of the
// sections after the palette's in the header (count = the byte at offset 2)
// moved by the same difference. Raises EFF7Error, changing nothing, when the
// palette section or the section table does not fit (see ReadFieldPalette; a
// table of fewer than four sections, a later section that starts inside or
// before the palette section, an offset that would leave 32 bits).
std::vector<uint8_t> RebuildPaletteSection(const uint8_t* data, size_t size, const std::vector<uint16_t>& colours);

// The pictures the background editor shows, decoded from a field file.
struct TBackgroundLayers {
    QImage Background;  // the first layer on black, QImage::Format_RGB555
    QImage Foreground;  // the second layer on kForegroundKeyColour, Format_RGB555
    QImage Palette;     // PaletteToImage
};

// Decodes the two layers and the palette picture. Raises what
// ReadFieldBackground and ReadFieldPalette raise, and EFF7Error when the
// picture exceeds kMaxBackgroundPixels. Layers of a width or height of 0 are
// null pictures.
TBackgroundLayers DecodeBackgroundLayers(const uint8_t* data, size_t size);

// Background with every Foreground pixel that is not kForegroundKeyColour laid
// over it (both QImage::Format_RGB555; where the sizes differ, only the common
// part). A null picture when Background is null.
QImage ComposeBackgroundLayers(const QImage& background, const QImage& foreground);

// The background rebuilder behind the export DU7Ze_BackgroundRebuilder: there
// is none yet; it does nothing and answers 0.
int32_t RebuildBackground();
