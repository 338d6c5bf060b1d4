// Level diff records: the record layout byte for byte, when no record is
// made, and applying records, including the ones that must be refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

using G = FieldBuilder;

// A longer script pushes the texts behind it to other positions, which gives a level with the same
// items but a different layout.
FieldLayout BaseField(const std::string& script = std::string("\x01\x02\x03\x04\x20\x30\x40\x50", 8))
{
    FieldBuilder b = OneOfEachKindField();
    b.Script(script);
    return b.Build();
}

// The stream is local and gone on return, so the level must hold everything it needs by then.
std::unique_ptr<TFF7Level> Load(const FieldLayout& f)
{
    TMemoryStream s(f.Lzs());
    return TFF7Level::CreateFromStream(s);
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds the 21-byte head of a record: four layout positions and the item count as 32-bit words,
// then the music byte. The positions come from the base level, but the music is a parameter
// because a record carries that of the altered level.
std::string HeaderHex(const TFF7Level& base, uint8_t music)
{
    std::vector<uint8_t> h;
    ByteWriter w(h);
    w.U32(base.TextStart);
    w.U32(base.TextLength);
    w.U32(base.TableStart);
    w.U32(base.NamesEnd);
    w.U32(base.ItemCount());
    w.U8(music);
    return Hex(h);
}

// Both levels are loaded separately from identical bytes, so an edit to the altered one cannot
// reach the base, and what MakeDiff finds is exactly what a test changed.
class DiffRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseInProcessTextFunctions();
        base_ = Load(BaseField());
        altered_ = Load(BaseField());
        ASSERT_EQ(base_->ItemCount(), 4);
    }

    // Edits a copy and stores it back through SetItem; without that last step the level would not
    // see the change. The edit is a plain function pointer, so the lambdas passed in cannot
    // capture anything.
    void Change(int index, void (*edit)(TFF7TextItem&))
    {
        TFF7TextItem item = altered_->GetItem(index);
        edit(item);
        altered_->SetItem(index, item);
    }

    // Returns "none" when MakeDiff gives a null pointer, so tests can compare both outcomes as
    // text.
    std::string RecordHex()
    {
        auto record = altered_->MakeDiff(*base_);
        return record ? Hex(record->Bytes()) : std::string("none");
    }

    std::unique_ptr<TFF7Level> base_;
    std::unique_ptr<TFF7Level> altered_;
};

TEST_F(DiffRecord, NameChange)
{
    Change(2, [](TFF7TextItem& i) { i.Name = "Cid"; });
    // Each item has a name field and then a text field, and FF FF means unchanged. Items 0 and 1
    // take the first eight bytes. Item 2 has the name length 03 00, a length byte 03 and "Cid",
    // then an unchanged text; item 3 takes the last four.
    EXPECT_EQ(RecordHex(), HeaderHex(*base_, 7) + " FF FF FF FF FF FF FF FF 03 00 03 43 69 64 FF FF FF FF FF FF");
}

TEST_F(DiffRecord, TextChange)
{
    Change(0, [](TFF7TextItem& i) { i.Text = "Hi\r\nyou"; });
    // A text has only its 16-bit length in front, here 7 for "Hi", the two line-break bytes and
    // "you". Unlike a name, it has no second length byte.
    EXPECT_EQ(
        RecordHex(), HeaderHex(*base_, 7) + " FF FF 07 00 48 69 0D 0A 79 6F 75 FF FF FF FF FF FF FF FF FF FF FF FF");
}

TEST_F(DiffRecord, EmptyName)
{
    Change(3, [](TFF7TextItem& i) { i.Name = ""; });
    // An empty name still writes its length byte: 00 00 for the field and 00 for the byte. That
    // keeps it apart from FF FF, an unchanged name.
    EXPECT_EQ(RecordHex(), HeaderHex(*base_, 7) + " FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 FF FF");
}

// An emptied text is as long as "unchanged", but it is a change.
TEST_F(DiffRecord, EmptiedTextIsKept)
{
    Change(1, [](TFF7TextItem& i) { i.Text = ""; });
    EXPECT_EQ(RecordHex(), HeaderHex(*base_, 7) + " FF FF FF FF FF FF 00 00 FF FF FF FF FF FF FF FF");
}

TEST_F(DiffRecord, MusicTravelsWithTheRecord)
{
    altered_->Music = 3;
    EXPECT_EQ(RecordHex(), "none"); // the music alone makes no record
    Change(0, [](TFF7TextItem& i) { i.Text = "x"; });
    // Only the head is compared, to show that the altered level's music, 3, is stored and not the
    // base's 7.
    EXPECT_EQ(RecordHex().substr(0, HeaderHex(*base_, 3).size()), HeaderHex(*base_, 3));
}

TEST_F(DiffRecord, NoRecordWhenNothingDiffers)
{
    EXPECT_EQ(RecordHex(), "none");
    // Set but equal: still no record.
    Change(0, [](TFF7TextItem&) {});
    EXPECT_EQ(RecordHex(), "none");
}

TEST_F(DiffRecord, NoRecordForDifferentItemCounts)
{
    FieldBuilder b;
    b.Strings({ G::Game("One string."), G::Game("Two strings."), G::Game("Three strings.") });
    auto other = Load(b.Build());
    ASSERT_EQ(other->ItemCount(), 3);
    EXPECT_EQ(other->MakeDiff(*base_), nullptr);
}

TEST_F(DiffRecord, TooLongTextIsRefusedByTheMaker)
{
    // A length of 65535 would be written as FF FF, the mark for an unchanged text, so 65534 is the
    // longest text a record can hold.
    Change(0, [](TFF7TextItem& i) { i.Text = std::string(65535, 'x'); });
    EXPECT_THROW(altered_->MakeDiff(*base_), EFF7Error);
    Change(0, [](TFF7TextItem& i) { i.Text = std::string(65534, 'x'); });
    EXPECT_NE(altered_->MakeDiff(*base_), nullptr);
}

TEST_F(DiffRecord, ApplyRoundTrip)
{
    Change(0, [](TFF7TextItem& i) { i.Text = "Changed text"; });
    Change(2, [](TFF7TextItem& i) { i.Name = "Cid"; });
    Change(3, [](TFF7TextItem& i) { i.Text = ""; });
    altered_->Music = 4;
    auto record = altered_->MakeDiff(*base_);
    ASSERT_NE(record, nullptr);

    auto target = Load(BaseField());
    // ApplyDiff reads from the current position, so the record has to be rewound first.
    record->SetPosition(0);
    ASSERT_TRUE(target->ApplyDiff(*record));
    EXPECT_EQ(record->Position(), record->Size());
    EXPECT_EQ(target->Music, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TFF7TextItem got = target->GetItem(i);
        const TFF7TextItem want = altered_->GetItem(i);
        EXPECT_EQ(got.Name, want.Name);
        EXPECT_EQ(got.Text, want.Text);
        EXPECT_EQ(got.Kind, want.Kind);
        // Item 1 was not edited, yet it is marked too: applying stores all four items, including
        // those the record calls unchanged.
        EXPECT_TRUE(got.Changed); // every item is stored
    }

    // The patched level saves and reads back with the new texts.
    TMemoryStream saved;
    target->SaveToStream(saved);
    saved.SetPosition(0);
    auto reloaded = TFF7Level::CreateFromStream(saved);
    ASSERT_EQ(reloaded->ItemCount(), 4);
    EXPECT_EQ(reloaded->GetItem(0).Text, "Changed text");
    EXPECT_EQ(reloaded->GetItem(2).Name, "Cid");
    EXPECT_EQ(reloaded->GetItem(3).Text, "");
    EXPECT_EQ(reloaded->Music, 4);
}

struct Snapshot {
    std::vector<TFF7TextItem> items;
    uint8_t music;
};

Snapshot Take(const TFF7Level& level)
{
    Snapshot s { {}, level.Music };
    for (int i = 0; i < level.ItemCount(); ++i)
        s.items.push_back(level.GetItem(i));
    return s;
}

// Compares the Changed marks as well as the texts. A refused record that had already stored an
// item with equal text would show up only there.
void ExpectSame(const Snapshot& a, const Snapshot& b)
{
    ASSERT_EQ(a.items.size(), b.items.size());
    EXPECT_EQ(a.music, b.music);
    for (size_t i = 0; i < a.items.size(); ++i) {
        EXPECT_EQ(a.items[i].Name, b.items[i].Name);
        EXPECT_EQ(a.items[i].Text, b.items[i].Text);
        EXPECT_EQ(a.items[i].Changed, b.items[i].Changed);
    }
}

TEST_F(DiffRecord, OtherLevelsAreRefused)
{
    Change(0, [](TFF7TextItem& i) { i.Text = "Changed text"; });
    auto record = altered_->MakeDiff(*base_);
    ASSERT_NE(record, nullptr);

    // The same texts at other positions: the layout differs, so it is refused.
    auto shifted = Load(BaseField(std::string("\x01\x02\x03\x04\x20\x30\x40\x50\x60\x70", 10)));
    ASSERT_EQ(shifted->ItemCount(), 4);
    ASSERT_NE(shifted->TextStart, base_->TextStart);
    const Snapshot before = Take(*shifted);
    record->SetPosition(0);
    EXPECT_FALSE(shifted->ApplyDiff(*record));
    // TextStart is the first word and already differs, so reading stops after 4 bytes. A refusal
    // does not rewind the stream.
    EXPECT_EQ(record->Position(), 4);
    ExpectSame(before, Take(*shifted));

    // Each of the four positions and the item count is checked.
    for (size_t field = 0; field < 5; ++field) {
        SCOPED_TRACE(field);
        // Starts from a fresh copy each round, so exactly one word is wrong. The stream then stops
        // right behind that word: after 4 bytes for the first, after 20 for the item count.
        std::vector<uint8_t> bytes = record->Bytes();
        PutU32(bytes.data() + 4 * field, ByteReader(bytes).U32(4 * field) + 1);
        TMemoryStream s(bytes);
        auto target = Load(BaseField());
        const Snapshot was = Take(*target);
        EXPECT_FALSE(target->ApplyDiff(s));
        EXPECT_EQ(s.Position(), int64_t(4 * (field + 1)));
        ExpectSame(was, Take(*target));
    }
}

TEST_F(DiffRecord, DamagedRecordsAreRefused)
{
    Change(1, [](TFF7TextItem& i) { i.Text = "Changed text"; });
    Change(2, [](TFF7TextItem& i) { i.Name = "Cid"; });
    auto record = altered_->MakeDiff(*base_);
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> good = record->Bytes();
    // The head is 21 bytes and unchanged item 0 takes 4. Item 1 has 2 bytes for its name, 2 for
    // its text length and 12 for "Changed text", so item 2 starts at 41.
    const size_t nameField = 21 + 4 + (2 + 2 + 12); // item 2's name field

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = good;
        b[nameField] = 0x00; // name length 256
        b[nameField + 1] = 0x01;
        cases.push_back({ "NameLengthOver255", b });
    }
    {
        std::vector<uint8_t> b = good;
        b[nameField + 2] = 0x05; // length byte disagrees with the field
        cases.push_back({ "LengthByteDisagrees", b });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Load(BaseField());
        const Snapshot was = Take(*target);
        TMemoryStream s(c.bytes);
        // Damage throws, whereas a record made for another level returns false. In both cases the
        // level must stay as it was.
        EXPECT_THROW(target->ApplyDiff(s), EFF7Error);
        ExpectSame(was, Take(*target));
        // The check a patch runs before any level is loaded finds it too.
        EXPECT_NE(DiffRecordProblem(c.bytes.data(), c.bytes.size()), "");
    }
    // Cut anywhere, the record is refused with a read error and nothing applied.
    EXPECT_EQ(DiffRecordProblem(good.data(), good.size()), "");
    // The whole record is 53 bytes. Late cuts, such as at 52, come after the changed items 1 and 2
    // were read in full, so nothing may be stored until the last item has been read.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        auto target = Load(BaseField());
        const Snapshot was = Take(*target);
        TMemoryStream s(std::vector<uint8_t>(good.begin(), good.begin() + n));
        EXPECT_THROW(target->ApplyDiff(s), EReadError);
        ExpectSame(was, Take(*target));
        EXPECT_NE(DiffRecordProblem(good.data(), n), "");
    }
}

// The check of a record on its own also refuses what a level would never
// read: an item count beyond what the record's bytes can hold (weighed
// before any item is read) and bytes after the last item.
TEST_F(DiffRecord, RecordCheckWeighsTheCountAndTheEnd)
{
    Change(1, [](TFF7TextItem& i) { i.Text = "Changed text"; });
    const std::vector<uint8_t> good = altered_->MakeDiff(*base_)->Bytes();
    std::vector<uint8_t> huge = good;
    // The item count is the fifth 32-bit word of the head, at offset 16.
    PutU32(huge.data() + 16, 0xFFFFFFFFu);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const std::vector<uint8_t> head(good.begin(), good.begin() + 21);
    // The smallest item is 4 bytes, two unchanged marks. This record has 49 bytes, so at most (49
    // - 21) / 4 = 7 items fit, and for the head alone the limit is 0.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string problem;
    } kCases[] = {
        { "a whole record", good, "" },
        { "a huge item count", huge,
            "the record announces 4294967295 items, but its " + std::to_string(good.size()) + " bytes hold at most "
                + std::to_string((good.size() - 21) / 4) },
        { "a byte after the last item", longer, "1 byte follows the record's last item" },
        { "the head alone", head, "the record announces 4 items, but its 21 bytes hold at most 0" },
        { "shorter than the head", std::vector<uint8_t>(good.begin(), good.begin() + 20),
            "the record is 20 bytes long, shorter than its 21-byte head" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiffRecordProblem(c.bytes.data(), c.bytes.size()), c.problem);
    }
}

// A record read from the middle of a stream leaves it right after the record.
TEST_F(DiffRecord, ReadsFromTheStreamPosition)
{
    Change(0, [](TFF7TextItem& i) { i.Text = "Changed text"; });
    auto record = altered_->MakeDiff(*base_);
    ASSERT_NE(record, nullptr);
    TMemoryStream s(std::string("pre"));
    // Moves behind "pre" so that the record is appended and does not overwrite it. The record then
    // starts at offset 3, where reading begins below.
    s.Seek(0, soEnd);
    s.WriteBuffer(record->Memory(), record->Size());
    s.WriteString("post");
    s.SetPosition(3);
    auto target = Load(BaseField());
    ASSERT_TRUE(target->ApplyDiff(s));
    EXPECT_EQ(s.ReadRest(), "post");
}

} // namespace
