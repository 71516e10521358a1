// The occlusion pass drawn for real: boxes asked about after the bias time, hidden ones dropped
// from the next fetch and shown again once nothing covers them, the device's targets, states and
// transforms left as found, and all of it again after a device loss and reset.
#include <cstring>

#include "engine/graphics/VzStates.h"
#include "tests/scene/query/query_support.h"

namespace {

class OcclusionTest : public query_test::QueryTest {
 protected:
  void MakeWallAndBox() {
    m_Wall = AddBox({-20, -20, 0}, {20, 20, 0.5f});
    m_Box = AddCube({0, 0, 6}, 1);
    m_Wall->SetRender(true);
    m_Box->SetRender(true);
    FileFrames();
  }

  // What a frame of the game does: fetch, draw the listed geometry's depth, occlusion pass.
  void RunFrame(PVzSGQuery Query, const TVzFrustum& Frustum) {
    Scene().QueryFetch(Frustum, Query);
    DrawListed(*Query);
    Query->Occlude(Frustum);
  }

  void DrawListed(const TVzSGQuery& Query) {
    gpu::Device& device = Device();
    device.Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000, 1.0f,
                 0);
    TVzRenderStates& states = *Gfx()->RenderStates();
    TVzTransforms& transforms = *Gfx()->Transforms();
    states.SetZEnable(true);
    states.SetZWriteEnable(true);
    states.SetCullMode(gpu::cull::None);
    device.SetVertexDeclaration(Scene().DataFormats.DeclGeom.get());
    for (TVzSGFrame* frame : Listed(Query, 0)) {
      auto* geom = static_cast<TVzSGGeom*>(frame);
      if (!geom->VB || !geom->IB) continue;
      transforms.SetW(geom->Transform);
      transforms.ApplyW();
      device.SetStreamSource(0, geom->VB.get(), 0, sizeof(TVzSGVertexGeom));
      device.SetIndices(geom->IB.get());
      device.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0,
                                  static_cast<std::uint32_t>(geom->VCount), 0,
                                  static_cast<std::uint32_t>(geom->FCount));
    }
    // The boxes are drawn with the engine's default culling.
    states.SetCullMode(gpu::cull::CCW);
  }

  bool BoxListed(const TVzSGQuery& Query) const {
    const std::vector<TVzSGFrame*> geoms = Listed(Query, 0);
    return std::find(geoms.begin(), geoms.end(), m_Box) != geoms.end();
  }

  // Hidden behind the wall once asked, shown again once the wall is gone. Time is moved by
  // backdating the box's last check rather than waiting for the bias to pass.
  void HideAndShowTheBox(PVzSGQuery Query) {
    SCOPED_TRACE("hide and show");
    const TVzFrustum& frustum = LookAt({0, 0, -10}, {0, 0, 0});
    TVzSGQueryItemLink& link = *m_Box->OcTreeItem.QueryLinks[static_cast<std::size_t>(Query->ID)];
    link.OcclusionCheckTime = TVzSceneGraph::TickCount();
    RunFrame(Query, frustum);
    EXPECT_TRUE(BoxListed(*Query));
    EXPECT_FALSE(link.OcclusionQueryEnabled) << "asked before the bias time passed";

    link.OcclusionCheckTime = TVzSceneGraph::TickCount() - Query->m_OcclusionCheckTimeBias;
    RunFrame(Query, frustum);
    EXPECT_TRUE(BoxListed(*Query));
    EXPECT_TRUE(link.OcclusionQueryEnabled);

    RunFrame(Query, frustum);
    EXPECT_FALSE(BoxListed(*Query)) << "the wall covers the box";
    EXPECT_FALSE(link.OcclusionVisible);
    EXPECT_NE(std::find(Query->QueryGeoms.begin(), Query->QueryGeoms.end(), m_Box),
              Query->QueryGeoms.end());
    EXPECT_TRUE(link.OcclusionQueryEnabled) << "a hidden box is asked at every pass";

    m_Wall->SetRender(false);
    RunFrame(Query, frustum);  // reads the answer drawn with the wall, asks without it
    EXPECT_FALSE(BoxListed(*Query));
    Scene().QueryFetch(frustum, Query);
    EXPECT_TRUE(BoxListed(*Query)) << "nothing covers the box any more";
    m_Wall->SetRender(true);
  }

  TVzSGGeom* m_Wall = nullptr;
  TVzSGGeom* m_Box = nullptr;
};

TEST_F(OcclusionTest, BoxBehindAWallIsCulledAfterTheBiasTimeAndShownOnceTheWallIsGone) {
  MakeWallAndBox();
  PVzSGQuery query = Scene().QueryCreate();
  query->m_OcclusionCull = ocObjects;
  HideAndShowTheBox(query);
}

TEST_F(OcclusionTest, BoxContainingTheEyeIsNeverAsked) {
  MakeWallAndBox();
  PVzSGQuery query = Scene().QueryCreate();
  query->m_OcclusionCull = ocObjects;
  // Near distance 1: the margin is 1.4, so an eye 1.3 in front of the wall's box counts as in it.
  const TVzFrustum& frustum = LookAt({0, 0, -1.3f}, {0, 0, 0});
  TVzSGQueryItemLink& link = *m_Wall->OcTreeItem.QueryLinks[0];
  link.OcclusionCheckTime = TVzSceneGraph::TickCount() - query->m_OcclusionCheckTimeBias;
  RunFrame(query, frustum);
  EXPECT_FALSE(link.OcclusionQueryEnabled);

  const TVzFrustum& farther = LookAt({0, 0, -1.5f}, {0, 0, 0});
  RunFrame(query, farther);
  EXPECT_TRUE(link.OcclusionQueryEnabled);
}

TEST_F(OcclusionTest, PassLeavesTargetStatesAndTransformsAsFound) {
  MakeWallAndBox();
  PVzSGQuery query = Scene().QueryCreate();
  query->m_OcclusionCull = ocObjects | ocOcTree;
  TVzTransforms& transforms = *Gfx()->Transforms();
  TVzRenderStates& states = *Gfx()->RenderStates();
  const TVzFrustum& frustum = LookAt({0, 0, -10}, {0, 0, 0});
  Scene().QueryFetch(frustum, query);
  DrawListed(*query);
  m_Box->OcTreeItem.QueryLinks[0]->OcclusionCheckTime = 0;

  TVzMat world;
  VzMatTranslation(world, {1, 2, 3});
  transforms.SetW(world);
  transforms.ApplyW();
  states.SetZEnable(false);
  states.SetZWriteEnable(true);
  gpu::Surface* target = Device().GetRenderTarget(0);
  const gpu::Viewport viewport = {10, 20, 100, 80, 0, 1};
  Device().SetViewport(viewport);
  TVzTexture2D* texture = Scene().FindTextureDiffuse("");
  Device().SetTexture(0, texture->Texture());
  const TVzMat view = transforms.V(), projection = transforms.P();

  query->Occlude(frustum);
  ASSERT_TRUE(m_Box->OcTreeItem.QueryLinks[0]->OcclusionQueryEnabled) << "the pass drew";
  EXPECT_EQ(Device().GetRenderTarget(0), target);
  const gpu::Viewport after = Device().GetViewport();
  EXPECT_EQ(after.X, 10u);
  EXPECT_EQ(after.Width, 100u);
  EXPECT_FALSE(states.ZEnable());
  EXPECT_TRUE(states.ZWriteEnable());
  EXPECT_EQ(states.DepthBias(), 0.0f);
  EXPECT_EQ(Device().GetTexture(0), texture->Texture());
  EXPECT_EQ(std::memcmp(&transforms.W(), &world, sizeof world), 0);
  EXPECT_EQ(std::memcmp(&transforms.V(), &view, sizeof view), 0);
  EXPECT_EQ(std::memcmp(&transforms.P(), &projection, sizeof projection), 0);
  ASSERT_NE(query->OcclusionRT->Surface(), nullptr);
  EXPECT_EQ(query->OcclusionRT->Width(), target->GetDesc().Width);
  EXPECT_EQ(query->OcclusionRT->Height(), target->GetDesc().Height);
}

TEST_F(OcclusionTest, FetchingAndOcclusionWorkAfterADeviceLossAndReset) {
  MakeWallAndBox();
  PVzSGQuery query = Scene().QueryCreate();
  query->m_OcclusionCull = ocObjects | ocOcTree;
  HideAndShowTheBox(query);
  // A query left issued across the loss.
  m_Box->OcTreeItem.QueryLinks[0]->OcclusionCheckTime = 0;
  query->Occlude(LookAt({0, 0, -10}, {0, 0, 0}));

  ASSERT_TRUE(LoseAndReset());
  const TVzSGQueryItemLink& link = *m_Box->OcTreeItem.QueryLinks[0];
  EXPECT_NE(link.OcclusionQuery, nullptr);
  EXPECT_FALSE(link.OcclusionQueryEnabled);
  EXPECT_TRUE(link.OcclusionVisible);
  HideAndShowTheBox(query);
}

}  // namespace
