// What each light adds: a grey floor with a box on it, over a black light map so that only the
// lights show. Lit pixels match the attenuation, cone and incidence worked out here; pixels in the
// box's shadow, beyond AttEnd and outside the cone or box get nothing.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/VzSkyBox.h"
#include "tests/game/render/render_support.h"

namespace render_test {
namespace {

// The 8-bit channel of the grey albedo (128 / 255) lit by Amount of a white light. The frame
// rounds the albedo read, the light's product and the blended sum to 8 bits, each within half a
// level, and the normals' 8-bit packing moves Amount by well under a level: two levels in all.
constexpr int kLevelTolerance = 2;
int ExpectedLevel(double Amount) { return static_cast<int>(std::lround(128.0 * Amount)); }

// Cosine of the angle between the floor's normal (up) and the way to a light at Light.
double Incidence(const TVzVec3& Light, const TVzVec3& Floor) {
  return (Light.y - Floor.y) / Distance(Light, Floor);
}

class LightingTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    AddFloor(-12, -12, 12, 14, m_Grey);
    AddBox({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, m_Grey);
  }
};

struct TLightCase {
  const char* Name;
  std::function<TVzSGLight*()> Make;
  bool HasShadow;
  TVzVec3 Shadowed;  // in the box's umbra, more than the filter's reach from its edges
  TVzVec3 Lit;       // as far from the light and lit at the same angle, when HasShadow
  double LitAmount;  // attenuation × cone or box × incidence at Lit
  std::vector<TVzVec3> Dark;
};

const TVzVec3 kLightAt = {-3, 3, 0};

class LightingCaseTest : public LightingTest {
 public:
  std::vector<TLightCase> Cases() {
    const TVzVec3 down = {0, -1, 0};
    const TVzVec3 beside = {-3, 0, 4.3f};  // as far from kLightAt as {1.3, 0, 0}
    return {
        {"point",
         [this] { return AddPoint(kLightAt, 6, 8); },
         true,
         {1.3f, 0, 0},
         beside,
         Incidence(kLightAt, beside),
         {{6, 0, 0}, {-3, 0, 8}}},  // beyond AttEnd
        {"wide spot",
         [this, down] { return AddSpot(kLightAt, down, 140, 150, 6, 8); },
         true,
         {1.3f, 0, 0},
         beside,
         Incidence(kLightAt, beside),
         {{6, 0, 0}, {-3, 0, 8}}},  // beyond AttEnd, inside the cone
        {"narrow spot",
         [this, down] { return AddSpot(kLightAt, down, 40, 60, 6, 8); },
         false,
         {},
         {-3, 0, 0.5f},
         Incidence(kLightAt, {-3, 0, 0.5f}),
         {beside, {-1, 0, 0}}},  // 55 and 34 degrees off the axis, outside the 30-degree cone
        {"directional",
         [this] {
           return AddDir({-6, 6, 0}, {1, -1, 0}, 3, 4, 15, 20);
         },
         true,
         {1, 0, 0},
         {1, 0, 2.5f},
         std::sqrt(0.5),
         {{1, 0, 5}, {1, 0, -5}}},  // beyond the box's half width of 4
    };
  }
};

TEST_F(LightingCaseTest, EachLightLightsWhatItReachesAndShadowsWhatTheBoxHides) {
  LookAt({0, 14, -10}, {0, 0, 1});
  for (const TLightCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TVzSGLight* light = c.Make();
    FileFrames();
    const std::vector<std::uint32_t> pixels = Render();
    ASSERT_EQ(m_Query->FetchedLightCount(), 1);
    // For a look at the frame: lit_<case>.png beside the test program.
    std::string file = std::string(VZ_TEST_DATA_DIR "/lit_") + c.Name + ".png";
    std::replace(file.begin(), file.end(), ' ', '_');
    EXPECT_EQ(m_Targets.RTAccum->SaveToFile(file), grOk);

    const std::uint32_t lit = At(pixels, c.Lit);
    EXPECT_NEAR(Green(lit), ExpectedLevel(c.LitAmount), kLevelTolerance) << std::hex << lit;
    if (c.HasShadow) {
      const std::uint32_t shadowed = At(pixels, c.Shadowed);
      EXPECT_LE(Green(shadowed), kLevelTolerance) << std::hex << shadowed;
      EXPECT_LT(Green(shadowed), Green(lit));
    }
    for (const TVzVec3& dark : c.Dark)
      EXPECT_EQ(At(pixels, dark), kBlack) << "at " << dark.x << ", " << dark.z;
    delete light;
  }
}

// The light model worked out from the lights' fields, for a floor point: the share of a white
// light that reaches it, and whether the box hides it from the light, with a band of a few shadow
// texels around the box's outline left undecided (the filter, the normal offset and the depth
// bias blur the shadow's edge by up to 4 texels).
struct TFloorExpectation {
  enum TKind { kLit, kShadowed, kUndecided } Kind = kLit;
  double Amount = 0;
};

double Clamp01(double V) { return std::min(1.0, std::max(0.0, V)); }
double SmoothStep(double E0, double E1, double X) {
  const double t = Clamp01((X - E0) / (E1 - E0));
  return t * t * (3 - 2 * t);
}
double Fade(const TVzSGLight& Light, double Distance) {
  if (Distance < 0 || Distance > Light.AttEnd) return 0;
  return Clamp01((Light.AttEnd - Distance) / (Light.AttEnd - Light.AttStart));
}

// Whether the segment from O along the unit Dir for Length meets the box grown by Grow (shrunk
// when negative).
bool SegmentMeetsBox(const TVzVec3& O, const TVzVec3& Dir, double Length, const TVzVec3& Min,
                     const TVzVec3& Max, double Grow) {
  const double o[3] = {O.x, O.y, O.z}, d[3] = {Dir.x, Dir.y, Dir.z};
  const double lo[3] = {Min.x - Grow, Min.y - Grow, Min.z - Grow};
  const double hi[3] = {Max.x + Grow, Max.y + Grow, Max.z + Grow};
  double enter = 0, leave = Length;
  for (int a = 0; a < 3; ++a) {
    if (lo[a] >= hi[a]) return false;
    if (std::fabs(d[a]) < 1e-12) {
      if (o[a] < lo[a] || o[a] > hi[a]) return false;
      continue;
    }
    double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave;
}

constexpr TVzVec3 kBoxMin = {-0.5f, 0, -0.5f}, kBoxMax = {0.5f, 1, 0.5f};

TFloorExpectation ExpectedOnFloor(const TVzSGLight& Light, const TVzVec3& Point) {
  const TVzMat& t = Light.Transform;
  const TVzVec3 position = {t.e30, t.e31, t.e32};
  const TVzVec3 down = Normalized({-t.e10, -t.e11, -t.e12});
  const TVzVec3 side = Normalized({t.e00, t.e01, t.e02});
  const TVzVec3 up = Normalized({t.e20, t.e21, t.e22});
  const TVzVec3 rel = {Point.x - position.x, Point.y - position.y, Point.z - position.z};
  const auto dot = [](const TVzVec3& A, const TVzVec3& B) {
    return double(A.x) * B.x + double(A.y) * B.y + double(A.z) * B.z;
  };
  TFloorExpectation out;
  TVzVec3 toLight;
  double reach = 0, texel = 0;
  if (Light.LightType == ltDir) {
    const auto& dir = static_cast<const TVzSGLightDir&>(Light);
    const double along = dot(rel, down);
    const double x = std::fabs(dot(rel, side)), y = std::fabs(dot(rel, up));
    out.Amount = Fade(Light, along) * (1 - SmoothStep(dir.WidthInner, dir.WidthOutter, x)) *
                 (1 - SmoothStep(dir.HeightInner, dir.HeightOutter, y)) *
                 std::max(0.0, -double(down.y));
    toLight = {-down.x, -down.y, -down.z};
    reach = along;
    texel = 2.0 * dir.WidthOutter / kLightSurfSize;
  } else {
    const double distance = Distance(position, Point);
    toLight = Normalized({-rel.x, -rel.y, -rel.z});
    out.Amount = Fade(Light, distance) * std::max(0.0, double(toLight.y));
    double spread = 1;  // tan of half the shadow camera's view
    if (Light.LightType == ltSpot) {
      const auto& spot = static_cast<const TVzSGLightSpot&>(Light);
      const double cone = -dot(toLight, down);
      out.Amount *= SmoothStep(std::cos(spot.SpotOutter / 2), std::cos(spot.SpotInner / 2), cone);
      spread = std::tan(spot.SpotOutter / 2);
    }
    reach = distance;
    texel = 2.0 * distance * spread / kLightSurfSize;
  }
  if (out.Amount <= 0) return out;
  const double band = 4 * texel;
  if (SegmentMeetsBox(Point, toLight, reach, kBoxMin, kBoxMax, -band))
    out.Kind = TFloorExpectation::kShadowed;
  else if (SegmentMeetsBox(Point, toLight, reach, kBoxMin, kBoxMax, band))
    out.Kind = TFloorExpectation::kUndecided;
  return out;
}

// Over a grid of pixels on the floor: lit pixels match the model (no acne), pixels the box hides
// get nothing, also right beside the box's foot (no gap at the contact).
TEST_F(LightingCaseTest, EveryFloorPixelMatchesTheLightModelAndTheBoxShadow) {
  const TVzVec3 eye = {0, 14, -10};
  LookAt(eye, {0, 0, 1});
  TVzMat inverse;
  VzMatInverse(inverse, Gfx()->Transforms()->VP());
  for (const TLightCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TVzSGLight* light = c.Make();
    FileFrames();
    const std::vector<std::uint32_t> pixels = Render();
    int lit = 0, shadowed = 0, wrong = 0;
    for (int y = 0; y < kTargetHeight; y += 5) {
      for (int x = 0; x < kTargetWidth; x += 5) {
        // The pixel centre's ray, down to the floor.
        const float nx = (x + 0.5f) / kTargetWidth * 2 - 1, ny = 1 - (y + 0.5f) / kTargetHeight * 2;
        TVzVec3 near, far;
        VzVec3TransformCoord(near, {nx, ny, 0}, inverse);
        VzVec3TransformCoord(far, {nx, ny, 1}, inverse);
        if (far.y >= near.y) continue;
        const float f = near.y / (near.y - far.y);
        const TVzVec3 floor = {near.x + (far.x - near.x) * f, 0, near.z + (far.z - near.z) * f};
        if (floor.x < -11.5f || floor.x > 11.5f || floor.z < -11.5f || floor.z > 13.5f) continue;
        const TVzVec3 toEye = Normalized({eye.x - floor.x, eye.y, eye.z - floor.z});
        if (SegmentMeetsBox(floor, toEye, Distance(eye, floor), kBoxMin, kBoxMax, 0.05)) continue;
        const TFloorExpectation expected = ExpectedOnFloor(*light, floor);
        if (expected.Kind == TFloorExpectation::kUndecided) continue;
        const int want =
            expected.Kind == TFloorExpectation::kShadowed ? 0 : ExpectedLevel(expected.Amount);
        const std::uint32_t got = pixels[static_cast<std::size_t>(y) * kTargetWidth + x];
        (want > 0 ? lit : shadowed) += 1;
        if (std::abs(Green(got) - want) <= kLevelTolerance) continue;
        if (++wrong <= 5)
          ADD_FAILURE() << "floor " << floor.x << ", " << floor.z << " (pixel " << x << ", " << y
                        << "): " << std::hex << got << std::dec << " instead of level " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 100);
    if (c.HasShadow) {
      EXPECT_GT(shadowed, 20);
    }
    delete light;
  }
}

TEST_F(LightingTest, TheFloorStaysLitWithTheCameraInsideAPointLightsVolume) {
  AddPoint(kLightAt, 6, 8);
  FileFrames();
  const TVzVec3 eye = {-3, 2, -1};
  ASSERT_LT(Distance(eye, kLightAt), 8.0f);
  LookAt(eye, {-3, 0, 3});
  const TVzVec3 probe = {-3, 0, 2.5f};
  const std::uint32_t pixel = At(Render(), probe);
  EXPECT_NEAR(Green(pixel), ExpectedLevel(Incidence(kLightAt, probe)), kLevelTolerance)
      << std::hex << pixel;
}

TEST_F(LightingTest, WithoutLightsTheFrameIsTheColourTimesTheBakedLight) {
  // A second floor above the first, coloured and with a grey light map.
  TVzTexture2D* halfLight = SolidTexture("half_light.png", 0xFF808080u);
  AddShape({{3, 0.1f, 3}, {3, 0.1f, 7}, {7, 0.1f, 7}, {7, 0.1f, 3}}, {0, 1, 2, 0, 2, 3}, {0, 1, 0},
           Material(0xFF40C0FFu, halfLight));
  FileFrames();
  LookAt({0, 14, -10}, {0, 0, 1});
  const std::vector<std::uint32_t> pixels = Render();
  EXPECT_EQ(m_Query->FetchedLightCount(), 0);
  // Multiplicative blending: each channel c × 128 / 255, rounded either way.
  const std::uint32_t pixel = At(pixels, {5, 0.1f, 5});
  const int expected[3] = {0x40 * 128 / 255, 0xC0 * 128 / 255, 0xFF * 128 / 255};
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_NEAR(static_cast<int>((pixel >> (16 - 8 * channel)) & 0xFF), expected[channel], 1)
        << "channel " << channel << " of " << std::hex << pixel;
  // The grey floor's light map is black.
  EXPECT_EQ(At(pixels, {-6, 0, 6}), kBlack);
}

TEST_F(LightingTest, EachChannelCountHasItsVariantAndAGroupWithoutChannelsDrawsNothing) {
  // Opaque channels: each one covers the ones before it, so the last one shows, under white
  // baked light. Without channels the group is skipped and the black-lit floor shows through.
  const std::uint32_t colours[4] = {0xFFC02020u, 0xFF20C020u, 0xFF2020C0u, 0xFFC0C020u};
  TVzTexture2D* white =
      dynamic_cast<TVzTexture2D*>(Scene().MgrTextures->FindResource("NULL_LIGHT"));
  ASSERT_NE(white, nullptr);
  TVzSGGeom* quad = AddShape({{3, 0.1f, 3}, {3, 0.1f, 7}, {7, 0.1f, 7}, {7, 0.1f, 3}},
                             {0, 1, 2, 0, 2, 3}, {0, 1, 0}, m_Grey);
  FileFrames();
  LookAt({0, 14, -10}, {0, 0, 1});
  for (int n = 0; n <= 4; ++n) {
    SCOPED_TRACE(std::to_string(n) + " channels");
    PVzSGMaterial material = Material(colours[0], white);
    material->ChannelCount = n;
    material->Channels.resize(static_cast<std::size_t>(std::max(n, 1)));
    for (int c = 1; c < n; ++c) {
      material->Channels[c] = material->Channels[0];
      material->Channels[c].TexDiffuse = SolidTexture(
          ("channel" + std::to_string(n) + std::to_string(c) + ".png").c_str(), colours[c]);
    }
    quad->Groups[0].Material = material;
    const std::uint32_t pixel = At(Render(), {5, 0.1f, 5});
    EXPECT_EQ(pixel, n == 0 ? kBlack : colours[n - 1]) << std::hex << pixel;
  }
}

TEST_F(LightingTest, TheSkyFillsWhatNoSurfaceCoversAndStaysBehindTheLevel) {
  constexpr std::uint32_t kSky = 0xFF3060A0u;
  TVzTextureMgr* textures = nullptr;
  ASSERT_TRUE(VzResOk(Core()->RequestMod(textures)));
  TVzTextureCube* cube =
      textures->CreateTextureCube("Sky", 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(cube, nullptr);
  for (int face = 0; face < 6; ++face) {
    TVzTextureSurface& level = *cube->Surfaces(static_cast<gpu::CubeFace>(face), 0);
    ASSERT_EQ(level.Lock(0), grOk);
    for (int y = 0; y < level.Height(); ++y)
      for (int x = 0; x < level.Width(); ++x) level.SetPixel(x, y, TVzColor::FromARGB(kSky));
    ASSERT_EQ(level.UnLock(), grOk);
  }
  TVzSkyBox sky(Core());
  ASSERT_TRUE(sky.Created());
  sky.SetTexture(cube);
  sky.SetScale(200);  // inside the far plane (200) in every direction, beyond the level
  m_Renderer->SetSkyBox(&sky);
  Gfx()->RenderStates()->SetLighting(false);
  FileFrames();
  // Towards the horizon: the floor below, the sky above its far edge.
  LookAt({0, 3, -10}, {0, 3, 10});
  const std::vector<std::uint32_t> pixels = Render();
  m_Renderer->SetSkyBox(nullptr);
  EXPECT_EQ(pixels[kTargetWidth / 2], kSky);  // the top row's middle
  EXPECT_EQ(At(pixels, {0, 0, 0}), kBlack);   // the box, lit by nothing
  EXPECT_EQ(At(pixels, {-4, 0, 4}), kBlack);  // the floor
}

TEST_F(RenderTest, TheNearerSurfaceWinsWhicheverIsDrawnFirst) {
  TVzTexture2D* white =
      dynamic_cast<TVzTexture2D*>(Scene().MgrTextures->FindResource("NULL_LIGHT"));
  ASSERT_NE(white, nullptr);
  // The upper square is made (and listed) before the floor under it.
  AddShape({{-2, 0.5f, -2}, {-2, 0.5f, 2}, {2, 0.5f, 2}, {2, 0.5f, -2}}, {0, 1, 2, 0, 2, 3},
           {0, 1, 0}, Material(0xFF20C020u, white));
  AddFloor(-12, -12, 12, 14, Material(0xFFC02020u, white));
  FileFrames();
  LookAt({0, 14, -10}, {0, 0, 1});
  const std::vector<std::uint32_t> pixels = Render();
  ASSERT_EQ(m_Query->FetchedGeomCount(), 2);
  EXPECT_EQ(At(pixels, {0, 0.5f, 0}), 0xFF20C020u);
  EXPECT_EQ(At(pixels, {6, 0, 6}), 0xFFC02020u);
}

}  // namespace
}  // namespace render_test
