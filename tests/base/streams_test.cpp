/*
 * Checks the memory and file streams, the line list and the bounds-checked byte reader, comparing
 * results, exceptions and error texts with worked values. A stream has one position that reads,
 * writes and seeks share, so many checks depend on where the call before left it. The file tests
 * work in their own folders under the system's temporary directory, which they clear away at the
 * end. Transfer errors run from one table that pairs an operation with the exact message it must
 * raise.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "tests/fixtures/FileSizeLimit.h"

TEST(Streams, MemoryStreamReadWriteSeek)
{
    TMemoryStream m;
    m.WriteU32(0x04030201);
    m.WriteString("abc");
    // Four bytes for the number, lowest first, and three for the text, which is stored without a
    // length or an end mark.
    EXPECT_EQ(m.Size(), 7);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadU32(), 0x04030201u);
    EXPECT_EQ(m.ReadRest(), "abc");
    char buf[2];
    // ReadRest left the position at the end, so even two bytes are too many.
    EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
    // One back from the end of 7 bytes is position 6, the "c".
    m.Seek(-1, soEnd);
    EXPECT_EQ(m.ReadU8(), 'c');
}

TEST(Streams, CopyFromZeroCopiesWholeSource)
{
    TMemoryStream src(std::string("hello"));
    src.SetPosition(3);
    TMemoryStream dst;
    // A count of 0 means the whole source from its start: the position 3 set above is ignored and
    // all five bytes arrive.
    EXPECT_EQ(dst.CopyFrom(src, 0), 5);
    EXPECT_EQ(dst.ToString(), "hello");
    src.SetPosition(1);
    TMemoryStream part;
    // Any other count copies from the current position: two bytes from position 1 are "el". That
    // leaves the source at 3 with two bytes to go, so the request for ten must throw.
    part.CopyFrom(src, 2);
    EXPECT_EQ(part.ToString(), "el");
    EXPECT_THROW(part.CopyFrom(src, 10), EReadError);
}

TEST(Streams, FileStreamOpenErrorsAndAtomicSave)
{
    const auto dir = std::filesystem::temp_directory_path() / "vell_streams_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "f.bin").string();
    EXPECT_THROW(TFileStream((dir / "missing").string(), fmOpenRead), EFOpenError);
    TMemoryStream m(std::string("data"));
    m.SaveToFile(path);
    {
        TFileStream a(path, fmOpenReadWrite | fmShareDenyWrite);
        // The first stream is still open and denies writing to others, so the second opening is
        // refused. The block closes the first stream before the file is loaded again.
        EXPECT_THROW(TFileStream(path, fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
        EXPECT_EQ(a.Size(), 4);
    }
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.ToString(), "data");
    std::filesystem::remove_all(dir);
}

// A read or write that stops short says where, in which file, and why: the
// system's reason when a call failed, else the end of the data.
TEST(Streams, TransferErrorsNameTheFilePositionAndCause)
{
    const auto dir = std::filesystem::temp_directory_path() / "vell_streams_errors_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "four.bin").string();
    TMemoryStream(std::string("data")).SaveToFile(path);
    const std::string quoted = "\"" + path + "\"";
    char buf[10] = {};
    // Every case opens its own stream, but the file cases share one file. The first relies on its
    // length of 4, so it must run before the cases that write to the file or resize it.
    const struct {
        const char* name;
        std::function<void()> run;
        std::string message;
    } kCases[] = {
        { "reading past the end of a file",
            [&] {
                TFileStream f(path, fmOpenRead);
                // The message names the position where the read began, 2, and not the point at
                // which the data ran out.
                f.SetPosition(2);
                f.ReadBuffer(buf, 10);
            },
            "Stream read error in " + quoted + " at position 2: 10 bytes wanted, the data end at 4" },
        { "reading past the end of memory",
            [&] {
                TMemoryStream m(std::string("abc"));
                m.SetPosition(1);
                m.ReadBuffer(buf, 4);
            },
            "Stream read error at position 1: 4 bytes wanted, the data end at 3" },
        { "reading a file opened for writing only",
            [&] {
                TFileStream f(path, fmOpenWrite);
                // Position 0 lies inside the data, so the cause must be the system's refusal to
                // read a write-only file and not the end of the data.
                f.ReadBuffer(buf, 1);
            },
            "Stream read error in " + quoted + " at position 0: " + std::strerror(EBADF) },
        { "writing a file opened for reading only",
            [&] {
                TFileStream f(path, fmOpenRead);
                f.WriteBuffer("x", 1);
            },
            "Stream write error in " + quoted + " at position 0: " + std::strerror(EBADF) },
        { "writing past what the disk takes",
            [&] {
                TFileStream f(path, fmOpenReadWrite);
                f.SetPosition(2);
                // With a limit of 6, a write from position 2 has room for four of its ten bytes.
                // The message must still name 2, where the write began.
                const FileSizeLimit full(6);
                f.WriteBuffer("0123456789", 10);
            },
            "Stream write error in " + quoted + " at position 2: " + std::strerror(EFBIG) },
        { "growing a file past what the disk takes",
            [&] {
                TFileStream f(path, fmOpenReadWrite);
                const FileSizeLimit full(6);
                f.SetSize(100);
            },
            "Stream write error in " + quoted + ": cannot make it 100 bytes long: " + std::strerror(EFBIG) },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const EStreamError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(StringList, SplitsAnyLineEndAndSavesCrLf)
{
    TStringList l;
    l.SetText("a\r\nb\nc\rd");
    // CR LF counts as one line end, and LF or CR alone as one too. Text() then closes every line
    // with CR LF, even the last, which had no end before.
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l[3], "d");
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n");
    l.SetText("Key=Value\r\nOther=1=2");
    // Names are matched without regard to case and end at the first "=", so "Other=1=2" has the
    // value "1=2".
    EXPECT_EQ(l.Values("key"), "Value");
    EXPECT_EQ(l.Values("Other"), "1=2");
    EXPECT_EQ(l.Names(1), "Other");
    EXPECT_THROW(l.Strings(5), EStringListError);
}

TEST(ByteIO, ReaderRefusesReadsOutsideTheData)
{
    const std::vector<uint8_t> v{1, 2, 3, 4, 5};
    ByteReader r(v);
    EXPECT_EQ(r.U32(0), 0x04030201u);
    EXPECT_EQ(r.U16(3), 0x0504);
    // Four bytes from offset 2 would need offsets 2 to 5, and the data stop at 4.
    EXPECT_THROW(r.U32(2), EReadError);
    EXPECT_THROW(r.U8(~uint64_t(0)), EReadError);
    // Adding these two would wrap round to 3, which looks like a place inside the five bytes; the
    // check has to hold without that sum.
    EXPECT_FALSE(r.Has(4, ~uint64_t(0)));
}
