/*
 * Puts the engine's physics interface on Bullet. Shape builders wrap Bullet collision shapes in
 * shared Collision objects, a World owns one discrete dynamics world through WorldState, and each
 * Body registers a rigid body with it. WorldState keeps raw pointers to its bodies' states and
 * owns the joints with their constraints, so each removal goes joints first, then the rigid body,
 * then the list entry. World::Update steps in fixed sub-steps. Before each one a pre-tick callback
 * clears forces and runs the callback of every awake dynamic body, and afterwards dynamic bodies
 * that left the world's box are frozen.
 */
#include "platform/physics/Physics.h"

#include <algorithm>
#include <cstring>

#include "platform/physics/detail/BulletState.h"

namespace physics {

namespace {

// Bullet keeps shapes this far apart; a fraction of the smallest box extent, so small boxes keep
// their size, and never more than the library's default.
constexpr float kMaxMargin = 0.04f;
// Applied per axis before halving: a size of (1, 0, 1) gives half-extents (0.5, 0.0005, 0.5).
constexpr float kMinExtent = 0.001f;
// Bodies come to rest and sleep as in the library's defaults. No drag on motion (a fall follows
// the force exactly); a little on rotation keeps limited joints from ringing.
constexpr float kLinearDamping = 0.0f;
constexpr float kAngularDamping = 0.1f;
// Given to every rigid body at construction, the level's mesh body as well as the boxes; Bullet
// combines the two bodies' values at each contact.
constexpr float kFriction = 0.8f;
// Twice the library's default: chains of limited joints hold their limits through a landing.
constexpr int kSolverIterations = 20;

}  // namespace

Matrix IdentityMatrix() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// Row-vector rows are Bullet's basis columns.
btTransform ToBullet(const Matrix& M) {
  const float* m = M.m;
  // btMatrix3x3 takes its nine values row by row. So Bullet's row 0 is (m[0], m[4], m[8]), the
  // engine's column 0, and Bullet's column 0 is (m[0], m[1], m[2]), the image of the x axis.
  btMatrix3x3 basis(m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]);
  return btTransform(basis, btVector3(m[12], m[13], m[14]));
}

// Inverse of ToBullet: engine element (row, column) is Bullet's (column, row), so a rotation and
// translation round-trip unchanged.
Matrix FromBullet(const btTransform& T) {
  const btMatrix3x3& b = T.getBasis();
  const btVector3& o = T.getOrigin();
  // Starting from the identity leaves the fourth column at (0, 0, 0, 1); neither the loop nor the
  // translation writes touch it.
  Matrix out = IdentityMatrix();
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      out.m[row * 4 + column] = static_cast<float>(b[column][row]);
  out.m[12] = static_cast<float>(o.x());
  out.m[13] = static_cast<float>(o.y());
  out.m[14] = static_cast<float>(o.z());
  return out;
}

// ---- Collisions --------------------------------------------------------------------------------

Collision::Collision(std::unique_ptr<Shape> State) : m_State(std::move(State)) {}
Collision::~Collision() = default;

// Example: Size (2, 0.1, 1) gives half-extents (1, 0.05, 0.5).
std::shared_ptr<Collision> CreateBox(const Vec3& Size) {
  const btVector3 half(std::max(Size.x, kMinExtent) * 0.5f, std::max(Size.y, kMinExtent) * 0.5f,
                       std::max(Size.z, kMinExtent) * 0.5f);
  auto shape = std::make_unique<Shape>();
  auto box = std::make_unique<btBoxShape>(half);
  // With those half-extents, the smallest is 0.05, so the margin is min(0.04, 0.01) = 0.01 and the
  // inner dimensions become (0.99, 0.04, 0.49).
  box->setMargin(std::min(kMaxMargin, 0.2f * static_cast<float>(half[half.minAxis()])));
  // The margin is taken from inside the box: set after the margin, the extents stay as given.
  box->setImplicitShapeDimensions(half -
                                  btVector3(box->getMargin(), box->getMargin(), box->getMargin()));
  shape->Bullet = std::move(box);
  // Full smallest extent, 0.1 in the example; SetMassMatrix derives the body's swept-collision
  // settings from it.
  shape->Thickness = 2 * static_cast<float>(half[half.minAxis()]);
  return std::make_shared<Collision>(std::move(shape));
}

// Triangles collected until End; Attributes holds one entry per triangle, in the mesh's order.
struct TreeCollisionBuilder::Faces {
  std::unique_ptr<btTriangleMesh> Mesh = std::make_unique<btTriangleMesh>();
  std::vector<std::int32_t> Attributes;
};

TreeCollisionBuilder::TreeCollisionBuilder() : m_Faces(std::make_unique<Faces>()) {}
TreeCollisionBuilder::~TreeCollisionBuilder() = default;

void TreeCollisionBuilder::AddFace(std::int32_t VertexCount, const float* Vertices,
                                   std::int32_t Stride, std::int32_t FaceAttribute) {
  if (VertexCount < 3 || Stride < 12 || Vertices == nullptr) return;
  // Stride is in bytes, so positions are read bytewise with memcpy and need not be float-aligned
  // or packed.
  const auto* bytes = reinterpret_cast<const unsigned char*>(Vertices);
  auto vertex = [&](std::int32_t i) {
    float p[3];
    std::memcpy(p, bytes + static_cast<std::ptrdiff_t>(i) * Stride, sizeof p);
    return btVector3(p[0], p[1], p[2]);
  };
  const btVector3 first = vertex(0);
  // Fan from vertex 0: a pentagon gives triangles (0,1,2), (0,2,3), (0,3,4), each with its own
  // copy of FaceAttribute. The false keeps Bullet from merging duplicate vertices.
  for (std::int32_t i = 1; i + 1 < VertexCount; ++i) {
    m_Faces->Mesh->addTriangle(first, vertex(i), vertex(i + 1), false);
    m_Faces->Attributes.push_back(FaceAttribute);
  }
}

// Counts triangles, not polygons: one quad passed to AddFace counts 2.
std::int32_t TreeCollisionBuilder::FaceCount() const {
  return static_cast<std::int32_t>(m_Faces->Attributes.size());
}

// The mesh moves into the Shape because the Bullet shape reads it through a pointer. The builder
// then starts over empty and can build another mesh; with no faces it returns null and keeps
// nothing.
std::shared_ptr<Collision> TreeCollisionBuilder::End(bool Optimize) {
  if (m_Faces->Attributes.empty()) return nullptr;
  auto shape = std::make_unique<Shape>();
  shape->Triangles = std::move(m_Faces->Mesh);
  shape->FaceAttributes = std::move(m_Faces->Attributes);
  // Optimize is passed as Bullet's quantised-bounds flag for the tree.
  shape->Bullet = std::make_unique<btBvhTriangleMeshShape>(shape->Triangles.get(), Optimize);
  m_Faces = std::make_unique<Faces>();
  return std::make_shared<Collision>(std::move(shape));
}

// ---- World -------------------------------------------------------------------------------------

namespace {

// Before every sub-step: each body's force and torque start from nothing, then its callback adds
// what acts on it.
void ApplyForceCallbacks(btDynamicsWorld* Dynamics, btScalar) {
  // The user info is the WorldState that World's constructor registers along with this callback.
  auto& world = *static_cast<WorldState*>(Dynamics->getWorldUserInfo());
  for (BodyState* body : world.Bodies) {
    // Static bodies, and bodies that are sleeping or frozen, get no callback and keep whatever
    // force they had.
    if (body->Mass <= 0 || !body->Rigid->isActive()) continue;
    body->Rigid->clearForces();
    if (body->Callback != nullptr) body->Callback(*body->Owner);
  }
}

// True when the body's box overlaps the world's box at all. With the default ±100, a body spanning
// x 99 to 101 still counts as inside; it is frozen only once wholly outside.
bool Inside(const WorldState& World, const btRigidBody& Rigid) {
  btVector3 min, max;
  Rigid.getAabb(min, max);
  return TestAabbAgainstAabb2(min, max, World.SizeMin, World.SizeMax);
}

// DISABLE_SIMULATION makes Bullet skip the body. AddImpulse, SetAutoSleep, SetMatrix and Active
// each check for that state.
void Freeze(btRigidBody& Rigid) {
  Rigid.setLinearVelocity(btVector3(0, 0, 0));
  Rigid.setAngularVelocity(btVector3(0, 0, 0));
  Rigid.clearForces();
  Rigid.forceActivationState(DISABLE_SIMULATION);
}

}  // namespace

// The constraint lives inside the joint, so both are stored in one entry and leave together. The
// true disables collisions between the two linked bodies.
void WorldState::AddJoint(std::unique_ptr<Joint> Joint, btTypedConstraint& Constraint) {
  // Linked bodies overlap at their joint by design.
  Dynamics.addConstraint(&Constraint, true);
  Joints.push_back({std::move(Joint), &Constraint});
}

// Joints are reset in the loop and erased afterwards, so the vector is not changed while it is
// being iterated.
void WorldState::RemoveJointsOf(const Body& Body) {
  auto attached = [&](const JointState& j) {
    return &j.Owned->Child() == &Body || &j.Owned->Parent() == &Body;
  };
  for (JointState& joint : Joints) {
    if (!attached(joint)) continue;
    // The constraint goes out of the dynamics world before the joint that holds it is destroyed.
    Dynamics.removeConstraint(joint.Constraint);
    // Both ends are woken so a sleeping surviving body responds to losing the joint.
    joint.Owned->Child().State().Rigid->activate(true);
    joint.Owned->Parent().State().Rigid->activate(true);
    joint.Owned.reset();
  }
  std::erase_if(Joints, [](const JointState& j) { return j.Owned == nullptr; });
}

// Joints first, since their constraints refer to this rigid body, then the rigid body, then the
// list entry.
void WorldState::RemoveBody(BodyState& Body) {
  RemoveJointsOf(*Body.Owner);
  Dynamics.removeRigidBody(Body.Rigid.get());
  std::erase(Bodies, &Body);
  // A null World marks the body as outside any world; ~Body, SetMassMatrix, SetMatrix and Active
  // test it.
  Body.World = nullptr;
}

World::World() : m_State(std::make_unique<WorldState>()) {
  // Weight comes only from force callbacks.
  m_State->Dynamics.setGravity(btVector3(0, 0, 0));
  m_State->Dynamics.getSolverInfo().m_numIterations = kSolverIterations;
  // true registers it as a pre-tick callback, so it runs before every internal step with m_State
  // as user info.
  m_State->Dynamics.setInternalTickCallback(&ApplyForceCallbacks, m_State.get(), true);
}

World::~World() {
  // Bodies still alive stay valid objects, outside any world.
  while (!m_State->Bodies.empty()) m_State->RemoveBody(*m_State->Bodies.back());
}

// Takes effect after each later Update, when bodies are checked against this box.
void World::SetSize(const Vec3& Min, const Vec3& Max) {
  m_State->SizeMin = ToBullet(Min);
  m_State->SizeMax = ToBullet(Max);
}

// The counter counts every call, including those that step nothing. !(TimeStep > 0) rejects zero,
// negative and NaN steps.
void World::Update(float TimeStep) {
  ++m_Updates;
  if (!(TimeStep > 0)) return;
  const float subStep = kSecondsPerUpdate / static_cast<float>(kSubSteps);
  // TimeStep 1 gives 16 sub-steps of 1.25 ms. 0.5 gives 8. 0.01 rounds to 0 and, through the max
  // below, still runs one sub-step.
  const auto count = static_cast<std::int32_t>(std::lround(TimeStep * kSubSteps));
  btDiscreteDynamicsWorld& dynamics = m_State->Dynamics;
  // One sub-step per call, without the library's interpolation: the poses read back are the
  // simulated ones.
  for (std::int32_t i = 0; i < std::max(count, 1); ++i) dynamics.stepSimulation(subStep, 0);
  // Checked once per Update after all sub-steps, not after each one.
  for (BodyState* body : m_State->Bodies)
    if (body->Mass > 0 && body->Rigid->isActive() && !Inside(*m_State, *body->Rigid))
      Freeze(*body->Rigid);
}

std::int32_t World::BodyCount() const { return static_cast<std::int32_t>(m_State->Bodies.size()); }

// ---- Bodies ------------------------------------------------------------------------------------

Body::Body(World& World, std::shared_ptr<Collision> Collision)
    : m_World(World), m_State(std::make_unique<BodyState>()) {
  BodyState& state = *m_State;
  state.Owner = this;
  state.World = &World.State();
  state.Shared = std::move(Collision);
  // Mass 0 and no motion state: the body starts static, and its transform is read and written on
  // the rigid body directly.
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, state.Shared->State().Bullet.get());
  info.m_friction = kFriction;
  info.m_linearDamping = kLinearDamping;
  info.m_angularDamping = kAngularDamping;
  state.Rigid = std::make_unique<btRigidBody>(info);
  // The user pointer is the public Body, not its state.
  state.Rigid->setUserPointer(this);
  state.World->Dynamics.addRigidBody(state.Rigid.get());
  state.World->Bodies.push_back(&state);
}

// The constructor dereferences the collision, so null is refused here.
std::unique_ptr<Body> Body::Create(World& World, std::shared_ptr<Collision> Collision) {
  if (Collision == nullptr) return nullptr;
  return std::unique_ptr<Body>(new Body(World, std::move(Collision)));
}

Body::~Body() {
  if (m_State->World != nullptr) m_State->World->RemoveBody(*m_State);
}

void Body::SetMassMatrix(float Mass, float Ixx, float Iyy, float Izz) {
  BodyState& state = *m_State;
  btRigidBody& rigid = *state.Rigid;
  const bool inWorld = state.World != nullptr;
  // Bullet picks a body's static or dynamic collision filter when it is added, so the body leaves
  // and re-enters the world around the flag change.
  if (inWorld) state.World->Dynamics.removeRigidBody(&rigid);
  // Negative masses become 0, which makes the body static.
  state.Mass = Mass > 0 ? Mass : 0;
  state.Inertia = btVector3(Ixx, Iyy, Izz);
  // Static bodies get zero inertia in Bullet. The given diagonal is still stored for
  // GetMassMatrix.
  rigid.setMassProps(state.Mass, state.Mass > 0 ? state.Inertia : btVector3(0, 0, 0));
  int flags = rigid.getCollisionFlags();
  flags = state.Mass > 0 ? flags & ~btCollisionObject::CF_STATIC_OBJECT
                         : flags | btCollisionObject::CF_STATIC_OBJECT;
  rigid.setCollisionFlags(flags);
  rigid.updateInertiaTensor();
  // Thin boxes falling onto the level would otherwise pass through its triangles within a
  // sub-step: a sub-step that moves a box by more than half its thickness is swept.
  const float thickness = state.Shared->State().Thickness;
  // Thickness 0.1 gives a motion threshold of 0.05 and a swept-sphere radius of 0.04. Mesh shapes
  // have thickness 0 and get no swept test.
  if (state.Mass > 0 && thickness > 0) {
    rigid.setCcdMotionThreshold(0.5f * thickness);
    rigid.setCcdSweptSphereRadius(0.4f * thickness);
  }
  if (inWorld) {
    state.World->Dynamics.addRigidBody(&rigid);
    // Re-adding gives the body the world's gravity, which is set to zero here again.
    rigid.setGravity(btVector3(0, 0, 0));
    rigid.activate(true);
  }
}

// Reports the clamped mass and the diagonal as given, even when the body is static.
void Body::GetMassMatrix(float& Mass, float& Ixx, float& Iyy, float& Izz) const {
  Mass = m_State->Mass;
  Ixx = static_cast<float>(m_State->Inertia.x());
  Iyy = static_cast<float>(m_State->Inertia.y());
  Izz = static_cast<float>(m_State->Inertia.z());
}

void Body::SetForceAndTorqueCallback(ForceAndTorqueCallback Callback) {
  m_State->Callback = Callback;
}

ForceAndTorqueCallback Body::GetForceAndTorqueCallback() const { return m_State->Callback; }

Matrix Body::GetMatrix() const { return FromBullet(m_State->Rigid->getWorldTransform()); }

void Body::SetMatrix(const Matrix& Value) {
  btRigidBody& rigid = *m_State->Rigid;
  rigid.setWorldTransform(ToBullet(Value));
  // The interpolation transform is matched so no motion from the old pose is interpolated.
  rigid.setInterpolationWorldTransform(rigid.getWorldTransform());
  // Recomputes the world-space inverse inertia for the new orientation.
  rigid.updateInertiaTensor();
  if (m_State->World != nullptr) {
    // A moved static body (the level) needs its broadphase box again.
    m_State->World->Dynamics.updateSingleAabb(&rigid);
    // A frozen body is moved but stays frozen.
    if (m_State->Mass > 0 && rigid.getActivationState() != DISABLE_SIMULATION) rigid.activate(true);
  }
}

// Accumulates until the tick callback clears forces before the next sub-step.
void Body::AddForce(const Vec3& Force) { m_State->Rigid->applyCentralForce(ToBullet(Force)); }

void Body::AddTorque(const Vec3& Torque) { m_State->Rigid->applyTorque(ToBullet(Torque)); }

void Body::AddImpulse(const Vec3& DeltaVelocity, const Vec3& Point) {
  btRigidBody& rigid = *m_State->Rigid;
  // Static and frozen bodies take no impulse.
  if (m_State->Mass <= 0 || rigid.getActivationState() == DISABLE_SIMULATION) return;
  // The point's velocity changes by K J for an impulse J at r from the centre:
  // K = 1/m - [r] I^-1 [r]; solve for J.
  const btVector3 r = ToBullet(Point) - rigid.getCenterOfMassPosition();
  // The cross-product matrix: skew * v equals r × v.
  const btMatrix3x3 skew(0, -r.z(), r.y(), r.z(), 0, -r.x(), -r.y(), r.x(), 0);
  btMatrix3x3 k = skew * rigid.getInvInertiaTensorWorld() * skew;
  k = btMatrix3x3(rigid.getInvMass(), 0, 0, 0, rigid.getInvMass(), 0, 0, 0, rigid.getInvMass()) - k;
  const btScalar det = k.determinant();
  // A near-singular K has no usable inverse, so the impulse is dropped.
  if (!(std::abs(det) > SIMD_EPSILON)) return;
  rigid.activate(true);
  rigid.applyImpulse(k.inverse() * ToBullet(DeltaVelocity), r);
}

void Body::SetAutoSleep(bool Value) {
  btRigidBody& rigid = *m_State->Rigid;
  if (rigid.getActivationState() == DISABLE_SIMULATION) return;
  // ACTIVE_TAG lets Bullet put the body to sleep later; DISABLE_DEACTIVATION keeps it awake.
  rigid.forceActivationState(Value ? ACTIVE_TAG : DISABLE_DEACTIVATION);
  rigid.activate(true);
}

Vec3 Body::Velocity() const { return FromBullet(m_State->Rigid->getLinearVelocity()); }
Vec3 Body::Omega() const { return FromBullet(m_State->Rigid->getAngularVelocity()); }

// False once the world is gone, or after the body was frozen for leaving the world's box.
bool Body::Active() const {
  return m_State->World != nullptr && m_State->Rigid->getActivationState() != DISABLE_SIMULATION;
}

}  // namespace physics
