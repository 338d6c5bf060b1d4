// The game's text code over arbitrary bytes, read both as game bytes and as
// display text: the stream and string forms agree, decoding never loses a
// byte, and encoding never writes more bytes than characters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/du7ze.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzzsupport::UseInProcessFunctions(), true);
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // As game bytes.
    const std::string text = DecodeBytes(bytes);
    FUZZ_CHECK(text.size() >= bytes.size(), "every game byte has a display text");
    TMemoryStream source(bytes);
    source.SetPosition(int64_t(size / 2));
    std::string decoded = "old";
    DecodeText(&source, decoded);
    FUZZ_CHECK(decoded == text, "DecodeText decodes as DecodeBytes");
    FUZZ_CHECK(source.Position() == int64_t(size), "DecodeText leaves the stream at its end");
    const std::string again = EncodeBytes(text);
    FUZZ_CHECK(again.size() <= text.size(), "at most one byte per character");
    FUZZ_CHECK(DecodeBytes(again).size() >= again.size(), "decoding a re-encoded text");

    // As display text.
    const std::string encoded = EncodeBytes(bytes);
    FUZZ_CHECK(encoded.size() <= bytes.size(), "at most one byte per character");
    const std::unique_ptr<TMemoryStream> stream(EncodeText(bytes));
    FUZZ_CHECK(stream && stream->ToString() == encoded && stream->Position() == stream->Size(),
               "EncodeText encodes as EncodeBytes, positioned at its end");
    const std::string terminated = EncodeBytesTerminated(bytes);
    FUZZ_CHECK(!terminated.empty() && terminated.size() <= bytes.size() + 1 && terminated.back() == '\xFF',
               "the kernel encoder ends with one end byte");
    const std::unique_ptr<TMemoryStream> kernel(EncodeTextTerminated(bytes));
    FUZZ_CHECK(kernel && kernel->ToString() == terminated, "EncodeTextTerminated encodes as EncodeBytesTerminated");

    return 0;
}
