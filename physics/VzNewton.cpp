/*
 * Builds ragdolls from a mesh's ragdoll descriptions, the static level body, and the thread that
 * steps the physics world. Create checks every description first; CreateGroup then makes one box
 * body per segment, straightens the arms, joins the segments and puts every body back at its
 * description pose. Afterwards the caller moves the bodies with Load, Transform, Reset or Impulse,
 * and Apply writes them back into the mesh instance's node transforms. Matrices pass between the
 * engine and the physics layer as the same sixteen floats, with the translation in e30..e32, which
 * is m[12..14].
 */
#include "physics/VzNewton.h"

#include <cstring>
#include <numbers>

#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/render/VzPrimitives3D.h"
#include "scene/VzSceneGraph.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The engine's matrix and the physics layer's are the same sixteen floats, row by row.
static_assert(sizeof(TVzMat) == sizeof(physics::Matrix));

physics::Matrix ToPhysics(const TVzMat& M) {
  physics::Matrix out;
  std::memcpy(out.m, &M, sizeof out.m);
  return out;
}

TVzMat FromPhysics(const physics::Matrix& M) {
  TVzMat out;
  std::memcpy(&out, M.m, sizeof out);
  return out;
}

physics::Vec3 ToPhysics(const TVzVec3& V) { return {V.x, V.y, V.z}; }

TVzMat BodyMatrix(const TVzRagdollSegment& Segment) {
  return FromPhysics(Segment.NewtonBody->GetMatrix());
}

void SetBodyMatrix(TVzRagdollSegment& Segment, const TVzMat& M) {
  Segment.NewtonBody->SetMatrix(ToPhysics(M));
}

TVzMat Product(const TVzMat& A, const TVzMat& B) {
  TVzMat out;
  VzMatMultiply(out, A, B);
  return out;
}

TVzMat Inverse(const TVzMat& M) {
  TVzMat out;
  VzMatInverse(out, M);
  return out;
}

// Only the translation row is scaled, so the rotation keeps unit length: a translation of (0, 1.5,
// 0) with Scale 0.01 becomes (0, 0.015, 0).
TVzMat WithScaledTranslation(TVzMat M, float Scale) {
  M.e30 *= Scale;
  M.e31 *= Scale;
  M.e32 *= Scale;
  return M;
}

// The joint frame: (0, 0, 1) turned toward the pin, at the pivot.
TVzMat JointFrame(const TVzVec3& Pin, const TVzVec3& Pivot) {
  // The pin is normalised first, so a pin of any length gives a pure rotation; the pivot then goes
  // into the translation row.
  TVzVec3 pin;
  VzVec3Normalize(pin, Pin);
  TVzQuat turn;
  VzQuatFromTo(turn, {0, 0, 1}, pin);
  TVzMat frame;
  VzMatRotationQuat(frame, turn);
  frame.e30 = Pivot.x;
  frame.e31 = Pivot.y;
  frame.e32 = Pivot.z;
  return frame;
}

TVzVec3 Pivot(const TVzRagdollSegment& Child) {
  // Taking the box-centre offset (TransformBind) off the body's matrix leaves the segment's frame,
  // and its translation is the pivot. It is read from the pose the bodies stand in when the joint
  // is made.
  const TVzMat local = Product(Inverse(Child.TransformBind), BodyMatrix(Child));
  return {local.e30, local.e31, local.e32};
}

void BallAndSocket(const TVzRagdollSegment& Parent, const TVzRagdollSegment& Child,
                   const TVzVec3& Pin, float Cone, float TwistMin, float TwistMax) {
  // The child body is passed before the parent, the same order used in Hinge and SixDegrees.
  physics::BallAndSocket& joint = physics::CreateBallAndSocket(
      ToPhysics(JointFrame(Pin, Pivot(Child))), *Child.NewtonBody, *Parent.NewtonBody);
  joint.SetConeAngle(Cone);
  joint.SetTwistAngle(TwistMin, TwistMax);
}

void Hinge(const TVzRagdollSegment& Parent, const TVzRagdollSegment& Child, const TVzVec3& Pin,
           float Min, float Max) {
  physics::Hinge& joint = physics::CreateHinge(ToPhysics(JointFrame(Pin, Pivot(Child))),
                                               *Child.NewtonBody, *Parent.NewtonBody);
  joint.EnableLimits(true);
  joint.SetLimits(Min, Max);
}

void SixDegrees(const TVzRagdollSegment& Parent, const TVzRagdollSegment& Child, const TVzVec3& Pin,
                const TVzVec3& Min, const TVzVec3& Max) {
  const physics::Matrix frame = ToPhysics(JointFrame(Pin, Pivot(Child)));
  // The same frame is passed for both of the joint's frames.
  physics::Joint6DOF& joint =
      physics::CreateJoint6DOF(frame, frame, *Child.NewtonBody, *Parent.NewtonBody);
  joint.SetAngularLimits(ToPhysics(Min), ToPhysics(Max));
}

bool NodeExists(const TVzMesh& Mesh, std::int32_t NodeID) {
  // Rejects negative ids as well as ids past the end, so later indexing of NodeTransforms by these
  // ids stays in range.
  return NodeID >= 0 && NodeID < static_cast<std::int32_t>(Mesh.Nodes.size());
}

bool ObjectUsable(const TVzMesh& Mesh, const TVzRagdollObject& Object) {
  if (!NodeExists(Mesh, Object.NodeID)) return false;
  for (const TVzRagdollDependant& dependant : Object.Dependants)
    if (!NodeExists(Mesh, dependant.NodeID)) return false;
  return true;
}

bool DescriptionUsable(const TVzMesh& Mesh, const TVzMeshRagdollInfo& Info) {
  // These counts are what CreateJoints indexes: the front and back of BBody, and elements 0 to 2
  // of each limb. Limb segments beyond the third are created but get no joint.
  if (Info.BodyNodes.empty() || Info.ArmRNodes.size() < 3 || Info.ArmLNodes.size() < 3 ||
      Info.LegRNodes.size() < 3 || Info.LegLNodes.size() < 3)
    return false;
  for (const TVzRagdollObject* single : {&Info.Head, &Info.Neck, &Info.Pelvis})
    if (!ObjectUsable(Mesh, *single)) return false;
  for (const auto* list :
       {&Info.BodyNodes, &Info.ArmRNodes, &Info.ArmLNodes, &Info.LegRNodes, &Info.LegLNodes})
    for (const TVzRagdollObject& object : *list)
      if (!ObjectUsable(Mesh, object)) return false;
  return true;
}

}  // namespace

// A mesh with no descriptions passes.
bool VzRagdollDescriptionsUsable(const TVzMesh& Mesh) {
  for (const TVzMeshRagdollInfo& info : Mesh.Ragdolls)
    if (!DescriptionUsable(Mesh, info)) return false;
  return true;
}

// ---- Ragdolls ----------------------------------------------------------------------------------

TVzMeshRagdoll::TVzMeshRagdoll(physics::World* World, TVzMeshInst* MeshInst,
                               physics::ForceAndTorqueCallback ForceCallback, float Scale)
    : m_World(World),
      m_Mesh(MeshInst->Mesh()),
      m_MeshInst(MeshInst),
      m_ForceCallback(ForceCallback),
      m_Scale(Scale) {}

std::unique_ptr<TVzMeshRagdoll> TVzMeshRagdoll::Create(
    physics::World* World, TVzMeshInst* MeshInst, physics::ForceAndTorqueCallback ForceCallback,
    float Scale) {
  // Every check runs before any body exists, so a refusal leaves nothing in the world.
  if (World == nullptr || MeshInst == nullptr || MeshInst->Mesh() == nullptr) return nullptr;
  // The instance's transforms are indexed by the nodes the descriptions name.
  if (!VzRagdollDescriptionsUsable(*MeshInst->Mesh()) ||
      MeshInst->NodeTransforms.size() != MeshInst->Mesh()->Nodes.size())
    return nullptr;
  std::unique_ptr<TVzMeshRagdoll> ragdoll(
      new TVzMeshRagdoll(World, MeshInst, ForceCallback, Scale));
  // The reserve keeps earlier groups from being moved as later ones are added. Segment pointers
  // stay valid either way, since each segment is held by a unique_ptr.
  ragdoll->RagdollGroups.reserve(ragdoll->m_Mesh->Ragdolls.size());
  for (const TVzMeshRagdollInfo& info : ragdoll->m_Mesh->Ragdolls) ragdoll->CreateGroup(info);
  return ragdoll;
}

TVzMeshRagdoll::~TVzMeshRagdoll() = default;

std::unique_ptr<physics::Body> TVzMeshRagdoll::CreateBody(const TVzVec3& MinV, const TVzVec3& MaxV,
                                                          float Mass) {
  // a and b are the scaled corners, d the box's extents and c its centre. For MinV (-1, 0, -1),
  // MaxV (1, 4, 1) and Scale 0.5, d is (1, 2, 1) and c is (0, 1, 0).
  TVzVec3 a, b, d, c;
  VzVec3Scale(a, MinV, m_Scale);
  VzVec3Scale(b, MaxV, m_Scale);
  VzVec3Subtract(d, b, a);
  VzVec3Add(c, a, b);
  VzVec3Scale(c, c, 0.5f);
  std::unique_ptr<physics::Body> body =
      physics::Body::Create(*m_World, physics::CreateBox(ToPhysics(d)));
  // This is the solid-box inertia about the centre, m(dy² + dz²)/12 and so on; with Mass 2 and d
  // (1, 2, 1), the first term is 2·5/12 ≈ 0.83.
  body->SetMassMatrix(Mass, Mass * (d.y * d.y + d.z * d.z) / 12.0f,
                      Mass * (d.x * d.x + d.z * d.z) / 12.0f,
                      Mass * (d.x * d.x + d.y * d.y) / 12.0f);
  body->SetForceAndTorqueCallback(m_ForceCallback);
  // Only the translation is written, so the rotation the library gave the new body is kept and the
  // body starts at the box's centre.
  physics::Matrix matrix = body->GetMatrix();
  matrix.m[12] = c.x;
  matrix.m[13] = c.y;
  matrix.m[14] = c.z;
  body->SetMatrix(matrix);
  return body;
}

PVzRagdollSegment TVzMeshRagdoll::CreateSegment(TVzRagdollGroup& Group,
                                                const TVzRagdollObject& Object, float Mass) {
  auto segment = std::make_unique<TVzRagdollSegment>();
  segment->NodeID = Object.NodeID;
  segment->NewtonBody = CreateBody(Object.MinV, Object.MaxV, Mass);
  // Read right after CreateBody, TransformBind is exactly the box-centre placement. Every later
  // pose is TransformBind times a frame, and the frame is recovered with Inverse(TransformBind).
  segment->TransformBind = BodyMatrix(*segment);
  segment->TransformDef = WithScaledTranslation(Object.Transform, m_Scale);
  SetBodyMatrix(*segment, Product(segment->TransformBind, segment->TransformDef));
  TVzVec3 size;
  VzVec3Subtract(size, Object.MaxV, Object.MinV);
  // Size holds the same scaled extents as the collision box; Render uses it.
  VzVec3Scale(segment->Size, size, m_Scale);
  segment->Dependants = Object.Dependants;
  Group.Segments.push_back(std::move(segment));
  // The returned pointer stays valid while the group lives, because Segments owns each segment
  // through a unique_ptr.
  return Group.Segments.back().get();
}

void TVzMeshRagdoll::CreateGroup(const TVzMeshRagdollInfo& Info) {
  TVzRagdollGroup& group = RagdollGroups.emplace_back();
  group.NodeID = Info.NodeID;
  auto many = [&](const std::vector<TVzRagdollObject>& Objects, float Mass,
                  std::vector<PVzRagdollSegment>& Out) {
    for (const TVzRagdollObject& object : Objects)
      Out.push_back(CreateSegment(group, object, Mass));
  };
  // The named pointers and the limb vectors all point into group.Segments. It is filled in the
  // order written here: head, neck, pelvis, trunk, right arm, left arm, right leg, left leg.
  group.BHead = CreateSegment(group, Info.Head, 2.0f);
  group.BNeck = CreateSegment(group, Info.Neck, 1.0f);
  group.BPelvis = CreateSegment(group, Info.Pelvis, 5.0f);
  many(Info.BodyNodes, 3.0f, group.BBody);
  many(Info.ArmRNodes, 2.0f, group.BArmR);
  many(Info.ArmLNodes, 2.0f, group.BArmL);
  many(Info.LegRNodes, 3.0f, group.BLegR);
  many(Info.LegLNodes, 3.0f, group.BLegL);

  // The arms' joints are made on straight arms, so their limits are measured from there.
  StraightenArm(group.BArmR, {-1, 0, 0});
  StraightenArm(group.BArmL, {1, 0, 0});
  CreateJoints(group);
  // Once the joints exist, every body returns to its description pose. This undoes the
  // straightening, while the arm limits stay measured from the straight arm.
  for (const auto& segment : group.Segments)
    SetBodyMatrix(*segment, Product(segment->TransformBind, segment->TransformDef));
}

void TVzMeshRagdoll::StraightenArm(const std::vector<PVzRagdollSegment>& Arm,
                                   const TVzVec3& Target) {
  // DescriptionUsable guarantees at least three segments, so Arm[0] exists.
  const TVzMat d0 = Arm[0]->TransformDef;
  const TVzMat d0Inverse = Inverse(d0);
  TVzVec3 direction;
  // The first segment's local z axis, in the body's current orientation, is taken as the arm's
  // direction; turn rotates it onto Target.
  VzVec3TransformNormal(direction, {0, 0, 1}, BodyMatrix(*Arm[0]));
  VzVec3Normalize(direction, direction);
  TVzQuat turn;
  VzQuatFromTo(turn, direction, Target);
  TVzMat rotation;
  VzMatRotationQuat(rotation, turn);
  const TVzMat m = Product(rotation, d0);
  for (std::size_t i = 1; i < Arm.size(); ++i) {
    // Each further segment keeps its pose relative to the first: its frame expressed in the first
    // segment's frame, then placed by the first segment's new frame m.
    const TVzMat relative = Product(Arm[i]->TransformDef, d0Inverse);
    SetBodyMatrix(*Arm[i], Product(Arm[i]->TransformBind, Product(relative, m)));
  }
  SetBodyMatrix(*Arm[0], Product(Arm[0]->TransformBind, m));
}

void TVzMeshRagdoll::CreateJoints(const TVzRagdollGroup& G) {
  const TVzRagdollSegment& firstBody = *G.BBody.front();
  const TVzRagdollSegment& lastBody = *G.BBody.back();
  const TVzVec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  // Limits are in radians: kPi / 4 is 45° and kPi / 10 is 18°.
  SixDegrees(*G.BNeck, *G.BHead, x, {-kPi / 4, -kPi / 4, -kPi / 10}, {kPi / 10, kPi / 4, kPi / 10});
  // The neck hangs from the last trunk segment and the pelvis from the first, each with limits of
  // a fraction of a degree, so both are held nearly rigid.
  BallAndSocket(lastBody, *G.BNeck, y, kPi / 1000, -kPi / 1000, kPi / 1000);
  BallAndSocket(firstBody, *G.BPelvis, {0, -1, 0}, kPi / 100, -kPi / 100, kPi / 100);
  // Each trunk segment is the parent of the next.
  for (std::size_t i = 0; i + 1 < G.BBody.size(); ++i)
    BallAndSocket(*G.BBody[i], *G.BBody[i + 1], y, kPi / 50, -kPi / 20, kPi / 20);
  // The hips mirror each other in their third limit: the right leg reaches kPi / 4 one way and the
  // left leg the other.
  SixDegrees(*G.BPelvis, *G.BLegR[0], x, {-kPi / 2, 0, -kPi / 10}, {kPi / 10, 0, kPi / 4});
  SixDegrees(*G.BPelvis, *G.BLegL[0], x, {-kPi / 2, 0, -kPi / 4}, {kPi / 10, 0, kPi / 10});
  Hinge(*G.BLegR[0], *G.BLegR[1], x, 0, 3 * kPi / 4);
  Hinge(*G.BLegL[0], *G.BLegL[1], x, 0, 3 * kPi / 4);
  Hinge(*G.BLegR[1], *G.BLegR[2], x, -kPi / 10, kPi / 5);
  Hinge(*G.BLegL[1], *G.BLegL[2], x, -kPi / 10, kPi / 5);
  // The shoulders hang from the last trunk segment. Their pins point outward along the
  // straightened arms, -x on the right and +x on the left, matching StraightenArm's targets.
  BallAndSocket(lastBody, *G.BArmR[0], {-1, 0, 0}, 0.325f * kPi, -0.3f * kPi, 0);
  BallAndSocket(lastBody, *G.BArmL[0], x, 0.325f * kPi, -0.3f * kPi, 0);
  // The elbow ranges are mirrored: 0 to 3π/4 on the right, -3π/4 to 0 on the left.
  Hinge(*G.BArmR[0], *G.BArmR[1], y, 0, 3 * kPi / 4);
  Hinge(*G.BArmL[0], *G.BArmL[1], y, -3 * kPi / 4, 0);
  Hinge(*G.BArmR[1], *G.BArmR[2], z, -kPi / 10, kPi / 10);
  Hinge(*G.BArmL[1], *G.BArmL[2], z, -kPi / 10, kPi / 10);
}

void TVzMeshRagdoll::Load() {
  for (TVzRagdollGroup& group : RagdollGroups)
    for (const auto& segment : group.Segments) {
      // Create checked that NodeTransforms has one entry per mesh node, so NodeID is in range. As
      // with TransformDef, only the pose's translation is scaled.
      const TVzMat& ren = m_MeshInst->NodeTransforms[segment->NodeID].TransformRen;
      SetBodyMatrix(*segment, Product(segment->TransformBind, WithScaledTranslation(ren, m_Scale)));
    }
}

void TVzMeshRagdoll::Transform(const TVzMat& m) {
  for (TVzRagdollGroup& group : RagdollGroups)
    for (const auto& segment : group.Segments)
      SetBodyMatrix(*segment, Product(BodyMatrix(*segment), m));
}

void TVzMeshRagdoll::Apply() {
  TVzMat scaling;
  VzMatScaling(scaling, m_Scale, m_Scale, m_Scale);
  for (TVzRagdollGroup& group : RagdollGroups)
    for (const auto& segment : group.Segments) {
      // Undoing TransformBind leaves the segment's frame, and the uniform scale is then applied to
      // that frame as a whole.
      const TVzMat local =
          Product(scaling, Product(Inverse(segment->TransformBind), BodyMatrix(*segment)));
      m_MeshInst->NodeTransforms[segment->NodeID].TransformRen = local;
      // Dependant nodes have no body of their own; each follows its segment through its fixed
      // Offset.
      for (const TVzRagdollDependant& dependant : segment->Dependants)
        m_MeshInst->NodeTransforms[dependant.NodeID].TransformRen =
            Product(dependant.Offset, local);
    }
  // The skin palettes are rebuilt once, after every node has been written.
  m_MeshInst->ComputeSkinTransforms();
}

void TVzMeshRagdoll::Reset() {
  for (TVzRagdollGroup& group : RagdollGroups)
    for (const auto& segment : group.Segments)
      SetBodyMatrix(*segment, Product(segment->TransformBind, segment->TransformDef));
}

void TVzMeshRagdoll::Impulse(const TVzVec3& Position, const TVzVec3& DeltaVel) {
  for (TVzRagdollGroup& group : RagdollGroups)
    for (const auto& segment : group.Segments)
      segment->NewtonBody->AddImpulse(ToPhysics(DeltaVel), ToPhysics(Position));
}

void TVzMeshRagdoll::Render(TVzPrimitives3D& Prim3D) {
  TVzCore* core = Prim3D.Core();
  // Without a transform stack nothing is drawn, and the world matrix is left untouched.
  if (core == nullptr || core->Graphics() == nullptr || core->Graphics()->Transforms() == nullptr)
    return;
  TVzTransforms& transforms = *core->Graphics()->Transforms();
  transforms.PushW();
  for (TVzRagdollGroup& group : RagdollGroups)
    for (const auto& segment : group.Segments) {
      TVzMat scaling;
      VzMatScaling(scaling, segment->Size);
      // The unit box centred on the origin is scaled to the box's extents and placed by the body
      // matrix, whose translation is the box's centre.
      transforms.SetW(Product(scaling, BodyMatrix(*segment)));
      transforms.ApplyW();
      Prim3D.DrawBox(-0.5f, -0.5f, -0.5f, 1, 1, 1, TVzColor::FromARGB(0xFFFFFFFFu));
    }
  // PopW restores the previous world matrix and ApplyW sends it again, so later drawing is not
  // left in the last box's frame.
  transforms.PopW();
  transforms.ApplyW();
}

// ---- The world ---------------------------------------------------------------------------------

namespace {

bool UsableSize(const TVzAABox& Box) {
  // The test is strict on all three axes, so both an empty scene's box and a flat box are
  // rejected.
  return Box.MinV.x < Box.MaxV.x && Box.MinV.y < Box.MaxV.y && Box.MinV.z < Box.MaxV.z;
}

std::shared_ptr<physics::Collision> LevelCollision(const TVzSceneGraph& Scene) {
  physics::TreeCollisionBuilder tree;
  for (const TVzSGGeom* geom : Scene.Geoms) {
    if (!geom->Collide()) continue;
    const TVzSGCollider& collider = geom->Collider;
    const auto vertexCount = collider.Vertices.size();
    for (const TVzSGColliderFace& face : collider.Faces) {
      float corners[9];
      bool inside = true;
      // A face with any index past the collider's vertex list is left out; the other faces still
      // go in.
      for (int k = 0; k < 3; ++k) {
        const std::uint16_t index = face.Indices[k];
        inside = inside && index < vertexCount;
        if (!inside) break;
        const TVzVec3& v = collider.Vertices[index];
        corners[k * 3] = v.x;
        corners[k * 3 + 1] = v.y;
        corners[k * 3 + 2] = v.z;
      }
      // Each face is three corners of three floats, with a stride of 12 bytes between corners.
      if (inside) tree.AddFace(3, corners, 12, 1);
    }
  }
  // PhysWorldCreate makes the level body only from a non-null result.
  return tree.End(true);
}

}  // namespace

void PhysWorldCreate(TPhysWorld& PhysWorld, const TVzSceneGraph& Scene, std::mutex& GameLock) {
  // The lock is held for the whole setup. GameLock is recorded so that PhysWorldDestroy takes the
  // same lock.
  std::lock_guard lock(GameLock);
  PhysWorld.GameLock = &GameLock;
  PhysWorld.World = std::make_unique<physics::World>();
  const TVzAABox& box = Scene.AABox();
  // An empty scene has no box; the world keeps the library's own then.
  if (UsableSize(box)) PhysWorld.World->SetSize(ToPhysics(box.MinV), ToPhysics(box.MaxV));
  if (std::shared_ptr<physics::Collision> level = LevelCollision(Scene))
    PhysWorld.LevelBody = physics::Body::Create(*PhysWorld.World, std::move(level));
}

void PhysWorldDestroy(TPhysWorld& PhysWorld) {
  // A world that was never created has no lock recorded, so destroying it does nothing.
  if (PhysWorld.GameLock == nullptr) return;
  std::lock_guard lock(*PhysWorld.GameLock);
  // The level body goes before the world it belongs to.
  PhysWorld.LevelBody.reset();
  PhysWorld.World.reset();
}

// ---- The physics thread ------------------------------------------------------------------------

TPhysUpdateThread::TPhysUpdateThread(physics::World& World, std::mutex& GameLock)
    : m_World(World), m_GameLock(GameLock) {}

TPhysUpdateThread::~TPhysUpdateThread() {
  Terminate();
  WaitFor();
}

void TPhysUpdateThread::Start() {
  // A second Start while the thread is running does nothing.
  if (!m_Thread.joinable()) m_Thread = std::thread(&TPhysUpdateThread::Execute, this);
}

void TPhysUpdateThread::Terminate() {
  {
    std::lock_guard lock(m_GameLock);
    // The flag is set under the lock, so Execute's wait, which tests it under the same lock,
    // cannot miss the change.
    m_Terminated = true;
  }
  m_Wake.notify_all();
}

void TPhysUpdateThread::WaitFor() {
  if (m_Thread.joinable()) m_Thread.join();
}

void TPhysUpdateThread::IncreaseUpdates() {
  {
    std::lock_guard lock(m_GameLock);
    // The request is counted under the lock and then signalled, so a request made while a batch is
    // stepping is found at the next check.
    ++m_UpdatesNeeded;
  }
  m_Wake.notify_one();
}

std::int32_t TPhysUpdateThread::UpdatesNeeded() const {
  std::lock_guard lock(m_GameLock);
  return m_UpdatesNeeded;
}

void TPhysUpdateThread::Execute() {
  std::unique_lock lock(m_GameLock);
  for (;;) {
    // The predicate covers requests made before the wait began, as well as spurious wake-ups.
    m_Wake.wait(lock, [this] { return m_Terminated || m_UpdatesNeeded >= 1; });
    // Termination wins over pending steps, which are dropped.
    if (m_Terminated) return;
    // All pending requests are taken as one batch; requests made during the batch wait in the
    // counter for the next one.
    const std::int32_t steps = m_UpdatesNeeded;
    m_UpdatesNeeded = 0;
    lock.unlock();
    // The lock is released between steps so the game's update never waits for a whole batch.
    for (std::int32_t i = 0; i < steps; ++i) {
      // A Terminate during a batch is seen only after all of that batch's steps are done.
      std::lock_guard step(m_GameLock);
      m_World.Update(1.0f);
    }
    // The lock is taken again before the wait, which requires it held.
    lock.lock();
  }
}
