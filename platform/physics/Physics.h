// Rigid bodies for ragdolls and the level: a world with a size, box and static triangle-mesh
// collisions, bodies with a mass and a diagonal inertia, a force-and-torque callback that every
// body gets inside each step, impulses at a point, and ball-and-socket, hinge and six-degree
// joints built from one frame.
//
// Matrices are the engine's: row vectors (p' = p x M), rows 0 to 2 the images of the axes, row 3
// the translation; rigid bodies take rotations and translations only.
//
// Units: one Update(1.0) advances the world by one game update, kSecondsPerUpdate of simulated
// time, in kSubSteps fixed sub-steps (1.25 ms: short enough that a ragdoll landing from a fall
// keeps its thin boxes above the level and its joints within their limits). Forces are
// mass x units / s^2, so a callback adding (0, -g m, 0) makes a body fall at g units / s^2. The
// world applies no gravity of its own.
//
// Ownership: a body keeps its collision (callers may drop theirs at once); joints belong to their
// two bodies and go with the first of them to be freed; bodies must be freed before their world.
// Nothing here locks: one thread at a time uses a world and its bodies.
#pragma once

#include <cstdint>
#include <memory>

namespace physics {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// Row by row: m[0..3] the first row, m[12..14] the translation.
struct Matrix {
  float m[16];
};

Matrix IdentityMatrix();

class Body;
class World;
class Joint;
struct Shape;
struct WorldState;
struct BodyState;

// A collision shape, shared by the bodies made with it.
class Collision {
 public:
  explicit Collision(std::unique_ptr<Shape> State);
  ~Collision();
  Collision(const Collision&) = delete;
  Collision& operator=(const Collision&) = delete;

  Shape& State() const { return *m_State; }

 private:
  std::unique_ptr<Shape> m_State;
};

// A box of the given extents centred on the body's origin. Extents below a thousandth are raised
// to it (a flat box still collides).
std::shared_ptr<Collision> CreateBox(const Vec3& Size);

// A static triangle mesh built face by face.
class TreeCollisionBuilder {
 public:
  TreeCollisionBuilder();
  ~TreeCollisionBuilder();
  TreeCollisionBuilder(const TreeCollisionBuilder&) = delete;
  TreeCollisionBuilder& operator=(const TreeCollisionBuilder&) = delete;

  // VertexCount positions (three floats each) Stride bytes apart, one convex polygon fanned into
  // triangles; fewer than 3 vertices or a stride below 12 bytes add nothing. The attribute is kept
  // per face for the caller's own use.
  void AddFace(std::int32_t VertexCount, const float* Vertices, std::int32_t Stride,
               std::int32_t FaceAttribute);
  std::int32_t FaceCount() const;
  // The mesh; Optimize builds its bounding-volume tree quantised. Null without any face.
  std::shared_ptr<Collision> End(bool Optimize);

 private:
  struct Faces;
  std::unique_ptr<Faces> m_Faces;
};

using ForceAndTorqueCallback = void (*)(Body& Body);

class World {
 public:
  static constexpr float kSecondsPerUpdate = 0.02f;
  static constexpr std::int32_t kSubSteps = 16;

  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Bodies that leave the box stop moving (the library's default box: +-100 on every axis).
  void SetSize(const Vec3& Min, const Vec3& Max);
  // TimeStep x kSecondsPerUpdate of simulated time, in fixed sub-steps; the force callbacks run
  // before each sub-step, on the calling thread.
  void Update(float TimeStep);
  // Calls of Update so far.
  std::uint64_t Updates() const { return m_Updates; }
  std::int32_t BodyCount() const;

  WorldState& State() const { return *m_State; }

 private:
  std::unique_ptr<WorldState> m_State;
  std::uint64_t m_Updates = 0;
};

class Body {
 public:
  // Static (mass 0) at the identity until given a mass.
  static std::unique_ptr<Body> Create(World& World, std::shared_ptr<Collision> Collision);
  // Leaves the world with every joint attached to it.
  ~Body();
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Mass 0 makes the body static again. Inertia is the diagonal in the body's own axes.
  void SetMassMatrix(float Mass, float Ixx, float Iyy, float Izz);
  void GetMassMatrix(float& Mass, float& Ixx, float& Iyy, float& Izz) const;
  void SetForceAndTorqueCallback(ForceAndTorqueCallback Callback);
  ForceAndTorqueCallback GetForceAndTorqueCallback() const;

  Matrix GetMatrix() const;
  // Also wakes the body.
  void SetMatrix(const Matrix& Value);

  // Only inside the force callback: what this sub-step applies, reset before the next one.
  void AddForce(const Vec3& Force);
  void AddTorque(const Vec3& Torque);
  // Changes the velocity of the body's point Point (world space) by DeltaVelocity: the impulse
  // that does exactly that, applied there.
  void AddImpulse(const Vec3& DeltaVelocity, const Vec3& Point);

  // On by default: a body that has stayed nearly still for a while sleeps (no callback, no motion)
  // until touched, moved or given an impulse.
  void SetAutoSleep(bool Value);

  Vec3 Velocity() const;
  Vec3 Omega() const;
  // Still simulated: inside the world's size and not frozen by leaving it.
  bool Active() const;

  void* UserData() const { return m_UserData; }
  void SetUserData(void* Value) { m_UserData = Value; }

  BodyState& State() const { return *m_State; }
  World& Owner() const { return m_World; }

 private:
  Body(World& World, std::shared_ptr<Collision> Collision);

  World& m_World;
  std::unique_ptr<BodyState> m_State;
  void* m_UserData = nullptr;
};

// Joints link a child to its parent at a frame given in world space with the bodies where they
// are at creation. Angles are the child's rotation relative to the parent, right-handed about the
// frame's axes, 0 where the joint was made.
class Joint {
 public:
  virtual ~Joint();
  Body& Child() const { return m_Child; }
  Body& Parent() const { return m_Parent; }

 protected:
  Joint(Body& Child, Body& Parent) : m_Child(Child), m_Parent(Parent) {}

 private:
  Body& m_Child;
  Body& m_Parent;
};

// Twist about the frame's z axis (the pin), a cone around it for the child's swing.
class BallAndSocket : public Joint {
 public:
  using Joint::Joint;
  virtual void SetConeAngle(float Angle) = 0;
  virtual void SetTwistAngle(float Min, float Max) = 0;
};

// Turns about the frame's z axis (the pin) only.
class Hinge : public Joint {
 public:
  using Joint::Joint;
  virtual void EnableLimits(bool Value) = 0;
  virtual void SetLimits(float Min, float Max) = 0;
  virtual float Angle() const = 0;
};

// No translation; rotation about the frame's x, y and z axes within the angular limits.
class Joint6DOF : public Joint {
 public:
  using Joint::Joint;
  virtual void SetAngularLimits(const Vec3& Min, const Vec3& Max) = 0;
};

// The joints belong to the bodies: the references stay valid while both bodies live.
BallAndSocket& CreateBallAndSocket(const Matrix& PinAndPivot, Body& Child, Body& Parent);
Hinge& CreateHinge(const Matrix& PinAndPivot, Body& Child, Body& Parent);
Joint6DOF& CreateJoint6DOF(const Matrix& ChildFrame, const Matrix& ParentFrame, Body& Child,
                           Body& Parent);

}  // namespace physics
