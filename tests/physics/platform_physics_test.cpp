// The physics layer on its own: the time step and the force callback, impulses at a point, the
// world's size, the level mesh, and the three joints' limits in the layer's angle convention
// (the child's right-handed turn relative to the parent about the frame's axes), measured here
// from the bodies' matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "engine/math/VzMath.h"
#include "platform/physics/Physics.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kG = 9.8f;

void Gravity(physics::Body& Body) {
  float mass, ixx, iyy, izz;
  Body.GetMassMatrix(mass, ixx, iyy, izz);
  Body.AddForce({0, -kG * mass, 0});
}

TVzMat ToMat(const physics::Matrix& M) {
  TVzMat out;
  static_assert(sizeof out == sizeof M.m);
  std::memcpy(&out, M.m, sizeof out);
  return out;
}

physics::Matrix At(float X, float Y, float Z) {
  physics::Matrix m = physics::IdentityMatrix();
  m.m[12] = X;
  m.m[13] = Y;
  m.m[14] = Z;
  return m;
}

std::unique_ptr<physics::Body> Box(physics::World& World, float Mass, const physics::Vec3& Size,
                                   const physics::Matrix& Matrix) {
  auto body = physics::Body::Create(World, physics::CreateBox(Size));
  const float ixx = Mass * (Size.y * Size.y + Size.z * Size.z) / 12;
  const float iyy = Mass * (Size.x * Size.x + Size.z * Size.z) / 12;
  const float izz = Mass * (Size.x * Size.x + Size.y * Size.y) / 12;
  body->SetMassMatrix(Mass, ixx, iyy, izz);
  body->SetMatrix(Matrix);
  return body;
}

// The right-handed angle of the child's turn relative to the parent about Axis (world space at
// creation, when both had the rotations Child0 and Parent0).
float RelativeTurn(const TVzMat& Child0, const TVzMat& Parent0, const TVzMat& Child,
                   const TVzMat& Parent, const TVzVec3& Axis) {
  auto rotation = [](TVzMat M) {
    M.e30 = M.e31 = M.e32 = 0;
    return M;
  };
  TVzMat p0Inv, pInv, rel0, rel, rel0Inv, delta;
  VzMatTranspose(p0Inv, rotation(Parent0));
  VzMatTranspose(pInv, rotation(Parent));
  VzMatMultiply(rel0, rotation(Child0), p0Inv);
  VzMatMultiply(rel, rotation(Child), pInv);
  VzMatTranspose(rel0Inv, rel0);
  VzMatMultiply(delta, rel0Inv, rel);
  TVzVec3 axis;
  VzVec3TransformNormal(axis, Axis, p0Inv);
  TVzQuat q;
  VzQuatRotationMatrix(q, delta);
  return 2 * std::atan2(q.x * axis.x + q.y * axis.y + q.z * axis.z, q.w);
}

// ---- Stepping ----------------------------------------------------------------------------------

TEST(PhysicsWorld, OneUpdateIsOneGameUpdateOfFreeFall) {
  physics::World world;
  auto body = Box(world, 2, {0.2f, 0.2f, 0.2f}, At(0, 50, 0));
  body->SetForceAndTorqueCallback(&Gravity);
  for (int i = 0; i < 50; ++i) world.Update(1.0f);
  EXPECT_EQ(world.Updates(), 50u);
  // Semi-implicit Euler over n sub-steps of h: v = g n h, drop = g h^2 n (n + 1) / 2. One second
  // is 50 updates of 20 ms.
  const double n = 50.0 * physics::World::kSubSteps;
  const double h = physics::World::kSecondsPerUpdate / physics::World::kSubSteps;
  const double drop = kG * h * h * n * (n + 1) / 2;
  const physics::Matrix m = body->GetMatrix();
  // Float sums over 200 sub-steps: a few parts in 10^5.
  EXPECT_NEAR(50 - m.m[13], drop, drop * 1e-4);
  EXPECT_NEAR(body->Velocity().y, -kG * n * h, kG * n * h * 1e-4);
  EXPECT_NEAR(m.m[12], 0, 1e-6);
}

TEST(PhysicsWorld, ForcesLastOneSubStepAndCallbacksRunOnTheSteppingThread) {
  static std::thread::id s_Caller;
  static int s_Calls;
  s_Calls = 0;
  physics::World world;
  auto body = Box(world, 1, {1, 1, 1}, At(0, 0, 0));
  body->SetForceAndTorqueCallback([](physics::Body& Body) {
    s_Caller = std::this_thread::get_id();
    ++s_Calls;
    if (s_Calls == 1) Body.AddForce({4, 0, 0});  // the first sub-step only
  });
  std::thread stepper([&] { world.Update(1.0f); });
  const std::thread::id stepperID = stepper.get_id();
  stepper.join();
  EXPECT_EQ(s_Calls, physics::World::kSubSteps);
  EXPECT_EQ(s_Caller, stepperID);
  const float h = physics::World::kSecondsPerUpdate / physics::World::kSubSteps;
  EXPECT_NEAR(body->Velocity().x, 4 * h, 1e-6);
}

TEST(PhysicsWorld, MassMatrixAndCallbackReadBack) {
  physics::World world;
  auto body = physics::Body::Create(world, physics::CreateBox({1, 1, 1}));
  float mass, ixx, iyy, izz;
  body->GetMassMatrix(mass, ixx, iyy, izz);
  EXPECT_EQ(mass, 0) << "a new body is static";
  body->SetMassMatrix(3, 0.5f, 0.25f, 0.125f);
  body->GetMassMatrix(mass, ixx, iyy, izz);
  EXPECT_EQ(mass, 3);
  EXPECT_EQ(ixx, 0.5f);
  EXPECT_EQ(iyy, 0.25f);
  EXPECT_EQ(izz, 0.125f);
  body->SetForceAndTorqueCallback(&Gravity);
  EXPECT_EQ(body->GetForceAndTorqueCallback(), &Gravity);
  EXPECT_EQ(physics::Body::Create(world, nullptr), nullptr);
}

TEST(PhysicsWorld, MatricesKeepTheRowVectorConvention) {
  physics::World world;
  auto body = physics::Body::Create(world, physics::CreateBox({1, 1, 1}));
  TVzMat turn;
  VzMatRotationY(turn, 0.7f);
  turn.e30 = 1;
  turn.e31 = 2;
  turn.e32 = 3;
  physics::Matrix m;
  std::memcpy(m.m, &turn, sizeof m.m);
  body->SetMatrix(m);
  const TVzMat back = ToMat(body->GetMatrix());
  const float* a = &turn.e00;
  const float* b = &back.e00;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(b[i], a[i], 1e-6f) << "element " << i;
}

TEST(PhysicsWorld, AnImpulseChangesThePointsVelocityByDeltaVelocity) {
  struct Case {
    const char* Name;
    physics::Vec3 Point;  // relative to the centre
  };
  const Case cases[] = {{"centre", {0, 0, 0}}, {"corner", {0.5f, 0.25f, -0.1f}}};
  for (const Case& c : cases) {
    physics::World world;
    auto body = Box(world, 4, {1, 0.5f, 0.2f}, At(1, 2, 3));
    const physics::Vec3 dv{0.3f, -1.0f, 2.0f};
    body->AddImpulse(dv, {1 + c.Point.x, 2 + c.Point.y, 3 + c.Point.z});
    const physics::Vec3 v = body->Velocity(), w = body->Omega();
    const physics::Vec3& r = c.Point;
    // v + w x r at the point.
    EXPECT_NEAR(v.x + w.y * r.z - w.z * r.y, dv.x, 1e-5f) << c.Name;
    EXPECT_NEAR(v.y + w.z * r.x - w.x * r.z, dv.y, 1e-5f) << c.Name;
    EXPECT_NEAR(v.z + w.x * r.y - w.y * r.x, dv.z, 1e-5f) << c.Name;
  }
}

TEST(PhysicsWorld, BodiesThatLeaveTheWorldStop) {
  physics::World world;
  world.SetSize({-5, -5, -5}, {5, 5, 5});
  auto body = Box(world, 1, {0.2f, 0.2f, 0.2f}, At(0, 0, 0));
  body->SetForceAndTorqueCallback(&Gravity);
  for (int i = 0; i < 100 && body->Active(); ++i) world.Update(1.0f);
  ASSERT_FALSE(body->Active());
  const float y = body->GetMatrix().m[13];
  EXPECT_LT(y, -5.0f);
  world.Update(1.0f);
  EXPECT_EQ(body->GetMatrix().m[13], y);
  EXPECT_EQ(body->Velocity().y, 0);
}

TEST(PhysicsWorld, ABoxComesToRestOnTheLevelMesh) {
  physics::World world;
  physics::TreeCollisionBuilder tree;
  const float quad[4][3] = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
  tree.AddFace(4, &quad[0][0], 12, 1);
  EXPECT_EQ(tree.FaceCount(), 2) << "a quad is two triangles";
  tree.AddFace(2, &quad[0][0], 12, 1);
  tree.AddFace(3, &quad[0][0], 8, 1);
  EXPECT_EQ(tree.FaceCount(), 2) << "fewer than three vertices or overlapping ones add nothing";
  auto level = physics::Body::Create(world, tree.End(true));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(tree.End(true), nullptr) << "a finished builder starts empty";
  auto box = Box(world, 1, {0.4f, 0.4f, 0.4f}, At(0, 2, 0));
  box->SetForceAndTorqueCallback(&Gravity);
  for (int i = 0; i < 250; ++i) world.Update(1.0f);
  // Resting on the floor: its centre half its height up, give or take the collision margin
  // (at most 0.04 units, the library's default).
  EXPECT_NEAR(box->GetMatrix().m[13], 0.2f, 0.04f);
  EXPECT_NEAR(box->Velocity().y, 0, 0.05f);
  EXPECT_EQ(world.BodyCount(), 2);
}

TEST(PhysicsWorld, FreeingABodyTakesItsJointsAndAWorldOutlivesNothing) {
  physics::World world;
  auto parent = Box(world, 1, {1, 1, 1}, At(0, 0, 0));
  auto child = Box(world, 1, {1, 1, 1}, At(0, 1, 0));
  physics::CreateHinge(At(0, 0.5f, 0), *child, *parent);
  physics::CreateBallAndSocket(At(0, 0.5f, 0), *child, *parent);
  parent.reset();
  EXPECT_EQ(world.BodyCount(), 1);
  child->SetForceAndTorqueCallback(&Gravity);
  world.Update(1.0f);  // the joints went with the parent: the child falls freely
  EXPECT_LT(child->Velocity().y, 0);
  {
    physics::World other;
    auto orphan = Box(other, 1, {1, 1, 1}, At(0, 0, 0));
    auto last = Box(other, 1, {1, 1, 1}, At(0, 1, 0));
    physics::CreateHinge(At(0, 0.5f, 0), *last, *orphan);
    // The world goes first here: the bodies stay valid outside it.
    std::unique_ptr<physics::World> gone = std::make_unique<physics::World>();
    auto stray = Box(*gone, 1, {1, 1, 1}, At(0, 0, 0));
    gone.reset();
    EXPECT_FALSE(stray->Active());
    EXPECT_EQ(stray->GetMatrix().m[13], 0);
  }
}

// ---- Joint limits ------------------------------------------------------------------------------

// A static parent and a child box hanging off a joint at the origin, turned by a steady torque.
class JointLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Parent = physics::Body::Create(m_World, physics::CreateBox({0.5f, 0.5f, 0.5f}));
    m_Parent->SetMatrix(At(0, 0.5f, 0));
    m_Child = Box(m_World, 1, {0.3f, 0.3f, 0.3f}, At(0, -0.5f, 0));
    m_Child->SetAutoSleep(false);  // it rests at a limit between torques
    m_Child0 = ToMat(m_Child->GetMatrix());
    m_Parent0 = ToMat(m_Parent->GetMatrix());
    s_Torque = {};
    m_Child->SetForceAndTorqueCallback([](physics::Body& Body) { Body.AddTorque(s_Torque); });
  }

  // The joint frame: (0, 0, 1) turned toward Pin, at the origin.
  static physics::Matrix Frame(const TVzVec3& Pin) {
    TVzQuat q;
    VzQuatFromTo(q, {0, 0, 1}, Pin);
    TVzMat m;
    VzMatRotationQuat(m, q);
    physics::Matrix out;
    std::memcpy(out.m, &m, sizeof out.m);
    return out;
  }

  // The child's turn about Axis after a second of Torque.
  float TurnUnder(const physics::Vec3& Torque, const TVzVec3& Axis) {
    s_Torque = Torque;
    for (int i = 0; i < 50; ++i) m_World.Update(1.0f);
    return RelativeTurn(m_Child0, m_Parent0, ToMat(m_Child->GetMatrix()),
                        ToMat(m_Parent->GetMatrix()), Axis);
  }

  // The solver pushes a violated limit back by a fraction of the error each sub-step; under a
  // steady load the angle settles a little past the limit. Two degrees cover the loads here.
  static constexpr float kLimitSlack = 0.035f;

  inline static physics::Vec3 s_Torque;
  physics::World m_World;
  std::unique_ptr<physics::Body> m_Parent, m_Child;
  TVzMat m_Child0{}, m_Parent0{};
};

TEST_F(JointLimits, AHingeTurnsAboutItsPinWithinItsLimits) {
  // Pin along x: the frame's z turned toward (1, 0, 0).
  physics::Hinge& hinge = physics::CreateHinge(Frame({1, 0, 0}), *m_Child, *m_Parent);
  hinge.EnableLimits(true);
  hinge.SetLimits(-kPi / 10, kPi / 5);
  const float up = TurnUnder({5, 0, 0}, {1, 0, 0});
  EXPECT_NEAR(up, kPi / 5, kLimitSlack) << "a positive torque about the pin turns positively";
  EXPECT_NEAR(hinge.Angle(), up, 1e-3f) << "the joint measures what the bodies show";
  const float down = TurnUnder({-5, 0, 0}, {1, 0, 0});
  EXPECT_NEAR(down, -kPi / 10, kLimitSlack);
  // Nothing turns about the other axes.
  EXPECT_NEAR(TurnUnder({0, 5, 5}, {0, 1, 0}), 0, kLimitSlack);
}

TEST_F(JointLimits, AnUnlimitedHingeTurnsPastWhereALimitWouldStop) {
  physics::Hinge& hinge = physics::CreateHinge(Frame({1, 0, 0}), *m_Child, *m_Parent);
  hinge.SetLimits(0, 0.1f);
  hinge.EnableLimits(false);
  // Hanging 0.5 below the pivot the child has an inertia of 0.265 about it: 0.5 turns it by
  // about 0.9 in a second.
  EXPECT_GT(TurnUnder({0.5f, 0, 0}, {1, 0, 0}), 0.3f);
}

TEST_F(JointLimits, ABallAndSocketKeepsAnAsymmetricTwistAndItsCone) {
  physics::BallAndSocket& joint =
      physics::CreateBallAndSocket(Frame({0, -1, 0}), *m_Child, *m_Parent);
  joint.SetConeAngle(0.2f * kPi);
  joint.SetTwistAngle(-0.3f * kPi, 0);
  // Twist about the pin (0, -1, 0).
  EXPECT_NEAR(TurnUnder({0, -0.5f, 0}, {0, -1, 0}), 0, kLimitSlack);
  EXPECT_NEAR(TurnUnder({0, 0.5f, 0}, {0, -1, 0}), -0.3f * kPi, kLimitSlack);
  // Swing: the child's axis stays inside the cone around the pin.
  s_Torque = {0.5f, 0, 0};
  for (int i = 0; i < 50; ++i) m_World.Update(1.0f);
  const TVzMat child = ToMat(m_Child->GetMatrix());
  const float swing = std::acos(std::clamp(child.e11, -1.0f, 1.0f));  // the child's -y vs the pin
  EXPECT_NEAR(swing, 0.2f * kPi, kLimitSlack);
}

TEST_F(JointLimits, ASixDegreeJointKeepsItsPivotAndAngularLimits) {
  physics::Joint6DOF& joint =
      physics::CreateJoint6DOF(Frame({1, 0, 0}), Frame({1, 0, 0}), *m_Child, *m_Parent);
  // The frame's axes: x = (0, -1, 0)... z = the pin (1, 0, 0); limit each about z.
  joint.SetAngularLimits({0, 0, -kPi / 10}, {0, 0, kPi / 4});
  EXPECT_NEAR(TurnUnder({5, 0, 0}, {1, 0, 0}), kPi / 4, kLimitSlack);
  EXPECT_NEAR(TurnUnder({-5, 0, 0}, {1, 0, 0}), -kPi / 10, kLimitSlack);
  // Locked about the other axes, and the pivot holds: the child's centre stays 0.5 from it.
  EXPECT_NEAR(TurnUnder({0, 5, 0}, {0, 1, 0}), 0, kLimitSlack);
  const physics::Matrix m = m_Child->GetMatrix();
  EXPECT_NEAR(std::hypot(m.m[12], m.m[13], m.m[14]), 0.5f, 0.01f);
}

}  // namespace
