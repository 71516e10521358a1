// The game's deferred renderer on a test level (a floor with a field of 100 boxes), against peers
// and limits of the same run: a frame with 8 shadowed lights against the scene graph's forward
// drawing of the same level and against a bare clear-and-present frame; the shadow passes' share
// of the 8-light frame; and the frame with 1, 8 and 32 lights. Every frame ends with glFinish, and
// times are the process's CPU time, so the Mesa rasteriser's threads count.
#include <epoxy/gl.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_core.h"
#include "bench/bench_main.h"
#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender.h"
#include "game/Lights.h"
#include "game/SceneRenderer.h"
#include "scene/VzSceneGraph.h"

namespace {

// Builds a small level in a scene graph and times whole frames of the game's deferred renderer,
// varying light and object counts, next to forward drawing and a clear-and-present frame. TScene
// is made once by main's setup. It owns the core, the graph, the renderer, its targets and two
// queries, and every benchmark reaches it through Scene(). The extra boxes are switched with
// UseCrowd and the lights with UseLights. Every benchmark that changes them leaves all 32 lights
// on and the crowd off, so the next one starts from the same state. PrintRatios pairs the fastest
// times by name.
constexpr int kBoxSide = 10;  // kBoxSide × kBoxSide boxes
// Boxes are 1 unit wide and 4 apart, so the 10 × 10 field spans x and z from 0 to 37.
constexpr float kSpacing = 4.0f;
constexpr int kMaxLights = 32;

// A light's world matrix at Position shining straight down (local −y to world −y).
TVzMat LightAt(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// Ok is set only at the end of the constructor; any failed step leaves it false and the benchmarks
// skip.
struct TScene {
  std::unique_ptr<TVzCore> Core;
  std::unique_ptr<TVzSceneGraph> Graph;
  std::unique_ptr<TSceneRenderer> Renderer;
  TSceneRendererModules Modules;
  TSceneTargets Targets;
  PVzSGQuery Query = nullptr;
  PVzSGQuery QueryLight = nullptr;
  std::vector<TVzSGLight*> Lights;
  std::vector<TVzSGGeom*> Crowd;
  bool Ok = false;

  TScene() {
    Core = VzBenchCore();
    if (Core == nullptr) return;
    Graph = std::make_unique<TVzSceneGraph>(Core.get());
    // UseGameLights runs on the graph's DataFormats before BuildLevel creates the game's light
    // types.
    UseGameLights(Graph->DataFormats);
    TVzTextureMgr* textures = nullptr;
    TVzSurfaceMgr* surfaces = nullptr;
    TVzEffectMgr* effects = nullptr;
    Core->RequestMod(textures);
    Core->RequestMod(surfaces);
    Core->RequestMod(effects);
    Core->RequestMod(Modules.Render);
    Core->RequestMod(Modules.Render2D);
    Core->RequestMod(Modules.RenderModes);
    Core->RequestMod(Modules.Prim3D);
    // Only the texture, surface and effect modules are checked. The targets are made from the
    // first two before the renderer that draws into them.
    if (textures == nullptr || surfaces == nullptr || effects == nullptr ||
        VzResFail(CreateSceneTargets(*textures, *surfaces, Targets)))
      return;
    TVzEffect* shaders =
        effects->CreateEffectFromFile(u"Shaders", VZ_SOURCE_DIR "/content/effects/Shaders.fx");
    Renderer = std::make_unique<TSceneRenderer>(Core.get(), Modules, Targets, shaders);
    if (!Renderer->Ready()) return;
    BuildLevel();
    // The queries come after the level, which UseLights inside BuildLevel has already filed into
    // the octree.
    Query = Graph->QueryCreate();
    QueryLight = Graph->QueryCreate();
    SetCamera();
    Ok = true;
  }

  ~TScene() {
    // The renderer and the graph go before the core they were made on.
    Renderer.reset();
    Graph.reset();
    VzBenchFreeCore(Core);
  }

  PVzSGMaterial DefaultMaterial() {
    PVzSGMaterial material = Graph->MaterialAdd();
    material->ChannelCount = 1;
    material->Channels.resize(1);
    const auto find = [&](const char* Name) {
      // dynamic_cast yields null when the named resource is not a 2D texture.
      return dynamic_cast<TVzTexture2D*>(Graph->MgrTextures->FindResource(Name));
    };
    material->Channels[0].TexDiffuse = find("NULL_DIFFUSE");
    material->Channels[0].TexNormals = find("NULL_NORMALS");
    material->Channels[0].TexLightMap = find("NULL_LIGHT");
    return material;
  }

  void AddGeom(const std::vector<TVzVec3>& Positions, const std::vector<std::uint16_t>& Faces,
               PVzSGMaterial Material) {
    // The geom is not kept here; BuildLevel reaches it through Graph->Geoms.back(). Positions must
    // not be empty, because the bounds start from its first point.
    auto* geom = new TVzSGGeom(Graph.get());
    TVzAABox box = {Positions.front(), Positions.front()};
    for (const TVzVec3& p : Positions) {
      TVzSGVertexGeom v{};
      v.Position = p;
      v.Normal = {0, 1, 0};
      geom->Vertices.push_back(v);
      VzAABoxInclude(box, box, p);
    }
    geom->Faces = Faces;
    geom->VCount = static_cast<std::int32_t>(Positions.size());
    // Faces is a flat list with three indices per triangle, hence size / 3.
    geom->FCount = static_cast<std::int32_t>(Faces.size() / 3);
    // One group gives Material to every vertex and face.
    geom->Groups = {{Material, 0, geom->VCount, 0, geom->FCount}};
    geom->GCount = 1;
    VzAABoxToBox(geom->OOBox, box);
    // Positions are already in world place, hence the identity transform.
    VzMatIdentity(geom->Transform);
    geom->SetRender(true);
  }

  void BuildLevel() {
    PVzSGMaterial material = DefaultMaterial();
    const float extent = kBoxSide * kSpacing;
    // The floor is two triangles at y 0 spanning x and z from −4 to 40, under the whole field.
    AddGeom({{-4, 0, -4}, {-4, 0, extent}, {extent, 0, extent}, {extent, 0, -4}},
            {0, 1, 2, 0, 2, 3}, material);
    for (int i = 0; i < kBoxSide; ++i)
      for (int j = 0; j < kBoxSide; ++j) AddBox(i * kSpacing, j * kSpacing, material);
    // Three more boxes per cell of the field, off until a benchmark asks for them.
    for (int i = 0; i < kBoxSide; ++i)
      for (int j = 0; j < kBoxSide; ++j)
        for (const auto& [dx, dz] : {std::pair{2.0f, 0.0f}, {0.0f, 2.0f}, {2.0f, 2.0f}}) {
          // Each 4-unit cell gets three crowd boxes, offset 2 in x, in z and in both, for 300 in
          // all; with the floor and the 100 field boxes that makes 401 geoms.
          AddBox(i * kSpacing + dx, j * kSpacing + dz, material);
          Crowd.push_back(Graph->Geoms.back());
        }
    // UseCrowd and UseLights set every crowd box's and light's render flag, and UseLights then
    // refiles the octree.
    AddLights();
    UseCrowd(false);
    UseLights(kMaxLights);
  }

  void AddBox(float X, float Z, PVzSGMaterial Material) {
    // A 1 × 1.5 × 1 box: corners 0–3 at the base, 4–7 on top, and 12 triangles over its six sides.
    AddGeom({{X, 0, Z},
             {X + 1, 0, Z},
             {X + 1, 0, Z + 1},
             {X, 0, Z + 1},
             {X, 1.5f, Z},
             {X + 1, 1.5f, Z},
             {X + 1, 1.5f, Z + 1},
             {X, 1.5f, Z + 1}},
            {1, 0, 3, 1, 3, 2, 0, 4, 7, 0, 7, 3, 1, 5, 4, 1, 4, 0,
             3, 7, 6, 3, 6, 2, 2, 6, 5, 2, 5, 1, 4, 5, 6, 4, 6, 7},
            Material);
  }

  // 32 lights over the field, a point, a spot and a directional light in turn.
  void AddLights() {
    for (int k = 0; k < kMaxLights; ++k) {
      // Each row holds eight lights 4.5 apart in x, from 2 to 33.5. The four rows sit 9 apart in
      // z, at 2, 11, 20 and 29.
      const float x = 2.0f + (k % 8) * 4.5f, z = 2.0f + (k / 8) * 9.0f;
      TVzSGLight* light = nullptr;
      // k % 3 rotates the types, so the first 8 lights are 3 points, 3 spots and 2 directional
      // lights, and all 32 are 11, 11 and 10.
      switch (k % 3) {
        case 0: light = new TLightPoint(Graph.get()); break;
        case 1: {
          auto* spot = new TLightSpot(Graph.get());
          spot->SpotInner = 1.0f;
          spot->SpotOutter = 1.4f;
          light = spot;
          break;
        }
        default: {
          auto* dir = new TLightDir(Graph.get());
          dir->WidthInner = dir->HeightInner = 3;
          dir->WidthOutter = dir->HeightOutter = 4;
          light = dir;
          break;
        }
      }
      light->Transform = LightAt(x, 4, z);
      light->Color = TVzColor::FromARGB(0xFF806040u);
      light->AttStart = 3;
      light->AttEnd = 7;
      Lights.push_back(light);
    }
  }

  // The extra boxes drawn or not; filed anew by the next UseLights.
  void UseCrowd(bool On) {
    for (TVzSGGeom* geom : Crowd) geom->SetRender(On);
  }

  // The first Count lights take part; the octree is filed anew.
  void UseLights(int Count) {
    // Count of 32 or more turns every light on. Every frame of the graph is then updated before
    // the octree is checked for a rebuild.
    for (int k = 0; k < kMaxLights; ++k) Lights[k]->SetRender(k < Count);
    for (TVzSGFrame* frame : Graph->Frames) frame->Update();
    Graph->OcTreeRebuildCheck();
  }

  // Over the whole field from one side, as the game's camera looks down on a level.
  void SetCamera() {
    TVzTransforms& transforms = *Core->Graphics()->Transforms();
    TVzMat view, projection, world;
    // The eye at (18, 22, −14) looks at (18, 0, 18), the middle of the field. The projection has a
    // 1.0 rad field of view, aspect 2 and depth 0.5 to 200.
    VzMatLookAtLH(view, {18, 22, -14}, {18, 0, 18}, {0, 1, 0});
    VzMatPerspectiveFovLH(projection, 1.0f, 2.0f, 0.5f, 200.0f);
    VzMatIdentity(world);
    // Each matrix is set first and then applied.
    transforms.SetV(view);
    transforms.SetP(projection);
    transforms.SetW(world);
    transforms.ApplyV();
    transforms.ApplyP();
    transforms.ApplyW();
  }

  void DeferredFrame() {
    Modules.Render->RenderStart();
    Renderer->RenderScene(*Graph, Query, QueryLight);
    Modules.Render->RenderStop();
    // glFinish waits for the GPU, so the time includes the drawing the frame queued.
    glFinish();
  }
};

using TRunScene = TVzBenchRun<TScene>;
TScene& Scene() { return TRunScene::Current(); }

void DeferredWith(benchmark::State& State, int Lights) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or no renderer");
  scene.UseLights(Lights);
  for (auto _ : State) scene.DeferredFrame();
  // The counters come from the last frame's query: the lights and geoms it fetched.
  State.counters["lights"] = scene.Query->FetchedLightCount();
  State.counters["objects"] = scene.Query->FetchedGeomCount();
  // All lights go back on so later benchmarks start from the level's default.
  scene.UseLights(kMaxLights);
}

// The 8-light frame with four times the objects (401) in the same places.
void BM_Deferred8Crowded(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or no renderer");
  // The crowd goes on before DeferredWith refiles the octree. DeferredWith returns with the crowd
  // still drawn, so it is turned off and the octree refiled once more.
  scene.UseCrowd(true);
  DeferredWith(State, 8);
  scene.UseCrowd(false);
  scene.UseLights(kMaxLights);
}

void BM_Deferred1(benchmark::State& State) { DeferredWith(State, 1); }
void BM_Deferred8(benchmark::State& State) { DeferredWith(State, 8); }
void BM_Deferred32(benchmark::State& State) { DeferredWith(State, 32); }

// The shadow maps of the 8-light frame alone, after one geometry pass has listed the lights.
void BM_ShadowPasses8(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or no renderer");
  scene.UseLights(8);
  // An untimed full frame runs first so the queries hold the 8 lights that the shadow passes work
  // on.
  scene.DeferredFrame();
  for (auto _ : State) {
    scene.Modules.Render->RenderStart();
    scene.Renderer->ShadowPass(*scene.Graph, scene.Query, scene.QueryLight);
    scene.Modules.Render->RenderStop();
    // The default target and depth are restored each iteration, as they are after a full frame.
    scene.Core->Graphics()->SetRenderTargetDefault();
    scene.Core->Graphics()->SetDepthStencilDefault();
    glFinish();
  }
  scene.UseLights(kMaxLights);
}

// The peer: the scene graph's forward drawing of the same level into the same target.
void BM_Forward(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or no renderer");
  TVzGraphics& gfx = *scene.Core->Graphics();
  for (auto _ : State) {
    scene.Modules.Render->RenderStart();
    // Draws into the scene-sized accumulation target and depth surface from Targets, cleared
    // first, then has the graph draw the query's objects.
    gfx.SetRenderTargetTexture2D(scene.Targets.RTAccum);
    gfx.SetDepthStencilSurface(scene.Targets.SurfSceneDepth);
    scene.Modules.Render->Clear(false, true, true, TVzColor::FromARGB(0xFF000000u), 1.0f, 0);
    scene.Graph->Render(scene.Query);
    gfx.SetRenderTargetDefault();
    gfx.SetDepthStencilDefault();
    scene.Modules.Render->RenderStop();
    glFinish();
  }
}

// The floor: clearing the scene-sized target and presenting the back buffer.
void BM_ClearPresent(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or no renderer");
  TVzGraphics& gfx = *scene.Core->Graphics();
  for (auto _ : State) {
    scene.Modules.Render->RenderStart();
    gfx.SetRenderTargetTexture2D(scene.Targets.RTAccum);
    gfx.SetDepthStencilSurface(scene.Targets.SurfSceneDepth);
    scene.Modules.Render->Clear(false, true, true, TVzColor::FromARGB(0xFF000000u), 1.0f, 0);
    gfx.SetRenderTargetDefault();
    gfx.SetDepthStencilDefault();
    scene.Modules.Render->RenderStop();
    // Only this benchmark presents; the others stop at RenderStop.
    scene.Modules.Render->Present();
    glFinish();
  }
}

// Each frame benchmark runs three repetitions, and MeasureProcessCPUTime counts the CPU time of
// every thread in the process.
#define VZ_FRAME_BENCHMARK(Function) \
  BENCHMARK(Function)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(3)
VZ_FRAME_BENCHMARK(BM_Deferred1);
VZ_FRAME_BENCHMARK(BM_Deferred8);
VZ_FRAME_BENCHMARK(BM_Deferred32);
VZ_FRAME_BENCHMARK(BM_Deferred8Crowded);
VZ_FRAME_BENCHMARK(BM_ShadowPasses8);
VZ_FRAME_BENCHMARK(BM_Forward);
VZ_FRAME_BENCHMARK(BM_ClearPresent);

// Takes the reporter's seconds and prints them in ms, but only when both times are positive.
void PrintRatio(const char* What, double Ours, double Peer) {
  if (Ours > 0 && Peer > 0)
    std::printf("  %-58s %9.3f ms / %9.3f ms  ratio = %.2f\n", What, Ours * 1e3, Peer * 1e3,
                Ours / Peer);
}

void PrintRatios(const TVzBenchReporter& Reporter) {
  const double one = Reporter.Best("BM_Deferred1"), eight = Reporter.Best("BM_Deferred8"),
               many = Reporter.Best("BM_Deferred32");
  std::printf("\nDeferred renderer, 1024 x 512, 101 objects (fastest repetition, process CPU)\n");
  PrintRatio("8 shadowed lights: deferred / forward TVzSceneGraph.Render", eight,
             Reporter.Best("BM_Forward"));
  PrintRatio("8 shadowed lights: deferred / clear and present", eight,
             Reporter.Best("BM_ClearPresent"));
  PrintRatio("shadow passes of the 8-light frame / the frame", Reporter.Best("BM_ShadowPasses8"),
             eight);
  PrintRatio("8 lights: 401 objects / 101 objects", Reporter.Best("BM_Deferred8Crowded"), eight);
  PrintRatio("8 lights / 1 light", eight, one);
  PrintRatio("32 lights / 1 light", many, one);
  // Gives the cost per added light over each range: 8 to 32 lights divides by 24, and 1 to 8
  // divides by 7. For example, 4, 11 and 35 ms give 1 ms and 1 ms, a ratio of 1, meaning each
  // light costs the same.
  if (one > 0 && eight > 0 && many > 0)
    std::printf("  %-58s %9.3f ms / %9.3f ms  ratio = %.2f\n",
                "cost per added light: from 8 to 32 / from 1 to 8", (many - eight) / 24 * 1e3,
                (eight - one) / 7 * 1e3, ((many - eight) / 24) / ((eight - one) / 7));
}

}  // namespace

int main(int argc, char** argv) {
  return VzBenchMain(
      argc, argv, [] { return TRunScene(); }, PrintRatios);
}
