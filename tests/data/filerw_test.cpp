/*
 * Checks TVzFileRW, a typed binary reader and writer over a file or another stream, against exact
 * byte encodings and reads each value back to its last byte. Each test gets a fresh folder.
 * Helpers write through one TVzFileRW and read the raw file back with TVzFileStream. Further tests
 * cover the idle state, where each read or write logs a warning and returns a neutral value. They
 * also cover a zlib-compressed stretch switched on and off mid-file, truncated and corrupt input,
 * and length prefixes that claim more data than exists, watched through a stream that samples heap
 * use on each read.
 */
#include "engine/data/VzFileRW.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class FileRW : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test and wiped first, so files from an earlier run or
    // another test never show up.
    m_Dir = fs::path(VZ_TEST_DATA_DIR) / "filerw" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
  }
  std::string PathOf(const std::string& name) const { return (m_Dir / name).string(); }

  // Sizes the buffer from the file's size and reads it whole; used after the writer has closed.
  TBytes Bytes(const std::string& name) const {
    TVzFileStream file(PathOf(name), TVzFileMode::fmOpenRead);
    TBytes bytes(static_cast<std::size_t>(file.Size()));
    file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }
  // fmCreate replaces any existing file of that name.
  void Put(const std::string& name, const TBytes& bytes) const {
    TVzFileStream file(PathOf(name), TVzFileMode::fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  // Writes with Write, returns the file's bytes.
  TBytes Written(const std::function<void(TVzFileRW&)>& write) const {
    // Close runs before reading back, so everything written, including the end of a compressed
    // stretch, is in the file.
    TVzFileRW rw;
    rw.OpenWrite(PathOf("out.bin"));
    write(rw);
    rw.Close();
    return Bytes("out.bin");
  }

  fs::path m_Dir;
};

// Joins byte vectors in order, e.g. Le32(3) then {'a','b'} gives {3,0,0,0,'a','b'}.
TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Lowest byte first; a negative value keeps its two's complement bits, so Le32(-1) is four 0xFF
// bytes.
TBytes Le32(std::int32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Treats TVzMat as 16 consecutive floats starting at e00 and fills them in memory order. MatOf(1)
// therefore gives e00 = 1, e10 = 5 and e32 = 15, as the mat4x3 check relies on.
TVzMat MatOf(float start) {
  TVzMat m{};
  float* e = &m.e00;
  for (int i = 0; i < 16; ++i) e[i] = start + static_cast<float>(i);
  return m;
}

// Compares bit patterns, so two matrices match only byte for byte.
bool SameMat(const TVzMat& a, const TVzMat& b) { return std::memcmp(&a, &b, sizeof(TVzMat)) == 0; }

// One row per typed field: how it is written, its exact bytes, and a check of the read-back.
struct TFieldCase {
  const char* Name;
  std::function<void(TVzFileRW&)> Write;
  // Empty skips the byte comparison; those fields are sized in FieldsSizedByTheirEncoding instead.
  TBytes Encoded;
  // Gets a reader opened on the written file at its start, and returns whether the value came
  // back.
  std::function<bool(TVzFileRW&)> ReadsBack;
};

std::vector<TFieldCase> FieldCases() {
  const TVzMat m = MatOf(1.0f);
  // Integers and floats are written little-endian at their own width, so -2 as sint2 is FE FF. A
  // plain string has a 4-byte count and no terminator, and an NT string ends with a zero byte.
  // Wide strings use 16-bit units, counted in units, and the NT form ends with two zero bytes.
  return {
      {"bool",
       [](TVzFileRW& rw) { rw.Write(true); },
       {1},
       [](TVzFileRW& rw) { return rw.ReadBool(); }},
      {"uint1",
       [](TVzFileRW& rw) { rw.Write(std::uint8_t{0xFE}); },
       {0xFE},
       [](TVzFileRW& rw) { return rw.ReadUInt1() == 0xFE; }},
      {"sint1",
       [](TVzFileRW& rw) { rw.Write(std::int8_t{-2}); },
       {0xFE},
       [](TVzFileRW& rw) { return rw.ReadSInt1() == -2; }},
      {"uint2",
       [](TVzFileRW& rw) { rw.Write(std::uint16_t{0xBEEF}); },
       {0xEF, 0xBE},
       [](TVzFileRW& rw) { return rw.ReadUInt2() == 0xBEEF; }},
      {"sint2",
       [](TVzFileRW& rw) { rw.Write(std::int16_t{-2}); },
       {0xFE, 0xFF},
       [](TVzFileRW& rw) { return rw.ReadSInt2() == -2; }},
      {"uint4",
       [](TVzFileRW& rw) { rw.Write(std::uint32_t{0xDEADBEEF}); },
       {0xEF, 0xBE, 0xAD, 0xDE},
       [](TVzFileRW& rw) { return rw.ReadUInt4() == 0xDEADBEEF; }},
      {"sint4",
       [](TVzFileRW& rw) { rw.Write(std::int32_t{-2}); },
       {0xFE, 0xFF, 0xFF, 0xFF},
       [](TVzFileRW& rw) { return rw.ReadSInt4() == -2; }},
      {"sint8",
       [](TVzFileRW& rw) { rw.Write(std::int64_t{-0x0102030405060708}); },
       {0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE},
       [](TVzFileRW& rw) { return rw.ReadSInt8() == -0x0102030405060708; }},
      {"float4",
       [](TVzFileRW& rw) { rw.Write(1.5f); },
       {0x00, 0x00, 0xC0, 0x3F},
       [](TVzFileRW& rw) { return rw.ReadFloat4() == 1.5f; }},
      {"float8",
       [](TVzFileRW& rw) { rw.Write(-2.0); },
       {0, 0, 0, 0, 0, 0, 0x00, 0xC0},
       [](TVzFileRW& rw) { return rw.ReadFloat8() == -2.0; }},
      {"stringNT",
       [](TVzFileRW& rw) { rw.Write("ab"); },
       {'a', 'b', 0},
       [](TVzFileRW& rw) { return rw.ReadStringNT() == "ab"; }},
      {"stringNT empty",
       [](TVzFileRW& rw) { rw.Write(std::string()); },
       {0},
       [](TVzFileRW& rw) { return rw.ReadStringNT().empty(); }},
      {"string",
       [](TVzFileRW& rw) { rw.WriteString("ab"); },
       {2, 0, 0, 0, 'a', 'b'},
       [](TVzFileRW& rw) { return rw.ReadString() == "ab"; }},
      {"string empty",
       [](TVzFileRW& rw) { rw.WriteString(""); },
       {0, 0, 0, 0},
       [](TVzFileRW& rw) { return rw.ReadString().empty(); }},
      {"wide stringNT",
       [](TVzFileRW& rw) { rw.Write(u"a\u0416"); },
       {'a', 0, 0x16, 0x04, 0, 0},
       [](TVzFileRW& rw) { return rw.ReadWideStringNT() == u"a\u0416"; }},
      {"wide string",
       [](TVzFileRW& rw) { rw.WriteWideString(u"a\u0416"); },
       {2, 0, 0, 0, 'a', 0, 0x16, 0x04},
       [](TVzFileRW& rw) { return rw.ReadWideString() == u"a\u0416"; }},
      {"vec2",
       [](TVzFileRW& rw) {
         rw.Write(TVzVec2{1.0f, 2.0f});
       },
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40},
       [](TVzFileRW& rw) {
         const TVzVec2 v = rw.ReadVec2();
         return v.x == 1.0f && v.y == 2.0f;
       }},
      {"vec3",
       [](TVzFileRW& rw) {
         rw.Write(TVzVec3{1.0f, 2.0f, -2.0f});
       },
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0xC0},
       [](TVzFileRW& rw) {
         const TVzVec3 v = rw.ReadVec3();
         return v.x == 1.0f && v.y == 2.0f && v.z == -2.0f;
       }},
      {"vec4",
       [](TVzFileRW& rw) {
         rw.Write(TVzVec4{1, 2, 3, 4});
       },
       {},
       [](TVzFileRW& rw) {
         const TVzVec4 v = rw.ReadVec4();
         return v.x == 1 && v.y == 2 && v.z == 3 && v.w == 4;
       }},
      {"quat",
       [](TVzFileRW& rw) {
         // Components go out as x, y, z, w: 0.5 fills the first four bytes and 1 the last four.
         rw.Write(TVzQuat{0.5f, 0, 0, 1});
       },
       {0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F},
       [](TVzFileRW& rw) {
         const TVzQuat q = rw.ReadQuat();
         return q.x == 0.5f && q.y == 0 && q.z == 0 && q.w == 1;
       }},
      {"mat4x4",
       [m](TVzFileRW& rw) { rw.Write(m); },
       {},
       [m](TVzFileRW& rw) { return SameMat(rw.ReadMat4x4(), m); }},
      {"mat4x3",
       [m](TVzFileRW& rw) { rw.WriteMat4x3(m); },
       {},
       [](TVzFileRW& rw) {
         // Only three columns of MatOf(1) are stored; the read sets e03, e13 and e23 to 0 and e33
         // to 1 in place of the written 4, 8, 12 and 16.
         const TVzMat r = rw.ReadMat4x3();
         return r.e00 == 1 && r.e02 == 3 && r.e10 == 5 && r.e32 == 15 && r.e03 == 0 && r.e13 == 0 &&
                r.e23 == 0 && r.e33 == 1;
       }},
      {"color",
       [](TVzFileRW& rw) { rw.Write(TVzColor::FromARGB(0x80FF2010)); },
       {0x10, 0x20, 0xFF, 0x80},
       [](TVzFileRW& rw) {
         // The ARGB value 0x80FF2010 was written low byte first, and the read compares against a
         // color built from those four bytes in file order.
         return rw.ReadColor() == TVzColor{0x10, 0x20, 0xFF, 0x80};
       }},
      {"buffer",
       [](TVzFileRW& rw) { rw.WriteBuffer("xyz", 3); },
       {'x', 'y', 'z'},
       [](TVzFileRW& rw) {
         char b[3];
         rw.ReadBuffer(b, 3);
         return std::memcmp(b, "xyz", 3) == 0;
       }},
  };
}

TEST_F(FileRW, EveryFieldHasItsEncodingAndReadsBack) {
  for (const TFieldCase& c : FieldCases()) {
    const TBytes bytes = Written(c.Write);
    if (!c.Encoded.empty()) {
      EXPECT_EQ(bytes, c.Encoded) << c.Name;
    }
    TVzFileRW rw;
    rw.OpenRead(PathOf("out.bin"));
    EXPECT_TRUE(c.ReadsBack(rw)) << c.Name;
    // Position equal to Size shows the read consumed exactly the written bytes, no more and no
    // fewer.
    EXPECT_EQ(rw.Position(), rw.Size()) << c.Name << ": the read takes exactly its bytes";
  }
}

TEST_F(FileRW, FieldsSizedByTheirEncoding) {
  // 16 is four 4-byte floats, 64 is 16 floats and 48 is 12 floats with the fourth column dropped;
  // 2 * 5 + 2 is five 16-bit units plus the two-byte terminator.
  const struct {
    const char* Name;
    std::function<void(TVzFileRW&)> Write;
    std::size_t Size;
  } cases[] = {
      {"vec4", [](TVzFileRW& rw) { rw.WriteVec4({}); }, 16},
      {"mat4x4", [](TVzFileRW& rw) { rw.WriteMat4x4({}); }, 64},
      {"mat4x3", [](TVzFileRW& rw) { rw.WriteMat4x3({}); }, 48},
      {"wide stringNT of 5", [](TVzFileRW& rw) { rw.WriteWideStringNT(u"hello"); }, 2 * 5 + 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.Write).size(), c.Size) << c.Name;
}

TEST_F(FileRW, ReadMat4x3SetsTheLastColumn) {
  TBytes bytes;
  // Twelve floats of 7, copied in host byte order, fill exactly the 48 bytes of a mat4x3.
  for (int i = 0; i < 12; ++i) {
    const float f = 7.0f;
    std::uint8_t b[4];
    std::memcpy(b, &f, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  Put("m.bin", bytes);
  TVzFileRW rw;
  rw.OpenRead(PathOf("m.bin"));
  const TVzMat m = rw.ReadMat4x3();
  EXPECT_EQ(m.e00, 7.0f);
  EXPECT_EQ(m.e32, 7.0f);
  // Whatever the file holds, e03, e13 and e23 read as 0 and e33 as 1.
  EXPECT_EQ(m.e03, 0.0f);
  EXPECT_EQ(m.e13, 0.0f);
  EXPECT_EQ(m.e23, 0.0f);
  EXPECT_EQ(m.e33, 1.0f);
}

TEST_F(FileRW, IdleOperationsWarnAndReturnNeutralValues) {
  TVzLogCapture log;
  TVzFileRW rw;
  const std::string read = "(W) Attempt to read an uninitialized stream";
  const std::string write = "(W) Attempt to write an uninitialized stream";

  // Without an open stream, reads return identity for quaternions and matrices, zero or false for
  // numbers, and empty strings and a default color otherwise.
  const TVzQuat q = rw.ReadQuat();
  EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1);
  const TVzVec3 v = rw.ReadVec3();
  EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
  TVzMat identity{};
  identity.e00 = identity.e11 = identity.e22 = identity.e33 = 1;
  EXPECT_TRUE(SameMat(rw.ReadMat4x4(), identity));
  EXPECT_TRUE(SameMat(rw.ReadMat4x3(), identity));
  EXPECT_EQ(rw.ReadSInt4(), 0);
  EXPECT_FALSE(rw.ReadBool());
  EXPECT_EQ(rw.ReadFloat8(), 0.0);
  EXPECT_EQ(rw.ReadString(), "");
  EXPECT_EQ(rw.ReadWideStringNT(), u"");
  EXPECT_EQ(rw.ReadColor(), TVzColor{});
  char buffer[2] = {'k', 'k'};
  // When idle, ReadBuffer leaves the caller's bytes untouched.
  rw.ReadBuffer(buffer, 2);
  EXPECT_EQ(buffer[0], 'k');
  // Eleven reads above, each logging once.
  EXPECT_EQ(log.Count(read), 11);
  EXPECT_TRUE(log.Contains(read, "FileRW"));

  rw.Write(std::int32_t{5});
  rw.WriteMat4x3(identity);
  rw.WriteBuffer(buffer, 2);
  // Three writes above, one warning each, with nothing written anywhere.
  EXPECT_EQ(log.Count(write), 3);
  EXPECT_TRUE(log.Contains(write, "FileRW"));

  // Seek returns 0 when idle and logs its own warning.
  EXPECT_EQ(rw.Seek(10, TVzSeekOrigin::soBeginning), 0);
  EXPECT_TRUE(log.Contains("(W) Attempt to seek an uninitialized stream", "FileRW"));

  // Clearing first isolates the next four calls, which must log nothing.
  log.Clear();
  rw.SetPosition(10);
  EXPECT_EQ(rw.Position(), 0);
  EXPECT_EQ(rw.Size(), 0);
  EXPECT_EQ(rw.Stream(), nullptr);
  EXPECT_TRUE(log.Lines().empty()) << "position and size are silent";
}

TEST_F(FileRW, ClosingReturnsToTheIdleBindings) {
  TVzFileRW rw;
  rw.OpenWrite(PathOf("a.bin"));
  rw.Write(std::int32_t{1});
  rw.Close();
  rw.Close();  // idle: nothing
  TVzLogCapture log;
  // After Close the object is idle again, so this value only warns, and a.bin keeps just the first
  // value.
  rw.Write(std::int32_t{2});
  EXPECT_EQ(log.Count("(W) Attempt to write an uninitialized stream"), 1);
  EXPECT_EQ(Bytes("a.bin"), Le32(1));
  EXPECT_EQ(rw.Op(), rwIdle);
}

TEST_F(FileRW, OpenErrorsLeaveTheObjectIdle) {
  TVzFileRW rw;
  rw.OpenWrite(PathOf("a.bin"));
  // The failed OpenRead also drops the open write stream, so the object ends idle rather than
  // still writing a.bin.
  EXPECT_THROW(rw.OpenRead(PathOf("missing.bin")), EVzOpenError);
  EXPECT_FALSE(rw.IsOpen());
  // A missing folder raises the create error, not the open error.
  EXPECT_THROW(rw.OpenWrite(PathOf("no/such/folder/x.bin")), EVzCreateError);
  EXPECT_FALSE(rw.IsOpen());
  EXPECT_EQ(rw.Op(), rwIdle);
  TVzLogCapture log;
  rw.ReadUInt1();
  EXPECT_EQ(log.Count("(W) Attempt to read an uninitialized stream"), 1);
}

TEST_F(FileRW, CompressionSetterIgnoresNoChangeAndIdle) {
  TVzFileRW rw;
  rw.SetCompression(true);
  EXPECT_FALSE(rw.Compression()) << "idle: nothing to compress";

  rw.OpenWrite(PathOf("a.bin"));
  rw.SetCompression(false);
  // Stream() is the stream that reads and writes go through: the plain file stream, or a
  // compression layer on top of it while compression is on.
  TVzStream* plain = rw.Stream();
  rw.SetCompression(true);
  TVzStream* layer = rw.Stream();
  EXPECT_NE(layer, plain);
  rw.SetCompression(true);
  EXPECT_EQ(rw.Stream(), layer) << "same value: the layer stays";
  // Turning compression off brings back the very same plain stream.
  rw.SetCompression(false);
  EXPECT_EQ(rw.Stream(), plain);
}

// Header, one zlib stream, trailing plain data.
TEST_F(FileRW, CompressedStretchBetweenPlainData) {
  // 20000 identical bytes compress to well under 1000, which shows the body went through zlib.
  const std::string body(20000, 'z');
  std::int64_t zlibStart = 0, zlibEnd = 0;
  {
    TVzFileRW rw;
    rw.OpenWrite(PathOf("mixed.bin"));
    rw.WriteUInt4(0x315A5256);
    rw.SetCompression(true);
    EXPECT_EQ(rw.Position(), 4) << "a file offset, not a compressed one";
    zlibStart = rw.Position();
    rw.WriteString(body);
    rw.WriteVec3({1, 2, 3});
    rw.SetCompression(false);
    // Turning compression off ends the zlib stream, so this position is where it ends in the file.
    zlibEnd = rw.Position();
    rw.WriteStringNT("tail");
    rw.Close();
  }
  const TBytes bytes = Bytes("mixed.bin");
  EXPECT_LT(zlibEnd - zlibStart, 1000) << "the body was compressed";
  EXPECT_EQ(bytes[4], 0x78) << "zlib header";
  EXPECT_EQ(bytes[5], 0xDA) << "maximum compression level";
  EXPECT_EQ(TBytes(bytes.end() - 5, bytes.end()), (TBytes{'t', 'a', 'i', 'l', 0}));

  TVzFileRW rw;
  rw.OpenRead(PathOf("mixed.bin"));
  EXPECT_EQ(rw.ReadUInt4(), 0x315A5256u);
  // Decompression must stop exactly at the end of the zlib data, or the plain "tail" after it
  // could not be read.
  rw.SetCompression(true);
  EXPECT_EQ(rw.ReadString(), body);
  EXPECT_LE(rw.Position(), static_cast<std::int64_t>(bytes.size()))
      << "file offsets while decompressing";
  // Size stays the file's size while decompressing.
  EXPECT_EQ(rw.Size(), static_cast<std::int64_t>(bytes.size()));
  const TVzVec3 v = rw.ReadVec3();
  EXPECT_EQ(v.z, 3.0f);
  rw.SetCompression(false);
  EXPECT_EQ(rw.Position(), zlibEnd) << "exactly after the zlib stream";
  EXPECT_EQ(rw.ReadStringNT(), "tail");
}

TEST_F(FileRW, ClosingWhileCompressingEndsTheZlibStream) {
  {
    TVzFileRW rw;
    rw.OpenWrite(PathOf("z.bin"));
    rw.SetCompression(true);
    // The destructor runs with compression still on and must end the zlib stream for this data to
    // read back.
    rw.WriteWideString(u"wide text");
  }  // destroyed with compression on
  TVzFileRW rw;
  rw.OpenRead(PathOf("z.bin"));
  rw.SetCompression(true);
  EXPECT_EQ(rw.ReadWideString(), u"wide text");
  EXPECT_THROW(rw.ReadUInt1(), EVzReadError) << "the end of the zlib data";
}

TEST_F(FileRW, TruncatedFieldsRaiseTheReadError) {
  const struct {
    const char* Name;
    TBytes Bytes;
    std::function<void(TVzFileRW&)> Read;
  } cases[] = {
      {"uint4", {1, 2, 3}, [](TVzFileRW& rw) { rw.ReadUInt4(); }},
      {"sint8", {1, 2, 3, 4, 5, 6, 7}, [](TVzFileRW& rw) { rw.ReadSInt8(); }},
      {"mat4x4", TBytes(63), [](TVzFileRW& rw) { rw.ReadMat4x4(); }},
      {"mat4x3", TBytes(47), [](TVzFileRW& rw) { rw.ReadMat4x3(); }},
      {"stringNT without terminator", {'a', 'b'}, [](TVzFileRW& rw) { rw.ReadStringNT(); }},
      {"wide stringNT odd byte", {'a', 0, 'b'}, [](TVzFileRW& rw) { rw.ReadWideStringNT(); }},
      {"string short body", Concat({Le32(3), {'a', 'b'}}), [](TVzFileRW& rw) { rw.ReadString(); }},
      {"empty file", {}, [](TVzFileRW& rw) { rw.ReadBool(); }},
  };
  for (const auto& c : cases) {
    // Put replaces t.bin each time, and a new reader opens it.
    Put("t.bin", c.Bytes);
    TVzFileRW rw;
    rw.OpenRead(PathOf("t.bin"));
    EXPECT_THROW(c.Read(rw), EVzReadError) << c.Name;
  }
}

TEST_F(FileRW, CorruptZlibRaisesTheDecompressionError) {
  // A zlib header followed by bytes that cannot be decompressed.
  Put("bad.bin", {0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  TVzFileRW rw;
  rw.OpenRead(PathOf("bad.bin"));
  rw.SetCompression(true);
  EXPECT_THROW(rw.ReadUInt4(), EVzDecompressionError);
}

// Heap and mapped blocks in use (large blocks are mapped).
std::size_t HeapInUse() {
  // glibc counters: uordblks is the bytes allocated from the heap, and hblkhd the bytes in
  // separately mapped blocks.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Memory bytes that note the heap in use whenever they are read, so a reservation made before
// the bytes arrive is seen even though the error frees it again.
class THeapWatchStream final : public TVzStream {
 public:
  THeapWatchStream(TBytes Bytes, std::size_t& Peak) : m_Bytes(std::move(Bytes)), m_Peak(Peak) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    // Samples before passing the read on, so an allocation made before the body is read is seen at
    // the next read.
    m_Peak = std::max(m_Peak, HeapInUse());
    return m_Bytes.Read(Buffer, Count);
  }
  // Read-only: writes store nothing and report 0 bytes.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) override {
    return m_Bytes.Seek(Offset, Origin);
  }

 private:
  TVzMemoryStream m_Bytes;
  // Refers to the caller's counter, which must outlive the stream; in the test it is declared
  // before the reader that owns the stream.
  std::size_t& m_Peak;
};

TEST(FileRWBadInput, LyingStringCountsFailWithoutLargeAllocations) {
  const struct {
    const char* Name;
    TBytes Bytes;
    std::function<void(TVzFileRW&)> Read;
  } cases[] = {
      {"negative count", Le32(-1), [](TVzFileRW& rw) { rw.ReadString(); }},
      {"negative wide count", Le32(INT32_MIN), [](TVzFileRW& rw) { rw.ReadWideString(); }},
      {"huge count", Concat({Le32(INT32_MAX), TBytes(10, 'a')}),
       [](TVzFileRW& rw) { rw.ReadString(); }},
      {"huge wide count", Concat({Le32(INT32_MAX), TBytes(10, 'a')}),
       [](TVzFileRW& rw) { rw.ReadWideString(); }},
  };
  for (const auto& c : cases) {
    std::size_t peak = 0;
    TVzFileRW rw;
    // The reader takes ownership of the stream.
    rw.OpenRead(std::make_unique<THeapWatchStream>(c.Bytes, peak));
    // Measured after opening, so the stream and reader are already in the baseline.
    const std::size_t before = HeapInUse();
    EXPECT_THROW(c.Read(rw), EVzReadError) << c.Name;
    // A peak of 1 MiB or more over the baseline would mean memory was reserved from the count
    // before the data was there.
    EXPECT_LT(peak, before + (1u << 20)) << c.Name;
  }
}

}  // namespace
