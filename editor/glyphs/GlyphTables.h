// The previewer's glyph tables: which character each of the 127 glyph
// pictures shows, how far the pen advances after each, and how the accented
// letters of a Windows-1252 text reach their glyphs. Shared by the previewer
// and by the program that draws the glyph atlas.
#pragma once

#include <array>
#include <cstdint>

// Glyph codes run from 32 to 158; picture i of the atlas is code 32 + i.
inline constexpr int kFirstGlyphCode = 32;
inline constexpr int kLastGlyphCode = 158;
inline constexpr int kGlyphCount = kLastGlyphCode - kFirstGlyphCode + 1; // 127
inline constexpr int kGlyphSize = 24; // pixels, square
inline constexpr int kAtlasColumns = 16;
inline constexpr int kAtlasRows = (kGlyphCount + kAtlasColumns - 1) / kAtlasColumns;

// The glyph codes of the closing and opening speech marks.
inline constexpr uint8_t kGlyphCloseQuote = 127;
inline constexpr uint8_t kGlyphOpenQuote = 158;

// Pen advance plus one for each glyph code 32..158 (the pen moves by the value
// minus one after drawing).
// clang-format off
inline constexpr std::array<int, kGlyphCount> GlyphWidths = {
    10, 6, 10, 20, 14, 20, 18, 6, 10, 10, 14, 14, 8, 10, 6, 14,               // 32-47
    16, 10, 16, 16, 16, 16, 16, 16, 16, 16,                                   // 48-57
    6, 8, 14, 16, 14, 12, 20,                                                 // 58-64
    18, 14, 16, 16, 14, 14, 16, 16, 6, 12, 14, 14, 22, 16, 18, 14, 18, 14,    // 65-82
    14, 14, 16, 18, 22, 16, 18, 14,                                           // 83-90
    8, 12, 8, 14, 16, 8,                                                      // 91-96
    14, 14, 12, 14, 14, 12, 14, 14, 6, 8, 12, 6, 22, 14, 14, 14, 14, 10,      // 97-114
    12, 12, 14, 14, 22, 14, 16, 12,                                           // 115-122
    10, 6, 10, 16, 12,                                                        // 123-127
    17, 15, 15, 15, 15, 15, 15, 15, 15, 15, 14, 10, 12, 8, 18, 18, 14, 22,    // 128-145
    24, 14, 14, 14, 16, 14, 14, 18, 16, 14, 16, 14,                           // 146-157
    12,                                                                       // 158
};
// clang-format on

// The Unicode character each glyph code shows: ASCII, the closing speech
// mark, the accented letters at their code page 865 positions, the opening
// speech mark.
inline constexpr std::array<char16_t, kGlyphCount> GlyphCharacters = [] {
    std::array<char16_t, kGlyphCount> a {};
    for (int c = 32; c <= 126; ++c)
        a[c - kFirstGlyphCode] = char16_t(c);
    a[127 - kFirstGlyphCode] = u'\u201D';
    constexpr char16_t accented[30] = { u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î',
        u'ì', u'Ä', u'Å', u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'ø', u'£', u'Ø' };
    for (int i = 0; i < 30; ++i)
        a[128 + i - kFirstGlyphCode] = accented[i];
    a[158 - kFirstGlyphCode] = u'\u201C';
    return a;
}();

// For each byte of a Windows-1252 text: the glyph code of the same accented
// letter (0x80..0x9D), or 0 when the byte keeps its own code.
inline constexpr std::array<uint8_t, 256> PreviewCharMap = [] {
    std::array<uint8_t, 256> m {};
    // Windows-1252 codes of Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ø £ Ø.
    constexpr uint8_t cp1252[30] = { 0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC,
        0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8 };
    for (int i = 0; i < 30; ++i)
        m[cp1252[i]] = uint8_t(0x80 + i);
    return m;
}();
