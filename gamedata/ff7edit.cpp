#include "gamedata/ff7edit.h"

#include <limits>
#include <optional>

#include "archive/FFLZs.h"
#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "base/baseutil.h"
#include "gamedata/ZarniUtil.h"

int32_t TextFactor = 13;

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kBegin[] = "[Begin]";
constexpr char kEnd[] = "[End]";
constexpr char kEndOfDialogueLine[] = "[End of dialogue]";
constexpr uint8_t kEndByte = 0xFF;
constexpr size_t kMaxNameLength = 255;
// A rebuilt block is addressed by 16-bit offsets counted from its string count.
constexpr int64_t kMaxBlockSize = 65536;
// How far after the text the music block's tag may lie when it is rewritten.
constexpr int kMusicWriteWindow = 24;
// Passes of the fixed-length adjustment beyond the ones its texts need.
constexpr size_t kExtraFixPasses = 64;

const char kNoData[] = "The level holds no decompressed field data";
const char kBlockNotRecognised[]
    = "The dialogue block of this level was not fully recognised, so it cannot be rebuilt; save with fixed lengths";
const char kBlockTooLarge[] = "The dialogue block would reach 65536 bytes, more than a field file can address";
const char kSectionTable[] = "The level's section table does not fit its dialogue block; it cannot be saved";
const char kMusicOffsets[] = "The level's music block offsets do not lie before its dialogue block; it cannot be saved";
const char kDamagedRecord[] = "Level diff record is damaged";

bool IsAkaoAt(const std::vector<uint8_t>& data, int64_t pos)
{
    // The music byte follows the tag, so the tag counts only when it is there too.
    return pos >= 0 && pos + 5 <= static_cast<int64_t>(data.size()) && data[pos] == 'A' && data[pos + 1] == 'K'
        && data[pos + 2] == 'A' && data[pos + 3] == 'O';
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

std::string EncodeBound(const std::string& text)
{
    std::unique_ptr<TMemoryStream> bytes(EditingFunctions.EncodeText()(text));
    return bytes ? bytes->ToString() : std::string();
}

std::string DecodeBound(const std::string& bytes)
{
    TMemoryStream source(bytes);
    std::string text;
    EditingFunctions.DecodeText()(&source, text);
    return text;
}

// The game bytes written for a changed item. A non-last string always ends
// with its end byte, so it never runs into the next one; the last string's end
// byte stays outside the block's text and is dropped here.
std::string EncodeItem(const TFF7TextItem& item, bool isLast)
{
    std::string bytes = EncodeBound(TFF7Level::ItemToText(item, isLast));
    const bool endsWithEnd = !bytes.empty() && static_cast<uint8_t>(bytes.back()) == kEndByte;
    if (isLast) {
        if (endsWithEnd)
            bytes.pop_back();
    } else if (!endsWithEnd) {
        bytes.push_back(static_cast<char>(kEndByte));
    }
    return bytes;
}

// Splits a decoded string into its items' fields.
TFF7TextItem ItemFromDecoded(const std::string& decoded)
{
    TStringList list;
    list.SetText(decoded);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    if (lines.empty())
        lines.emplace_back();

    TFF7TextItem item;
    std::string line0 = lines[0];
    const std::string line1 = lines.size() > 1 ? lines[1] : std::string();
    size_t next = 1; // the first line not taken yet

    if (Vell_BeginsWith(line0, kBegin)) {
        item.Kind = ikMiscSpeech;
    } else if (Vell_BeginsWith(line1, kBegin)) {
        item.Kind = ikSpeech;
        item.Name = line0.substr(0, kMaxNameLength);
    } else {
        item.Kind = ikMiscText;
    }
    // Only a speaker line is replaced by the line after it: a misc-speech
    // string keeps its first line even when its second also opens with "[Begin]".
    if (item.Kind == ikSpeech) {
        line0 = line1;
        next = 2;
    }

    std::string text;
    for (;;) {
        if (Vell_BeginsWith(line0, kBegin))
            line0.erase(0, sizeof(kBegin) - 1);
        if (Vell_EndsWith(line0, kEnd))
            line0.erase(line0.size() - (sizeof(kEnd) - 1));
        text += kCrLf;
        text += line0;
        if (next >= lines.size())
            break;
        line0 = lines[next++];
        if (line0 == kEndOfDialogueLine)
            break;
    }
    text.erase(0, 2);
    item.Text = std::move(text);
    return item;
}

// The dialogue block the extraction finds in a decompressed field file, split
// into items. found is false when no text was found.
struct FoundBlock {
    bool found = false;
    TTextSectionInfo info;
    std::vector<TFF7TextItem> items;
};

FoundBlock FindItems(TMemoryStream& decompressed)
{
    FoundBlock block;
    block.info.Threshold = TextFactor;
    std::vector<int32_t>* rawOffsets = nullptr;
    std::unique_ptr<TMemoryStream> textStream(EditingFunctions.ExtractText()(&decompressed, rawOffsets, block.info));
    std::unique_ptr<std::vector<int32_t>> offsets(rawOffsets);
    DebugLogWrite("Decompressed text.");
    if (!textStream || textStream->Size() == 0)
        return block;
    block.found = true;
    if (!offsets)
        return block;
    const std::string text = textStream->ToString();
    const int64_t textSize = static_cast<int64_t>(text.size());
    const std::vector<int32_t>& v = *offsets;
    size_t first = 0;
    while (first < v.size() && (v[first] < 0 || v[first] >= textSize))
        ++first;
    const int64_t base = (first == 0 && !v.empty()) ? -int64_t(v[0]) : 0;
    const size_t m = v.size() - first;

    block.items.reserve(m);
    for (size_t i = 1; i <= m; ++i) {
        const int64_t start = int64_t(v[first + i - 1]) + base;
        const int64_t end = (i == m ? textSize : int64_t(v[first + i])) + base;
        if (start < 0 || end > textSize || end < start)
            break;
        TFF7TextItem item = ItemFromDecoded(DecodeBound(text.substr(start, end - start)));
        item.OrigLength = static_cast<int32_t>(end - start);
        item.OrigOffset = static_cast<int32_t>(start);
        item.Changed = false;
        block.items.push_back(std::move(item));
    }
    return block;
}

} // namespace

TFF7Level::TFF7Level() = default;

TFF7Level::~TFF7Level()
{
    Clear();
}

std::unique_ptr<TFF7Level> TFF7Level::CreateFromStream(TStream& stream)
{
    auto level = std::make_unique<TFF7Level>();
    level->LoadFromStream(stream);
    return level;
}

void TFF7Level::Clear()
{
    Items.clear();
    Decompressed.reset();
    RawData.reset();
    blockFound_ = false;
}

void TFF7Level::CheckIndex(int index) const
{
    if (index < 0 || index >= ItemCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TFF7Level::LoadFromStream(TStream& stream)
{
    Clear();
    RawData = std::make_unique<TMemoryStream>();
    RawData->LoadFromStream(stream);
    if (!LZSLooksCompressed(RawData->Memory(), static_cast<size_t>(RawData->Size())))
        return;

    Decompressed = LZSDecompress(*RawData);
    const std::vector<uint8_t>& data = Decompressed->Bytes();
    const int64_t size = static_cast<int64_t>(data.size());

    FoundBlock block = FindItems(*Decompressed);
    if (!block.found)
        return;
    const TTextSectionInfo& info = block.info;
    TextStart = info.TextStart;
    TextLength = info.TextLength;
    TableStart = info.TableStart;
    NamesEnd = info.NamesEnd;
    ExtraOffset = info.ExtraOffset != 0;
    blockFound_ = true;

    // The music index sits right after the first "AKAO" behind the text.
    const int64_t musicFrom = int64_t(TextStart) + TextLength;
    const int64_t room = size - musicFrom;
    const int32_t window = Vell_Min(255, static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)));
    Music = 255;
    for (int32_t k = 0; k < window; ++k) {
        if (IsAkaoAt(data, musicFrom + k)) {
            OrigMusic = static_cast<uint8_t>(data[musicFrom + k + 4] - 1);
            Music = OrigMusic;
            break;
        }
    }
    Items = std::move(block.items);
}

void TFF7Level::GetItem(int index, TFF7TextItem& item) const
{
    CheckIndex(index);
    item = Items[index];
}

TFF7TextItem TFF7Level::GetItem(int index) const
{
    TFF7TextItem item;
    GetItem(index, item);
    return item;
}

std::string TFF7Level::ItemToText(const TFF7TextItem& item, bool isLast)
{
    std::string s = item.Text;
    if (item.Changed && Vell_EndsWith(s, kCrLf))
        s.erase(s.size() - 2);
    if (item.Kind != ikMiscText)
        s = kBegin + s;
    if (item.Kind == ikSpeech)
        s = item.Name + kCrLf + s;
    if (!isLast && item.Kind != ikMiscText)
        s += kEnd;
    s += std::string(kCrLf) + kEndOfDialogueLine + kCrLf;
    ReplaceAll(s, "\r\n[NewScreen]\r\n", "[End]\r\n[Tobe...]\r\n[Begin]");
    ReplaceAll(s, "[Tobe...]", "[NewScreen]");
    return s;
}

namespace {

// Adjusts a changed item's text until its encoding is target bytes long, with
// the outcome of the one-character passes of the design: while the encoding
// is too long the first character goes, while it is too short a space is
// appended, until one pass finds the length right. The passes are not run one
// by one (each would encode the whole text again, which takes seconds on a
// dialogue of many kilobytes); a run of passes that all move the same way is
// taken in one step wherever no pass inside it could have stopped:
// - one character fewer at the start makes the encoding at most one byte
//   shorter, so while it is d bytes too long, the next d - 1 passes all
//   still find it too long and remove a character;
// - after the first space of a run, each further space adds at most one byte
//   (before it the last character may join the space, as ", " does, or a
//   closing line break may start to count), so while it is d bytes too short
//   the next d - 1 passes all still append a space.
// A step that lands on the far side of the target shows that the text broke
// that rule (a code table of the user's own can); the run is then taken back
// and made pass by pass. The passes are bounded as before: a text that keeps
// swinging between too long and too short is left to the byte-level cut or
// pad of the save, and a text that becomes empty while still too long stays so.
void FitToLength(TFF7TextItem& item, bool isLast, size_t target)
{
    const size_t passes = item.Text.size() + target + kExtraFixPasses;
    auto encodedSize = [&] { return EncodeBound(TFF7Level::ItemToText(item, isLast)).size(); };
    size_t used = 0; // passes made, one per character removed or space appended
    size_t size = encodedSize();
    int direction = 0; // of the current run: -1 removing, +1 appending
    bool oneByOne = false; // the current run broke the rule above
    while (used < passes && size != target) {
        const int want = size > target ? -1 : +1;
        if (want < 0 && item.Text.empty())
            break;
        const bool firstOfRun = want != direction;
        if (firstOfRun)
            oneByOne = false;
        direction = want;
        const size_t gap = want < 0 ? size - target : target - size;
        size_t step = (oneByOne || (firstOfRun && want > 0)) ? 1 : gap;
        step = std::min(step, passes - used);
        if (want < 0)
            step = std::min(step, item.Text.size());
        const std::string before = item.Text;
        if (want < 0)
            item.Text.erase(0, step);
        else
            item.Text.append(step, ' ');
        const size_t now = encodedSize();
        if (step > 1 && (want < 0 ? now < target : now > target)) {
            item.Text = before;
            oneByOne = true;
            continue;
        }
        used += step;
        size = now;
    }
}

} // namespace

void TFF7Level::SetItem(int index, const TFF7TextItem& item)
{
    CheckIndex(index);
    const bool isLast = index == ItemCount() - 1;
    const TFF7TextItem& old = Items[index];
    TFF7TextItem fresh = item;
    fresh.Changed = true;
    fresh.Name.resize(std::min(fresh.Name.size(), kMaxNameLength));
    // The place in the loaded file belongs to the level, not to the caller.
    fresh.OrigLength = old.OrigLength;
    fresh.OrigOffset = old.OrigOffset;

    if (FixLengths)
        FitToLength(fresh, isLast, EncodeBound(ItemToText(old, isLast)).size());
    Items[index] = std::move(fresh);
}

std::unique_ptr<TMemoryStream> TFF7Level::GetDecompressed() const
{
    if (!Decompressed)
        throw EFF7Error(kNoData);
    return std::make_unique<TMemoryStream>(Decompressed->Bytes());
}

void TFF7Level::WriteMusic(std::vector<uint8_t>& out, int64_t from) const
{
    if (Music == 255 || Music == OrigMusic)
        return;
    for (int k = 0; k < kMusicWriteWindow; ++k) {
        if (IsAkaoAt(out, from + k)) {
            out[from + k + 4] = static_cast<uint8_t>(Music + 1);
            return;
        }
    }
}

std::vector<uint8_t> TFF7Level::BuildOutput() const
{
    if (!Decompressed)
        throw EFF7Error(kNoData);
    const std::vector<uint8_t>& data = Decompressed->Bytes();
    if (!blockFound_ || Items.empty())
        return data;

    bool anyChanged = false;
    for (const TFF7TextItem& item : Items)
        anyChanged = anyChanged || item.Changed;
    if (!anyChanged) {
        // Nothing to re-encode: the file as loaded, with at most the music byte.
        std::vector<uint8_t> out = data;
        WriteMusic(out, int64_t(TextStart) + TextLength);
        return out;
    }
    return FixLengths ? BuildFixedLength() : BuildRebuilt();
}

std::vector<uint8_t> TFF7Level::BuildFixedLength() const
{
    const std::vector<uint8_t>& data = Decompressed->Bytes();
    const int64_t size = static_cast<int64_t>(data.size());
    std::vector<uint8_t> out = data;
    const int n = ItemCount();
    for (int i = 0; i < n; ++i) {
        const TFF7TextItem& item = Items[i];
        if (!item.Changed)
            continue;
        const bool isLast = i == n - 1;
        const int64_t at = int64_t(TextStart) + item.OrigOffset;
        const int64_t slot = item.OrigLength;
        if (slot < 0 || at < 0 || at + slot > size)
            throw EFF7Error(kBlockNotRecognised);
        std::string bytes = EncodeItem(item, isLast);
        if (static_cast<int64_t>(bytes.size()) > slot) {
            bytes.resize(slot);
            if (!isLast && slot > 0)
                bytes.back() = static_cast<char>(kEndByte);
        } else if (static_cast<int64_t>(bytes.size()) < slot) {
            // Spaces (game byte 0) fill the slot, before the end byte of a
            // non-last string so that it still ends where the next one begins.
            const size_t fill = static_cast<size_t>(slot) - bytes.size();
            bytes.insert(isLast ? bytes.end() : bytes.end() - 1, fill, '\0');
        }
        std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    }
    WriteMusic(out, int64_t(TextStart) + TextLength);
    return out;
}

std::vector<uint8_t> TFF7Level::BuildRebuilt() const
{
    const std::vector<uint8_t>& data = Decompressed->Bytes();
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t oldEnd = int64_t(TextStart) + TextLength;
    if (TableStart < 0 || TableStart > TextStart || TextLength < 0 || oldEnd > size)
        throw EFF7Error(kBlockNotRecognised);

    // The items must cover the block's strings exactly; otherwise rebuilding
    // would drop bytes the user never saw, and the table would no longer match
    // what the level's scripts expect.
    int64_t covered = 0;
    for (const TFF7TextItem& item : Items) {
        if (item.OrigOffset != covered || item.OrigLength < 0)
            throw EFF7Error(kBlockNotRecognised);
        covered += item.OrigLength;
    }
    if (covered != TextLength)
        throw EFF7Error(kBlockNotRecognised);

    const int64_t n = ItemCount();
    std::string texts;
    std::vector<int64_t> starts;
    starts.reserve(n);
    for (int64_t i = 0; i < n; ++i) {
        const TFF7TextItem& item = Items[i];
        starts.push_back(static_cast<int64_t>(texts.size()));
        if (item.Changed)
            texts += EncodeItem(item, i == n - 1);
        else
            texts.append(reinterpret_cast<const char*>(data.data()) + TextStart + item.OrigOffset, item.OrigLength);
    }
    const int64_t blockSize = 2 * (n + 1) + static_cast<int64_t>(texts.size());
    if (blockSize >= kMaxBlockSize)
        throw EFF7Error(kBlockTooLarge);
    // Measured from the block as it was found, not from its string count, so a
    // table whose leading entries were dropped at load shifts by what really moved.
    const int64_t delta = (int64_t(TableStart) + blockSize) - oldEnd;

    // Every value the shift rewrites lies before the block, where the output
    // keeps the input's bytes, and is checked before anything is written.
    const ByteReader r(data);
    if (!r.Has(2, 4))
        throw EFF7Error(kSectionTable);
    const int64_t sections = r.I32(2);
    if (sections < 1 || 6 + 4 * sections > TableStart)
        throw EFF7Error(kSectionTable);
    const int64_t section0 = r.U32(6);
    if (section0 + 4 > TableStart)
        throw EFF7Error(kSectionTable);
    const int64_t length0 = int64_t(r.U32(section0)) + delta;
    if (length0 < 0 || length0 > std::numeric_limits<uint32_t>::max())
        throw EFF7Error(kSectionTable);
    std::vector<uint32_t> shifted;
    for (int64_t i = 2; i <= sections; ++i) {
        const int64_t v = r.U32(2 + 4 * i);
        // Later sections follow section 0; one that does not cannot be shifted.
        if (v < oldEnd || v + delta > std::numeric_limits<uint32_t>::max())
            throw EFF7Error(kSectionTable);
        shifted.push_back(static_cast<uint32_t>(v + delta));
    }
    std::optional<uint32_t> music0, music1;
    if (ExtraOffset) {
        if (NamesEnd < 0 || int64_t(NamesEnd) + 4 > TableStart)
            throw EFF7Error(kMusicOffsets);
        music0 = static_cast<uint32_t>(r.U32(NamesEnd) + delta);
        // The second value is a music offset only when it lies before the block.
        if (int64_t(NamesEnd) + 8 <= TableStart) {
            const uint32_t second = r.U32(NamesEnd + 4);
            if (second < 0x10000)
                music1 = static_cast<uint32_t>(second + delta);
        }
    }

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size + delta));
    out.insert(out.end(), data.begin(), data.begin() + TableStart);
    ByteWriter w(out);
    w.U16(static_cast<uint16_t>(n));
    for (int64_t start : starts)
        w.U16(static_cast<uint16_t>(2 * (n + 1) + start));
    w.Str(texts);
    out.insert(out.end(), data.begin() + oldEnd, data.end());

    WriteMusic(out, int64_t(TableStart) + blockSize);
    w.PutU32(static_cast<size_t>(section0), static_cast<uint32_t>(length0));
    for (size_t i = 0; i < shifted.size(); ++i)
        w.PutU32(2 + 4 * (i + 2), shifted[i]);
    if (music0)
        w.PutU32(NamesEnd, *music0);
    if (music1)
        w.PutU32(NamesEnd + 4, *music1);
    return out;
}

namespace {

// Where one item's string lies in a field file, and how long it is.
struct StringPlace {
    int64_t at = 0;
    int64_t length = 0;
};

// The text a loader makes of an item, with the trailing spaces of the last
// text dropped: the block search steps back over space bytes in front of the
// music block, so they never read back, and losing them loses nothing.
bool SameAsLoaderReadsIt(const TFF7TextItem& a, const TFF7TextItem& b)
{
    auto trimmed = [](const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
    return a.Kind == b.Kind && a.Name == b.Name && trimmed(a.Text) == trimmed(b.Text);
}

std::string NotReadBackCount(size_t found, size_t items, int firstChanged)
{
    return "The level was not saved: after this change the editor would find " + std::to_string(found)
        + " texts in it instead of " + std::to_string(items)
        + ", because the new bytes would end its search for the dialogue block at another place. Change text "
        + std::to_string(firstChanged + 1) + " of the list (or the other changed texts) slightly and save again.";
}

std::string NotReadBackText(int index)
{
    return "The level was not saved: text " + std::to_string(index + 1)
        + " of the list would read back differently after this change, because the new bytes would end the search "
          "for the dialogue block inside it. Change that text (or the changed text before it) slightly and save again.";
}

} // namespace

void TFF7Level::CheckReadsBack(const std::vector<uint8_t>& out) const
{
    int firstChanged = -1;
    for (int i = 0; i < ItemCount() && firstChanged < 0; ++i)
        if (Items[i].Changed)
            firstChanged = i;
    if (!blockFound_ || firstChanged < 0)
        return; // the file goes back as it came, apart from the music byte
    // The block is found again by the same heuristic that found it at load. New
    // text can lead that search elsewhere, and the level written would then
    // lose the user's texts the next time it is opened.
    const int n = ItemCount();
    std::vector<StringPlace> written(n);
    int64_t next = int64_t(TableStart) + 2 * (int64_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        const TFF7TextItem& item = Items[i];
        if (FixLengths) {
            written[i] = { int64_t(TextStart) + item.OrigOffset, item.OrigLength };
        } else {
            const int64_t length
                = item.Changed ? static_cast<int64_t>(EncodeItem(item, i == n - 1).size()) : int64_t(item.OrigLength);
            written[i] = { next, length };
            next += length;
        }
    }

    TMemoryStream plain(out);
    FoundBlock block;
    try {
        block = FindItems(plain);
    } catch (const Exception&) {
        throw EFF7Error(NotReadBackCount(0, Items.size(), firstChanged));
    }
    if (block.items.size() != Items.size())
        throw EFF7Error(NotReadBackCount(block.items.size(), Items.size(), firstChanged));
    const ByteReader r(out);
    for (int i = 0; i < n; ++i) {
        const TFF7TextItem& again = block.items[i];
        const int64_t at = int64_t(block.info.TextStart) + again.OrigOffset;
        if (at != written[i].at)
            throw EFF7Error(NotReadBackText(i));
        if (i < n - 1) {
            // Every string but the last ends where the next begins.
            if (again.OrigLength != written[i].length)
                throw EFF7Error(NotReadBackText(i));
            continue;
        }
        // The last string: compare the texts as the loader makes them of the
        // bytes written and of the bytes it finds.
        if (!r.Has(static_cast<uint64_t>(written[i].at), static_cast<uint64_t>(written[i].length)))
            throw EFF7Error(NotReadBackText(i));
        const TFF7TextItem meant
            = ItemFromDecoded(DecodeBound(r.Str(static_cast<uint64_t>(written[i].at), static_cast<size_t>(written[i].length))));
        if (!SameAsLoaderReadsIt(meant, again))
            throw EFF7Error(NotReadBackText(i));
    }
}

void TFF7Level::SaveToStream(TStream& stream) const
{
    std::vector<uint8_t> out = BuildOutput();
    CheckReadsBack(out);
    TMemoryStream plain(std::move(out));
    std::unique_ptr<TMemoryStream> packed = LZSCompress(plain);
    stream.WriteBuffer(packed->Memory(), packed->Size());
}

// ---------------------------------------------------------------------------
// Level diff records

std::unique_ptr<TMemoryStream> TFF7Level::MakeDiff(const TFF7Level& base) const
{
    if (ItemCount() != base.ItemCount())
        return nullptr;
    std::vector<uint8_t> record;
    ByteWriter w(record);
    w.U32(static_cast<uint32_t>(base.TextStart));
    w.U32(static_cast<uint32_t>(base.TextLength));
    w.U32(static_cast<uint32_t>(base.TableStart));
    w.U32(static_cast<uint32_t>(base.NamesEnd));
    w.U32(static_cast<uint32_t>(ItemCount()));
    w.U8(Music);

    // Any changed field keeps the record, even one no longer than "unchanged"
    // (a text emptied is 00 00, as long as FF FF).
    bool anyChanged = false;
    for (int i = 0; i < ItemCount(); ++i) {
        const TFF7TextItem& was = base.Items[i];
        const TFF7TextItem& now = Items[i];
        if (now.Name != was.Name) {
            const std::string name = now.Name.substr(0, kMaxNameLength);
            w.U16(static_cast<uint16_t>(name.size()));
            w.U8(static_cast<uint8_t>(name.size()));
            w.Str(name);
            anyChanged = true;
        } else {
            w.U16(kDiffUnchanged);
        }
        if (now.Text != was.Text) {
            if (now.Text.size() >= kDiffUnchanged)
                throw EFF7Error("The text of item " + std::to_string(i)
                    + " is too long for a level diff record (65535 characters or more)");
            w.U16(static_cast<uint16_t>(now.Text.size()));
            w.Str(now.Text);
            anyChanged = true;
        } else {
            w.U16(kDiffUnchanged);
        }
    }
    if (!anyChanged)
        return nullptr;
    return std::make_unique<TMemoryStream>(std::move(record));
}

std::string DiffRecordProblem(const uint8_t* data, size_t size)
{
    if (size < static_cast<size_t>(kDiffHeaderSize))
        return "the record is " + std::to_string(size) + " bytes long, shorter than its "
            + std::to_string(kDiffHeaderSize) + "-byte head";
    const uint32_t count = GetU32(data + 16);
    // Every item takes at least its two 16-bit fields.
    const size_t room = (size - kDiffHeaderSize) / 4;
    if (count > room)
        return "the record announces " + std::to_string(count) + " items, but its " + std::to_string(size)
            + " bytes hold at most " + std::to_string(room);
    size_t at = kDiffHeaderSize;
    const auto cut = [&](uint32_t item) {
        return "the record is cut short in item " + std::to_string(item + 1) + " of " + std::to_string(count);
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 2)
            return cut(i);
        const uint16_t n = GetU16(data + at);
        at += 2;
        if (n != kDiffUnchanged) {
            if (n > kMaxNameLength)
                return "item " + std::to_string(i + 1) + " has a name of " + std::to_string(n)
                    + " characters (at most 255)";
            if (size - at < 1u + n)
                return cut(i);
            if (data[at] != n)
                return "the name length of item " + std::to_string(i + 1) + " is given as both " + std::to_string(n)
                    + " and " + std::to_string(data[at]);
            at += 1u + n;
        }
        if (size - at < 2)
            return cut(i);
        const uint16_t m = GetU16(data + at);
        at += 2;
        if (m != kDiffUnchanged) {
            if (size - at < m)
                return cut(i);
            at += m;
        }
    }
    if (at != size)
        return size - at == 1 ? std::string("1 byte follows the record's last item")
                              : std::to_string(size - at) + " bytes follow the record's last item";
    return std::string();
}

bool TFF7Level::ApplyDiff(TStream& stream)
{
    const int32_t layout[4] = { TextStart, TextLength, TableStart, NamesEnd };
    for (int32_t expected : layout)
        if (static_cast<int32_t>(stream.ReadU32()) != expected)
            return false;
    if (static_cast<int32_t>(stream.ReadU32()) != ItemCount())
        return false;
    const uint8_t music = stream.ReadU8();

    // The whole record is read and checked before the level changes.
    struct Change {
        std::optional<std::string> name;
        std::optional<std::string> text;
    };
    std::vector<Change> changes(Items.size());
    for (Change& c : changes) {
        const uint16_t n = stream.ReadU16();
        if (n != kDiffUnchanged) {
            if (n > kMaxNameLength)
                throw EFF7Error(kDamagedRecord);
            const uint8_t lengthByte = stream.ReadU8();
            if (lengthByte != n)
                throw EFF7Error(kDamagedRecord);
            std::string name(n, '\0');
            stream.ReadBuffer(name.data(), n);
            c.name = std::move(name);
        }
        const uint16_t m = stream.ReadU16();
        if (m != kDiffUnchanged) {
            std::string text(m, '\0');
            stream.ReadBuffer(text.data(), m);
            c.text = std::move(text);
        }
    }

    Music = music;
    for (int i = 0; i < ItemCount(); ++i) {
        TFF7TextItem item = Items[i];
        if (changes[i].name)
            item.Name = *changes[i].name;
        if (changes[i].text)
            item.Text = *changes[i].text;
        SetItem(i, item);
    }
    return true;
}
