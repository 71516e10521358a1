/*
 * Turns text or any binary mask into a signed distance field that can be sampled between pixels.
 * VzPicLetter measures a line of text, draws it with a font face, thresholds the bitmap into an
 * inside mask and records the ink's bounds. VzPicDistanceField then runs an exact Euclidean
 * distance transform twice, once toward inside pixels and once toward outside ones, and joins the
 * two with a half-pixel offset. TVzPicField keeps the result row by row and answers bilinear
 * samples, clamping at its edges.
 */
#include "tools/vzcontent/pictures/VzPictureText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/font/Font.h"
#include "tools/vzcontent/VzContent.h"

namespace {

constexpr float kFar = 1e20f;  // farther than any picture

// Squared distance transform of one row or column: the lower envelope of the parabolas rooted
// at every sample (Felzenszwalb and Huttenlocher), in doubles so far samples keep their order.
void Transform1D(const float* F, int N, float* D, std::vector<int>& V, std::vector<double>& Z) {
  // V holds the sample positions whose parabolas form the envelope so far, Z the crossings between
  // them, and k the last entry in use; with seeds at 0 and the rest at kFar, a row {0, far, far}
  // comes out as {0, 1, 4}, the squared distances to the seed.
  V.assign(static_cast<std::size_t>(N), 0);
  Z.assign(static_cast<std::size_t>(N) + 1, 0.0);
  const auto parabola = [F](int Q) { return static_cast<double>(F[Q]) + double(Q) * Q; };
  std::size_t k = 0;
  Z[0] = -kFar;
  Z[1] = kFar;
  for (int q = 1; q < N; ++q) {
    double s = (parabola(q) - parabola(V[k])) / (2.0 * (q - V[k]));
    while (k > 0 && s <= Z[k]) {
      --k;
      s = (parabola(q) - parabola(V[k])) / (2.0 * (q - V[k]));
    }
    ++k;
    V[k] = q;
    Z[k] = s;
    Z[k + 1] = kFar;
  }
  k = 0;
  // Each q walks right to the envelope segment that covers it and takes that parabola's value
  // there.
  for (int q = 0; q < N; ++q) {
    while (Z[k + 1] < q) ++k;
    const int p = V[k];
    D[q] = static_cast<float>(double(q - p) * (q - p) + F[p]);
  }
}

// Euclidean distance of every pixel to the nearest pixel where Seed is set.
std::vector<float> DistanceTo(const std::vector<unsigned char>& Seed, bool Value, int W, int H) {
  std::vector<float> d(Seed.size());
  // Value picks the seeds: true measures to the set pixels, false to the clear ones.
  for (std::size_t i = 0; i < Seed.size(); ++i) d[i] = (Seed[i] != 0) == Value ? 0.0f : kFar;
  std::vector<int> v;
  std::vector<double> z;
  std::vector<float> line(static_cast<std::size_t>(std::max(W, H))),
      out(static_cast<std::size_t>(std::max(W, H)));
  // Columns first, then rows: squared distance is separable, so the two 1D passes give the exact
  // 2D result before the square root.
  for (int x = 0; x < W; ++x) {
    for (int y = 0; y < H; ++y)
      line[static_cast<std::size_t>(y)] = d[static_cast<std::size_t>(y * W + x)];
    Transform1D(line.data(), H, out.data(), v, z);
    for (int y = 0; y < H; ++y)
      d[static_cast<std::size_t>(y * W + x)] = out[static_cast<std::size_t>(y)];
  }
  for (int y = 0; y < H; ++y) {
    float* row = d.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
    std::copy_n(row, W, line.begin());
    Transform1D(line.data(), W, row, v, z);
  }
  for (float& e : d) e = std::sqrt(e);
  return d;
}

}  // namespace

TVzPicField::TVzPicField(int Width, int Height, std::vector<float> Distances)
    : m_Width(Width), m_Height(Height), m_D(std::move(Distances)) {}

float TVzPicField::At(int X, int Y) const {
  X = std::clamp(X, 0, m_Width - 1);
  Y = std::clamp(Y, 0, m_Height - 1);
  return m_D[static_cast<std::size_t>(Y) * static_cast<std::size_t>(m_Width) +
             static_cast<std::size_t>(X)];
}

float TVzPicField::Sample(float X, float Y) const {
  const float fx = std::floor(X), fy = std::floor(Y);
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const float tx = X - fx, ty = Y - fy;
  // At clamps, so X = -0.5 reads column 0 on both sides and returns the edge value, while X = 2.25
  // mixes columns 2 and 3 with weights 0.75 and 0.25.
  const float a = At(x, y) + (At(x + 1, y) - At(x, y)) * tx;
  const float b = At(x, y + 1) + (At(x + 1, y + 1) - At(x, y + 1)) * tx;
  return a + (b - a) * ty;
}

TVzPicField VzPicDistanceField(const std::vector<unsigned char>& Inside, int Width, int Height) {
  const std::vector<float> toInside = DistanceTo(Inside, true, Width, Height);
  const std::vector<float> toOutside = DistanceTo(Inside, false, Width, Height);
  // An inside pixel next to the edge has toOutside 1 and gets -0.5; its outside neighbour has
  // toInside 1 and gets 0.5.
  std::vector<float> d(Inside.size());
  // Half a pixel puts the zero line on the boundary between pixels rather than on their centres.
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = Inside[i] != 0 ? 0.5f - toOutside[i] : toInside[i] - 0.5f;
  return {Width, Height, std::move(d)};
}

TVzPicLettering VzPicLetter(const std::string& Family, float EmPixels, const std::string& Text,
                            float Tracking, int Margin) {
  // The font layer sizes faces in points on a 96-dpi screen.
  const int points = std::max(1, static_cast<int>(std::lround(EmPixels * 72.0f / 96.0f)));
  const std::unique_ptr<font::Face> face = font::Face::Open(Family, points);
  if (!face) throw TVzContentError("no font face \"" + Family + "\"");
  std::vector<char32_t> characters;
  float width = 0;
  for (const char c : Text) {
    characters.push_back(font::Windows1252ToUnicode(static_cast<std::uint8_t>(c)));
    width += static_cast<float>(face->advanceWidth(characters.back())) + Tracking;
  }
  const int w = static_cast<int>(std::ceil(width)) + 2 * Margin;
  const int h = face->cellHeight() + 2 * Margin;
  font::Bitmap bitmap(w, h);
  float pen = static_cast<float>(Margin);
  for (const char32_t c : characters) {
    // The pen stays a float and is rounded only for each letter, so fractional tracking does not
    // pile up rounding error.
    face->draw(bitmap, static_cast<int>(std::lround(pen)), Margin, c);
    pen += static_cast<float>(face->advanceWidth(c)) + Tracking;
  }
  std::vector<unsigned char> inside(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  TVzPicLettering out;
  // Left and Top start at the far edges and Right and Bottom at 0, so each inked pixel (red of 128
  // or more) pulls them in; Right and Bottom are exclusive.
  out.Left = static_cast<float>(w);
  out.Top = static_cast<float>(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (bitmap.red(x, y) < 128) continue;
      inside[static_cast<std::size_t>(y * w + x)] = 1;
      out.Left = std::min(out.Left, static_cast<float>(x));
      out.Top = std::min(out.Top, static_cast<float>(y));
      out.Right = std::max(out.Right, static_cast<float>(x + 1));
      out.Bottom = std::max(out.Bottom, static_cast<float>(y + 1));
    }
  // With no ink, Right stays 0 while Left stays at w, which this test catches.
  if (out.Right <= out.Left) throw TVzContentError("the text \"" + Text + "\" draws nothing");
  out.Field = VzPicDistanceField(inside, w, h);
  return out;
}
