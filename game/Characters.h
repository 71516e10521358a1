// The game's characters. TMyChar carries what every fighter shares: health, facing, death by
// traps and the hand-over from animation to a ragdoll when it dies. TPlayer, the enemies and the
// boss are made by the level loader through the factories at the end; their own behaviour (the
// player's controls, the enemies' sight and strikes, the boss's charge) lives in their Update
// overrides, which end by calling TMyChar::Update.
//
// Conventions: Dir is the facing as (world z, world x); velocities are world units per game update
// and times are the application's AppTime in milliseconds.
#pragma once

#include <cstdint>
#include <memory>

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

  std::unique_ptr<TVzMeshRagdoll> Ragdoll;
  TVzVec2 Dir = {1, 0};
  float Scale = 1.0f;
  std::int32_t Health = 100;
  std::int32_t Damage = 10;

 protected:
  bool m_Dieing = false;
  bool m_Dead = false;
  std::uint32_t m_KillTime = 0;

 private:
  void DieOnTraps();
  void FollowRagdoll();
};

class TLightPoint;

class TPlayer : public TMyChar {
 public:
  // Scale 0.01, facing (1, 0), and the player's own white light (2 to 4 units) in the scene.
  explicit TPlayer(TVzSceneGraph* SceneGraph);

  TLightPoint* Light = nullptr;  // the scene owns it
};

class TEnemy : public TMyChar {
 public:
  explicit TEnemy(TVzSceneGraph* SceneGraph);

  std::uint32_t PlayerSpotTime = 0;
};

class TJason : public TEnemy {
 public:
  explicit TJason(TVzSceneGraph* SceneGraph);
};

class TPatient : public TEnemy {
 public:
  explicit TPatient(TVzSceneGraph* SceneGraph);
};

class TBoss : public TMyChar {
 public:
  explicit TBoss(TVzSceneGraph* SceneGraph);
};

// The ragdoll force: gravity of 12 units per second squared in body mass (physics thread).
void CharForce(physics::Body& Body);

// The level's characters, placed at Position with their scale and a random facing. The scene
// owns them. RandomKind picks the enemy: 0 makes a TJason, anything else a TPatient.
TEnemy* CreateEnemy(TVzSceneGraph& Scene, std::uint32_t RandomKind, float RandomAngle,
                    const TVzVec3& Position);
TBoss* CreateBoss(TVzSceneGraph& Scene, float RandomAngle, const TVzVec3& Position);
