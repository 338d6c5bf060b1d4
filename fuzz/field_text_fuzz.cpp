// The dialogue block extraction on a decompressed field file: it never reads
// outside the data, and the block it hands out is the bytes of the file where
// it says the block lies. The strings the offsets mark (values read from the
// file: those outside the block are the caller's to drop) then go through the
// text code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzzsupport::UseInProcessFunctions(), true);
    (void)ready;
    if (size < 1)
        return 0;
    FuzzedDataProvider in(data, size);
    TTextSectionInfo info;
    info.Threshold = in.ConsumeIntegralInRange<int32_t>(-2, 40);
    BackSeek = in.ConsumeIntegralInRange<int32_t>(0, 12);
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();

    TMemoryStream stream(file);
    std::vector<int32_t>* offsets = nullptr;
    std::unique_ptr<TMemoryStream> block;
    try {
        block.reset(ExtractRawText(&stream, offsets, info));
    } catch (const EReadError&) {
        FUZZ_CHECK(offsets == nullptr, "a failed extraction hands out no list");
        BackSeek = 6;
        return 0;
    }
    BackSeek = 6;
    const std::unique_ptr<std::vector<int32_t>> list(offsets);
    FUZZ_CHECK(block != nullptr && list != nullptr, "an extraction hands out a block and a list");
    const std::vector<uint8_t>& text = block->Bytes();
    if (!text.empty()) {
        FUZZ_CHECK(info.TextStart >= 0 && size_t(info.TextStart) + text.size() <= file.size(),
                   "the block lies inside the file");
        FUZZ_CHECK(std::memcmp(text.data(), file.data() + info.TextStart, text.size()) == 0,
                   "the block holds the file's bytes");
    }
    // Each string through the stream decoder and back through the encoder.
    for (size_t i = 1; i < list->size() && i < 200; ++i) {
        const int64_t from = (*list)[i];
        if (from < 0 || from > int64_t(text.size()))
            continue;
        int64_t to = i + 1 < list->size() ? (*list)[i + 1] : int64_t(text.size());
        to = std::clamp(to, from, int64_t(text.size()));
        TMemoryStream one(std::vector<uint8_t>(text.begin() + from, text.begin() + to));
        std::string decoded;
        DecodeText(&one, decoded);
        FUZZ_CHECK(decoded.size() >= size_t(one.Size()), "every game byte has a display text");
        const std::unique_ptr<TMemoryStream> encoded(EncodeText(decoded));
        FUZZ_CHECK(encoded && encoded->Size() <= int64_t(decoded.size()), "at most one byte per character");
    }
    return 0;
}
