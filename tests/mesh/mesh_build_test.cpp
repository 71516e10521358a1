// Building a mesh without a device: the effect's vertex layouts, what each layout holds, per-bone
// bounds, the records that are refused, and the record a built mesh gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/mesh/VzMeshBuild.h"
#include "tests/mesh/mesh_support.h"

namespace {

using mesh_test::BarMesh;

// Reads the float at byte Offset of vertex Vertex, using the mesh's stride. memcpy is used because
// the buffer is raw bytes.
float FloatAt(const gpu::Mesh& Mesh, std::uint32_t Vertex, std::uint32_t Offset) {
  float value;
  std::memcpy(&value, Mesh.Vertices().data() + Vertex * Mesh.VertexStride() + Offset, 4);
  return value;
}

// The built vertex whose position is P (the build reorders vertices).
std::uint32_t VertexAt(const gpu::Mesh& Mesh, const TVzVec3& P) {
  // Positions are compared exactly, and the first match wins. If nothing matches, the test fails
  // but continues with vertex 0.
  for (std::uint32_t v = 0; v < Mesh.NumVertices(); ++v)
    if (FloatAt(Mesh, v, 0) == P.x && FloatAt(Mesh, v, 4) == P.y && FloatAt(Mesh, v, 8) == P.z)
      return v;
  ADD_FAILURE() << "no vertex at " << P.x << "," << P.y << "," << P.z;
  return 0;
}

// A one-triangle geometry whose first vertex carries Weights (bone, weight) of a skin of six bones.
TVzMeshData OneVertexSkin(const std::vector<TVzMeshDataWeight>& Weights) {
  TVzMeshData data = BarMesh(2, 1);
  TVzMeshDataSkin& skin = data.Skins[0];
  // Six bones make bone indices 0 to 5 valid for the weights under test. Every vertex first gets
  // one full weight on bone 0, and then vertex 0 alone takes Weights, with a count equal to their
  // number.
  skin.Bones.resize(6, {1, mesh_test::Identity()});
  skin.BoneCount = 6;
  for (TVzMeshDataWeightList& list : skin.Vertices) list = {1, {{0, 1.0f}}};
  skin.Vertices[0] = {static_cast<std::int32_t>(Weights.size()), Weights};
  return data;
}

// The layout starts with the normal at byte 36, three floats, and the texture coordinate at 48,
// two floats, so the base stride is 56. Blend indices start at 56 with one float per weight, and
// the blend weights follow them. For example, with 3 weights the indices take bytes 56 to 68 and
// the weights 68 to 80. With a single weight only the index is stored (stride 60), so that case
// has no weight element.
TEST(MeshLayout, StridesAndDeclarationsFollowTheWeightCount) {
  struct Case {
    std::uint16_t MaxWeights;
    std::uint16_t Stride;
    gpu::DeclType Floats;
    int WeightOffset;  // -1: no weight element
  } const cases[] = {
      {0, 56, gpu::DeclType::Unused, -1}, {1, 60, gpu::DeclType::Float1, -1},
      {2, 72, gpu::DeclType::Float2, 64}, {3, 80, gpu::DeclType::Float3, 68},
      {4, 88, gpu::DeclType::Float4, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MaxWeights);
    EXPECT_EQ(VzMeshVertexStride(c.MaxWeights), c.Stride);
    const std::vector<gpu::VertexElement> decl = VzMeshDeclaration(c.MaxWeights);
    const auto* position = gpu::FindDeclElement(decl, gpu::DeclUsage::Position, 0);
    const auto* uv = gpu::FindDeclElement(decl, gpu::DeclUsage::TexCoord, 0);
    const auto* indices = gpu::FindDeclElement(decl, gpu::DeclUsage::BlendIndices, 0);
    const auto* weights = gpu::FindDeclElement(decl, gpu::DeclUsage::BlendWeight, 0);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->Offset, 48);
    EXPECT_EQ(gpu::FindDeclElement(decl, gpu::DeclUsage::Normal, 0)->Offset, 36);
    // The blend-index element exists exactly when there is at least one weight.
    EXPECT_EQ(indices != nullptr, c.MaxWeights > 0);
    if (indices) {
      EXPECT_EQ(indices->Offset, 56);
      EXPECT_EQ(indices->Type, c.Floats);
    }
    EXPECT_EQ(weights != nullptr, c.WeightOffset >= 0);
    if (weights) {
      EXPECT_EQ(weights->Offset, c.WeightOffset);
      EXPECT_EQ(weights->Type, c.Floats);
    }
    // A mesh created from this declaration must report the same stride, so VzMeshVertexStride and
    // VzMeshDeclaration agree.
    const auto made = gpu::Mesh::Create(1, 3, gpu::meshflags::Managed, decl);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->VertexStride(), c.Stride);
  }
}

TEST(MeshLayout, SkinSlotsHoldTheFirstWeightsAsStored) {
  struct Case {
    const char* Name;
    std::vector<TVzMeshDataWeight> Weights;
    std::uint16_t MaxWeights;
    std::vector<float> Indices, Stored;  // the slots of the first vertex
  } const cases[] = {
      {"one weight: index only", {{4, 1.0f}}, 1, {4}, {}},
      {"three weights", {{5, 0.2f}, {3, 0.3f}, {1, 0.4f}}, 3, {5, 3, 1}, {0.2f, 0.3f, 0.4f}},
      {"six weights keep the first four, unnormalised",
       {{5, 0.1f}, {4, 0.2f}, {3, 0.1f}, {2, 0.3f}, {1, 0.2f}, {0, 0.1f}},
       4,
       {5, 4, 3, 2},
       {0.1f, 0.2f, 0.1f, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = OneVertexSkin(c.Weights);
    // An empty problem string means the record passes the check.
    ASSERT_EQ(VzMeshDataProblem(data), "");
    const TVzMeshGeomBuild build = VzBuildMeshGeom(data, 0);
    ASSERT_NE(build.Mesh, nullptr);
    EXPECT_EQ(build.MaxWeights, c.MaxWeights);
    EXPECT_EQ(build.Mesh->VertexStride(), VzMeshVertexStride(c.MaxWeights));
    // The build reorders vertices, so vertex 0 of the record is found again by its position.
    const std::uint32_t v = VertexAt(*build.Mesh, data.Geoms[0].Vertices[0].Position);
    for (std::size_t w = 0; w < c.Indices.size(); ++w) {
      EXPECT_EQ(FloatAt(*build.Mesh, v, 56 + 4 * w), c.Indices[w]);
      if (!c.Stored.empty()) {
        // The weights sit after MaxWeights index slots. With three weights, weight w is at 56 + 12
        // + 4 * w, so the first one is at 68.
        EXPECT_EQ(FloatAt(*build.Mesh, v, 56 + 4 * c.MaxWeights + 4 * w), c.Stored[w]);
      }
    }
    // Bones beyond the four used saw nothing of the vertex.
    if (c.Weights.size() == 6) {
      // Bone 1 is the fifth entry of the list, {1, 0.2}. The other vertices use bone 0 only, so
      // bone 1 must count no vertices.
      EXPECT_EQ(build.Bones[1].VCount, 0) << "bone 1 is the fifth weight";
    }
  }
}

TEST(MeshLayout, BoundsOfTheGeometryAndOfEachBone) {
  TVzMeshData data = BarMesh(2, 4, 0.25f);
  // Bone 2 is added with no vertex weighting it, so it must end up with no vertices and a zero
  // box.
  data.Skins[0].Bones.push_back({1, mesh_test::Identity()});  // referred to by no vertex
  data.Skins[0].BoneCount = 3;
  // A geometry without texture channels reads (0, 0).
  for (TVzMeshDataVertex& v : data.Geoms[0].Vertices) v.TexCoords.clear();
  data.Geoms[0].TCount = 0;
  const TVzMeshGeomBuild build = VzBuildMeshGeom(data, 0);
  ASSERT_NE(build.Mesh, nullptr);
  // The box is a centre C plus half-axes vx, vy, vz. Only the diagonal terms are compared, along
  // with two off-diagonal terms that must be 0.
  const auto expectBox = [](const TVzBox& Box, TVzVec3 C, TVzVec3 Half) {
    EXPECT_FLOAT_EQ(Box.C.x, C.x);
    EXPECT_FLOAT_EQ(Box.C.y, C.y);
    EXPECT_FLOAT_EQ(Box.vx.x, Half.x);
    EXPECT_FLOAT_EQ(Box.vy.y, Half.y);
    EXPECT_EQ(Box.vz.z, Half.z);
    EXPECT_EQ(Box.vx.y, 0);
    EXPECT_EQ(Box.vy.x, 0);
  };
  // Centre (1, 0, 0) with half-extents (1, 0.25, 0) spans x from 0 to 2 and y from -0.25 to 0.25,
  // and is flat in z.
  expectBox(build.BBox, {1, 0, 0}, {1, 0.25f, 0});
  // Bone 0: x in 0 … 1 (the middle column by half); bone 1: x in 1 … 2.
  EXPECT_EQ(build.Bones[0].VCount, 6);
  expectBox(build.Bones[0].BBox, {0.5f, 0, 0}, {0.5f, 0.25f, 0});
  EXPECT_EQ(build.Bones[1].VCount, 6);
  expectBox(build.Bones[1].BBox, {1.5f, 0, 0}, {0.5f, 0.25f, 0});
  EXPECT_EQ(build.Bones[2].VCount, 0);
  expectBox(build.Bones[2].BBox, {0, 0, 0}, {0, 0, 0});
  // Bytes 48 and 52 are the texture coordinate. With no channels they must read (0, 0) for every
  // vertex.
  for (std::uint32_t v = 0; v < build.Mesh->NumVertices(); ++v) {
    EXPECT_EQ(FloatAt(*build.Mesh, v, 48), 0.0f);
    EXPECT_EQ(FloatAt(*build.Mesh, v, 52), 0.0f);
  }
}

TEST(MeshLayout, ABuildKeepsEveryTriangleAndGroupsSubsets) {
  TVzMeshData data = BarMesh(2, 8);
  TVzMeshDataGeom& geom = data.Geoms[0];
  // Alternate two subsets and leave two vertices unused: compaction drops them.
  geom.Materials = {0, 0};
  geom.MCount = 2;
  for (std::size_t f = 0; f < geom.Faces.size(); ++f) geom.Faces[f].MaterialID = f % 2;
  // The two copies are referenced by no face, so the build drops them. The skin's vertex list is
  // grown to match so the record still passes the check.
  geom.Vertices.push_back(geom.Vertices[0]);
  geom.Vertices.push_back(geom.Vertices[1]);
  geom.VCount += 2;
  data.Skins[0].Vertices.resize(geom.Vertices.size(), {1, {{0, 1.0f}}});
  ASSERT_EQ(VzMeshDataProblem(data), "");
  const TVzMeshGeomBuild build = VzBuildMeshGeom(data, 0);
  ASSERT_NE(build.Mesh, nullptr);
  EXPECT_EQ(build.Mesh->NumVertices(), static_cast<std::uint32_t>(geom.VCount - 2));

  using TTriangle = std::array<float, 10>;  // three positions by x, y and the subset
  // Each corner is a full (x, y, z). Rotating the smallest corner to the front makes the key
  // independent of which corner the face starts at, while keeping the winding, so a flipped
  // triangle would not match.
  const auto key = [](TVzVec3 A, TVzVec3 B, TVzVec3 C, std::uint32_t Subset) {
    std::array<std::tuple<float, float, float>, 3> corners = {
        std::tuple{A.x, A.y, A.z}, std::tuple{B.x, B.y, B.z}, std::tuple{C.x, C.y, C.z}};
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    TTriangle t{};
    for (int i = 0; i < 3; ++i)
      std::tie(t[i * 3], t[i * 3 + 1], t[i * 3 + 2]) = corners[static_cast<std::size_t>(i)];
    t[9] = static_cast<float>(Subset);
    return t;
  };
  // Multisets keep duplicates, so a triangle that was dropped or doubled changes the comparison.
  std::multiset<TTriangle> before, after;
  for (const TVzMeshDataFace& face : geom.Faces)
    before.insert(key(geom.Vertices[face.Indices[0]].Position,
                      geom.Vertices[face.Indices[1]].Position,
                      geom.Vertices[face.Indices[2]].Position, face.MaterialID));
  const auto position = [&](std::uint32_t V) {
    return TVzVec3{FloatAt(*build.Mesh, V, 0), FloatAt(*build.Mesh, V, 4),
                   FloatAt(*build.Mesh, V, 8)};
  };
  for (std::uint32_t f = 0; f < build.Mesh->NumFaces(); ++f)
    after.insert(key(position(build.Mesh->Index(f, 0)), position(build.Mesh->Index(f, 1)),
                     position(build.Mesh->Index(f, 2)), build.Mesh->Attributes()[f]));
  EXPECT_EQ(before, after);
  // Each subset is one run of faces.
  ASSERT_EQ(build.Mesh->AttributeTable().size(), 2u);
  // Alternating subsets put the even-numbered faces, half of all faces, into one run for subset 0.
  EXPECT_EQ(build.Mesh->AttributeTable()[0].FaceCount, 8u);
}

TEST(MeshRecordCheck, RecordsThatNameWhatTheyDoNotHaveAreRefused) {
  struct Case {
    const char* Expected;  // part of the problem text
    // Each Damage breaks one cross-reference or count in an otherwise valid bar. An index that
    // equals the count is already out of range, as in "vertex 18 of 18".
    std::function<void(TVzMeshData&)> Damage;
  } const cases[] = {
      {"face 3 names vertex 18 of 18", [](auto& d) { d.Geoms[0].Faces[3].Indices[1] = 18; }},
      {"face 0 names subset 1 of 1", [](auto& d) { d.Geoms[0].Faces[0].MaterialID = 1; }},
      {"face 0 names subset -1 of 1", [](auto& d) { d.Geoms[0].Faces[0].MaterialID = -1; }},
      {"geometry 0 names material 7 of 1", [](auto& d) { d.Geoms[0].Materials[0] = 7; }},
      {"geometry 0 names node 4 of 4", [](auto& d) { d.Geoms[0].NodeID = 4; }},
      {"geometry 0 names skin 1 of 1", [](auto& d) { d.Geoms[0].SkinID = 1; }},
      {"skin 0 names geometry 2 of 1", [](auto& d) { d.Skins[0].GeomID = 2; }},
      {"bone 1 names node -3 of 4", [](auto& d) { d.Skins[0].Bones[1].NodeID = -3; }},
      {"vertex 5 names bone 2 of 2", [](auto& d) { d.Skins[0].Vertices[5].Weights[0].BoneID = 2; }},
      {"vertex 5 weights counts 3 but holds 1",
       [](auto& d) { d.Skins[0].Vertices[5].WeightCount = 3; }},
      {"entry 0 names node 9 of 4", [](auto& d) { d.Anims[1].Nodes[0].NodeID = 9; }},
      {"entry 0 frames counts 10 but holds 9",
       [](auto& d) { d.Anims[1].Nodes[0].Frames.pop_back(); }},
      {"node 2 names parent node 4 of 4", [](auto& d) { d.Nodes[2].OwnerID = 4; }},
      {"node 1 is its own parent", [](auto& d) { d.Nodes[1].OwnerID = 1; }},
      {"ragdoll 0, the head names node 12 of 4", [](auto& d) { d.RagDolls[0].Head.NodeID = 12; }},
      {"a dependant names node 5 of 4",
       [](auto& d) {
         d.RagDolls[0].Pelvis.Dependants = {{5, mesh_test::Identity()}};
         d.RagDolls[0].Pelvis.DependantCount = 1;
       }},
      {"the record's materials counts 2 but holds 1", [](auto& d) { d.MaterialCount = 2; }},
      {"geometry 0 vertices counts 19 but holds 18", [](auto& d) { d.Geoms[0].VCount = 19; }},
      {"texture channels counts 1 but holds 2",
       [](auto& d) {
         d.Geoms[0].Vertices[2].TexCoords.push_back({0, 0});
       }},
      {"is skinned by a skin without bones",
       [](auto& d) {
         d.Skins[0].Bones.clear();
         d.Skins[0].BoneCount = 0;
         for (auto& list : d.Skins[0].Vertices) list = {};
       }},
      {"has 129 bones; the mesh effect takes 128",
       [](auto& d) {
         d.Skins[0].Bones.resize(129, {1, mesh_test::Identity()});
         d.Skins[0].BoneCount = 129;
       }},
  };
  // The undamaged bar must pass first, so each later failure comes from its own damage.
  ASSERT_EQ(VzMeshDataProblem(BarMesh()), "");
  for (const Case& c : cases) {
    TVzMeshData data = BarMesh();
    c.Damage(data);
    const std::string problem = VzMeshDataProblem(data);
    // Only part of the problem text is matched, so the message may carry more context.
    EXPECT_NE(problem.find(c.Expected), std::string::npos) << c.Expected << " | got: " << problem;
    TVzMeshData out;
    std::string refusal;
    // VzOptimizeMeshData must refuse the same records and report exactly the text of
    // VzMeshDataProblem.
    EXPECT_FALSE(VzOptimizeMeshData(data, out, refusal));
    EXPECT_EQ(refusal, problem);
  }
}

TEST(MeshRecordCheck, GeometriesTheBuildCannotHoldAreLeftWithoutAMesh) {
  TVzMeshData data = BarMesh();
  // A geometry with no vertices or faces still passes the record check.
  TVzMeshDataGeom empty;
  empty.NodeID = 3;
  data.Geoms.push_back(empty);
  data.GeomCount = 2;
  ASSERT_EQ(VzMeshDataProblem(data), "");
  // The build makes no mesh for the empty geometry, but the other geometry of the same record
  // still builds.
  EXPECT_EQ(VzBuildMeshGeom(data, 1).Mesh, nullptr);
  EXPECT_NE(VzBuildMeshGeom(data, 0).Mesh, nullptr);
}

TEST(MeshOptimize, TheRecordComesBackInTheBuiltLayout) {
  const TVzMeshData source = BarMesh(2, 8);
  TVzMeshData out;
  std::string problem;
  ASSERT_TRUE(VzOptimizeMeshData(source, out, problem)) << problem;
  EXPECT_EQ(problem, "");
  ASSERT_EQ(out.GeomCount, 1);
  const TVzMeshDataGeom& geom = out.Geoms[0];
  EXPECT_EQ(geom.VCount, source.Geoms[0].VCount);
  EXPECT_EQ(geom.FCount, source.Geoms[0].FCount);
  EXPECT_EQ(geom.TCount, 1);
  ASSERT_EQ(out.SkinCount, 1);
  EXPECT_EQ(geom.SkinID, 0);
  const TVzMeshDataSkin& skin = out.Skins[0];
  // Every weight list is padded to the skin's MaxWeights of 2.
  EXPECT_EQ(skin.MaxWeights, 2);
  ASSERT_EQ(skin.Vertices.size(), static_cast<std::size_t>(geom.VCount));
  for (std::size_t v = 0; v < skin.Vertices.size(); ++v) {
    const TVzVec3& p = geom.Vertices[v].Position;
    const TVzMeshDataWeightList& list = skin.Vertices[v];
    ASSERT_EQ(list.WeightCount, 2);
    // The middle column is shared by half; slots beyond a vertex's own weights are bone 0, 0.
    EXPECT_EQ(list.Weights[0].BoneID, p.x > 1 ? 1 : 0) << p.x;
    EXPECT_EQ(list.Weights[0].Weight, p.x == 1 ? 0.5f : 1.0f) << p.x;
    EXPECT_EQ(list.Weights[1].Weight, p.x == 1 ? 0.5f : 0.0f) << p.x;
  }
  EXPECT_EQ(out.Nodes.size(), source.Nodes.size());
  // Animation keys, materials, nodes and ragdolls come through the optimisation with the values
  // the bar was given.
  EXPECT_EQ(out.Anims[1].Nodes[0].Frames[7].Translation.x, 70.0f);
  ASSERT_EQ(out.Materials.size(), 1u);
  EXPECT_EQ(out.Materials[0].Channels[0].DiffuseMap, "bar_d.dds");
  EXPECT_EQ(out.RagDolls[0].Head.NodeID, 2);
  // The optimised record must itself pass the check, so it can be fed back in as input.
  EXPECT_EQ(VzMeshDataProblem(out), "");
}

}  // namespace
