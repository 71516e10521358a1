// Level textures synthesised from a kind, two colours and a seed: a height field drawn as stones,
// bricks, plates, planks or cooling lava, from which the colour, the normal map and the specular
// map follow. Every pattern repeats exactly across the texture's edges.
#include "tools/vzcontent/level/VzLevelTextures.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the part above the floor, so negative inputs also land in 0 .. 1: Fract(-0.25) is 0.75.
float Fract(float X) { return X - std::floor(X); }
float Mix(float A, float B, float T) { return A + (B - A) * T; }
// Modulo that stays non-negative for negative I, as the lattice and pixel lookups need: Wrap(-1,
// 4) is 3, where -1 % 4 alone is -1.
int Wrap(int I, int N) { return ((I % N) + N) % N; }
float Clamp01(float X) { return std::clamp(X, 0.0f, 1.0f); }
float Smoothstep(float Edge0, float Edge1, float X) {
  const float t = Clamp01((X - Edge0) / (Edge1 - Edge0));
  return t * t * (3 - 2 * t);
}

// Value noise on a lattice of Period cells over the unit square, so it tiles.
float Noise(float U, float V, int Period, std::uint32_t Seed) {
  // Blends the hashes of the four lattice corners around the point with the smoothstep weights sx
  // and sy. Corner indices are wrapped by Period, so the corners at x0 + 1 = Period reuse column 0
  // and the noise joins up across u = 1 and v = 1.
  const float x = U * Period, y = V * Period;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const auto h = [&](int I, int J) { return LvlHash(Wrap(I, Period), Wrap(J, Period), Seed); };
  return Mix(Mix(h(x0, y0), h(x0 + 1, y0), sx), Mix(h(x0, y0 + 1), h(x0 + 1, y0 + 1), sx), sy);
}

// Sums Octaves layers of Noise, each with twice the lattice period and half the weight of the one
// before, then divides by the total weight, so the result is a weighted average of noise values.
// With four octaves the weights are 0.5, 0.25, 0.125 and 0.0625, over a total of 0.9375.
float Fbm(float U, float V, int Period, std::uint32_t Seed, int Octaves = 4) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < Octaves; ++o) {
    // Doubling the period keeps every octave a whole number of cells across the unit square, so
    // each octave still tiles. The seed offset gives each octave its own lattice values.
    sum += Noise(U, V, Period << o, Seed + o * 101) * amp;
    norm += amp;
    amp *= 0.5f;
  }
  return sum / norm;
}

// Cells around jittered points on a Period x Period lattice: the nearest point's cell, the
// distance to it and the gap to the second nearest (small near a border).
struct TCell {
  // Index of the nearest point's lattice cell, gy * Period + gx taken after wrapping, so a cell
  // cut by the texture's edge keeps one id on both sides.
  int Id = 0;
  float Near = 0, Border = 0;
};
// The point of cell (gx, gy) sits at the cell's centre, moved by the hash up to half of Jitter
// along each axis. Distances are measured in lattice cells, not texture units.
TCell Cells(float U, float V, int Period, std::uint32_t Seed, float Jitter = 0.8f) {
  const float x = U * Period, y = V * Period;
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  float d1 = 1e9f, d2 = 1e9f;
  int id = 0;
  // Searches two cells either way because, with jittered points, the second nearest point can lie
  // beyond the direct neighbours.
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      const int gx = Wrap(cx + i, Period), gy = Wrap(cy + j, Period);
      const float px = cx + i + 0.5f + (LvlHash(gx, gy, Seed) - 0.5f) * Jitter;
      const float py = cy + j + 0.5f + (LvlHash(gx, gy, Seed + 17) - 0.5f) * Jitter;
      const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      // On a new nearest point the old nearest becomes the second nearest, so d2 always holds the
      // runner-up.
      if (d < d1)
        d2 = d1, d1 = d, id = gy * Period + gx;
      else if (d < d2)
        d2 = d;
    }
  return {id, d1, d2 - d1};
}

// A rectangular block pattern: Rows rows of Columns blocks, odd rows shifted by Shift of a block.
struct TBlock {
  int Id = 0;
  float Edge = 0;  // distance to the block's nearest edge, in units of the texture
};
TBlock Blocks(float U, float V, int Columns, int Rows, float Shift) {
  const float y = V * Rows;
  const int row = static_cast<int>(std::floor(y));
  // Odd rows slide right by Shift of a block. Row parity matches across the v edge only when Rows
  // is even, as it is for every caller here.
  const float x = U * Columns + (row % 2 ? Shift : 0);
  const int col = Wrap(static_cast<int>(std::floor(x)), Columns);
  // Example for brick (4 columns): x = 1.2 gives Fract 0.2, so the nearest vertical edge lies 0.2
  // / 4 = 0.05 of the texture away.
  const float ex = std::min(Fract(x), 1 - Fract(x)) / Columns;
  const float ey = std::min(Fract(y), 1 - Fract(y)) / Rows;
  // The id counts blocks row by row, with the row wrapped, so each block gets its own hash tint.
  return {Wrap(row, Rows) * Columns + col, std::min(ex, ey)};
}

struct TSample {
  float Height = 0;  // 0 .. 1
  TLvlV3 Colour;
  float Specular = 0;
};

TSample Flagstone(const TLvlTexture& T, float U, float V) {
  // Nudging u by a little noise before finding the cells bends the straight parts of the joints.
  const TCell c = Cells(U + Fbm(U, V, 4, T.Seed) * 0.03f, V, 4, T.Seed);
  const float tint = LvlHash(c.Id, 3, T.Seed);
  const float grain = Fbm(U, V, 16, T.Seed + 5);
  // Grout is 1 in the joints where the gap to the second nearest point is under 0.02 cells, 0 once
  // the gap passes 0.09, and a smooth ramp between.
  const float grout = 1 - Smoothstep(0.02f, 0.09f, c.Border);
  TSample s;
  // Stone is highest at its cell's point and falls off with distance from it; the joints sit at a
  // flat 0.1.
  s.Height = (1 - grout) * (0.75f + 0.25f * grain - 0.15f * c.Near) + grout * 0.1f;
  const TLvlV3 stone = (T.Colour * (1 - tint) + T.Colour2 * tint) * (0.8f + 0.4f * grain);
  s.Colour = stone * (1 - grout) + T.Colour2 * 0.35f * grout;
  s.Specular = (1 - grout) * (0.25f + 0.2f * grain);
  return s;
}

TSample Brick(const TLvlTexture& T, float U, float V) {
  const TBlock b = Blocks(U, V, 4, 8, 0.5f);
  const float grain = Fbm(U, V, 32, T.Seed + 9);
  // Mortar covers the band within 0.004 of a block edge and fades out by 0.012. These are texture
  // units, since Blocks divides by the block count.
  const float mortar = 1 - Smoothstep(0.004f, 0.012f, b.Edge);
  const float tint = LvlHash(b.Id, 1, T.Seed);
  TSample s;
  s.Height = (1 - mortar) * (0.8f + 0.2f * grain) + mortar * 0.2f * grain;
  const TLvlV3 brick = (T.Colour * (1 - tint) + T.Colour2 * tint) * (0.75f + 0.45f * grain);
  s.Colour = brick * (1 - mortar) + TLvlV3{0.42f, 0.4f, 0.37f} * (0.8f + 0.3f * grain) * mortar;
  s.Specular = (0.1f + 0.15f * grain) * (1 - mortar) + 0.04f;
  return s;
}

TSample Ashlar(const TLvlTexture& T, float U, float V) {
  // Two blocks per row and four rows. The bevel rises from 0 at a block edge to full height 0.03
  // of the texture inside, and it also darkens the colour there.
  const TBlock b = Blocks(U, V, 2, 4, 0.37f);
  const float grain = Fbm(U, V, 8, T.Seed + 2), fine = Fbm(U, V, 64, T.Seed + 3, 2);
  const float bevel = Smoothstep(0.0f, 0.03f, b.Edge);
  const float tint = LvlHash(b.Id, 2, T.Seed);
  TSample s;
  s.Height = bevel * (0.8f + 0.15f * grain + 0.05f * fine);
  const TLvlV3 stone =
      (T.Colour * (1 - tint) + T.Colour2 * tint) * (0.8f + 0.3f * grain + 0.1f * fine);
  s.Colour = stone * (0.55f + 0.45f * bevel);
  s.Specular = 0.2f + 0.15f * fine;
  return s;
}

TSample Metal(const TLvlTexture& T, float U, float V) {
  const TBlock b = Blocks(U, V, 2, 2, 0);
  const float brushed = Fbm(U * 0.1f, V, 64, T.Seed + 4, 3);
  const float rust = Smoothstep(0.55f, 0.75f, Fbm(U, V, 8, T.Seed + 8));
  const float seam = 1 - Smoothstep(0.003f, 0.008f, b.Edge);
  // Rivets near each plate's corners.
  const float fx = Fract(U * 2), fy = Fract(V * 2);
  float rivet = 0;
  for (float cx : {0.08f, 0.92f})
    for (float cy : {0.08f, 0.92f}) {
      const float d = std::sqrt((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy));
      // Taking the largest of the four keeps each rivet a single bump wherever it is nearest.
      rivet = std::max(rivet, 1 - Smoothstep(0.015f, 0.03f, d));
    }
  TSample s;
  s.Height = 0.6f + 0.05f * brushed - 0.5f * seam + 0.35f * rivet;
  const TLvlV3 steel = T.Colour * (0.85f + 0.3f * brushed);
  s.Colour = (steel * (1 - rust) + T.Colour2 * rust) * (1 - 0.6f * seam);
  s.Specular = (0.8f - 0.6f * rust) * (1 - seam);
  return s;
}

TSample Wood(const TLvlTexture& T, float U, float V) {
  // Planks run along v, four of them across u. Each plank takes its own seed offset and hash, so
  // neighbouring planks differ in warp and ring phase.
  const int planks = 4;
  const float x = U * planks;
  const int plank = static_cast<int>(std::floor(x));
  const float edge = std::min(Fract(x), 1 - Fract(x)) / planks;
  const float warp = Fbm(U, V, 4, T.Seed + plank, 3);
  const float rings =
      0.5f + 0.5f * std::sin((Fract(x) * 6 + warp * 8 + LvlHash(plank, 0, T.Seed) * 6) * 3.14159f);
  const float grain = Fbm(U * 0.25f, V, 64, T.Seed + 6, 2);
  const float seam = 1 - Smoothstep(0.002f, 0.007f, edge);
  TSample s;
  s.Height = 0.7f + 0.1f * rings + 0.1f * grain - 0.6f * seam;
  const float tone = 0.35f * rings + 0.25f * grain + 0.3f * LvlHash(plank, 5, T.Seed);
  s.Colour = (T.Colour * (1 - tone) + T.Colour2 * tone) * (1 - 0.7f * seam);
  s.Specular = 0.12f + 0.08f * rings;
  return s;
}

TSample Lava(const TLvlTexture& T, float U, float V) {
  const float flow = Fbm(U, V, 4, T.Seed + 1);
  const TCell c = Cells(U + flow * 0.08f, V + flow * 0.05f, 5, T.Seed);
  const float crack = 1 - Smoothstep(0.03f, 0.16f, c.Border);
  // Heat is the crack strength plus some noise, less 0.15, held to 0 .. 1. It chooses between the
  // glowing colour and the dark crust in the mix below.
  const float heat = std::clamp(crack + 0.35f * Fbm(U, V, 16, T.Seed + 2) - 0.15f, 0.0f, 1.0f);
  TSample s;
  s.Height = 0.8f - 0.6f * crack - 0.2f * c.Near;
  const TLvlV3 hot = T.Colour * (0.7f + 0.5f * heat) + TLvlV3{0.25f, 0.2f, 0.05f} * (heat * heat);
  s.Colour = hot * heat + T.Colour2 * (0.7f + 0.6f * flow) * (1 - heat);
  s.Specular = 0.35f * (1 - heat) + 0.1f;
  return s;
}

// Picks the pattern by the kind's text; any kind other than the five named draws lava.
TSample SampleOf(const TLvlTexture& T, float U, float V) {
  if (T.Kind == "flagstone") return Flagstone(T, U, V);
  if (T.Kind == "brick") return Brick(T, U, V);
  if (T.Kind == "ashlar") return Ashlar(T, U, V);
  if (T.Kind == "metal") return Metal(T, U, V);
  if (T.Kind == "wood") return Wood(T, U, V);
  return Lava(T, U, V);
}

}  // namespace

// Works in two passes. The first samples every pixel's height, colour and specular; the second
// derives normals from the finished height field, since each normal needs its neighbours' heights.
// Size n gives n x n row-major values in each buffer.
TLvlTextureSet VzLvlSynthesise(const TLvlTexture& T) {
  const int n = T.Size;
  TLvlTextureSet set;
  set.Size = n;
  std::vector<float> height(static_cast<std::size_t>(n) * n);
  set.Diffuse.resize(height.size());
  set.Normals.resize(height.size());
  set.Specular.resize(height.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * n + x;
      // Sampling at pixel centres keeps the first and last columns equally far from the seam the
      // patterns repeat across.
      const TSample s = SampleOf(T, (x + 0.5f) / n, (y + 0.5f) / n);
      height[at] = s.Height;
      set.Diffuse[at] = {Clamp01(s.Colour.x), Clamp01(s.Colour.y), Clamp01(s.Colour.z)};
      const float sp = Clamp01(s.Specular);
      set.Specular[at] = {sp, sp, sp};
    }
  // Slopes across the wrapped edges; the bump reads about 2 % of the texture's width deep.
  const float depth = 0.02f * n;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const auto h = [&](int X, int Y) {
        return height[static_cast<std::size_t>(Wrap(Y, n)) * n + Wrap(X, n)];
      };
      // Central differences over the left/right and up/down neighbours, wrapped so the edge pixels
      // read across the seam.
      const float du = (h(x + 1, y) - h(x - 1, y)) * 0.5f * depth,
                  dv = (h(x, y + 1) - h(x, y - 1)) * 0.5f * depth;
      // A surface rising towards +u tilts its normal towards -u. Flat ground gives (0, 0, 1),
      // stored as (0.5, 0.5, 1).
      const TLvlV3 nrm = Normalized({-du, -dv, 1});
      set.Normals[static_cast<std::size_t>(y) * n + x] = {0.5f + 0.5f * nrm.x, 0.5f + 0.5f * nrm.y,
                                                          0.5f + 0.5f * nrm.z};
    }
  return set;
}
