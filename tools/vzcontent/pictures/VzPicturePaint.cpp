// The lava, the flare and the health bar, and what every painter reads from its description.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/vzcontent/pictures/VzPictureMakers.h"
#include "tools/vzcontent/pictures/VzPictureNoise.h"

namespace {

// Lettering is painted at three times this: the canvas stays within a few hundred megabytes.
constexpr int kMaxSide = 1024;

TVzPicColor Ramp3(TVzPicColor A, TVzPicColor B, TVzPicColor C, float T) {
  // T is clamped, so values outside 0 to 1 give A or C.
  T = VzPicClamp01(T);
  return T < 0.5f ? VzPicMix(A, B, T * 2.0f) : VzPicMix(B, C, T * 2.0f - 1.0f);
}

}  // namespace

TVzPicColor VzPicColorOf(const TVzContentNode& Block, const char* Key) {
  const TVzContentNode& c = Block.Child(Key);
  const TVzPicColor color{c.Float(0), c.Float(1), c.Float(2)};
  for (const float v : {color.r, color.g, color.b})
    if (v < 0 || v > 4) c.Fail("colour channels lie in 0 to 4");
  return color;
}

TVzPicColor VzPicColorOr(const TVzContentNode& Block, const char* Key, TVzPicColor Default) {
  return Block.FindChild(Key) ? VzPicColorOf(Block, Key) : Default;
}

void VzPicSizeOf(const TVzContentNode& Picture, int& Width, int& Height) {
  const TVzContentNode& size = Picture.Child("size");
  Width = size.Int(0);
  Height = size.Int(1);
  if (Width < 4 || Height < 4 || Width > kMaxSide || Height > kMaxSide)
    size.Fail("a picture's sides lie in 4 to " + std::to_string(kMaxSide));
}

std::vector<std::uint8_t> VzPaintLava(const TVzContentNode& Picture) {
  int w = 0, h = 0;
  VzPicSizeOf(Picture, w, h);
  // The tile must be square.
  if (w != h) Picture.Child("size").Fail("the lava tile is square");
  const auto seed = static_cast<std::uint32_t>(Picture.Child("seed").Int(0));
  const int cells = Picture.Child("cells").Int(0);
  if (cells < 2 || cells > 64) Picture.Child("cells").Fail("cells lie in 2 to 64");
  const float crackWidth = Picture.Child("crack").Float(0);
  const float pools = Picture.Child("pools").Float(0);
  const TVzPicColor rockDark = VzPicColorOf(Picture, "rock_dark");
  const TVzPicColor rockLight = VzPicColorOf(Picture, "rock_light");
  const TVzPicColor ember = VzPicColorOf(Picture, "ember");
  const TVzPicColor molten = VzPicColorOf(Picture, "molten");
  const TVzPicColor hot = VzPicColorOf(Picture, "hot");

  TVzPicCanvas canvas(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unit-square coordinates; every noise wraps at whole periods of it, so the tile repeats.
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
      // The warp noise has period 4 over u × 4, so it wraps exactly once across the unit square
      // and the warped coordinates tile.
      const float wx = VzPicFbm(u * 4, v * 4, 4, 0.5f, 4, seed + 11);
      const float wy = VzPicFbm(u * 4, v * 4, 4, 0.5f, 4, seed + 23);
      // Shifts each point by up to about 0.45 of a cell, which bends the straight cell borders
      // into wandering cracks.
      const float px = u * static_cast<float>(cells) + 0.45f * wx;
      const float py = v * static_cast<float>(cells) + 0.45f * wy;
      const TVzPicCells c = VzPicWorley(px, py, cells, seed);
      // F2 - F1 is 0 on a border between two cells and grows towards cell centres, so small values
      // mark the seams.
      const float crack = c.F2 - c.F1;
      const float widthNoise =
          0.3f + 1.4f * (0.5f + 0.5f * VzPicFbm(u * 6, v * 6, 3, 0.5f, 6, seed + 5));
      const float cw = crackWidth * widthNoise;
      const float core = 1.0f - VzPicSmoothStep(0.0f, cw, crack);
      // Glow falls off beyond the seam, e.g. at four times the local width it is e^-1, about 0.37.
      const float rim = std::exp(-crack / (cw * 4.0f));
      const float brightness = 0.5f + 0.5f * VzPicFbm(u * 5, v * 5, 3, 0.5f, 5, seed + 97);

      // Crust plates: each cell its own tilt of brightness, a rough grain and pitted spots.
      const float plate = 0.35f + 0.65f * static_cast<float>(c.Id >> 8) / 16777216.0f;
      const float grain = 0.5f + 0.5f * VzPicFbm(u * 32, v * 32, 4, 0.55f, 32, seed + 41);
      const float pits = VzPicSmoothStep(
          0.55f, 0.8f, 0.5f + 0.5f * VzPicFbm(u * 20, v * 20, 2, 0.5f, 20, seed + 59));
      TVzPicColor rock = VzPicMix(rockDark, rockLight, VzPicClamp01(grain * plate * 1.2f));
      // Pits darken by up to 45%. Rock near a cell's jittered point is dimmed to 0.75, and is at
      // full brightness once F1 is about 0.71 or more.
      rock = rock * (1.0f - 0.45f * pits) * (0.75f + 0.25f * VzPicClamp01(c.F1 * 1.4f));

      // Pools of open melt where a broad noise rises: streaked by a flowing pattern, with thin
      // skins of crust drifting on them, and the rock around them glowing.
      const float broad = 0.5f + 0.5f * VzPicFbm(u * 3, v * 3, 3, 0.5f, 3, seed + 71);
      // A larger "pools" value lowers the threshold, e.g. 0.3 opens pools where the broad noise
      // passes 0.7 and fills them fully by 0.85.
      const float pool = VzPicSmoothStep(1.0f - pools, 1.0f - pools + 0.15f, broad);
      const float flow =
          0.5f + 0.5f * VzPicFbm(u * 10 + 0.8f * wx, v * 10 + 0.8f * wy, 4, 0.5f, 10, seed + 83);
      // Skins float only away from the seams (crack from 0.12 to 0.35) and where the flow pattern
      // is high.
      const float skin = VzPicSmoothStep(0.12f, 0.35f, crack) * VzPicSmoothStep(0.45f, 0.7f, flow);
      rock = rock + ember * (0.8f * rim * rim * (0.4f + 0.6f * brightness) + 0.5f * pool);

      const float seamHeat = std::sqrt(core) * (0.6f + 0.4f * brightness);
      const float poolHeat = pool * (0.4f + 0.6f * flow) * (1.0f - 0.6f * skin);
      // Seams and pools each give a heat, and the hotter one picks the colour along the ember,
      // molten, hot ramp.
      const float heat = std::max(seamHeat, poolHeat);
      const float melt = std::max(core, pool * (1.0f - 0.8f * skin));
      canvas.SetOpaque(
          x, y,
          VzPicMix(rock, Ramp3(ember, molten, hot, heat), VzPicSmoothStep(0.02f, 0.45f, melt)));
    }
  // Lava is opaque, so it is written without alpha.
  return VzPicEncodePng(canvas, false);
}

std::vector<std::uint8_t> VzPaintFlare(const TVzContentNode& Picture) {
  int w = 0, h = 0;
  VzPicSizeOf(Picture, w, h);
  const TVzPicColor core = VzPicColorOf(Picture, "core");
  const TVzPicColor halo = VzPicColorOf(Picture, "halo");
  const int rays = Picture.Child("rays").Int(0);
  const float rayStrength = Picture.Child("rays").Float(1);
  TVzPicCanvas canvas(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Radius 1 at the nearest edge; everything fades to nothing before it.
      const float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) * 2 - 1;
      const float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) * 2 - 1;
      // dx and dy each run from -1 to 1 across their own side.
      const float r = std::hypot(dx, dy);
      const float window = 1.0f - VzPicSmoothStep(0.6f, 1.0f, r);
      // A tight core, e.g. exp(-60 × 0.04) ≈ 0.09 already at r = 0.2, under a broader exponential
      // glow.
      const float inner = std::exp(-r * r * 60.0f);
      const float glow = std::exp(-r * 5.5f) * 0.55f;
      const float angle = std::atan2(dy, dx);
      // |cos(angle × rays / 2)| is 1 at every multiple of 2π / rays, e.g. every 90° for 4 rays.
      // The power of 80 narrows those peaks into thin spikes that fade with r.
      const float star =
          std::pow(std::abs(std::cos(angle * static_cast<float>(rays) * 0.5f)), 80.0f) *
          std::exp(-r * 3.0f) * rayStrength;
      const float intensity = VzPicClamp01((inner + glow + star) * window);
      // The colour moves from halo to core in the centre and along the rays.
      const TVzPicColor c = VzPicMix(halo, core, VzPicClamp01(inner * 1.5f + star));
      canvas.Over(x, y, c, intensity);
    }
  return VzPicEncodePng(canvas, true);
}

std::vector<std::uint8_t> VzPaintHealthLine(const TVzContentNode& Picture) {
  int w = 0, h = 0;
  VzPicSizeOf(Picture, w, h);
  const TVzPicColor top = VzPicColorOf(Picture, "top");
  const TVzPicColor middle = VzPicColorOf(Picture, "middle");
  const TVzPicColor bottom = VzPicColorOf(Picture, "bottom");
  const TVzPicColor border = VzPicColorOf(Picture, "border");
  const int segments = Picture.Child("segments").Int(0);
  constexpr int kScale = 3;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // E.g. a 100 × 12 bar gets radius 5. Clamping px to the span from 6 to 94 turns the distance
  // into a distance to that segment, so the ends round off.
  const float radius = fh * 0.5f - 1.0f;
  TVzPicCanvas canvas(w * kScale, h * kScale);
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / kScale;
      const float py = (static_cast<float>(y) + 0.5f) / kScale;
      // A capsule one pixel inside the picture.
      const float cx = std::clamp(px, 1.0f + radius, fw - 1.0f - radius);
      const float d = std::hypot(px - cx, py - fh * 0.5f) - radius;
      const float cover = VzPicClamp01(0.5f - d * kScale);
      if (cover <= 0) continue;
      const float t = VzPicClamp01((py - 1.0f) / (fh - 2.0f));
      // The gradient meets its middle colour at 45% of the height, not halfway.
      TVzPicColor c = t < 0.45f ? VzPicMix(top, middle, t / 0.45f)
                                : VzPicMix(middle, bottom, (t - 0.45f) / 0.55f);
      // A gloss stripe across the upper third.
      const float gloss = std::exp(-std::pow((t - 0.22f) / 0.09f, 2.0f));
      c = c + TVzPicColor{1, 0.9f, 0.8f} * (0.35f * gloss);
      // Segment notches, darker lines across the bar.
      if (segments > 1) {
        const float step = fw / static_cast<float>(segments);
        const float f = std::fmod(px, step);
        // f is the position within a segment, and the smaller of f and step - f is the distance to
        // the nearest notch. E.g. 100 wide in 4 segments darkens within 1.2 pixels of x = 25, 50
        // and 75, and of both ends.
        const float notch = 1.0f - VzPicSmoothStep(0.0f, 1.2f, std::min(f, step - f));
        c = c * (1.0f - 0.45f * notch);
      }
      // The border colour fills the outer 0.8 pixels of the bar and fades out by 1.8 pixels deep.
      const float edge = 1.0f - VzPicSmoothStep(0.8f, 1.8f, -d);
      c = VzPicMix(c, border, edge);
      canvas.Over(x, y, c, cover);
    }
  return VzPicEncodePng(canvas.Reduced(kScale), true);
}
