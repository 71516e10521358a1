/*
 * Builds each noise from one integer hash of up to three words. Gradient noise blends hashed
 * directions at the four corners of a lattice cell, and fractal noise sums octaves of it.
 * One-dimensional value noise blends hashed values, and cellular noise measures distances to one
 * hashed point per cell. Wrap folds lattice coordinates into the period only before hashing.
 * Positions stay unwrapped, but cells one period apart get the same hash, and that is what makes a
 * texture tile.
 */
#include "tools/vzcontent/pictures/VzPictureNoise.h"

#include <cmath>

namespace {

int Wrap(int I, int Period) {
  if (Period <= 0) return I;
  const int m = I % Period;
  return m < 0 ? m + Period : m;
}

// The quintic 6t^5 - 15t^4 + 10t^3 maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope and
// curvature at both ends, so blends across cell borders show no creases.
float Fade(float T) { return T * T * T * (T * (T * 6.0f - 15.0f) + 10.0f); }

float Gradient(int X, int Y, std::uint32_t Seed, float Dx, float Dy) {
  // Eight directions spread evenly: no axis bias in the pattern.
  constexpr float kD = 0.70710678f;
  static constexpr float kGx[8] = {1, -1, 0, 0, kD, -kD, kD, -kD};
  static constexpr float kGy[8] = {0, 0, 1, -1, kD, kD, -kD, -kD};
  // The low three bits of the corner's hash pick one of the eight unit directions; the result is
  // that direction's dot product with the offset from the corner.
  const std::uint32_t h =
      VzPicHash(static_cast<std::uint32_t>(X), static_cast<std::uint32_t>(Y), Seed) & 7u;
  return kGx[h] * Dx + kGy[h] * Dy;
}

}  // namespace

std::uint32_t VzPicHash(std::uint32_t A, std::uint32_t B, std::uint32_t C) {
  std::uint32_t h = A * 0x8DA6B343u ^ B * 0xD8163841u ^ C * 0xCB1AB31Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float VzPicHash01(std::uint32_t A, std::uint32_t B, std::uint32_t C) {
  return static_cast<float>(VzPicHash(A, B, C) >> 8) / 16777216.0f;
}

float VzPicNoise(float X, float Y, int Period, std::uint32_t Seed) {
  const float fx = std::floor(X), fy = std::floor(Y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float dx = X - fx, dy = Y - fy;
  const int x0 = Wrap(ix, Period), x1 = Wrap(ix + 1, Period);
  const int y0 = Wrap(iy, Period), y1 = Wrap(iy + 1, Period);
  // The offsets are taken from each corner to the point, so a point exactly on a lattice corner
  // (dx = dy = 0) gives n00 = 0 and weights u = v = 0: the noise is 0 at every corner.
  const float n00 = Gradient(x0, y0, Seed, dx, dy);
  const float n10 = Gradient(x1, y0, Seed, dx - 1, dy);
  const float n01 = Gradient(x0, y1, Seed, dx, dy - 1);
  const float n11 = Gradient(x1, y1, Seed, dx - 1, dy - 1);
  const float u = Fade(dx), v = Fade(dy);
  const float a = n00 + (n10 - n00) * u, b = n01 + (n11 - n01) * u;
  return 1.41f * (a + (b - a) * v);
}

float VzPicFbm(float X, float Y, int Octaves, float Gain, int Period, std::uint32_t Seed) {
  float sum = 0, amplitude = 1, total = 0;
  for (int o = 0; o < Octaves; ++o) {
    // Each octave gets its own seed (977 apart) so its pattern is not a scaled copy of the last.
    // Period doubles with the frequency, so every octave wraps at the same place in X and Y.
    sum += amplitude * VzPicNoise(X, Y, Period, Seed + 977u * static_cast<std::uint32_t>(o));
    total += amplitude;
    amplitude *= Gain;
    X *= 2.0f;
    Y *= 2.0f;
    Period *= 2;
  }
  // Dividing by the summed amplitudes keeps the range whatever the gain, e.g. four octaves at gain
  // 0.5 sum to 1 + 0.5 + 0.25 + 0.125 = 1.875.
  return sum / total;
}

float VzPicNoise1(float X, int Period, std::uint32_t Seed) {
  const float fx = std::floor(X);
  const int ix = static_cast<int>(fx);
  const float t = Fade(X - fx);
  const float a = VzPicHash01(static_cast<std::uint32_t>(Wrap(ix, Period)), 0, Seed);
  const float b = VzPicHash01(static_cast<std::uint32_t>(Wrap(ix + 1, Period)), 0, Seed);
  return a + (b - a) * t;
}

TVzPicCells VzPicWorley(float X, float Y, int Period, std::uint32_t Seed) {
  const int ix = static_cast<int>(std::floor(X)), iy = static_cast<int>(std::floor(Y));
  TVzPicCells cells;
  cells.F1 = cells.F2 = 1e9f;
  // The 3 × 3 block of cells around the point is searched. Each cell's point is jittered to
  // between 0.1 and 0.9 of its cell, using the wrapped coordinates for the hash but the unwrapped
  // cx, cy for the position.
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      const int cx = ix + i, cy = iy + j;
      const auto hx = static_cast<std::uint32_t>(Wrap(cx, Period));
      const auto hy = static_cast<std::uint32_t>(Wrap(cy, Period));
      const float px = static_cast<float>(cx) + 0.1f + 0.8f * VzPicHash01(hx, hy, Seed);
      const float py = static_cast<float>(cy) + 0.1f + 0.8f * VzPicHash01(hx, hy, Seed + 1u);
      const float d = std::hypot(X - px, Y - py);
      // A new nearest pushes the old nearest down to second place; a distance equal to F1 only
      // updates F2. Id follows the nearest point.
      if (d < cells.F1) {
        cells.F2 = cells.F1;
        cells.F1 = d;
        cells.Id = VzPicHash(hx, hy, Seed + 2u);
      } else if (d < cells.F2) {
        cells.F2 = d;
      }
    }
  return cells;
}
