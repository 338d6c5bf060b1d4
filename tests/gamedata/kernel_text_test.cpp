// The kernel text layout: splitting the decompressed file into sections and
// items, refusing data that does not fit, and writing it back in each save
// mode without touching what was not edited.
#include <gtest/gtest.h>

#include "base/VellExceptions.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7kernel.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/KernelBuilder.h"

namespace {

std::vector<int> Modes(int mode)
{
    return std::vector<int>(18, mode);
}

class KernelText : public ::testing::Test {
protected:
    void SetUp() override { InitArrays(nullptr); }
};

}  // namespace

TEST_F(KernelText, SplitsSectionsAndDecodesTexts)
{
    KernelBuilder k;
    k.tail = "\x01\x02\x03";
    const TKernelData data = ParseKernelData(k.Plain());
    ASSERT_EQ(data.Sections.size(), 18u);
    EXPECT_EQ(data.Tail, "\x01\x02\x03");
    const auto& s0 = data.Sections[0].Items;
    ASSERT_EQ(s0.size(), 3u);
    EXPECT_EQ(s0[0].Text, "Name 0.0");
    EXPECT_EQ(s0[0].EncodedLength, 9);
    EXPECT_EQ(s0[2].EncodedLength, 0);
    EXPECT_EQ(s0[2].Original, FieldBuilder::Game("Name 0.2") + "\xFF");
    // The quote prefix is hidden and remembered.
    EXPECT_EQ(data.Sections[2].Items[0].Text, "Quoted");
    EXPECT_EQ(data.Sections[2].Items[0].Prefix, kKernelQuotePrefix);
    EXPECT_EQ(data.Sections[16].Items[1].Text, "[Code:Red]Red\r\ntwo");
    // Bytes after the last end byte stay with the section.
    EXPECT_EQ(data.Sections[1].TextsEnd, data.Sections[1].Bytes.size() - 2);
}

TEST_F(KernelText, WithoutEditsEveryModeWritesTheSameBytes)
{
    KernelBuilder k;
    k.tail = "\x7F\x7F";
    const std::string plain = k.Plain();
    TKernelData data = ParseKernelData(plain);
    for (int mode : {0, 1, 2, 7}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(BuildKernelData(data, Modes(mode)), plain);
    }
    // No modes at all: every section is copied; progress once per item.
    int steps = 0;
    EXPECT_EQ(BuildKernelData(data, {}, [&] { ++steps; }), plain);
    EXPECT_EQ(steps, 18 * 3);
}

TEST_F(KernelText, AnEditedItemIsWrittenInItsGroupsMode)
{
    KernelBuilder k;
    const std::string plain = k.Plain();
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        TKernelData data = ParseKernelData(plain);
        // Section 1 (two bytes after its last text): its middle item grows.
        data.Sections[1].Items[1].Text = "Longer name";
        data.Sections[1].Items[1].Changed = true;
        // Section 2: the quoted text keeps its prefix when re-encoded.
        data.Sections[2].Items[0].Text = "Quote";
        data.Sections[2].Items[0].Changed = true;
        const TKernelData out = ParseKernelData(BuildKernelData(data, Modes(mode)));
        ASSERT_EQ(out.Sections.size(), 18u);
        for (size_t s = 0; s < 18; ++s) {
            if (s != 1 && s != 2) {
                EXPECT_EQ(out.Sections[s].Bytes, data.Sections[s].Bytes) << s;
            }
        }
        if (mode == 0) {
            EXPECT_EQ(out.Sections[1].Bytes, data.Sections[1].Bytes);
            continue;
        }
        const TKernelSection& s1 = out.Sections[1];
        EXPECT_EQ(s1.Items[0].Original, data.Sections[1].Items[0].Original);
        EXPECT_EQ(s1.Items[1].Text, "Longer name");
        EXPECT_EQ(s1.Items[2].Original, data.Sections[1].Items[2].Original);
        // Mode 1 ends the texts with one extra end byte; mode 2 keeps what
        // followed the last text.
        EXPECT_EQ(s1.Bytes.substr(s1.TextsEnd), mode == 1 ? std::string("\xFF") : std::string("\xFF\x00", 2));
        EXPECT_EQ(out.Sections[2].Items[0].Original, "\xF8\x02" + FieldBuilder::Game("Quote") + "\xFF");
    }
}

TEST_F(KernelText, AnOffsetPast65535IsRefused)
{
    KernelBuilder k;
    TKernelData data = ParseKernelData(k.Plain());
    data.Sections[5].Items[0].Text = std::string(70000, 'a');
    data.Sections[5].Items[0].Changed = true;
    try {
        BuildKernelData(data, Modes(2));
        FAIL() << "no error";
    } catch (const EFF7Error& e) {
        EXPECT_NE(std::string(e.what()).find("section 6"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos) << e.what();
    }
}

struct MalformedCase {
    const char* name;
    std::string plain;
    const char* message;
};

TEST_F(KernelText, DataThatDoesNotFitIsRefusedNamingTheFault)
{
    auto section = [](const std::string& lengthAndBody) { return lengthAndBody; };
    const std::string good = KernelBuilder::SectionBytes({{"\x21\xFF"}, ""});
    const MalformedCase cases[] = {
        {"length beyond the data", good + std::string("\x20\x00\x00\x00\x02\x00", 6), "section 2: its length 32"},
        {"negative length", std::string("\xF0\xFF\xFF\xFF\x02\x00\x00\x00", 8), "its length -16"},
        {"odd table", section(std::string("\x04\x00\x00\x00\x03\x00\x21\xFF", 8)), "not a positive even"},
        {"empty table", section(std::string("\x04\x00\x00\x00\x00\x00\x21\xFF", 8)), "not a positive even"},
        {"table longer than the section", section(std::string("\x04\x00\x00\x00\x08\x00\x21\xFF", 8)),
         "longer than the section"},
        {"offset outside", section(std::string("\x06\x00\x00\x00\x04\x00\x09\x00\x21\xFF", 10)),
         "text 2 has offset 9"},
        {"offsets backwards", section(std::string("\x0A\x00\x00\x00\x06\x00\x08\x00\x07\x00\x21\xFF\x22\xFF", 14)),
         "text 3 starts before"},
        {"no end byte", section(std::string("\x04\x00\x00\x00\x02\x00\x21\x22", 8)), "no end byte"},
        {"too short for a table", section(std::string("\x01\x00\x00\x00\x02", 5)), "too short"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseKernelData(c.plain);
            ADD_FAILURE() << "accepted";
        } catch (const EFF7Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Four bytes or fewer after the last section are no section.
    EXPECT_EQ(ParseKernelData(good + std::string("\x05\x00\x00\x00", 4)).Tail, std::string("\x05\x00\x00\x00", 4));
}
