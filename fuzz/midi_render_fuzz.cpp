// Music taken from the game's MIDI archive goes to the synthesizer as it is.
// Any bytes given as a MIDI file are either refused with EMCIDeviceError or
// rendered (two seconds at most here) without a crash or a hang.
// fuzz-link: vellmidi vellgamedata vell_debuglog_null
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/MidiPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/midifuzz-XXXXXX";
        return std::string(::mkdtemp(pattern.data()) ? pattern : "/tmp") + "/";
    }();
    const std::string midi = folder + "in.mid";
    const std::string wave = folder + "out.wav";
    std::ofstream(midi, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    try {
        vellplatform::RenderMidiToWave(midi, wave, {}, 2);
    } catch (const EMCIDeviceError&) {
    }
    return 0;
}
