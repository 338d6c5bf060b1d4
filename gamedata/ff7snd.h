// The game's sound archive: AUDIO.DAT, the concatenated sound data, and
// AUDIO.FMT, one format entry per sound saying where its data lies in
// AUDIO.DAT and how it is encoded (Microsoft ADPCM). TFF7Sound lists the
// sounds, turns one into a complete WAV file in memory, plays it through the
// installed TWavePlayer, and replaces one from a Microsoft ADPCM WAV file.
//
// AUDIO.FMT has no header; an entry is empty (42 bytes, data length 0) or a
// sound (46 + 4*C bytes, C coefficient pairs), all numbers little-endian:
//   0  data length in AUDIO.DAT (0: empty entry)   4  data offset in AUDIO.DAT
//   8  16 bytes kept as they are
//   24 the WAV format block: format tag (2 = Microsoft ADPCM), channels,
//      samples per second, average bytes per second, block alignment, bits
//      per sample, extra size (offset 40), samples per block (42),
//      coefficient pair count C (44), C pairs of signed 16-bit values (46).
// AUDIO.DAT only grows: a replacement appends its data and leaves the old
// bytes where they are.
//
// Both files are outside data. The scan ends at a truncated entry or at one
// whose coefficient pairs do not fit the 78-byte entry window; a sound's data
// is checked against AUDIO.DAT before it is read; a replacement runs every
// check before anything is written, and AUDIO.FMT is rewritten through a
// temporary file and a rename.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"

// The message of every refused replacement.
inline constexpr const char* kNotMicrosoftADPCM = "Error: Input data not Microsoft ADPCM wave format!";

// Entry layout of AUDIO.FMT.
constexpr uint64_t kSoundEntryWindow = 78;   // bytes read and written per entry
constexpr uint64_t kEmptySoundEntry = 42;    // length of an empty entry
constexpr uint64_t kSoundEntryHead = 46;     // a sound entry without its pairs
constexpr uint64_t kSoundFormatOffset = 24;  // the WAV format block inside an entry
// The most coefficient pairs that fit the entry window: 46 + 4 * 8 = 78.
constexpr uint32_t kMaxCoefficientPairs = 8;

struct TFF7SoundInfo {
    int32_t Index = 0;
    int32_t SamplesPerSec = 0;
    int32_t DataLength = 0;
};

// The platform's sound output for a whole WAV file held in memory. The editor
// installs one that decodes with libsndfile and plays through Qt Multimedia;
// tests install a fake, so nothing needs a sound device.
class TWavePlayer {
public:
    virtual ~TWavePlayer();
    // Plays wave (a whole RIFF WAVE file), stopping a sound already playing.
    // With wait the call returns when the sound has ended or was stopped,
    // else at once. Raises EFF7Error with a message for the user when the
    // data cannot be decoded or there is no audio output.
    virtual void PlayWave(const std::vector<uint8_t>& wave, bool wait) = 0;
    // Stops the sound playing, if any.
    virtual void StopWave() = 0;
    virtual bool WavePlaying() const = 0;
    // Called (on the thread that runs the event loop) when a sound started by
    // PlayWave ends or is stopped.
    void SetOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }

protected:
    void Finished()
    {
        if (onFinished_)
            onFinished_();
    }

private:
    std::function<void()> onFinished_;
};

// The process-wide player (null until one is installed).
TWavePlayer* WavePlayer();
// Installs a player (not owned; null removes it); returns the one before.
TWavePlayer* SetWavePlayer(TWavePlayer* player);

class TFF7Sound {
public:
    // Create: opens Folder + "AUDIO.DAT" for reading and writing, denying
    // other writers, reads Folder + "AUDIO.FMT" into memory (both names found
    // without regard to case) and scans the entries. Raises EFOpenError when
    // either file cannot be opened or read; no object results.
    explicit TFF7Sound(const std::string& folder);
    // Destroy: closes AUDIO.DAT; nothing is written.
    ~TFF7Sound();
    TFF7Sound(const TFF7Sound&) = delete;
    TFF7Sound& operator=(const TFF7Sound&) = delete;

    // The number of sound entries (empty entries not counted).
    int32_t Count() const { return static_cast<int32_t>(entryOffsets_.size()); }
    // Index i, samples per second and data length of sound i. An index
    // outside 0 to Count() - 1 raises EListError.
    TFF7SoundInfo GetInfo(int i) const;
    // Sound i as a complete WAV file, positioned at 0. Raises EReadError when
    // its data does not lie wholly inside AUDIO.DAT.
    std::unique_ptr<TMemoryStream> ExtractWave(int i);
    // Plays sound i through the installed player. With wait (the default)
    // returns when it has ended. Raises EFF7Error when no player is installed
    // or the player cannot play it.
    void Play(int i, bool wait = true);
    // Replaces sound i with the sound of wave (a whole WAV file): appends its
    // "data" chunk to AUDIO.DAT, copies its format chunk over the entry and
    // rewrites AUDIO.FMT, both on disk when the call returns. Raises EFF7Error
    // (kNotMicrosoftADPCM) when wave holds no RIFF WAVE chunk first, no
    // "fmt " chunk, a format tag other than 2 or no "data" chunk, and
    // EFF7Error with its own message when the format chunk is not exactly as
    // long as the entry's format block (22 + 4*C bytes, the same C), the data
    // is empty or AUDIO.DAT would grow past 4 GB; EReadError for a format
    // chunk shorter than 18 bytes or a truncated chunk. Nothing is changed on
    // disk when it raises; a failed write leaves both files as they were.
    void ReplaceWave(int i, TMemoryStream& wave);

    // The folder given at creation, ending in "/".
    const std::string& Folder() const { return folder_; }
    // The paths of the two files as found on disk.
    const std::string& FormatFileName() const { return formatFileName_; }
    const std::string& DataFileName() const { return dataFileName_; }
    // Offset in AUDIO.FMT of sound i's entry.
    uint64_t EntryOffset(int i) const;
    // The memory copy of AUDIO.FMT.
    const TMemoryStream& FormatData() const { return formatData_; }

private:
    void Scan();
    void CheckIndex(int i) const;

    std::vector<uint64_t> entryOffsets_;
    std::unique_ptr<TFileStream> dataFile_;
    TMemoryStream formatData_;
    std::string folder_;
    std::string formatFileName_;
    std::string dataFileName_;
};

// The path of name inside folder (ending in "/"), spelt as on disk when a
// file of that name exists without regard to case, else as given.
std::string SoundFileName(const std::string& folder, const std::string& name);
