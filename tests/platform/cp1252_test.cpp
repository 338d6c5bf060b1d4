// The reversible Windows-1252 table used at widgets.
#include <gtest/gtest.h>

#include "platform/Cp1252.h"

using namespace vellplatform;

// Checks the Windows-1252 conversion to QString and back, over the byte range, on chosen code
// points and at line breaks.
TEST(Cp1252, EveryByteRoundTrips)
{
    std::string all;
    // CR and LF are left out because the default mode rewrites them.
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    EXPECT_EQ(QStringToCp1252(Cp1252ToQString(all)), all);
    EXPECT_EQ(QStringToCp1252(Cp1252ToQString(all, false), false), all);
}

TEST(Cp1252, KnownCodePoints)
{
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the code point of equal value, which keeps them
    // reversible.
    struct Case {
        unsigned char byte;
        char16_t unicode;
    } cases[] = { { 0x80, 0x20AC }, { 0x81, 0x0081 }, { 0x8D, 0x008D }, { 0x8F, 0x008F }, { 0x90, 0x0090 },
        { 0x9D, 0x009D }, { 0x92, 0x2019 }, { 0x9F, 0x0178 }, { 0xE9, 0x00E9 }, { 0x41, 0x0041 } };
    for (const Case& c : cases) {
        const QString s = Cp1252ToQString(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(s.size(), 1);
        EXPECT_EQ(s[0].unicode(), c.unicode) << int(c.byte);
    }
    // U+4E2D has no byte here.
    EXPECT_EQ(QStringToCp1252(QString(QChar(0x4E2D))), "?");
}

TEST(Cp1252, LineBreaksAtWidgets)
{
    EXPECT_EQ(Cp1252ToQString("a\r\nb\rc\nd"), QString("a\nb\nc\nd"));
    EXPECT_EQ(QStringToCp1252(QString("a\nb")), "a\r\nb");
    EXPECT_EQ(Cp1252ToQString("a\r\nb", false), QString("a\r\nb"));
}
