// The game itself on the shipped level, in a 1024 x 768 window on the machine's GL (Mesa), against
// limits and peers of the same run:
// - one game update (UpdateGame: the scene with every character's logic and level collision, the
//   camera's ray, the character contacts and the request for the physics step, whose processing on
//   the physics thread the process's CPU time includes) with 10 enemies hunting the player, the
//   boss approaching and 2 ragdolls falling, against the 20 ms update slot;
// - one frame as the game draws it (RenderScene, the flare and the HUD, presented) in the first
//   room and in the final hall, against a bare clear-and-present frame, and as frames per second.
// Times are the process's CPU time (the Mesa rasteriser's threads and the physics thread count);
// frames per second are given by that time and by the wall clock, which on a shared machine
// includes waiting for a core.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_core.h"
#include "bench/bench_reporter.h"
#include "engine/core/VzTimer.h"
#include "engine/render/VzCamera.h"
#include "engine/render/VzRender.h"
#include "game/Characters.h"
#include "game/MyApp.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"

namespace {

constexpr std::uint32_t kSeed = 1234;
constexpr double kUpdateSlot = 0.020;  // seconds
constexpr int kHunters = 10;
constexpr int kRagdolls = 2;
// Timed updates per repetition: 4.8 s of game time, inside the ragdolls' 5 s.
constexpr int kFightUpdates = 240;
constexpr int kSettleUpdates = 10;
constexpr TVzVec3 kHallCentre = {0, 0.5f, 30};
constexpr float kHuntRing = 6.0f;
constexpr float kCameraDistance = 3.0f;
constexpr float kCameraAboveOrigin = 1.9f;

TVzVec3 Plus(const TVzVec3& A, const TVzVec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }

// The facing (z, x) from one point of the floor toward another.
TVzVec2 FacingToward(const TVzVec3& From, const TVzVec3& To) {
  const float dx = To.x - From.x, dz = To.z - From.z;
  const float length = std::hypot(dx, dz);
  return length > 0 ? TVzVec2{dz / length, dx / length} : TVzVec2{1, 0};
}

// The real game, started from its menu's first button; nothing ticks unless a benchmark asks.
// VZ_SCENE_DETAIL=full or half measures that size of scene; otherwise the game's own choice.
TSceneDetail DetailAsked() {
  const char* asked = std::getenv("VZ_SCENE_DETAIL");
  const std::string_view name = asked != nullptr ? asked : "";
  if (name == "full") return TSceneDetail::Full;
  if (name == "half") return TSceneDetail::Half;
  return TSceneDetail::Auto;
}

struct TGame {
  std::unique_ptr<TMyApp> App;
  bool Ok = false;

  TGame() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
    os::SetMainThread();
    TGameOptions options;
    options.Windowed = true;  // 1024 x 768
    options.Seed = kSeed;
    options.PackFile = VZ_DATA_PACK;
    options.SceneDetail = DetailAsked();
    App = std::make_unique<TMyApp>(options);
    App->Initialize();
    Ok = App->vz()->Initialized() && App->SceneRenderer() != nullptr &&
         App->SceneRenderer()->Ready();
  }

  ~TGame() {
    App.reset();
    os::Message message;
    while (os::PeekMessage(message, true)) os::DispatchMessage(message);
  }

  // A fresh level, as the menu's start button makes it.
  void StartLevel() {
    if (App->GameState == gsGame) {
      App->GameState = gsMenu;
      App->LevelEnd();
    }
    App->MenuBtnStart();
  }

  // One game update as the timer makes it: AppTime moves on by 20 ms, then UpdateGame.
  void Update(int Count = 1) {
    for (int i = 0; i < Count; ++i) App->PlugTimer()->m_OnUpdate();
  }

  std::vector<TEnemy*> Enemies() const {
    std::vector<TEnemy*> enemies;
    for (TVzSGChar* c : App->Scene->Chars)
      if (auto* enemy = dynamic_cast<TEnemy*>(c)) enemies.push_back(enemy);
    return enemies;
  }

  TBoss* Boss() const {
    for (TVzSGChar* c : App->Scene->Chars)
      if (auto* boss = dynamic_cast<TBoss*>(c)) return boss;
    return nullptr;
  }

  // On its feet at Position, at rest, facing Toward, with the player freshly in mind.
  void Place(TMyChar& Char, const TVzVec3& Position, const TVzVec3& Toward) {
    Char.Vel = {0, 0, 0};
    Char.Dir = FacingToward(Position, Toward);
    Char.PlaceAt(Position);
    if (auto* enemy = dynamic_cast<TEnemy*>(&Char)) enemy->PlayerSpotTime = App->AppTime();
  }

  // The player in the pillared hall, 10 enemies on a ring around it and the boss at its south door,
  // all facing it; two more enemies beside it are killed and fall as ragdolls.
  void SetUpFight() {
    StartLevel();
    std::vector<TEnemy*> enemies = Enemies();
    const std::uint32_t kind = App->RandomInt(2);
    while (enemies.size() < kHunters + kRagdolls)
      enemies.push_back(CreateEnemy(*App->Scene, kind, App->RandomAngle(), kHallCentre));
    Place(*App->Player, kHallCentre, Plus(kHallCentre, {0, 0, 1}));
    for (int k = 0; k < kHunters; ++k) {
      const float angle = 6.2831853f * static_cast<float>(k) / kHunters;
      const TVzVec3 at =
          Plus(kHallCentre, {kHuntRing * std::sin(angle), 0, kHuntRing * std::cos(angle)});
      Place(*enemies[static_cast<std::size_t>(k)], at, kHallCentre);
    }
    for (int k = 0; k < kRagdolls; ++k)
      Place(*enemies[static_cast<std::size_t>(kHunters + k)],
            Plus(kHallCentre, {k == 0 ? -2.0f : 2.0f, 0, 0}), kHallCentre);
    if (TBoss* boss = Boss()) {
      Place(*boss, Plus(kHallCentre, {0, 0, -7.5f}), kHallCentre);
      boss->AttackTime = App->AppTime();
    }
    Update(kSettleUpdates);
    for (int k = 0; k < kRagdolls; ++k) enemies[static_cast<std::size_t>(kHunters + k)]->Kill();
    Update();
  }

  // The third-person camera behind the player at Distance, looking along Facing, pulled in by
  // the level as the game's update does.
  void CameraBehindPlayer(const TVzVec2& Facing) {
    TPlayer& player = *App->Player;
    const TVzVec3 target = Plus(player.Position(), {0, kCameraAboveOrigin, 0});
    const float back = kCameraDistance / std::sqrt(2.0f);
    const TVzVec3 eye = Plus(target, {-Facing.y * back, back, -Facing.x * back});
    App->Cam()->SetView(eye, target, {0, 1, 0});
  }

  // The start as the game shows it: the player landed at "Player_01", the camera behind it.
  void ShowFirstRoom() {
    StartLevel();
    Update(50);
  }

  // The player where the boss's node stands, facing into the arena; the boss a few steps into
  // it, facing the player; the camera behind the player.
  void ShowFinalHall() {
    StartLevel();
    const TVzSGNode* node = App->Scene->FindNode("Boss_");
    if (node == nullptr) return;
    const TVzVec3 dais = {node->Transform.e30, node->Transform.e31, node->Transform.e32};
    const TVzVec3 arena = Plus(dais, {0, -0.5f, -6});
    Place(*App->Player, dais, arena);
    if (TBoss* boss = Boss()) {
      Place(*boss, arena, dais);
      boss->AttackTime = App->AppTime();
    }
    CameraBehindPlayer(App->Player->Dir);
    Update(25);
  }

  void Frame() {
    App->OnRender();
    glFinish();
  }

  void ClearAndPresent() {
    TVzRender& render = *App->RenderModule();
    render.Clear(false, true, true, TVzColor::FromARGB(0xFFFFFFFF), 1.0f, 0);
    if (VzResOk(render.RenderStart())) render.RenderStop();
    render.Present();
    glFinish();
  }
};

using TRunGame = TVzBenchRun<TGame>;

TGame* Game(benchmark::State& State) {
  TGame& game = TRunGame::Current();
  if (!game.Ok) {
    State.SkipWithError("no device, no pack or no scene renderer");
    return nullptr;
  }
  return &game;
}

void BM_GameUpdate(benchmark::State& State) {
  TGame* game = Game(State);
  if (game == nullptr) return;
  game->SetUpFight();  // before the loop: not timed
  for (auto _ : State) {
    game->App->Player->Health = 100;  // the fight goes on: nobody wins
    game->Update();
  }
  int hunting = 0;
  for (const TEnemy* enemy : game->Enemies())
    if (!enemy->Dieing() && !enemy->Dead() && enemy->PlayerSpotTime == game->App->AppTime())
      ++hunting;
  State.counters["hunting"] = hunting;
  State.counters["ragdolls"] = game->App->RagdollCount;
  State.counters["chars"] = static_cast<double>(game->App->Scene->Chars.size());
}

void BM_GameUpdateMainThread(benchmark::State& State) { BM_GameUpdate(State); }

void BM_FrameFirstRoom(benchmark::State& State) {
  TGame* game = Game(State);
  if (game == nullptr) return;
  game->ShowFirstRoom();
  for (auto _ : State) game->Frame();
  State.counters["lights"] = game->App->Query->FetchedLightCount();
  State.counters["objects"] = game->App->Query->FetchedGeomCount();
}

void BM_FrameFinalHall(benchmark::State& State) {
  TGame* game = Game(State);
  if (game == nullptr) return;
  game->ShowFinalHall();
  for (auto _ : State) game->Frame();
  State.counters["lights"] = game->App->Query->FetchedLightCount();
  State.counters["objects"] = game->App->Query->FetchedGeomCount();
}

void BM_ClearPresent(benchmark::State& State) {
  TGame* game = Game(State);
  if (game == nullptr) return;
  for (auto _ : State) game->ClearAndPresent();
}

BENCHMARK(BM_GameUpdate)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(kFightUpdates)
    ->Repetitions(5);
// The same fight with the main thread's time alone: the physics thread's steps left out.
BENCHMARK(BM_GameUpdateMainThread)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kFightUpdates)
    ->Repetitions(5);
#define VZ_FRAME_BENCHMARK(Function)  \
  BENCHMARK(Function)                 \
      ->Unit(benchmark::kMillisecond) \
      ->MeasureProcessCPUTime()       \
      ->MinTime(1.0)                  \
      ->Repetitions(3)
VZ_FRAME_BENCHMARK(BM_FrameFirstRoom);
VZ_FRAME_BENCHMARK(BM_FrameFinalHall);
VZ_FRAME_BENCHMARK(BM_ClearPresent);

// The fastest wall-clock time per iteration as well, for frames per second as a person sees them.
class TGameReporter : public TVzBenchReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    TVzBenchReporter::ReportRuns(Runs);
    for (const Run& run : Runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [it, fresh] = m_BestWall.try_emplace(run.run_name.function_name, seconds);
      if (!fresh) it->second = std::min(it->second, seconds);
    }
  }

  double BestWall(const std::string& Name) const {
    const auto it = m_BestWall.find(Name);
    return it == m_BestWall.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_BestWall;
};

void PrintRatio(const char* What, double Ours, double Peer) {
  if (Ours > 0 && Peer > 0)
    std::printf("  %-50s %9.3f ms / %9.3f ms  ratio = %.3f\n", What, Ours * 1e3, Peer * 1e3,
                Ours / Peer);
}

void PrintFps(const char* What, double Cpu, double Wall) {
  if (Cpu > 0 && Wall > 0)
    std::printf("  %-50s %9.1f fps by CPU time, %9.1f fps by the wall clock\n", What, 1.0 / Cpu,
                1.0 / Wall);
}

// The size the game drew its scene at.
struct TSceneSize {
  int Width = 0, Height = 0;
};

void PrintSummary(const TGameReporter& Reporter, const TSceneSize& Scene) {
  const double update = Reporter.Best("BM_GameUpdate");
  const double room = Reporter.Best("BM_FrameFirstRoom");
  const double hall = Reporter.Best("BM_FrameFinalHall");
  const double bare = Reporter.Best("BM_ClearPresent");
  std::printf("\nThe game on the shipped level (fastest repetition, process CPU)\n");
  PrintRatio("one update, 10 hunters, boss, 2 ragdolls / 20 ms slot", update, kUpdateSlot);
  if (update > 0)
    std::printf("  %-50s %9.2f %%  (goal: under 2 %%)\n", "  share of the slot",
                update / kUpdateSlot * 100);
  const double mainThread = Reporter.Best("BM_GameUpdateMainThread");
  if (mainThread > 0 && update > 0)
    std::printf("  %-50s %9.2f %%; the physics thread's steps %.2f %%\n",
                "  of which the main thread", mainThread / kUpdateSlot * 100,
                (update - mainThread) / kUpdateSlot * 100);
  std::printf("\nOne frame at 1024 x 768, RenderScene + HUD, presented; the scene at %d x %d%s\n",
              Scene.Width, Scene.Height,
              Scene.Width < kSceneSurfWidth ? " (halved: VZ_SCENE_DETAIL=full for full size)" : "");
  PrintRatio("first room / clear and present", room, bare);
  PrintRatio("final hall / clear and present", hall, bare);
  PrintFps("first room", room, Reporter.BestWall("BM_FrameFirstRoom"));
  PrintFps("final hall", hall, Reporter.BestWall("BM_FrameFinalHall"));
  PrintFps("clear and present", bare, Reporter.BestWall("BM_ClearPresent"));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TGameReporter reporter;
  TSceneSize scene;
  {
    const TRunGame game;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const TMyApp* app = TRunGame::Current().App.get())
      scene = {app->SceneSurfWidth, app->SceneSurfHeight};
  }
  PrintSummary(reporter, scene);
  benchmark::Shutdown();
  return 0;
}
