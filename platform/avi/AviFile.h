// Writer of AVI 1.0 (RIFF 'AVI ') files with one uncompressed video stream, shaped like the
// desktop's AVIFile calls: open, create the stream, set its format, write samples, close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace avi {

enum class Result : std::uint8_t {
  Ok,
  CannotCreate,     // the file could not be opened for writing
  WriteFailed,      // the file system refused a write or seek
  FileTooLarge,     // the write would take the file past the AVI 1.0 limit
  InvalidArgument,  // a parameter is out of range
  InvalidState,     // the call does not fit the file's state (not open, no stream, …)
};

constexpr bool Succeeded(Result R) { return R == Result::Ok; }

constexpr std::uint32_t MakeFourCC(char A, char B, char C, char D) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(A)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(B)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(C)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(D)) << 24;
}

constexpr std::uint32_t StreamTypeVideo = MakeFourCC('v', 'i', 'd', 's');
// Handler stored for every stream: samples are kept as uncompressed device-independent bitmaps.
constexpr std::uint32_t HandlerUncompressed = MakeFourCC('D', 'I', 'B', ' ');
// AVI 1.0 readers address the file with 32-bit offsets; the usual cap keeps well inside them.
constexpr std::uint64_t MaxFileSize = std::uint64_t{1} << 30;
constexpr std::size_t BitmapInfoHeaderSize = 40;

struct FrameRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct StreamInfo {
  std::uint32_t Type = StreamTypeVideo;
  // Requested codec; accepted but not stored (see HandlerUncompressed).
  std::uint32_t Handler = 0;
  std::uint32_t Scale = 1;  // Rate / Scale = samples per second
  std::uint32_t Rate = 30;
  std::uint32_t SuggestedBufferSize = 0;
  std::int32_t Quality = -1;  // 0..10000, or -1 for the default
  FrameRect Frame;            // each edge within -32768..32767
};

// One AVI file being written. Destroying an open file closes it (headers and index included).
class AviFile {
 public:
  AviFile() = default;
  ~AviFile();
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  // Creates the file, or truncates an existing one.
  Result Open(const std::filesystem::path& FileName);
  // The single video stream of the file; only Type 'vids' is accepted.
  Result CreateStream(const StreamInfo& Info);
  // The stream's BITMAPINFOHEADER (plus an optional palette), as bytes. Fixed once a sample is
  // written, since the headers' room is laid out then.
  Result SetFormat(std::span<const std::byte> Format);
  // Writes one sample at Position (frame index, not below the frames written so far). Slots
  // skipped over become empty samples so every frame keeps its time Position × Scale / Rate.
  Result Write(std::int64_t Position, std::span<const std::byte> Sample);
  // Writes the headers and the index and closes the file; the file is closed even on failure.
  Result Close();

  bool IsOpen() const { return m_File != nullptr; }
  std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(m_Index.size()); }

 private:
  struct FileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
  };
  struct IndexEntry {
    std::uint32_t Offset;  // of the chunk, from the 'movi' FourCC
    std::uint32_t Size;
  };

  std::uint32_t HeaderSize() const;
  std::vector<std::byte> BuildHeaders() const;
  std::vector<std::byte> BuildIndex() const;
  void LayOutData();
  Result AppendChunk(std::span<const std::byte> Data);
  Result WriteAt(std::uint64_t Offset, std::span<const std::byte> Bytes);
  std::uint64_t ProjectedFileSize(std::uint64_t MoreChunks, std::uint64_t MoreData) const;

  std::unique_ptr<std::FILE, FileCloser> m_File;
  bool m_HasStream = false;
  StreamInfo m_Info;
  std::vector<std::byte> m_Format;
  bool m_DataLaidOut = false;   // the header's room is fixed and samples follow it
  std::uint64_t m_DataEnd = 0;  // end of the last sample chunk
  std::uint32_t m_LargestSample = 0;
  std::vector<IndexEntry> m_Index;
};

}  // namespace avi
