// Short videos written by the tests themselves: solid colours that change on whole seconds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/VideoEncoder.h"

namespace video_test {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// Per whole second of the video, its colour (0xRRGGBB); the clip lasts Frames / Fps seconds.
struct SolidClip {
  std::uint32_t Width = 48;
  std::uint32_t Height = 32;
  int Fps = 10;
  int Frames = 15;
  std::vector<std::uint32_t> ColourPerSecond{kRed, kGreen};
  video::Codec Kind = video::Codec::Ffv1;

  std::uint32_t ColourOfFrame(int Index) const {
    const std::size_t Second = static_cast<std::size_t>(Index / Fps);
    return ColourPerSecond[std::min(Second, ColourPerSecond.size() - 1)];
  }
};

inline std::string TestFilePath(const std::string& Name) {
  return std::string(VZ_TEST_DATA_DIR) + "/" + Name;
}

// Writes the clip to Path; fails the test when the encoder refuses.
inline void WriteClip(const std::string& Path, const SolidClip& Clip) {
  video::VideoEncoder Encoder;
  ASSERT_EQ(Encoder.Create(Path, Clip.Width, Clip.Height, Clip.Fps, Clip.Kind), video::Status::Ok)
      << Path;
  std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(Clip.Width) * Clip.Height * 4);
  for (int Index = 0; Index < Clip.Frames; ++Index) {
    const std::uint32_t Colour = Clip.ColourOfFrame(Index);
    for (std::size_t P = 0; P < Pixels.size(); P += 4) {
      Pixels[P] = static_cast<std::uint8_t>(Colour);
      Pixels[P + 1] = static_cast<std::uint8_t>(Colour >> 8);
      Pixels[P + 2] = static_cast<std::uint8_t>(Colour >> 16);
      Pixels[P + 3] = 0xFF;
    }
    ASSERT_EQ(Encoder.WriteFrame(Pixels.data(), Clip.Width * 4), video::Status::Ok);
  }
  ASSERT_EQ(Encoder.Finish(), video::Status::Ok);
}

// Largest difference of the red, green and blue channels.
inline int RgbDistance(std::uint32_t A, std::uint32_t B) {
  int Worst = 0;
  for (int Shift = 0; Shift < 24; Shift += 8) {
    Worst = std::max(Worst, std::abs(static_cast<int>((A >> Shift) & 0xFF) -
                                     static_cast<int>((B >> Shift) & 0xFF)));
  }
  return Worst;
}

}  // namespace video_test
