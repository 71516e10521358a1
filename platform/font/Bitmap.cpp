/*
 * Converts Windows-1252 bytes to Unicode and implements Bitmap, a width × height grid of 32-bit
 * pixels in rows. Reads outside the grid return 0, and blendWhite lightens a pixel's colour bytes
 * by a coverage value while leaving its top byte alone.
 */
#include <array>

#include "platform/font/Font.h"

namespace font {

namespace {

// 0x80–0x9F of Windows-1252; the undefined five keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char32_t Windows1252ToUnicode(std::uint8_t byte) {
  // Bytes outside 0x80–0x9F map to the same code point, as in Latin-1.
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

Bitmap::Bitmap(int width, int height, std::uint32_t fill) {
  // A non-positive width or height leaves the members at their defaults, with no pixels.
  if (width <= 0 || height <= 0) return;
  m_width = width;
  m_height = height;
  m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

std::uint32_t Bitmap::pixel(int x, int y) const {
  // Out-of-range coordinates read as 0 rather than touching the vector.
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

void Bitmap::blendWhite(int x, int y, std::uint8_t coverage) {
  // Out-of-range writes and zero coverage change nothing.
  if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage == 0) return;
  std::uint32_t& p = m_pixels[static_cast<std::size_t>(y) * m_width + x];
  std::uint32_t out = p & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t c = (p >> shift) & 0xFF;
    // c + coverage × (255 − c) / 255, rounded: a glyph spilling over a neighbour only lightens it.
    const std::uint32_t blended = c + ((255 - c) * coverage + 127) / 255;
    out |= blended << shift;
  }
  p = out;
}

}  // namespace font
