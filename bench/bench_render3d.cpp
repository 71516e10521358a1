// A 32 × 32 sphere drawn through the 3D primitives, tessellated and uploaded on every call,
// against its peer: the very same vertices and indices built once into static buffers and drawn
// with one indexed call in the same states. The ratio is what the immediate convenience costs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/bench_core.h"
#include "bench/bench_main.h"
#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzPrimitives3D.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"

namespace {

// Each iteration draws 100 spheres and then presents once, so both benchmarks spread the cost of
// Present over the same number of draws.
constexpr int kSpheresPerIteration = 100;
constexpr TVzColor kWhite = {255, 255, 255, 255};
// A few pixels across: the rasteriser's fill would otherwise hide the cost of each call.
constexpr float kRadius = 0.02f;

// Ok is true only when the core exists, the module was granted and the peer buffers were filled.
// Both benchmarks skip with an error otherwise.
struct TScene {
  std::unique_ptr<TVzCore> Core;
  TVzPrimitives3D* Prims = nullptr;
  std::unique_ptr<gpu::VertexBuffer> StaticVB;
  std::unique_ptr<gpu::IndexBuffer> StaticIB;
  // These are counts, not byte sizes. DrawStatic draws Indices / 3 triangles, so 5952 indices give
  // 1984 triangles.
  std::uint32_t Vertices = 0, Indices = 0;
  bool Ok = false;

  TScene() {
    Core = VzBenchCore();
    if (Core == nullptr) return;
    if (Core->RequestMod(Prims) != grOk) return;
    SetCamera();
    Ok = BuildPeer();
  }

  // The peer buffers are released while the core that owns their device still exists. The module
  // is released next, and the core is freed last.
  ~TScene() {
    StaticVB.reset();
    StaticIB.reset();
    if (Prims != nullptr) Core->ReleaseMod(Prims);
    VzBenchFreeCore(Core);
  }

  gpu::Device& Device() const { return *Core->Graphics()->Device(); }

  // The camera stands 5 units back on −z and looks at the origin with a 45° field of view and a
  // 4:3 aspect. A sphere of kRadius at the origin then covers only a few pixels.
  void SetCamera() {
    TVzTransforms& transforms = *Core->Graphics()->Transforms();
    TVzMat view, proj;
    VzMatLookAtLH(view, {0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    VzMatPerspectiveFovLH(proj, 0.785398f, 320.0f / 240.0f, 0.1f, 100.0f);
    transforms.SetV(view);
    transforms.ApplyV();
    transforms.SetP(proj);
    transforms.ApplyP();
  }

  // The module's own output of one sphere, copied into managed buffers.
  bool BuildPeer() {
    // The module's current vertex and index counts, and the data in its buffers, are read right
    // after this call. The peer therefore holds byte for byte the sphere the per-call path
    // produces.
    if (Prims->DrawSphere(0, 0, 0, kRadius, kWhite, 32, 32) != grOk) return false;
    Vertices = Prims->CurV();
    Indices = Prims->CurI();
    const std::uint32_t vertexBytes = Vertices * sizeof(TVzPrimitives3D::TVzVertex);
    // The index buffer is created with Index16 format, so each TVzIndex entry is taken as a 16-bit
    // index.
    const std::uint32_t indexBytes = Indices * sizeof(TVzIndex);
    if (gpu::Failed(gpu::VertexBuffer::Create(Device(), vertexBytes, gpu::buffer_usage::WriteOnly,
                                              TVzPrimitives3D::kFVF, gpu::Pool::Managed,
                                              StaticVB)) ||
        gpu::Failed(gpu::IndexBuffer::Create(Device(), indexBytes, gpu::buffer_usage::WriteOnly,
                                             gpu::Format::Index16, gpu::Pool::Managed, StaticIB))) {
      return false;
    }
    void* data = nullptr;
    // Each buffer is locked over its whole size from offset 0, filled, then unlocked. A failed
    // lock returns false, which leaves Ok false.
    if (gpu::Failed(StaticVB->Lock(0, vertexBytes, &data, 0))) return false;
    std::memcpy(data, Prims->VB().Buffer()->Data(), vertexBytes);
    StaticVB->Unlock();
    if (gpu::Failed(StaticIB->Lock(0, indexBytes, &data, 0))) return false;
    std::memcpy(data, Prims->IB().Buffer()->Data(), indexBytes);
    StaticIB->Unlock();
    return true;
  }

  // The FVF, stream and indices are set on every call, as the per-call path is measured making its
  // own state changes for each sphere.
  void DrawStatic() {
    gpu::Device& device = Device();
    device.SetFVF(TVzPrimitives3D::kFVF);
    device.SetStreamSource(0, StaticVB.get(), 0, sizeof(TVzPrimitives3D::TVzVertex));
    device.SetIndices(StaticIB.get());
    device.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, Vertices, 0, Indices / 3);
  }
};

using TRunScene = TVzBenchRun<TScene>;
TScene& Scene() { return TRunScene::Current(); }

void BM_SpherePerCall(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  for (auto _ : State) {
    for (int i = 0; i < kSpheresPerIteration; ++i) {
      // The returned result is kept so that the call is not dropped.
      benchmark::DoNotOptimize(scene.Prims->DrawSphere(0, 0, 0, kRadius, kWhite, 32, 32));
    }
    scene.Device().Present();
  }
}

void BM_SphereStaticBuffer(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device");
  for (auto _ : State) {
    for (int i = 0; i < kSpheresPerIteration; ++i) scene.DrawStatic();
    scene.Device().Present();
  }
}

BENCHMARK(BM_SpherePerCall)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SphereStaticBuffer)->Unit(benchmark::kMillisecond)->Repetitions(5);

void PrintRatio(const TVzBenchReporter& Reporter) {
  const double perCall = Reporter.Best("BM_SpherePerCall");
  const double peer = Reporter.Best("BM_SphereStaticBuffer");
  // Best is 0 when a benchmark was filtered out or skipped with an error, and then no line is
  // printed.
  if (perCall > 0 && peer > 0) {
    std::printf(
        "\n%d spheres of 32 x 32 (994 vertices, 1984 triangles), fastest repetition, CPU time\n"
        "  built per call %8.3f ms  static buffer %8.3f ms  ratio per-call/static = %.2f\n",
        kSpheresPerIteration, perCall * 1e3, peer * 1e3, perCall / peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Builds the scene through TVzBenchRun, which Scene() reaches through Current().
  return VzBenchMain(
      argc, argv, [] { return TRunScene(); }, PrintRatio);
}
