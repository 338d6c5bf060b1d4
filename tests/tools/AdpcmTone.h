// A Microsoft ADPCM WAV of a generated sine tone, written by libsndfile into
// memory, for the tests of the sound output and the sound tool.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace adpcmtone {

// Generates a sine tone as 16-bit samples and lets libsndfile encode it into a string instead of a
// file. AdpcmWave hands libsndfile the callbacks Len, Seek, Read, Write and Tell with a Buffer as
// their user data, so all its file access lands in that buffer. The default values make one second
// of mono sound.
struct Tone {
    int rate = 22050;
    int channels = 1;
    double frequency = 440.0;
    // Keep this within 32767, or the cast in Samples leaves the 16-bit range.
    double amplitude = 12000.0;
    int frames = 22050;
};

inline std::vector<int16_t> Samples(const Tone& t)
{
    // Samples are interleaved and equal in all channels: in stereo, frame 3 of channel 1 is at 3 *
    // 2 + 1 = 7.
    std::vector<int16_t> s(size_t(t.frames) * size_t(t.channels));
    for (int i = 0; i < t.frames; ++i)
        for (int c = 0; c < t.channels; ++c)
            s[size_t(i) * size_t(t.channels) + size_t(c)]
                = static_cast<int16_t>(std::lround(t.amplitude * std::sin(2 * M_PI * t.frequency * i / t.rate)));
    return s;
}

struct Buffer {
    std::string bytes;
    sf_count_t pos = 0;
};

inline sf_count_t Len(void* u) { return sf_count_t(static_cast<Buffer*>(u)->bytes.size()); }
inline sf_count_t Seek(sf_count_t off, int whence, void* u)
{
    auto* b = static_cast<Buffer*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b->pos : sf_count_t(b->bytes.size());
    b->pos = base + off;
    return b->pos;
}
inline sf_count_t Read(void* p, sf_count_t n, void* u)
{
    auto* b = static_cast<Buffer*>(u);
    const sf_count_t left = sf_count_t(b->bytes.size()) - b->pos;
    // Ten bytes asked with four left gives four; at the end or behind it, zero.
    const sf_count_t k = n < left ? n : (left > 0 ? left : 0);
    std::memcpy(p, b->bytes.data() + b->pos, size_t(k));
    b->pos += k;
    return k;
}
inline sf_count_t Write(const void* p, sf_count_t n, void* u)
{
    auto* b = static_cast<Buffer*>(u);
    // Grows only when the write passes the end, so going back to rewrite the header keeps the data
    // behind it.
    if (size_t(b->pos + n) > b->bytes.size())
        b->bytes.resize(size_t(b->pos + n));
    std::memcpy(b->bytes.data() + b->pos, p, size_t(n));
    b->pos += n;
    return n;
}
inline sf_count_t Tell(void* u) { return static_cast<Buffer*>(u)->pos; }

// The whole WAV file, or "" when libsndfile refuses.
inline std::string AdpcmWave(const Tone& t)
{
    Buffer b;
    // The order must be that of the members of SF_VIRTUAL_IO.
    SF_VIRTUAL_IO io{Len, Seek, Read, Write, Tell};
    SF_INFO info{};
    info.samplerate = t.rate;
    info.channels = t.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &b);
    if (!sf)
        return std::string();
    const std::vector<int16_t> s = Samples(t);
    // The count is in frames, not in single samples.
    sf_writef_short(sf, s.data(), t.frames);
    // Closing writes what is still pending and completes the header, so the bytes are taken only
    // afterwards.
    sf_close(sf);
    return b.bytes;
}

}  // namespace adpcmtone
