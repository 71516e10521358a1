// Meshes and animation, each against a limit measured in the same run:
// - posing a 60-node skinned character (interpolated keys, hierarchy, palette) against the bare
//   matrix products of the same hierarchy and palette written with glm;
// - picking a 10,000-face skinned mesh with a fan of rays (most of which miss it) against testing
//   every face of the skinned vertices for every ray, with no bounds rejection;
// - building a 50,000-face mesh (layout, adjacency, compaction, attribute sort, vertex-cache order,
//   upload) against meshoptimizer's vertex-cache optimisation of the same index buffer alone.
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_core.h"
#include "bench/bench_main.h"
#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"

namespace {

// Builds a skinned character and a flat grid in code, then times three engine paths, each against
// a bare-bones equivalent working on the same data. TScene is made once by main's setup. It loads
// the character as a managed resource and makes one instance of it, and it also builds the grid
// and a fan of rays. Every benchmark reaches TScene through Scene() and skips when its constructor
// stopped early. Posing and picking read the instance's current pose, so the last FrameSet call,
// made by the constructor or by BM_PoseEngine, decides what the peers see. PrintRatios pairs each
// engine benchmark with its peer by its registered name.
constexpr int kNodes = 60;
constexpr int kFrames = 30;
// Faces join ring r to ring r + 1, so 101 rings give 100 rows of quads. Faces store 16-bit
// indices, and the 101 x 50 = 5,050 vertices stay well inside that range.
constexpr int kRings = 101, kAround = 50;  // 100 x 50 quads: 10,000 faces
constexpr int kRays = 64;
// This gives 159 x 159 = 25,281 vertices, which still fits 16-bit indices, and 158 x 158 x 2 =
// 49,928 triangles.
constexpr int kBuildSide = 159;  // 158 x 158 quads: 49,928 faces

// Parents of a character-like hierarchy: a spine of eight, then limbs hanging off it in chains.
int ParentOf(int Node) {
  if (Node == 0) return -1;
  if (Node < 8) return Node - 1;
  // Every parent index is below its child's, which BM_PoseGlmProducts relies on when it walks
  // nodes in order. Nodes 8, 14, 20 and 26 start chains on spine nodes (8·7)%8 = 0, (14·7)%8 = 2,
  // then 4 and 6, and the pattern repeats from 32. Every other node hangs off the one before it.
  return (Node - 8) % 6 == 0 ? (Node * 7) % 8 : Node - 1;
}

TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// The character: nodes every 2 units up the hierarchy, one animation turning every node, and a
// tube of kRings x kAround vertices skinned to the bones by two weights.
TVzMeshData Character() {
  TVzMeshData data;
  std::vector<TVzMat> model(kNodes);
  // model holds each node's rest transform, local times parent. Parents come first, so
  // model[parent] is filled before it is read.
  for (int n = 0; n < kNodes; ++n) {
    const int parent = ParentOf(n);
    data.Nodes.push_back({parent, "Node" + std::to_string(n), Translation(0, n == 0 ? 0 : 2, 0)});
    if (parent < 0) {
      model[n] = data.Nodes[n].Transform;
    } else {
      VzMatMultiply(model[n], data.Nodes[n].Transform, model[parent]);
    }
  }
  TVzMeshDataAnim run{"Run", 30, kFrames, kNodes, {}};
  for (int n = 0; n < kNodes; ++n) {
    TVzMeshDataAnimNode node{n, {}};
    for (int f = 0; f < kFrames; ++f) {
      TVzQuat q;
      // Each node gets one key per frame: the rest offset of 2 units (none for the root) and a
      // rotation whose angle 0.4·sin(0.2·(f + n)) is shifted per node.
      VzQuatRotationAxis(q, {0.3f, 0.2f, 1.0f}, 0.4f * std::sin(0.2f * static_cast<float>(f + n)));
      node.Frames.push_back({{1, 1, 1}, q, {0, n == 0 ? 0.0f : 2.0f, 0}});
    }
    run.Nodes.push_back(node);
  }
  data.Anims = {run};

  TVzMeshDataGeom geom;
  geom.NodeID = 0;
  geom.SkinID = 0;
  geom.TCount = 1;
  TVzMeshDataSkin skin;
  skin.GeomID = 0;
  for (int n = 0; n < kNodes; ++n) {
    // A bind matrix is the inverse of its node's rest model transform, so at the rest pose model ×
    // bind is identity and skinned vertices stay where they were built.
    TVzMat bind;
    VzMatInverse(bind, model[n]);
    skin.Bones.push_back({n, bind});
  }
  for (int r = 0; r < kRings; ++r) {
    const float along = static_cast<float>(r) / (kRings - 1);
    // bone = floor(along × 58). Ring 0 binds to bones 0 and 1, ring 50 to 29 and 30, and ring 100
    // to 58 and 59; using kNodes − 2 keeps bone + 1 inside the 60 bones.
    const int bone = static_cast<int>(along * (kNodes - 2));
    for (int a = 0; a < kAround; ++a) {
      const float angle = 6.2831853f * static_cast<float>(a) / kAround;
      TVzMeshDataVertex v;
      // The tube has radius 3 about the y axis and rises from y 0 to 120, the height of 60 nodes
      // at 2 units each.
      v.Position = {3 * std::cos(angle), along * 2 * kNodes, 3 * std::sin(angle)};
      v.Normal = {std::cos(angle), 0, std::sin(angle)};
      v.TexCoords = {{along, static_cast<float>(a) / kAround}};
      geom.Vertices.push_back(v);
      // The weights sum to 1, so each skinned vertex is a blend of two bone transforms with no
      // overall scaling.
      skin.Vertices.push_back({2, {{bone, 0.7f}, {bone + 1, 0.3f}}});
    }
  }
  for (int r = 0; r + 1 < kRings; ++r) {
    for (int a = 0; a < kAround; ++a) {
      const auto i = [&](int R, int A) {
        // A % kAround wraps the last column to column 0 and closes the seam; for a = 49, i(r, 50)
        // is ring r, column 0.
        return static_cast<std::uint16_t>(R * kAround + (A % kAround));
      };
      geom.Faces.push_back({{i(r, a), i(r + 1, a), i(r, a + 1)}, 0});
      geom.Faces.push_back({{i(r, a + 1), i(r + 1, a), i(r + 1, a + 1)}, 0});
    }
  }
  geom.VCount = static_cast<std::int32_t>(geom.Vertices.size());
  geom.FCount = static_cast<std::int32_t>(geom.Faces.size());
  skin.BoneCount = kNodes;
  skin.MaxWeights = 2;
  data.Geoms = {geom};
  data.Skins = {skin};
  data.NodeCount = kNodes;
  data.GeomCount = data.SkinCount = data.AnimCount = 1;
  return data;
}

// A static grid of kBuildSide x kBuildSide vertices.
TVzMeshData Grid() {
  TVzMeshData data;
  // There is one root node with an identity transform and no skin or animation; only geometry is
  // built.
  data.Nodes = {{-1, "Grid", Translation(0, 0, 0)}};
  TVzMeshDataGeom geom;
  geom.TCount = 1;
  for (int y = 0; y < kBuildSide; ++y) {
    for (int x = 0; x < kBuildSide; ++x) {
      TVzMeshDataVertex v;
      v.Position = {static_cast<float>(x), static_cast<float>(y), 0};
      v.Normal = {0, 0, -1};
      v.TexCoords = {{static_cast<float>(x) / kBuildSide, static_cast<float>(y) / kBuildSide}};
      geom.Vertices.push_back(v);
    }
  }
  const auto at = [](int X, int Y) { return static_cast<std::uint16_t>(Y * kBuildSide + X); };
  for (int y = 0; y + 1 < kBuildSide; ++y) {
    for (int x = 0; x + 1 < kBuildSide; ++x) {
      // Each grid cell gives two triangles, indexed row-major as y × 159 + x.
      geom.Faces.push_back({{at(x, y), at(x, y + 1), at(x + 1, y)}, 0});
      geom.Faces.push_back({{at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}, 0});
    }
  }
  geom.VCount = static_cast<std::int32_t>(geom.Vertices.size());
  geom.FCount = static_cast<std::int32_t>(geom.Faces.size());
  data.Geoms = {geom};
  data.NodeCount = data.GeomCount = 1;
  return data;
}

// Ok stays false unless every constructor step succeeds. Benchmarks check it before touching the
// other members, which may still be null.
struct TScene {
  std::unique_ptr<TVzCore> Core;
  TVzMeshMgr* Meshes = nullptr;
  TVzMesh* Character = nullptr;
  std::unique_ptr<TVzMeshInst> Inst;
  TVzMeshData GridData;
  std::vector<TVzRay> Rays;
  bool Ok = false;

  TScene() {
    Core = VzBenchCore();
    if (Core == nullptr) return;
    if (Core->RequestMod(Meshes) != grOk) return;
    Character =
        Meshes->CreateResource<TVzMesh>(std::u16string_view(u"Character"),
                                        [](TVzMesh& Mesh) { return Mesh.LoadData(::Character()); });
    if (Character == nullptr) return;
    Inst = Character->InstanceCreate();
    // The instance starts posed at frame 7.5. BM_PoseGlmProducts and the picking benchmarks read
    // this pose unless BM_PoseEngine has moved it since.
    Inst->FrameSet("Run", 7.5f);
    // The grid is built once here, so BM_BuildEngine times only LoadData. The fan below steps 32
    // units in x (−128 to 96) and in y (−63.63 to 160.37), eight rays per row, all starting at z
    // −100.
    GridData = Grid();
    // A fan across the scene: rays every 8 units over x -128 … 120, y -64 … 184 (the tube is
    // 6 units wide), looking along +z.
    for (int i = 0; i < kRays; ++i)
      Rays.push_back({{-128.0f + 32.0f * static_cast<float>(i % 8),
                       -64.0f + 32.0f * static_cast<float>(i / 8) + 0.37f, -100},
                      {0, 0, 1}});
    Ok = true;
  }

  ~TScene() {
    // The instance goes before the module that created its mesh. Meshes is only non-null once Core
    // was made, so Core is valid at ReleaseMod.
    Inst.reset();
    if (Meshes != nullptr) Core->ReleaseMod(Meshes);
    VzBenchFreeCore(Core);
  }
};

using TRunScene = TVzBenchRun<TScene>;
// This is valid only while the TRunScene made by main's setup lives.
TScene& Scene() { return TRunScene::Current(); }

// ---- Posing ----------------------------------------------------------------------------------

void BM_PoseEngine(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  float frame = 0;
  for (auto _ : State) {
    // The frame advances 0.37 per iteration, so successive passes pose different frames.
    scene.Inst->FrameSet("Run", frame);
    // Only the first skin's palette is requested; DoNotOptimize keeps the call from being dropped.
    benchmark::DoNotOptimize(scene.Inst->SkinTransforms(0));
    frame += 0.37f;
  }
}

// Only the products: model = local x parent for every node, palette = bind x model.
void BM_PoseGlmProducts(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  std::vector<glm::mat4> local(kNodes), model(kNodes), bind(kNodes), palette(kNodes);
  std::vector<int> parent(kNodes);
  for (int n = 0; n < kNodes; ++n) {
    // Operands are copied once, outside timing: the instance's current local transforms and the
    // mesh's bind matrices, each read as 16 contiguous floats from e00. The results are never
    // compared with the engine's.
    local[n] = glm::make_mat4(&scene.Inst->NodeTransforms[n].TransformCur.e00);
    bind[n] = glm::make_mat4(&scene.Character->Geoms[0].Bones[n].Bind.e00);
    parent[n] = ParentOf(n);
  }
  for (auto _ : State) {
    for (int n = 0; n < kNodes; ++n)  // parents come first in this hierarchy
      model[n] = parent[n] < 0 ? local[n] : model[parent[n]] * local[n];
    for (int n = 0; n < kNodes; ++n) palette[n] = model[n] * bind[n];
    // DoNotOptimize and ClobberMemory make the palette writes observable, so the products cannot
    // be removed.
    benchmark::DoNotOptimize(palette.data());
    benchmark::ClobberMemory();
  }
}

// ---- Picking ---------------------------------------------------------------------------------

void BM_PickEngine(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  int hits = 0;
  for (auto _ : State) {
    for (const TVzRay& ray : scene.Rays) {
      float d;
      hits += scene.Inst->Pick(ray, &d, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // hits sums over all passes, so dividing by the iteration count gives hits per pass of 64 rays.
  State.counters["hits"] = hits / static_cast<double>(State.iterations());
}

// Every ray: skin every vertex by its two weights and test every face.
void BM_PickEveryFace(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  const TVzMeshGeom& geom = scene.Character->Geoms[0];
  const TVzDeviceMesh& mesh = *geom.Mesh;
  // The palette is taken once before timing at the current pose, so the loop pays only for
  // skinning and triangle tests.
  const TVzMat* palette = scene.Inst->SkinTransforms(0);
  // Reads the float at byte Offset of vertex V in the device mesh's interleaved vertex bytes;
  // memcpy avoids an unaligned or type-punned load.
  const auto floatAt = [&](std::uint32_t V, std::uint32_t Offset) {
    float value;
    std::memcpy(&value, mesh.Vertices().data() + V * mesh.VertexStride() + Offset, 4);
    return value;
  };
  std::vector<TVzVec3> moved(mesh.NumVertices());
  int hits = 0;
  for (auto _ : State) {
    for (const TVzRay& ray : scene.Rays) {
      // Every ray re-skins every vertex. Positions come from bytes 0–8, the floats at 56 and 60
      // are rounded to palette indices, and the floats at 64 and 68 are the weights applied to
      // them.
      for (std::uint32_t v = 0; v < mesh.NumVertices(); ++v) {
        const TVzVec3 p = {floatAt(v, 0), floatAt(v, 4), floatAt(v, 8)};
        TVzVec3 sum{};
        for (std::uint32_t w = 0; w < 2; ++w) {
          TVzVec3 q;
          VzVec3TransformAffine(q, p, palette[std::lround(floatAt(v, 56 + 4 * w))]);
          const float weight = floatAt(v, 64 + 4 * w);
          sum = {sum.x + q.x * weight, sum.y + q.y * weight, sum.z + q.z * weight};
        }
        moved[v] = sum;
      }
      const std::span<const std::uint16_t> indices = mesh.Indices();
      // best keeps the nearest hit distance, and a ray counts once however many faces it crosses.
      float best = INFINITY;
      for (std::uint32_t f = 0; f < mesh.NumFaces(); ++f) {
        float u, w, d;
        if (VzRayIntersectTri(ray, moved[indices[f * 3]], moved[indices[f * 3 + 1]],
                              moved[indices[f * 3 + 2]], u, w, d) &&
            d < best) {
          best = d;
        }
      }
      hits += best < INFINITY;
    }
  }
  State.counters["hits"] = hits / static_cast<double>(State.iterations());
}

// ---- Building --------------------------------------------------------------------------------

void BM_BuildEngine(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  TVzMesh mesh;
  // A standalone mesh on the scene's core, not a managed resource; each iteration loads the same
  // prebuilt grid data into it again.
  mesh.Initialize(scene.Core.get());
  for (auto _ : State) benchmark::DoNotOptimize(mesh.LoadData(scene.GridData));
}

void BM_BuildMeshoptVertexCache(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  const TVzMeshDataGeom& geom = scene.GridData.Geoms[0];
  std::vector<unsigned int> indices;
  // The faces are flattened once into 32-bit indices, three per face. The timed call only reorders
  // them for the vertex cache into out.
  for (const TVzMeshDataFace& face : geom.Faces)
    indices.insert(indices.end(), std::begin(face.Indices), std::end(face.Indices));
  std::vector<unsigned int> out(indices.size());
  for (auto _ : State) {
    meshopt_optimizeVertexCache(out.data(), indices.data(), indices.size(), geom.Vertices.size());
    benchmark::DoNotOptimize(out.data());
  }
}

// Each benchmark runs five repetitions, and PrintRatios reads the fastest.
BENCHMARK(BM_PoseEngine)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PoseGlmProducts)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PickEngine)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PickEveryFace)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BuildEngine)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BuildMeshoptVertexCache)->Unit(benchmark::kMillisecond)->Repetitions(5);

void PrintRatios(const TVzBenchReporter& Reporter) {
  // Scale turns the reporter's seconds into Unit, so 0.000012 s × 1e6 prints 12 us. A pair prints
  // only when both times are positive, and the names must match the BENCHMARK registrations.
  const auto ratio = [&](const char* What, const char* Ours, const char* Peer, double Scale,
                         const char* Unit) {
    const double ours = Reporter.Best(Ours), peer = Reporter.Best(Peer);
    if (ours > 0 && peer > 0)
      std::printf("  %-58s %9.3f %s / %9.3f %s  ratio = %.2f\n", What, ours * Scale, Unit,
                  peer * Scale, Unit, ours / peer);
  };
  std::printf("\nMeshes and animation (fastest repetition, CPU time; ours / limit)\n");
  ratio("pose 60 nodes: FrameSet+transforms+palette / glm products", "BM_PoseEngine",
        "BM_PoseGlmProducts", 1e6, "us");
  ratio("pick 10,000 faces, 64 rays: Pick / every face", "BM_PickEngine", "BM_PickEveryFace", 1e3,
        "ms");
  ratio("build 49,928 faces: LoadData / meshopt vertex cache", "BM_BuildEngine",
        "BM_BuildMeshoptVertexCache", 1e3, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  // The lambda hands VzBenchMain the run's scene. TRunScene cannot be copied, so it is returned as
  // a prvalue and built in place.
  return VzBenchMain(
      argc, argv, [] { return TRunScene(); }, PrintRatios);
}
