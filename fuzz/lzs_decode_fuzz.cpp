// The LZS decoders against a plain decoder written from the format's
// description: the in-memory decoder (in each form of its fast path the
// processor runs), the stream decoder and the fast wrapper all give the same
// bytes, and the stream decoder fails exactly when the data ends inside an
// item.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/FFLZs.h"
#include "archive/LzsDecodePath.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Decodes from offset 4 to the end; cut is set when the data end inside an
// item (a flag byte with no item after it counts as one).
std::vector<uint8_t> PlainDecode(const uint8_t* data, size_t size, bool& cut)
{
    std::vector<uint8_t> out;
    cut = false;
    size_t i = 4;
    while (i < size) {
        const uint8_t flags = data[i++];
        if (i == size) {
            cut = true;
            return out;
        }
        for (int bit = 0; bit < 8 && i < size; ++bit) {
            if (flags & (1u << bit)) {
                out.push_back(data[i++]);
                continue;
            }
            if (i + 1 >= size) {
                cut = true;
                return out;
            }
            const unsigned b0 = data[i], b1 = data[i + 1];
            i += 2;
            const unsigned ring = b0 | ((b1 & 0xF0u) << 4);
            const unsigned length = (b1 & 0x0Fu) + 3;
            const int64_t n = static_cast<int64_t>(out.size());
            int64_t d = ((n - 18 - static_cast<int64_t>(ring)) % 4096 + 4096) % 4096;
            if (d == 0)
                d = 4096;
            for (unsigned k = 0; k < length; ++k) {
                const int64_t from = n + k - d;
                out.push_back(from < 0 ? 0 : out[static_cast<size_t>(from)]);
            }
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool cut = false;
    const std::vector<uint8_t> want = size < 4 ? std::vector<uint8_t>() : PlainDecode(data, size, cut);

    std::vector<uint8_t> got { 1, 2, 3 };
    FUZZ_CHECK(LZSDecodeBuffer(data, size, got), "LZSDecodeBuffer answers true");
    FUZZ_CHECK(got == want, "LZSDecodeBuffer decodes as the format says");
    FUZZ_CHECK(got.size() <= size * 9 + 18, "decoded size is bounded by the input");
    if (lzsdetail::WideDecodeAvailable()) {
        lzsdetail::SetDecodePath(lzsdetail::DecodePath::Plain);
        std::vector<uint8_t> plain;
        LZSDecodeBuffer(data, size, plain);
        lzsdetail::SetDecodePath(lzsdetail::DecodePath::Best);
        FUZZ_CHECK(plain == want, "the plain form of the fast path decodes as the format says");
    }

    TMemoryStream source(std::vector<uint8_t>(data, data + size));
    source.SetPosition(static_cast<int64_t>(size / 2));
    const std::unique_ptr<TMemoryStream> fast = LZSDecompressFast(source);
    FUZZ_CHECK(fast && fast->Bytes() == want && fast->Position() == 0, "LZSDecompressFast");
    FUZZ_CHECK(source.Bytes() == std::vector<uint8_t>(data, data + size), "the source is not changed");

    try {
        const std::unique_ptr<TMemoryStream> slow = LZSDecompress(source);
        FUZZ_CHECK(!cut || size < 4, "a cut item raises a read error");
        FUZZ_CHECK(slow && slow->Bytes() == want, "LZSDecompress decodes as LZSDecodeBuffer");
    } catch (const EReadError&) {
        FUZZ_CHECK(cut, "LZSDecompress fails only on a cut item");
    }
    (void)LZSLooksCompressed(data, size);
    return 0;
}
