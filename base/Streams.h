// Stream classes with the semantics the rest of the system relies on:
// a position and a size, seeking from the start, the current position or the
// end, ReadBuffer/WriteBuffer that raise EReadError/EWriteError on a short
// transfer, and CopyFrom where a count of 0 copies the whole source stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/VellExceptions.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes into buffer; returns the number read (short at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes; returns the number written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position. Positions past the end are allowed.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

    // Reads exactly count bytes or raises EReadError ("Stream read error").
    void ReadBuffer(void* buffer, int64_t count);
    // Writes exactly count bytes or raises EWriteError ("Stream write error").
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position; count 0 copies the whole source
    // from its start. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Little-endian helpers over ReadBuffer/WriteBuffer.
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    void WriteU8(uint8_t v) { WriteBuffer(&v, 1); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteString(const std::string& s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
    // Reads the rest of the stream from the current position.
    std::string ReadRest();
};

// A stream held in memory. The bytes are always contiguous (Memory()).
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : data_(bytes.begin(), bytes.end()) {}
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    std::vector<uint8_t>& Bytes() { return data_; }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::string ToString() const { return std::string(data_.begin(), data_.end()); }

    void Clear() { data_.clear(); pos_ = 0; }
    // Replaces the contents with the whole of source (from its start); position 0.
    void LoadFromStream(TStream& source);
    // Replaces the contents with the file's bytes; raises EFOpenError when it cannot be read.
    void LoadFromFile(const std::string& fileName);
    // Writes the whole contents to dest at its position.
    void SaveToStream(TStream& dest);
    // Writes the whole contents to a file, through a temporary file and a rename,
    // so a failure leaves an existing file as it was. Raises EFCreateError.
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

// Open modes and share modes of file streams. Share modes map to advisory
// flock() locks: deny-write and exclusive take an exclusive lock.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A stream over an open file descriptor that belongs to someone else (an
// open temporary file, say): reads, writes and seeks go straight to it, and
// freeing the stream leaves the descriptor open.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : fd_(handle) {}
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    // Read and Write carry on after interruptions and stop at the end of the
    // file or at an error, returning what was done.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Raises EStreamError when the descriptor cannot seek.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Raises EWriteError when the file cannot take the size.
    void SetSize(int64_t newSize) override;
    // Pushes written data to the disk.
    void Flush();

    int Handle() const { return fd_; }

protected:
    int fd_ = -1;
};

class TFileStream : public THandleStream {
public:
    // Opens or creates the file. Raises EFOpenError ("Cannot open file \"name\". reason")
    // or EFCreateError ("Cannot create file \"name\". reason").
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

// A read-only view of bytes owned elsewhere (a module's embedded resource).
// Freeing the stream never touches the bytes.
class TResourceStream : public TStream {
public:
    TResourceStream(const void* data, int64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    const uint8_t* Memory() const { return data_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t pos_ = 0;
};

// Reads a whole file into memory; raises EFOpenError.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);
// Replaces a file's contents atomically (temporary file in the same folder,
// then rename); raises EFCreateError or EWriteError and leaves the old file.
void WriteWholeFile(const std::string& fileName, const void* data, size_t size);
