/*
 * Checks DecodeDxtBlock against hand-built blocks whose expected pixels are worked out by hand,
 * then checks the encoders by encoding and decoding again. ColorBlock builds the 8-byte colour
 * part of a block, and DXT3 and DXT5 cases put their alpha part in front of it. A decoded block is
 * 16 pixels of four bytes, read back with At as R, G, B, A. The surface tests run EncodeDxt and
 * DecodeDxt with explicit byte pitches for the pixels and for a row of blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/gpu/Dxt.h"

namespace gpu {
namespace {

using Pixel = std::array<int, 4>;
// Reads pixel i, 0 to 15 in row order, of a decoded block as R, G, B, A.
Pixel At(const std::uint8_t* rgba, int i) {
  return {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
}

// A colour block: endpoints, then the four index rows.
std::vector<std::uint8_t> ColorBlock(std::uint16_t c0, std::uint16_t c1, std::uint8_t row0) {
  // Endpoints are stored low byte first; only the first index row is set, so pixels 4 to 15 use
  // index 0.
  return {static_cast<std::uint8_t>(c0),
          static_cast<std::uint8_t>(c0 >> 8),
          static_cast<std::uint8_t>(c1),
          static_cast<std::uint8_t>(c1 >> 8),
          row0,
          0,
          0,
          0};
}

TEST(ImageDxt, Dxt1FourColourModeWhenColor0IsGreater) {
  // Red 0xF800 above blue 0x001F selects four colours; the row byte holds two bits per pixel from
  // the low end, giving pixels 0 to 3 the indices 0 to 3.
  const auto block = ColorBlock(0xF800, 0x001F, 0b11100100);  // indices 0, 1, 2, 3
  std::uint8_t px[64];
  DecodeDxtBlock(Format::Dxt1, block.data(), px);
  EXPECT_EQ(At(px, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(px, 1), (Pixel{0, 0, 255, 255}));
  // Index 2 is two thirds of colour0 plus one third of colour1: 255 × 2 / 3 = 170 red and 85 blue.
  EXPECT_EQ(At(px, 2), (Pixel{170, 0, 85, 255}));
  EXPECT_EQ(At(px, 3), (Pixel{85, 0, 170, 255}));
  // Pixel 15 lies in a zero index row, so it takes colour0.
  EXPECT_EQ(At(px, 15), (Pixel{255, 0, 0, 255}));
}

TEST(ImageDxt, Dxt1ThreeColourModeHasTransparentBlack) {
  // The same endpoints swapped put colour0 below colour1, the three-colour mode.
  const auto block = ColorBlock(0x001F, 0xF800, 0b11100100);
  std::uint8_t px[64];
  DecodeDxtBlock(Format::Dxt1, block.data(), px);
  // Index 2 is now the midpoint, 255 / 2 rounded down to 127, and index 3 is transparent black.
  EXPECT_EQ(At(px, 2), (Pixel{127, 0, 127, 255}));
  EXPECT_EQ(At(px, 3), (Pixel{0, 0, 0, 0}));
  // Equal endpoints are the three-colour mode too.
  DecodeDxtBlock(Format::Dxt1, ColorBlock(0x07E0, 0x07E0, 0b11000000).data(), px);
  EXPECT_EQ(At(px, 3), (Pixel{0, 0, 0, 0}));
}

TEST(ImageDxt, Dxt3ExplicitAlphaAndAlwaysFourColours) {
  // Four bits of alpha per pixel, low nibble first, so pixel i holds i; each 4-bit value n expands
  // to n × 17, from 0 to 255.
  std::vector<std::uint8_t> block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  const auto color = ColorBlock(0x001F, 0xF800, 0b11100100);  // color0 < color1: still four colours
  block.insert(block.end(), color.begin(), color.end());
  std::uint8_t px[64];
  DecodeDxtBlock(Format::Dxt3, block.data(), px);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(px[4 * i + 3], i * 17);
  // Index 3 still gives the four-colour blend, now with alpha 3 × 17 = 51.
  EXPECT_EQ(At(px, 3), (Pixel{170, 0, 85, 51}));
}

TEST(ImageDxt, Dxt5AlphaModes) {
  // Eight-value mode (a0 > a1): indices 0..7 of the first pixels.
  std::vector<std::uint8_t> block = {255, 0};
  // Alpha endpoints are 255 and 0, followed by 48 bits of 3-bit indices; pixel i gets index i for
  // i below 8 and index 0 after.
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t(i) << (3 * i);
  for (int i = 0; i < 6; ++i) block.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  const auto color = ColorBlock(0xFFFF, 0x0000, 0);
  block.insert(block.end(), color.begin(), color.end());
  std::uint8_t px[64];
  DecodeDxtBlock(Format::Dxt5, block.data(), px);
  // Indices 2 to 7 blend the endpoints in sevenths with truncation: 255 × 6 / 7 = 218.6 gives 218,
  // and 255 × 4 / 7 = 145.7 gives 145.
  const int eight[8] = {255, 0, 218, 182, 145, 109, 72, 36};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[4 * i + 3], eight[i]) << i;
  // Six-value mode (a0 <= a1): indices 6 and 7 are 0 and 255.
  block[0] = 0;
  block[1] = 250;
  DecodeDxtBlock(Format::Dxt5, block.data(), px);
  // With a0 = 0 and a1 = 250, indices 2 to 5 step by fifths of 250, from 50 to 200.
  const int six[8] = {0, 250, 50, 100, 150, 200, 0, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[4 * i + 3], six[i]) << i;
}

// Encode → decode of smooth gradients stays within a few steps per channel.
TEST(ImageDxt, EncodeDecodeErrorBounds) {
  struct Case {
    Format format;
    int colorError, alphaError;
  };
  // Allowed worst differences per channel; DXT1 gets an opaque input below and so must keep alpha
  // exactly.
  const Case cases[] = {{Format::Dxt1, 14, 0}, {Format::Dxt3, 14, 9}, {Format::Dxt5, 14, 10}};
  constexpr int w = 16, h = 12;
  std::vector<std::uint8_t> src(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &src[(y * w + x) * 4];
      const int t = x + y;  // colours along a line per block, as smooth textures mostly are
      // t runs from 0 to 26, so no channel wraps: red reaches 234, green falls to 47, blue reaches
      // 144 and alpha 231.
      p[0] = static_cast<std::uint8_t>(t * 9);
      p[1] = static_cast<std::uint8_t>(255 - t * 8);
      p[2] = static_cast<std::uint8_t>(40 + t * 4);
      p[3] = static_cast<std::uint8_t>(y * 21);
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    std::vector<std::uint8_t> input = src;
    if (c.format == Format::Dxt1)
      for (int i = 0; i < w * h; ++i) input[4 * i + 3] = 255;
    std::vector<std::uint8_t> blocks(((w + 3) / 4) * ((h + 3) / 4) *
                                     (c.format == Format::Dxt1 ? 8 : 16));
    // Block-row pitch: 16 / 4 = 4 blocks across, 32 bytes for DXT1 and 64 for the others.
    const std::size_t pitch = blocks.size() / ((h + 3) / 4);
    ASSERT_TRUE(EncodeDxt(c.format, input.data(), w * 4, w, h, blocks.data(), pitch));
    std::vector<std::uint8_t> out(input.size());
    ASSERT_TRUE(DecodeDxt(c.format, blocks.data(), pitch, w, h, out.data(), w * 4));
    int worstColor = 0, worstAlpha = 0;
    for (int i = 0; i < w * h; ++i) {
      for (int k = 0; k < 3; ++k)
        worstColor = std::max(worstColor, std::abs(out[4 * i + k] - input[4 * i + k]));
      worstAlpha = std::max(worstAlpha, std::abs(out[4 * i + 3] - input[4 * i + 3]));
    }
    EXPECT_LE(worstColor, c.colorError);
    EXPECT_LE(worstAlpha, c.alphaError);
  }
}

TEST(ImageDxt, Dxt1EncoderKeepsCutOutAlpha) {
  std::uint8_t px[64];
  // Every third pixel, 0, 3, 6, 9, 12 and 15, is fully transparent, and decoding must give back
  // each alpha exactly.
  for (int i = 0; i < 16; ++i) {
    px[4 * i] = static_cast<std::uint8_t>(i * 16);
    px[4 * i + 1] = 100;
    px[4 * i + 2] = 50;
    px[4 * i + 3] = (i % 3 == 0) ? 0 : 255;
  }
  std::uint8_t block[8], out[64];
  EncodeDxtBlock(Format::Dxt1, px, block);
  DecodeDxtBlock(Format::Dxt1, block, out);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[4 * i + 3], px[4 * i + 3]) << i;
}

TEST(ImageDxt, PartialBlocksAtTheEdges) {
  // A 5×3 surface spans 2×1 blocks; pixels outside are neither read nor written.
  std::vector<std::uint8_t> rgba(5 * 3 * 4, 200), blocks(2 * 16), out(5 * 3 * 4 + 4, 7);
  // Source and output pitch is 5 × 4 = 20 bytes; the single block row holds two 16-byte blocks.
  ASSERT_TRUE(EncodeDxt(Format::Dxt5, rgba.data(), 20, 5, 3, blocks.data(), 32));
  ASSERT_TRUE(DecodeDxt(Format::Dxt5, blocks.data(), 32, 5, 3, out.data(), 20));
  for (int i = 0; i < 60; ++i) EXPECT_NEAR(out[i], 200, 4) << i;
  // The byte after the last pixel keeps its fill of 7, so nothing was written past the 5 × 3
  // pixels.
  EXPECT_EQ(out[60], 7);
  // A format that is not DXT is refused.
  EXPECT_FALSE(DecodeDxt(Format::A8R8G8B8, blocks.data(), 32, 5, 3, out.data(), 20));
}

}  // namespace
}  // namespace gpu
