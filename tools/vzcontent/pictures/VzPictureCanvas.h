// Pictures are painted in linear float colour on a canvas with premultiplied alpha, usually at a
// multiple of their final size, and reduced by averaging at the end: edges come out antialiased
// without any shape having to compute its own coverage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/Image.h"

struct TVzPicColor {
  float r = 0, g = 0, b = 0;
};

inline TVzPicColor operator+(TVzPicColor A, TVzPicColor B) {
  return {A.r + B.r, A.g + B.g, A.b + B.b};
}
inline TVzPicColor operator-(TVzPicColor A, TVzPicColor B) {
  return {A.r - B.r, A.g - B.g, A.b - B.b};
}
inline TVzPicColor operator*(TVzPicColor A, float S) { return {A.r * S, A.g * S, A.b * S}; }
inline TVzPicColor operator*(TVzPicColor A, TVzPicColor B) {
  return {A.r * B.r, A.g * B.g, A.b * B.b};
}
inline TVzPicColor VzPicMix(TVzPicColor A, TVzPicColor B, float T) { return A + (B - A) * T; }

float VzPicClamp01(float V);
float VzPicSmoothStep(float Edge0, float Edge1, float V);
float VzPicMix(float A, float B, float T);

// Premultiplied RGBA, rows top first.
struct TVzPicPixel {
  float r = 0, g = 0, b = 0, a = 0;
};

class TVzPicCanvas {
 public:
  TVzPicCanvas(int Width, int Height);

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  TVzPicPixel& At(int X, int Y) { return m_Pixels[Index(X, Y)]; }
  const TVzPicPixel& At(int X, int Y) const { return m_Pixels[Index(X, Y)]; }

  // Straight colour with coverage Alpha laid over (or under) what is there.
  void Over(int X, int Y, TVzPicColor Color, float Alpha);
  void Under(int X, int Y, TVzPicColor Color, float Alpha);
  void SetOpaque(int X, int Y, TVzPicColor Color);

  // Each Factor × Factor block averaged into one pixel; sizes must divide.
  TVzPicCanvas Reduced(int Factor) const;

  // 8-bit A8R8G8B8 (or X8R8G8B8 without alpha), colour un-premultiplied and rounded.
  gpu::Image ToImage(bool WithAlpha) const;

 private:
  std::size_t Index(int X, int Y) const {
    return static_cast<std::size_t>(Y) * static_cast<std::size_t>(m_Width) +
           static_cast<std::size_t>(X);
  }
  int m_Width = 0;
  int m_Height = 0;
  std::vector<TVzPicPixel> m_Pixels;
};

// One byte of a channel in [0, 1].
std::uint8_t VzPicByte(float V);

// A PNG file of the canvas; a content error if the image layer refuses it.
std::vector<std::uint8_t> VzPicEncodePng(const TVzPicCanvas& Canvas, bool WithAlpha);
