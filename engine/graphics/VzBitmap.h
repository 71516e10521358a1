// An in-memory 32-bit bitmap: the picture type textures can be made from. It leaves the engine
// only as a BMP file image, which is how texture loading takes it in.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/VzColor.h"

class TVzBitmap {
 public:
  TVzBitmap() = default;
  // Every pixel starts as Fill.
  TVzBitmap(int Width, int Height, TVzColor Fill = {});

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  bool Empty() const { return m_Pixels.empty(); }

  // Outside the bitmap reads transparent black and writes nothing.
  TVzColor Pixel(int X, int Y) const;
  void SetPixel(int X, int Y, TVzColor Color);
  // Rows top first, Width pixels each.
  const std::vector<TVzColor>& Pixels() const { return m_Pixels; }

  // A 32-bit BMP file image (bottom-up rows, alpha in the fourth byte); empty for an empty bitmap.
  std::vector<std::uint8_t> SaveToBmp() const;

 private:
  bool Contains(int X, int Y) const { return X >= 0 && Y >= 0 && X < m_Width && Y < m_Height; }

  int m_Width = 0;
  int m_Height = 0;
  std::vector<TVzColor> m_Pixels;
};
