#include "game/Characters.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "engine/math/VzBounds.h"
#include "game/Lights.h"
#include "game/MyApp.h"
#include "platform/os/Clock.h"

namespace {

constexpr std::uint32_t kRagdollTime = 5000;
constexpr float kRagdollGravity = 12.0f;

TVzMesh* CharMesh(TVzSceneGraph& Scene, std::string_view Name) {
  return Scene.MgrCharMeshes ? Scene.MgrCharMeshes->FindMesh(Name) : nullptr;
}

// What every enemy and the boss start with besides their mesh and scale.
void SetUpFighter(TMyChar& Char, float RandomAngle, const TVzVec3& Position) {
  Char.Radius = 0.5f;
  Char.Step = {0, -1.5f, 0};
  Char.SetCollide(true);
  Char.Dir = {std::cos(RandomAngle), std::sin(RandomAngle)};
  // Unturned until its first update applies the facing.
  VzMatScaling(Char.Transform, Char.Scale);
  VzMatTranslateInPlace(Char.Transform, Position);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMyChar

TMyChar::TMyChar(TVzSceneGraph* SceneGraph) : TVzSGChar(SceneGraph) {}

TMyChar::~TMyChar() {
  if (!Ragdoll) return;
  const std::lock_guard lock(GameLock);
  Ragdoll.reset();
}

float TMyChar::Yaw() const { return std::atan2(Dir.y, Dir.x) + std::numbers::pi_v<float>; }

void TMyChar::PlaceAt(const TVzVec3& Position) {
  TVzMat scaling, rotation, scaledTurned;
  VzMatScaling(scaling, Scale);
  VzMatRotationY(rotation, Yaw());
  VzMatMultiply(scaledTurned, scaling, rotation);
  Transform = scaledTurned;
  VzMatTranslateInPlace(Transform, Position);
}

void TMyChar::PlayAnim(std::string_view Name, float Frame) {
  if (MeshInst() != nullptr) MeshInst()->FrameSet(Name, Frame);
}

float TMyChar::AnimFrames(std::string_view Name) const {
  const TVzMesh* mesh = Mesh();
  if (mesh == nullptr) return 0;
  const std::int32_t index = mesh->AnimIndex(Name);
  if (index < 0 || static_cast<std::size_t>(index) >= mesh->Anims.size()) return 0;
  return static_cast<float>(mesh->Anims[static_cast<std::size_t>(index)].FrameCount);
}

void TMyChar::PlayLoop(std::string_view Name, std::uint32_t Period) {
  const float phase = static_cast<float>(os::GetTickCount() % Period) / static_cast<float>(Period);
  PlayAnim(Name, AnimFrames(Name) * phase);
}

TVzVec2 HorizontalUnit(const TVzVec3& V) {
  const float length = std::sqrt(V.z * V.z + V.x * V.x);
  if (length <= 0) return {0, 0};
  return {V.z / length, V.x / length};
}

void TMyChar::Update() {
  if (!m_Dieing && !m_Dead) DieOnTraps();
  if (m_Dieing) FollowRagdoll();
  TVzSGChar::Update();
}

void TMyChar::DieOnTraps() {
  if (MyApp == nullptr) return;
  const TVzVec3 position = Position();
  const TVzQuickList& traps = MyApp->TrapGeoms;
  for (std::int32_t i = 0; i < traps.Count(); ++i) {
    const auto* trap = static_cast<const TVzSGGeom*>(traps.Items(i));
    if (VzAABoxContains(trap->AABox, position)) Health = 0;
  }
}

// The dead body keeps its last pose once the ragdoll is gone.
void TMyChar::FollowRagdoll() {
  {
    const std::lock_guard lock(GameLock);
    if (Ragdoll) Ragdoll->Apply();
  }
  VzMatIdentity(Transform);
  if (MyApp->AppTime() - m_KillTime < kRagdollTime) return;
  m_Dieing = false;
  m_Dead = true;
  if (Ragdoll) {
    const std::lock_guard lock(GameLock);
    Ragdoll.reset();
  }
  --MyApp->RagdollCount;
}

void TMyChar::Kill() {
  if (Mesh() == nullptr || m_Dieing || m_Dead || MyApp == nullptr) return;
  TVzMat placement;
  VzMatRotationY(placement, Yaw());
  VzMatTranslateInPlace(placement, Position());
  SetCollide(false);
  Vel = {0, 0, 0};
  m_Dieing = true;
  VzMatIdentity(Transform);
  if (physics::World* world = MyApp->PhysWorld.World.get(); world != nullptr && MeshInst()) {
    const std::lock_guard lock(GameLock);
    Ragdoll = TVzMeshRagdoll::Create(world, MeshInst(), CharForce, Scale);
    if (Ragdoll) {
      Ragdoll->Load();
      Ragdoll->Transform(placement);
      Ragdoll->Apply();
    }
  }
  m_KillTime = MyApp->AppTime();
  ++MyApp->RagdollCount;
}

void CharForce(physics::Body& Body) {
  float mass = 0, ixx = 0, iyy = 0, izz = 0;
  Body.GetMassMatrix(mass, ixx, iyy, izz);
  Body.AddForce({0, -kRagdollGravity * mass, 0});
}

// ---------------------------------------------------------------------------------------------
// The characters

// The player's light circles above its head; it is placed by the player's update.
TPlayer::TPlayer(TVzSceneGraph* SceneGraph) : TMyChar(SceneGraph) {
  Scale = 0.01f;
  Dir = {1, 0};
  Light = new TLightPoint(SceneGraph);
  Light->Color = TVzColor::FromARGB(0xFFFFFFFF);
  Light->AttStart = 2.0f;
  Light->AttEnd = 4.0f;
  Light->SetRender(true);
  if (MyApp != nullptr) LandTime = AttackTime = MyApp->AppTime();
}

TEnemy::TEnemy(TVzSceneGraph* SceneGraph) : TMyChar(SceneGraph) {
  if (MyApp != nullptr) PlayerSpotTime = AttackTime = HitTime = MyApp->AppTime();
}

TJason::TJason(TVzSceneGraph* SceneGraph) : TEnemy(SceneGraph) {
  Scale = 0.01f;
  SetMesh(CharMesh(*SceneGraph, "Jason"));
}

TPatient::TPatient(TVzSceneGraph* SceneGraph) : TEnemy(SceneGraph) {
  Scale = 0.028f;
  SetMesh(CharMesh(*SceneGraph, "Patient"));
}

TBoss::TBoss(TVzSceneGraph* SceneGraph) : TMyChar(SceneGraph) {
  Scale = 0.02f;
  Health = 250;
  if (MyApp != nullptr) AttackTime = MyApp->AppTime();
  SetMesh(CharMesh(*SceneGraph, "Venom"));
}

TEnemy* CreateEnemy(TVzSceneGraph& Scene, std::uint32_t RandomKind, float RandomAngle,
                    const TVzVec3& Position) {
  TEnemy* enemy = RandomKind == 0 ? static_cast<TEnemy*>(new TJason(&Scene))
                                  : static_cast<TEnemy*>(new TPatient(&Scene));
  SetUpFighter(*enemy, RandomAngle, Position);
  return enemy;
}

TBoss* CreateBoss(TVzSceneGraph& Scene, float RandomAngle, const TVzVec3& Position) {
  auto* boss = new TBoss(&Scene);
  SetUpFighter(*boss, RandomAngle, Position);
  boss->Radius = 0.9f;
  return boss;
}
