// Writes a small game sound folder (DATA/SOUND/AUDIO.FMT and AUDIO.DAT, with
// a dozen Microsoft ADPCM tones and a few empty entries) under the folder
// given on the command line, for trying the sound tool by hand and for
// screenshots. Not a test.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Streams.h"
#include "gamedata/ff7snd.h"
#include "tests/fixtures/SoundBuilder.h"
#include "tests/tools/AdpcmTone.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GAME_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/DATA/SOUND/";
    std::filesystem::create_directories(folder);
    const int kTones = 12;
    soundfixture::AudioFmtBuilder fmt;
    for (int i = 0; i < kTones; ++i) {
        if (i % 5 == 0)
            fmt.AddEmpty();
        soundfixture::SoundEntry e;
        e.length = 1;  // a placeholder, replaced below
        fmt.AddSound(e);
    }
    soundfixture::WriteArchive(folder, fmt.Build(), std::string(1, '\0'));
    TFF7Sound sound(folder);
    for (int i = 0; i < sound.Count(); ++i) {
        adpcmtone::Tone t;
        t.rate = (i % 3 == 0) ? 11025 : 22050;
        t.frequency = 220.0 * (1 + i % 4) + 30 * i;
        t.frames = t.rate / 4 * (1 + i % 6);
        t.amplitude = 9000;
        TMemoryStream wave(adpcmtone::AdpcmWave(t));
        sound.ReplaceWave(i, wave);
    }
    std::printf("%d sounds in %s\n", sound.Count(), folder.c_str());
    return 0;
}
