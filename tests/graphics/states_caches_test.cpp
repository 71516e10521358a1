// The render, sampler and texture-stage caches on a real device: the engine's defaults, reads
// that come from the device, and the values that come back after a loss and reset.
#include <bit>
#include <cstdint>

#include "engine/graphics/VzStates.h"
#include "tests/graphics/graphics_support.h"

namespace {

using graphics_test::GraphicsTest;
using RS = gpu::RenderState;
using SS = gpu::SamplerState;
using TSS = gpu::TextureStageState;

// Float-valued states travel as their raw IEEE-754 bit pattern in a 32-bit slot, so Bits(1.0f) is
// 0x3F800000 rather than 1, and the float states below are compared as exact bit patterns.
constexpr std::uint32_t Bits(float F) { return std::bit_cast<std::uint32_t>(F); }

// Each helper dereferences the pointer that Gfx() returns for one store and hands back a
// reference, so the tests call the stores directly.
class StateCacheTest : public GraphicsTest {
 protected:
  TVzRenderStates& Render() const { return *Gfx()->RenderStates(); }
  TVzSamplerStates& Samplers() const { return *Gfx()->SamplerStates(); }
  TVzTextureStageStates& Stages() const { return *Gfx()->TextureStageStages(); }
  // The device's reported number of texture blend stages, used as the upper bound of every
  // per-stage loop in this file.
  std::uint32_t BlendStages() const { return Gfx()->Caps().MaxTextureBlendStages; }
};

// Every listed state must hold its value in two places, the device's report and the render store's
// own record, so a default set on only one side fails.
TEST_F(StateCacheTest, RenderStateDefaultsReachTheDevice) {
  const struct {
    RS State;
    std::uint32_t Value;
    // clang-format off
  } Cases[] = {
      {RS::ZEnable, 0}, {RS::FillMode, 3}, {RS::ShadeMode, 2}, {RS::ZWriteEnable, 1},
      {RS::AlphaTestEnable, 1}, {RS::LastPixel, 1}, {RS::SrcBlend, 5}, {RS::DestBlend, 6},
      {RS::BlendOp, 1}, {RS::CullMode, 3}, {RS::ZFunc, 4}, {RS::AlphaRef, 16},
      {RS::AlphaFunc, 7}, {RS::DitherEnable, 0}, {RS::AlphaBlendEnable, 1}, {RS::FogEnable, 0},
      {RS::SpecularEnable, 0}, {RS::FogColor, 0}, {RS::FogTableMode, 0}, {RS::FogVertexMode, 0},
      {RS::FogStart, Bits(0.0f)}, {RS::FogEnd, Bits(1.0f)}, {RS::FogDensity, Bits(1.0f)},
      {RS::RangeFogEnable, 0}, {RS::StencilEnable, 0}, {RS::StencilFail, 1},
      {RS::StencilZFail, 1}, {RS::StencilPass, 1}, {RS::StencilFunc, 8}, {RS::StencilRef, 0},
      {RS::StencilMask, 0xFFFFFFFF}, {RS::StencilWriteMask, 0xFFFFFFFF},
      {RS::TextureFactor, 0xFFFFFFFF}, {RS::Wrap0, 0}, {RS::Wrap7, 0}, {RS::Wrap8, 0},
      {RS::Wrap15, 0}, {RS::Clipping, 1}, {RS::Lighting, 0}, {RS::Ambient, 0},
      {RS::ColorVertex, 1}, {RS::LocalViewer, 1}, {RS::NormalizeNormals, 1},
      {RS::DiffuseMaterialSource, 1}, {RS::SpecularMaterialSource, 2},
      {RS::AmbientMaterialSource, 0}, {RS::EmissiveMaterialSource, 0}, {RS::VertexBlend, 0},
      {RS::ClipPlaneEnable, 0}, {RS::PointSize, Bits(4.0f)}, {RS::PointSizeMin, Bits(1.0f)},
      {RS::PointSpriteEnable, 0}, {RS::PointScaleEnable, 0}, {RS::PointScaleA, Bits(0.0f)},
      {RS::PointScaleB, Bits(0.0f)}, {RS::PointScaleC, Bits(0.0f)},
      {RS::MultisampleAntialias, 1}, {RS::MultisampleMask, 0xFFFFFFFF}, {RS::PatchEdgeStyle, 0},
      {RS::DebugMonitorToken, 1}, {RS::IndexedVertexBlendEnable, 0}, {RS::ColorWriteEnable, 15},
      {RS::TweenFactor, Bits(0.0f)}, {RS::PositionDegree, 3}, {RS::NormalDegree, 1},
      {RS::ScissorTestEnable, 0}, {RS::SlopeScaleDepthBias, Bits(0.0f)},
      {RS::AntialiasedLineEnable, 0}, {RS::MinTessellationLevel, Bits(1.0f)},
      {RS::MaxTessellationLevel, Bits(1.0f)}, {RS::AdaptiveTessX, Bits(0.0f)},
      {RS::AdaptiveTessY, Bits(0.0f)}, {RS::AdaptiveTessZ, Bits(1.0f)},
      {RS::AdaptiveTessW, Bits(0.0f)}, {RS::EnableAdaptiveTessellation, 0},
      {RS::TwoSidedStencilMode, 0}, {RS::CCWStencilFail, 1}, {RS::CCWStencilZFail, 1},
      {RS::CCWStencilPass, 1}, {RS::CCWStencilFunc, 8}, {RS::ColorWriteEnable1, 15},
      {RS::ColorWriteEnable2, 15}, {RS::ColorWriteEnable3, 15}, {RS::BlendFactor, 0xFFFFFFFF},
      {RS::SRGBWriteEnable, 0}, {RS::DepthBias, Bits(0.0f)}, {RS::SeparateAlphaBlendEnable, 1},
      {RS::SrcBlendAlpha, 2}, {RS::DestBlendAlpha, 2}, {RS::BlendOpAlpha, 1},
  };
  // clang-format on
  for (const auto& Case : Cases) {
    // Streaming the state's number names the failing entry, since the loop gives no other trace of
    // which case broke.
    EXPECT_EQ(Case.Value, Device().GetRenderState(Case.State))
        << "render state " << static_cast<std::uint32_t>(Case.State);
    // Stored returns the store's recorded copy without asking the device. By contrast, the typed
    // getter in the next test does read the device.
    EXPECT_EQ(Case.Value, Render().Stored(Case.State))
        << "render state " << static_cast<std::uint32_t>(Case.State);
  }
}

// At least two stages are required so that both the stage-0 column and the later-stage column of
// the table get checked.
TEST_F(StateCacheTest, SamplerAndStageDefaultsReachEveryBlendStage) {
  ASSERT_GT(BlendStages(), 1u);
  const struct {
    SS State;
    std::uint32_t Value;
  } SamplerCases[] = {
      {SS::AddressU, 1},    {SS::AddressV, 1},
      {SS::AddressW, 1},    {SS::BorderColor, 0},
      {SS::MagFilter, 1},   {SS::MinFilter, 1},
      {SS::MipFilter, 0},   {SS::MipMapLodBias, Bits(0.0f)},
      {SS::MaxMipLevel, 0}, {SS::MaxAnisotropy, 1},
      {SS::SRGBTexture, 0}, {SS::ElementIndex, 0},
      {SS::DMapOffset, 0},
  };
  struct StageCase {
    TSS State;
    // First is expected only on stage 0 and Later on stages 1 and up. For example, ColorOp must
    // read 4 on stage 0 and 1 on stage 3.
    std::uint32_t First, Later;  // stage 0, every other stage
  };
  const StageCase StageCases[] = {
      {TSS::ColorOp, 4, 1},        {TSS::ColorArg1, 2, 2},
      {TSS::ColorArg2, 0, 1},      {TSS::AlphaOp, 4, 1},
      {TSS::AlphaArg1, 2, 0},      {TSS::AlphaArg2, 0, 1},
      {TSS::ColorArg0, 1, 1},      {TSS::AlphaArg0, 1, 1},
      {TSS::ResultArg, 1, 1},      {TSS::BumpEnvMat00, 0, 0},
      {TSS::BumpEnvMat11, 0, 0},   {TSS::BumpEnvLScale, 0, 0},
      {TSS::BumpEnvLOffset, 0, 0}, {TSS::TextureTransformFlags, 0, 0},
      {TSS::Constant, 0, 0},
  };
  for (std::uint32_t S = 0; S < BlendStages(); ++S) {
    // Tags every failure raised in this iteration with the stage number.
    SCOPED_TRACE(S);
    for (const auto& Case : SamplerCases) {
      EXPECT_EQ(Case.Value, Device().GetSamplerState(S, Case.State))
          << "sampler state " << static_cast<std::uint32_t>(Case.State);
    }
    for (const auto& Case : StageCases) {
      EXPECT_EQ(S == 0 ? Case.First : Case.Later, Device().GetTextureStageState(S, Case.State))
          << "stage state " << static_cast<std::uint32_t>(Case.State);
    }
    // The default texture-coordinate index equals the stage's own index (stage 3 reads 3), so it
    // cannot sit in the fixed table.
    EXPECT_EQ(S, Device().GetTextureStageState(S, TSS::TexCoordIndex));
  }
}

TEST_F(StateCacheTest, SettersSendEncodedValuesAndGettersReadTheDevice) {
  EXPECT_EQ(gpu::Result::Ok, Render().SetZEnable(true));
  EXPECT_EQ(gpu::Result::Ok, Render().SetFogStart(2.5f));
  EXPECT_EQ(gpu::Result::Ok, Render().SetAlphaRef(0x80));
  EXPECT_EQ(1u, Device().GetRenderState(RS::ZEnable));
  EXPECT_EQ(Bits(2.5f), Device().GetRenderState(RS::FogStart));
  EXPECT_EQ(0x80u, Device().GetRenderState(RS::AlphaRef));
  // Typed getters decode the device's slot back into the setter's type, so the float comes back
  // equal to 2.5f, not its bit pattern.
  EXPECT_TRUE(Render().ZEnable());
  EXPECT_EQ(2.5f, Render().FogStart());

  // A change behind the cache's back shows in the getter, not the store.
  Device().SetRenderState(RS::AlphaRef, 0x20);
  // AlphaRef() reads the device and so sees the direct write of 0x20. Stored still holds 0x80, the
  // last value the store itself sent.
  EXPECT_EQ(0x20u, Render().AlphaRef());
  EXPECT_EQ(0x80u, Render().Stored(RS::AlphaRef));

  Samplers().SetMipMapLodBias(2, -0.5f);
  Stages().SetBumpEnvMat01(1, 0.25f);
  EXPECT_EQ(Bits(-0.5f), Device().GetSamplerState(2, SS::MipMapLodBias));
  EXPECT_EQ(-0.5f, Samplers().MipMapLodBias(2));
  EXPECT_EQ(Bits(0.25f), Device().GetTextureStageState(1, TSS::BumpEnvMat01));
  EXPECT_EQ(0.25f, Stages().BumpEnvMat01(1));

  // Out of range: refused without touching anything.
  EXPECT_EQ(gpu::Result::InvalidCall, Samplers().SetMagFilter(16, 2));
  EXPECT_EQ(gpu::Result::InvalidCall, Stages().SetColorOp(16, 2));
}

// Values written through the stores before LoseAndReset must read back afterwards. The stores have
// to resend their records to the reset device for this to hold.
TEST_F(StateCacheTest, ValuesSetBeforeALossAreBackAfterTheReset) {
  Render().SetFogColor(0x00123456);
  Render().SetFogEnd(40.0f);
  Render().SetLighting(true);
  Render().SetSrcBlend(gpu::blend::One);
  Samplers().SetAddressU(1, gpu::address::Clamp);
  Samplers().SetMinFilter(0, gpu::filter::Linear);
  Stages().SetColorOp(1, gpu::texture_op::Add);
  Stages().SetConstant(0, 0xFF00FF00);
  // The store never sets this state, so its device value is captured before the loss and compared
  // after the reset.
  const std::uint32_t PointSizeMax = Device().GetRenderState(RS::PointSizeMax);

  ASSERT_TRUE(LoseAndReset());

  EXPECT_EQ(0x00123456u, Render().FogColor());
  EXPECT_EQ(40.0f, Render().FogEnd());
  EXPECT_TRUE(Render().Lighting());
  EXPECT_EQ(gpu::blend::One, Render().SrcBlend());
  EXPECT_EQ(gpu::address::Clamp, Samplers().AddressU(1));
  EXPECT_EQ(gpu::filter::Linear, Samplers().MinFilter(0));
  EXPECT_EQ(gpu::texture_op::Add, Stages().ColorOp(1));
  EXPECT_EQ(0xFF00FF00u, Stages().Constant(0));
  // The engine never sets the maximum point size; the reset must not zero it.
  EXPECT_EQ(PointSizeMax, Device().GetRenderState(RS::PointSizeMax));

  // Every state the device knows matches the store again.
  for (std::uint32_t N = 0; N < gpu::kRenderStateSlots; ++N) {
    // This covers every slot index below kRenderStateSlots, including states the engine never
    // names, so any slot the reset resends wrongly shows up here.
    EXPECT_EQ(Render().Stored(static_cast<RS>(N)), Device().GetRenderState(static_cast<RS>(N)))
        << "render state " << N;
  }
  for (std::uint32_t S = 0; S < BlendStages(); ++S) {
    // Sampler state numbers 1 to 13 are compared, the same count as the sampler table in the
    // defaults test.
    for (std::uint32_t N = 1; N <= 13; ++N) {
      EXPECT_EQ(Samplers().Stored(S, static_cast<SS>(N)),
                Device().GetSamplerState(S, static_cast<SS>(N)))
          << "sampler " << S << " state " << N;
    }
  }
}

// SetFromMemory alone (no reset) restores what the device lost track of.
TEST_F(StateCacheTest, SetFromMemoryOverwritesTheDeviceWithTheStore) {
  // Each pair writes through a store and then overwrites the device directly, so the store and the
  // device disagree before SetFromMemory runs.
  Render().SetStencilRef(7);
  Device().SetRenderState(RS::StencilRef, 1);
  Samplers().SetMaxAnisotropy(3, 8);
  Device().SetSamplerState(3, SS::MaxAnisotropy, 1);
  Stages().SetResultArg(2, gpu::texture_arg::Temp);
  Device().SetTextureStageState(2, TSS::ResultArg, gpu::texture_arg::Current);

  // Each of the three stores resends its recorded values with no reset involved. Afterwards the
  // direct device writes are gone and the store's values are back.
  Render().SetFromMemory();
  Samplers().SetFromMemory();
  Stages().SetFromMemory();

  EXPECT_EQ(7u, Device().GetRenderState(RS::StencilRef));
  EXPECT_EQ(8u, Device().GetSamplerState(3, SS::MaxAnisotropy));
  EXPECT_EQ(gpu::texture_arg::Temp, Device().GetTextureStageState(2, TSS::ResultArg));
}

}  // namespace
