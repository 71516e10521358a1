/*
 * Tests render-target and depth-stencil surfaces made by the surface manager, and how surfaces and
 * buffers come through a device loss. SetUp requests the surface, vertex buffer and index buffer
 * managers, which the base fixture releases in TearDown. ExpectRenderable binds a surface pair,
 * clears it, draws a quad through DrawQuad and reads pixels back, then restores the default
 * targets. The loss test forces a loss, checks what the first CheckDevice suspends and what the
 * second one remakes, three times over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzSurfaces.h"
#include "tests/graphics/surfaces_support.h"

namespace surfaces_test {
namespace {

// Clear and quad colours, far enough apart that a pixel's colour shows which one covers it.
constexpr std::uint32_t kClear = 0xFF203040;
constexpr std::uint32_t kQuad = 0xFFE0C010;

class TargetsTest : public SurfacesTest {
 protected:
  void SetUp() override {
    SurfacesTest::SetUp();
    if (HasFatalFailure()) return;
    m_Surfaces = RequestModule<TVzSurfaceMgr>();
    m_VBs = RequestModule<TVzVBMgr>();
    m_IBs = RequestModule<TVzIBMgr>();
    ASSERT_TRUE(m_Surfaces != nullptr && m_VBs != nullptr && m_IBs != nullptr);
  }

  // Draws a quad into the surface pair and checks a pixel inside it and one outside.
  void ExpectRenderable(TVzSurfaceRT& Target, TVzSurfaceDS& Depth) {
    m_Gfx->SetRenderTargetSurface(&Target);
    m_Gfx->SetDepthStencilSurface(&Depth);
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, kClear, 1.0f,
                   0);
    // The quad covers [8, 24) × [8, 16). (16, 12) lies inside it and (2, 2) outside, indexed as y
    // × Width + x.
    DrawQuad(8, 8, 24, 16, kQuad);
    const std::vector<std::uint32_t> pixels = ReadPixels(*Target.Surface());
    EXPECT_LE(RgbDistance(pixels[12 * Target.Width() + 16], kQuad), 1);
    EXPECT_LE(RgbDistance(pixels[2 * Target.Width() + 2], kClear), 1);
    // Restores the default targets, so later drawing does not go to the test's surfaces.
    m_Gfx->SetRenderTargetDefault();
    m_Gfx->SetDepthStencilDefault();
  }

  TVzSurfaceMgr* m_Surfaces = nullptr;
  TVzVBMgr* m_VBs = nullptr;
  TVzIBMgr* m_IBs = nullptr;
};

TEST_F(TargetsTest, FormatZeroTakesTheRunTimeFormats) {
  // Format Unknown takes the formats in the run-time parameters. The viewport covers the whole
  // surface with MaxZ 1.
  TVzSurfaceRT* rt = m_Surfaces->CreateRenderTargetSurface("RT", 64, 32, gpu::Format::Unknown);
  TVzSurfaceDS* ds = m_Surfaces->CreateDepthStencilSurface("DS", 64, 32, gpu::Format::Unknown);
  ASSERT_TRUE(rt != nullptr && ds != nullptr);
  EXPECT_EQ(rt->Format(), m_Gfx->Params()->m_FormatSurfaceRT);
  EXPECT_EQ(rt->Surface()->GetFormat(), m_Gfx->Params()->m_FormatSurfaceRT);
  EXPECT_EQ(ds->Format(), m_Gfx->Params()->m_FormatSurfaceDS);
  EXPECT_TRUE(rt->Enabled());
  EXPECT_EQ(rt->Width(), 64u);
  EXPECT_EQ(rt->Height(), 32u);
  EXPECT_EQ(rt->ViewPort()->Width, 64u);
  EXPECT_EQ(rt->ViewPort()->Height, 32u);
  EXPECT_EQ(rt->ViewPort()->MaxZ, 1.0f);
  // The lower-case "rt" finds "RT", so names match regardless of case.
  EXPECT_EQ(m_Surfaces->FindSurface("rt"), rt);

  // A supported format is kept as asked.
  TVzSurfaceRT* x8 = m_Surfaces->CreateRenderTargetSurface("X8", 16, 16, gpu::Format::X8R8G8B8);
  ASSERT_NE(x8, nullptr);
  EXPECT_EQ(x8->Format(), gpu::Format::X8R8G8B8);

  // A zero width gives no surface, and the name is left unregistered.
  EXPECT_EQ(m_Surfaces->CreateRenderTargetSurface("Flat", 0, 16, gpu::Format::Unknown), nullptr);
  EXPECT_EQ(m_Surfaces->FindSurface("Flat"), nullptr);
}

// A wrapper given the back buffer does not own it. Destroying the wrapper leaves the live resource
// count and the device's render target unchanged, and SetSurface(nullptr) disables the wrapper and
// zeroes its size.
TEST_F(TargetsTest, WrapperForgetsASurfaceItDoesNotOwn) {
  gpu::Surface* backBuffer = Device().GetRenderTarget(0);
  ASSERT_NE(backBuffer, nullptr);
  const std::size_t live = Device().LiveResourceCount();
  {
    TVzSurfaceRT wrapper;
    wrapper.SetSurface(backBuffer);
    EXPECT_EQ(wrapper.Surface(), backBuffer);
    EXPECT_EQ(wrapper.Width(), kWidth);
    EXPECT_EQ(wrapper.Height(), kHeight);
    EXPECT_TRUE(wrapper.Enabled());
    wrapper.SetSurface(nullptr);
    EXPECT_EQ(wrapper.Surface(), nullptr);
    EXPECT_FALSE(wrapper.Enabled());
    EXPECT_EQ(wrapper.Width(), 0u);
    // The back buffer is set again so the destructor runs on a surface the wrapper does not own.
    wrapper.SetSurface(backBuffer);
  }
  EXPECT_EQ(Device().LiveResourceCount(), live);
  EXPECT_EQ(Device().GetRenderTarget(0), backBuffer);
}

// Default-pool objects (render target, depth stencil, dynamic vertex buffer, index buffer) must be
// remade after a loss, while the managed vertex buffer keeps its object and bytes. "Off" is
// released beforehand and must stay so, and the shared 2D buffer is grown to 1000 so its size can
// be checked after the reset.
TEST_F(TargetsTest, LossKeepsManagedBuffersAndRemakesDefaultPoolObjects) {
  TVzSurfaceRT* rt = m_Surfaces->CreateRenderTargetSurface("RT", 64, 32, gpu::Format::Unknown);
  TVzSurfaceDS* ds = m_Surfaces->CreateDepthStencilSurface("DS", 64, 32, gpu::Format::Unknown);
  TVzSurfaceRT* dropped = m_Surfaces->CreateRenderTargetSurface("Off", 8, 8, gpu::Format::Unknown);
  TVzVB* managed = m_VBs->CreateVertexBuffer("Managed", 4, 4, gpu::buffer_usage::WriteOnly, 0,
                                             gpu::Pool::Managed);
  TVzVB* dynamic = m_VBs->CreateVertexBuffer("Default", 28, 64, 0x208, 0x144, gpu::Pool::Default);
  // Six 16-bit indices, so the remade buffer holds 12 bytes.
  TVzIB* indices =
      m_IBs->CreateIndexBuffer("Indices", 6, 8, gpu::Format::Index16, gpu::Pool::Default);
  ASSERT_TRUE(rt && ds && dropped && managed && dynamic && indices);
  const gpu::VertexBuffer* managedVB = managed->VB();
  void* data = nullptr;
  ASSERT_EQ(managed->Lock(0, 16, data, 0), gpu::Result::Ok);
  std::memcpy(data, "0123456789abcdef", 16);
  ASSERT_EQ(managed->UnLock(), gpu::Result::Ok);
  dropped->Release();
  ASSERT_EQ(m_Gfx->SharedVB2D()->VerifySize(1000), grOk);

  // Taken once, before the cycles; each reset must return to this count, so no cycle leaks or
  // loses a device object.
  const std::size_t live = Device().LiveResourceCount();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    // The first CheckDevice after the forced loss suspends the default-pool objects and frees
    // their device objects. The render target keeps its enabled flag and size so it can be remade.
    Device().ForceDeviceLost();
    m_Gfx->CheckDevice();
    ASSERT_TRUE(m_Gfx->DeviceLost());
    EXPECT_EQ(rt->Surface(), nullptr);
    EXPECT_TRUE(rt->Enabled()) << "loss keeps what the reset needs";
    EXPECT_EQ(rt->Width(), 64u);
    EXPECT_TRUE(dynamic->Suspended());
    EXPECT_EQ(dynamic->VB(), nullptr);
    EXPECT_TRUE(indices->Suspended());
    EXPECT_FALSE(managed->Suspended());
    EXPECT_EQ(m_Gfx->SharedVB2D()->VB(), nullptr);

    // The second CheckDevice resets the device. The reset is refused while any default-pool object
    // still lives, which leaves the device lost.
    m_Gfx->CheckDevice();
    ASSERT_FALSE(m_Gfx->DeviceLost()) << "the reset was refused: a default-pool object lives";
    EXPECT_EQ(Device().LiveResourceCount(), live);

    EXPECT_EQ(managed->VB(), managedVB);
    EXPECT_EQ(std::memcmp(managed->VB()->Data(), "0123456789abcdef", 16), 0);
    ASSERT_NE(dynamic->VB(), nullptr);
    EXPECT_FALSE(dynamic->Suspended());
    EXPECT_EQ(dynamic->VB()->GetLength(), 28u * 64);
    ASSERT_NE(indices->IB(), nullptr);
    EXPECT_EQ(indices->IB()->GetLength(), 12u);
    EXPECT_EQ(dropped->Surface(), nullptr) << "a released surface stays released";
    EXPECT_EQ(m_Gfx->SharedVB2D()->Size(), 1000u);
    EXPECT_EQ(m_Gfx->SharedVB2D()->VB()->GetLength(), 28u * 1000);

    ASSERT_NE(rt->Surface(), nullptr);
    ASSERT_NE(ds->Surface(), nullptr);
    EXPECT_EQ(rt->Surface()->GetWidth(), 64u);
    EXPECT_EQ(rt->Format(), m_Gfx->Params()->m_FormatSurfaceRT);
    // The remade surfaces must also render, not just exist.
    ExpectRenderable(*rt, *ds);
  }
}

}  // namespace
}  // namespace surfaces_test
