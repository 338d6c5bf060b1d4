// Damaged field levels, made by changing a few bytes of sound ones at random
// (fixed seeds): loading never reads outside the data or fails other than by
// the library's exceptions, the decompressed copy is the data as stored, and
// a save of a changed text either writes a level that loads again with the
// same texts or is refused with nothing written and the level untouched.
// Also damaged diff records, and the text code over arbitrary bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/LzsWriter.h"
#include "tests/fixtures/Mutation.h"

namespace {

using G = FieldBuilder;
using mutation::Rng;

// An undamaged level with the byte positions in layout.bytes at which damage is most likely to
// matter. The positions are handed to Mutated along with the bytes.
struct Sound {
    FieldLayout layout;
    std::vector<size_t> numbers; // where the format keeps numbers
};

// Collects the positions from the layout: the section count at 2, the section table from 6 in
// steps of four (section 8 at 38), the length in front of the first section, the two music offsets
// behind the names, the string count, the string offsets in steps of two (string 3 at tableStart +
// 8) and the music byte after each four-letter tag. A new number in the format has to be added
// here to be aimed at.
Sound MakeSound(const FieldBuilder& b)
{
    Sound s { b.Build(), {} };
    const FieldLayout& f = s.layout;
    s.numbers.push_back(2);
    for (size_t i = 0; i < f.sectionOffsets.size(); ++i)
        s.numbers.push_back(6 + 4 * i);
    if (!f.sectionOffsets.empty())
        s.numbers.push_back(f.sectionOffsets[0]);
    s.numbers.push_back(static_cast<size_t>(f.namesEnd));
    s.numbers.push_back(static_cast<size_t>(f.namesEnd) + 4);
    s.numbers.push_back(static_cast<size_t>(f.tableStart));
    for (size_t i = 0; i < f.stringOffsets.size(); ++i)
        s.numbers.push_back(static_cast<size_t>(f.tableStart) + 2 + 2 * i);
    for (int32_t a : f.akaoPositions)
        s.numbers.push_back(static_cast<size_t>(a) + 4);
    return s;
}

// Three different shapes, so that damage meets different layouts: one item of each kind with
// further sections and a second music block, twelve example sentences, and a few short strings
// with tags and a screen break but a single music block.
std::vector<Sound> Sounds()
{
    std::vector<Sound> sounds;
    {
        FieldBuilder b = OneOfEachKindField();
        b.AddAkao(0x09);
        b.Section(3, std::vector<uint8_t> { 0x33, 0x33, 0x33 });
        b.Section(8, std::vector<uint8_t> { 0x88, 0x88 });
        sounds.push_back(MakeSound(b));
    }
    {
        FieldBuilder b;
        std::vector<std::string> strings;
        for (int d = 0; d < 12; ++d)
            strings.push_back(ExampleSentence(d));
        b.Strings(strings);
        sounds.push_back(MakeSound(b));
    }
    {
        FieldBuilder b;
        b.Strings({ G::Game("Cloud\xE7\xB2...\xE8Later\xB3"), G::Game("Only one more."), G::Game("\xB2[Code:Red]?\xB3"),
            G::Game("Yuffie\xE7\xB2Materia!\xB3") });
        b.ClearAkao().AddAkao(0x01);
        sounds.push_back(MakeSound(b));
    }
    return sounds;
}

struct Snapshot {
    int count = 0;
    std::vector<TFF7TextItem> items;
    uint8_t music = 0;
    std::vector<uint8_t> decompressed;
};

Snapshot Take(const TFF7Level& level)
{
    Snapshot s;
    s.count = level.ItemCount();
    for (int i = 0; i < level.ItemCount(); ++i)
        s.items.push_back(level.GetItem(i));
    s.music = level.Music;
    // A level loaded from data that is not LZS has no decompressed copy. It gives an empty vector
    // here, so a snapshot can be taken of it too.
    if (level.Decompressed)
        s.decompressed = level.Decompressed->Bytes();
    return s;
}

void ExpectSameItems(const Snapshot& a, const Snapshot& b)
{
    // Must stop here on a difference, since the loop indexes both lists by a.count. The assertion
    // leaves only this helper, not the calling test.
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(a.items[i].Kind, b.items[i].Kind);
        EXPECT_EQ(a.items[i].Name, b.items[i].Name);
        EXPECT_EQ(a.items[i].Text, b.items[i].Text);
        EXPECT_EQ(a.items[i].Changed, b.items[i].Changed);
    }
    EXPECT_EQ(a.music, b.music);
    EXPECT_EQ(a.decompressed, b.decompressed);
}

// Loads stored data; null when loading raised one of the library's errors.
std::unique_ptr<TFF7Level> TryLoad(const std::vector<uint8_t>& stored)
{
    TMemoryStream s(stored);
    try {
        // Only the library's own exceptions count as a refused load. Others, such as those of the
        // standard library, pass through and fail the test.
        return TFF7Level::CreateFromStream(s);
    } catch (const Exception&) {
        return nullptr;
    }
}

// Changes one item and saves in the given mode: either the save is refused
// (EFF7Error, nothing written, level untouched) or the saved level loads with
// the texts the level holds.
void ChangeAndSave(TFF7Level& level, Rng& rng, bool fixLengths, int& saved, int& refused)
{
    // Set before SetItem, because the text is cut or padded there and not only at the save. The
    // caller must pass a level with at least one item, as the index is drawn from ItemCount.
    level.FixLengths = fixLengths;
    const int index = static_cast<int>(rng.Below(static_cast<uint32_t>(level.ItemCount())));
    TFF7TextItem item = level.GetItem(index);
    static const char* const kTexts[] = { "", "Short.", "A rather longer text than before, much longer indeed.",
        "Two\r\nlines", "Screens\r\n[NewScreen]\r\nagain" };
    item.Text = kTexts[rng.Below(5)];
    if (item.Kind == ikSpeech && rng.OneIn(2))
        item.Name = "Aeris";
    level.SetItem(index, item);
    // Taken after the edit: a refused save has to keep the user's change, not fall back to the
    // loaded text.
    const Snapshot before = Take(level);

    TMemoryStream out;
    // Bytes already in the stream show that a refused save neither removes nor adds any. After a
    // successful save they are stripped again before reloading.
    out.WriteBuffer("pre", 3);
    try {
        level.SaveToStream(out);
    } catch (const EFF7Error&) {
        ++refused;
        EXPECT_EQ(out.ToString(), "pre") << "a refused save writes nothing";
        ExpectSameItems(before, Take(level));
        return;
    }
    ++saved;
    ExpectSameItems(before, Take(level));
    ASSERT_GT(out.Size(), 3);
    TMemoryStream stored(out.ToString().substr(3));
    std::unique_ptr<TFF7Level> again;
    ASSERT_NO_THROW(again = TFF7Level::CreateFromStream(stored)) << "a saved level loads";
    ASSERT_EQ(again->ItemCount(), level.ItemCount()) << "fixed lengths " << fixLengths;
    for (int i = 0; i < level.ItemCount(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i) + (fixLengths ? " fixed" : " rebuilt"));
        const TFF7TextItem want = level.GetItem(i);
        const TFF7TextItem got = again->GetItem(i);
        // Unchanged neighbours are still compared in fixed-length mode, so an edit that spills
        // over into another item is noticed.
        if (fixLengths && want.Changed)
            continue; // cut or padded to its old length
        // Bytes no character stands for load as 0xD0, which encodes as a
        // control byte: such a changed item cannot come back the same.
        if (want.Changed && (want.Name + want.Text).find('\xD0') != std::string::npos)
            continue;
        EXPECT_EQ(got.Kind, want.Kind);
        EXPECT_EQ(got.Name, want.Name);
        EXPECT_EQ(got.Text, want.Text);
    }
}

// A seed repeats a run only if the globals that loading and saving depend on have the same values
// each time, so SetUp sets them all before each test.
class LevelMutation : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseInProcessTextFunctions();
        TextFactor = 13;
        BackSeek = 6;
        LZSMethod = MatchFinder16;
    }
    void TearDown() override { UseInProcessTextFunctions(); }
};

} // namespace

TEST_F(LevelMutation, DamagedLevelsLoadAndSaveSafely)
{
    const std::vector<Sound> sounds = Sounds();
    int loaded = 0, saved = 0, refused = 0;
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const Sound& sound = sounds[seed % sounds.size()];
        const std::vector<uint8_t> plain = mutation::Mutated(sound.layout.bytes, rng, sound.numbers);
        // LzsLiteral wraps the bytes after the damage, so the compressed form is sound and the
        // damage reaches the level parser instead of stopping at decompression.
        std::unique_ptr<TFF7Level> level = TryLoad(LzsLiteral(plain));
        if (!level)
            continue;
        ASSERT_NE(level->Decompressed, nullptr);
        EXPECT_EQ(level->GetDecompressed()->Bytes(), plain);
        if (level->ItemCount() == 0) {
            // Without items the file is written back as it came.
            TMemoryStream out;
            level->SaveToStream(out);
            EXPECT_EQ(LZSDecompressFast(out)->Bytes(), plain);
            continue;
        }
        ++loaded;
        {
            // Unchanged, the save is the file as it came in either mode.
            TMemoryStream out;
            level->FixLengths = rng.OneIn(2);
            level->SaveToStream(out);
            EXPECT_EQ(LZSDecompressFast(out)->Bytes(), plain);
        }
        ChangeAndSave(*level, rng, rng.OneIn(2), saved, refused);
        // Assertions inside ChangeAndSave leave only that helper, so the loop has to look for
        // failures itself. Stopping at the first one keeps the output to a single seed, which the
        // trace names.
        if (HasFailure())
            return;
    }
    std::printf("%d damaged levels with items: %d saves written, %d refused\n", loaded, saved, refused);
    // Guards against a test that checks almost nothing: if damage nearly always cost the level its
    // items, the save checks above would hardly run.
    EXPECT_GT(loaded, 700);
}

TEST_F(LevelMutation, DamagedStoredDataLoadsOrFailsCleanly)
{
    // Damage to the stored (compressed) form: the header must still match for
    // the data to count as LZS, so it is set right again after the damage.
    const std::vector<Sound> sounds = Sounds();
    for (uint32_t seed = 0; seed < 600; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const Sound& sound = sounds[seed % sounds.size()];
        TMemoryStream plain(sound.layout.bytes);
        std::vector<uint8_t> stored = LZSCompress(plain)->Bytes();
        stored = mutation::Mutated(stored, rng);
        // The header holds the number of bytes after it, so 1,000 stored bytes need 996 there.
        // About one round in four keeps the header as the damage left it, which also covers data
        // that is not taken for LZS.
        if (stored.size() >= 4 && rng.Below(4) != 0)
            mutation::PutU32(stored, 0, static_cast<uint32_t>(stored.size() - 4));
        std::unique_ptr<TFF7Level> level = TryLoad(stored);
        if (!level || !level->Decompressed)
            continue;
        // Damaged data must not unpack without limit: 100 stored bytes may give 918 at most.
        EXPECT_LE(level->Decompressed->Size(), int64_t(stored.size()) * 9 + 18);
        for (int i = 0; i < level->ItemCount(); ++i)
            level->GetItem(i);
        if (level->ItemCount() > 0) {
            int saved = 0, refused = 0;
            ChangeAndSave(*level, rng, rng.OneIn(2), saved, refused);
        }
        if (HasFailure())
            return;
    }
}

TEST_F(LevelMutation, DamagedDiffRecordsLeaveTheLevelUntouched)
{
    const std::vector<Sound> sounds = Sounds();
    for (uint32_t seed = 0; seed < 600; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const Sound& sound = sounds[seed % sounds.size()];
        std::unique_ptr<TFF7Level> base = TryLoad(sound.layout.Lzs());
        std::unique_ptr<TFF7Level> altered = TryLoad(sound.layout.Lzs());
        ASSERT_TRUE(base && altered && base->ItemCount() > 1);
        for (int i = 0; i < altered->ItemCount(); i += 2) {
            TFF7TextItem item = altered->GetItem(i);
            item.Text += " changed";
            item.Name = item.Kind == ikSpeech ? "Vincent" : item.Name;
            altered->SetItem(i, item);
        }
        std::unique_ptr<TMemoryStream> record = altered->MakeDiff(*base);
        ASSERT_NE(record, nullptr);
        std::vector<size_t> numbers = { 0, 4, 8, 12, 16, 20 };
        // Further aim points at random steps of 1 to 7 bytes through the rest of the record, each
        // with room for two bytes before its end.
        for (size_t at = 21; at + 2 <= static_cast<size_t>(record->Size()); at += 1 + rng.Below(7))
            numbers.push_back(at);
        const std::vector<uint8_t> bytes = mutation::Mutated(record->Bytes(), rng, numbers);

        // A fresh level for each seed, so that a record applied in one round cannot affect the
        // next.
        std::unique_ptr<TFF7Level> target = TryLoad(sound.layout.Lzs());
        const Snapshot was = Take(*target);
        TMemoryStream s(bytes);
        bool applied = false;
        try {
            applied = target->ApplyDiff(s);
        } catch (const EFF7Error&) {
        } catch (const EReadError&) {
        }
        // Covers both ways of refusing, a false result and an exception, since a throw leaves
        // applied at false. In either case nothing of the record may have reached the level.
        if (!applied) {
            ExpectSameItems(was, Take(*target));
            continue;
        }
        EXPECT_EQ(target->ItemCount(), was.count);
        for (int i = 0; i < target->ItemCount(); ++i) {
            EXPECT_TRUE(target->GetItem(i).Changed);
            EXPECT_LE(target->GetItem(i).Name.size(), 255u);
        }
        if (HasFailure())
            return;
    }
}

TEST_F(LevelMutation, TextCodeTakesArbitraryBytes)
{
    Rng rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Mostly 0 to 39 bytes, so empty input occurs too, and about once in twenty rounds up to
        // 1,999. A third of the bytes are then drawn from brackets, line breaks and control bytes,
        // which purely random bytes would rarely put side by side.
        std::string bytes(rng.Below(rng.OneIn(20) ? 2000 : 40), '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng.OneIn(3) ? "[]:\r\n\xFE\xFF\xE7"[rng.Below(8)] : rng.Byte());
        const std::string text = DecodeBytes(bytes);
        // A byte decodes to one character or more (0xE7 becomes the two of a line break), and
        // encoding gives at most one byte per character. The terminated form may add one end byte.
        EXPECT_GE(text.size(), bytes.size());
        EXPECT_LE(EncodeBytes(text).size(), text.size());
        EXPECT_LE(EncodeBytes(bytes).size(), bytes.size()) << "at most one byte per character";
        EXPECT_LE(EncodeBytesTerminated(bytes).size(), bytes.size() + 1);

        // The stream functions have to give the same results as the string functions above.
        // EncodeText gets the raw bytes, not the decoded text, so it also meets broken tags.
        TMemoryStream source(bytes);
        std::string decoded;
        DecodeText(&source, decoded);
        EXPECT_EQ(decoded, text);
        std::unique_ptr<TMemoryStream> encoded(EncodeText(bytes));
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(encoded->ToString(), EncodeBytes(bytes));
        if (HasFailure())
            return;
    }
}
