/*
 * Gives game characters their placement, animation and death. TMyChar turns and scales its
 * transform from Dir and Scale, and plays clips either on a clock or by ground distance covered
 * against a stride. The stride is measured by posing the mesh's ragdoll foot boxes through the
 * clip. Each Update records the position, kills characters standing in trap boxes, and while dying
 * lets a physics ragdoll drive the body for kRagdollTime before marking it dead. Ragdoll creation,
 * use and release all happen under GameLock. The concrete classes and the Create functions choose
 * the mesh, scale, timers and shared fighter setup.
 */
#include "game/Characters.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "engine/math/VzBounds.h"
#include "game/Lights.h"
#include "game/MyApp.h"
#include "platform/os/Clock.h"

namespace {

// Measured in the units of MyApp->AppTime(), from Kill until FollowRagdoll releases the body.
constexpr std::uint32_t kRagdollTime = 5000;
// CharForce multiplies this by each body's mass, so every body falls with the same acceleration.
constexpr float kRagdollGravity = 12.0f;
// How high above its lowest a foot still touches the floor, in parts of its box's longest edge.
constexpr float kFootContact = 0.1f;

using TCorners = std::array<TVzVec3, 8>;

float LongestEdge(const TVzRagdollObject& Box) {
  return std::max({Box.MaxV.x - Box.MinV.x, Box.MaxV.y - Box.MinV.y, Box.MaxV.z - Box.MinV.z});
}

// Returns the first index of the smallest y; ties keep the earlier corner.
std::size_t LowestCorner(const TCorners& Corners) {
  std::size_t lowest = 0;
  for (std::size_t i = 1; i < Corners.size(); ++i)
    if (Corners[i].y < Corners[lowest].y) lowest = i;
  return lowest;
}

// One foot through every frame of a clip: its box's corners in model space.
struct TFootTrack {
  std::vector<TCorners> Frames;
  float Contact = 0;  // the highest a touching corner may be
};

// The backward travel of a foot over each frame step it begins and ends on the floor, measured on
// the corner it stands on at the end of the step.
void AddStance(const TFootTrack& Foot, std::vector<float>& Steps) {
  // The last frame wraps to the first, so the step across a looping clip's seam also counts. The
  // pivot is the lowest corner at the step's end, and its z is compared across both frames. For
  // example, z 0.3 then 0.1 adds −0.2.
  const std::size_t frames = Foot.Frames.size();
  for (std::size_t f = 0; f < frames; ++f) {
    const TCorners& from = Foot.Frames[f];
    const TCorners& to = Foot.Frames[(f + 1) % frames];
    const std::size_t pivot = LowestCorner(to);
    if (from[LowestCorner(from)].y <= Foot.Contact && to[pivot].y <= Foot.Contact)
      Steps.push_back(to[pivot].z - from[pivot].z);
  }
}

// Returns null when the scene has no character-mesh manager, or whatever FindMesh returns for the
// name.
TVzMesh* CharMesh(TVzSceneGraph& Scene, std::string_view Name) {
  return Scene.MgrCharMeshes ? Scene.MgrCharMeshes->FindMesh(Name) : nullptr;
}

// What every enemy and the boss start with besides their mesh and scale.
void SetUpFighter(TMyChar& Char, float RandomAngle, const TVzVec3& Position) {
  // Radius, step, collision and a direction (cos, sin) taken from the angle. The transform gets
  // scale and position only.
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
  // The lock is taken only when there is a ragdoll to release, and it is the same lock that Kill
  // and FollowRagdoll hold around it.
  if (!Ragdoll) return;
  const std::lock_guard lock(GameLock);
  Ragdoll.reset();
}

// Adds π to atan2, giving [0, 2π]. For example, Dir (1, 0) gives π and Dir (0, −1) gives π/2.
float TMyChar::Yaw() const { return std::atan2(Dir.y, Dir.x) + std::numbers::pi_v<float>; }

// Rebuilds the whole transform as scale, then rotation about y by Yaw, then translation. Any
// earlier pose is discarded.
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

// Returns 0 when there is no mesh or the clip name is not found, so callers then play frame 0.
float TMyChar::AnimFrames(std::string_view Name) const {
  const TVzMesh* mesh = Mesh();
  if (mesh == nullptr) return 0;
  const std::int32_t index = mesh->AnimIndex(Name);
  if (index < 0 || static_cast<std::size_t>(index) >= mesh->Anims.size()) return 0;
  return static_cast<float>(mesh->Anims[static_cast<std::size_t>(index)].FrameCount);
}

// The phase is the tick count modulo Period, divided by Period. For example, Period 1000 and tick
// 12250 give 0.25, which is frame 10 of a 40-frame clip.
void TMyChar::PlayLoop(std::string_view Name, std::uint32_t Period) {
  const float phase = static_cast<float>(os::GetTickCount() % Period) / static_cast<float>(Period);
  PlayAnim(Name, AnimFrames(Name) * phase);
}

void TMyChar::PlayStride(std::string_view Name, std::uint32_t FallbackPeriod) {
  const float stride = StrideLength(Name);
  if (stride <= 0) {
    PlayLoop(Name, FallbackPeriod);
    return;
  }
  const TVzVec3 here = Position();
  // Only horizontal x/z distance counts, measured from the position recorded at the start of the
  // last Update. Before the first Update it is 0. For example, a stride of 2 and 0.5 covered
  // advances the phase by 0.25.
  const float covered = m_Placed ? std::hypot(here.x - m_PlacedAt.x, here.z - m_PlacedAt.z) : 0;
  m_StridePhase = std::fmod(m_StridePhase + covered / stride, 1.0f);
  PlayAnim(Name, AnimFrames(Name) * m_StridePhase);
}

// A two-slot cache keyed by mesh and clip name. A miss shifts slot 0 into slot 1 and computes the
// new entry into slot 0, scaled by this character's Scale. A zero stride is cached too, so the
// fallback stays cheap.
float TMyChar::StrideLength(std::string_view Name) {
  TVzMesh* mesh = Mesh();
  if (mesh == nullptr) return 0;
  for (const TStride& known : m_Strides)
    if (known.Mesh == mesh && known.Name == Name) return known.Length;
  // The older entry makes way.
  m_Strides[1] = m_Strides[0];
  m_Strides[0] = {mesh, Name, AnimStride(*mesh, Name) * Scale};
  return m_Strides[0].Length;
}

// Bits 0, 1 and 2 of i choose the max or min x, y and z in turn, giving all 8 box corners.
std::array<TVzVec3, 8> RagdollBoxCorners(const TVzRagdollObject& Box) {
  std::array<TVzVec3, 8> corners;
  for (std::size_t i = 0; i < corners.size(); ++i)
    corners[i] = {(i & 1) ? Box.MaxV.x : Box.MinV.x, (i & 2) ? Box.MaxV.y : Box.MinV.y,
                  (i & 4) ? Box.MaxV.z : Box.MinV.z};
  return corners;
}

// Returns 0 when the clip is missing, the mesh has no ragdoll, the clip has fewer than 2 frames, a
// leg list is empty, or a foot node is out of range. The last box in each leg list is the foot. A
// fresh instance is posed frame by frame, and the foot corners are taken into model space through
// TransformRen.
float AnimStride(TVzMesh& Mesh, std::string_view Anim) {
  const std::int32_t anim = Mesh.AnimIndex(Anim);
  if (anim < 0 || static_cast<std::size_t>(anim) >= Mesh.Anims.size() || Mesh.Ragdolls.empty())
    return 0;
  const std::int32_t frames = Mesh.Anims[static_cast<std::size_t>(anim)].FrameCount;
  const TVzMeshRagdollInfo& ragdoll = Mesh.Ragdolls.front();
  if (frames < 2 || ragdoll.LegRNodes.empty() || ragdoll.LegLNodes.empty()) return 0;
  std::unique_ptr<TVzMeshInst> inst = Mesh.InstanceCreate();
  const std::array<const TVzRagdollObject*, 2> feet = {&ragdoll.LegRNodes.back(),
                                                       &ragdoll.LegLNodes.back()};
  for (const TVzRagdollObject* foot : feet)
    if (foot->NodeID < 0 || static_cast<std::size_t>(foot->NodeID) >= inst->NodeTransforms.size())
      return 0;
  std::array<TFootTrack, 2> tracks;
  for (std::int32_t f = 0; f < frames; ++f) {
    inst->FrameSet(Anim, static_cast<float>(f));
    for (std::size_t k = 0; k < feet.size(); ++k) {
      const TVzMat& pose =
          inst->NodeTransforms[static_cast<std::size_t>(feet[k]->NodeID)].TransformRen;
      TCorners corners = RagdollBoxCorners(*feet[k]);
      for (TVzVec3& corner : corners) VzVec3TransformCoord(corner, corner, pose);
      tracks[k].Frames.push_back(corners);
    }
  }
  std::vector<float> steps;
  for (std::size_t k = 0; k < feet.size(); ++k) {
    float lowest = tracks[k].Frames.front()[0].y;
    for (const TCorners& corners : tracks[k].Frames)
      lowest = std::min(lowest, corners[LowestCorner(corners)].y);
    // A corner counts as touching up to kFootContact of the box's longest edge above the foot's
    // lowest point over the whole clip.
    tracks[k].Contact = lowest + kFootContact * LongestEdge(*feet[k]);
    AddStance(tracks[k], steps);
  }
  if (steps.empty()) return 0;
  // The median: heel strike and push-off move the foot slower than the stance between them.
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                   steps.end());
  const float step = steps[steps.size() / 2];
  // Per-frame travel times the frame count gives the clip's stride. For example, 0.05 × 30 = 1.5.
  // A median that is zero or negative gives 0.
  return step > 0 ? step * static_cast<float>(frames) : 0;
}

// Returns the components in (z, x) order, normalised. For example, (3, 0, 4) gives (0.8, 0.6). A
// zero horizontal length gives (0, 0).
TVzVec2 HorizontalUnit(const TVzVec3& V) {
  const float length = std::sqrt(V.z * V.z + V.x * V.x);
  if (length <= 0) return {0, 0};
  return {V.z / length, V.x / length};
}

void TMyChar::Update() {
  // Recorded before the base update so that PlayStride can measure the distance since this point.
  m_PlacedAt = Position();
  m_Placed = true;
  if (!m_Dieing && !m_Dead) DieOnTraps();
  if (m_Dieing) FollowRagdoll();
  TVzSGChar::Update();
}

// Only sets Health to 0 for any trap box that contains the position; it does not call Kill.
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
    // Apply runs under the same lock as the ragdoll's creation and release.
    const std::lock_guard lock(GameLock);
    if (Ragdoll) Ragdoll->Apply();
  }
  VzMatIdentity(Transform);
  // MyApp is not null-checked here because m_Dieing is set only by Kill, which returns early
  // without an app.
  if (MyApp->AppTime() - m_KillTime < kRagdollTime) return;
  m_Dieing = false;
  m_Dead = true;
  if (Ragdoll) {
    const std::lock_guard lock(GameLock);
    Ragdoll.reset();
  }
  // The count is decremented even when no ragdoll was created, matching the unconditional
  // increment in Kill.
  --MyApp->RagdollCount;
}

void TMyChar::Kill() {
  // Returns without effect if there is no mesh, the character is already dying or dead, or there
  // is no app.
  if (Mesh() == nullptr || m_Dieing || m_Dead || MyApp == nullptr) return;
  // The placement is built from the current yaw and position without scale, because Scale is
  // passed to Create separately.
  TVzMat placement;
  VzMatRotationY(placement, Yaw());
  VzMatTranslateInPlace(placement, Position());
  SetCollide(false);
  Vel = {0, 0, 0};
  m_Dieing = true;
  VzMatIdentity(Transform);
  // Without a physics world or mesh instance, or if Create fails, there is no ragdoll. The
  // character still counts as dying and FollowRagdoll ends it on time.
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
  // Only the mass is used; the inertia terms are ignored.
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
  // Both timers start at construction, so elapsed-time checks begin from now.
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
  // RandomKind 0 makes a Jason; any other value makes a Patient.
  TEnemy* enemy = RandomKind == 0 ? static_cast<TEnemy*>(new TJason(&Scene))
                                  : static_cast<TEnemy*>(new TPatient(&Scene));
  SetUpFighter(*enemy, RandomAngle, Position);
  return enemy;
}

TBoss* CreateBoss(TVzSceneGraph& Scene, float RandomAngle, const TVzVec3& Position) {
  auto* boss = new TBoss(&Scene);
  SetUpFighter(*boss, RandomAngle, Position);
  // Overrides the 0.5 radius set by SetUpFighter.
  boss->Radius = 0.9f;
  return boss;
}
