#include "gamedata/du7ze.h"

#include <atomic>
#include <bitset>
#include <memory>
#include <mutex>

#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/Vellstream.h"

// clang-format off
const std::array<uint8_t, 256> EncodeMap = {
    0xFF, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xE1, 0xE7, 0xD0, 0xD0, 0xE8, 0xD0, 0xD0,
    0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0xD0,
    0xD0, 0xD0, 0xC2, 0xA4, 0xC3, 0xA9, 0xD0, 0xD6, 0xD0, 0xC4, 0xD0, 0xBC, 0xAE, 0xD0, 0xD0, 0xD0,
    0xD0, 0xB4, 0xB5, 0xB2, 0xB3, 0xC0, 0xB0, 0xB1, 0x8C, 0x8A, 0xD0, 0xBD, 0xAF, 0xD0, 0xD0, 0xB9,
    0xAA, 0xA1, 0x82, 0x83, 0xBB, 0x94, 0xD0, 0xD0, 0xD0, 0x89, 0x9B, 0xA7, 0xA2, 0xD0, 0x88, 0xD0,
    0x81, 0x91, 0xD0, 0xD0, 0x8B, 0x95, 0x86, 0xC1, 0xD0, 0xD0, 0x9C, 0xA8, 0xD0, 0xD0, 0xD0, 0xA0,
    0xAB, 0x61, 0xC5, 0xAC, 0x60, 0xD0, 0x8E, 0x62, 0xC9, 0x63, 0xC6, 0xC8, 0xCD, 0xCA, 0xCB, 0xCC,
    0xD0, 0x64, 0xD1, 0xCE, 0xCF, 0xAD, 0x65, 0xD0, 0x8F, 0xD0, 0x84, 0x85, 0x66, 0xD0, 0xD0, 0x87,
    0x68, 0x67, 0x69, 0x6B, 0x6A, 0x6C, 0x9E, 0x6D, 0x6F, 0x6E, 0x70, 0x71, 0x73, 0x72, 0x74, 0x75,
    0xD0, 0x76, 0x78, 0x77, 0x79, 0x7B, 0x7A, 0xB6, 0x9F, 0x7D, 0x7C, 0x7E, 0x7F, 0xD0, 0xD0, 0xB8,
};
// clang-format on

const std::array<bool, 256> NameChars = [] {
    std::array<bool, 256> set {};
    set[0x00] = true;
    for (int c = 0x20; c <= 0x5A; ++c)
        set[c] = true;
    set[0x5F] = true;
    for (int c = 0x61; c <= 0x7A; ++c)
        set[c] = true;
    set[0x81] = true;
    return set;
}();

int32_t BackSeek = 6;

const TDecodeTable DecodeTable;
const TLeadChars LeadChars;

namespace {

constexpr size_t kMaxEntryLength = 23;
constexpr uint8_t kEndByte = 0xFF;
constexpr uint8_t kCodeByte = 0xFE;
constexpr uint8_t kLineBreakByte = 0xE7;
// The entries meant to follow kCodeByte: FE D4 reads "[Code:Red]".
constexpr uint8_t kFirstSuffixByte = 0xD0;
constexpr uint8_t kLastSuffixByte = 0xDF;

struct BuiltInEntry {
    uint8_t gameByte;
    const char* text;
};

// The named entries written over the single-character ones.
const BuiltInEntry kBuiltIn[] = {
    { 0xA9, "..." },
    { 0xB2, "[Begin]" },
    { 0xB3, "[End]" },
    { 0xD0, "Arg1]" },
    { 0xD1, "Arg2]" },
    { 0xD2, "Grey]" },
    { 0xD3, "Blue]" },
    { 0xD4, "Red]" },
    { 0xD5, "Cyan]" },
    { 0xD6, "Green]" },
    { 0xD7, "Purple]" },
    { 0xD8, "Yellow]" },
    { 0xD9, "White]" },
    { 0xDA, "Blink]" },
    { 0xDB, "Rainbow]" },
    { 0xDC, "Arg8]" },
    { 0xDD, "Arg9]" },
    { 0xDE, "Variable]" },
    { 0xDF, "ArgB]" },
    { 0xE0, "[Choice]" },
    { 0xE2, ", " },
    { 0xE7, "\r\n" },
    { 0xE8, "\r\n[NewScreen]\r\n" },
    { 0xEA, "[Cloud]" },
    { 0xEB, "[Barret]" },
    { 0xEC, "[Tifa]" },
    { 0xED, "[Aeris]" },
    { 0xEE, "[Red XIII]" },
    { 0xEF, "[Yuffie]" },
    { 0xF0, "[Cait Sith]" },
    { 0xF1, "[Vincent]" },
    { 0xF2, "[Cid]" },
    { 0xF3, "[Party #1]" },
    { 0xF4, "[Party #2]" },
    { 0xF5, "[Party #3]" },
    { 0xF6, "[CIRCLE]" },
    { 0xF7, "[SQUARE]" },
    { 0xF8, "[TRIANGLE]" },
    { 0xF9, "[X]" },
    { 0xFE, "[Code:" },
    { 0xFF, "\r\n[End of dialogue]\r\n" },
};

struct TextTables {
    std::array<std::string, 256> decode;
    std::bitset<256> lead;
    // For each character, the game bytes whose entry begins with it, in
    // ascending byte order, so the longest-match search looks only at the
    // entries that can match instead of all 256.
    std::array<std::vector<uint8_t>, 256> byFirstChar;
};

TextTables g_tables;
std::atomic<bool> g_built { false };
std::mutex g_buildMutex;

void BuildTables(TStream* controlCodes, TextTables& t)
{
    // Each byte's entry is the character that maps to it (the highest when
    // several do); bytes no character maps to show as 0xD0.
    for (int b = 0; b < 256; ++b)
        t.decode[b] = std::string(1, char(0xD0));
    for (int c = 0; c < 256; ++c)
        t.decode[EncodeMap[c]] = std::string(1, char(c));
    // 0xD0 is also the fallback of 62 characters; its named entry replaces it below.
    for (const BuiltInEntry& e : kBuiltIn)
        t.decode[e.gameByte] = e.text;

    if (controlCodes) {
        TStringList lines;
        lines.LoadFromStream(*controlCodes);
        const int count = std::min(lines.Count(), 256);
        for (int i = 0; i < count; ++i) {
            const std::string& line = lines[i];
            if (!line.empty())
                t.decode[i] = line.substr(0, kMaxEntryLength);
        }
    }

    t.lead.reset();
    for (auto& bucket : t.byFirstChar)
        bucket.clear();
    for (int b = 0; b < 256; ++b) {
        const std::string& e = t.decode[b];
        if (e.empty())
            continue;
        const uint8_t first = static_cast<uint8_t>(e[0]);
        if (e.size() > 1)
            t.lead.set(first);
        t.byFirstChar[first].push_back(static_cast<uint8_t>(b));
    }
}

void InstallTables(TStream* controlCodes)
{
    DebugLogWrite("InitArrays");
    auto fresh = std::make_unique<TextTables>();
    BuildTables(controlCodes, *fresh);
    {
        std::lock_guard<std::mutex> lock(g_buildMutex);
        g_tables = std::move(*fresh);
        g_built.store(true, std::memory_order_release);
    }
    DebugLogWrite("InitArrays done");
}

void StartFromNamedStream()
{
    std::unique_ptr<TStream> codes(VellStream("control_codes"));
    InitArrays(codes.get());
}

// The tables, built from the named stream on first use when start-up has not
// built them (a library loaded only for its text functions).
const TextTables& Tables()
{
    if (!g_built.load(std::memory_order_acquire)) {
        static std::once_flag once;
        std::call_once(once, [] {
            if (!g_built.load(std::memory_order_acquire))
                StartFromNamedStream();
        });
    }
    return g_tables;
}

// The byte of the longest entry that text begins with at pos (the lowest byte
// among equal lengths), and its length; length 0 when none matches.
struct Match {
    uint8_t gameByte = 0;
    size_t length = 0;
};

Match LongestMatch(const TextTables& t, std::string_view text, size_t pos, uint8_t lowest = 0x00, uint8_t highest = 0xFF)
{
    Match best;
    const std::string_view rest = text.substr(pos);
    for (uint8_t b : t.byFirstChar[static_cast<uint8_t>(text[pos])]) {
        if (b < lowest || b > highest)
            continue;
        const std::string& e = t.decode[b];
        // Strictly longer only: among equal lengths the lowest byte stays.
        if (e.size() > best.length && rest.starts_with(e)) {
            best.gameByte = b;
            best.length = e.size();
        }
    }
    return best;
}

// The byte written for a character that begins an entry but matches none. A
// lone CR is a line break in the display text, so it becomes one; anything
// else goes through the character map.
uint8_t FallbackByte(uint8_t c)
{
    return c == '\r' ? kLineBreakByte : EncodeMap[c];
}

void EncodeInto(std::string& out, std::string_view text)
{
    const TextTables& t = Tables();
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (t.lead[c]) {
            const Match m = LongestMatch(t, text, i);
            if (m.length > 0) {
                out.push_back(static_cast<char>(m.gameByte));
                i += m.length;
                continue;
            }
            out.push_back(static_cast<char>(FallbackByte(c)));
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(EncodeMap[c]));
        ++i;
    }
}

void EncodeTerminatedInto(std::string& out, std::string_view text)
{
    const TextTables& t = Tables();
    size_t i = 0;
    bool afterCode = false;
    while (i < text.size()) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        const bool lineBreak = c == '\r' || c == '\n';
        // Right after "[Code:" only a colour-code suffix ("Red]", "Arg1]"...)
        // completes the code; any other text there is read as usual below.
        if (afterCode) {
            afterCode = false;
            const Match m = LongestMatch(t, text, i, kFirstSuffixByte, kLastSuffixByte);
            if (m.length > 0) {
                out.push_back(static_cast<char>(m.gameByte));
                i += m.length;
                continue;
            }
        }
        // Tags and line breaks are matched against the table; plain characters
        // (letters, ".", ",") are not, so a kernel text spelling "Red]" or
        // "..." keeps its letters.
        if (c == '[' || lineBreak) {
            const Match m = LongestMatch(t, text, i);
            if (m.length > 0) {
                out.push_back(static_cast<char>(m.gameByte));
                i += m.length;
                afterCode = m.gameByte == kCodeByte;
                continue;
            }
            out.push_back(static_cast<char>(lineBreak ? kLineBreakByte : EncodeMap[c]));
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(EncodeMap[c]));
        ++i;
    }
    out.push_back(static_cast<char>(kEndByte));
}

TMemoryStream* StreamAtEnd(const std::string& bytes)
{
    auto* stream = new TMemoryStream(bytes);
    stream->Seek(0, soEnd);
    return stream;
}

} // namespace

const std::string& TDecodeTable::operator[](uint8_t gameByte) const
{
    return Tables().decode[gameByte];
}

bool TLeadChars::operator[](uint8_t character) const
{
    return Tables().lead[character];
}

std::string TLeadChars::Members() const
{
    const TextTables& t = Tables();
    std::string out;
    for (int c = 0; c < 256; ++c)
        if (t.lead[c])
            out.push_back(static_cast<char>(c));
    return out;
}

void InitArrays(TStream* controlCodes)
{
    InstallTables(controlCodes);
}

void Du7zeStart()
{
    StartFromNamedStream();
}

std::string DecodeBytes(std::string_view gameBytes)
{
    const TextTables& t = Tables();
    std::string text;
    text.reserve(gameBytes.size() + gameBytes.size() / 4);
    for (char b : gameBytes)
        text += t.decode[static_cast<uint8_t>(b)];
    return text;
}

std::string EncodeBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    EncodeInto(out, text);
    return out;
}

std::string EncodeBytesTerminated(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 1);
    EncodeTerminatedInto(out, text);
    return out;
}

void DecodeText(TStream* stream, std::string& text)
{
    text.clear();
    if (!stream)
        return;
    stream->SetPosition(0);
    const std::string bytes = stream->ReadRest();
    text = DecodeBytes(bytes);
}

TMemoryStream* EncodeText(const std::string& text)
{
    return StreamAtEnd(EncodeBytes(text));
}

TMemoryStream* EncodeTextTerminated(const std::string& text)
{
    return StreamAtEnd(EncodeBytesTerminated(text));
}

// ---------------------------------------------------------------------------
// Dialogue block extraction

namespace {

constexpr uint32_t kAkaoTag = 0x4F414B41; // "AKAO" read as a little-endian value
constexpr int64_t kAkaoSearchWindow = 128;
constexpr int kEndByteSkips = 8;

// Writes the closing log line on every way out, exceptions included.
struct FinishLog {
    ~FinishLog()
    {
        try {
            DebugLogWrite("Finished ExtractRawText");
        } catch (...) {
        }
    }
};

// A name block: every byte a name character, and no non-zero byte after a zero.
bool IsNameBlock(const ByteReader& r, uint64_t pos)
{
    bool sawZero = false;
    for (int k = 0; k < 8; ++k) {
        const uint8_t b = r.U8(pos + k);
        if (!NameChars[b])
            return false;
        if (b == 0)
            sawZero = true;
        else if (sawZero)
            return false;
    }
    return true;
}

// Per-class state of the backward scan (bytes at even and at odd positions).
struct ScanClass {
    uint8_t prevByte = 0;
    uint8_t run = 0;
    uint8_t score = 0;
    int32_t prevWord = 0;
};

} // namespace

TMemoryStream* ExtractRawText(TStream* stream, std::vector<int32_t>*& offsets, TTextSectionInfo& info)
{
    offsets = nullptr;
    FinishLog finish;
    auto result = std::make_unique<TMemoryStream>();
    auto list = std::make_unique<std::vector<int32_t>>();
    auto done = [&]() {
        offsets = list.release();
        return result.release();
    };
    // Ends without text: an empty stream and an empty list.
    auto noText = [&]() {
        result->Clear();
        list->clear();
        return done();
    };

    DebugLogWrite("Reading TOC...");
    if (!stream)
        return noText();

    // The scan addresses the whole file at once; a memory stream is read in place.
    std::vector<uint8_t> copy;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (auto* mem = dynamic_cast<TMemoryStream*>(stream)) {
        data = mem->Memory();
        size = static_cast<size_t>(mem->Size());
    } else {
        const int64_t n = stream->Size();
        if (n < 0)
            throw EReadError("Stream read error");
        copy.resize(static_cast<size_t>(n));
        stream->SetPosition(0);
        stream->ReadBuffer(copy.data(), n);
        data = copy.data();
        size = copy.size();
    }
    const ByteReader r(data, size);
    // Every position must fit the record's 32-bit fields.
    if (size > static_cast<size_t>(INT32_MAX))
        return noText();
    const int64_t fileSize = static_cast<int64_t>(size);

    const int32_t sectionCount = r.I32(2);
    if (sectionCount < 1)
        return noText();
    // The whole table must be there, as the game reads it; checked before
    // anything is read from it.
    r.Need(6, 4ull * static_cast<uint32_t>(sectionCount));
    const int64_t section0 = r.U32(6);
    const bool hasSection1 = sectionCount >= 2;
    const int64_t section1 = hasSection1 ? int64_t(r.U32(10)) : 0;
    int64_t base = section0;

    DebugLogWrite("Reading 8-strings...");
    int64_t pos = section0 + 20;
    while (IsNameBlock(r, static_cast<uint64_t>(pos)))
        pos += 8;
    const int64_t namesEnd = pos;
    info.NamesEnd = static_cast<int32_t>(namesEnd);

    int64_t t = r.I32(static_cast<uint64_t>(namesEnd));
    if (base + t >= 0 && base + t < fileSize) {
        info.ExtraOffset = 1;
        pos = base + t;
    } else {
        info.ExtraOffset = 0;
        // The fallback needs a second section to start from.
        if (!hasSection1)
            return noText();
        base = section1;
        t = -1;
        pos = section1 - 1;
        if (pos < 0 || pos >= fileSize)
            return noText();
    }

    // The first "AKAO" within the window; the scan begins BackSeek - 1 bytes before it.
    const int64_t searchEnd = base + t + kAkaoSearchWindow;
    while (pos < searchEnd) {
        if (r.U32(static_cast<uint64_t>(pos)) == kAkaoTag) {
            t = pos + 1 - BackSeek - base;
            break;
        }
        ++pos;
    }

    // Step back over the end bytes and padding in front of the music block.
    for (int k = 0; k < kEndByteSkips; ++k) {
        const int64_t q = base + t;
        if (q < 0 || q >= fileSize)
            break;
        const uint8_t b = data[q];
        if (b != 0x00 && b != 0xFF)
            break;
        --t;
    }
    const int64_t scanStart = base + t;

    DebugLogWrite("Ready to start byte scan...");
    ScanClass cls[2];
    int64_t accepted = 0; // D
    int64_t firstEnd = -1; // q1
    int64_t endGap = -1; // L
    int64_t secondEnd = 0; // q2
    uint8_t lastScore = 0;
    int64_t p = scanStart;
    while (p > 0 && p < fileSize) {
        const uint8_t b = data[p];
        ScanClass& c = cls[p & 1];

        if (b == 0xFF && firstEnd >= 0 && endGap < 0 && firstEnd - p >= 4) {
            endGap = firstEnd - p;
            secondEnd = p;
        } else if (b == 0xFF && firstEnd < 0) {
            firstEnd = p;
        }

        const int32_t word = b | (p == scanStart ? 0 : data[p + 1] << 8);

        if (b == c.prevByte) {
            ++c.run;
            if (c.score % 10 != 9)
                ++c.score;
        } else if (int(b) == int(c.prevByte) - 1) {
            c.run += 10;
            c.score += 10;
        } else {
            c.run = 0;
            c.score = 0;
        }
        c.prevByte = b;

        // Two table entries one string length apart, pointing near the second end byte.
        if (endGap >= 0 && c.prevWord - word == endGap) {
            const int64_t distance = p + word - secondEnd;
            if (distance > -255 && distance < 255) {
                c.score += 22;
                ++c.run;
                --accepted;
            }
        }

        lastScore = c.score;
        if (c.score > info.Threshold && c.score % 10 > 1) {
            accepted -= 2 * (c.run % 10 + c.run / 10);
            break;
        }
        c.prevWord = word;
        ++accepted;
        --p;
    }

    const int64_t textStart = scanStart - accepted + 1;
    info.TextStart = static_cast<int32_t>(textStart);
    info.TextLength = static_cast<int32_t>(accepted);
    DebugLogWrite("Broke from search at decompressed position " + std::to_string(p - 1) + " of Count "
        + std::to_string(lastScore));

    // A scan that gave back more than it took found nothing usable.
    if (accepted < 0 || !r.Has(static_cast<uint64_t>(textStart), static_cast<uint64_t>(accepted)))
        return noText();
    if (accepted > 0)
        result->WriteBuffer(data + textStart, accepted);

    // The offset table, read backwards until its first entry (2 + 2n) agrees
    // with the number of values read.
    pos = textStart - 2;
    if (pos > fileSize || pos < 0)
        pos = 2;
    std::vector<int32_t> readBack; // values in reading order (last table entry first)
    int64_t lastReadAt = pos;
    for (;;) {
        if (!r.Has(static_cast<uint64_t>(pos), 2))
            return noText();
        const uint16_t v = r.U16(static_cast<uint64_t>(pos));
        lastReadAt = pos;
        readBack.push_back(v);
        pos -= 2;
        const size_t k = readBack.size();
        if (k > 2 && readBack[k - 3] == 2 * int64_t(k - 1))
            break;
        if (v == 0 || pos < 2)
            break;
    }
    // The last value read lies in front of the count; the table starts after it.
    readBack.pop_back();
    info.TableStart = static_cast<int32_t>(lastReadAt + 2);

    const int32_t m = static_cast<int32_t>(readBack.size());
    list->reserve(readBack.size());
    for (auto it = readBack.rbegin(); it != readBack.rend(); ++it)
        list->push_back(static_cast<int32_t>(static_cast<uint16_t>(*it)) - 2 * m);
    return done();
}
