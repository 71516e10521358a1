/*
 * Writes a single-stream AVI file. Sample chunks go straight to disk behind a reserved header
 * area, while their index entries are kept in memory. Close then appends the idx1 index at the
 * data end and writes the headers at offset 0, once frame counts and sizes are final. Calls must
 * run Open, CreateStream, SetFormat, any number of Write calls, then Close. Because the header
 * size depends on the format's size, the first Write fixes where data begins (LayOutData), and the
 * format is frozen from then on. ByteWriter builds every structure little-endian before WriteAt
 * places it.
 */
#include "platform/avi/AviFile.h"

#include <algorithm>
#include <array>
#include <limits>

namespace avi {
namespace {

// MakeFourCC packs the first character into the low byte, so U32 writes these four characters in
// file order.
constexpr std::uint32_t FccRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t FccAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr std::uint32_t FccList = MakeFourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t FccHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr std::uint32_t FccAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr std::uint32_t FccStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr std::uint32_t FccStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr std::uint32_t FccStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr std::uint32_t FccMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr std::uint32_t FccIdx1 = MakeFourCC('i', 'd', 'x', '1');
// Stream 0, uncompressed bitmap.
constexpr std::uint32_t FccFrameChunk = MakeFourCC('0', '0', 'd', 'b');

// avih and strh payloads are 56 bytes each. A chunk header is a FourCC plus a size, and a list
// header adds a list-type FourCC, giving 12 bytes.
constexpr std::uint32_t MainHeaderSize = 56;
constexpr std::uint32_t StreamHeaderSize = 56;
constexpr std::uint32_t ChunkHeaderSize = 8;
constexpr std::uint32_t ListHeaderSize = 12;
constexpr std::uint32_t IndexEntrySize = 16;
// The main-header flag says an idx1 index is present; the index flag marks an entry as a key
// frame.
constexpr std::uint32_t MainFlagHasIndex = 0x10;
constexpr std::uint32_t IndexFlagKeyFrame = 0x10;
// Room for a 256-colour palette after the bitmap header.
constexpr std::size_t MaxFormatSize = BitmapInfoHeaderSize + 256 * 4;

// Appends values little-endian; for example, U32(0x12345678) appends the bytes 78 56 34 12.
class ByteWriter {
 public:
  void U32(std::uint32_t V) {
    for (int Shift = 0; Shift < 32; Shift += 8) Bytes.push_back(std::byte(V >> Shift));
  }
  void U16(std::uint16_t V) {
    Bytes.push_back(std::byte(V));
    Bytes.push_back(std::byte(V >> 8));
  }
  void Raw(std::span<const std::byte> Data) { Bytes.insert(Bytes.end(), Data.begin(), Data.end()); }
  void Zeros(std::size_t Count) { Bytes.insert(Bytes.end(), Count, std::byte{0}); }
  std::vector<std::byte> Bytes;
};

// RIFF chunks occupy an even number of bytes: 5 becomes 6 and 6 stays 6. The result is narrowed to
// 32 bits.
constexpr std::uint32_t Padded(std::uint64_t Size) {
  return static_cast<std::uint32_t>(Size + (Size & 1));
}

// The stream header stores each frame-rectangle edge as a 16-bit value.
bool FitsInt16(std::int32_t V) {
  return V >= std::numeric_limits<std::int16_t>::min() &&
         V <= std::numeric_limits<std::int16_t>::max();
}

bool IsValidStreamInfo(const StreamInfo& Info) {
  const FrameRect& R = Info.Frame;
  // Scale and Rate must be nonzero because BuildHeaders divides by both. Quality must be -1 or
  // 0..10000, and the rectangle may not be inverted.
  return Info.Type == StreamTypeVideo && Info.Scale != 0 && Info.Rate != 0 && Info.Quality >= -1 &&
         Info.Quality <= 10000 && R.Right >= R.Left && R.Bottom >= R.Top && FitsInt16(R.Left) &&
         FitsInt16(R.Top) && FitsInt16(R.Right) && FitsInt16(R.Bottom);
}

}  // namespace

AviFile::~AviFile() { Close(); }

Result AviFile::Open(const std::filesystem::path& FileName) {
  if (IsOpen()) return Result::InvalidState;
  // "w+b" creates or truncates and allows later seeks back to rewrite. All per-file state is reset
  // below, so the object can be reopened after Close.
  m_File.reset(std::fopen(FileName.c_str(), "w+b"));
  if (!m_File) return Result::CannotCreate;
  m_HasStream = false;
  m_Info = {};
  m_Format.clear();
  m_DataLaidOut = false;
  m_DataEnd = 0;
  m_LargestSample = 0;
  m_Index.clear();
  return Result::Ok;
}

Result AviFile::CreateStream(const StreamInfo& Info) {
  // Only one stream per file; a second call returns InvalidState.
  if (!IsOpen() || m_HasStream) return Result::InvalidState;
  if (!IsValidStreamInfo(Info)) return Result::InvalidArgument;
  m_Info = Info;
  m_HasStream = true;
  return Result::Ok;
}

Result AviFile::SetFormat(std::span<const std::byte> Format) {
  // After the first Write the header room is laid out, so a format of another size would overlap
  // sample data. Accepted sizes run from 40 to 1064 bytes.
  if (!IsOpen() || !m_HasStream || m_DataLaidOut) return Result::InvalidState;
  if (Format.size() < BitmapInfoHeaderSize || Format.size() > MaxFormatSize)
    return Result::InvalidArgument;
  m_Format.assign(Format.begin(), Format.end());
  return Result::Ok;
}

Result AviFile::Write(std::int64_t Position, std::span<const std::byte> Sample) {
  if (!IsOpen() || !m_HasStream || m_Format.empty()) return Result::InvalidState;
  // Frames cannot be rewritten. With 3 frames written, Position 2 is rejected, while Position 5
  // skips 2 slots that become empty chunks before the sample lands at frame 5.
  if (Position < static_cast<std::int64_t>(m_Index.size())) return Result::InvalidArgument;
  const std::uint64_t Skipped = static_cast<std::uint64_t>(Position) - m_Index.size();
  // Each term is bounded first so the 64-bit projection cannot wrap. The projection counts every
  // new chunk's header and the whole final index, so nothing is written if the finished file would
  // exceed the limit.
  if (Skipped > MaxFileSize || Sample.size() > MaxFileSize ||
      ProjectedFileSize(Skipped + 1, Padded(Sample.size())) > MaxFileSize)
    return Result::FileTooLarge;
  // The first Write fixes the data start from the current format size.
  LayOutData();
  for (std::uint64_t I = 0; I < Skipped; ++I)
    if (Result R = AppendChunk({}); !Succeeded(R)) return R;
  return AppendChunk(Sample);
}

Result AviFile::Close() {
  if (!IsOpen()) return Result::InvalidState;
  // Lays out the data even when nothing was written, so an empty file still gets headers followed
  // by an empty index. The headers are written last because they need the final frame count and
  // sizes.
  LayOutData();
  Result Outcome = WriteAt(m_DataEnd, BuildIndex());
  if (Succeeded(Outcome)) Outcome = WriteAt(0, BuildHeaders());
  if (Succeeded(Outcome) && std::fflush(m_File.get()) != 0) Outcome = Result::WriteFailed;
  // release() hands the FILE to fclose so the unique_ptr does not close it again. The file ends
  // closed, and IsOpen is false, whatever the outcome.
  if (std::fclose(m_File.release()) != 0 && Succeeded(Outcome)) Outcome = Result::WriteFailed;
  return Outcome;
}

// For example, with a stream and a 40-byte format the stream list is 12+8+56+8+40 = 124, giving
// 12+12+8+56+124+12 = 224 bytes. Without a stream the total is 100.
std::uint32_t AviFile::HeaderSize() const {
  std::uint32_t StreamList = 0;
  if (m_HasStream)
    StreamList = ListHeaderSize + ChunkHeaderSize + StreamHeaderSize + ChunkHeaderSize +
                 Padded(m_Format.size());
  return ListHeaderSize /* RIFF */ + ListHeaderSize /* hdrl */ + ChunkHeaderSize + MainHeaderSize +
         StreamList + ListHeaderSize /* movi */;
}

std::uint64_t AviFile::ProjectedFileSize(std::uint64_t MoreChunks, std::uint64_t MoreData) const {
  // The file size equals the data end, plus headers and data of the new chunks, plus idx1's 8-byte
  // header, plus 16 bytes per chunk.
  const std::uint64_t DataEnd = m_DataLaidOut ? m_DataEnd : HeaderSize();
  const std::uint64_t Chunks = m_Index.size() + MoreChunks;
  return DataEnd + MoreChunks * ChunkHeaderSize + MoreData + ChunkHeaderSize +
         Chunks * IndexEntrySize;
}

// Samples start right after the headers, whose size is only known once the format is.
void AviFile::LayOutData() {
  if (m_DataLaidOut) return;
  m_DataEnd = HeaderSize();
  m_DataLaidOut = true;
}

Result AviFile::AppendChunk(std::span<const std::byte> Data) {
  // idx1 offsets count from the 'movi' FourCC. With 224 header bytes, MoviStart is 220, so the
  // first chunk, written at 224, gets offset 4.
  const std::uint64_t MoviStart = HeaderSize() - 4;  // the 'movi' FourCC
  ByteWriter Chunk;
  Chunk.U32(FccFrameChunk);
  Chunk.U32(static_cast<std::uint32_t>(Data.size()));
  Chunk.Raw(Data);
  // The pad byte for an odd size is written but counted in neither the chunk size nor the index
  // Size. An empty sample becomes an 8-byte chunk with size 0.
  Chunk.Zeros(Data.size() & 1);
  if (Result R = WriteAt(m_DataEnd, Chunk.Bytes); !Succeeded(R)) return R;
  m_Index.push_back(
      {static_cast<std::uint32_t>(m_DataEnd - MoviStart), static_cast<std::uint32_t>(Data.size())});
  // m_DataEnd includes the pad byte, so the next chunk starts on an even offset.
  m_DataEnd += Chunk.Bytes.size();
  m_LargestSample = std::max(m_LargestSample, static_cast<std::uint32_t>(Data.size()));
  return Result::Ok;
}

// Seeks, then writes all bytes or reports WriteFailed. An empty span only seeks.
Result AviFile::WriteAt(std::uint64_t Offset, std::span<const std::byte> Bytes) {
  std::FILE* F = m_File.get();
  if (std::fseek(F, static_cast<long>(Offset), SEEK_SET) != 0) return Result::WriteFailed;
  if (!Bytes.empty() && std::fwrite(Bytes.data(), 1, Bytes.size(), F) != Bytes.size())
    return Result::WriteFailed;
  return Result::Ok;
}

std::vector<std::byte> AviFile::BuildHeaders() const {
  const std::uint32_t Frames = FrameCount();
  const std::uint32_t BufferSize = std::max(m_Info.SuggestedBufferSize, m_LargestSample);
  const FrameRect& R = m_Info.Frame;
  // Covers data, the idx1 header and one entry per frame. The RIFF size field then leaves out the
  // RIFF chunk's own 8 bytes.
  const std::uint64_t FileSize =
      m_DataEnd + ChunkHeaderSize + std::uint64_t{Frames} * IndexEntrySize;
  // Everything between the RIFF and movi list headers, less hdrl's own 'LIST' and size.
  const std::uint32_t HdrlSize = HeaderSize() - 3 * ListHeaderSize + 4;

  ByteWriter W;
  W.U32(FccRiff);
  W.U32(static_cast<std::uint32_t>(FileSize - ChunkHeaderSize));
  W.U32(FccAvi);
  W.U32(FccList);
  W.U32(HdrlSize);
  W.U32(FccHdrl);

  W.U32(FccAvih);
  W.U32(MainHeaderSize);
  // Microseconds per frame; for example, Scale 1 and Rate 30 give 33333.
  W.U32(static_cast<std::uint32_t>(1000000ull * m_Info.Scale / m_Info.Rate));  // µs per frame
  // The buffer size times frames per second, clamped to 32 bits; for example, a 1000-byte buffer
  // at 30 fps gives 30000.
  W.U32(static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{BufferSize} * m_Info.Rate / m_Info.Scale,
                              std::numeric_limits<std::uint32_t>::max())));  // max bytes/s
  W.U32(0);                                                                  // padding granularity
  W.U32(MainFlagHasIndex);
  W.U32(Frames);
  W.U32(0);  // initial frames
  // The stream count is 1 or 0.
  W.U32(m_HasStream ? 1 : 0);
  W.U32(BufferSize);
  // Frame width and height come from the rectangle, which validation keeps non-negative.
  W.U32(static_cast<std::uint32_t>(R.Right - R.Left));
  W.U32(static_cast<std::uint32_t>(R.Bottom - R.Top));
  W.Zeros(16);  // reserved

  if (m_HasStream) {
    W.U32(FccList);
    // The size counts the 'strl' type FourCC, the strh chunk and the padded strf chunk.
    W.U32(4 + ChunkHeaderSize + StreamHeaderSize + ChunkHeaderSize + Padded(m_Format.size()));
    W.U32(FccStrl);
    W.U32(FccStrh);
    W.U32(StreamHeaderSize);
    W.U32(m_Info.Type);
    // The handler is always DIB, whatever StreamInfo.Handler asked for.
    W.U32(HandlerUncompressed);
    W.U32(0);  // flags
    W.U16(0);  // priority
    W.U16(0);  // language
    W.U32(0);  // initial frames
    W.U32(m_Info.Scale);
    W.U32(m_Info.Rate);
    W.U32(0);  // start
    W.U32(Frames);
    W.U32(BufferSize);
    // The default quality of -1 is stored as 0xFFFFFFFF.
    W.U32(static_cast<std::uint32_t>(m_Info.Quality));
    W.U32(0);  // sample size: varies (empty slots)
    // Edges were checked to fit 16 bits, so the truncation keeps their value as two's complement.
    W.U16(static_cast<std::uint16_t>(R.Left));
    W.U16(static_cast<std::uint16_t>(R.Top));
    W.U16(static_cast<std::uint16_t>(R.Right));
    W.U16(static_cast<std::uint16_t>(R.Bottom));
    W.U32(FccStrf);
    // The size field holds the unpadded format length; the pad byte follows.
    W.U32(static_cast<std::uint32_t>(m_Format.size()));
    W.Raw(m_Format);
    W.Zeros(m_Format.size() & 1);
  }

  W.U32(FccList);
  // The movi list size counts its 'movi' FourCC plus all chunks. For example, with headers ending
  // at 224 and data ending at 1000, it is 780.
  W.U32(static_cast<std::uint32_t>(m_DataEnd - HeaderSize() + 4));
  W.U32(FccMovi);
  return std::move(W.Bytes);
}

// Writes one 16-byte entry per chunk, in write order, with the offsets recorded by AppendChunk.
std::vector<std::byte> AviFile::BuildIndex() const {
  ByteWriter W;
  W.U32(FccIdx1);
  W.U32(static_cast<std::uint32_t>(m_Index.size() * IndexEntrySize));
  for (const IndexEntry& E : m_Index) {
    W.U32(FccFrameChunk);
    // Empty slots are drop frames: players keep showing the previous picture.
    W.U32(E.Size != 0 ? IndexFlagKeyFrame : 0);
    W.U32(E.Offset);
    W.U32(E.Size);
  }
  return std::move(W.Bytes);
}

}  // namespace avi
