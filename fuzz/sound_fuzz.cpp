// The sound archive on any pair of files: the input's first two bytes give
// the length of AUDIO.FMT, the next part is AUDIO.FMT and the rest is shared
// by AUDIO.DAT and a WAV file. Every sound is listed and extracted (or
// refused with a read error), an extracted WAV is exactly as long as its RIFF
// header says, and a replacement either succeeds and leaves as many sounds
// as before, or is refused and leaves both files byte for byte as they were.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/ff7snd.h"

namespace {

const std::string& Folder() { return fuzzsupport::ScratchFolder(); }

void Write(const std::string& name, const std::string& bytes)
{
    std::ofstream(Folder() + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& name)
{
    std::ifstream in(Folder() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 20)
        return 0;
    const size_t fmtLength = std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8));
    const std::string fmt(reinterpret_cast<const char*>(data) + 2, fmtLength);
    const std::string rest(reinterpret_cast<const char*>(data) + 2 + fmtLength, size - 2 - fmtLength);
    Write("AUDIO.FMT", fmt);
    Write("AUDIO.DAT", rest);

    auto owned = std::make_unique<TFF7Sound>(Folder());
    TFF7Sound& sound = *owned;
    FUZZ_CHECK(uint64_t(sound.Count()) <= fmt.size() / kSoundEntryHead, "no more sounds than entries fit");
    for (int i = 0; i < sound.Count(); ++i) {
        FUZZ_CHECK(sound.EntryOffset(i) + kSoundEntryHead <= fmt.size(), "entries lie inside AUDIO.FMT");
        const TFF7SoundInfo info = sound.GetInfo(i);
        FUZZ_CHECK(info.Index == i, "the info names its sound");
        try {
            const auto wave = sound.ExtractWave(i);
            const auto& b = wave->Bytes();
            FUZZ_CHECK(b.size() >= 8, "a whole RIFF header");
            const uint64_t riffSize = uint64_t(b[4]) | (uint64_t(b[5]) << 8) | (uint64_t(b[6]) << 16) | (uint64_t(b[7]) << 24);
            FUZZ_CHECK(riffSize + 8 == b.size(), "the WAV is as long as its header says");
        } catch (const EReadError&) {
        }
    }
    if (sound.Count() == 0)
        return 0;

    // The rest of the input as a WAV file for the first sound.
    TMemoryStream wav(rest);
    const int count = sound.Count();
    try {
        sound.ReplaceWave(0, wav);
        FUZZ_CHECK(Read("AUDIO.DAT").size() > rest.size(), "the data was appended");
        owned.reset();
        TFF7Sound again(Folder());
        FUZZ_CHECK(again.Count() == count, "a new scan finds the same sounds");
        return 0;
    } catch (const EFF7Error&) {
        FUZZ_CHECK(Read("AUDIO.FMT") == fmt && Read("AUDIO.DAT") == rest, "a refusal changes nothing");
    } catch (const EReadError&) {
        FUZZ_CHECK(Read("AUDIO.FMT") == fmt && Read("AUDIO.DAT") == rest, "a refusal changes nothing");
    }
    FUZZ_CHECK(sound.Count() == count, "the entries stay where the scan finds them");
    return 0;
}
