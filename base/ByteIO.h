// Bounds-checked little-endian access to bytes read from outside files.
// Format code never indexes raw pointers with offsets taken from a file: it
// asks a ByteReader, which raises the given error class when a read would
// leave the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/VellExceptions.h"

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : data_(v.data()), size_(v.size()) {}
    explicit ByteReader(std::string_view s) : data_(reinterpret_cast<const uint8_t*>(s.data())), size_(s.size()) {}

    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }
    // True when [offset, offset + length) lies inside the data (no overflow).
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Raises EReadError ("Read beyond end of data") unless Has(offset, length).
    void Need(uint64_t offset, uint64_t length) const
    {
        if (!Has(offset, length))
            throw EReadError("Read beyond end of data");
    }

    uint8_t U8(uint64_t off) const { Need(off, 1); return data_[off]; }
    uint16_t U16(uint64_t off) const
    {
        Need(off, 2);
        return static_cast<uint16_t>(data_[off] | (data_[off + 1] << 8));
    }
    int16_t I16(uint64_t off) const { return static_cast<int16_t>(U16(off)); }
    uint32_t U32(uint64_t off) const
    {
        Need(off, 4);
        return uint32_t(data_[off]) | (uint32_t(data_[off + 1]) << 8) | (uint32_t(data_[off + 2]) << 16) |
               (uint32_t(data_[off + 3]) << 24);
    }
    int32_t I32(uint64_t off) const { return static_cast<int32_t>(U32(off)); }
    void Copy(uint64_t off, void* dest, size_t length) const
    {
        Need(off, length);
        if (length)
            std::memcpy(dest, data_ + off, length);
    }
    std::string Str(uint64_t off, size_t length) const
    {
        Need(off, length);
        return std::string(reinterpret_cast<const char*>(data_ + off), length);
    }
    // A fixed-size text field ending at its first zero byte.
    std::string ZStr(uint64_t off, size_t fieldLength) const
    {
        std::string s = Str(off, fieldLength);
        const size_t z = s.find('\0');
        if (z != std::string::npos)
            s.resize(z);
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Appends little-endian values to a byte vector, or patches them in place.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) { out_.push_back(uint8_t(v)); out_.push_back(uint8_t(v >> 8)); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out_.push_back(uint8_t(v >> (8 * i)));
    }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void Str(std::string_view s) { Bytes(s.data(), s.size()); }
    // A text in a fixed-size field, cut or padded with zero bytes.
    void FixedStr(std::string_view s, size_t fieldLength)
    {
        for (size_t i = 0; i < fieldLength; ++i)
            out_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    size_t Size() const { return out_.size(); }
    void PutU16(size_t off, uint16_t v)
    {
        out_.at(off + 1);
        out_[off] = uint8_t(v);
        out_[off + 1] = uint8_t(v >> 8);
    }
    void PutU32(size_t off, uint32_t v)
    {
        out_.at(off + 3);
        for (int i = 0; i < 4; ++i)
            out_[off + i] = uint8_t(v >> (8 * i));
    }

private:
    std::vector<uint8_t>& out_;
};

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
