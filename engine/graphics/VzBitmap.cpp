/*
 * Stores a picture as top-first rows of TVzColor, with out-of-range pixel access ignored. It
 * serialises to an uncompressed 32-bit BMP: a 14-byte file header, a 40-byte info header, then the
 * pixels.
 */
#include "engine/graphics/VzBitmap.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Little-endian writers: Put16 emits the low byte first and Put32 the low half first, as BMP
// headers require.
void Put16(std::vector<std::uint8_t>& Out, std::uint32_t V) {
  Out.push_back(static_cast<std::uint8_t>(V));
  Out.push_back(static_cast<std::uint8_t>(V >> 8));
}
void Put32(std::vector<std::uint8_t>& Out, std::uint32_t V) {
  Put16(Out, V & 0xFFFF);
  Put16(Out, V >> 16);
}

}  // namespace

TVzBitmap::TVzBitmap(int Width, int Height, TVzColor Fill) {
  // A non-positive dimension leaves the bitmap empty with both sizes 0.
  if (Width <= 0 || Height <= 0) return;
  m_Width = Width;
  m_Height = Height;
  m_Pixels.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), Fill);
}

TVzColor TVzBitmap::Pixel(int X, int Y) const {
  if (!Contains(X, Y)) return {};
  // Row-major index; e.g. in a 4-wide bitmap pixel (1, 2) is element 9.
  return m_Pixels[static_cast<std::size_t>(Y) * m_Width + X];
}

void TVzBitmap::SetPixel(int X, int Y, TVzColor Color) {
  if (!Contains(X, Y)) return;
  m_Pixels[static_cast<std::size_t>(Y) * m_Width + X] = Color;
}

std::vector<std::uint8_t> TVzBitmap::SaveToBmp() const {
  std::vector<std::uint8_t> out;
  if (Empty()) return out;
  // Four bytes per pixel keep every row a multiple of 4, so no row padding is needed; e.g. 3x2
  // gives 24 image bytes and a 78-byte file.
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(m_Pixels.size() * 4);
  const std::uint32_t offBits = kFileHeaderBytes + kInfoHeaderBytes;
  out.reserve(offBits + imageBytes);
  // File header.
  Put16(out, 0x4D42);  // "BM"
  Put32(out, offBits + imageBytes);
  Put32(out, 0);
  Put32(out, offBits);
  // Info header: 32 bits per pixel, uncompressed, rows bottom-up.
  Put32(out, kInfoHeaderBytes);
  Put32(out, static_cast<std::uint32_t>(m_Width));
  Put32(out, static_cast<std::uint32_t>(m_Height));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // A positive height in the header means bottom-up rows, so the last stored row is written first.
  for (int y = m_Height - 1; y >= 0; --y) {
    const TVzColor* row = &m_Pixels[static_cast<std::size_t>(y) * m_Width];
    for (int x = 0; x < m_Width; ++x) {
      // BMP stores each 32-bit pixel as blue, green, red, then alpha.
      out.push_back(row[x].b);
      out.push_back(row[x].g);
      out.push_back(row[x].r);
      out.push_back(row[x].a);
    }
  }
  return out;
}
