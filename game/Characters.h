// The game's characters. TMyChar carries what every fighter shares: health, facing, death by
// traps and the hand-over from animation to a ragdoll when it dies. TPlayer, the enemies and the
// boss are made by the level loader through the factories at the end; their own behaviour (the
// player's controls, the enemies' sight and strikes, the boss's charge) lives in their Update
// overrides, which end by calling TMyChar::Update.
//
// Conventions: Dir is the facing as (world z, world x); velocities are world units per game update
// and times are the application's AppTime in milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/math/VzMath.h"
#include "physics/VzNewton.h"
#include "scene/VzSceneGraph.h"

class TMyChar : public TVzSGChar {
 public:
  explicit TMyChar(TVzSceneGraph* SceneGraph);
  // Frees the ragdoll under the game's lock, before the scene's world goes.
  ~TMyChar() override;

  // Trap check, the ragdoll while dying, then the scene character's own movement.
  void Update() override;
  // Hands the character to a ragdoll in the level's physics world. Nothing without a mesh, or
  // when already dying or dead.
  void Kill();

  bool Dieing() const { return m_Dieing; }
  bool Dead() const { return m_Dead; }
  TVzVec3 Position() const { return {Transform.e30, Transform.e31, Transform.e32}; }
  // Transform := scaling by Scale, rotation about y by the facing's yaw, translation.
  void PlaceAt(const TVzVec3& Position);
  // atan2(Dir.y, Dir.x) + π.
  float Yaw() const;
  // The facing in the world: (Dir.y, 0, Dir.x).
  TVzVec3 Facing() const { return {Dir.y, 0, Dir.x}; }

  std::unique_ptr<TVzMeshRagdoll> Ragdoll;
  TVzVec2 Dir = {1, 0};
  float Scale = 1.0f;
  std::int32_t Health = 100;
  std::int32_t Damage = 10;

 protected:
  // FrameSet on the mesh instance. AnimFrames is the animation's frame count, 0 when it is missing.
  void PlayAnim(std::string_view Name, float Frame);
  float AnimFrames(std::string_view Name) const;
  // An animation looping once per Period ms of the system clock: F × ((t mod Period) / Period).
  void PlayLoop(std::string_view Name, std::uint32_t Period);
  // A walk or run whose cycle follows the ground covered since the last update, one cycle per
  // stride of the clip (AnimStride), so that a planted foot stays where it was put whatever the
  // speed. A clip whose stride cannot be measured loops once per FallbackPeriod ms instead.
  void PlayStride(std::string_view Name, std::uint32_t FallbackPeriod);

  bool m_Dieing = false;
  bool m_Dead = false;
  std::uint32_t m_KillTime = 0;

 private:
  struct TStride {
    const TVzMesh* Mesh = nullptr;
    std::string_view Name;
    float Length = 0;  // world units
  };

  void DieOnTraps();
  void FollowRagdoll();
  // Measured once per clip and mesh: the walk and the run.
  float StrideLength(std::string_view Name);

  std::array<TStride, 2> m_Strides{};
  float m_StridePhase = 0;  // 0 to 1 over a cycle
  TVzVec3 m_PlacedAt{};     // the position at the start of the last update
  bool m_Placed = false;
};

class TLightPoint;

// The player: camera-relative movement, running, jumping, a three-swing combo on the left button,
// a kick on the right one, the reaction to enemies' blows, its light and the camera following.
class TPlayer : public TMyChar {
 public:
  // Scale 0.01, facing (1, 0), and the player's own white light (2 to 4 units) in the scene.
  explicit TPlayer(TVzSceneGraph* SceneGraph);

  void Update() override;

  bool LandCheck = false;  // the landing time has been taken since the player was last grounded
  std::uint32_t LandTime = 0;
  TVzVec3 PlayerMove{};
  bool Attack = false;
  std::uint32_t AttackTime = 0;     // when the current swing or kick began
  std::int32_t AttackSequence = 0;  // the combo's swing: 0, 1 or 2
  bool AttackCombo = false;         // the next swing is queued
  bool AttackCanCombo = false;      // the button was released during this swing
  std::uint32_t AttackDuration = 500;
  bool AttackHit = false;
  bool IsHit = false;
  TVzVec2 HitDir{};  // (world x, world z), away from the attacker
  std::uint32_t HitTime = 0;
  TLightPoint* Light = nullptr;  // the scene owns it
  bool Kick = false;

 private:
  void HandCameraOver(TVzVec3& TargetBefore);
  void CircleLight();
  TVzVec3 MovementInput(const TVzVec3& TargetBefore) const;
  void ReactToHit();
  void Strike(TVzVec3& Move);
  void StrikeInReach();
  void TryJump();
  void Steer(const TVzVec3& Move);
  void ActOnGround();
  void Animate();
  void FollowWithCamera();
};

// A plain enemy: it notices the player by distance, view cone and line of sight, remembers it for
// a while, chases and strikes in melee, and reacts to the player's blows.
class TEnemy : public TMyChar {
 public:
  explicit TEnemy(TVzSceneGraph* SceneGraph);

  void Update() override;

  std::uint32_t PlayerSpotTime = 0;  // when it last saw or touched the player
  bool Attack = false;
  std::uint32_t AttackTime = 0;  // when the current or last strike began
  bool AttackHit = false;
  std::uint32_t AttackDuration = 500;
  bool IsHit = false;
  TVzVec2 HitDir{};  // (world x, world z), away from the player
  std::uint32_t HitTime = 0;

 private:
  void Behave(TPlayer& Player);
  bool ReactToHit();
  bool SeesPlayer(const TVzVec3& ToPlayer) const;
  void StrikePlayer(TPlayer& Player);
  void Chase(const TVzVec3& ToPlayer);
};

class TJason : public TEnemy {
 public:
  explicit TJason(TVzSceneGraph* SceneGraph);
};

class TPatient : public TEnemy {
 public:
  explicit TPatient(TVzSceneGraph* SceneGraph);
};

// The boss approaches, kicks at close range, swings on a timer and charges after every swing
// until it meets the player or a wall; a wall stuns it for three seconds. Its death wins the game.
class TBoss : public TMyChar {
 public:
  explicit TBoss(TVzSceneGraph* SceneGraph);

  void Update() override;
  // One blow at the player when it is closer than Range and at least MinDot ahead of the facing:
  // 25 health and a push of Impulse along the facing. At most once per swing, kick or charge.
  void BossStrike(float Range, float MinDot, float Impulse);

  bool Charge = false;
  bool Attack = false;
  bool Kick = false;
  std::uint32_t AttackTime = 0;  // when the last swing, kick, charge or stun began
  bool AttackHit = false;
  bool Hit = false;  // stunned after running into a wall
  std::uint32_t HitTime = 0;

 private:
  void Behave();
  void RunKick();
  void RunSwing();
  void RunCharge();
  void RunStun();
  void Approach();
  bool TurnTowards(const TVzVec2& Towards, float SideStep, float Blend);
  void ClaimVictory();
};

// The unit horizontal direction of V as (z, x); zero for a vertical or zero V.
TVzVec2 HorizontalUnit(const TVzVec3& V);

// The ground covered in one cycle of the looping clip Anim, in the mesh's units, for which the
// feet stay planted: F times the median backward travel (model +z; characters face model −z) per
// frame of the feet while they touch the floor; heel strike and push-off move a foot slower than
// the stance between them. A foot is the last leg segment of the mesh's first ragdoll description
// and touches the floor while the lowest corner of its box is within a tenth of the box's longest
// edge of its lowest over the cycle; each frame step is measured on the corner lowest at its end,
// the point the foot rolls over. 0 when the mesh has no such feet or the clip no frames.
float AnimStride(TVzMesh& Mesh, std::string_view Anim);

// A ragdoll box's eight corners in its node's space; bits 0, 1 and 2 of the index take MaxV's x,
// y and z instead of MinV's.
std::array<TVzVec3, 8> RagdollBoxCorners(const TVzRagdollObject& Box);

// The ragdoll force: gravity of 12 units per second squared in body mass (physics thread).
void CharForce(physics::Body& Body);

// The level's characters, placed at Position with their scale and a random facing. The scene
// owns them. RandomKind picks the enemy: 0 makes a TJason, anything else a TPatient.
TEnemy* CreateEnemy(TVzSceneGraph& Scene, std::uint32_t RandomKind, float RandomAngle,
                    const TVzVec3& Position);
TBoss* CreateBoss(TVzSceneGraph& Scene, float RandomAngle, const TVzVec3& Position);
