// The camera query's occlusion boxes are drawn between the geometry pass and the lighting: they
// must land in the query's own target only. A ramp's bounding box stands in front of the ramp and
// the floor behind it, so every box face that passes the depth test covers scene pixels; the scene
// targets and the frame must be the same as without occlusion culling.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/game/render/render_support.h"

namespace render_test {
namespace {

// The R32F values of a scene target, row 0 at the bottom (GL's order; only compared here).
std::vector<float> FloatPixels(const TVzTexture2DRT& Target, gpu::Device& Device) {
  const gpu::GlAttachment a = Target.SurfaceRT()->Surface()->GetGlAttachment();
  std::vector<float> values(static_cast<std::size_t>(a.Width) * a.Height);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.Target, a.Texture, a.Level);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(a.Width), static_cast<GLsizei>(a.Height), GL_RED,
               GL_FLOAT, values.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  Device.InvalidateGlBindings();
  return values;
}

struct TSceneImage {
  std::vector<std::uint32_t> Light, Normals, Accum;
  std::vector<float> Depth;
};

// Pixels that differ between two images, so a failure says how much of the frame is hit.
template <typename T>
std::size_t Differing(const std::vector<T>& A, const std::vector<T>& B) {
  if (A.size() != B.size()) return std::max(A.size(), B.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < A.size(); ++i) count += A[i] != B[i] ? 1 : 0;
  return count;
}

class OcclusionTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto* white = dynamic_cast<TVzTexture2D*>(Scene().MgrTextures->FindResource("NULL_LIGHT"));
    ASSERT_NE(white, nullptr);
    PVzSGMaterial grey = Material(kGrey, white);
    AddFloor(-12, -12, 12, 14, grey);
    // From 3 high at its near edge down to the floor: its box's top and sides are open space.
    const TVzVec3 up = Normalized({0, 1, 0.75f});
    m_Ramp =
        AddShape({{-2, 3, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 3, -2}}, {0, 1, 2, 0, 2, 3}, up, grey);
    AddPoint({0, 5, 0}, 8, 12);
    FileFrames();
    LookAt({0, 14, -10}, {0, 0, 1});
  }

  TSceneImage RenderImage() {
    TSceneImage image;
    image.Accum = Render();
    image.Light = Pixels(m_Targets.RTLight);
    image.Normals = Pixels(m_Targets.RTNormals);
    image.Depth = FloatPixels(*m_Targets.RTDepth, Device());
    return image;
  }

  TVzSGGeom* m_Ramp = nullptr;
};

TEST_F(OcclusionTest, TheBoxesLeaveTheSceneTargetsAndTheFrameAsWithoutThem) {
  const TSceneImage without = RenderImage();
  ASSERT_EQ(m_Query->FetchedGeomCount(), 2);

  m_Query->m_OcclusionCull = ocObjects;
  m_Query->m_OcclusionCheckTimeBias = 0;  // every fetched geometry gets its box this frame
  const TSceneImage with = RenderImage();
  ASSERT_EQ(m_Query->FetchedGeomCount(), 2);
  // The ramp's box was drawn (the eye is outside it), so the comparison below is not idle.
  EXPECT_TRUE(
      m_Ramp->OcTreeItem.QueryLinks[static_cast<std::size_t>(m_Query->ID)]->OcclusionQueryEnabled);

  EXPECT_EQ(Differing(with.Light, without.Light), 0u) << "baked light";
  EXPECT_EQ(Differing(with.Normals, without.Normals), 0u) << "normals";
  EXPECT_EQ(Differing(with.Depth, without.Depth), 0u) << "depth";
  EXPECT_EQ(Differing(with.Accum, without.Accum), 0u) << "frame";
  // The ramp's middle shows the white baked light it was given.
  EXPECT_EQ(At(with.Light, {0, 1.5f, 0}), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace render_test
