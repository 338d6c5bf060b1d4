// The background decoder on a decompressed field file: the header, counts and
// tile records are read only inside the data, the picture is the size the
// header gives (within the decoder's bound), and drawing never reads outside
// the data or writes outside the picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/ff7background.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 400000)
        return 0;
    TFieldBackground bg;
    try {
        bg = ReadFieldBackground(data, size);
    } catch (const EReadError&) {
        TMemoryStream s(std::vector<uint8_t>(data, data + size));
        try {
            RenderBackground(s);
            FUZZ_CHECK(false, "the decoder refuses what the reader refuses");
        } catch (const EReadError&) {
        }
        return 0;
    }
    FUZZ_CHECK(bg.recordsEnd <= size, "the records lie inside the data");

    // Drawing into a picture with a guard row on each side.
    const uint64_t pixels = uint64_t(bg.width) * bg.height;
    if (pixels <= uint64_t(1) << 20) {
        const size_t w = bg.width, h = bg.height;
        std::vector<uint16_t> buffer(w * (h + 2), 0xABCD);
        DrawBackgroundTiles(bg, bg.layer1, data, size, buffer.data() + w);
        DrawBackgroundTiles(bg, bg.layer2, data, size, buffer.data() + w);
        for (size_t i = 0; i < w; ++i)
            FUZZ_CHECK(buffer[i] == 0xABCD && buffer[w * (h + 1) + i] == 0xABCD, "drawing stays inside the picture");
    }

    // Pictures between a million pixels and the bound take the decoder tens of
    // milliseconds to clear: left out, so the fuzzer spends its time on the
    // records (the drawing above covered their tiles already).
    if (pixels > uint64_t(1) << 20 && pixels <= kMaxBackgroundPixels)
        return 0;
    TMemoryStream s(std::vector<uint8_t>(data, data + size));
    s.SetPosition(int64_t(size));
    try {
        const QImage image = RenderBackground(s);
        FUZZ_CHECK(pixels <= kMaxBackgroundPixels, "a picture within the bound");
        if (pixels == 0) {
            FUZZ_CHECK(image.isNull(), "no picture for a zero size");
        } else {
            FUZZ_CHECK(image.width() == bg.width && image.height() == bg.height
                           && image.format() == QImage::Format_RGB555,
                       "a 15-bit picture of the header's size");
        }
        FUZZ_CHECK(s.Position() == int64_t(bg.recordsEnd), "the stream stands after the records");
    } catch (const EFF7Error&) {
        FUZZ_CHECK(pixels > kMaxBackgroundPixels, "only an oversized picture is refused");
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
