/*
 * Moves bytes between callers and memory, open descriptors, named files or read-only embedded
 * data. TStream builds its exact transfers, integer helpers and copying on the virtual Read, Write
 * and Seek, which may stop short; ReadBuffer and WriteBuffer turn a short count into an exception
 * whose text TransferFailure assembles. Each stream keeps one position shared by reading and
 * writing, so the order of calls matters. The memory and resource streams hold that position
 * themselves, while the handle streams leave it to the kernel. The whole-file functions at the end
 * serve TMemoryStream's loading and saving.
 */
#include "base/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"

int64_t TStream::Size()
{
    // The size is found by seeking to the end, so the old position is noted first and restored
    // afterwards. A stream that cannot seek raises here.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

namespace {

// The words after "Stream read error" / "Stream write error": which file (for
// a file stream), where, and why the transfer stopped: the system's reason
// when a read or write call failed (err), else the end of the data (a read)
// or a write the file did not take whole. Built only once a transfer has
// failed, and never raises itself.
// " in \"name\"" for a file stream, else nothing.
std::string InFileText(const TStream& stream)
{
    // A plain THandleStream knows no file name, so only TFileStream adds one.
    const auto* file = dynamic_cast<const TFileStream*>(&stream);
    return file ? " in \"" + file->FileName() + "\"" : std::string();
}

std::string TransferFailure(TStream& stream, bool writing, int64_t count, int64_t done, int err)
{
    std::string text = InFileText(stream);
    if (err == EINTR) // a retried interruption, not why the transfer stopped
        err = 0;
    try {
        // The position has already moved past the bytes that got through, so they are subtracted
        // to name the start of the transfer. Asking for 10 bytes at 100 in a 104-byte file gives
        // done 4 and position 104: the text says position 100, 10 bytes wanted, the data end at
        // 104.
        text += " at position " + std::to_string(stream.Position() - std::max<int64_t>(done, 0));
        if (err != 0)
            return text + ": " + std::strerror(err);
        if (writing)
            return text + ": " + std::to_string(done) + " of " + std::to_string(count) + " bytes written";
        return text + ": " + std::to_string(count) + " bytes wanted, the data end at " + std::to_string(stream.Size());
    } catch (const std::exception&) {
        // Position and Size seek, which raises on a pipe, for example. The text gathered so far is
        // used then, so the caller still gets its read or write error.
        return err != 0 ? text + ": " + std::strerror(err) : text;
    }
}

} // namespace

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count < 0)
        throw EReadError("Stream read error: " + std::to_string(count) + " bytes asked for");
    // Nothing is called for zero bytes, so an empty vector's data pointer may be null here.
    if (count == 0)
        return;
    // Cleared because a memory stream makes no system call: an errno left from earlier work would
    // be reported as the reason for its short read.
    errno = 0;
    const int64_t done = Read(buffer, count);
    // Saved at once, since the seeks made while building the message can overwrite errno.
    const int err = errno;
    if (done != count)
        throw EReadError("Stream read error" + TransferFailure(*this, false, count, done, err));
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count < 0)
        throw EWriteError("Stream write error: " + std::to_string(count) + " bytes given");
    if (count == 0)
        return;
    errno = 0;
    const int64_t done = Write(buffer, count);
    const int err = errno;
    if (done != count)
        throw EWriteError("Stream write error" + TransferFailure(*this, true, count, done, err));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // Appending to a memory stream from a source that holds the bytes, they
    // are read straight into the stream's storage: no buffer between and one
    // pass less over them (every level an archive-wide pass reads comes this
    // way). A failed read leaves the stream as it was.
    if (auto* memory = dynamic_cast<TMemoryStream*>(this); memory && memory != &source && count > 0) {
        std::vector<uint8_t>& bytes = memory->Bytes();
        const int64_t at = memory->Position();
        // The direct path needs the position at or past the end, so no existing bytes are
        // overwritten if the read fails. The source's remaining length is checked before the
        // storage grows; a larger count goes to the loop below, which raises when the source runs
        // out, after any full chunks before that were written.
        if (at >= memory->Size() && source.Size() - source.Position() >= count) {
            const size_t oldSize = bytes.size();
            // Also fills a gap with zeros: with size 10, position 12 and count 5 the storage
            // becomes 17 bytes, and bytes 10 and 11 are zero.
            bytes.resize(static_cast<size_t>(at + count));
            try {
                source.ReadBuffer(bytes.data() + at, count);
            } catch (...) {
                bytes.resize(oldSize);
                throw;
            }
            // The bytes went in without Write, so the position has to be advanced here.
            memory->SetPosition(at + count);
            return total;
        }
    }
    // Chunks are at most 1,048,576 bytes: a count of 2,500,000 goes through as two full chunks and
    // one of 402,848.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return total;
}

uint8_t TStream::ReadU8()
{
    uint8_t v;
    ReadBuffer(&v, 1);
    return v;
}

uint16_t TStream::ReadU16()
{
    uint8_t b[2];
    ReadBuffer(b, 2);
    // The low byte comes first whatever the machine's own order: bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TStream::ReadU32()
{
    uint8_t b[4];
    ReadBuffer(b, 4);
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void TStream::WriteU16(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBuffer(b, 2);
}

void TStream::WriteU32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}

std::string TStream::ReadRest()
{
    // The position may lie past the end, which would make the difference negative; that reads as
    // an empty string.
    const int64_t n = std::max<int64_t>(0, Size() - Position());
    std::string s(static_cast<size_t>(n), '\0');
    ReadBuffer(s.data(), n);
    return s;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const int64_t size = Size();
    if (count <= 0 || pos_ >= size)
        return 0;
    // With 10 bytes held and position 7, a request for 5 returns 3.
    const int64_t n = std::min(count, size - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = pos_ + count;
    // Writing past the end first grows the storage, and resize zeroes any gap between the old end
    // and the position. Bytes after the written range stay.
    if (end > Size())
        data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == soCurrent)
        base = pos_;
    else if (origin == soEnd)
        base = Size();
    const int64_t target = base + offset;
    // Checked before pos_ changes, so a refused seek leaves the position where it was.
    if (target < 0)
        throw EStreamError("Invalid stream position");
    pos_ = target;
    return pos_;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Invalid stream size");
    data_.resize(static_cast<size_t>(newSize));
    if (pos_ > newSize)
        pos_ = newSize;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const int64_t n = source.Size();
    // Read into a separate vector and moved in only when complete, so a failed read keeps the old
    // contents.
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    source.ReadBuffer(bytes.data(), n);
    data_ = std::move(bytes);
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    data_ = ReadWholeFile(fileName);
    pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest)
{
    dest.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    WriteWholeFile(fileName, data_.data(), data_.size());
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : THandleStream(-1), fileName_(fileName)
{
    int flags = O_CLOEXEC;
    // Creating is recognised by the high byte alone. Such a file is opened for reading and
    // writing, and its share bits are not looked at.
    const bool create = (mode & 0xFF00) == fmCreate;
    if (create)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((mode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    // The permissions 0644 apply only to a newly created file and are narrowed by the process's
    // umask.
    fd_ = ::open(fileName.c_str(), flags, 0644);
    if (fd_ < 0) {
        const std::string reason = std::strerror(errno);
        if (create)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems, so it is refused here. The
    // descriptor is closed by hand because the destructor does not run when a constructor throws.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
    }
    // Access sits in the low two bits and sharing in the next hex digit: fmOpenReadWrite |
    // fmShareExclusive is 0x12, which opens with O_RDWR and takes the lock. fmShareCompat and
    // fmShareDenyNone take none.
    const unsigned share = mode & 0xF0;
    if (!create && (share == fmShareExclusive || share == fmShareDenyWrite || share == fmShareDenyRead)) {
        // LOCK_NB makes a held lock fail at once instead of waiting for it.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            throw EFOpenError("Cannot open file \"" + fileName + "\". The file is in use by another process (" + reason + ")");
        }
    }
}

// A file stream owns its descriptor, unlike its base class, and closing it also gives up the lock.
TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // One call may deliver less than asked, as pipes do, so the loop goes on from p + done
        // until the count is met, the data ends or an error occurs. The error's errno stays set
        // for ReadBuffer to report.
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0)
        throw EStreamError("Invalid stream position");
    return r;
}

void THandleStream::SetSize(int64_t newSize)
{
    if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
        // Kept before the message is built, as allocating strings may change errno.
        const int err = errno;
        throw EWriteError("Stream write error" + InFileText(*this) + ": cannot make it " + std::to_string(newSize)
            + " bytes long: " + std::strerror(err));
    }
    // ftruncate leaves the file offset alone, so a position beyond the new end is pulled back to
    // it, as TMemoryStream does.
    if (Position() > newSize)
        Seek(newSize, soBeginning);
}

void THandleStream::Flush()
{
    ::fsync(fd_);
}

// ---- TResourceStream ----

int64_t TResourceStream::Read(void* buffer, int64_t count)
{
    // A position past the end is allowed by Seek and reads as the end of the data.
    if (count <= 0 || pos_ >= size_)
        return 0;
    const int64_t n = std::min(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TResourceStream::Write(const void*, int64_t)
{
    throw EStreamError("Can't write to a read-only resource stream");
}

int64_t TResourceStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
    if (base + offset < 0)
        throw EStreamError("Invalid stream position");
    pos_ = base + offset;
    return pos_;
}

// ---- whole files ----

std::vector<uint8_t> ReadWholeFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    // The size is taken once: a file that shrinks before the read ends raises EReadError, and
    // bytes added later are left out.
    const int64_t size = f.Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    f.ReadBuffer(bytes.data(), size);
    return bytes;
}

void WriteWholeFile(const std::string& fileName, const void* data, size_t size)
{
    vellplatform::WriteFileReplacing(fileName, data, size);
}
