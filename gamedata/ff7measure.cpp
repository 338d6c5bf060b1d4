/*
 * Computes a dialogue box by moving a pen position through the text. MeasureDialogue splits a
 * display text at its screen separators, adds the speaker line and speech marks, and passes each
 * composed screen to MeasureScreen, which turns characters into steps of x and line breaks into
 * steps of y. The result keeps the largest width and the largest height, which may come from
 * different screens.
 */
#include "gamedata/ff7measure.h"

#include <algorithm>
#include <limits>

// clang-format off
const std::array<int32_t, kCharWidthsLast - kCharWidthsFirst + 1> CharWidths = {
    10, 6, 10, 20, 14, 20, 18, 6, 10, 10, 14, 14, 8, 10, 6, 14,      // 32-47
    16, 10, 16, 16, 16, 16, 16, 16, 16, 16, 6, 8, 14, 16, 14, 12,    // 48-63
    20, 18, 14, 16, 16, 14, 14, 16, 16, 6, 12, 14, 14, 22, 16, 18,   // 64-79
    14, 18, 14, 14, 14, 16, 18, 22, 16, 18, 14, 8, 12, 8, 14, 16,    // 80-95
    8, 14, 14, 12, 14, 14, 12, 14, 14, 6, 8, 12, 6, 22, 14, 14,      // 96-111
    14, 14, 10, 12, 12, 14, 14, 22, 14, 16, 12, 10, 6, 10, 16, 12,   // 112-127
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // 128-146
    12,                                                              // 147
};
// clang-format on

namespace {

constexpr std::string_view kScreenSeparator = "\r\n[NewScreen]\r\n";
constexpr std::string_view kCrLf = "\r\n";

// The colour tags of older text tables take no room in the box.
constexpr std::string_view kSkippedTags[] = { "[Colour:White]", "[Colour:Cyan]", "[Colour:Green]", "[Colour:Purple]" };
constexpr std::string_view kChoiceTag = "[Choice]";

int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void MaxInto(TBoxSize& into, const TBoxSize& other)
{
    into.width = std::max(into.width, other.width);
    into.height = std::max(into.height, other.height);
}

} // namespace

void MeasureScreen(std::string_view text, TBoxSize& size)
{
    // 64-bit counters: a hostile level could hold a text long enough to run a
    // 32-bit position past its range.
    int64_t x = 15;
    int64_t y = 50;
    // Holds the widest line finished so far; the line still open is in x and is compared at the
    // end. An empty text therefore measures 15 by 50 here.
    int64_t width = 0;
    size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        // Tags are tried before single characters; a tag not listed falls through and is measured
        // letter by letter, brackets included.
        if (rest[0] == '[') {
            bool skipped = false;
            for (const std::string_view tag : kSkippedTags) {
                if (rest.starts_with(tag)) {
                    i += tag.size();
                    skipped = true;
                    break;
                }
            }
            if (skipped)
                continue;
            if (rest.starts_with(kChoiceTag)) {
                i += kChoiceTag.size();
                x += 55;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(rest[0]);
        ++i;
        switch (c) {
        case '\t':
            x += 25;
            break;
        // In a CR LF pair the CR has already recorded the line's width and moved y, so the LF only
        // has to leave x at the margin.
        case '\n':
            x = 15;
            width = std::max<int64_t>(width, 15);
            break;
        case '\r':
            width = std::max(width, x);
            x = 15;
            y += 30;
            break;
        default:
            // "Hi" moves x from 15 by 16 - 1 and 6 - 1 to 35; with both speech marks, 11 each, it
            // reaches 57.
            if (c >= kCharWidthsFirst && c <= kCharWidthsLast)
                x += CharWidths[c - kCharWidthsFirst] - 1;
            else
                x += kUnknownCharAdvance;
            break;
        }
    }
    size.height = Saturate(y);
    size.width = Saturate(std::max(width, x));
}

void MeasureDialogue(const std::string& speaker, const std::string& text, bool quoted, TBoxSize& size)
{
    size = TBoxSize {};
    // A copy, because clearing it after the first screen is what keeps the speaker off the later
    // ones.
    std::string pendingSpeaker = speaker;

    auto measureOne = [&](std::string_view screen) {
        // The closing mark must stand before a final CR LF; behind it, the mark would be measured
        // on the next line instead of widening the last one.
        std::string_view tail;
        if (screen.ends_with(kCrLf)) {
            screen.remove_suffix(kCrLf.size());
            tail = kCrLf;
        }
        std::string composed;
        if (!pendingSpeaker.empty()) {
            // The 6 covers two line breaks and two speech marks.
            composed.reserve(pendingSpeaker.size() + screen.size() + 6);
            composed.append(pendingSpeaker).append(kCrLf);
            composed.push_back(kMeasureOpenQuote);
            composed.append(screen);
            composed.push_back(kMeasureCloseQuote);
            composed.append(tail);
            pendingSpeaker.clear();
        } else if (quoted) {
            composed.reserve(screen.size() + 4);
            composed.push_back(kMeasureOpenQuote);
            composed.append(screen);
            composed.push_back(kMeasureCloseQuote);
            composed.append(tail);
        } else {
            composed.reserve(screen.size() + 2);
            composed.append(screen).append(tail);
        }
        TBoxSize s;
        MeasureScreen(composed, s);
        MaxInto(size, s);
    };

    // Walk the text by offsets instead of cutting it from the front, so a text
    // of many screens costs linear time.
    std::string_view rest = text;
    for (size_t p = rest.find(kScreenSeparator); p != std::string_view::npos; p = rest.find(kScreenSeparator)) {
        // The screen keeps the separator's leading CR LF, which becomes its tail.
        measureOne(rest.substr(0, p + kCrLf.size()));
        rest.remove_prefix(p + kScreenSeparator.size());
    }
    // Nothing is measured after a final separator, nor for an empty text, even when a speaker is
    // given.
    if (!rest.empty())
        measureOne(rest);
}
