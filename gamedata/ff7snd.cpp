/*
 * Reads a sound archive made of an index file held in memory and a data file kept open, and swaps
 * single sounds in it. Construction loads the index and scans it once into a list of entry
 * offsets, and a sound's number is its place in that list. Extraction and replacement look up the
 * offset, then read lengths, data offset and format block straight from the index bytes. Playback
 * wraps an extracted sound and hands it to a process-wide player, which has to be installed
 * beforehand. Replacement keeps every entry's length unchanged, so the offsets stay valid without
 * a new scan.
 */
#include "gamedata/ff7snd.h"

#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/VellExceptions.h"
#include "gamedata/riffutil.h"
#include "platform/Files.h"

namespace {

TWavePlayer* installedPlayer = nullptr;

// An empty folder becomes "./", because file names are appended directly and a bare "/" would
// point at the root; "sound" becomes "sound/".
std::string WithSeparator(std::string folder)
{
    if (folder.empty())
        return "./";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// The length of an entry's format block as the entry's own pair count says.
uint64_t FormatBlockLength(uint32_t pairs) { return 22 + 4 * uint64_t(pairs); }

}  // namespace

TWavePlayer::~TWavePlayer() = default;

TWavePlayer* WavePlayer() { return installedPlayer; }

TWavePlayer* SetWavePlayer(TWavePlayer* player)
{
    TWavePlayer* before = installedPlayer;
    installedPlayer = player;
    return before;
}

// When no match is found the given name is kept, so a later failure to open still concerns a full
// path.
std::string SoundFileName(const std::string& folder, const std::string& name)
{
    const std::string found = vellplatform::FindNameNoCase(folder, name);
    return folder + (found.empty() ? name : found);
}

TFF7Sound::TFF7Sound(const std::string& folder) : folder_(WithSeparator(folder))
{
    dataFileName_ = SoundFileName(folder_, "AUDIO.DAT");
    formatFileName_ = SoundFileName(folder_, "AUDIO.FMT");
    dataFile_ = std::make_unique<TFileStream>(dataFileName_, fmOpenReadWrite | fmShareDenyWrite);
    formatData_.LoadFromFile(formatFileName_);
    Scan();
}

TFF7Sound::~TFF7Sound() = default;

// Stops at the first entry it cannot measure but keeps those already found, since an entry's start
// is known only from the lengths before it.
void TFF7Sound::Scan()
{
    const ByteReader r(formatData_.Bytes());
    const uint64_t size = r.Size();
    uint64_t position = 0;
    while (position < size) {
        if (!r.Has(position, 4)) {
            DebugLogWrite("AUDIO.FMT ends inside an entry at offset " + std::to_string(position));
            break;
        }
        // An empty entry has no pair count, so its length is fixed. It gets no offset, so sound
        // numbers count only real sounds, not slots in the file.
        if (r.U32(position) == 0) {
            position += kEmptySoundEntry;
            continue;
        }
        if (!r.Has(position, kSoundEntryHead)) {
            DebugLogWrite("AUDIO.FMT ends inside an entry at offset " + std::to_string(position));
            break;
        }
        const uint32_t pairs = r.U16(position + 44);
        // Pairs beyond the entry window would be read and written past it,
        // and the entries after such an entry cannot be found reliably.
        if (pairs > kMaxCoefficientPairs) {
            DebugLogWrite("AUDIO.FMT entry at offset " + std::to_string(position) + " has " + std::to_string(pairs)
                          + " coefficient pairs; the scan ends there");
            break;
        }
        // With 7 pairs an entry takes 46 + 28 = 74 bytes, so the next one starts 74 bytes further
        // on.
        const uint64_t length = kSoundEntryHead + 4 * uint64_t(pairs);
        if (!r.Has(position, length)) {
            DebugLogWrite("AUDIO.FMT ends inside an entry at offset " + std::to_string(position));
            break;
        }
        // Recorded only once the whole entry is known to fit, which lets the other methods read
        // its fields and pairs.
        entryOffsets_.push_back(position);
        position += length;
    }
}

void TFF7Sound::CheckIndex(int i) const
{
    if (i < 0 || i >= Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

uint64_t TFF7Sound::EntryOffset(int i) const
{
    CheckIndex(i);
    return entryOffsets_[static_cast<size_t>(i)];
}

TFF7SoundInfo TFF7Sound::GetInfo(int i) const
{
    const uint64_t at = EntryOffset(i);
    const ByteReader r(formatData_.Bytes());
    TFF7SoundInfo info;
    info.Index = i;
    info.SamplesPerSec = r.I32(at + 28);
    info.DataLength = r.I32(at);
    return info;
}

std::unique_ptr<TMemoryStream> TFF7Sound::ExtractWave(int i)
{
    const uint64_t at = EntryOffset(i);
    const ByteReader r(formatData_.Bytes());
    const uint64_t dataLength = r.U32(at);
    const uint64_t dataOffset = r.U32(at + 4);
    const uint32_t pairs = r.U16(at + 44);
    const bool extended = r.U16(at + 40) != 0;
    // The block runs to the end of the pairs, 22 + 28 = 50 bytes for 7 pairs. When the extra size
    // is 0 it stops after that field, at 18 bytes.
    const uint64_t formatLength = extended ? FormatBlockLength(pairs) : 18;

    const uint64_t datSize = static_cast<uint64_t>(dataFile_->Size());
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (dataOffset > datSize || dataLength > datSize - dataOffset)
        throw EReadError("Sound " + std::to_string(i) + " lies outside AUDIO.DAT (offset " + std::to_string(dataOffset)
                         + ", length " + std::to_string(dataLength) + ", file size " + std::to_string(datSize) + ")");
    // The 20 bytes are "WAVE" (4) and the "fmt " and "data" chunk headers (8 each). The RIFF
    // header's own 8 are not counted: 1000 data bytes with a 50-byte format give 1070 here and a
    // 1078-byte file.
    const uint64_t riffSize = dataLength + 20 + formatLength;
    if (riffSize > 0xFFFFFFFFull)
        throw EReadError("Sound " + std::to_string(i) + " is too large for a WAV file");

    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(riffSize + 8));
    ByteWriter w(bytes);
    w.Str("RIFF");
    w.U32(static_cast<uint32_t>(riffSize));
    w.Str("WAVE");
    w.Str("fmt ");
    w.U32(static_cast<uint32_t>(formatLength));
    r.Need(at + kSoundFormatOffset, formatLength);
    w.Bytes(r.Data() + at + kSoundFormatOffset, static_cast<size_t>(formatLength));
    w.Str("data");
    w.U32(static_cast<uint32_t>(dataLength));
    // The sound is read straight into the tail of the buffer, behind the headers just written.
    const size_t head = bytes.size();
    bytes.resize(head + static_cast<size_t>(dataLength));
    dataFile_->SetPosition(static_cast<int64_t>(dataOffset));
    dataFile_->ReadBuffer(bytes.data() + head, static_cast<int64_t>(dataLength));
    auto out = std::make_unique<TMemoryStream>(std::move(bytes));
    out->SetPosition(0);
    return out;
}

void TFF7Sound::Play(int i, bool wait)
{
    std::unique_ptr<TMemoryStream> wave = ExtractWave(i);
    TWavePlayer* player = WavePlayer();
    if (!player)
        throw EFF7Error("No sound output is available: the sound cannot be played.");
    // The buffer is freed when this method returns, so with wait false a player must not hold on
    // to the reference after PlayWave returns.
    player->PlayWave(wave->Bytes(), wait);
}

void TFF7Sound::ReplaceWave(int i, TMemoryStream& wave)
{
    const uint64_t at = EntryOffset(i);

    // Every check runs before anything is written.
    TRIFFFile riff(wave);
    // Declared after riff and so destroyed before it, as nodes must go before their file. The raw
    // node pointers below belong to this root.
    std::unique_ptr<TRIFFNode> root = riff.Root();
    TRIFFNode* form = root->Child(0);
    if (!form || form->Leaf() || form->FormType() != "WAVE")
        throw EFF7Error(kNotMicrosoftADPCM);
    TRIFFNode* fmt = form->FindChild("fmt ");
    if (!fmt)
        throw EFF7Error(kNotMicrosoftADPCM);
    const std::unique_ptr<TMemoryStream> format = fmt->Data();
    const ByteReader f(format->Bytes());
    f.Need(0, 18);
    if (f.U16(0) != 2)
        throw EFF7Error(kNotMicrosoftADPCM);
    // Data() returns fewer bytes when the file is cut short, so the declared size has to be
    // compared separately.
    if (static_cast<uint64_t>(format->Size()) < fmt->Size())
        throw EReadError("Stream read error");

    // The format chunk is copied over the entry byte for byte: it must be as
    // long as the entry's own format block and hold the same number of pairs,
    // or the entry would change its length and every entry after it would be
    // lost to the scan.
    const ByteReader r(formatData_.Bytes());
    const uint32_t entryPairs = r.U16(at + 44);
    const uint64_t entryFormatLength = FormatBlockLength(entryPairs);
    const bool wavePairsGiven = f.Has(20, 2);
    // The 0 never reaches the pair comparison: a chunk too short to hold a count is under 22 bytes
    // and fails the length check first.
    const uint32_t wavePairs = wavePairsGiven ? f.U16(20) : 0;
    if (fmt->Size() != entryFormatLength)
        throw EFF7Error("Error: The wave's format chunk (" + std::to_string(fmt->Size()) + " bytes"
            + (wavePairsGiven ? ", " + std::to_string(wavePairs) + " coefficient pairs" : std::string())
            + ") does not match this sound's format block (" + std::to_string(entryFormatLength) + " bytes, "
            + std::to_string(entryPairs) + " coefficient pairs)!");
    // As long as the entry's block, but the count inside it differs: the
    // count is what the game reads.
    if (wavePairs != entryPairs)
        throw EFF7Error("Error: The wave's format chunk declares " + std::to_string(wavePairs)
            + " coefficient pairs, but this sound's format block holds " + std::to_string(entryPairs) + "!");

    TRIFFNode* dataNode = form->FindChild("data");
    if (!dataNode)
        throw EFF7Error(kNotMicrosoftADPCM);
    const std::unique_ptr<TMemoryStream> data = dataNode->Data();
    if (static_cast<uint64_t>(data->Size()) < dataNode->Size())
        throw EReadError("Stream read error");
    // A length of 0 would turn the entry into an empty one, and the scan
    // would then lose every entry after it.
    if (data->Size() == 0)
        throw EFF7Error("Error: The wave holds no sound data!");
    // Serves as the new data's offset and as the size to restore on failure. The entry stores it
    // in 32 bits, hence the limit below.
    const int64_t datSize = dataFile_->Size();
    if (static_cast<uint64_t>(datSize) + static_cast<uint64_t>(data->Size()) > 0xFFFFFFFFull)
        throw EFF7Error("Error: AUDIO.DAT cannot grow past 4 GB!");

    // Edited as a copy, so the index in memory still matches the disk if a write fails.
    std::vector<uint8_t> newFormat = formatData_.Bytes();
    std::copy(format->Bytes().begin(), format->Bytes().end(),
              newFormat.begin() + static_cast<std::ptrdiff_t>(at + kSoundFormatOffset));
    PutU32(newFormat.data() + at, static_cast<uint32_t>(data->Size()));
    PutU32(newFormat.data() + at + 4, static_cast<uint32_t>(datSize));

    // Append the data, then rewrite AUDIO.FMT in one step; a failure of
    // either takes the appended bytes off again.
    try {
        // The data goes out before the index, so the index on disk never refers to bytes not yet
        // written.
        dataFile_->Seek(datSize, soBeginning);
        dataFile_->WriteBuffer(data->Memory(), data->Size());
        dataFile_->Flush();
        WriteWholeFile(formatFileName_, newFormat.data(), newFormat.size());
    } catch (...) {
        // A failure to shrink the file is swallowed so that the caller gets the original write
        // error.
        try {
            dataFile_->SetSize(datSize);
        } catch (...) {
        }
        throw;
    }
    formatData_.Bytes() = std::move(newFormat);
}
