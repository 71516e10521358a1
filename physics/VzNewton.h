// Ragdolls and the physics thread. A ragdoll is one box body per segment of a mesh's ragdoll
// descriptions, linked by limited joints; Apply copies the bodies back into the mesh instance so
// that the skin follows them. The level is one static triangle-mesh body (PhysWorldCreate), and
// TPhysUpdateThread steps the world once per requested game update.
//
// Locking: the world, its bodies and the step counter are guarded by the game's lock, a
// std::mutex the game owns and hands to PhysWorldCreate and the thread. The thread takes it for
// every step; the caller holds it around every other call here on a live world (create, free,
// Load, Transform, Apply, Reset, Impulse) except IncreaseUpdates, which takes it itself. The lock
// is not recursive.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/math/VzMath.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "platform/physics/Physics.h"

class TVzPrimitives3D;
class TVzSceneGraph;

// ---- Ragdolls ----------------------------------------------------------------------------------

struct TVzRagdollSegment {
  std::int32_t NodeID = 0;  // the mesh node this body drives
  std::unique_ptr<physics::Body> NewtonBody;
  TVzMat TransformBind{};  // the body right after creation: its box's centre
  TVzMat TransformDef{};   // the description's frame, translation scaled
  TVzVec3 Size{};          // the box's extents, scaled
  std::vector<TVzRagdollDependant> Dependants;
};
using PVzRagdollSegment = TVzRagdollSegment*;

struct TVzRagdollGroup {
  std::int32_t NodeID = 0;
  std::vector<std::unique_ptr<TVzRagdollSegment>> Segments;  // creation order, owned
  PVzRagdollSegment BHead = nullptr, BNeck = nullptr, BPelvis = nullptr;
  // Index 0 is nearest the trunk.
  std::vector<PVzRagdollSegment> BBody, BArmR, BArmL, BLegR, BLegL;
};

class TVzMeshRagdoll {
 public:
  // Null when a description lacks the shape the joints need (a body segment, three segments in
  // each arm and leg) or names a node the mesh does not have; nothing is left in the world then.
  static std::unique_ptr<TVzMeshRagdoll> Create(physics::World* World, TVzMeshInst* MeshInst,
                                                physics::ForceAndTorqueCallback ForceCallback,
                                                float Scale);
  // Destroys every body, and with them the joints.
  ~TVzMeshRagdoll();
  TVzMeshRagdoll(const TVzMeshRagdoll&) = delete;
  TVzMeshRagdoll& operator=(const TVzMeshRagdoll&) = delete;

  // Bodies from the instance's current model-space pose.
  void Load();
  // Every body moved by m (into the world).
  void Transform(const TVzMat& m);
  // The bodies into the instance's model-space transforms, scaled by the model scale, so the skin
  // is drawn in world space with an identity world matrix; then the skin palettes.
  void Apply();
  // Every body back to the description's pose.
  void Reset();
  // The velocity change DeltaVel at Position, on every body.
  void Impulse(const TVzVec3& Position, const TVzVec3& DeltaVel);
  // Debug view: a white box per body, in the world transform it restores afterwards.
  void Render(TVzPrimitives3D& Prim3D);

  bool Enabled() const { return m_Enabled; }
  TVzMeshInst* MeshInst() const { return m_MeshInst; }

  std::vector<TVzRagdollGroup> RagdollGroups;

 private:
  TVzMeshRagdoll(physics::World* World, TVzMeshInst* MeshInst,
                 physics::ForceAndTorqueCallback ForceCallback, float Scale);
  std::unique_ptr<physics::Body> CreateBody(const TVzVec3& MinV, const TVzVec3& MaxV, float Mass);
  PVzRagdollSegment CreateSegment(TVzRagdollGroup& Group, const TVzRagdollObject& Object,
                                  float Mass);
  void CreateGroup(const TVzMeshRagdollInfo& Info);
  void StraightenArm(const std::vector<PVzRagdollSegment>& Arm, const TVzVec3& Target);
  void CreateJoints(const TVzRagdollGroup& Group);

  physics::World* m_World;
  TVzMesh* m_Mesh;
  TVzMeshInst* m_MeshInst;
  physics::ForceAndTorqueCallback m_ForceCallback;
  float m_Scale;
  bool m_Enabled = true;
};

// True when every description has the shape the joints need and names only nodes of the mesh.
bool VzRagdollDescriptionsUsable(const TVzMesh& Mesh);

// ---- The world ---------------------------------------------------------------------------------

// The world of one level and its static level body; the game owns it from LevelBegin to LevelEnd.
struct TPhysWorld {
  std::unique_ptr<physics::World> World;
  std::unique_ptr<physics::Body> LevelBody;  // null for a level with nothing collidable
  std::mutex* GameLock = nullptr;
};

// The world sized to the scene's box, and the level body from the colliders of every collidable
// geometry, in the scene's order. Under GameLock.
void PhysWorldCreate(TPhysWorld& PhysWorld, const TVzSceneGraph& Scene, std::mutex& GameLock);
// The level body, then the world. Ragdolls must have been freed.
void PhysWorldDestroy(TPhysWorld& PhysWorld);

// ---- The physics thread ------------------------------------------------------------------------

// Steps the world once per requested update (Update(1.0): one game update of simulated time),
// batching requests it falls behind on. Between requests it sleeps on a condition variable.
class TPhysUpdateThread {
 public:
  // Created suspended.
  TPhysUpdateThread(physics::World& World, std::mutex& GameLock);
  // Terminates and waits if still running.
  ~TPhysUpdateThread();
  TPhysUpdateThread(const TPhysUpdateThread&) = delete;
  TPhysUpdateThread& operator=(const TPhysUpdateThread&) = delete;

  void Start();
  void Terminate();
  void WaitFor();
  // One more step; takes the game's lock. Main thread, once per game update with ragdolls.
  void IncreaseUpdates();
  // Steps requested and not yet taken; takes the game's lock.
  std::int32_t UpdatesNeeded() const;

 private:
  void Execute();

  physics::World& m_World;
  std::mutex& m_GameLock;
  std::condition_variable m_Wake;  // a request or termination
  std::int32_t m_UpdatesNeeded = 0;
  bool m_Terminated = false;
  std::thread m_Thread;
};
