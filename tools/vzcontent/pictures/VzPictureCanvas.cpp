/*
 * Float RGBA canvas for painting pictures, kept with premultiplied colour. Over draws a colour in
 * front of what is there, Under fills in behind it, and SetOpaque overwrites the pixel. Reduced
 * averages each Factor x Factor square into one pixel, so a picture painted at a larger size can
 * be brought down with smoothed edges. ToImage turns the floats into an 8-bit image, which
 * VzPicEncodePng then writes as PNG bytes.
 */
#include "tools/vzcontent/pictures/VzPictureCanvas.h"

#include <algorithm>
#include <cmath>

#include "tools/vzcontent/VzContent.h"

float VzPicClamp01(float V) { return std::clamp(V, 0.0f, 1.0f); }

float VzPicSmoothStep(float Edge0, float Edge1, float V) {
  const float t = VzPicClamp01((V - Edge0) / (Edge1 - Edge0));
  return t * t * (3.0f - 2.0f * t);
}

float VzPicMix(float A, float B, float T) { return A + (B - A) * T; }

TVzPicCanvas::TVzPicCanvas(int Width, int Height)
    : m_Width(Width),
      m_Height(Height),
      m_Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height)) {}

// Example: on an empty pixel, red at Alpha 0.5 stores r 0.5 and a 0.5; a second coat at 0.5 gives
// r 0.75 and a 0.75.
void TVzPicCanvas::Over(int X, int Y, TVzPicColor Color, float Alpha) {
  if (Alpha <= 0.0f) return;
  Alpha = std::min(Alpha, 1.0f);
  TVzPicPixel& p = At(X, Y);
  const float keep = 1.0f - Alpha;
  p = {Color.r * Alpha + p.r * keep, Color.g * Alpha + p.g * keep, Color.b * Alpha + p.b * keep,
       Alpha + p.a * keep};
}

void TVzPicCanvas::Under(int X, int Y, TVzPicColor Color, float Alpha) {
  if (Alpha <= 0.0f) return;
  Alpha = std::min(Alpha, 1.0f);
  TVzPicPixel& p = At(X, Y);
  // Only the coverage still free, 1 - a, takes the new colour, so an opaque pixel is left
  // unchanged.
  const float show = (1.0f - p.a) * Alpha;
  p = {p.r + Color.r * show, p.g + Color.g * show, p.b + Color.b * show, p.a + show};
}

void TVzPicCanvas::SetOpaque(int X, int Y, TVzPicColor Color) {
  At(X, Y) = {Color.r, Color.g, Color.b, 1.0f};
}

TVzPicCanvas TVzPicCanvas::Reduced(int Factor) const {
  // Integer division drops any rows or columns that do not fill a whole square.
  TVzPicCanvas out(m_Width / Factor, m_Height / Factor);
  const float scale = 1.0f / static_cast<float>(Factor * Factor);
  for (int y = 0; y < out.m_Height; ++y)
    for (int x = 0; x < out.m_Width; ++x) {
      TVzPicPixel sum;
      for (int j = 0; j < Factor; ++j)
        for (int i = 0; i < Factor; ++i) {
          const TVzPicPixel& p = At(x * Factor + i, y * Factor + j);
          sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a};
        }
      out.At(x, y) = {sum.r * scale, sum.g * scale, sum.b * scale, sum.a * scale};
    }
  return out;
}

std::uint8_t VzPicByte(float V) {
  // Rounds to the nearest step, so 0.5 becomes 128, and values outside 0 .. 1 become 0 or 255.
  return static_cast<std::uint8_t>(std::lround(VzPicClamp01(V) * 255.0f));
}

gpu::Image TVzPicCanvas::ToImage(bool WithAlpha) const {
  auto image =
      gpu::Image::Create(WithAlpha ? gpu::Format::A8R8G8B8 : gpu::Format::X8R8G8B8,
                         static_cast<std::uint32_t>(m_Width), static_cast<std::uint32_t>(m_Height));
  if (!image) throw TVzContentError("picture size out of range");
  auto bytes = image->data(0, 0);
  for (std::size_t i = 0; i < m_Pixels.size(); ++i) {
    const TVzPicPixel& p = m_Pixels[i];
    // Without alpha the colour is shown as painted over black: the premultiplied value.
    const float un = WithAlpha && p.a > 0.0f ? 1.0f / p.a : 1.0f;
    // Bytes go blue, green, red, then alpha, four per pixel, in the order of m_Pixels.
    bytes[4 * i + 0] = VzPicByte(p.b * un);
    bytes[4 * i + 1] = VzPicByte(p.g * un);
    bytes[4 * i + 2] = VzPicByte(p.r * un);
    bytes[4 * i + 3] = WithAlpha ? VzPicByte(p.a) : 255;
  }
  return std::move(*image);
}

std::vector<std::uint8_t> VzPicEncodePng(const TVzPicCanvas& Canvas, bool WithAlpha) {
  std::vector<std::uint8_t> png;
  const gpu::Image image = Canvas.ToImage(WithAlpha);
  if (gpu::Failed(gpu::SaveImageToMemory(png, gpu::ImageFileFormat::Png, image)))
    throw TVzContentError("the image layer could not write a PNG");
  return png;
}
