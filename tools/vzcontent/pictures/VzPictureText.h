// Lettering for pictures: text drawn by the platform's font layer (the same faces and rasteriser
// the engine's fonts use) and turned into a signed distance field, from which bold weights,
// outlines, glows and bevels are all read as distances.
#pragma once

#include <string>
#include <vector>

// Distances in field pixels: negative inside the shape, positive outside.
class TVzPicField {
 public:
  TVzPicField() = default;
  TVzPicField(int Width, int Height, std::vector<float> Distances);

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  // Bilinear; outside the field the nearest edge value.
  float Sample(float X, float Y) const;

 private:
  float At(int X, int Y) const;
  int m_Width = 0;
  int m_Height = 0;
  std::vector<float> m_D;
};

// The signed distance field of a binary shape (Inside non-zero), Width × Height.
TVzPicField VzPicDistanceField(const std::vector<unsigned char>& Inside, int Width, int Height);

// One line of text at EmPixels pixels per em, with Tracking extra pixels between letters.
struct TVzPicLettering {
  TVzPicField Field;
  // The ink's bounds within the field.
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// Throws a content error when the face cannot be opened or the text draws no ink.
TVzPicLettering VzPicLetter(const std::string& Family, float EmPixels, const std::string& Text,
                            float Tracking, int Margin);
