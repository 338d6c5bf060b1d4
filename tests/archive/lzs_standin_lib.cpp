// Stand-ins for the outside compressor "DRAVOLZS.DLL" (libdravolzs.so), built
// three ways by lzs.cmake:
//   LZS_STANDIN_GOOD     answers sound all-literal LZS data;
//   LZS_STANDIN_BAD      misbehaves as the first input byte says: 'B' a length
//                        beyond the capacity, 'S' a length below 4, 'N' a
//                        negative length, 'H' a header off by one, 'C' a body
//                        that decodes to something else; anything else leaves
//                        the length at the capacity with a zero header;
//   LZS_STANDIN_NOEXPORT exports no _lzs_compress.
#include <cstdint>
#include <cstring>

#if !defined(LZS_STANDIN_NOEXPORT)
namespace {

int32_t WriteLiterals(const uint8_t* in, int32_t length, uint8_t* out)
{
    int32_t pos = 4;
    for (int32_t i = 0; i < length; i += 8) {
        const int32_t items = length - i < 8 ? length - i : 8;
        out[pos++] = static_cast<uint8_t>((1u << items) - 1);
        std::memcpy(out + pos, in + i, static_cast<size_t>(items));
        pos += items;
    }
    const uint32_t body = static_cast<uint32_t>(pos - 4);
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint8_t>(body >> (8 * k));
    return pos;
}

} // namespace
#endif

#if defined(LZS_STANDIN_NOEXPORT)
extern "C" __attribute__((visibility("default"))) int lzs_compress_missing(void)
{
    return 0;
}
#else
extern "C" __attribute__((visibility("default"))) int _lzs_compress(
    const uint8_t* in, int32_t length, uint8_t* out, int32_t* outLength)
{
#if defined(LZS_STANDIN_GOOD)
    *outLength = WriteLiterals(in, length, out);
#else
    const int32_t capacity = *outLength;
    const uint8_t mode = length > 0 ? in[0] : 0;
    switch (mode) {
    case 'B':
        *outLength = capacity + 1;
        break;
    case 'S':
        *outLength = 3;
        break;
    case 'N':
        *outLength = -20;
        break;
    case 'H':
        *outLength = WriteLiterals(in, length, out);
        out[0] = static_cast<uint8_t>(out[0] + 1);
        break;
    case 'C':
        *outLength = WriteLiterals(in, length, out);
        out[*outLength - 1] ^= 0x55;
        break;
    default:
        std::memset(out, 0, static_cast<size_t>(capacity));
        break;
    }
#endif
    return 1;
}
#endif
