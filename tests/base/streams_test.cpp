#include <gtest/gtest.h>

#include <filesystem>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/StringList.h"

TEST(Streams, MemoryStreamReadWriteSeek)
{
    TMemoryStream m;
    m.WriteU32(0x04030201);
    m.WriteString("abc");
    EXPECT_EQ(m.Size(), 7);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadU32(), 0x04030201u);
    EXPECT_EQ(m.ReadRest(), "abc");
    char buf[2];
    EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
    m.Seek(-1, soEnd);
    EXPECT_EQ(m.ReadU8(), 'c');
}

TEST(Streams, CopyFromZeroCopiesWholeSource)
{
    TMemoryStream src(std::string("hello"));
    src.SetPosition(3);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(src, 0), 5);
    EXPECT_EQ(dst.ToString(), "hello");
    src.SetPosition(1);
    TMemoryStream part;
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
        EXPECT_THROW(TFileStream(path, fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
        EXPECT_EQ(a.Size(), 4);
    }
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.ToString(), "data");
    std::filesystem::remove_all(dir);
}

TEST(StringList, SplitsAnyLineEndAndSavesCrLf)
{
    TStringList l;
    l.SetText("a\r\nb\nc\rd");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l[3], "d");
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n");
    l.SetText("Key=Value\r\nOther=1=2");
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
    EXPECT_THROW(r.U32(2), EReadError);
    EXPECT_THROW(r.U8(~uint64_t(0)), EReadError);
    EXPECT_FALSE(r.Has(4, ~uint64_t(0)));
}
