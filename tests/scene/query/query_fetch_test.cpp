// Fetching what a frustum sees: the octree's filing as the fetch meets it, render lists with and
// without sorting, statistics, the fetch counter, queries' life with their links, and a fetch
// that allocates nothing.
#include <algorithm>
#include <cstdlib>

#include "tests/common/new_probe.h"
#include "tests/scene/query/query_support.h"

namespace {

using query_test::QueryTest;

// Compares pointers only, so it answers whether this exact frame is in a render list.
bool Contains(const std::vector<TVzSGFrame*>& Frames, const TVzSGFrame* Frame) {
  return std::find(Frames.begin(), Frames.end(), Frame) != Frames.end();
}

TEST_F(QueryTest, FramesThatFitTheEnlargedRootKeepTheOctree) {
  TVzSGGeom* a = AddCube({-10, 0, 0}, 1);
  AddCube({10, 0, 0}, 1);
  FileFrames();
  const TVzAABox root = Scene().AABox();
  // The union is (-11..11, -1..1, -1..1), enlarged by 10 % of its size on every side.
  EXPECT_FLOAT_EQ(root.MinV.x, -13.2f);
  EXPECT_FLOAT_EQ(root.MaxV.y, 1.2f);

  // The cube was built around x = -10, so moving it by +1 spans -10..-8; the union becomes
  // (-10..11), which still fits inside the enlarged root (-13.2..13.2).
  TVzMat moved;
  VzMatTranslation(moved, {1, 0, 0});
  a->Transform = moved;  // the union shrinks: still inside the root
  a->Update();
  EXPECT_FALSE(Scene().OcTreeRebuildCheck());
  EXPECT_EQ(Scene().AABox().MinV.x, root.MinV.x);

  // Now the cube spans y 49..51, past the root's top of 1.2, so the check must rebuild and the new
  // root must reach above 51.
  VzMatTranslation(moved, {0, 50, 0});
  a->Transform = moved;
  a->Update();
  EXPECT_TRUE(Scene().OcTreeRebuildCheck());
  EXPECT_GT(Scene().AABox().MaxV.y, 51.0f);
}

TEST_F(QueryTest, BoxBelowTheGridOnOneAxisAndAboveOnAnotherIsNeverFetched) {
  AddCube({-10, -10, -10}, 1);
  AddCube({10, 10, 10}, 1);
  FileFrames();
  // The octree is not rebuilt after this cube is added, and the cube lies far outside the root
  // built over the two cubes at ±10 (x below it, y above it).
  TVzSGGeom* stray = AddCube({-1000, 1000, 0}, 1);
  stray->SetRender(true);
  stray->Update();
  EXPECT_TRUE(stray->OcTreeItem.OcTreeNodes.empty());

  PVzSGQuery query = Scene().QueryCreate();
  const TVzFrustum& frustum = LookAt({-1000, 1000, -10}, {-1000, 1000, 0});
  // The frustum does see the box, so its absence from the fetch can only come from how it was
  // filed, not from culling.
  ASSERT_TRUE(frustum.BoxVisible(stray->AABox));
  Scene().QueryFetch(frustum, query);
  EXPECT_EQ(query->FetchedGeomCount(), 0);
  EXPECT_TRUE(query->QueryNodes.empty());
}

TEST_F(QueryTest, FrameSpanningSeveralLeavesIsListedOnce) {
  // The eight small corner cubes widen the root to about ±50, which gives the octree several
  // leaves; the rod (x -40..40) crosses the centre and is expected to sit in at least two of them.
  for (float x : {-50.0f, 50.0f})
    for (float y : {-50.0f, 50.0f})
      for (float z : {-50.0f, 50.0f}) AddCube({x, y, z}, 0.5f)->SetRender(true);
  TVzSGGeom* rod = AddBox({-40, -0.5f, -0.5f}, {40, 0.5f, 0.5f});
  rod->SetRender(true);
  FileFrames();
  ASSERT_GE(rod->OcTreeItem.OcTreeNodes.size(), 2u);

  PVzSGQuery query = Scene().QueryCreate();
  Scene().QueryFetch(LookAt({0, 0, -100}, {0, 0, 0}), query);
  const std::vector<TVzSGFrame*> geoms = Listed(*query, 0);
  EXPECT_EQ(std::count(geoms.begin(), geoms.end(), rod), 1);
  // The rod's item is counted in every fetched leaf; several leaves hold it, yet the list above
  // holds it once.
  int leavesWithRod = 0;
  for (TVzSGOcTreeNode* leaf : query->QueryNodes)
    leavesWithRod += std::count(leaf->Items.begin(), leaf->Items.end(), &rod->OcTreeItem);
  EXPECT_GE(leavesWithRod, 2);
}

TEST_F(QueryTest, DistanceSortListsNearestFirst) {
  // The eye at z = -10 with near distance 1: the near plane is z = -9.
  TVzSGGeom* at5 = AddCube({0, 0, -4}, 0.25f);
  // The cubes are created in the order 5, 1, 3 of their names, so the expected order cannot come
  // from creation order.
  TVzSGGeom* at1 = AddCube({0, 0, -8}, 0.25f);
  TVzSGGeom* at3 = AddCube({0, 0, -6}, 0.25f);
  for (TVzSGGeom* geom : Scene().Geoms) geom->SetRender(true);
  FileFrames();
  PVzSGQuery query = Scene().QueryCreate();
  query->m_DistanceSortEnable = true;
  Scene().QueryFetch(LookAt({0, 0, -10}, {0, 0, 0}), query);
  EXPECT_EQ(Listed(*query, 0), (std::vector<TVzSGFrame*>{at1, at3, at5}));
}

TEST_F(QueryTest, StatisticsCountGeometryCharactersAndLights) {
  TVzSGGeom* seen = AddCube({0, 0, 0}, 1);
  // The eye is at z = -10 looking toward +z, so a cube at z = -40 lies 30 behind it.
  TVzSGGeom* behind = AddCube({0, 0, -40}, 1);  // behind the eye
  TVzSGGeom* hidden = AddCube({3, 0, 0}, 1);    // in view but not drawn
  seen->SetRender(true);
  behind->SetRender(true);
  auto* light = new TVzSGLightPoint(&Scene());
  light->AttEnd = 1;
  VzMatTranslation(light->Transform, {-3, 0, 0});
  light->SetRender(true);
  // Built with the scene as its owner and never kept; it still counts among the culled objects.
  new TVzSGChar(&Scene());  // no mesh: an empty box, never listed
  FileFrames();

  PVzSGQuery query = Scene().QueryCreate();
  Scene().QueryFetch(LookAt({0, 0, -10}, {0, 0, 0}), query);
  EXPECT_EQ(Listed(*query, 0), std::vector<TVzSGFrame*>{seen});
  EXPECT_FALSE(Contains(Listed(*query, 0), hidden));
  EXPECT_EQ(Listed(*query, 2), std::vector<TVzSGFrame*>{light});
  EXPECT_EQ(query->FetchedCharCount(), 0);
  // The listed geometry plus the listed light.
  EXPECT_EQ(query->Stats.ObjectsRendered, 2);
  EXPECT_EQ(query->Stats.ObjectsCulled, 3);  // behind, hidden and the character
}

TEST_F(QueryTest, FetchCounterStartsOverBeforeItWraps) {
  TVzSGGeom* geom = AddCube({0, 0, 0}, 1);
  geom->SetRender(true);
  FileFrames();
  PVzSGQuery query = Scene().QueryCreate();
  const TVzFrustum& frustum = LookAt({0, 0, -10}, {0, 0, 0});
  // The query and the link both carry 0xFFFFFFFE. The expectations below require the fetch to
  // restart the counter at 1 rather than step to 0xFFFFFFFF, to restamp the link to 1, and still
  // to list the geometry.
  query->FetchID = 0xFFFFFFFEu;
  geom->OcTreeItem.QueryLinks[0]->FetchID = 0xFFFFFFFEu;  // seen at the last stamp
  Scene().QueryFetch(frustum, query);
  EXPECT_EQ(query->FetchID, 1u);
  EXPECT_EQ(geom->OcTreeItem.QueryLinks[0]->FetchID, 1u);
  EXPECT_EQ(query->FetchedGeomCount(), 1);
}

TEST_F(QueryTest, DestroyingTheFirstQueryRenumbersTheSecondAndItsLinksFollow) {
  TVzSGGeom* geom = AddCube({0, 0, 0}, 1);
  geom->SetRender(true);
  AddCube({30, 0, 0}, 1)->SetRender(true);
  FileFrames();
  PVzSGQuery first = Scene().QueryCreate();
  PVzSGQuery second = Scene().QueryCreate();
  ASSERT_EQ(second->ID, 1);
  const TVzFrustum& frustum = LookAt({0, 0, -10}, {0, 0, 0});
  Scene().QueryFetch(frustum, second);
  Scene().QueryFetch(frustum, second);  // the second's stamps now differ from the first's
  // Links are indexed by query ID, and two fetches by the second query leave its stamp at 2.
  ASSERT_EQ(geom->OcTreeItem.QueryLinks[1]->FetchID, 2u);

  // Destroying the first query must shift the second to ID 0. Every frame's and cell's link list
  // must then shrink to the second's link, which keeps its stamp.
  Scene().QueryDestroy(first);
  ASSERT_EQ(Scene().Queries, std::vector<PVzSGQuery>{second});
  EXPECT_EQ(second->ID, 0);
  for (TVzSGFrame* frame : Scene().Frames) {
    ASSERT_EQ(frame->OcTreeItem.QueryLinks.size(), 1u);
    EXPECT_EQ(frame->OcTreeItem.QueryLinks[0]->Query, second);
  }
  EXPECT_EQ(geom->OcTreeItem.QueryLinks[0]->FetchID, 2u);
  Scene().ForEachOcTreeCell([&](TVzSGOcTreeNode& Cell) {
    ASSERT_EQ(Cell.QueryLinks.size(), 1u);
    EXPECT_EQ(Cell.QueryLinks[0]->Query, second);
  });
  Scene().QueryFetch(frustum, second);
  // Only the cube at the origin is listed. At depth 10 the half-width of the view is 10 × tan 45°
  // × 4/3 ≈ 13.3, so the cube at x 29..31 is outside it.
  EXPECT_EQ(Listed(*second, 0), std::vector<TVzSGFrame*>{geom});
}

TEST_F(QueryTest, FetchingAllocatesNothing) {
  for (int i = 0; i < 200; ++i) {
    // 20 × 10 cubes: x from -40 to 36 and z from 0 to 36, both in steps of 4.
    const float x = static_cast<float>(i % 20) * 4 - 40, z = static_cast<float>(i / 20) * 4;
    AddCube({x, 0, z}, 1)->SetRender(true);
  }
  for (int i = 0; i < 10; ++i) {
    auto* light = new TVzSGLightPoint(&Scene());
    light->AttEnd = 2;
    VzMatTranslation(light->Transform, {static_cast<float>(i) * 5 - 25, 3, 10});
    light->SetRender(true);
  }
  FileFrames();
  PVzSGQuery query = Scene().QueryCreate();
  query->m_DistanceSortEnable = true;
  const TVzFrustum& frustum = LookAt({0, 5, -20}, {0, 0, 20});
  Scene().QueryFetch(frustum, query);  // the lists find their size once
  const std::int32_t listed = query->Stats.ObjectsRendered;
  // More than 100 listed objects make the lists big enough that any regrowth would show up.
  ASSERT_GT(listed, 100);

  std::size_t allocations = 0;
  {
    test_probe::TNewCounter counter;
    // The ten fetches run while the counter is in scope, and its count is read before it goes
    // away.
    for (int i = 0; i < 10; ++i) Scene().QueryFetch(frustum, query);
    allocations = counter.Count();
  }
  EXPECT_EQ(allocations, 0u);
  // The fetches that allocated nothing still listed the same number of objects.
  EXPECT_EQ(query->Stats.ObjectsRendered, listed);
}

}  // namespace
