// Visibility queries, against a limit measured in the same run: fetching what a camera sees of a
// 10,000-frame scene through the octree against testing every frame's box against the frustum
// into the same kind of list.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/bench_core.h"
#include "bench/bench_main.h"
#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "scene/VzSceneGraph.h"

namespace {

constexpr int kSide = 100;  // kSide x kSide cubes: 10,000 frames
constexpr float kSpacing = 4.0f;

// A unit cube of eight corners and twelve triangles at (X, 0, Z).
void AddCube(TVzSceneGraph& Scene, float X, float Z) {
  auto* geom = new TVzSGGeom(&Scene);
  for (int corner = 0; corner < 8; ++corner) {
    TVzSGVertexGeom v{};
    v.Position = {static_cast<float>(corner & 1), static_cast<float>((corner >> 1) & 1),
                  static_cast<float>((corner >> 2) & 1)};
    geom->Vertices.push_back(v);
  }
  geom->Faces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  geom->VCount = 8;
  geom->FCount = 12;
  VzAABoxToBox(geom->OOBox, {{0, 0, 0}, {1, 1, 1}});
  VzMatTranslation(geom->Transform, {X, 0, Z});
  geom->SetRender(true);
}

struct TScene {
  std::unique_ptr<TVzCore> Core;
  std::unique_ptr<TVzSceneGraph> Graph;
  PVzSGQuery Query = nullptr;
  TVzMat View{}, Projection{};
  TVzFrustum Frustum;
  bool Ok = false;

  TScene() {
    Core = VzBenchCore();
    if (Core == nullptr) return;
    Graph = std::make_unique<TVzSceneGraph>(Core.get());
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j)
        AddCube(*Graph, static_cast<float>(i) * kSpacing, static_cast<float>(j) * kSpacing);
    for (TVzSGFrame* frame : Graph->Frames) frame->Update();
    Graph->OcTreeRebuildCheck();
    Query = Graph->QueryCreate();
    // From one corner across the field, about a sixth of it in view.
    VzMatLookAtLH(View, {-10, 20, -10}, {100, 0, 100}, {0, 1, 0});
    VzMatPerspectiveFovLH(Projection, 0.8f, 4.0f / 3.0f, 1.0f, 250.0f);
    Frustum.m_RefV = &View;
    Frustum.m_RefP = &Projection;
    Frustum.Update();
    Ok = true;
  }

  ~TScene() {
    Graph.reset();
    VzBenchFreeCore(Core);
  }
};

using TRunScene = TVzBenchRun<TScene>;
TScene& Scene() { return TRunScene::Current(); }

void BM_QueryFetch(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  for (auto _ : State) {
    scene.Graph->QueryFetch(scene.Frustum, scene.Query);
    benchmark::DoNotOptimize(scene.Query->QueryLists[0].Count());
  }
  State.counters["listed"] = scene.Query->FetchedGeomCount();
}

// Every frame that is drawn: its box against the frustum, into the same list.
void BM_EveryFrameBox(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  TVzQuickSortList list;
  list.SetCapacity(32);
  for (auto _ : State) {
    list.Clear();
    for (TVzSGFrame* frame : scene.Graph->Frames)
      if (frame->Render() && scene.Frustum.BoxVisible(frame->AABox)) list.AddUnsorted(frame);
    benchmark::DoNotOptimize(list.Count());
  }
  State.counters["listed"] = list.Count();
}

BENCHMARK(BM_QueryFetch)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_EveryFrameBox)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void PrintRatios(const TVzBenchReporter& Reporter) {
  const double ours = Reporter.Best("BM_QueryFetch"), peer = Reporter.Best("BM_EveryFrameBox");
  std::printf("\nVisibility queries (fastest repetition, CPU time; ours / limit)\n");
  if (ours > 0 && peer > 0)
    std::printf("  %-58s %9.3f us / %9.3f us  ratio = %.2f\n",
                "fetch 10,000 frames: QueryFetch / every frame's box", ours * 1e6, peer * 1e6,
                ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
  return VzBenchMain(
      argc, argv, [] { return TRunScene(); }, PrintRatios);
}
