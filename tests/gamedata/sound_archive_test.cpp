// The sound archive: the entry scan, WAV extraction byte for byte,
// replacement (twice, with the old data left in AUDIO.DAT), refused WAV files
// that leave both files as they were, damaged format files, and playing
// through the installed player.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/VellExceptions.h"
#include "gamedata/ff7snd.h"
#include "tests/fixtures/SoundBuilder.h"
#include "tests/platform/ScratchFolder.h"

using namespace soundfixture;

namespace {

std::string U32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The WAV an entry should give, built from the fixture's own numbers.
std::string ExpectedWave(const FixtureArchive& a, size_t i, const std::string& formatBlock)
{
    return "RIFF" + U32(uint32_t(a.lengths[i] + 20 + formatBlock.size())) + "WAVE" + "fmt "
           + U32(uint32_t(formatBlock.size())) + formatBlock + "data" + U32(a.lengths[i])
           + a.dat.substr(a.offsets[i], a.lengths[i]);
}

class SoundArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        archive = MakeFixtureArchive();
        WriteArchive(dir.Path(), archive.fmt, archive.dat);
    }
    std::unique_ptr<TFF7Sound> Open() { return std::make_unique<TFF7Sound>(dir.Path()); }
    std::string Fmt() const { return dir.Read("AUDIO.FMT"); }
    std::string Dat() const { return dir.Read("AUDIO.DAT"); }

    ScratchFolder dir;
    FixtureArchive archive;
};

class RecordingPlayer : public TWavePlayer {
public:
    void PlayWave(const std::vector<uint8_t>& wave, bool wait) override
    {
        played.assign(wave.begin(), wave.end());
        waited = wait;
    }
    void StopWave() override {}
    bool WavePlaying() const override { return false; }
    std::string played;
    bool waited = false;
};

}  // namespace

TEST_F(SoundArchive, ScanSkipsEmptyEntriesAndStopsAtTheEnd)
{
    auto sound = Open();
    ASSERT_EQ(sound->Count(), 3);
    EXPECT_EQ(sound->EntryOffset(0), 84u);  // after two 42-byte empty entries
    EXPECT_EQ(sound->EntryOffset(1), 84u + 74);
    EXPECT_EQ(sound->EntryOffset(2), 84u + 74 + 74 + 42);
    for (int i = 0; i < 3; ++i) {
        const TFF7SoundInfo info = sound->GetInfo(i);
        EXPECT_EQ(info.Index, i);
        EXPECT_EQ(uint32_t(info.SamplesPerSec), archive.rates[size_t(i)]);
        EXPECT_EQ(uint32_t(info.DataLength), archive.lengths[size_t(i)]);
    }
    EXPECT_THROW(sound->GetInfo(3), EListError);
    EXPECT_THROW(sound->ExtractWave(-1), EListError);
    EXPECT_EQ(sound->Folder(), dir.Path());
}

TEST_F(SoundArchive, ExtractedWavesAreExact)
{
    auto sound = Open();
    // Seven pairs: a 50-byte format chunk, RIFF size = length + 70.
    const std::string seven = sound->ExtractWave(0)->ToString();
    EXPECT_EQ(seven, ExpectedWave(archive, 0, FormatBlock().Bytes()));
    EXPECT_EQ(seven.substr(4, 4), U32(archive.lengths[0] + 70));
    // Extra size 0: an 18-byte format chunk, RIFF size = length + 38.
    FormatBlock plain;
    plain.extraSize = 0;
    plain.samplesPerSec = 11025;
    plain.extended = false;
    auto wave = sound->ExtractWave(1);
    EXPECT_EQ(wave->Position(), 0);
    EXPECT_EQ(wave->ToString(), ExpectedWave(archive, 1, plain.Bytes()));
    EXPECT_EQ(wave->ToString().substr(4, 4), U32(archive.lengths[1] + 38));
}

TEST_F(SoundArchive, FilesAreFoundWithoutRegardToCase)
{
    std::filesystem::rename(dir / "AUDIO.FMT", dir / "audio.fmt");
    std::filesystem::rename(dir / "AUDIO.DAT", dir / "Audio.Dat");
    auto sound = Open();
    EXPECT_EQ(sound->Count(), 3);
    EXPECT_EQ(sound->ExtractWave(2)->ToString(), ExpectedWave(archive, 2, [] {
                  FormatBlock f;
                  f.samplesPerSec = 44100;
                  return f.Bytes();
              }()));
}

TEST_F(SoundArchive, MissingFilesAndASecondOpeningAreRefused)
{
    {
        auto first = Open();
        EXPECT_THROW(Open(), EFOpenError);  // AUDIO.DAT is held, others denied writing
    }
    EXPECT_NO_THROW(Open());  // closed again: it opens
    std::filesystem::remove(dir / "AUDIO.FMT");
    EXPECT_THROW(Open(), EFOpenError);
    ScratchFolder empty;
    EXPECT_THROW(TFF7Sound{empty.Path()}, EFOpenError);
}

TEST_F(SoundArchive, ReplaceTwiceKeepsBothDataBlocks)
{
    FormatBlock f;
    f.samplesPerSec = 32000;
    f.channels = 2;
    const std::string first = PatternedData(301, 77);
    const std::string second = PatternedData(120, 900);
    const std::string firstWav = WavBuilder().SetFormat(f).SetFact(600).SetData(first).Build();
    const std::string secondWav = WavBuilder().SetFormat(f).SetData(second).Build();
    const std::string fmtBefore = Fmt();
    {
        auto sound = Open();
        TMemoryStream one(firstWav);
        sound->ReplaceWave(1, one);
        TMemoryStream two(secondWav);
        sound->ReplaceWave(1, two);
        const TFF7SoundInfo info = sound->GetInfo(1);
        EXPECT_EQ(info.SamplesPerSec, 32000);
        EXPECT_EQ(info.DataLength, 120);
        // The extracted sound is exactly the imported data with the imported format.
        EXPECT_EQ(sound->ExtractWave(1)->ToString(), WavBuilder().SetFormat(f).SetData(second).Build());
    }
    // AUDIO.DAT grew by both blocks; the entry points at the last one.
    EXPECT_EQ(Dat(), archive.dat + first + second);
    const std::string fmt = Fmt();
    ASSERT_EQ(fmt.size(), fmtBefore.size());
    const size_t at = archive.entryOffsets[1];
    EXPECT_EQ(fmt.substr(at, 4), U32(120));
    EXPECT_EQ(fmt.substr(at + 4, 4), U32(uint32_t(archive.dat.size() + first.size())));
    EXPECT_EQ(fmt.substr(at + 8, 16), "0123456789ABCDEF");  // kept unchanged
    EXPECT_EQ(fmt.substr(at + 24, 50), f.Bytes());
    // Everything outside the entry is as it was.
    EXPECT_EQ(fmt.substr(0, at), fmtBefore.substr(0, at));
    EXPECT_EQ(fmt.substr(at + 74), fmtBefore.substr(at + 74));
    // A new opening reads the same.
    auto again = Open();
    EXPECT_EQ(again->Count(), 3);
    EXPECT_EQ(again->ExtractWave(1)->ToString(), WavBuilder().SetFormat(f).SetData(second).Build());
    EXPECT_EQ(again->ExtractWave(2)->ToString().substr(78, 20), archive.dat.substr(3000, 20));
}

TEST_F(SoundArchive, RefusedWavesChangeNothing)
{
    FormatBlock sixPairs;
    sixPairs.pairs.pop_back();
    FormatBlock countLies;
    countLies.pairCountOverride = 6;  // 50 bytes, but a count of 6
    FormatBlock tooShort;
    tooShort.extended = false;
    struct Case {
        const char* name;
        std::string wav;
        bool readError;
        bool adpcmMessage;
        const char* says = nullptr; // part of any other message
    } cases[] = {
        { "PCM", PcmWav(std::string(200, 'p')), false, true },
        { "not RIFF WAVE", WavBuilder().SetFormType("AVI ").Build(), false, true },
        { "first chunk not a container", WavBuilder().SetRiffId("JUNK").Build(), false, true },
        { "no fmt chunk", WavBuilder().OmitFmt().Build(), false, true },
        { "no data chunk", WavBuilder().OmitData().AddTrailingChunk("LIST", std::string(40, 'l')).Build(), false,
            true },
        { "format tag 3",
            WavBuilder()
                .SetFormat([] {
                    FormatBlock f;
                    f.formatTag = 3;
                    return f;
                }())
                .Build(),
            false, true },
        { "fmt of six pairs", WavBuilder().SetFormat(sixPairs).Build(), false, false,
            "(46 bytes, 6 coefficient pairs) does not match this sound's format block (50 bytes, 7 coefficient "
            "pairs)" },
        { "fmt one byte longer", WavBuilder().SetFmtTail("+").Build(), false, false,
            "(51 bytes, 7 coefficient pairs)" },
        { "pair count differs", WavBuilder().SetFormat(countLies).Build(), false, false,
            "declares 6 coefficient pairs, but this sound's format block holds 7" },
        { "fmt of 18 bytes", WavBuilder().SetFormat(tooShort).Build(), false, false, "(18 bytes) does not match" },
        { "fmt shorter than 18 bytes", WavBuilder().SetFmtSize(10).Build(), true, false },
        { "data cut short", WavBuilder().SetData(std::string(100, 'x')).SetDataSize(5000).Build(), true, false },
        { "empty data", WavBuilder().SetData("").AddTrailingChunk("LIST", std::string(40, 'l')).Build(), false, false },
        { "not RIFF at all", std::string(100, 'q'), false, true },
    };
    auto sound = Open();
    const std::string fmtBefore = Fmt();
    const std::string datBefore = Dat();
    const std::string waveBefore = sound->ExtractWave(0)->ToString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream wav(c.wav);
        try {
            sound->ReplaceWave(0, wav);
            ADD_FAILURE() << "accepted";
        } catch (const EFF7Error& e) {
            EXPECT_FALSE(c.readError);
            if (c.adpcmMessage)
                EXPECT_EQ(e.Message(), kNotMicrosoftADPCM);
            else
                EXPECT_NE(e.Message(), kNotMicrosoftADPCM);
            if (c.says) {
                EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
            }
        } catch (const EReadError&) {
            EXPECT_TRUE(c.readError);
        }
        EXPECT_EQ(Fmt(), fmtBefore);
        EXPECT_EQ(Dat(), datBefore);
        EXPECT_EQ(sound->ExtractWave(0)->ToString(), waveBefore);
    }
}

TEST_F(SoundArchive, FailedFormatWriteTakesTheAppendedDataOff)
{
    auto sound = Open();
    // AUDIO.FMT becomes a folder: the rewrite's rename cannot replace it.
    std::filesystem::remove(dir / "AUDIO.FMT");
    std::filesystem::create_directory(dir / "AUDIO.FMT");
    TMemoryStream wav(WavBuilder().Build());
    EXPECT_THROW(sound->ReplaceWave(0, wav), EStreamError);
    EXPECT_EQ(Dat(), archive.dat);
    EXPECT_EQ(sound->GetInfo(0).DataLength, int32_t(archive.lengths[0]));
}

TEST(SoundArchiveDamage, ScanEndsAtDamagedEntries)
{
    ScratchFolder dir;
    SoundEntry good;
    good.length = 10;
    SoundEntry nine;
    nine.length = 10;
    nine.format.pairs.resize(9);  // 9 pairs do not fit the 78-byte entry
    SoundEntry huge;
    huge.length = 10;
    huge.format.pairCountOverride = 0xFFFF;
    struct Case {
        const char* name;
        std::string fmt;
        int count;
    } cases[] = {
        {"nine pairs", AudioFmtBuilder().AddSound(good).AddSound(nine).AddSound(good).Build(), 1},
        {"count 65535", AudioFmtBuilder().AddSound(huge).AddSound(good).Build(), 0},
        {"last entry cut", AudioFmtBuilder().AddSound(good).AddSound(good).Build().substr(0, 74 + 60), 1},
        {"last entry cut in its head", AudioFmtBuilder().AddSound(good).AddRaw("\x01\x00\x00\x00\x05").Build(), 1},
        {"three bytes left", AudioFmtBuilder().AddSound(good).AddRaw("\x01\x02\x03").Build(), 1},
        {"short empty entry last", AudioFmtBuilder().AddSound(good).AddRaw(std::string(10, '\0')).Build(), 1},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteArchive(dir.Path(), c.fmt, PatternedData(100));
        TFF7Sound sound(dir.Path());
        EXPECT_EQ(sound.Count(), c.count);
        for (int i = 0; i < sound.Count(); ++i)
            EXPECT_EQ(sound.ExtractWave(i)->Size(), 10 + 78);
    }
}

TEST(SoundArchiveDamage, DataOutsideAudioDatIsRefused)
{
    ScratchFolder dir;
    SoundEntry past;
    past.length = 50;
    past.offset = 90;  // AUDIO.DAT holds 100 bytes
    SoundEntry wraps;
    wraps.length = 0xFFFFFFF0;
    wraps.offset = 0x20;
    SoundEntry fits;
    fits.length = 100;
    fits.offset = 0;
    WriteArchive(dir.Path(), AudioFmtBuilder().AddSound(past).AddSound(wraps).AddSound(fits).Build(), PatternedData(100));
    TFF7Sound sound(dir.Path());
    ASSERT_EQ(sound.Count(), 3);
    EXPECT_THROW(sound.ExtractWave(0), EReadError);
    EXPECT_THROW(sound.ExtractWave(1), EReadError);
    EXPECT_EQ(sound.ExtractWave(2)->Size(), 100 + 78);
    RecordingPlayer player;
    TWavePlayer* before = SetWavePlayer(&player);
    EXPECT_THROW(sound.Play(0), EReadError);
    EXPECT_TRUE(player.played.empty());
    SetWavePlayer(before);
}

TEST_F(SoundArchive, PlayHandsTheWaveToThePlayer)
{
    auto sound = Open();
    EXPECT_THROW(sound->Play(0), EFF7Error);  // no player installed
    RecordingPlayer player;
    TWavePlayer* before = SetWavePlayer(&player);
    sound->Play(2);
    EXPECT_TRUE(player.waited);
    EXPECT_EQ(player.played, sound->ExtractWave(2)->ToString());
    sound->Play(0, false);
    EXPECT_FALSE(player.waited);
    SetWavePlayer(before);
}
