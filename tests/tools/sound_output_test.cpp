// The playback path: libsndfile decodes Microsoft ADPCM from memory (also as
// the sound archive rebuilds it, with no "fact" chunk), refuses junk, and the
// Qt player either plays or reports that there is no audio output, without
// hanging.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>

#include "base/VellExceptions.h"
#include "gamedata/ff7snd.h"
#include "tests/fixtures/EditorApp.h"
#include "tests/fixtures/SoundBuilder.h"
#include "tests/platform/ScratchFolder.h"
#include "tests/tools/AdpcmTone.h"
#include "tools/SoundOutput.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Root mean square difference over the tone's frames, relative to its amplitude.
double RelativeError(const TDecodedWave& d, const adpcmtone::Tone& t)
{
    const std::vector<int16_t> want = adpcmtone::Samples(t);
    double sum = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double e = double(d.samples[i]) - double(want[i]);
        sum += e * e;
    }
    return std::sqrt(sum / double(want.size())) / t.amplitude;
}

}  // namespace

TEST(SoundOutput, AdpcmToneDecodesCloseToTheTone)
{
    for (int channels : {1, 2}) {
        adpcmtone::Tone t;
        t.channels = channels;
        const std::string wav = adpcmtone::AdpcmWave(t);
        ASSERT_FALSE(wav.empty());
        EXPECT_EQ(wav.substr(20, 2), std::string("\x02\x00", 2));  // Microsoft ADPCM
        const TDecodedWave d = DecodeWave(Bytes(wav));
        EXPECT_EQ(d.channels, channels);
        EXPECT_EQ(d.sampleRate, 22050);
        ASSERT_GE(d.Frames(), t.frames);
        EXPECT_LT(RelativeError(d, t), 0.05) << channels;
    }
}

TEST(SoundOutput, ToneStoredInTheArchiveDecodesThroughTheExtractedWave)
{
    ScratchFolder dir;
    const soundfixture::FixtureArchive a = soundfixture::MakeFixtureArchive();
    soundfixture::WriteArchive(dir.Path(), a.fmt, a.dat);
    adpcmtone::Tone t;
    t.rate = 11025;
    t.frequency = 300;
    t.frames = 11025;
    TFF7Sound sound(dir.Path());
    TMemoryStream wave(adpcmtone::AdpcmWave(t));
    sound.ReplaceWave(0, wave);
    // The rebuilt WAV has no "fact" chunk; the decoder still reads it.
    const TDecodedWave d = DecodeWave(sound.ExtractWave(0)->Bytes());
    EXPECT_EQ(d.sampleRate, 11025);
    ASSERT_GE(d.Frames(), t.frames);
    EXPECT_LT(RelativeError(d, t), 0.05);
}

TEST(SoundOutput, JunkIsRefusedWithAMessage)
{
    const std::string cases[] = {
        "",
        std::string(300, 'j'),
        soundfixture::WavBuilder().Build(),  // a header and 64 bytes that are no real ADPCM block
        soundfixture::WavBuilder().SetDataSize(0x7FFFFFFF).SetRiffSize(0x7FFFFFFF).Build(),
    };
    for (const std::string& c : cases) {
        try {
            const TDecodedWave d = DecodeWave(Bytes(c));
            EXPECT_LE(d.samples.size(), kMaxDecodedSamples);
        } catch (const EFF7Error& e) {
            EXPECT_EQ(e.Message().rfind("The sound cannot be decoded: ", 0), 0u) << e.Message();
        }
    }
    EXPECT_THROW(DecodeWave(Bytes(std::string(300, 'j'))), EFF7Error);
}

TEST(SoundOutput, QtPlayerPlaysOrSaysThereIsNoOutput)
{
    EditorTestApplication();
    QtWavePlayer player;
    bool finished = false;
    player.SetOnFinished([&] { finished = true; });
    adpcmtone::Tone t;
    t.frames = 2205;  // a tenth of a second
    QElapsedTimer clock;
    clock.start();
    try {
        player.PlayWave(Bytes(adpcmtone::AdpcmWave(t)), true);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(player.WavePlaying());
    } catch (const EFF7Error& e) {
        EXPECT_EQ(e.Message(), kNoAudioOutput);
        EXPECT_FALSE(player.WavePlaying());
    }
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_THROW(player.PlayWave(Bytes(std::string(100, 'x')), false), EFF7Error);
    player.StopWave();  // nothing playing: harmless
}
