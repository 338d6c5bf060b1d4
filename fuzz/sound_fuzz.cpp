// The sound archive on any pair of files: the input's first two bytes give
// the length of AUDIO.FMT, the next part is AUDIO.FMT and the rest is shared
// by AUDIO.DAT and a WAV file. Every sound is listed and extracted (or
// refused with a read error), an extracted WAV is exactly as long as its RIFF
// header says, and a replacement either succeeds and leaves as many sounds
// as before, or is refused and leaves both files byte for byte as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ff7snd.h"

#define SOUND_FUZZ_CHECK(cond, what)                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "check failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, #cond, what); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace {

// The process's scratch folder, removed at exit (kept on the heap so it
// outlives the exit handler that removes it).
const std::string& Folder()
{
    static const std::string* folder = [] {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/soundfuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        auto* f = new std::string(pattern + "/");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return f;
    }();
    return *folder;
}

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
    SOUND_FUZZ_CHECK(uint64_t(sound.Count()) <= fmt.size() / kSoundEntryHead, "no more sounds than entries fit");
    for (int i = 0; i < sound.Count(); ++i) {
        SOUND_FUZZ_CHECK(sound.EntryOffset(i) + kSoundEntryHead <= fmt.size(), "entries lie inside AUDIO.FMT");
        const TFF7SoundInfo info = sound.GetInfo(i);
        SOUND_FUZZ_CHECK(info.Index == i, "the info names its sound");
        try {
            const auto wave = sound.ExtractWave(i);
            const auto& b = wave->Bytes();
            SOUND_FUZZ_CHECK(b.size() >= 8, "a whole RIFF header");
            const uint64_t riffSize = uint64_t(b[4]) | (uint64_t(b[5]) << 8) | (uint64_t(b[6]) << 16) | (uint64_t(b[7]) << 24);
            SOUND_FUZZ_CHECK(riffSize + 8 == b.size(), "the WAV is as long as its header says");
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
        SOUND_FUZZ_CHECK(Read("AUDIO.DAT").size() > rest.size(), "the data was appended");
        owned.reset();
        TFF7Sound again(Folder());
        SOUND_FUZZ_CHECK(again.Count() == count, "a new scan finds the same sounds");
        return 0;
    } catch (const EFF7Error&) {
        SOUND_FUZZ_CHECK(Read("AUDIO.FMT") == fmt && Read("AUDIO.DAT") == rest, "a refusal changes nothing");
    } catch (const EReadError&) {
        SOUND_FUZZ_CHECK(Read("AUDIO.FMT") == fmt && Read("AUDIO.DAT") == rest, "a refusal changes nothing");
    }
    SOUND_FUZZ_CHECK(sound.Count() == count, "the entries stay where the scan finds them");
    return 0;
}
