// Default-pool objects asked for while the device is lost: none may keep the device from
// resetting, and each one exists, made on the device, once the reset is through.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTextures.h"
#include "tests/graphics/surfaces_support.h"

namespace surfaces_test {
namespace {

// Passed as the usage argument to both buffer creators below.
constexpr std::uint32_t kWriteOnly = 0x8;

// Each table case is a lambda that receives the fixture by reference, so these using-declarations
// make the inherited Gfx and RequestModule callable from outside the class.
class MadeWhileLostTest : public SurfacesTest {
 public:
  // For the cases of the table.
  using GraphicsTest::Gfx;
  using SurfacesTest::RequestModule;

 protected:
  // Forces the loss, then runs one device check so the engine itself notices it. The assertion
  // confirms the engine reports the loss before any case creates its object, so every creation
  // really happens while the device is lost.
  void Lose() {
    Device().ForceDeviceLost();
    Gfx()->CheckDevice();
    ASSERT_TRUE(Gfx()->DeviceLost());
  }

  // The device checks after a loss; true when the engine renders again.
  bool CheckUntilReset() {
    // Gives the engine up to six further checks and stops as soon as the loss clears. The result
    // comes from CanRender, not from DeviceLost, because a cleared loss is not enough: the engine
    // must also be able to draw again.
    for (int check = 0; check < 6 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
    return Gfx()->CanRender();
  }
};

// Each case gets its own loss and reset cycle. An object that blocks the reset fails its own case,
// and its trace name says which one.
TEST_F(MadeWhileLostTest, EveryCreatorLeavesTheResetPossibleAndIsMadeByIt) {
  struct TCase {
    const char* Name;
    // Asks for the object while the device is lost; returns the check of it after the reset.
    std::function<std::function<void()>(MadeWhileLostTest&)> Create;
  };
  // Each creator returns its after-reset check as a closure holding the pointers it needs. The
  // EXPECTs inside the creators are not ASSERTs because a fatal assertion cannot return from a
  // lambda with a non-void result.
  const TCase cases[] = {
      {"vertex buffer",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         // 16 × 100 gives the 1600-byte length the check expects once the reset has made the
         // device buffer.
         TVzVB* vb = T.RequestModule<TVzVBMgr>()->CreateVertexBuffer("VB", 16, 100, kWriteOnly,
                                                                     0x42, gpu::Pool::Default);
         // The wrapper must exist at once, even though its device buffer can only appear after the
         // reset.
         EXPECT_NE(vb, nullptr);
         return [vb] {
           ASSERT_NE(vb->VB(), nullptr);
           EXPECT_EQ(vb->VB()->GetLength(), 1600u);
         };
       }},
      {"index buffer",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         // 60 indices of 16 bits each give the 120-byte length checked after the reset.
         TVzIB* ib = T.RequestModule<TVzIBMgr>()->CreateIndexBuffer(
             "IB", 60, kWriteOnly, gpu::Format::Index16, gpu::Pool::Default);
         EXPECT_NE(ib, nullptr);
         return [ib] {
           ASSERT_NE(ib->IB(), nullptr);
           EXPECT_EQ(ib->IB()->GetLength(), 120u);
         };
       }},
      {"a longer shared 2D buffer",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         // The shared buffer belongs to the graphics engine and outlives the case, so the check
         // can capture it by reference.
         TVzSharedVB2D& shared = *T.Gfx()->SharedVB2D();
         // Asking for 400 elements more than its current size forces VerifySize to grow the buffer
         // during the loss.
         const std::uint32_t size = shared.Size() + 400;
         shared.VerifySize(size);
         return [&shared, size] {
           ASSERT_NE(shared.VB(), nullptr);
           // The device length is counted in bytes: the element count times the buffer's stride.
           EXPECT_EQ(shared.VB()->GetLength(), size * TVzSharedVB2D::kStride);
         };
       }},
      {"render-target surface",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         TVzSurfaceRT* rt = T.RequestModule<TVzSurfaceMgr>()->CreateRenderTargetSurface(
             "RT", 64, 32, gpu::Format::A8R8G8B8);
         EXPECT_NE(rt, nullptr);
         return [rt] {
           ASSERT_NE(rt->Surface(), nullptr);
           EXPECT_EQ(rt->Surface()->GetDesc().Width, 64u);
           EXPECT_EQ(rt->Surface()->GetDesc().Height, 32u);
         };
       }},
      {"depth-stencil surface",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         // Format::Unknown leaves the choice of format to the manager, so only the size is
         // checked.
         TVzSurfaceDS* ds = T.RequestModule<TVzSurfaceMgr>()->CreateDepthStencilSurface(
             "DS", 64, 32, gpu::Format::Unknown);
         EXPECT_NE(ds, nullptr);
         return [ds] {
           ASSERT_NE(ds->Surface(), nullptr);
           EXPECT_EQ(ds->Surface()->GetDesc().Width, 64u);
         };
       }},
      {"render-target texture",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         // The requested 100 × 60 size is checked below: RealWidth becomes 128 while Width keeps
         // the asked-for 100.
         TVzTexture2DRT* rt = T.RequestModule<TVzTextureMgr>()->CreateTexture2DRT(
             "TexRT", 100, 60, gpu::Format::A8R8G8B8);
         EXPECT_NE(rt, nullptr);
         return [rt] {
           ASSERT_NE(rt->Texture2D(), nullptr);
           // The wrapper's render-target surface must be level 0 of the texture the reset made,
           // not a surface left over from before.
           EXPECT_EQ(rt->SurfaceRT()->Surface(), rt->Texture2D()->GetSurfaceLevel(0));
           EXPECT_EQ(rt->RealWidth(), 128);
           EXPECT_EQ(rt->Width(), 100);
           EXPECT_EQ(rt->Format(), gpu::Format::A8R8G8B8);
         };
       }},
      {"depth texture",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         TVzTexture2DDS* ds = T.RequestModule<TVzTextureMgr>()->CreateTexture2DDS("TexDS", 100, 60);
         EXPECT_NE(ds, nullptr);
         return [ds] {
           ASSERT_NE(ds->Texture2D(), nullptr);
           EXPECT_EQ(ds->DepthStencil()->Surface(), ds->Texture2D()->GetSurfaceLevel(0));
           // The requested height of 60 becomes a real height of 64.
           EXPECT_EQ(ds->RealHeight(), 64);
         };
       }},
      {"cube render-target texture",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         TVzTextureCubeRT* cube = T.RequestModule<TVzTextureMgr>()->CreateTextureCubeRT(
             "CubeRT", 16, gpu::Format::A8R8G8B8);
         EXPECT_NE(cube, nullptr);
         return [cube] {
           ASSERT_NE(cube->TextureCube(), nullptr);
           // One face stands for all six: its surface must be face level 0 of the re-made cube.
           EXPECT_EQ(cube->SurfacesRT(gpu::CubeFace::NegativeZ)->Surface(),
                     cube->TextureCube()->GetCubeMapSurface(gpu::CubeFace::NegativeZ, 0));
         };
       }},
      {"dynamic texture",
       [](MadeWhileLostTest& T) -> std::function<void()> {
         // A level count of 0 with 6 × 6 expects a real width of 8 and four levels (8, 4, 2, 1),
         // with one surface per level.
         TVzTexture2D* dynamic = T.RequestModule<TVzTextureMgr>()->CreateTexture2D(
             "Dynamic", 6, 6, 0, gpu::TextureUsage::Dynamic, gpu::Format::A8R8G8B8,
             gpu::Pool::Default);
         EXPECT_NE(dynamic, nullptr);
         return [dynamic] {
           ASSERT_NE(dynamic->Texture2D(), nullptr);
           EXPECT_EQ(dynamic->RealWidth(), 8);
           EXPECT_EQ(dynamic->Levels(), 4);
           EXPECT_EQ(dynamic->SurfaceCount(), 4);
         };
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Lose();
    // Create runs during the loss. The closure it returns is held until the reset is through.
    const std::function<void()> checkMade = c.Create(*this);
    ASSERT_TRUE(CheckUntilReset())
        << "a default-pool object made during the loss keeps the device lost";
    // Runs the check only after a successful reset, because the fatal assertion above ends the
    // test on failure.
    checkMade();
  }
}

// What a renderer does with a buffer asked for during the loss: locking it fails until the
// reset has made it, and the next loss and reset go through as well.
TEST_F(MadeWhileLostTest, ABufferAskedForDuringALossCannotBeLockedUntilTheReset) {
  TVzVBMgr* mgr = RequestModule<TVzVBMgr>();
  ASSERT_NE(mgr, nullptr);
  Lose();
  // 16 × 10, created while the device is lost.
  TVzVB* vb = mgr->CreateVertexBuffer("VB", 16, 10, kWriteOnly, 0x42, gpu::Pool::Default);
  ASSERT_NE(vb, nullptr);
  void* data = nullptr;
  // While the device buffer does not exist, Lock must fail and leave the output pointer untouched.
  EXPECT_NE(vb->Lock(0, 0, data, 0), gpu::Result::Ok);
  EXPECT_EQ(data, nullptr);
  ASSERT_TRUE(CheckUntilReset());
  // After the reset the same wrapper locks. It is unlocked before the next loss so that no lock is
  // held across it.
  EXPECT_EQ(vb->Lock(0, 0, data, 0), gpu::Result::Ok);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(vb->UnLock(), gpu::Result::Ok);
  // A second cycle shows that a buffer made late takes part in later releases and re-creations
  // like any other.
  ASSERT_TRUE(LoseAndReset());
  EXPECT_NE(vb->VB(), nullptr);
}

}  // namespace
}  // namespace surfaces_test
