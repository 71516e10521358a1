// Shared fixture of the scene tests: a scene on the graphics fixture's core, and geometry made
// directly (without loading) from positions and triangles.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "scene/VzSceneGraph.h"
#include "tests/graphics/graphics_support.h"

namespace scene_test {

class SceneTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_Scene = std::make_unique<TVzSceneGraph>(Core());
  }
  void TearDown() override {
    m_Scene.reset();
    GraphicsTest::TearDown();
  }

  TVzSceneGraph& Scene() const { return *m_Scene; }

  // A geometry of the given object-space positions and triangles (three indices each), at
  // Transform, with its box, not yet updated.
  TVzSGGeom* AddGeom(const std::vector<TVzVec3>& Positions, const std::vector<std::uint16_t>& Faces,
                     const TVzMat* Transform = nullptr) {
    auto* geom = new TVzSGGeom(m_Scene.get());
    for (const TVzVec3& p : Positions) {
      TVzSGVertexGeom v{};
      v.Position = p;
      v.Normal = {0, 1, 0};
      v.Color = {255, 255, 255, 255};
      geom->Vertices.push_back(v);
    }
    geom->Faces = Faces;
    geom->VCount = static_cast<std::int32_t>(Positions.size());
    geom->FCount = static_cast<std::int32_t>(Faces.size() / 3);
    TVzAABox box = {Positions.front(), Positions.front()};
    for (const TVzVec3& p : Positions) VzAABoxInclude(box, box, p);
    VzAABoxToBox(geom->OOBox, box);
    if (Transform != nullptr) geom->Transform = *Transform;
    geom->ComputeAABox(geom->AABox);
    return geom;
  }

  // A square floor at height Y from (X0, Z0) to (X1, Z1), facing up.
  TVzSGGeom* AddFloor(float X0, float Z0, float X1, float Z1, float Y) {
    return AddGeom({{X0, Y, Z0}, {X0, Y, Z1}, {X1, Y, Z1}, {X1, Y, Z0}}, {0, 1, 2, 0, 2, 3});
  }

 private:
  std::unique_ptr<TVzSceneGraph> m_Scene;
};

}  // namespace scene_test
