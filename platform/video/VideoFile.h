// Reading a video file: its first video stream's size and duration, frames decoded in order into
// 32-bit BGRA (the X8R8G8B8 layout) with presentation times, and a seek back to the start.
// Files come from outside: every failure is a status, never a crash or an unbounded allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace video {

// Times are in 100-ns units.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Larger pictures are refused before anything is allocated for them.
constexpr std::uint32_t kMaxFrameSide = 4096;

enum class Status : std::uint8_t {
  Ok,
  OpenFailed,     // missing, unreadable or not a container the reader accepts
  NoVideoStream,  // no video stream, or one without a size
  NoDecoder,      // the stream's codec cannot be decoded here
  TooLarge,       // a side beyond kMaxFrameSide
  EndOfStream,    // every frame has been read
  DecodeFailed,   // the data is broken beyond skipping
  SeekFailed,
  WriteFailed,   // encoder only
  InvalidState,  // the object is not open (or already finished)
};

// One decoded picture: Width × Height pixels, rows Pitch bytes apart, bytes B, G, R, A.
struct Frame {
  std::vector<std::uint8_t> Pixels;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t Pitch = 0;
  std::int64_t Time = 0;  // from the start of the stream
  bool HasTime = false;   // false when the container carried no time for it

  // Sizes the buffer once; reusing the frame for later pictures of that size allocates nothing.
  void Resize(std::uint32_t NewWidth, std::uint32_t NewHeight);
  std::uint32_t PixelAt(std::uint32_t X, std::uint32_t Y) const;  // 0xAARRGGBB
};

class VideoFile {
 public:
  VideoFile();
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // The path is always taken as a local file name, and the container may not open anything else.
  Status Open(const std::string& Path);
  void Close();
  bool IsOpen() const;

  std::uint32_t Width() const;
  std::uint32_t Height() const;
  std::int64_t Duration() const;       // 0 when the container does not say
  std::int64_t FrameInterval() const;  // from the stream's frame rate; 0 when unknown

  // The next picture, converted to the opened size. EndOfStream once all are read.
  Status ReadFrame(Frame& Out);
  Status SeekToStart();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace video
