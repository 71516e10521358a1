// Device loss and reset with one of every kind of device object alive: the engine must release
// every default-pool object for the reset to be accepted, and each object must work afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzShaders.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTextureVideo.h"
#include "engine/graphics/VzTextures.h"
#include "platform/gpu/SwapChain.h"
#include "platform/gpu/Texture.h"
#include "platform/os/Window.h"
#include "tests/graphics/graphics_support.h"
#include "tests/video/video_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Defined only in AddressSanitizer builds, where the in-process leak check is available.
#define VZ_LEAK_CHECK_IN_PROCESS 1
#endif
#endif

namespace graphics_test {
namespace {

constexpr std::uint32_t kColor = 0xFF3366CC;

class RoundTripTest : public GraphicsTest {
 protected:
  // Returns early when the base fixture skipped (no GL context) or failed, so the modules are
  // requested only from a working core. The 96 × 64 visible popup window carries the second swap
  // chain.
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Surfaces), grOk);
    ASSERT_EQ(Core()->RequestMod(m_VBs), grOk);
    ASSERT_EQ(Core()->RequestMod(m_IBs), grOk);
    ASSERT_EQ(Core()->RequestMod(m_Textures), grOk);
    m_Window = os::CreateWindow(0, "Static", "second", os::style::Popup | os::style::Visible, 0, 0,
                                96, 64);
  }

  // Modules are released in the reverse order of their requests. The swap chain is removed before
  // the base teardown destroys the core, and its window is destroyed only after the core is gone.
  void TearDown() override {
    if (m_Textures != nullptr) Core()->ReleaseMod(m_Textures);
    if (m_IBs != nullptr) Core()->ReleaseMod(m_IBs);
    if (m_VBs != nullptr) Core()->ReleaseMod(m_VBs);
    if (m_Surfaces != nullptr) Core()->ReleaseMod(m_Surfaces);
    if (m_SwapChain != nullptr) Gfx()->SwapChainRemove(m_SwapChain);
    GraphicsTest::TearDown();
    if (m_Window != os::kNoWindow) os::DestroyWindow(m_Window);
  }

  // Under the sanitizers the leak check runs after the cycles, while the GL driver is loaded and
  // its own allocations can be told apart by name (once the device is gone, the driver may be
  // unloaded with blocks nobody can name). It checks only when the run enables leak detection
  // (see the sanitizer runs in cmake/Vorz.cmake).
  static void ExpectNoLeaks() {
#ifdef VZ_LEAK_CHECK_IN_PROCESS
    // The recoverable check reports leaks without ending the process and returns nonzero when it
    // found any.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "heap blocks leaked: see the report above";
#endif
  }

  // Clears a render target through the engine's binding and reads one pixel back.
  std::uint32_t ClearAndRead(TVzSurfaceRT& Target) {
    // Binds the target with no depth surface, clears it and reads the top-left pixel. The default
    // bindings are then restored so later clears reach the back buffer.
    Gfx()->SetRenderTargetSurface(&Target);
    Gfx()->SetDepthStencilSurface(nullptr);
    ClearTarget(kColor);
    const std::uint32_t pixel = ReadPixels(*Target.Surface())[0];
    Gfx()->SetRenderTargetDefault();
    Gfx()->SetDepthStencilDefault();
    return pixel;
  }

  TVzSurfaceMgr* m_Surfaces = nullptr;
  TVzVBMgr* m_VBs = nullptr;
  TVzIBMgr* m_IBs = nullptr;
  TVzTextureMgr* m_Textures = nullptr;
  TVzSwapChain* m_SwapChain = nullptr;
  os::WindowHandle m_Window = os::kNoWindow;
};

TEST_F(RoundTripTest, EveryKindOfObjectWorksAfterRepeatedLossAndReset) {
  const std::string clipPath = video_test::TestFilePath("roundtrip_clip.mkv");
  video_test::SolidClip clip;
  clip.ColourPerSecond = {video_test::kRed};
  ASSERT_NO_FATAL_FAILURE(video_test::WriteClip(clipPath, clip));

  TVzSurfaceRT* surfaceRT =
      m_Surfaces->CreateRenderTargetSurface("RT", 32, 32, gpu::Format::Unknown);
  TVzSurfaceDS* surfaceDS =
      m_Surfaces->CreateDepthStencilSurface("DS", 32, 32, gpu::Format::Unknown);
  // 28 × 16 = 448 bytes, the length checked after every reset.
  TVzVB* vb = m_VBs->CreateVertexBuffer("VB", 28, 16, 0x208, 0x144, gpu::Pool::Default);
  TVzIB* ib = m_IBs->CreateIndexBuffer("IB", 6, 0x208, gpu::Format::Index16, gpu::Pool::Default);
  TVzTexture2D* managed = m_Textures->CreateTexture2D("Managed", 16, 16, 0, 0,
                                                      gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  TVzTexture2D* dynamic = m_Textures->CreateTexture2D("Dynamic", 16, 16, 1, 0x200,
                                                      gpu::Format::A8R8G8B8, gpu::Pool::Default);
  TVzTexture2DRT* textureRT = m_Textures->CreateTexture2DRT("TexRT", 64, 32, gpu::Format::Unknown);
  TVzTexture2DDS* textureDS = m_Textures->CreateTexture2DDS("TexDS", 64, 32);
  TVzTextureCubeRT* cubeRT = m_Textures->CreateTextureCubeRT("CubeRT", 16, gpu::Format::Unknown);
  TVzTexture2DVideo* video = m_Textures->CreateTexture2DVideo("Video", clipPath);
  TVzEffect* effect = Gfx()->ShaderLib()->RequestEffect("fx_Meshes");
  TVzVertexShader* shader = Gfx()->ShaderLib()->RequestVertexShader("vs_Grass");
  ASSERT_TRUE(surfaceRT && surfaceDS && vb && ib && managed && dynamic && textureRT && textureDS &&
              cubeRT && video && effect && shader);
  ASSERT_NE(m_Window, os::kNoWindow);
  m_SwapChain = Gfx()->SwapChainAdd(m_Window, 96, 64);
  ASSERT_NE(m_SwapChain, nullptr);
  ASSERT_EQ(Gfx()->SharedVB2D()->VerifySize(512), grOk);
  // The managed texture's device object is remembered so each cycle can prove that a reset leaves
  // it in place.
  const gpu::Texture* managedTexture = managed->Texture2D();
  // Baseline count of live device resources. Each reset must end with exactly as many.
  const std::size_t live = Device().LiveResourceCount();

  // Three cycles catch a release or re-creation that works only the first time.
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(LoseAndReset()) << "the reset was refused: a default-pool object lives";
    EXPECT_EQ(Device().LiveResourceCount(), live) << "objects were lost or doubled";

    EXPECT_EQ(ClearAndRead(*surfaceRT), kColor);
    ASSERT_NE(surfaceDS->Surface(), nullptr);
    EXPECT_EQ(ClearAndRead(*textureRT->SurfaceRT()), kColor);
    ASSERT_NE(textureDS->DepthStencil()->Surface(), nullptr);
    // Every one of the six cube faces must be re-made as a render target.
    for (int face = 0; face < 6; ++face)
      EXPECT_EQ(ClearAndRead(*cubeRT->SurfacesRT(static_cast<gpu::CubeFace>(face))), kColor);
    // The extra swap chain is reset too: its target clears and it presents.
    EXPECT_EQ(ClearAndRead(*m_SwapChain->RenderTarget()), kColor);
    EXPECT_EQ(m_SwapChain->Present(), grOk);

    ASSERT_NE(vb->VB(), nullptr);
    ASSERT_NE(ib->IB(), nullptr);
    EXPECT_EQ(vb->VB()->GetLength(), 28u * 16);
    EXPECT_EQ(managed->Texture2D(), managedTexture) << "managed objects survive untouched";
    EXPECT_NE(dynamic->Texture2D(), nullptr);
    EXPECT_NE(video->Texture2D(), nullptr);
    EXPECT_NE(shader->Shader(), nullptr);
    // The shared buffer keeps the size it was grown to.
    EXPECT_EQ(Gfx()->SharedVB2D()->Size(), 512u);

    std::uint32_t passes = 0;
    // Setting a technique and running it shows that the effect came back from the reset in a
    // usable state, with at least one pass.
    ASSERT_EQ(effect->SetTechnique("vzsm2st"), gpu::Result::Ok);
    EXPECT_EQ(effect->BeginEffect(passes, 0), grOk);
    EXPECT_GT(passes, 0u);
    EXPECT_EQ(effect->EndEffect(), grOk);
  }
  ExpectNoLeaks();
}

}  // namespace
}  // namespace graphics_test
