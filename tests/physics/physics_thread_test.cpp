// The level's world and the physics thread as the game drives them: the world from the scene's
// collidable geometry, one step per requested update with two ragdolls, batching, and leaving the
// level (with a ragdoll alive, and twice over) without a thread left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/physics/ragdoll_support.h"

namespace {

using namespace physics_test;
using namespace std::chrono_literals;

std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Polls Done for up to ten seconds (sanitizer builds are slow).
template <class TDone>
bool Eventually(TDone&& Done) {
  for (int i = 0; i < 2000; ++i) {
    if (Done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return Done();
}

// The game's level: the scene, the world, the thread; LevelEnd in the game's order.
class Level {
 public:
  explicit Level(std::mutex& GameLock) : m_GameLock(GameLock) {
    m_Scene = std::make_unique<LevelScene>();
    m_Scene->AddRoom(10);
    m_Scene->Finish();
    PhysWorldCreate(World, m_Scene->Scene(), m_GameLock);
    Thread = std::make_unique<TPhysUpdateThread>(*World.World, m_GameLock);
    Thread->Start();
  }
  ~Level() { End(); }

  void End() {
    if (Thread == nullptr) return;
    Thread->Terminate();
    Thread->WaitFor();
    Thread.reset();
    {
      std::lock_guard lock(m_GameLock);
      Ragdolls.clear();  // freed with the scene
    }
    m_Scene.reset();
    PhysWorldDestroy(World);
  }

  TPhysWorld World;
  std::unique_ptr<TPhysUpdateThread> Thread;
  std::vector<std::unique_ptr<TVzMeshRagdoll>> Ragdolls;

 private:
  std::mutex& m_GameLock;
  std::unique_ptr<LevelScene> m_Scene;
};

TEST(PhysWorld, TheLevelBodyHoldsEveryCollidableFaceAndTheWorldTheScenesBox) {
  std::mutex gameLock;
  LevelScene level;
  level.AddFloor(10, 0, 4);         // 32 faces, collidable
  level.AddFloor(10, 8, 1, false);  // not part of the physics world
  level.Finish();
  TPhysWorld world;
  PhysWorldCreate(world, level.Scene(), gameLock);
  ASSERT_NE(world.World, nullptr);
  ASSERT_NE(world.LevelBody, nullptr);
  EXPECT_EQ(world.World->BodyCount(), 1);
  EXPECT_EQ(world.GameLock, &gameLock);
  // A box dropped anywhere on the floor lands on it; one dropped beside the level leaves the
  // world (the scene's box with its margin) and stops.
  auto box = [&](float X) {
    auto body = physics::Body::Create(*world.World, physics::CreateBox({0.2f, 0.2f, 0.2f}));
    body->SetMassMatrix(1, 0.01f, 0.01f, 0.01f);
    physics::Matrix m = physics::IdentityMatrix();
    m.m[12] = X;
    m.m[13] = 1;
    body->SetMatrix(m);
    body->SetForceAndTorqueCallback(&Gravity);
    return body;
  };
  auto on = box(7.3f);
  auto beside = box(10.5f);
  for (int i = 0; i < 150; ++i) world.World->Update(1.0f);
  EXPECT_NEAR(on->GetMatrix().m[13], 0.1f, 0.04f);
  EXPECT_FALSE(beside->Active());
  EXPECT_LT(beside->GetMatrix().m[13], -0.8f) << "it left the scene's box (10 % below the level)";
  on.reset();
  beside.reset();
  PhysWorldDestroy(world);
  EXPECT_EQ(world.World, nullptr);
  EXPECT_EQ(world.LevelBody, nullptr);
}

TEST(PhysWorld, ALevelWithNothingCollidableHasAWorldWithoutALevelBody) {
  std::mutex gameLock;
  LevelScene level;
  TPhysWorld world;
  PhysWorldCreate(world, level.Scene(), gameLock);
  ASSERT_NE(world.World, nullptr);
  EXPECT_EQ(world.LevelBody, nullptr);
  PhysWorldDestroy(world);
  PhysWorldDestroy(world);  // nothing left: nothing happens
}

TEST(PhysicsThread, TwoRagdollsStepOncePerRequestedUpdateOnTheThread) {
  std::mutex gameLock;
  auto mesh = MeshFromFile(CharacterRecord());
  ASSERT_NE(mesh, nullptr);
  auto instA = mesh->InstanceCreate();
  auto instB = mesh->InstanceCreate();
  Level level(gameLock);
  {
    // Both killed in the same update.
    std::lock_guard lock(gameLock);
    for (TVzMeshInst* inst : {instA.get(), instB.get()}) {
      auto ragdoll = TVzMeshRagdoll::Create(level.World.World.get(), inst, &Gravity, kGameScale);
      ASSERT_NE(ragdoll, nullptr);
      ragdoll->Load();
      ragdoll->Transform(Translation(inst == instA.get() ? -3.0f : 3.0f, 1, 0));
      ragdoll->Apply();
      level.Ragdolls.push_back(std::move(ragdoll));
    }
  }
  EXPECT_EQ(level.World.World->BodyCount(), 35);
  // Fifty game updates, one request each, however far behind the thread falls.
  for (int update = 0; update < 50; ++update) {
    level.Thread->IncreaseUpdates();
    if (update % 10 == 0) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(gameLock);
    return level.World.World->Updates() == 50u;
  }));
  EXPECT_EQ(level.Thread->UpdatesNeeded(), 0);
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lock(gameLock);
    EXPECT_EQ(level.World.World->Updates(), 50u) << "no step without a request";
    // Both fell: a second of gravity brings the pelvis (at 1.99 with the feet 1 unit up) down by
    // at least the unit the feet had to fall.
    for (const auto& ragdoll : level.Ragdolls) {
      ragdoll->Apply();
      EXPECT_LT(ragdoll->RagdollGroups[0].BPelvis->NewtonBody->GetMatrix().m[13], 1.0f);
    }
  }
}

TEST(PhysicsThread, LeavingTheLevelWithARagdollAliveStopsTheThreadAndFreesEverything) {
  std::mutex gameLock;
  auto mesh = MeshFromFile(CharacterRecord());
  ASSERT_NE(mesh, nullptr);
  auto inst = mesh->InstanceCreate();
  const std::size_t threadsBefore = ThreadCount();
  {
    Level level(gameLock);
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    {
      std::lock_guard lock(gameLock);
      level.Ragdolls.push_back(
          TVzMeshRagdoll::Create(level.World.World.get(), inst.get(), &Gravity, kGameScale));
      ASSERT_NE(level.Ragdolls.back(), nullptr);
      level.Ragdolls.back()->Transform(Translation(0, 2, 0));
    }
    // Requests still pending when the level ends.
    for (int i = 0; i < 20; ++i) level.Thread->IncreaseUpdates();
    level.End();
    EXPECT_EQ(level.Thread, nullptr);
    EXPECT_EQ(level.World.World, nullptr);
    EXPECT_EQ(level.World.LevelBody, nullptr);
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(PhysicsThread, EnteringAndLeavingTwiceLeavesNoThread) {
  std::mutex gameLock;
  const std::size_t threadsBefore = ThreadCount();
  for (int round = 0; round < 2; ++round) {
    Level level(gameLock);
    level.Thread->IncreaseUpdates();
    ASSERT_TRUE(Eventually([&] { return level.Thread->UpdatesNeeded() == 0; }));
    level.End();
    EXPECT_EQ(ThreadCount(), threadsBefore) << "round " << round;
  }
}

TEST(PhysicsThread, AThreadNeverStartedOrAlreadyStoppedEndsQuietly) {
  std::mutex gameLock;
  physics::World world;
  {
    TPhysUpdateThread idle(world, gameLock);
    idle.IncreaseUpdates();  // created suspended: nothing steps
    EXPECT_EQ(world.Updates(), 0u);
  }
  TPhysUpdateThread thread(world, gameLock);
  thread.Start();
  thread.Terminate();
  thread.WaitFor();
  thread.WaitFor();
  EXPECT_EQ(world.Updates(), 0u);
}

}  // namespace
