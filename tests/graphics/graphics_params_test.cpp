// Verification of the creation parameters and the adapter's capabilities, on an adapter whose
// answers the tests choose through its test hooks. No device is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzGraphicsSpecs.h"
#include "platform/os/Thread.h"
#include "platform/os/Window.h"
#include "tests/common/gl_requirement.h"

namespace {

using gpu::Format;
using gpu::ResourceType;
namespace usage = gpu::format_usage;

// Linear search of the initializer list; used by the format filters of the FindCompatiable test.
bool OneOf(Format F, std::initializer_list<Format> Set) {
  return std::find(Set.begin(), Set.end(), F) != Set.end();
}

// A display mode that defaults to 60 Hz and the 32-bit X8R8G8B8 format.
gpu::DisplayMode Mode(std::uint32_t Width, std::uint32_t Height, std::uint32_t Rate = 60,
                      Format ModeFormat = Format::X8R8G8B8) {
  return {Width, Height, Rate, ModeFormat};
}

// Only an adapter is taken from the engine, never a device. Every test drives Verify and the specs
// through the adapter's test hooks: modes, format filter, multisample filter and caps.
class AdapterHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks the main thread before the GL requirement check, which can skip the test.
    os::SetMainThread();
    VZ_REQUIRE_GL_CONTEXT();
    m_Adapter = m_Gfx.D3D9();
    ASSERT_NE(m_Adapter, nullptr) << "the graphics engine made no adapter";
    // Four 4:3-or-5:4 modes that the full-screen scoring cases are computed against.
    m_Adapter->SetTestModes({Mode(640, 480), Mode(800, 600), Mode(1024, 768), Mode(1280, 1024)});
    // Volume textures are not offered by the layer; granting the default one gives the
    // verification a clean baseline.
    Deny({});
  }

  // Formats listed are refused for their usage; volume textures are offered in DXT3.
  void Deny(std::vector<std::pair<std::uint32_t, Format>> Refused) {
    // Refused pairs are checked first, so a refused DXT3 can still be denied for volume textures.
    // A pair matches when the usage holds all of its bits; a refused usage of 0 therefore matches
    // every usage. Returning nullopt leaves the answer to the adapter.
    m_Adapter->SetTestFormatFilter(
        [Refused](std::uint32_t Usage, ResourceType Resource, Format Which) -> std::optional<bool> {
          for (const auto& [RefusedUsage, RefusedFormat] : Refused) {
            if (RefusedFormat == Which && (Usage & RefusedUsage) == RefusedUsage) return false;
          }
          if (Resource == ResourceType::VolumeTexture) return Which == Format::Dxt3;
          return std::nullopt;
        });
  }

  TVzGraphicsInitParams& Params() { return m_Params; }

  TVzGraphics m_Gfx;
  gpu::Adapter* m_Adapter = nullptr;
  // Declared after m_Gfx so the engine exists when the parameters are constructed with its
  // address.
  TVzGraphicsInitParams m_Params{&m_Gfx};
};

using VerifyTest = AdapterHooksTest;

// With nothing refused, Verify changes nothing that was set and returns grOk. Formats left at zero
// are filled from their kind: for example, the volume format becomes DXT3, the only volume format
// the filter grants.
TEST_F(VerifyTest, DefaultsPassUnchangedAndZeroFormatsTakeTheirKin) {
  ASSERT_EQ(Params().Verify(), grOk);
  EXPECT_EQ(Params().m_Width, 800);
  EXPECT_EQ(Params().m_FormatBackBuffer, Format::X8R8G8B8);
  EXPECT_EQ(Params().m_FormatTexture2DRT, Format::A8R8G8B8);
  EXPECT_EQ(Params().m_FormatTexture2DDS, Format::D24S8);
  EXPECT_EQ(Params().m_FormatTextureCube, Format::Dxt3);
  EXPECT_EQ(Params().m_FormatTextureCubeRT, Format::A8R8G8B8);
  EXPECT_EQ(Params().m_FormatTextureVolume, Format::Dxt3);
  EXPECT_EQ(Params().m_VertexProcessing, vpHardware);
  EXPECT_TRUE(Params().m_MultiThreaded);
}

// Each case refuses the head of one kind's fallback list and expects the first entry still
// offered. Because a field was changed, the result is grConditionalOk rather than grOk.
TEST_F(VerifyTest, FallbackListsAreTriedInOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::uint32_t, Format>> Refused;
    // A pointer to a member, so one loop can read whichever format field the case is about.
    Format TVzGraphicsInitParams::*Field;
    Format Expected;
  };
  const std::vector<TCase> Cases = {
      {"depth: D24S8, D24X4S4, D15S1, D32 refused",
       {{usage::DepthStencil, Format::D24S8},
        {usage::DepthStencil, Format::D24X4S4},
        {usage::DepthStencil, Format::D15S1},
        {usage::DepthStencil, Format::D32}},
       &TVzGraphicsInitParams::m_FormatSurfaceDS,
       Format::D24X8},
      {"texture: DXT3, DXT4, DXT2 refused",
       {{0, Format::Dxt3}, {0, Format::Dxt4}, {0, Format::Dxt2}},
       &TVzGraphicsInitParams::m_FormatTexture2D,
       Format::Dxt5},
      {"render target: A8R8G8B8 refused",
       {{usage::RenderTarget, Format::A8R8G8B8}},
       &TVzGraphicsInitParams::m_FormatSurfaceRT,
       Format::X8R8G8B8},
      {"back buffer: X8R8G8B8 refused",
       {{usage::RenderTarget, Format::X8R8G8B8}},
       &TVzGraphicsInitParams::m_FormatBackBuffer,
       Format::A8R8G8B8},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Deny replaces the whole filter, and each case builds fresh parameters, so no refusal carries
    // over into the next case.
    Deny(Case.Refused);
    TVzGraphicsInitParams P(&m_Gfx);
    EXPECT_EQ(P.Verify(), grConditionalOk);
    EXPECT_EQ(P.*Case.Field, Case.Expected);
  }
}

// A kind that must exist fails Verify outright. An optional kind with no format left is set to
// Format::Unknown while the other formats stand.
TEST_F(VerifyTest, RequiredKindWithoutSubstituteFailsOptionalOneBecomesZero) {
  std::vector<std::pair<std::uint32_t, Format>> NoDepth;
  for (Format F :
       {Format::D24S8, Format::D24X4S4, Format::D15S1, Format::D32, Format::D24X8, Format::D16}) {
    NoDepth.push_back({usage::DepthStencil, F});
  }
  Deny(NoDepth);
  EXPECT_EQ(Params().Verify(), grFail);

  // Cube render targets refused altogether: the kind is left at 0, the rest stands.
  m_Adapter->SetTestFormatFilter(
      [](std::uint32_t Usage, ResourceType Resource, Format Which) -> std::optional<bool> {
        // Refuses any cube texture whose usage includes render target. 2D render targets are not
        // affected, which is why that format stays A8R8G8B8.
        if (Resource == ResourceType::CubeTexture && (Usage & usage::RenderTarget)) return false;
        if (Resource == ResourceType::VolumeTexture) return Which == Format::Dxt3;
        return std::nullopt;
      });
  TVzGraphicsInitParams P(&m_Gfx);
  EXPECT_EQ(P.Verify(), grConditionalOk);
  EXPECT_EQ(P.m_FormatTextureCubeRT, Format::Unknown);
  EXPECT_EQ(P.m_FormatTexture2DRT, Format::A8R8G8B8);
}

// A listed size is kept with grOk. Any other size takes the best-scoring mode and returns
// grConditionalOk.
TEST_F(VerifyTest, FullScreenTakesAnExactModeOrTheBestScoredOne) {
  struct TCase {
    std::uint16_t Width, Height;
    TVzResult Result;
    std::uint16_t ExpectedWidth, ExpectedHeight;
  };
  const TCase Cases[] = {
      {800, 600, grOk, 800, 600},               // a listed mode
      {1000, 700, grConditionalOk, 1024, 768},  // 0.092 off beats 0.3 off
      {320, 240, grConditionalOk, 640, 480},
      {4000, 3000, grConditionalOk, 640, 480},  // every score floors at 0: the first mode
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height);
    TVzGraphicsInitParams P(&m_Gfx);
    P.m_FullScreen = true;
    P.m_Width = Case.Width;
    P.m_Height = Case.Height;
    EXPECT_EQ(P.Verify(), Case.Result);
    EXPECT_EQ(P.m_Width, Case.ExpectedWidth);
    EXPECT_EQ(P.m_Height, Case.ExpectedHeight);
  }
}

// 1010 and 990 are equally far from 1000, and the first listed mode wins the tie. With no modes at
// all, full screen fails, while windowed mode does not consult the list.
TEST_F(VerifyTest, FullScreenTieKeepsTheFirstModeAndNoModesFail) {
  m_Adapter->SetTestModes({Mode(1010, 700), Mode(990, 700)});
  Params().m_FullScreen = true;
  Params().m_Width = 1000;
  Params().m_Height = 700;
  EXPECT_EQ(Params().Verify(), grConditionalOk);
  EXPECT_EQ(Params().m_Width, 1010);

  m_Adapter->SetTestModes({});
  TVzGraphicsInitParams Empty(&m_Gfx);
  Empty.m_FullScreen = true;
  EXPECT_EQ(Empty.Verify(), grFail);
  // Windowed needs no mode.
  TVzGraphicsInitParams Windowed(&m_Gfx);
  EXPECT_EQ(Windowed.Verify(), grOk);
}

// A count of 0 or 1 turns antialiasing off without a conditional result. A count that is not
// offered steps down to the next offered one, 3 to 2. Antialiasing switched off resets the count
// to 0.
TEST_F(VerifyTest, MultisamplingIsClampedAndSteppedDown) {
  struct TCase {
    bool Antialiasing;
    std::uint16_t Count;
    TVzResult Result;
    bool ExpectedAntialiasing;
    std::uint16_t ExpectedCount;
  };
  // The adapter offers 2 and 4 samples.
  m_Adapter->SetTestMultiSampleFilter([](Format, std::uint32_t Samples) -> std::optional<bool> {
    return Samples == 2 || Samples == 4;
  });
  const TCase Cases[] = {
      {true, 0, grOk, false, 0},
      {true, 1, grOk, false, 0},
      {true, 4, grOk, true, 4},
      {true, 3, grConditionalOk, true, 2},
      {true, 20, grConditionalOk, true, 4},  // clamped to 16, then down to 4
      {false, 8, grOk, false, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Antialiasing << " " << Case.Count);
    TVzGraphicsInitParams P(&m_Gfx);
    P.m_Antialiasing = Case.Antialiasing;
    P.m_AntialiasingSampleCount = Case.Count;
    EXPECT_EQ(P.Verify(), Case.Result);
    EXPECT_EQ(P.m_Antialiasing, Case.ExpectedAntialiasing);
    EXPECT_EQ(P.m_AntialiasingSampleCount, Case.ExpectedCount);
  }

  // When no sample count is offered, an antialiasing request ends switched off with count 0, and
  // the change is reported as grConditionalOk.
  m_Adapter->SetTestMultiSampleFilter(
      [](Format, std::uint32_t) { return std::optional<bool>(false); });
  TVzGraphicsInitParams None(&m_Gfx);
  None.m_Antialiasing = true;
  None.m_AntialiasingSampleCount = 8;
  EXPECT_EQ(None.Verify(), grConditionalOk);
  EXPECT_FALSE(None.m_Antialiasing);
  EXPECT_EQ(None.m_AntialiasingSampleCount, 0);
}

TEST_F(VerifyTest, PureDeviceAndVertexProcessingFollowTheCaps) {
  namespace vp = gpu::vertex_processing_caps;
  // Every vertex-processing capability the pure-device case needs; dropping any single one, such
  // as tweening, rules out a pure device.
  constexpr std::uint32_t kAll =
      vp::TexGen | vp::DirectionalLights | vp::PositionalLights | vp::LocalViewer | vp::Tweening;
  struct TCase {
    const char* Name;
    std::uint32_t DevCaps, VertexCaps;
    TVzVertexProcessing Asked;
    TVzResult Result;
    bool ExpectedPure;
    TVzVertexProcessing Expected;
  };
  // Vertex processing steps down from hardware to mixed to software as the caps fall short. The
  // pure device is kept only in the first case, and the software case is still conditional because
  // the pure request is dropped.
  const TCase Cases[] = {
      {"everything offered", gpu::dev_caps::HwTransformAndLight, kAll, vpHardware, grOk, true,
       vpHardware},
      {"no tweening", gpu::dev_caps::HwTransformAndLight, kAll & ~vp::Tweening, vpHardware,
       grConditionalOk, false, vpHardware},
      {"no hardware lighting", 0, kAll, vpHardware, grConditionalOk, false, vpMixed},
      {"mixed without vertex caps", gpu::dev_caps::HwTransformAndLight, 0, vpMixed, grConditionalOk,
       false, vpSoftware},
      {"software stays", 0, 0, vpSoftware, grConditionalOk, false, vpSoftware},
  };
  gpu::Caps Caps;
  // Starts from the adapter's real caps so only the two fields set per case differ.
  ASSERT_EQ(m_Adapter->GetDeviceCaps(0, gpu::DeviceType::Hal, Caps), gpu::Result::Ok);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Caps.DevCaps = Case.DevCaps;
    Caps.VertexProcessingCaps = Case.VertexCaps;
    m_Adapter->SetTestCaps(Caps);
    TVzGraphicsInitParams P(&m_Gfx);
    P.m_PureDevice = true;
    P.m_VertexProcessing = Case.Asked;
    EXPECT_EQ(P.Verify(), Case.Result);
    EXPECT_EQ(P.m_PureDevice, Case.ExpectedPure);
    EXPECT_EQ(P.m_VertexProcessing, Case.Expected);
  }
}

// Clone copies the values but leaves the target bound to its own engine, which was given at
// construction.
TEST_F(VerifyTest, CloneCopiesEverythingButTheOwner) {
  TVzGraphics Other;
  Params().m_Width = 123;
  Params().m_FormatTextureCube = Format::A8R8G8B8;
  Params().m_PureDevice = true;
  Params().m_VertexProcessing = vpMixed;
  TVzGraphicsInitParams Copy(&Other);
  Params().Clone(Copy);
  EXPECT_EQ(Copy.m_Width, 123);
  EXPECT_EQ(Copy.m_FormatTextureCube, Format::A8R8G8B8);
  EXPECT_TRUE(Copy.m_PureDevice);
  EXPECT_EQ(Copy.m_VertexProcessing, vpMixed);
  EXPECT_EQ(Copy.m_Gfx, &Other);
}

// ---------------------------------------------------------------------------------------------
// Specs

TEST(SpecsFindAspTest, ReducesToLowestTerms) {
  struct TCase {
    int Width, Height, X, Y;
  };
  // 1366 × 768 reduces by 2 only, giving 683:384. 7 × 5 is already in lowest terms.
  const TCase Cases[] = {{1024, 768, 4, 3},   {1280, 1024, 5, 4}, {1366, 768, 683, 384},
                         {1920, 1080, 16, 9}, {1280, 720, 16, 9}, {640, 480, 4, 3},
                         {7, 5, 7, 5}};
  for (const TCase& Case : Cases) {
    int X = 0, Y = 0;
    TVzGraphicsSpecs::FindAsp(Case.Width, Case.Height, X, Y);
    EXPECT_EQ(X, Case.X) << Case.Width << " x " << Case.Height;
    EXPECT_EQ(Y, Case.Y) << Case.Width << " x " << Case.Height;
  }
}

using SpecsTest = AdapterHooksTest;

TEST_F(SpecsTest, ResolutionsMergeRefreshRatesAndSortByArea) {
  // Two rates for 800 × 600, one of them listed twice, and one 16-bit mode. The rates merge into
  // one sorted, duplicate-free entry, the 16-bit mode is dropped, and the four sizes sort by area.
  m_Adapter->SetTestModes({Mode(1024, 768, 85), Mode(800, 600, 75), Mode(800, 600, 60),
                           Mode(1280, 720, 60), Mode(640, 480, 60), Mode(800, 600, 75),
                           Mode(1600, 1200, 60, Format::R5G6B5)});
  const TVzGraphicsSpecs Specs(&m_Gfx);
  ASSERT_EQ(Specs.ResolutionCount(), 4);  // the 16-bit mode is not listed
  const std::uint32_t Widths[] = {640, 800, 1024, 1280};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(Specs.Resolutions(I).Width, Widths[I]);
  EXPECT_EQ(Specs.Resolutions(1).RefreshRates, (std::vector<std::uint32_t>{60, 75}));
  // 1280 × 720 reduces to 16:9.
  EXPECT_EQ(Specs.Resolutions(3).AspX, 16);
  EXPECT_EQ(Specs.Resolutions(3).AspY, 9);

  int DesktopX = 0, DesktopY = 0;
  // The expected count is computed from the real desktop aspect, so the check holds on any screen
  // the test runs on.
  TVzGraphicsSpecs::FindAsp(os::ScreenWidth(), os::ScreenHeight(), DesktopX, DesktopY);
  int Expected = 0;
  for (int I = 0; I < Specs.ResolutionCount(); ++I) {
    if (Specs.Resolutions(I).AspX == DesktopX && Specs.Resolutions(I).AspY == DesktopY) ++Expected;
  }
  ASSERT_EQ(Specs.CompatiableResolutionCount(), Expected);
  for (int I = 0; I < Specs.CompatiableResolutionCount(); ++I) {
    EXPECT_EQ(Specs.CompatiableResolutions(I).AspX, DesktopX);
    EXPECT_EQ(Specs.CompatiableResolutions(I).AspY, DesktopY);
  }
}

TEST_F(SpecsTest, AmongEqualAreasTheModeListedLastComesFirst) {
  // 1600 × 768 and 1280 × 960 both cover 1,228,800 pixels; 640 × 480 and 480 × 640 both cover
  // 307,200. Within each pair the one listed later comes first.
  m_Adapter->SetTestModes(
      {Mode(1600, 768, 60), Mode(1280, 960, 60), Mode(640, 480, 60), Mode(480, 640, 60)});
  const TVzGraphicsSpecs Specs(&m_Gfx);
  ASSERT_EQ(Specs.ResolutionCount(), 4);
  const std::pair<std::uint32_t, std::uint32_t> Expected[] = {
      {480, 640}, {640, 480}, {1280, 960}, {1600, 768}};
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(Specs.Resolutions(I).Width, Expected[I].first) << I;
    EXPECT_EQ(Specs.Resolutions(I).Height, Expected[I].second) << I;
  }
}

// Offered counts are listed in ascending order: 2, 4, 8.
TEST_F(SpecsTest, AntialiasListHoldsTheOfferedCounts) {
  m_Adapter->SetTestMultiSampleFilter([](Format, std::uint32_t Samples) -> std::optional<bool> {
    return Samples == 2 || Samples == 4 || Samples == 8;
  });
  const TVzGraphicsSpecs Specs(&m_Gfx);
  ASSERT_EQ(Specs.AntialiasCount(), 3);
  EXPECT_EQ(Specs.Antialias(0), 2);
  EXPECT_EQ(Specs.Antialias(2), 8);
}

TEST_F(SpecsTest, FindCompatiableKeepsSupportedFormatsAndOrdersBySignedScore) {
  TVzGraphicsSpecs* Specs = m_Gfx.Specs();
  ASSERT_NE(Specs, nullptr);
  // Everything offered: every kind returns what it was asked for.
  m_Adapter->SetTestFormatFilter(
      [](std::uint32_t, ResourceType, Format) { return std::optional<bool>(true); });
  EXPECT_EQ(Specs->FindCompatiableTexture2DFormat(Format::R32F), Format::R32F);
  EXPECT_EQ(Specs->FindCompatiableTexture2DRTFormat(Format::R32F), Format::R32F);
  EXPECT_EQ(Specs->FindCompatiableTexture2DDSFormat(Format::D32), Format::D32);
  EXPECT_EQ(Specs->FindCompatiableTextureCubeFormat(Format::Dxt5), Format::Dxt5);
  EXPECT_EQ(Specs->FindCompatiableTextureCubeRTFormat(Format::A8R8G8B8), Format::A8R8G8B8);
  EXPECT_EQ(Specs->FindCompatiableTextureVolumeFormat(Format::Dxt1), Format::Dxt1);
  EXPECT_EQ(Specs->FindCompatiableSurfaceRTFormat(Format::X8R8G8B8), Format::X8R8G8B8);
  EXPECT_EQ(Specs->FindCompatiableSurfaceDSFormat(Format::D16), Format::D16);

  // DXT1 and DXT3 offered, DXT5 asked: 10 − 49 sorts before 31 − 49.
  m_Adapter->SetTestFormatFilter([](std::uint32_t, ResourceType, Format Which) {
    return std::optional<bool>(OneOf(Which, {Format::Dxt1, Format::Dxt3}));
  });
  EXPECT_EQ(Specs->FindCompatiableTexture2DFormat(Format::Dxt5), Format::Dxt1);
  EXPECT_EQ(Specs->FindCompatiableTextureCubeFormat(Format::Dxt5), Format::Dxt1);

  // A render-target format outside the table scores the default 50.
  m_Adapter->SetTestFormatFilter([](std::uint32_t, ResourceType, Format Which) {
    return std::optional<bool>(OneOf(Which, {Format::A16B16G16R16, Format::X1R5G5B5}));
  });
  EXPECT_EQ(Specs->FindCompatiableSurfaceRTFormat(Format::R32F), Format::X1R5G5B5);

  // Nothing offered: the kind's verified default.
  m_Adapter->SetTestFormatFilter(
      [](std::uint32_t, ResourceType, Format) { return std::optional<bool>(false); });
  // The fallback reads the engine's actual parameters, set here directly so the expected answers
  // are known.
  m_Gfx.InitParamsActual()->m_FormatSurfaceDS = Format::D24S8;
  m_Gfx.InitParamsActual()->m_FormatTexture2D = Format::Dxt3;
  EXPECT_EQ(Specs->FindCompatiableSurfaceDSFormat(Format::D16), Format::D24S8);
  EXPECT_EQ(Specs->FindCompatiableTexture2DFormat(Format::A8R8G8B8), Format::Dxt3);
}

}  // namespace
