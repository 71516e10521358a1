// Scene collision, each against a peer or a limit measured in the same run:
// - random rays through a level of about 20,000 faces (five collidable geometries with face
//   octrees) with the scene's CollideRay over every geometry, against Bullet's quantised BVH of
//   the same triangles in world space (btBvhTriangleMeshShape, closest hit), in rays per second;
//   and the same with 40 crates added (45 geometries, each tested by its box first); also both in
//   turns within one benchmark (BM_RaysInTurns*), whose counter "ours/Bullet" is the median ratio
//   of the turns and holds still on a busy machine where the fastest repetitions do not;
// - one update of a furnished level with 20 walking characters (their moves and CollideChar
//   each) against the 20 ms update slot of the game.
#include <btBulletCollisionCommon.h>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/bench_core.h"
#include "bench/bench_main.h"
#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "scene/VzSceneGraph.h"
#include "tests/common/deterministic_random.h"

namespace {

constexpr int kRays = 1000;
constexpr int kChars = 20;
constexpr double kUpdateSlot = 0.020;  // seconds

using TRandom = TVzDeterministicRandom;

TVzMat Placement(float Turn, float Tilt, const TVzVec3& Move) {
  TVzMat turn, tilt, move, m;
  VzMatRotationY(turn, Turn);
  VzMatIdentity(tilt);
  tilt.e11 = std::cos(Tilt);
  tilt.e12 = std::sin(Tilt);
  tilt.e21 = -std::sin(Tilt);
  tilt.e22 = std::cos(Tilt);
  VzMatTranslation(move, Move);
  VzMatMultiply(m, tilt, turn);
  VzMatMultiply(m, m, move);
  return m;
}

// A W x D field of squares with gentle waves, two faces per square, at Transform.
TVzSGGeom* Field(TVzSceneGraph& Scene, int W, int D, float Amplitude, const TVzMat& Transform) {
  auto* geom = new TVzSGGeom(&Scene);
  for (int x = 0; x <= W; ++x) {
    for (int z = 0; z <= D; ++z) {
      TVzSGVertexGeom v{};
      v.Position = {static_cast<float>(x),
                    Amplitude * std::sin(0.3f * static_cast<float>(x)) *
                        std::cos(0.23f * static_cast<float>(z)),
                    static_cast<float>(z)};
      v.Normal = {0, 1, 0};
      geom->Vertices.push_back(v);
    }
  }
  const auto at = [&](int X, int Z) { return static_cast<std::uint16_t>(X * (D + 1) + Z); };
  for (int x = 0; x < W; ++x) {
    for (int z = 0; z < D; ++z) {
      geom->Faces.insert(geom->Faces.end(), {at(x, z), at(x, z + 1), at(x + 1, z + 1)});
      geom->Faces.insert(geom->Faces.end(), {at(x, z), at(x + 1, z + 1), at(x + 1, z)});
    }
  }
  geom->VCount = static_cast<std::int32_t>(geom->Vertices.size());
  geom->FCount = static_cast<std::int32_t>(geom->Faces.size() / 3);
  TVzAABox box = {geom->Vertices[0].Position, geom->Vertices[0].Position};
  for (const TVzSGVertexGeom& v : geom->Vertices) VzAABoxInclude(box, box, v.Position);
  VzAABoxToBox(geom->OOBox, box);
  geom->Transform = Transform;
  geom->ComputeAABox(geom->AABox);
  geom->SetCollide(true);
  geom->SetOcTree(true);
  return geom;
}

// A closed box of six faces pairs (furniture), at Centre with half-size H.
TVzSGGeom* Crate(TVzSceneGraph& Scene, const TVzVec3& Centre, float H) {
  auto* geom = new TVzSGGeom(&Scene);
  for (int i = 0; i < 8; ++i) {
    TVzSGVertexGeom v{};
    v.Position = {(i & 1) ? H : -H, (i & 2) ? H : -H, (i & 4) ? H : -H};
    geom->Vertices.push_back(v);
  }
  geom->Faces = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  geom->VCount = 8;
  geom->FCount = 12;
  VzAABoxToBox(geom->OOBox, {{-H, -H, -H}, {H, H, H}});
  VzMatTranslation(geom->Transform, Centre);
  geom->ComputeAABox(geom->AABox);
  geom->SetCollide(true);
  return geom;
}

// One scene and Bullet's copy of its collidable triangles in world space.
struct TWorld {
  std::unique_ptr<TVzSceneGraph> Scene;
  PVzSGQuery Query = nullptr;
  std::vector<btScalar> BtVertices;
  std::vector<int> BtIndices;
  std::unique_ptr<btTriangleIndexVertexArray> BtMesh;
  std::unique_ptr<btBvhTriangleMeshShape> BtShape;

  // Two ground fields and three walls with face octrees: 19,900 faces. Furnished: also 40
  // crates of 12 faces on the ground and 20 characters.
  TWorld(TVzCore& Core, bool Furnished) {
    Scene = std::make_unique<TVzSceneGraph>(&Core);
    Query = Scene->QueryCreate();
    const float kQuarter = 1.5707963f;
    Field(*Scene, 50, 50, 1.0f, Placement(0, 0, {0, 0, 0}));
    Field(*Scene, 50, 50, 1.0f, Placement(0, 0, {50, 0, 0}));
    Field(*Scene, 50, 33, 0.3f, Placement(0, -kQuarter, {0, 0, 0}));
    Field(*Scene, 50, 33, 0.3f, Placement(0, -kQuarter, {50, 0, 0}));
    Field(*Scene, 50, 33, 0.3f, Placement(kQuarter, -kQuarter, {0, 0, 50}));
    if (Furnished) {
      TRandom random(11);
      for (int i = 0; i < 40; ++i)
        Crate(*Scene, {random.Between(5, 95), 1, random.Between(5, 45)},
              random.Between(0.5f, 1.5f));
      for (int c = 0; c < kChars; ++c) {
        auto* character = new TVzSGChar(Scene.get());
        character->Transform.e30 = random.Between(5, 95);
        character->Transform.e31 = 0.5f;
        character->Transform.e32 = random.Between(5, 45);
      }
    }
    Scene->OcTreeRebuildCheck();
    for (TVzSGNode* node : Scene->Nodes) node->Update();
    BuildBullet();
  }

  ~TWorld() {
    BtShape.reset();
    BtMesh.reset();
    Scene.reset();
  }

  void BuildBullet() {
    for (const TVzSGGeom* geom : Scene->Geoms) {
      const auto base = static_cast<int>(BtVertices.size() / 3);
      for (const TVzVec3& v : geom->Collider.Vertices)
        BtVertices.insert(BtVertices.end(), {v.x, v.y, v.z});
      for (const std::uint16_t index : geom->Faces) BtIndices.push_back(base + index);
    }
    BtMesh = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(BtIndices.size() / 3), BtIndices.data(), 3 * sizeof(int),
        static_cast<int>(BtVertices.size() / 3), BtVertices.data(), 3 * sizeof(btScalar));
    BtShape = std::make_unique<btBvhTriangleMeshShape>(BtMesh.get(), true);
  }
};

struct TLevel {
  std::unique_ptr<TVzCore> Core;
  std::unique_ptr<TWorld> Bare, Furnished;
  std::vector<TVzRay> Rays;
  bool Ok = false;

  TLevel() {
    Core = VzBenchCore();
    if (Core == nullptr) return;
    Bare = std::make_unique<TWorld>(*Core, false);
    Furnished = std::make_unique<TWorld>(*Core, true);
    // From anywhere over the level, mostly downwards.
    TRandom random(5);
    for (int i = 0; i < kRays; ++i) {
      const TVzVec3 origin = {random.Between(-10, 110), random.Between(0.5f, 25),
                              random.Between(-10, 60)};
      Rays.push_back(
          {origin, {random.Between(-1, 1), random.Between(-1, 0.3f), random.Between(-1, 1)}});
    }
    Ok = true;
  }

  ~TLevel() {
    Furnished.reset();
    Bare.reset();
    VzBenchFreeCore(Core);
  }
};

using TRunLevel = TVzBenchRun<TLevel>;
TLevel& Level() { return TRunLevel::Current(); }

// ---- Rays ------------------------------------------------------------------------------------

void RaysScene(benchmark::State& State, std::unique_ptr<TWorld> TLevel::*World) {
  if (!Level().Ok) return State.SkipWithError("no device");
  TVzSceneGraph& scene = *(Level().*World)->Scene;
  int hits = 0;
  for (auto _ : State) {
    for (const TVzRay& ray : Level().Rays) {
      float d;
      hits += scene.CollideRay(ray, nullptr, nullptr, nullptr, nullptr, &d);
    }
  }
  State.counters["hits"] = hits / static_cast<double>(State.iterations());
}

struct TClosest : btTriangleRaycastCallback {
  TClosest(const btVector3& From, const btVector3& To) : btTriangleRaycastCallback(From, To) {}
  btScalar reportHit(const btVector3&, btScalar Fraction, int, int Triangle) override {
    Face = Triangle;
    return Fraction;  // later hits must be nearer
  }
  int Face = -1;
};

// The scene's rays are unbounded; Bullet's reach 1,000 direction lengths, past the level.
void RaysBullet(benchmark::State& State, std::unique_ptr<TWorld> TLevel::*World) {
  if (!Level().Ok) return State.SkipWithError("no device");
  btBvhTriangleMeshShape& shape = *(Level().*World)->BtShape;
  int hits = 0;
  for (auto _ : State) {
    for (const TVzRay& ray : Level().Rays) {
      const btVector3 from(ray.Origin.x, ray.Origin.y, ray.Origin.z);
      const btVector3 to = from + 1000 * btVector3(ray.Dir.x, ray.Dir.y, ray.Dir.z);
      TClosest closest(from, to);
      shape.performRaycast(&closest, from, to);
      hits += closest.Face >= 0;
    }
  }
  State.counters["hits"] = hits / static_cast<double>(State.iterations());
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

int SceneHits(TVzSceneGraph& Scene) {
  int hits = 0;
  for (const TVzRay& ray : Level().Rays) {
    float d;
    hits += Scene.CollideRay(ray, nullptr, nullptr, nullptr, nullptr, &d);
  }
  return hits;
}

int BulletHits(btBvhTriangleMeshShape& Shape) {
  int hits = 0;
  for (const TVzRay& ray : Level().Rays) {
    const btVector3 from(ray.Origin.x, ray.Origin.y, ray.Origin.z);
    const btVector3 to = from + 1000 * btVector3(ray.Dir.x, ray.Dir.y, ray.Dir.z);
    TClosest closest(from, to);
    Shape.performRaycast(&closest, from, to);
    hits += closest.Face >= 0;
  }
  return hits;
}

// The scene's rays and Bullet's in turns of all rays each, the first of a turn alternating, each
// timed in this thread's CPU time: on a shared machine both then meet the same neighbours. The
// counter is the median over the turns of ours in rays per second over Bullet's.
void RaysInTurns(benchmark::State& State, std::unique_ptr<TWorld> TLevel::*World) {
  if (!Level().Ok) return State.SkipWithError("no device");
  TVzSceneGraph& scene = *(Level().*World)->Scene;
  btBvhTriangleMeshShape& shape = *(Level().*World)->BtShape;
  std::vector<double> ratios;
  ratios.reserve(4096);
  bool oursFirst = true;
  for (auto _ : State) {
    const double start = ThreadSeconds();
    benchmark::DoNotOptimize(oursFirst ? SceneHits(scene) : BulletHits(shape));
    const double middle = ThreadSeconds();
    benchmark::DoNotOptimize(oursFirst ? BulletHits(shape) : SceneHits(scene));
    const double end = ThreadSeconds();
    const double ours = oursFirst ? middle - start : end - middle;
    const double peer = oursFirst ? end - middle : middle - start;
    if (ours > 0) ratios.push_back(peer / ours);
    oursFirst = !oursFirst;
  }
  if (ratios.empty()) return;
  const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::nth_element(ratios.begin(), middle, ratios.end());
  State.counters["ours/Bullet"] = *middle;
}

void BM_RaysScene(benchmark::State& State) { RaysScene(State, &TLevel::Bare); }
void BM_RaysBulletBvh(benchmark::State& State) { RaysBullet(State, &TLevel::Bare); }
void BM_RaysSceneFurnished(benchmark::State& State) { RaysScene(State, &TLevel::Furnished); }
void BM_RaysBulletBvhFurnished(benchmark::State& State) { RaysBullet(State, &TLevel::Furnished); }
void BM_RaysInTurns(benchmark::State& State) { RaysInTurns(State, &TLevel::Bare); }
void BM_RaysInTurnsFurnished(benchmark::State& State) { RaysInTurns(State, &TLevel::Furnished); }

// ---- Characters ------------------------------------------------------------------------------

// Every character walks in a circle of radius 2 with gravity, so that it stays on the level;
// one iteration is one scene update.
void BM_UpdateWalkingChars(benchmark::State& State) {
  if (!Level().Ok) return State.SkipWithError("no device");
  TVzSceneGraph& scene = *Level().Furnished->Scene;
  int tick = 0, contacts = 0;
  for (auto _ : State) {
    for (std::size_t c = 0; c < scene.Chars.size(); ++c) {
      TVzSGChar& character = *scene.Chars[c];
      const float heading = 0.7f * static_cast<float>(c) + 0.05f * static_cast<float>(tick);
      character.Vel = {0.1f * std::cos(heading), character.Vel.y - 0.01f, 0.1f * std::sin(heading)};
    }
    scene.Update(Level().Furnished->Query);
    for (const TVzSGChar* character : scene.Chars) contacts += character->Grounded;
    ++tick;
  }
  State.counters["grounded"] = contacts / static_cast<double>(State.iterations());
}

BENCHMARK(BM_RaysScene)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RaysBulletBvh)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RaysSceneFurnished)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RaysBulletBvhFurnished)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RaysInTurns)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RaysInTurnsFurnished)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_UpdateWalkingChars)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void PrintRatios(const TVzBenchReporter& Reporter) {
  std::printf("\nScene collision (fastest repetition, CPU time)\n");
  const auto rays = [&](const char* What, const char* Ours, const char* Peer) {
    const double ours = Reporter.Best(Ours), peer = Reporter.Best(Peer);
    if (ours > 0 && peer > 0)
      std::printf("  %-52s %9.0f / %9.0f rays/s  ratio (ours/Bullet) = %.2f\n", What, kRays / ours,
                  kRays / peer, peer / ours);
  };
  rays("rays, 5 geometries of 19,900 faces: CollideRay / BVH", "BM_RaysScene", "BM_RaysBulletBvh");
  rays("rays, furnished (45 geometries): CollideRay / BVH", "BM_RaysSceneFurnished",
       "BM_RaysBulletBvhFurnished");
  const double update = Reporter.Best("BM_UpdateWalkingChars");
  if (update > 0)
    std::printf("  update with %d walking characters: %.1f us / 20 ms slot  ratio = %.4f\n", kChars,
                update * 1e6, update / kUpdateSlot);
}

}  // namespace

int main(int argc, char** argv) {
  return VzBenchMain(
      argc, argv, [] { return TRunLevel(); }, PrintRatios);
}
