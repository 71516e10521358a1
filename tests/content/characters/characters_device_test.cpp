// The characters as the game loads them: through the mesh manager on a (headless) device, from the
// bytes the generator put in the pack, without a warning or an error in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMesh.h"
#include "tests/common/log_capture.h"
#include "tests/content/characters/characters_support.h"
#include "tests/graphics/graphics_support.h"

namespace {

using namespace characters_test;

// Each test gets the mesh manager, the fx_Meshes effect and the texture manager from the device
// the GraphicsTest set up.
class CharacterMeshes : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // GraphicsTest::SetUp skips or fails when there is no context; returning here keeps the
    // requests below off a device that does not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Mgr), grOk);
    ASSERT_NE(Gfx()->ShaderLib()->RequestEffect("fx_Meshes"), nullptr);
    ASSERT_EQ(Core()->RequestMod(m_Textures), grOk);
    VzMeshLoaders();
    // BuiltPack is made once per program, so only the first SetUp pays for the build, before any
    // test body runs.
    BuiltPack();
  }

  TVzMesh* Load(const TCharacterCase& Case) {
    const std::vector<std::uint8_t>& bytes = MeshBytes(Case.Name);
    // Widens the name byte by byte to char16_t, as the manager takes a u16string.
    const std::u16string name(Case.Name, Case.Name + std::char_traits<char>::length(Case.Name));
    return m_Mgr->CreateMeshFromBuffer(name, bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()));
  }

  // The map a material names, made from the pack's entry as the scene would find it.
  TVzTexture2D* Map(const std::string& File) {
    // Drops everything from the last dot, so "CharJasonSkin.png" becomes "CharJasonSkin"; a name
    // without a dot gives npos to rfind and stays whole.
    const std::string name = File.substr(0, File.rfind('.'));
    const TVzContentEntry* entry = BuiltPack().Find("Textures", name);
    // nullptr when the pack holds no such texture; the draw test asserts only the diffuse map.
    if (entry == nullptr) return nullptr;
    return m_Textures->CreateTexture2DFromBuffer(name, entry->Bytes.data(),
                                                 static_cast<std::uint32_t>(entry->Bytes.size()), 0,
                                                 gpu::Format::Unknown);
  }

  TVzMeshMgr* m_Mgr = nullptr;
  TVzTextureMgr* m_Textures = nullptr;
};

TEST_F(CharacterMeshes, EveryCharacterLoadsIntoADrawableSkinnedMesh) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t>& bytes = MeshBytes(c.Name);
    // Made inside the loop, so each character's checks see only the lines its own load wrote.
    TVzLogCapture log;
    const std::u16string name(c.Name, c.Name + std::char_traits<char>::length(c.Name));
    TVzMesh* mesh =
        m_Mgr->CreateMeshFromBuffer(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(m_Mgr->FindMesh(name), mesh);
    for (const std::string& line : log.Texts()) {
      // rfind with position 0 is a starts-with test: it fails a line that begins with the (E) or
      // (W) tag.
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
    // Anims[1] is Walk for every listed character; frame 3.5 lies between two keys.
    inst->FrameSet(c.Anims[1], 3.5f);
    inst->Render();
    // After posing and drawing, only errors fail the test; warnings are allowed.
    for (const std::string& line : log.Texts()) EXPECT_NE(line.rfind("(E)", 0), 0u) << line;
  }
}

TEST_F(CharacterMeshes, EachCharacterDrawsAsAFigureFacingTheCamera) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    TVzMesh* mesh = Load(c);
    ASSERT_NE(mesh, nullptr);
    auto inst = mesh->InstanceCreate();
    for (std::int32_t m = 0; m < mesh->MaterialCount; ++m) {
      const TVzMeshMaterial& material = mesh->Materials[static_cast<std::size_t>(m)];
      TVzMeshInstMaterial& slot = inst->Materials[static_cast<std::size_t>(m)];
      slot.MapDiffuse = Map(material.DiffuseMap);
      slot.MapSpecular = Map(material.SpecularMap);
      slot.MapNormals = Map(material.NormalMap);
      ASSERT_NE(slot.MapDiffuse, nullptr) << material.DiffuseMap;
    }
    // The camera at the origin looks along +z at the character's front, 3 heights away; an
    // orthographic view 1.2 heights tall, the character's middle at its centre.
    const float h = 1.2f * c.Height, w = h * kWidth / kHeight;
    TVzTransforms& transforms = *Gfx()->Transforms();
    TVzMat m;
    VzMatIdentity(m);
    transforms.SetV(m);
    // The near and far planes at 0.1 and 10 heights bracket the character placed 3 heights away.
    VzMatOrthoLH(m, w, h, 0.1f * c.Height, 10 * c.Height);
    transforms.SetP(m);
    // Lowers the model by half its height, so its middle lies on the view axis, and pushes it 3
    // heights forward.
    VzMatTranslation(m, {0, -0.5f * c.Height, 3 * c.Height});
    transforms.SetW(m);
    Gfx()->Lights()->DisableLights();
    // With lights off and a white ambient, every covered pixel comes out non-black against the
    // black clear, which is all that at tests.
    Gfx()->RenderStates()->SetAmbient(0xFFFFFFFFu);
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1,
                   0);
    inst->Render();
    const std::vector<std::uint32_t> pixels = TargetPixels();
    // What covers a model point (x, y) of the front view.
    auto at = [&](float X, float Y) {
      // X across [-w/2, w/2) maps onto columns 0 to kWidth; X = 0 gives the middle column.
      const int px = static_cast<int>((X / w + 0.5f) * kWidth);
      // Rows grow downwards: Y at half the height gives the middle row, and the head at 0.88
      // heights gives (0.5 - 0.38 / 1.2) kHeight, about 0.18 kHeight.
      const int py = static_cast<int>((0.5f - (Y - 0.5f * c.Height) / h) * kHeight);
      // Masks off alpha, since the clear colour is 0xFF000000 and its colour bits alone are zero.
      return pixels[static_cast<std::size_t>(py * kWidth + px)] & 0xFFFFFFu;
    };
    struct Probe {
      const char* What;
      float X, Y;  // in heights
      bool Covered;
    } const probes[] = {
        {"the head", 0, 0.88f, true},
        {"the chest", 0, 0.7f, true},
        {"the hips", 0, 0.5f, true},
        {"a shin", -0.05f, 0.15f, true},
        {"above the head", 0, 1.05f, false},
        {"beside the chest", -0.5f, 0.7f, false},
        {"beside the chest", 0.5f, 0.7f, false},
        {"between the ankles", 0, 0.03f, false},
    };
    // Probes are in heights, so one table serves every character; 1.05 heights still lies inside
    // the view, whose top is at 0.5 + 0.6 = 1.1 heights.
    for (const Probe& p : probes)
      EXPECT_EQ(at(p.X * c.Height, p.Y * c.Height) != 0, p.Covered) << p.What;
  }
}

}  // namespace
