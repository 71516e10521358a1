// The sky cube: one colour function of the view direction, sampled at every texel centre of the
// six faces. Edges are seamless by construction, since neighbouring texels of two faces look in
// neighbouring directions.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/vzcontent/VzContent.h"
#include "tools/vzcontent/pictures/VzPictureMakers.h"
#include "tools/vzcontent/pictures/VzPictureNoise.h"

namespace {

struct TDir {
  float x, y, z;
};

TDir Normalized(TDir D) {
  const float l = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
  return {D.x / l, D.y / l, D.z / l};
}

// The direction through texel coordinates (s, t) in [-1, 1] of a face, t growing downwards, in
// the cube-map convention: +X (1, -t, -s), -X (-1, -t, s), +Y (s, 1, t), -Y (s, -1, -t),
// +Z (s, -t, 1), -Z (-s, -t, -1).
TDir FaceDirection(int Face, float S, float T) {
  switch (Face) {
    case 0: return Normalized({1, -T, -S});
    case 1: return Normalized({-1, -T, S});
    case 2: return Normalized({S, 1, T});
    case 3: return Normalized({S, -1, -T});
    case 4: return Normalized({S, -T, 1});
    default: return Normalized({-S, -T, -1});
  }
}

struct TSky {
  TVzPicColor Zenith, High, Low, Horizon, Sun, Ground, GroundDeep, FarHills, NearHills;
  TVzPicColor CloudShade, CloudLit;
  TDir SunDir{};
  float Coverage = 0, CloudScale = 0, HillHeight = 0, Texel = 0;
  std::uint32_t Seed = 0;
};

float Above(float Elevation, float Height, float Blur) {
  return VzPicSmoothStep(-Blur, Blur, Elevation - Height);
}

TVzPicColor SkyAbove(const TSky& S, TDir D, float SunDot) {
  const float e = std::max(D.y, 0.0f);
  TVzPicColor c = VzPicMix(S.Horizon, S.Low, VzPicSmoothStep(0.0f, 0.12f, e));
  c = VzPicMix(c, S.High, VzPicSmoothStep(0.08f, 0.4f, e));
  c = VzPicMix(c, S.Zenith, VzPicSmoothStep(0.3f, 1.0f, e));
  const float toward = std::max(SunDot, 0.0f);
  const float lowness = std::pow(1.0f - e, 3.0f);
  c = c + S.Sun * (0.45f * std::pow(toward, 6.0f) * lowness + 0.5f * std::pow(toward, 90.0f));
  const float disk = VzPicSmoothStep(0.99955f, 0.99975f, SunDot);
  c = VzPicMix(c, TVzPicColor{1.0f, 0.95f, 0.82f}, disk);

  // Two cloud decks projected on flat layers overhead; they thin out toward the horizon, where
  // their projection would crowd into noise.
  if (D.y > 0.0f) {
    const float fade = VzPicSmoothStep(0.03f, 0.22f, D.y);
    const float k = S.CloudScale / (D.y + 0.12f);
    const float ax = D.x * k, az = D.z * k;
    const float high =
        0.5f + 0.5f * VzPicFbm(ax * 0.35f + 3.1f, az * 1.2f, 5, 0.55f, 0, S.Seed + 7);
    const float low = 0.5f + 0.5f * VzPicFbm(ax * 0.8f, az * 0.8f - 5.7f, 5, 0.5f, 0, S.Seed + 13);
    const float lit = std::pow(toward, 3.0f);
    const float highDensity = VzPicSmoothStep(1.0f - S.Coverage, 1.25f - S.Coverage, high) * 0.7f;
    const TVzPicColor highColor = VzPicMix(S.CloudShade, S.CloudLit, 0.35f + 0.65f * lit);
    c = VzPicMix(c, highColor, highDensity * fade);
    const float lowDensity = VzPicSmoothStep(1.1f - S.Coverage, 1.4f - S.Coverage, low);
    // Thick low clouds are dark in their bellies and bright on their sunward rims.
    const float rim = VzPicClamp01((1.0f - lowDensity) * 2.0f) * lit;
    const TVzPicColor lowColor = VzPicMix(S.CloudShade * 0.8f, S.CloudLit, 0.2f + 0.8f * rim);
    c = VzPicMix(c, lowColor, lowDensity * 0.85f * fade);
  }
  return c;
}

TVzPicColor SkyColor(const TSky& S, TDir D) {
  const float sunDot = D.x * S.SunDir.x + D.y * S.SunDir.y + D.z * S.SunDir.z;
  // Azimuth in turns, so the hill noise wraps once around the horizon.
  const float turn = std::atan2(D.z, D.x) / (2.0f * std::numbers::pi_v<float>)+0.5f;
  const float blur = S.Texel;
  const float ground = 1.0f - Above(D.y, 0.0f, blur);
  TVzPicColor c = ground < 1.0f ? SkyAbove(S, D, sunDot) : TVzPicColor{};
  const float depth = std::max(-D.y, 0.0f);
  TVzPicColor below =
      VzPicMix(S.Horizon * 0.55f + S.Ground * 0.45f, S.Ground, VzPicSmoothStep(0.0f, 0.08f, depth));
  below = VzPicMix(below, S.GroundDeep, VzPicSmoothStep(0.05f, 0.6f, depth));
  c = VzPicMix(c, below, ground);
  // Two ranges of hills on the horizon, the far one paler in the haze.
  const float far = S.HillHeight * (0.35f + 0.9f * VzPicNoise1(turn * 23.0f, 23, S.Seed + 31) +
                                    0.35f * VzPicNoise1(turn * 71.0f, 71, S.Seed + 37));
  const float near = S.HillHeight * (0.1f + 0.6f * VzPicNoise1(turn * 13.0f, 13, S.Seed + 43) +
                                     0.25f * VzPicNoise1(turn * 97.0f, 97, S.Seed + 47));
  const float glowSide = std::pow(std::max(sunDot, 0.0f), 4.0f);
  c = VzPicMix(c, S.FarHills + S.Sun * (0.15f * glowSide), 1.0f - Above(D.y, far, blur));
  c = VzPicMix(c, S.NearHills, 1.0f - Above(D.y, near, blur));
  return c;
}

TSky ReadSky(const TVzContentNode& Picture, int Edge) {
  TSky s;
  s.Zenith = VzPicColorOf(Picture, "zenith");
  s.High = VzPicColorOf(Picture, "high");
  s.Low = VzPicColorOf(Picture, "low");
  s.Horizon = VzPicColorOf(Picture, "horizon");
  s.Sun = VzPicColorOf(Picture, "sun_color");
  s.Ground = VzPicColorOf(Picture, "ground");
  s.GroundDeep = VzPicColorOf(Picture, "ground_deep");
  s.FarHills = VzPicColorOf(Picture, "far_hills");
  s.NearHills = VzPicColorOf(Picture, "near_hills");
  s.CloudShade = VzPicColorOf(Picture, "cloud_shade");
  s.CloudLit = VzPicColorOf(Picture, "cloud_lit");
  const TVzContentNode& sun = Picture.Child("sun");
  const float azimuth = sun.Float(0) * std::numbers::pi_v<float> / 180.0f;
  const float elevation = sun.Float(1) * std::numbers::pi_v<float> / 180.0f;
  // Azimuth 0 looks along +Z, 90 along +X (the left-handed world seen from above).
  s.SunDir = {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
              std::cos(elevation) * std::cos(azimuth)};
  s.Coverage = Picture.Child("clouds").Float(0);
  s.CloudScale = Picture.Child("clouds").Float(1);
  s.HillHeight = Picture.Child("hills").Float(0);
  s.Seed = static_cast<std::uint32_t>(Picture.Child("seed").Int(0));
  s.Texel = 1.5f / static_cast<float>(Edge);
  return s;
}

}  // namespace

std::vector<std::uint8_t> VzPaintSky(const TVzContentNode& Picture) {
  int w = 0, h = 0;
  VzPicSizeOf(Picture, w, h);
  if (w != h) Picture.Child("size").Fail("cube faces are square");
  const TSky sky = ReadSky(Picture, w);
  auto image = gpu::Image::Create(gpu::Format::R8G8B8, static_cast<std::uint32_t>(w),
                                  static_cast<std::uint32_t>(h), 1, 6);
  if (!image) Picture.Fail("the sky cube cannot be made at this size");
  for (int face = 0; face < 6; ++face) {
    auto bytes = image->data(static_cast<std::uint32_t>(face), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) * 2 - 1;
        const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) * 2 - 1;
        const TVzPicColor c = SkyColor(sky, FaceDirection(face, s, t));
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x));
        bytes[i + 0] = VzPicByte(c.b);
        bytes[i + 1] = VzPicByte(c.g);
        bytes[i + 2] = VzPicByte(c.r);
      }
  }
  std::vector<std::uint8_t> dds;
  if (gpu::Failed(gpu::SaveImageToMemory(dds, gpu::ImageFileFormat::Dds, *image)))
    throw TVzContentError("the image layer could not write the sky cube");
  return dds;
}
