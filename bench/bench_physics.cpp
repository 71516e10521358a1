// Physics, against limits measured in the same run:
// - one world step (one game update) with 10 ragdolls falling onto a level of 20,000 faces,
//   against the 20 ms update slot of the game;
// - the physics thread idle for a second with no ragdoll (no step requested): the processor time
//   the whole process used meanwhile, against the second (a thread that polls uses all of it).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "tests/physics/ragdoll_support.h"

namespace {

using namespace physics_test;

constexpr int kRagdolls = 10;
constexpr int kCells = 100;            // 100 x 100 quads: 20,000 faces
constexpr int kUpdatesPerDrop = 100;   // 2 s: a fall of 1.5 units, the landing and the settling
constexpr double kUpdateSlot = 0.020;  // seconds

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TFixture {
  std::mutex GameLock;
  LevelScene Level;
  TPhysWorld World;
  std::unique_ptr<TVzMesh> Mesh;
  std::vector<std::unique_ptr<TVzMeshInst>> Insts;
  std::vector<std::unique_ptr<TVzMeshRagdoll>> Ragdolls;

  TFixture() {
    Level.AddFloor(20, 0, kCells);
    Level.AddFloor(20, 8, 1, false);
    Level.Finish();
    PhysWorldCreate(World, Level.Scene(), GameLock);
    Mesh = MeshFromFile(CharacterRecord());
    for (int i = 0; i < kRagdolls; ++i) {
      Insts.push_back(Mesh->InstanceCreate());
      Ragdolls.push_back(
          TVzMeshRagdoll::Create(World.World.get(), Insts.back().get(), &Gravity, kGameScale));
    }
  }
  ~TFixture() {
    Ragdolls.clear();
    PhysWorldDestroy(World);
  }

  // Every ragdoll standing 1.5 units up, in a row across the level.
  void Drop() {
    for (int i = 0; i < kRagdolls; ++i) {
      Ragdolls[i]->Reset();
      Ragdolls[i]->Transform(Translation(-13.5f + 3.0f * static_cast<float>(i), 1.5f, 0));
      Ragdolls[i]->Impulse({0, 2, 0}, {0.2f, 0, 0.1f});
    }
  }
};

TFixture* g_Fixture = nullptr;

void BM_RagdollDrop(benchmark::State& State) {
  TFixture& f = *g_Fixture;
  for (auto _ : State) {
    State.PauseTiming();
    f.Drop();
    State.ResumeTiming();
    for (int i = 0; i < kUpdatesPerDrop; ++i) f.World.World->Update(1.0f);
  }
}
BENCHMARK(BM_RagdollDrop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The processor time of the process while the physics thread waits a second for a request.
double IdleThreadShare() {
  TFixture& f = *g_Fixture;
  TPhysUpdateThread thread(*f.World.World, f.GameLock);
  thread.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double before = ProcessSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = ProcessSeconds() - before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  thread.Terminate();
  thread.WaitFor();
  return used / wall;
}

double g_IdleShare = 0;

void PrintResults(const TVzBenchReporter& Reporter) {
  const double drop = Reporter.Best("BM_RagdollDrop");
  if (drop > 0) {
    const double step = drop / kUpdatesPerDrop;
    std::printf(
        "One world step, %d falling ragdolls on %d faces: %.3f ms, %.3f of the %.0f ms update "
        "slot\n",
        kRagdolls, 2 * kCells * kCells, step * 1e3, step / kUpdateSlot, kUpdateSlot * 1e3);
  }
  std::printf("Idle physics thread over 1 s: %.4f of a core (a polling thread: 1)\n", g_IdleShare);
}

}  // namespace

int main(int argc, char** argv) {
  return VzBenchMain(
      argc, argv,
      [] {
        auto fixture = std::make_unique<TFixture>();
        g_Fixture = fixture.get();
        g_IdleShare = IdleThreadShare();
        return fixture;
      },
      PrintResults);
}
