// Writes a short video from BGRA pictures, so that tests make their own files. The container
// follows the file extension (".avi", ".mkv", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/video/VideoFile.h"

namespace video {

enum class Codec : std::uint8_t {
  Mpeg4,  // MPEG-4 part 2, 4:2:0: colours come back within the codec's tolerance
  Ffv1,   // lossless RGB: colours come back exactly
};

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();  // finishes the file if Finish was not called
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Even sizes suit every codec. Frames are 1 / FramesPerSecond apart.
  Status Create(const std::string& Path, std::uint32_t Width, std::uint32_t Height,
                int FramesPerSecond, Codec Kind);
  // One picture of the created size, rows Pitch bytes apart, bytes B, G, R, (unused).
  Status WriteFrame(const std::uint8_t* Pixels, std::uint32_t Pitch);
  // Flushes the encoder and writes the trailer; the encoder is closed afterwards.
  Status Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace video
