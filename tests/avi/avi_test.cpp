/*
 * Checks the AVI writer by recording frames to temporary files and parsing them back as a RIFF
 * chunk tree, then comparing header fields, frame chunks and index entries with what was written.
 * ReadRiff builds the tree, ReadMovie checks the AVI outline and picks out the header, stream,
 * movie and index chunks, and each test reads fields at their offsets in those chunks. Record
 * drives the writer through the order it requires: Open, CreateStream, SetFormat, then Write per
 * position and Close. The fixture removes every path it handed out once a test ends.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/avi/AviFile.h"

namespace avi {
namespace {

using Bytes = std::vector<std::byte>;

// Little-endian: the loop starts at the highest byte and shifts it up, so bytes 01 00 00 00 read
// as 1.
std::uint32_t U32At(std::span<const std::byte> B, std::size_t At) {
  std::uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = V << 8 | std::to_integer<std::uint32_t>(B[At + I]);
  return V;
}
// Little-endian 16-bit read, low byte first.
std::uint16_t U16At(std::span<const std::byte> B, std::size_t At) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(B[At]) |
                                    std::to_integer<unsigned>(B[At + 1]) << 8);
}

// A RIFF chunk as read back: lists carry their type and children.
struct Chunk {
  // The four-character code as read little-endian, matching MakeFourCC's values.
  std::uint32_t Id = 0;
  // Set only for RIFF and LIST chunks; zero for plain chunks.
  std::uint32_t ListType = 0;
  std::size_t Offset = 0;  // of the chunk header in the file
  // Payload of a plain chunk; empty for lists, whose content is in Children.
  Bytes Data;
  std::vector<Chunk> Children;

  // Matches a direct child by its own code or its list type, so both 'avih' and the 'hdrl' list
  // can be looked up; the first match wins.
  const Chunk* Find(std::uint32_t IdOrListType) const {
    for (const Chunk& C : Children)
      if (C.Id == IdOrListType || C.ListType == IdOrListType) return &C;
    return nullptr;
  }
};

constexpr std::uint32_t FccRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t FccList = MakeFourCC('L', 'I', 'S', 'T');

// Parses chunks in File[Begin, End); false when a size runs past its parent.
bool ParseChunks(const Bytes& File, std::size_t Begin, std::size_t End, std::vector<Chunk>& Out) {
  std::size_t At = Begin;
  while (At < End) {
    // Fewer than eight bytes left cannot hold a chunk header.
    if (End - At < 8) return false;
    Chunk C;
    C.Id = U32At(File, At);
    C.Offset = At;
    const std::uint32_t Size = U32At(File, At + 4);
    // Written as a subtraction so a huge size cannot overflow the end check.
    if (Size > End - At - 8) return false;
    const std::size_t DataBegin = At + 8;
    if (C.Id == FccRiff || C.Id == FccList) {
      // A list's size must cover its four-byte type; its children span the rest.
      if (Size < 4) return false;
      C.ListType = U32At(File, DataBegin);
      if (!ParseChunks(File, DataBegin + 4, DataBegin + Size, C.Children)) return false;
    } else {
      C.Data.assign(File.begin() + DataBegin, File.begin() + DataBegin + Size);
    }
    Out.push_back(std::move(C));
    // Chunks are padded to an even length; the pad byte is skipped but not counted in Size.
    At = DataBegin + Size + (Size & 1);
  }
  // Anything but landing exactly on End means trailing or misaligned bytes.
  return At == End;
}

// A missing file reads as empty, which parses to no top chunk and so yields nullopt, as does more
// than one top-level chunk.
std::optional<Chunk> ReadRiff(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<char> Raw((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  Bytes File(Raw.size());
  std::memcpy(File.data(), Raw.data(), Raw.size());
  std::vector<Chunk> Top;
  if (!ParseChunks(File, 0, File.size(), Top) || Top.size() != 1) return std::nullopt;
  return Top[0];
}

struct Image {
  std::int32_t Width, Height, BitsPerPixel;
  std::uint32_t Size() const {
    // Rows are rounded up to four bytes: 16 pixels at 24 bits is 48 bytes, already aligned, so the
    // image is 48 × 8 = 384 bytes; at 32 bits it is 64 × 8 = 512.
    const std::uint32_t Stride = (Width * BitsPerPixel / 8 + 3) & ~3u;
    return Stride * Height;
  }
};

Bytes BitmapInfoHeader(const Image& Img) {
  // Bytes left unset stay zero, which leaves the compression field at 16 as uncompressed RGB.
  Bytes H(BitmapInfoHeaderSize);
  auto Put = [&](std::size_t At, std::uint32_t V, int Count) {
    for (int I = 0; I < Count; ++I) H[At + I] = std::byte(V >> (8 * I));
  };
  // The BITMAPINFOHEADER layout: its own size 40, width, height, one plane, bit count, then image
  // size at offset 20.
  Put(0, 40, 4);
  Put(4, Img.Width, 4);
  Put(8, Img.Height, 4);
  Put(12, 1, 2);
  Put(14, Img.BitsPerPixel, 2);
  Put(20, Img.Size(), 4);
  return H;
}

Bytes FramePixels(const Image& Img, int Frame) {
  Bytes P(Img.Size());
  // The pattern shifts with the frame number, so a frame written at the wrong position fails the
  // comparison.
  for (std::size_t I = 0; I < P.size(); ++I) P[I] = std::byte((I * 7 + Frame * 31) & 0xFF);
  return P;
}

StreamInfo RecorderStream(const Image& Img) {
  StreamInfo Info;
  Info.Type = StreamTypeVideo;
  Info.Handler = MakeFourCC('m', 's', 'v', 'c');
  Info.Scale = 1;
  Info.Rate = 30;
  Info.SuggestedBufferSize = Img.Size();
  Info.Frame = {0, 0, Img.Width, Img.Height};
  return Info;
}

// Each call with the same name returns the same path within one run.
std::filesystem::path TempFile(const std::string& Name) {
  // Unique per process: test programs of several build trees may run at once.
  static const std::string Run = std::to_string(std::random_device{}());
  return std::filesystem::temp_directory_path() / ("vz_avi_" + Run + "_" + Name + ".avi");
}

// Writes Frames at the given positions through the recorder's sequence of calls.
void Record(const std::filesystem::path& Path, const Image& Img,
            const std::vector<int>& Positions) {
  // ASSERT in a void helper only leaves the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test too.
  AviFile File;
  ASSERT_EQ(File.Open(Path), Result::Ok);
  ASSERT_EQ(File.CreateStream(RecorderStream(Img)), Result::Ok);
  ASSERT_EQ(File.SetFormat(BitmapInfoHeader(Img)), Result::Ok);
  for (int P : Positions) ASSERT_EQ(File.Write(P, FramePixels(Img, P)), Result::Ok);
  ASSERT_EQ(File.Close(), Result::Ok);
}

struct Movie {
  // The Chunk pointers below point into this tree's children.
  Chunk Riff;
  const Chunk* Avih;
  const Chunk* Strh;
  const Chunk* Strf;
  const Chunk* Movi;
  const Chunk* Idx1;
};

// Checks the file's outline and returns its parts.
std::optional<Movie> ReadMovie(const std::filesystem::path& Path) {
  std::optional<Chunk> Riff = ReadRiff(Path);
  if (!Riff || Riff->ListType != MakeFourCC('A', 'V', 'I', ' ')) return std::nullopt;
  Movie M{*Riff, nullptr, nullptr, nullptr, nullptr, nullptr};
  const Chunk* Hdrl = M.Riff.Find(MakeFourCC('h', 'd', 'r', 'l'));
  const Chunk* Strl = Hdrl ? Hdrl->Find(MakeFourCC('s', 't', 'r', 'l')) : nullptr;
  if (!Strl) return std::nullopt;
  M.Avih = Hdrl->Find(MakeFourCC('a', 'v', 'i', 'h'));
  M.Strh = Strl->Find(MakeFourCC('s', 't', 'r', 'h'));
  M.Strf = Strl->Find(MakeFourCC('s', 't', 'r', 'f'));
  M.Movi = M.Riff.Find(MakeFourCC('m', 'o', 'v', 'i'));
  M.Idx1 = M.Riff.Find(MakeFourCC('i', 'd', 'x', '1'));
  if (!M.Avih || !M.Strh || !M.Strf || !M.Movi || !M.Idx1) return std::nullopt;
  // Both the main AVI header and the stream header are 56 bytes in the AVI format.
  if (M.Avih->Data.size() != 56 || M.Strh->Data.size() != 56) return std::nullopt;
  return M;
}

class AviTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& P : m_Paths) std::filesystem::remove(P);
  }
  std::filesystem::path Path(const std::string& Name) {
    return m_Paths.emplace_back(TempFile(Name));
  }
  std::vector<std::filesystem::path> m_Paths;
};

// Stream 0, uncompressed video data.
constexpr std::uint32_t FccFrame = MakeFourCC('0', '0', 'd', 'b');

TEST_F(AviTest, OneSecondOfFramesCarriesTheRecorderParametersAndEveryFrame) {
  for (const Image Img : {Image{16, 8, 24}, Image{16, 8, 32}}) {
    SCOPED_TRACE(Img.BitsPerPixel);
    const auto File = Path("second" + std::to_string(Img.BitsPerPixel));
    std::vector<int> Positions;
    for (int I = 0; I < 30; ++I) Positions.push_back(I);
    ASSERT_NO_FATAL_FAILURE(Record(File, Img, Positions));

    const std::optional<Movie> M = ReadMovie(File);
    ASSERT_TRUE(M);
    const Bytes& Avih = M->Avih->Data;
    // One million microseconds over a rate of 30, truncated: 33333. Flag 0x10 marks an index
    // present.
    EXPECT_EQ(U32At(Avih, 0), 33333u);         // µs per frame
    EXPECT_EQ(U32At(Avih, 12) & 0x10, 0x10u);  // has index
    EXPECT_EQ(U32At(Avih, 16), 30u);           // total frames
    EXPECT_EQ(U32At(Avih, 24), 1u);            // streams
    EXPECT_EQ(U32At(Avih, 32), 16u);
    EXPECT_EQ(U32At(Avih, 36), 8u);

    const Bytes& Strh = M->Strh->Data;
    EXPECT_EQ(U32At(Strh, 0), StreamTypeVideo);
    EXPECT_EQ(U32At(Strh, 4), HandlerUncompressed);
    EXPECT_EQ(U32At(Strh, 20), 1u);   // scale
    EXPECT_EQ(U32At(Strh, 24), 30u);  // rate
    EXPECT_EQ(U32At(Strh, 32), 30u);  // length
    EXPECT_EQ(U32At(Strh, 36), Img.Size());
    // The frame rectangle is four 16-bit fields from offset 48: left, top, right, bottom.
    EXPECT_EQ(U16At(Strh, 52), 16u);  // frame rectangle right, bottom
    EXPECT_EQ(U16At(Strh, 54), 8u);
    EXPECT_EQ(M->Strf->Data, BitmapInfoHeader(Img));

    const std::vector<Chunk>& Frames = M->Movi->Children;
    ASSERT_EQ(Frames.size(), 30u);
    const Bytes& Index = M->Idx1->Data;
    ASSERT_EQ(Index.size(), 30u * 16);
    // Index offsets are relative to the 'movi' type code, eight bytes past the list header, so the
    // first frame lies 4 bytes after it.
    const std::size_t MoviFourCC = M->Movi->Offset + 8;
    for (int I = 0; I < 30; ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(Frames[I].Id, FccFrame);
      EXPECT_EQ(Frames[I].Data, FramePixels(Img, I));
      EXPECT_EQ(U32At(Index, I * 16), FccFrame);
      // Each 16-byte index entry holds the chunk code, flags (0x10 marks a key frame), offset and
      // size.
      EXPECT_EQ(U32At(Index, I * 16 + 4), 0x10u);  // key frame
      EXPECT_EQ(U32At(Index, I * 16 + 8), Frames[I].Offset - MoviFourCC);
      EXPECT_EQ(U32At(Index, I * 16 + 12), Img.Size());
    }
  }
}

TEST_F(AviTest, SkippedPositionsBecomeEmptyIndexedFramesSoTimingHolds) {
  const Image Img{16, 8, 24};
  const auto File = Path("skipped");
  // Positions 0, 1 and 5 leave a gap of three, so six frames are counted, with 2 to 4 written as
  // empty chunks.
  ASSERT_NO_FATAL_FAILURE(Record(File, Img, {0, 1, 5}));

  const std::optional<Movie> M = ReadMovie(File);
  ASSERT_TRUE(M);
  EXPECT_EQ(U32At(M->Avih->Data, 16), 6u);
  EXPECT_EQ(U32At(M->Strh->Data, 32), 6u);
  const std::vector<Chunk>& Frames = M->Movi->Children;
  ASSERT_EQ(Frames.size(), 6u);
  const Bytes& Index = M->Idx1->Data;
  ASSERT_EQ(Index.size(), 6u * 16);
  const std::size_t MoviFourCC = M->Movi->Offset + 8;
  for (int I = 0; I < 6; ++I) {
    SCOPED_TRACE(I);
    const bool Written = I < 2 || I == 5;
    EXPECT_EQ(Frames[I].Id, FccFrame);
    EXPECT_EQ(Frames[I].Data, Written ? FramePixels(Img, I) : Bytes{});
    EXPECT_EQ(U32At(Index, I * 16 + 8), Frames[I].Offset - MoviFourCC);
    EXPECT_EQ(U32At(Index, I * 16 + 12), Written ? Img.Size() : 0u);
  }
}

// Three-byte samples need a pad byte each; the second chunk is found only if the first was padded,
// and its index entry, the second one at byte 16, must still give size 3.
TEST_F(AviTest, OddSizedSamplesArePaddedAndIndexedWithTheirTrueSize) {
  const auto File = Path("odd");
  const Image Img{16, 8, 24};
  const Bytes Odd = {std::byte{1}, std::byte{2}, std::byte{3}};
  {
    AviFile Avi;
    ASSERT_EQ(Avi.Open(File), Result::Ok);
    ASSERT_EQ(Avi.CreateStream(RecorderStream(Img)), Result::Ok);
    ASSERT_EQ(Avi.SetFormat(BitmapInfoHeader(Img)), Result::Ok);
    ASSERT_EQ(Avi.Write(0, Odd), Result::Ok);
    ASSERT_EQ(Avi.Write(1, Odd), Result::Ok);
  }  // closed by the destructor
  const std::optional<Movie> M = ReadMovie(File);
  ASSERT_TRUE(M);
  ASSERT_EQ(M->Movi->Children.size(), 2u);
  EXPECT_EQ(M->Movi->Children[1].Data, Odd);
  EXPECT_EQ(U32At(M->Idx1->Data, 16 + 12), 3u);
  EXPECT_EQ(U32At(M->Avih->Data, 16), 2u);
}

TEST_F(AviTest, OpeningTruncatesAnExistingFile) {
  const Image Img{16, 8, 32};
  const auto File = Path("truncate");
  ASSERT_NO_FATAL_FAILURE(Record(File, Img, {0, 1, 2, 3}));
  // Recording four frames and then one into the same path must leave one frame, not the tail of
  // the first file.
  ASSERT_NO_FATAL_FAILURE(Record(File, Img, {0}));
  const std::optional<Movie> M = ReadMovie(File);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->Movi->Children.size(), 1u);
}

TEST_F(AviTest, UnwritablePathFailsCleanly) {
  AviFile File;
  // The parent of this path is a file name with further components under it, so no file can be
  // created there.
  EXPECT_EQ(File.Open(TempFile("missing") / "dir" / "x.avi"), Result::CannotCreate);
  EXPECT_FALSE(File.IsOpen());
  EXPECT_EQ(File.CreateStream(RecorderStream({16, 8, 24})), Result::InvalidState);
  EXPECT_EQ(File.Write(0, FramePixels({16, 8, 24}, 0)), Result::InvalidState);
  EXPECT_EQ(File.Close(), Result::InvalidState);
}

TEST_F(AviTest, WriteFailureOfTheDeviceIsReported) {
  // Writes to /dev/full fail with no space left; the failure may first show at Close when data is
  // buffered, so both are checked.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Image Img{16, 8, 24};
  AviFile File;
  ASSERT_EQ(File.Open("/dev/full"), Result::Ok);
  ASSERT_EQ(File.CreateStream(RecorderStream(Img)), Result::Ok);
  ASSERT_EQ(File.SetFormat(BitmapInfoHeader(Img)), Result::Ok);
  Result Outcome = Result::Ok;
  for (int I = 0; I < 30 && Succeeded(Outcome); ++I) Outcome = File.Write(I, FramePixels(Img, I));
  if (Succeeded(Outcome)) Outcome = File.Close();
  EXPECT_EQ(Outcome, Result::WriteFailed);
}

TEST_F(AviTest, CallsOutOfOrderOrRangeAreRefused) {
  const Image Img{16, 8, 24};
  const auto Path_ = Path("refused");
  AviFile File;
  ASSERT_EQ(File.Open(Path_), Result::Ok);
  EXPECT_EQ(File.Write(0, FramePixels(Img, 0)),
            Result::InvalidState);  // no stream yet

  StreamInfo Audio = RecorderStream(Img);
  Audio.Type = MakeFourCC('a', 'u', 'd', 's');
  StreamInfo NoRate = RecorderStream(Img);
  NoRate.Rate = 0;
  StreamInfo HugeRect = RecorderStream(Img);
  // The stream header stores the rectangle in 16-bit fields, and 40000 does not fit.
  HugeRect.Frame.Right = 40000;
  for (const StreamInfo& Bad : {Audio, NoRate, HugeRect})
    EXPECT_EQ(File.CreateStream(Bad), Result::InvalidArgument);

  ASSERT_EQ(File.CreateStream(RecorderStream(Img)), Result::Ok);
  EXPECT_EQ(File.CreateStream(RecorderStream(Img)),
            Result::InvalidState);  // one stream only
  EXPECT_EQ(File.Write(0, FramePixels(Img, 0)),
            Result::InvalidState);  // no format yet
  // One byte short of the 40-byte bitmap header.
  EXPECT_EQ(File.SetFormat(Bytes(39)), Result::InvalidArgument);
  ASSERT_EQ(File.SetFormat(BitmapInfoHeader(Img)), Result::Ok);

  ASSERT_EQ(File.Write(3, FramePixels(Img, 3)), Result::Ok);
  EXPECT_EQ(File.Write(2, FramePixels(Img, 2)),
            Result::InvalidArgument);  // behind the end
  EXPECT_EQ(File.Write(-1, FramePixels(Img, 2)), Result::InvalidArgument);
  EXPECT_EQ(File.SetFormat(BitmapInfoHeader(Img)),
            Result::InvalidState);  // samples follow it
  // Past the 1 GiB limit of AVI 1.0, whether by far-off positions or by size.
  EXPECT_EQ(File.Write(std::int64_t{1} << 40, FramePixels(Img, 4)), Result::FileTooLarge);
  // Each skipped position costs an empty chunk header and an index entry, 24 bytes, so 60 million
  // positions need about 1.44 billion bytes, past the 1 GiB limit.
  EXPECT_EQ(File.Write(60'000'000, FramePixels(Img, 4)), Result::FileTooLarge);
  // The refused writes added nothing: positions 0 to 3 remain.
  EXPECT_EQ(File.FrameCount(), 4u);
  ASSERT_EQ(File.Close(), Result::Ok);

  const std::optional<Movie> M = ReadMovie(Path_);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->Movi->Children.size(), 4u);
  // The file holds one 384-byte frame and three empty ones, so none of the refused data reached
  // it.
  EXPECT_LT(std::filesystem::file_size(Path_), 4096u);
}

}  // namespace
}  // namespace avi
