// Shared fixture of the query tests: boxes made as geometry, a camera on the transform state
// whose frustum the fetches use, and the frames filed in a fresh octree.
#pragma once

#include <vector>

#include "engine/graphics/VzTransforms.h"
#include "tests/scene/scene_support.h"

namespace query_test {

class QueryTest : public scene_test::SceneTest {
 protected:
  // A closed box from Min to Max (12 triangles).
  TVzSGGeom* AddBox(const TVzVec3& Min, const TVzVec3& Max) {
    return AddGeom({{Min.x, Min.y, Min.z},
                    {Max.x, Min.y, Min.z},
                    {Max.x, Min.y, Max.z},
                    {Min.x, Min.y, Max.z},
                    {Min.x, Max.y, Min.z},
                    {Max.x, Max.y, Min.z},
                    {Max.x, Max.y, Max.z},
                    {Min.x, Max.y, Max.z}},
                   {1, 0, 3, 1, 3, 2, 0, 4, 7, 0, 7, 3, 1, 5, 4, 1, 4, 0,
                    3, 7, 6, 3, 6, 2, 2, 6, 5, 2, 5, 1, 4, 5, 6, 4, 6, 7});
  }
  // A cube of half-size Half around Centre.
  TVzSGGeom* AddCube(const TVzVec3& Centre, float Half) {
    return AddBox({Centre.x - Half, Centre.y - Half, Centre.z - Half},
                  {Centre.x + Half, Centre.y + Half, Centre.z + Half});
  }

  // Every frame's box and grid range, then the octree built over them.
  void FileFrames() {
    for (TVzSGFrame* frame : Scene().Frames) frame->Update();
    Scene().OcTreeRebuildCheck();
  }

  // The camera at Eye looking at Target (up +y), 90 degrees high, near 1, far 1000, sent to the
  // device; its frustum is the one returned.
  const TVzFrustum& LookAt(const TVzVec3& Eye, const TVzVec3& Target) {
    TVzTransforms& transforms = *Gfx()->Transforms();
    TVzMat view, projection;
    VzMatLookAtLH(view, Eye, Target, {0, 1, 0});
    VzMatPerspectiveFovLH(projection, 1.5707964f, 4.0f / 3.0f, 1.0f, 1000.0f);
    transforms.SetV(view);
    transforms.SetP(projection);
    transforms.ApplyV();
    transforms.ApplyP();
    return transforms.Frustum();
  }

  static std::vector<TVzSGFrame*> Listed(const TVzSGQuery& Query, int List) {
    std::vector<TVzSGFrame*> frames;
    const std::int32_t count = Query.QueryLists[List].Count();
    for (std::int32_t i = 0; i < count; ++i)
      frames.push_back(static_cast<TVzSGFrame*>(Query.QueryLists[List].Items(i)));
    return frames;
  }
};

}  // namespace query_test
