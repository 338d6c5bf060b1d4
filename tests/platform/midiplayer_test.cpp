// The FluidSynth side of the music preview: a tiny MIDI file rendered to a
// WAV file with sound in it, the refusals (no soundfont, no MIDI data, a
// planted link), and the live player answering without a hang whether or not
// the machine has an audio output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/MidiPlayer.h"
#include "tests/fixtures/MidiBuilder.h"
#include "tests/platform/ScratchFolder.h"

using namespace vellplatform;

namespace {

// Drives MIDI rendering and live playback with a tiny tune and checks what comes out. The rendered
// file is read back whole and taken apart by the small WAV reader here, so format, length and
// loudness are judged from the bytes themselves. The other tests expect an EMCIDeviceError and
// look into its message for the reason. The live player is one shared service, so the tests that
// use it shut it down at their end.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 44 AC 00 00 gives 0xAC44, which is 44100. The casts to uint8_t
// keep bytes above 0x7F from turning negative, and the top byte is widened so that its shift stays
// unsigned. The caller must make sure that four bytes are there.
uint32_t U32(const std::string& s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

struct Wave {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::string data;
};

// Walks the chunks of a WAV file. Text without the RIFF and WAVE marks gives a Wave with zeros and
// no data, which the checks on it then report.
Wave ParseWave(const std::string& s)
{
    Wave w;
    EXPECT_GE(s.size(), 12u);
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
        return w;
    size_t at = 12;
    while (at + 8 <= s.size()) {
        const std::string id = s.substr(at, 4);
        const uint32_t size = U32(s, at + 4);
        const size_t body = at + 8;
        // The body holds the channels at 2, the rate at 4 and the bits per sample at 14. One byte
        // is enough for the channels and the bits, which are 2 and 16 here.
        if (id == "fmt " && body + 16 <= s.size()) {
            w.channels = static_cast<uint8_t>(s[body + 2]);
            w.rate = static_cast<int>(U32(s, body + 4));
            w.bits = static_cast<uint8_t>(s[body + 14]);
        } else if (id == "data") {
            // A chunk that claims more bytes than the file has is cut to what is there.
            w.data = s.substr(body, std::min<size_t>(size, s.size() - body));
        }
        // Chunks start at even offsets, so a body of 5 bytes is followed by one byte of padding.
        at = body + size + (size & 1);
    }
    return w;
}

int PeakOf16Bit(const std::string& data)
{
    int peak = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        // Held in an int, so that -32768 can be negated to 32768 without overflow.
        const int v = static_cast<int16_t>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8);
        peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
}

class SoundFontOverride {
public:
    explicit SoundFontOverride(const std::vector<std::string>& c) { SetSoundFontCandidates(c); }
    // The candidates outlast the test that sets them, so the list is emptied again for the tests
    // that follow.
    ~SoundFontOverride() { SetSoundFontCandidates({}); }
};

}  // namespace

TEST(MidiPlayer, DebianSoundFontIsFound)
{
    ASSERT_FALSE(FindSoundFont().empty()) << "install timgm6mb-soundfont";
}

TEST(MidiPlayer, TinyMidiRendersToAWaveWithSound)
{
    ScratchFolder dir;
    const std::string mid = dir.Write("tiny.mid", TinyMidi());
    const std::string wav = dir / "tiny.wav";
    RenderMidiToWave(mid, wav);
    const Wave w = ParseWave(ReadAll(wav));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    // The length check below counts 4 bytes a frame, two channels of 16 bits, so a second and a
    // half is 264600 bytes. The peak is also read as 16-bit samples, hence the ASSERT.
    ASSERT_EQ(w.bits, 16);
    // Three half-second notes: at least a second and a half of audio, and
    // far from silence.
    EXPECT_GE(w.data.size(), 44100u * 4 * 3 / 2);
    EXPECT_GT(PeakOf16Bit(w.data), 1000);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_FALSE(IsTemporaryFileName(e.path().filename().string())) << "no temporary file is left";
}

TEST(MidiPlayer, RenderRefusals)
{
    ScratchFolder dir;
    const std::string mid = dir.Write("tiny.mid", TinyMidi());
    // Used both as a bad MIDI file and as a bad soundfont. Real soundfonts start with "RIFF" too,
    // so the first four bytes alone do not give it away.
    const std::string notMidi = dir.Write("text.mid", "RIFF this is no MIDI file");
    const std::string keep = dir.Write("keep.wav", "old");
    struct Case {
        const char* name;
        std::string midi;
        std::string soundFont;
        const char* says;
    };
    const Case cases[] = {
        {"not a MIDI file", notMidi, "", "is not a MIDI file"},
        {"missing MIDI file", dir / "none.mid", "", "Cannot open the MIDI file"},
        {"soundfont that is no soundfont", mid, notMidi, "could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RenderMidiToWave(c.midi, keep, c.soundFont);
            ADD_FAILURE() << "no error";
        } catch (const EMCIDeviceError& e) {
            EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
        }
        // The earlier output file must survive each refusal unchanged.
        EXPECT_EQ(ReadAll(keep), "old");
    }
}

TEST(MidiPlayer, NoSoundFontIsReported)
{
    ScratchFolder dir;
    const std::string mid = dir.Write("tiny.mid", TinyMidi());
    SoundFontOverride none({dir / "missing.sf2"});
    EXPECT_EQ(FindSoundFont(), "");
    try {
        RenderMidiToWave(mid, dir / "out.wav");
        ADD_FAILURE() << "no error";
    } catch (const EMCIDeviceError& e) {
        EXPECT_NE(e.Message().find("No General MIDI soundfont"), std::string::npos);
        EXPECT_NE(e.Message().find(dir / "missing.sf2"), std::string::npos);
    }
    // The live player says the same, and plays nothing.
    MidiPlayer& player = MidiPlayerService();
    EXPECT_THROW(player.Play(mid), EMCIDeviceError);
    EXPECT_FALSE(player.Playing());
    ShutdownMidiPlayer();
}

TEST(MidiPlayer, MidiFileBehindALinkIsNotFollowed)
{
    ScratchFolder dir;
    const std::string real = dir.Write("real.mid", TinyMidi());
    // Has to succeed, because a missing link would make the render throw as well and the test
    // would pass for the wrong reason.
    ASSERT_EQ(::symlink(real.c_str(), (dir / "link.mid").c_str()), 0);
    EXPECT_THROW(RenderMidiToWave(dir / "link.mid", dir / "out.wav"), EMCIDeviceError);
}

TEST(MidiPlayer, LivePlayerPlaysOrReportsNoAudioOutputWithoutHanging)
{
    ScratchFolder dir;
    const std::string mid = dir.Write("tiny.mid", TinyMidi());
    MidiPlayer& player = MidiPlayerService();
    EXPECT_FALSE(player.Playing());
    player.Stop();  // nothing started yet: nothing happens
    player.Close();
    const auto start = std::chrono::steady_clock::now();
    // The second round shows that the player can be used again after Close, or after an attempt
    // that failed.
    for (int round = 0; round < 2; ++round) {
        try {
            player.Play(mid);
            EXPECT_TRUE(player.Playing());
            player.Stop();
            EXPECT_FALSE(player.Playing());
            player.Close();
        } catch (const EMCIDeviceError& e) {
            EXPECT_NE(e.Message().find("No audio output"), std::string::npos) << e.Message();
            EXPECT_FALSE(player.Playing());
        }
    }
    // Shut down before the clock is read, so that the time this takes counts towards the bound
    // too.
    ShutdownMidiPlayer();
    // The bound of the player's own waits, well above any machine's start-up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
}
