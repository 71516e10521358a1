// Static models from four tools keep their triangles and their place: the triangle count and the
// model-space bounds that assimp reports, read on its own without the importer's processing (the
// engine's space is assimp's with z mirrored).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include <assimp/postprocess.h>

#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "tests/import/import_support.h"

namespace {

using namespace import_test;

struct Bounds {
  std::array<double, 3> Min{1e30, 1e30, 1e30}, Max{-1e30, -1e30, -1e30};
  void Add(double X, double Y, double Z) {
    const double at[3] = {X, Y, Z};
    for (int a = 0; a < 3; ++a) {
      Min[a] = std::min(Min[a], at[a]);
      Max[a] = std::max(Max[a], at[a]);
    }
  }
  double Extent() const {
    double e = 0;
    for (int a = 0; a < 3; ++a) e = std::max({e, std::abs(Min[a]), std::abs(Max[a])});
    return e;
  }
};

struct Report {
  std::size_t Triangles = 0;
  Bounds Box;
  int Depth = 0;  // deepest node carrying a mesh
};

// What assimp reports: triangles and the corners they use, placed by their nodes.
Report AssimpReport(const std::string& Model) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile((kModels / Model).string(), aiProcess_Triangulate);
  Report report;
  EXPECT_NE(scene, nullptr) << importer.GetErrorString();
  if (scene == nullptr) return report;
  struct Visit {
    const aiNode* Node;
    aiMatrix4x4 Global;
    int Depth;
  };
  std::vector<Visit> stack{{scene->mRootNode, scene->mRootNode->mTransformation, 0}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    for (unsigned m = 0; m < visit.Node->mNumMeshes; ++m) {
      const aiMesh& mesh = *scene->mMeshes[visit.Node->mMeshes[m]];
      report.Depth = std::max(report.Depth, visit.Depth);
      for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        if (mesh.mFaces[f].mNumIndices != 3) continue;
        ++report.Triangles;
        for (unsigned c = 0; c < 3; ++c) {
          const aiVector3D p = visit.Global * mesh.mVertices[mesh.mFaces[f].mIndices[c]];
          report.Box.Add(p.x, p.y, p.z);
        }
      }
    }
    for (unsigned c = 0; c < visit.Node->mNumChildren; ++c)
      stack.push_back({visit.Node->mChildren[c],
                       visit.Global * visit.Node->mChildren[c]->mTransformation, visit.Depth + 1});
  }
  return report;
}

// The same read back from the imported file through the engine's reader and mesh instance.
Report EngineReport(const TVzMeshData& Data) {
  TVzMesh mesh;
  EXPECT_EQ(mesh.LoadData(Data), grOk);
  const std::unique_ptr<TVzMeshInst> inst = mesh.InstanceCreate();
  Report report;
  for (const TVzMeshDataGeom& geom : Data.Geoms) {
    report.Triangles += geom.Faces.size();
    const TVzMat& place = inst->NodeTransforms[static_cast<std::size_t>(geom.NodeID)].TransformRen;
    for (const TVzMeshDataVertex& v : geom.Vertices) {
      TVzVec3 p;
      VzVec3TransformAffine(p, v.Position, place);
      report.Box.Add(p.x, p.y, p.z);
    }
  }
  return report;
}

class ImportedStaticModel : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportedStaticModel, KeepsAssimpsTriangleCountAndBounds) {
  VZ_REQUIRE_TEST_MODELS();
  const std::string model = GetParam();
  const fs::path file = Import(model, ScratchDir());
  ASSERT_FALSE(file.empty());
  const Report expected = AssimpReport(model);
  const Report got = EngineReport(ReadBack(file));
  ASSERT_GT(expected.Triangles, 0u);
  EXPECT_EQ(got.Triangles, expected.Triangles);
  // Positions pass through the node chain in float on both sides: a few roundings per level.
  const double tol = expected.Box.Extent() * (expected.Depth + 2) * 8.0 / 16777216.0;
  for (int a = 0; a < 3; ++a) {
    const double lo = a == 2 ? -expected.Box.Max[a] : expected.Box.Min[a];
    const double hi = a == 2 ? -expected.Box.Min[a] : expected.Box.Max[a];
    EXPECT_NEAR(got.Box.Min[a], lo, tol) << "minimum, axis " << a;
    EXPECT_NEAR(got.Box.Max[a], hi, tol) << "maximum, axis " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(FourTools, ImportedStaticModel,
                         ::testing::Values("Collada/duck.dae", "OBJ/spider.obj",
                                           "B3D/WusonBlitz.b3d", "MS3D/Wuson.ms3d"),
                         [](const auto& Info) { return ModelTestName(Info.param); });

}  // namespace
