// The dialogue box measure: how large a window the game needs for a text,
// computed from fixed character widths and fixed steps for line breaks, tabs
// and choice marks. The preview index builder stores these sizes so the
// previewer can open a window as large as the game's own box.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A box size in pixels.
struct TBoxSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const TBoxSize&) const = default;
};

// Widths of the characters 32 to 147; a character advances the line by its
// width minus 1. 0x93 (147) and 0x7F stand for the opening and closing speech
// marks of a measured text.
inline constexpr int kCharWidthsFirst = 32;
inline constexpr int kCharWidthsLast = 147;
extern const std::array<int32_t, kCharWidthsLast - kCharWidthsFirst + 1> CharWidths;

// Advance of a character the width table does not cover (control characters
// other than TAB, LF and CR, and the bytes above 147, accented letters of
// decoded texts among them): about one average letter, so that a text full of
// them still gets a box of a sensible size.
inline constexpr int32_t kUnknownCharAdvance = 13;

// The opening and closing speech marks as the measure sees them.
inline constexpr char kMeasureOpenQuote = '\x93';
inline constexpr char kMeasureCloseQuote = '\x7F';

// The size one screen's text needs: lines start at x 15, the first line sits
// at y 50 and every CR adds 30. The four "[Colour:...]" tags take no room,
// "[Choice]" adds 55, TAB 25; other characters advance by CharWidths minus 1
// (kUnknownCharAdvance outside the table). Never reads outside the table;
// sizes saturate at the int32 range. Throws nothing.
void MeasureScreen(std::string_view text, TBoxSize& size);

// The largest box any screen of a display text (CR LF line breaks, screens
// separated by CR LF "[NewScreen]" CR LF) needs, component by component.
// speaker, when not empty, is measured as one more line above the first
// screen only, which is then quoted; quoted puts the speech marks around
// every screen. An empty text gives (0, 0). Throws nothing beyond bad_alloc.
void MeasureDialogue(const std::string& speaker, const std::string& text, bool quoted, TBoxSize& size);
