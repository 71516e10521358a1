// Modules an application forgets to release are released while the device still exists, so
// the device objects they hold never outlive it.
#include "engine/graphics/VzTextures.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"

namespace graphics_test {
namespace {

class LeftoverModuleTest : public GraphicsTest {};

TEST_F(LeftoverModuleTest, ManagersLeftBehindFreeTheirTexturesBeforeTheDeviceGoes) {
  TVzTextureMgr* textures = nullptr;
  ASSERT_EQ(Core()->RequestMod(textures), grOk);
  ASSERT_NE(textures->CreateTexture2DRT("Target", 64, 64, gpu::Format::Unknown), nullptr);
  ASSERT_NE(
      textures->CreateTexture2D("Plain", 16, 16, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed),
      nullptr);

  TVzLogCapture log;
  ASSERT_EQ(Core()->Finalize(), grOk);
  EXPECT_TRUE(log.Contains("(<) Texture Released (Target).", "Textures"));
  EXPECT_TRUE(log.Contains("(W) 1 Modules are unreleased", "Core"));
  EXPECT_EQ(Gfx()->Device(), nullptr);
}

}  // namespace
}  // namespace graphics_test
