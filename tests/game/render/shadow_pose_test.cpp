// A skinned character's shadow follows its pose: a bar of two bones, straight or with its second
// half bent up, casts its shadow on a wall behind it under a slanting directional light.
#include <cstdint>
#include <vector>

#include "tests/game/render/render_support.h"
#include "tests/mesh/mesh_support.h"

namespace render_test {
namespace {

class ShadowPoseTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The wall at z = 2 faces the camera (-z).
    AddShape({{-3, -3, 2}, {-3, 4, 2}, {6, 4, 2}, {6, -3, 2}}, {0, 1, 2, 0, 2, 3}, {0, 0, -1},
             m_Grey);
    // The bar: x = 0 … 2, y = -0.5 … 0.5 at z = 0; "Bend" key 1 turns x > 1 up about (1, 0, 0).
    const std::vector<std::uint8_t> bytes = mesh_test::VzMOBytes(mesh_test::BarMesh(2, 8, 0.5f));
    TVzMesh* mesh = Scene().MgrCharMeshes->CreateMeshFromBuffer(
        u"Bar", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_NE(mesh, nullptr);
    m_Bar = new TVzSGChar(&Scene());
    m_Bar->SetMesh(mesh);
    m_Bar->SetCollide(false);
    VzMatIdentity(m_Bar->Transform);
    // Along (1, 0, 1): the shadow lands 2 to the right of what casts it.
    AddDir({-6.07f, 0, -7.07f}, {1, 0, 1}, 4, 5, 25, 30);
    LookAt({1.5f, 0.5f, -8}, {1.5f, 0.5f, 2});
  }

  std::vector<std::uint32_t> RenderPose(float Frame) {
    m_Bar->MeshInst()->FrameSet("Bend", Frame);
    m_Bar->Update();
    FileFrames();
    return Render();
  }

  TVzSGChar* m_Bar = nullptr;
};

TEST_F(ShadowPoseTest, TheShadowOfASkinnedCharacterFollowsItsPose) {
  // In the straight bar's shadow only, and in the bent half's only.
  const TVzVec3 straightOnly = {3.8f, 0, 2};
  const TVzVec3 bentOnly = {3.0f, 0.7f, 2};
  // Lit wall: incidence cos 45 degrees on the grey albedo, 128 × 0.707; two levels of rounding.
  const int lit = 91;

  const std::vector<std::uint32_t> straight = RenderPose(0);
  ASSERT_EQ(m_Query->FetchedCharCount(), 1);
  EXPECT_LE(Green(At(straight, straightOnly)), 2) << std::hex << At(straight, straightOnly);
  EXPECT_NEAR(Green(At(straight, bentOnly)), lit, 2) << std::hex << At(straight, bentOnly);

  const std::vector<std::uint32_t> bent = RenderPose(1);
  EXPECT_NEAR(Green(At(bent, straightOnly)), lit, 2) << std::hex << At(bent, straightOnly);
  EXPECT_LE(Green(At(bent, bentOnly)), 2) << std::hex << At(bent, bentOnly);
}

}  // namespace
}  // namespace render_test
