/*
 * Converts between 4×4 blocks of the DXT1 to DXT5 formats and RGBA8 pixels, one block at a time or
 * over whole surfaces. Decoding builds a palette from two 565 colour endpoints and looks up each
 * pixel's 2-bit index. For DXT2 to DXT5 it also reads an 8-byte alpha half stored before the
 * colour half. Encoding fits the colour endpoints along the principal axis of the block's colours
 * and picks the nearest palette entry for each pixel; alpha endpoints come from the block's
 * minimum and maximum. The surface loops walk blocks row by row, trimming edge blocks on decode
 * and padding them on encode.
 */
#include "platform/gpu/Dxt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace gpu {
namespace {

bool IsDxt(Format f) {
  return f == Format::Dxt1 || f == Format::Dxt2 || f == Format::Dxt3 || f == Format::Dxt4 ||
         f == Format::Dxt5;
}
// DXT1 blocks hold colour only, in 8 bytes. Every other format here adds an 8-byte alpha half.
std::size_t BlockSize(Format f) { return f == Format::Dxt1 ? 8 : 16; }

// Little-endian read: bytes 0x34, 0x12 give 0x1234.
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void Write16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

using Color = std::array<int, 3>;

Color Expand565(std::uint16_t c) {
  // Widens 5- and 6-bit channels by repeating their top bits, so the full range maps to 0 through
  // 255. Red 31 gives 248 | 7 = 255, and 0 stays 0.
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

std::uint16_t Pack565(float r, float g, float b) {
  // Rounds to the nearest step and clamps. For example, 128 in a 5-bit channel gives lround(15.56)
  // = 16.
  const auto q = [](float v, int max) {
    return std::clamp(static_cast<int>(std::lround(v / 255.0f * max)), 0, max);
  };
  return static_cast<std::uint16_t>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

// The four palette entries (rgba) of a colour block; `threeColor` selects DXT1's transparent mode.
void ColorPalette(std::uint16_t c0, std::uint16_t c1, bool threeColor, std::uint8_t pal[4][4]) {
  const Color a = Expand565(c0), b = Expand565(c1);
  for (int k = 0; k < 3; ++k) {
    pal[0][k] = static_cast<std::uint8_t>(a[k]);
    pal[1][k] = static_cast<std::uint8_t>(b[k]);
    // Transparent mode: a midpoint entry plus a black entry that has alpha 0.
    if (threeColor) {
      pal[2][k] = static_cast<std::uint8_t>((a[k] + b[k]) / 2);
      pal[3][k] = 0;
    } else {
      // Four-colour mode places entries at thirds; endpoints 255 and 0 give 170 and 85.
      pal[2][k] = static_cast<std::uint8_t>((2 * a[k] + b[k]) / 3);
      pal[3][k] = static_cast<std::uint8_t>((a[k] + 2 * b[k]) / 3);
    }
  }
  pal[0][3] = pal[1][3] = pal[2][3] = 255;
  pal[3][3] = threeColor ? 0 : 255;
}

void DecodeColor(const std::uint8_t* block, bool dxt1, std::uint8_t out[64]) {
  const std::uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  std::uint8_t pal[4][4];
  // Only DXT1 has the transparent mode, selected when c0 <= c1. The colour halves of DXT2 to DXT5
  // always decode with four colours.
  ColorPalette(c0, c1, dxt1 && c0 <= c1, pal);
  for (int i = 0; i < 16; ++i) {
    // Each row of four pixels takes one byte, with the leftmost pixel in the lowest two bits.
    const int idx = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
    std::memcpy(out + 4 * i, pal[idx], 4);
  }
}

void AlphaPalette(std::uint8_t a0, std::uint8_t a1, std::uint8_t pal[8]) {
  pal[0] = a0;
  pal[1] = a1;
  // With a0 > a1 there are six interpolated entries; otherwise four, plus fixed 0 and 255. For a0
  // = 255 and a1 = 0, pal[2] = 1530 / 7 = 218 and pal[7] = 36.
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) pal[i + 1] = static_cast<std::uint8_t>(((7 - i) * a0 + i * a1) / 7);
  } else {
    for (int i = 1; i < 5; ++i) pal[i + 1] = static_cast<std::uint8_t>(((5 - i) * a0 + i * a1) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
}

std::uint64_t Read48(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Six bytes, little-endian, fill 48 bits holding sixteen 3-bit indices with pixel 0 lowest.
  for (int i = 5; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void DecodeInterpolatedAlpha(const std::uint8_t* block, std::uint8_t out[64]) {
  std::uint8_t pal[8];
  AlphaPalette(block[0], block[1], pal);
  const std::uint64_t bits = Read48(block + 2);
  for (int i = 0; i < 16; ++i) out[4 * i + 3] = pal[(bits >> (3 * i)) & 7];
}

void DecodeExplicitAlpha(const std::uint8_t* block, std::uint8_t out[64]) {
  // Two 4-bit alphas per byte, low nibble first. Multiplying by 17 maps 15 to 255 and 8 to 136.
  for (int i = 0; i < 16; ++i)
    out[4 * i + 3] = static_cast<std::uint8_t>(((block[i / 2] >> (4 * (i % 2))) & 15) * 17);
}

// ---- Encoding ---------------------------------------------------------------------------------

int Distance(const std::uint8_t* a, const std::uint8_t* b) {
  // Squared RGB distance; alpha plays no part in choosing a colour index.
  int d = 0;
  for (int k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// Endpoints along the principal axis of the colours taken into account.
void FitEndpoints(const std::uint8_t rgba[64], const bool use[16], float lo[3], float hi[3]) {
  // The mean and covariance are taken only over pixels whose use flag is set.
  float mean[3] = {0, 0, 0};
  int n = 0;
  for (int i = 0; i < 16; ++i)
    if (use[i]) {
      for (int k = 0; k < 3; ++k) mean[k] += rgba[4 * i + k];
      ++n;
    }
  // With no usable pixels (a DXT1 block with every alpha below 128) both endpoints are black.
  if (n == 0) {
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = 0;
    return;
  }
  for (float& m : mean) m /= static_cast<float>(n);
  float cov[6] = {0, 0, 0, 0, 0, 0};  // xx xy xz yy yz zz
  for (int i = 0; i < 16; ++i) {
    if (!use[i]) continue;
    const float d[3] = {rgba[4 * i] - mean[0], rgba[4 * i + 1] - mean[1],
                        rgba[4 * i + 2] - mean[2]};
    cov[0] += d[0] * d[0];
    cov[1] += d[0] * d[1];
    cov[2] += d[0] * d[2];
    cov[3] += d[1] * d[1];
    cov[4] += d[1] * d[2];
    cov[5] += d[2] * d[2];
  }
  // Power iteration from (1, 1, 1): repeated multiplication by the covariance turns the axis
  // towards the dominant direction, rescaled each round by its largest component. For a flat block
  // the covariance is zero, so the loop stops at once and both endpoints come out as the mean.
  float axis[3] = {1, 1, 1};
  for (int it = 0; it < 8; ++it) {
    const float v[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                        cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                        cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
    const float len = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    if (len < 1e-6f) break;
    for (int k = 0; k < 3; ++k) axis[k] = v[k] / len;
  }
  // Extent of the used pixels' projections onto the axis, measured from the mean.
  float tmin = 1e30f, tmax = -1e30f;
  for (int i = 0; i < 16; ++i) {
    if (!use[i]) continue;
    float t = 0;
    for (int k = 0; k < 3; ++k) t += (rgba[4 * i + k] - mean[k]) * axis[k];
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  const float len2 =
      axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];  // >= 1: max component is ±1
  for (int k = 0; k < 3; ++k) {
    // Maps each extreme projection back to a colour on the line, mean + t / len2 · axis, clamped
    // to the byte range.
    lo[k] = std::clamp(mean[k] + tmin / len2 * axis[k], 0.0f, 255.0f);
    hi[k] = std::clamp(mean[k] + tmax / len2 * axis[k], 0.0f, 255.0f);
  }
}

void EncodeColor(const std::uint8_t rgba[64], bool dxt1, std::uint8_t* block) {
  bool transparent[16], use[16];
  bool anyTransparent = false;
  for (int i = 0; i < 16; ++i) {
    // Only DXT1 treats pixels with alpha below 128 as transparent. They are left out of the fit
    // and always get index 3.
    transparent[i] = dxt1 && rgba[4 * i + 3] < 128;
    use[i] = !transparent[i];
    anyTransparent |= transparent[i];
  }
  float lo[3], hi[3];
  FitEndpoints(rgba, use, lo, hi);
  // The high end goes into c0 first, so opaque blocks usually need no swap.
  std::uint16_t c0 = Pack565(hi[0], hi[1], hi[2]);
  std::uint16_t c1 = Pack565(lo[0], lo[1], lo[2]);
  // Four-colour mode needs c0 > c1, the transparent mode c0 <= c1.
  if (anyTransparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  // An opaque DXT1 block whose endpoints pack to the same value still lands in three-colour mode.
  // The search below then stays on entries 0 to 2, so no opaque pixel gets the transparent index.
  const bool threeColor = dxt1 && c0 <= c1;
  std::uint8_t pal[4][4];
  ColorPalette(c0, c1, threeColor, pal);
  Write16(block, c0);
  Write16(block + 2, c1);
  for (int i = 0; i < 16; ++i) {
    int best = 0;
    if (transparent[i]) {
      best = 3;
    } else {
      int bestD = 1 << 30;
      // In three-colour mode index 3 is reserved for transparent pixels, so opaque ones search
      // only the first three entries.
      for (int k = 0; k < (threeColor ? 3 : 4); ++k) {
        const int d = Distance(rgba + 4 * i, pal[k]);
        if (d < bestD) bestD = d, best = k;
      }
    }
    // Each row byte is zeroed at its first pixel before the indices are OR-ed in.
    if (i % 4 == 0) block[4 + i / 4] = 0;
    block[4 + i / 4] = static_cast<std::uint8_t>(block[4 + i / 4] | best << (2 * (i % 4)));
  }
}

void EncodeExplicitAlpha(const std::uint8_t rgba[64], std::uint8_t* block) {
  for (int i = 0; i < 8; ++i) {
    // Rounds 0 to 255 onto 0 to 15; 128 gives 2047 / 255 = 8.
    const int a0 = (rgba[4 * (2 * i) + 3] * 15 + 127) / 255;
    const int a1 = (rgba[4 * (2 * i + 1) + 3] * 15 + 127) / 255;
    block[i] = static_cast<std::uint8_t>(a0 | a1 << 4);
  }
}

void EncodeInterpolatedAlpha(const std::uint8_t rgba[64], std::uint8_t* block) {
  std::uint8_t amin = 255, amax = 0;
  for (int i = 0; i < 16; ++i) {
    amin = std::min(amin, rgba[4 * i + 3]);
    amax = std::max(amax, rgba[4 * i + 3]);
  }
  // Writing the maximum first gives a0 > a1, and so the eight-value palette, whenever alpha
  // varies. A flat block falls into the six-value palette, where entry 0 already matches every
  // pixel exactly.
  block[0] = amax;
  block[1] = amin;
  std::uint8_t pal[8];
  AlphaPalette(amax, amin, pal);
  std::uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0, bestD = 1 << 30;
    for (int k = 0; k < 8; ++k) {
      const int d = std::abs(rgba[4 * i + 3] - pal[k]);
      if (d < bestD) bestD = d, best = k;
    }
    // 3 bits per pixel, pixel 0 lowest, later stored as six little-endian bytes.
    bits |= static_cast<std::uint64_t>(best) << (3 * i);
  }
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

void DecodeDxtBlock(Format format, const std::uint8_t* block, std::uint8_t rgba[64]) {
  switch (format) {
    case Format::Dxt1: DecodeColor(block, true, rgba); break;
    case Format::Dxt2:
    case Format::Dxt3:
      // Colour is decoded first because it writes alpha 255 into every pixel. The alpha half then
      // overwrites that alpha.
      DecodeColor(block + 8, false, rgba);
      DecodeExplicitAlpha(block, rgba);
      break;
    case Format::Dxt4:
    case Format::Dxt5:
      DecodeColor(block + 8, false, rgba);
      DecodeInterpolatedAlpha(block, rgba);
      break;
    // Unknown formats decode to transparent black; EncodeDxtBlock writes nothing for them.
    default: std::memset(rgba, 0, 64); break;
  }
}

void EncodeDxtBlock(Format format, const std::uint8_t rgba[64], std::uint8_t* block) {
  switch (format) {
    case Format::Dxt1: EncodeColor(rgba, true, block); break;
    case Format::Dxt2:
    case Format::Dxt3:
      EncodeExplicitAlpha(rgba, block);
      EncodeColor(rgba, false, block + 8);
      break;
    case Format::Dxt4:
    case Format::Dxt5:
      EncodeInterpolatedAlpha(rgba, block);
      EncodeColor(rgba, false, block + 8);
      break;
    default: break;
  }
}

bool DecodeDxt(Format format, const std::uint8_t* blocks, std::size_t pitch, std::uint32_t width,
               std::uint32_t height, std::uint8_t* rgba, std::size_t rgbaPitch) {
  if (!IsDxt(format)) return false;
  const std::size_t bs = BlockSize(format);
  std::uint8_t px[64];
  for (std::uint32_t by = 0; by < height; by += 4) {
    // One block row covers four pixel rows, so block row by / 4 starts at that many pitches.
    const std::uint8_t* row = blocks + (by / 4) * pitch;
    for (std::uint32_t bx = 0; bx < width; bx += 4) {
      DecodeDxtBlock(format, row + (bx / 4) * bs, px);
      // Edge blocks copy only pixels inside width and height. A width of 6 copies 4 columns, then
      // 2.
      for (std::uint32_t y = 0; y < 4 && by + y < height; ++y) {
        const std::uint32_t n = std::min<std::uint32_t>(4, width - bx);
        std::memcpy(rgba + (by + y) * rgbaPitch + bx * 4, px + 16 * y, 4 * n);
      }
    }
  }
  return true;
}

bool EncodeDxt(Format format, const std::uint8_t* rgba, std::size_t rgbaPitch, std::uint32_t width,
               std::uint32_t height, std::uint8_t* blocks, std::size_t pitch) {
  if (!IsDxt(format)) return false;
  const std::size_t bs = BlockSize(format);
  std::uint8_t px[64];
  for (std::uint32_t by = 0; by < height; by += 4) {
    std::uint8_t* row = blocks + (by / 4) * pitch;
    for (std::uint32_t bx = 0; bx < width; bx += 4) {
      // Partial blocks repeat their edge pixels so the fit ignores the missing ones.
      for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
          // For example, with width 6 the block at bx 4 reads columns 4, 5, 5, 5.
          const std::uint32_t sx = std::min(bx + x, width - 1), sy = std::min(by + y, height - 1);
          std::memcpy(px + 4 * (4 * y + x), rgba + sy * rgbaPitch + sx * 4, 4);
        }
      EncodeDxtBlock(format, px, row + (bx / 4) * bs);
    }
  }
  return true;
}

}  // namespace gpu
