// The 2D renderer's two quad paths on the same workload, in one run: 10,000 textured 8 × 8 quads
// drawn one draw call each (immediate) against collected into one batch, once with a single
// texture and once with a texture change every four quads (where batches flush that often).
// Prints batched time / immediate time for each (below 1 means batching pays).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/bench_main.h"
#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzRender.h"
#include "platform/os/Thread.h"

namespace {

constexpr int kQuads = 10000;
constexpr int kTextures = 8;
constexpr int kQuadsPerTexture = 4;
constexpr std::uint16_t kWidth = 640, kHeight = 480;

struct Scene {
  std::unique_ptr<TVzCore> Core;
  TVzTextureMgr* Textures = nullptr;
  TVzRender2D* Render2D = nullptr;
  TVzTexture2D* Texture[kTextures] = {};
  bool Ok = false;

  Scene() {
    os::SetMainThread();
    Core = std::make_unique<TVzCore>();
    TVzGraphicsInitParams& params = *Core->Graphics()->InitParams();
    params.m_Width = kWidth;
    params.m_Height = kHeight;
    params.m_FullScreen = false;
    if (Core->Initialize() != grOk || Core->Graphics()->Device() == nullptr) return;
    if (VzResFail(Core->RequestMod(Textures)) || VzResFail(Core->RequestMod(Render2D))) return;
    for (int t = 0; t < kTextures; ++t) {
      Texture[t] = Textures->CreateTexture2D("Bench" + std::to_string(t), 8, 8, 1, 0,
                                             gpu::Format::A8R8G8B8, gpu::Pool::Managed);
      if (Texture[t] == nullptr) return;
    }
    Ok = true;
  }
  ~Scene() {
    if (Render2D != nullptr) Core->ReleaseMod(Render2D);
    if (Textures != nullptr) Core->ReleaseMod(Textures);
  }
};

Scene& S() {
  static Scene Instance;
  return Instance;
}

// Quad q: a small square somewhere on the screen, with the texture of its group.
TVzResult DrawQuad(Scene& Sc, int Q, int QuadsPerTexture) {
  const float x = static_cast<float>((Q * 37) % (kWidth - 8));
  const float y = static_cast<float>((Q * 53) % (kHeight - 8));
  const TVzColor c = TVzColor::FromARGB(0xFF000000u | (Q * 2654435761u >> 8));
  const TVzTexture2D* texture = Sc.Texture[Q / QuadsPerTexture % kTextures];
  return Sc.Render2D->DrawQuad({x, y}, {x + 8, y}, {x, y + 8}, {x + 8, y + 8}, c, c, c, c, texture,
                               {0, 0}, {1, 0}, {0, 1}, {1, 1});
}

void RunQuads(benchmark::State& State, bool Batched, int QuadsPerTexture) {
  Scene& Sc = S();
  if (!Sc.Ok) return State.SkipWithError("no device");
  for (auto _ : State) {
    if (Batched) Sc.Render2D->BatchBegin(kQuads);
    for (int q = 0; q < kQuads; ++q) DrawQuad(Sc, q, QuadsPerTexture);
    if (Batched) Sc.Render2D->BatchEnd();
    glFinish();  // the GPU's share belongs to the path that queued it
  }
}

void BM_QuadsImmediate(benchmark::State& State) { RunQuads(State, false, kQuads); }
void BM_QuadsBatched(benchmark::State& State) { RunQuads(State, true, kQuads); }
void BM_QuadsImmediateTextureChanges(benchmark::State& State) {
  RunQuads(State, false, kQuadsPerTexture);
}
void BM_QuadsBatchedTextureChanges(benchmark::State& State) {
  RunQuads(State, true, kQuadsPerTexture);
}

BENCHMARK(BM_QuadsImmediate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_QuadsBatched)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_QuadsImmediateTextureChanges)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_QuadsBatchedTextureChanges)->Unit(benchmark::kMillisecond)->Repetitions(5);

void PrintRatios(const TVzBenchReporter& Reporter) {
  std::printf("\n2D quads batched against immediate (fastest repetition, CPU time)\n");
  const struct {
    const char* What;
    const char* Batched;
    const char* Immediate;
  } pairs[] = {
      {"10,000 quads, one texture", "BM_QuadsBatched", "BM_QuadsImmediate"},
      {"10,000 quads, texture change every 4", "BM_QuadsBatchedTextureChanges",
       "BM_QuadsImmediateTextureChanges"},
  };
  for (const auto& p : pairs) {
    const double batched = Reporter.Best(p.Batched), immediate = Reporter.Best(p.Immediate);
    if (batched <= 0 || immediate <= 0) continue;
    std::printf("  %-40s batched %8.2f ms  immediate %8.2f ms  ratio batched/immediate = %.3f\n",
                p.What, batched * 1e3, immediate * 1e3, batched / immediate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless the caller chose a driver
  return VzBenchMain(argc, argv, PrintRatios);
}
