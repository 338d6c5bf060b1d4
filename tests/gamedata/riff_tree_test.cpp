// The RIFF chunk tree: entry texts of a Microsoft ADPCM WAV, lookups, data of
// nodes, pad bytes and blank identifiers, and hostile inputs that must end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "gamedata/riffutil.h"
#include "tests/fixtures/SeededRandom.h"
#include "tests/fixtures/SoundBuilder.h"

using soundfixture::WavBuilder;

namespace {

std::string U32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Chunk(const std::string& id, const std::string& data) { return id + U32(uint32_t(data.size())) + data; }

// The entry texts of one list, in order.
std::vector<std::string> Lines(const TStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}
const TStringList& Sub(const TStringList& list, int i) { return *static_cast<TStringList*>(list.Objects(i)); }

}  // namespace

TEST(RiffTree, AdpcmWaveGivesTheDocumentedEntries)
{
    const uint32_t n = 10;
    WavBuilder w;
    w.SetFact(2000).SetData(std::string(n, '\x42'));
    TMemoryStream s(w.Build());
    s.SetPosition(17);  // the copy starts at the stream's start whatever its position
    TRIFFFile riff(s);

    EXPECT_EQ(Lines(riff.Entries()), std::vector<std::string>{"STRTRIFF/0/0"});
    const TStringList& top = Sub(riff.Entries(), 0);
    EXPECT_EQ(Lines(top), std::vector<std::string>{"RIFFWAVE/12/" + std::to_string(78 + n)});
    EXPECT_EQ(Lines(Sub(top, 0)),
              (std::vector<std::string>{"fmt /20/50", "fact/78/4", "data/90/" + std::to_string(n)}));
    EXPECT_EQ(Sub(top, 0).Objects(0), nullptr);

    auto root = riff.Root();
    EXPECT_EQ(root->Identifier(), "STRT");
    EXPECT_EQ(root->FormType(), "RIFF");
    EXPECT_FALSE(root->Leaf());
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(root->Offset(), 0u);
    EXPECT_EQ(root->Size(), 0u);
    TRIFFNode* wave = root->Child(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->Identifier(), "RIFF");
    EXPECT_EQ(wave->FormType(), "WAVE");
    EXPECT_EQ(wave->ChildCount(), 3);
    EXPECT_EQ(wave->Parent(), root.get());
    EXPECT_EQ(wave->ChildName(1), "fact/78/4");
    EXPECT_EQ(wave->ChildName(3), "");
    EXPECT_EQ(wave->Child(3), nullptr);
    EXPECT_EQ(wave->Child(-1), nullptr);

    TRIFFNode* fmt = wave->FindChild("FMT ");
    ASSERT_NE(fmt, nullptr);
    EXPECT_TRUE(fmt->Leaf());
    EXPECT_EQ(fmt->Identifier(), "fmt ");
    EXPECT_EQ(fmt->FormType(), "");
    EXPECT_EQ(fmt->Child(0), nullptr);
    EXPECT_EQ(fmt->ChildName(0), "");
    auto fmtData = fmt->Data();
    EXPECT_EQ(fmtData->Position(), 50);
    EXPECT_EQ(fmtData->ToString(), soundfixture::FormatBlock().Bytes());
    EXPECT_EQ(wave->FindChild("data")->Data()->ToString(), std::string(n, '\x42'));
    EXPECT_EQ(wave->FindChild("junk"), nullptr);
    // A container's data are its children without the form type.
    EXPECT_EQ(wave->Data()->Size(), 78 + n);
    EXPECT_EQ(wave->Children().size(), 2u);  // the nodes FindChild made for "fmt " and "data"
}

TEST(RiffTree, NodesOwnTheirChildrenAndLeaveTheirParent)
{
    TMemoryStream s(WavBuilder().Build());
    TRIFFFile riff(s);
    auto root = riff.Root();
    TRIFFNode* wave = root->Child(0);
    TRIFFNode* a = wave->Child(0);
    TRIFFNode* b = wave->Child(0);  // every call makes a new node
    EXPECT_NE(a, b);
    EXPECT_EQ(wave->Children().size(), 2u);
    delete a;
    EXPECT_EQ(wave->Children(), std::vector<TRIFFNode*>{b});
    EXPECT_EQ(root->Children().size(), 1u);
}

TEST(RiffTree, OddChunkPadBlankIdentifierAndEmptyChunk)
{
    // "odd " of 3 bytes and its pad byte, an identifier a b 0 0, an empty
    // chunk, and a last chunk long enough to be listed.
    const std::string body = "WAVE" + Chunk("odd ", "xyz") + std::string(1, '\0') + Chunk(std::string("ab\0\0", 4), "12")
                             + Chunk("zero", "") + Chunk("last", "123456789");
    TMemoryStream s("RIFF" + U32(uint32_t(body.size())) + body);
    TRIFFFile riff(s);
    const TStringList& wave = Sub(Sub(riff.Entries(), 0), 0);
    EXPECT_EQ(Lines(wave), (std::vector<std::string>{"odd /20/3", "ab  /32/2", "zero/42/0", "last/50/9"}));
    auto root = riff.Root();
    TRIFFNode* zero = root->Child(0)->FindChild("zero");
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->Data()->Size(), 0);
    EXPECT_EQ(root->Child(0)->FindChild("ab")->Identifier(), "ab  ");
}

TEST(RiffTree, ShortLastChildIsNotListed)
{
    // The layout lists a child only when it starts more than 12 bytes before
    // the container's end: a last child of 4 data bytes or fewer is left out.
    const std::string body = "WAVE" + Chunk("fmt ", std::string(18, 'f')) + Chunk("data", "1234");
    TMemoryStream s("RIFF" + U32(uint32_t(body.size())) + body);
    TRIFFFile riff(s);
    EXPECT_EQ(Lines(Sub(Sub(riff.Entries(), 0), 0)), std::vector<std::string>{"fmt /20/18"});
}

TEST(RiffTree, ChunkLongerThanTheFileGivesWhatTheCopyHolds)
{
    WavBuilder w;
    w.SetData("abcdef").SetDataSize(1000).SetRiffSize(5000);
    TMemoryStream s(w.Build());
    TRIFFFile riff(s);
    auto root = riff.Root();
    TRIFFNode* data = root->Child(0)->FindChild("data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Size(), 1000u);
    EXPECT_EQ(data->Data()->ToString(), "abcdef");
}

// Inputs that must end the parse, with a tree or with EReadError.
TEST(RiffTree, HostileInputsTerminate)
{
    std::string deep = Chunk("data", "12345678");
    for (int i = 0; i < 200; ++i)
        deep = "LIST" + U32(uint32_t(deep.size() + 4)) + "nest" + deep;
    std::string selfSized = "RIFF" + U32(0xFFFFFFFF) + "WAVE" + "RIFF" + U32(0xFFFFFFFF) + "WAVE" + std::string(64, 'z');
    struct Case {
        const char* name;
        std::string bytes;
        bool throws;
    } cases[] = {
        {"empty", "", false},
        {"header cut", "RIFF\x10", false},
        {"chunk header cut", "RIFF" + U32(40) + "WAVE" + "fmt " + U32(50) + "ab", false},
        // Pad bytes are not counted, so two of them let a header start
        // inside the limit and run past the data.
        {"header cut after pad bytes",
         Chunk("aaaa", "x") + std::string(1, '\0') + Chunk("bbbb", "y") + std::string(1, '\0') + "ccccccc", true},
        {"container smaller than its form type", "RIFF" + U32(2) + "WAVE" + std::string(20, 'x'), true},
        {"container of size 4", "LIST" + U32(4) + "INFO" + Chunk("next", "12345678"), false},
        {"sizes of 0xFFFFFFFF", selfSized, false},
        {"nested too deeply", deep, true},
        {"all zero bytes", std::string(256, '\0'), true},
        {"zero sized chunks", Chunk("aaaa", "") + Chunk("bbbb", "") + Chunk("cccc", "") + Chunk("dddd", ""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream s(c.bytes);
        if (c.throws) {
            EXPECT_THROW(TRIFFFile riff(s), EReadError);
        } else {
            TRIFFFile riff(s);
            auto root = riff.Root();
            for (int i = 0; i < root->ChildCount(); ++i)
                root->Child(i)->Data();
        }
    }
}

TEST(RiffTree, MutatedWavesTerminate)
{
    SeededRandom rnd(0x52494646);
    WavBuilder w;
    w.SetFact(99).SetData(std::string(40, 'd')).AddTrailingChunk("LIST", "INFO" + Chunk("INAM", "name"));
    const std::string base = w.Build();
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = base;
        const int edits = 1 + int(rnd.Below(4));
        for (int e = 0; e < edits; ++e)
            bytes[rnd.Below(uint32_t(bytes.size()))] = static_cast<char>(rnd.Next());
        if (rnd.Below(4) == 0)
            bytes.resize(rnd.Below(uint32_t(bytes.size())));
        TMemoryStream s(bytes);
        try {
            TRIFFFile riff(s);
            auto root = riff.Root();
            for (int i = 0; i < root->ChildCount(); ++i) {
                TRIFFNode* n = root->Child(i);
                for (int j = 0; j < n->ChildCount(); ++j)
                    n->Child(j)->Data();
            }
        } catch (const EReadError&) {
        }
    }
}
