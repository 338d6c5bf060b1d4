// Writes a small synthetic FLEVEL.LGP (three levels with speech, colour codes,
// several screens and a background) into the folder given on the command
// line (made when missing), for trying the editor by hand and for
// screenshots. Not a test.
// With --game-size it writes instead a game-sized archive (730 levels, about
// 115 MB; see tests/fixtures/GameArchive.h) for trying the search over a
// whole game.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/GameArchive.h"
#include "tests/fixtures/LgpBuilder.h"

namespace {

const std::string kBegin = "\xB2", kEnd = "\xB3", kBreak = "\xE7", kScreen = "\xE8";
const std::string kRed = "\xFE\xD4", kWhite = "\xFE\xD9";

std::string G(const std::string& ascii)
{
    return FieldBuilder::Game(ascii);
}

std::string Speech(const std::string& who, const std::vector<std::string>& screens)
{
    std::string s = G(who) + kBreak + kBegin;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (i)
            s += kScreen;
        s += screens[i];
    }
    return s + kEnd;
}

std::vector<uint8_t> Level(const std::vector<std::string>& strings, int hue)
{
    BackgroundBuilder bg(320, 240);
    for (int i = 0; i < 256; ++i) {
        const int r = (i * hue / 8) & 31, g = (i / 8) & 31, b = 31 - ((i / 8) & 31);
        bg.Colour(i, static_cast<uint16_t>(r | (g << 5) | (b << 10)));
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            bg.Texel(0, x, y, static_cast<uint8_t>((x / 2 + y) & 255));
    for (int ty = 0; ty < 15; ++ty)
        for (int tx = 0; tx < 20; ++tx) {
            BackgroundTileSpec t;
            t.destX = static_cast<int16_t>(-160 + tx * 16);
            t.destY = static_cast<int16_t>(-120 + ty * 16);
            t.srcX = static_cast<int16_t>((tx * 16) % 256);
            t.srcY = static_cast<int16_t>((ty * 16) % 256);
            bg.Tile(1, t);
        }
    // The editor finds a level's text block by its shape; two closing strings
    // of equal length give every demo level a clear one.
    std::vector<std::string> all = strings;
    all.push_back(G("Chest: Potion"));
    all.push_back(G("Chest: Ether!"));
    FieldBuilder f;
    f.Strings(all);
    f.ClearAkao().AddAkao(0x08);
    f.RawSection(3, bg.PaletteSection());
    f.RawSection(8, bg.BackgroundSection());
    return f.Build().Lzs();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool gameSize = argc == 3 && std::string(argv[2]) == "--game-size";
    if (argc != 2 && !gameSize) {
        std::fprintf(stderr, "usage: %s FOLDER [--game-size]\n", argv[0]);
        return 2;
    }
    if (gameSize) {
        const std::string path = std::string(argv[1]) + "/FLEVEL.LGP";
        const GameArchiveStats stats = WriteGameArchive(path);
        std::printf("%s: %d levels (%d with the word \"%s\"), %lld bytes stored, %lld decompressed\n",
                    path.c_str(), stats.levels, stats.levelsWithWord, GameArchiveShape().word.c_str(),
                    static_cast<long long>(stats.storedBytes), static_cast<long long>(stats.plainBytes));
        return 0;
    }
    lgpfixture::LgpBuilder lgp;
    auto add = [&](const char* name, const std::vector<uint8_t>& bytes) {
        lgp.Add(name, std::string(bytes.begin(), bytes.end()));
    };
    add("md1stin", Level({Speech("Barret", {G("Yo! Newcomer! Follow me."),
                                            G("This is the ") + kRed + G("Mako Reactor") + kWhite + G("."),
                                            G("We're gonna blow it up!") + kBreak + G("Any questions?")}),
                          Speech("Cloud", {G("...Let's go.")}),
                          G("Received \"Potion\"!"),
                          kBegin + G("The door is locked.") + kEnd},
                         3));
    add("md1_1", Level({Speech("Jessie", {G("Over here! The ID scanner's broken."), G("I'll open the gate.")}),
                        G("Save point")},
                       5));
    add("nrthmk", Level({Speech("Tifa", {G("Welcome to ") + kRed + G("7th Heaven") + kWhite + G("!")}),
                         G("Sector 7 Slums")},
                        7));
    // The folder is made when it does not exist yet.
    std::error_code made;
    std::filesystem::create_directories(argv[1], made);
    const std::string path = std::string(argv[1]) + "/FLEVEL.LGP";
    lgp.WriteTo(path);
    std::printf("%s\n", path.c_str());
    return 0;
}
