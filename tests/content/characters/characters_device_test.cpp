// The characters as the game loads them: through the mesh manager on a (headless) device, from the
// bytes the generator put in the pack, without a warning or an error in the log.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/VzShaderLib.h"
#include "engine/mesh/VzMesh.h"
#include "tests/common/log_capture.h"
#include "tests/content/characters/characters_support.h"
#include "tests/graphics/graphics_support.h"

namespace {

using namespace characters_test;

class CharacterMeshes : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Mgr), grOk);
    ASSERT_NE(Gfx()->ShaderLib()->RequestEffect("fx_Meshes"), nullptr);
    VzMeshLoaders();
    BuiltPack();
  }
  TVzMeshMgr* m_Mgr = nullptr;
};

TEST_F(CharacterMeshes, EveryCharacterLoadsIntoADrawableSkinnedMesh) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t>& bytes = MeshBytes(c.Name);
    TVzLogCapture log;
    const std::u16string name(c.Name, c.Name + std::char_traits<char>::length(c.Name));
    TVzMesh* mesh =
        m_Mgr->CreateMeshFromBuffer(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(m_Mgr->FindMesh(name), mesh);
    for (const std::string& line : log.Texts()) {
      EXPECT_NE(line.rfind("(E)", 0), 0u) << line;
      EXPECT_NE(line.rfind("(W)", 0), 0u) << line;
    }
    ASSERT_EQ(mesh->GeomCount, 1);
    const TVzMeshGeom& geom = mesh->Geoms[0];
    EXPECT_TRUE(geom.Visible);
    EXPECT_TRUE(geom.Skinned);
    EXPECT_EQ(geom.Technique.Name(), "vzsm3sk");
    EXPECT_GE(geom.MaxWeights, 2);
    EXPECT_LE(geom.MaxWeights, 4);
    ASSERT_NE(geom.Mesh, nullptr);
    EXPECT_EQ(geom.MaterialCount, mesh->MaterialCount);
    for (const std::string& anim : c.Anims) EXPECT_GE(mesh->AnimIndex(anim), 0) << anim;
    EXPECT_EQ(mesh->RagdollCount, 1);
    // Posing and drawing an instance leaves the log clean too.
    auto inst = mesh->InstanceCreate();
    inst->FrameSet(c.Anims[1], 3.5f);
    inst->Render();
    for (const std::string& line : log.Texts()) EXPECT_NE(line.rfind("(E)", 0), 0u) << line;
  }
}

}  // namespace
