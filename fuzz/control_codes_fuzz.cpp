// The named streams that change the text code: a "control_codes" table (the
// display text of each game byte, one line each) and a "Trans_Table"
// character translation ("c=v" lines). Whatever they hold, the tables stay
// within their bounds and the text code and the translation keep working.
// The first input byte chooses the stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"

namespace {

void ControlCodes(const std::vector<uint8_t>& bytes)
{
    TMemoryStream table(bytes);
    InitArrays(&table);
    for (int b = 0; b < 256; ++b) {
        const std::string& entry = DecodeTable[static_cast<uint8_t>(b)];
        FUZZ_CHECK(entry.size() <= 23, "entries are at most 23 characters");
        if (entry.size() > 1)
            FUZZ_CHECK(LeadChars[static_cast<uint8_t>(entry[0])], "a longer entry's first character leads");
    }
    // The text code with this table: every game byte and every entry.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string text = DecodeBytes(all);
    FUZZ_CHECK(text.size() >= all.size(), "every game byte has a display text");
    FUZZ_CHECK(EncodeBytes(text).size() <= text.size(), "at most one byte per character");
    const std::string sample(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 512)));
    FUZZ_CHECK(EncodeBytes(sample).size() <= sample.size(), "at most one byte per character");
    FUZZ_CHECK(EncodeBytesTerminated(sample).size() <= sample.size() + 1, "one end byte added");
}

void Translation(const std::vector<uint8_t>& bytes)
{
    TMemoryStream table(bytes);
    LoadTranslation(table);
    FUZZ_CHECK(TransActive, "a loaded table is active");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string out = TranslateOut(all);
    const std::string in = TranslateIn(all);
    FUZZ_CHECK(out.size() == 256 && in.size() == 256, "translation keeps the length");
    // A character some character is stored as comes back as one stored so.
    for (int c = 0; c < 256; ++c) {
        const unsigned char stored = TransMap[static_cast<size_t>(c)];
        FUZZ_CHECK(TransMap[TransInverse[stored]] == stored, "the inverse undoes the translation");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzzsupport::UseInProcessFunctions(), true);
    (void)ready;
    if (size < 1 || size > 65536)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1)
        Translation(bytes);
    else
        ControlCodes(bytes);
    TransActive = false;
    return 0;
}
