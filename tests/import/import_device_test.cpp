// Imported characters on a device: the posed skin inside the instance's bounds, and a headless
// picture of one drawn through its mesh instance, on screen and lit by the light alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "tests/graphics/graphics_support.h"
#include "tests/import/import_support.h"

namespace {

using namespace import_test;

// SetUp returns early when the base fixture skipped or failed, and m_Mgr then stays null.
class ImportedOnDevice : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Mgr), grOk);
  }

  TVzMesh* Load(const fs::path& File) {
    // An empty path, from a failed Import, gives nullptr without a load. Every mesh is named
    // Imported.
    return File.empty() ? nullptr : m_Mgr->CreateMeshFromFile(u"Imported", File.string());
  }

  TVzMeshMgr* m_Mgr = nullptr;
};

// Where the instance's skin puts each vertex of the record: its weights over the palette.
std::vector<TVzVec3> SkinnedVertices(const TVzMeshData& Data, const TVzMeshInst& Inst) {
  std::vector<TVzVec3> out;
  for (const TVzMeshDataSkin& skin : Data.Skins) {
    // Skin vertex v belongs to geometry vertex v of the skin's GeomID.
    const TVzMeshDataGeom& geom = Data.Geoms[static_cast<std::size_t>(skin.GeomID)];
    for (std::size_t v = 0; v < geom.Vertices.size(); ++v) {
      TVzVec3 sum{0, 0, 0};
      for (const TVzMeshDataWeight& w : skin.Vertices[v].Weights) {
        const TVzMeshDataBone& bone = skin.Bones[static_cast<std::size_t>(w.BoneID)];
        TVzMat palette;
        // The palette is the bone's bind matrix times its node's posed model-space transform. With
        // row vectors, the bind applies first.
        VzMatMultiply(palette, bone.Bind,
                      Inst.NodeTransforms[static_cast<std::size_t>(bone.NodeID)].TransformRen);
        TVzVec3 p;
        VzVec3TransformAffine(p, geom.Vertices[v].Position, palette);
        // The position is the weighted sum of where each bone puts the vertex.
        sum = {sum.x + w.Weight * p.x, sum.y + w.Weight * p.y, sum.z + w.Weight * p.z};
      }
      out.push_back(sum);
    }
  }
  return out;
}

std::size_t CountOutside(const std::vector<TVzVec3>& Points, const TVzBox& Box) {
  // The box is read as a centre plus half-extents taken from the diagonal of vx, vy and vz, so it
  // is treated as axis-aligned.
  const float half[3] = {Box.vx.x, Box.vy.y, Box.vz.z};
  const float centre[3] = {Box.C.x, Box.C.y, Box.C.z};
  // The box is built from the same palette products; weights sum to 1 within float rounding.
  const float tol = EstimateTol(std::max({half[0], half[1], half[2], 1.0f}), 4);
  std::size_t outside = 0;
  for (const TVzVec3& p : Points) {
    const float at[3] = {p.x, p.y, p.z};
    // The break counts a point once, even when it lies outside on more than one axis.
    for (int a = 0; a < 3; ++a)
      if (std::abs(at[a] - centre[a]) > half[a] + tol) {
        ++outside;
        break;
      }
  }
  return outside;
}

TEST_F(ImportedOnDevice, ThePosedSkinStaysInsideTheInstancesBounds) {
  VZ_REQUIRE_TEST_MODELS();
  const fs::path dir = ScratchDir();
  // All four models run in one test, and a failed load stops the rest.
  for (const SkinnedModel& model : kSkinnedModels) {
    const fs::path file = Import(model.File, dir);
    TVzMesh* mesh = Load(file);
    ASSERT_NE(mesh, nullptr) << model.File;
    const TVzMeshData data = ReadBack(file);
    std::unique_ptr<TVzMeshInst> inst = mesh->InstanceCreate();
    for (const TVzMeshAnim& anim : mesh->Anims) {
      const std::int32_t n = anim.FrameCount;
      // Each clip is checked at its first frame, a third of the way in, halfway and at its last
      // frame.
      for (const std::int32_t frame : {0, n / 3, n / 2, n - 1}) {
        inst->FrameSet(anim.Name, static_cast<float>(frame));
        // After FrameSet, every skinned vertex must lie inside BBox, give or take the tolerance.
        EXPECT_EQ(CountOutside(SkinnedVertices(data, *inst), inst->BBox()), 0u)
            << model.File << ", " << anim.Name << " frame " << frame;
      }
    }
  }
}

TEST_F(ImportedOnDevice, AnAnimatedCharacterIsDrawnOnScreenAndLit) {
  VZ_REQUIRE_TEST_MODELS();
  TVzMesh* mesh = Load(Import("X/BCN_Epileptic.X", ScratchDir()));
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->AnimCount, 1);
  std::unique_ptr<TVzMeshInst> inst = mesh->InstanceCreate();
  // The character is posed mid-clip.
  inst->FrameSet(mesh->Anims[0].Name, mesh->Anims[0].FrameCount / 2.0f);

  // Looking along +z at the posed bounds from far enough to see them whole.
  const TVzBox box = inst->BBox();
  // The radius is 1.8 times the largest half-extent. The eye sits 3 radii before the centre, the
  // near plane is at 1 radius and the far plane at 6. For a half-extent of 10, the radius is 18,
  // the eye is 54 units away, near is 18 and far is 108. The box then spans 44 to 64 units from
  // the eye.
  const float radius = std::max({box.vx.x, box.vy.y, box.vz.z}) * 1.8f;
  ASSERT_GT(radius, 0);
  TVzMat view, projection;
  VzMatLookAtLH(view, {box.C.x, box.C.y, box.C.z - 3 * radius}, box.C, {0, 1, 0});
  VzMatPerspectiveFovLH(projection, 0.8f, 4.0f / 3.0f, radius, 6 * radius);
  TVzTransforms& transforms = *Gfx()->Transforms();
  TVzMat world;
  VzMatIdentity(world);
  transforms.SetW(world);
  transforms.SetV(view);
  transforms.SetP(projection);
  // Black ambient with every light disabled makes the first draw unlit.
  Gfx()->RenderStates()->SetAmbient(0xFF000000u);
  Gfx()->Lights()->DisableLights();

  // Any pixel equal to this colour counts as background.
  constexpr std::uint32_t kBackground = 0xFF000080u;
  const auto draw = [&] {
    ClearTarget(kBackground);
    // Depth is cleared to 1 on every draw, so each picture starts empty.
    Device().Clear(0, nullptr, gpu::clear_flags::ZBuffer, 0, 1, 0);
    inst->Render();
    return TargetPixels();
  };
  // Brightness is the mean of the red, green and blue bytes, from 0 to 255, with alpha ignored.
  const auto brightness = [](std::uint32_t Pixel) {
    return ((Pixel >> 16 & 0xFF) + (Pixel >> 8 & 0xFF) + (Pixel & 0xFF)) / 3;
  };
  const std::vector<std::uint32_t> dark = draw();
  TVzLight& light = Gfx()->Lights()->Light(0);
  light.SetDirectional({0, 0, 1}, {1, 1, 1, 1});  // travelling away from the eye
  light.Enabled = true;
  light.Apply();
  const std::vector<std::uint32_t> lit = draw();

  // Covered counts non-background pixels of the lit picture. Bright counts those brighter than 96.
  // DarkCovered counts those also covered in the unlit picture and darker than 8.
  std::size_t covered = 0, bright = 0, darkCovered = 0;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    if (lit[i] == kBackground) continue;
    ++covered;
    bright += brightness(lit[i]) > 96 ? 1 : 0;
    darkCovered += dark[i] != kBackground && brightness(dark[i]) < 8 ? 1 : 0;
  }
  // The character must cover more than 2% and less than half of the picture. Over a quarter of it
  // must be bright, and over 90% must stay dark without the light.
  EXPECT_GT(covered, lit.size() / 50) << "the character covers a part of the picture";
  EXPECT_LT(covered, lit.size() / 2) << "and is seen whole, with background around it";
  EXPECT_GT(bright, covered / 4) << "lit faces turned to the light";
  EXPECT_GT(darkCovered, covered * 9 / 10) << "without the light the same pixels stay dark";
}

}  // namespace
