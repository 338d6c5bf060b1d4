/*
 * Converts between Windows-1252 bytes and QString one character at a time. One table serves both
 * directions: ToUnicode reads it forward and Reverse builds its inverse by running ToUnicode over
 * all 256 bytes, so the two cannot drift apart. Line breaks are handled outside the table, and
 * only when the widget flags are set.
 */
#include "platform/Cp1252.h"

#include <array>
#include <unordered_map>

namespace vellplatform {

namespace {
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t ToUnicode(unsigned char b)
{
    // Only 0x80 to 0x9F go through the table: 0x80 gives kHigh[0], 0x20AC, while 0xE9 stays
    // 0x00E9.
    return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
}

const std::unordered_map<char16_t, unsigned char>& Reverse()
{
    // Built once, on the first call; C++ makes that initialisation thread-safe, and the map is
    // read-only afterwards.
    static const std::unordered_map<char16_t, unsigned char> map = [] {
        std::unordered_map<char16_t, unsigned char> m;
        for (int b = 0; b < 256; ++b)
            m[ToUnicode(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        return m;
    }();
    return map;
}
}  // namespace

QString Cp1252ToQString(const std::string& bytes, bool forWidget)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (forWidget && b == '\r') {
            out.append(QChar(u'\n'));
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            continue;
        }
        out.append(QChar(ToUnicode(b)));
    }
    return out;
}

std::string QStringToCp1252(const QString& text, bool fromWidget)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    const auto& rev = Reverse();
    for (QChar c : text) {
        if (fromWidget && c == u'\n') {
            out += "\r\n";
            continue;
        }
        const auto it = rev.find(c.unicode());
        out += it == rev.end() ? '?' : static_cast<char>(it->second);
    }
    return out;
}

}  // namespace vellplatform
