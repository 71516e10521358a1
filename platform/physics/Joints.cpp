// The three joint kinds on Bullet's cone-twist, hinge and six-degree (spring 2) constraints. The
// parent is Bullet's body A and the child body B, so the library's relative angles are the
// child's rotation relative to the parent.
#include <algorithm>
#include <memory>

#include "platform/physics/Physics.h"
#include "platform/physics/detail/BulletState.h"

namespace physics {

namespace {

btRigidBody& Rigid(const Body& Body) { return *Body.State().Rigid; }

// A world frame in the body's own space.
btTransform LocalFrame(const Body& Body, const btTransform& WorldFrame) {
  return Rigid(Body).getWorldTransform().inverse() * WorldFrame;
}

WorldState& SharedWorld(Body& Child, Body& Parent) {
  // Both bodies were made in one world; a joint across worlds would tie two solvers together.
  return *Child.State().World;
}

// The same frame with its z axis (the pin) first: Bullet twists about x.
btTransform PinFirst(const btTransform& Frame) {
  const btMatrix3x3& b = Frame.getBasis();
  const btVector3 x = b.getColumn(0), y = b.getColumn(1), z = b.getColumn(2);
  const btMatrix3x3 turned(z.x(), x.x(), y.x(), z.y(), x.y(), y.y(), z.z(), x.z(), y.z());
  return btTransform(turned, Frame.getOrigin());
}

class BulletBallAndSocket : public BallAndSocket {
 public:
  BulletBallAndSocket(const btTransform& Frame, Body& Child, Body& Parent)
      : BallAndSocket(Child, Parent),
        m_ChildFrame(LocalFrame(Child, PinFirst(Frame))),
        m_Constraint(Rigid(Parent), Rigid(Child), LocalFrame(Parent, PinFirst(Frame)),
                     m_ChildFrame) {
    Apply();
  }
  btTypedConstraint& Constraint() { return m_Constraint; }

  void SetConeAngle(float Angle) override {
    m_Cone = std::max(Angle, 0.0f);
    Apply();
  }
  void SetTwistAngle(float Min, float Max) override {
    m_TwistMin = std::min(Min, Max);
    m_TwistMax = std::max(Min, Max);
    Apply();
  }

 private:
  // Bullet's twist range is symmetric: the child's frame is turned back by the range's centre,
  // so the symmetric range around it is the one asked for.
  void Apply() {
    const float centre = 0.5f * (m_TwistMin + m_TwistMax);
    const float half = 0.5f * (m_TwistMax - m_TwistMin);
    const btTransform turn(btQuaternion(btVector3(1, 0, 0), -centre));
    m_Constraint.setFrames(m_Constraint.getAFrame(), m_ChildFrame * turn);
    m_Constraint.setLimit(m_Cone, m_Cone, half);
  }

  btTransform m_ChildFrame;
  btConeTwistConstraint m_Constraint;
  float m_Cone = SIMD_PI;
  float m_TwistMin = -SIMD_PI, m_TwistMax = SIMD_PI;
};

class BulletHinge : public Hinge {
 public:
  // Measured from the parent's frame: the angle is the child's turn relative to the parent.
  BulletHinge(const btTransform& Frame, Body& Child, Body& Parent)
      : Hinge(Child, Parent),
        m_Constraint(Rigid(Parent), Rigid(Child), LocalFrame(Parent, Frame),
                     LocalFrame(Child, Frame), true) {
    Apply();
  }
  btTypedConstraint& Constraint() { return m_Constraint; }

  void EnableLimits(bool Value) override {
    m_Limited = Value;
    Apply();
  }
  void SetLimits(float Min, float Max) override {
    m_Min = std::min(Min, Max);
    m_Max = std::max(Min, Max);
    Apply();
  }
  float Angle() const override {
    return static_cast<float>(const_cast<btHingeConstraint&>(m_Constraint).getHingeAngle());
  }

 private:
  void Apply() {
    // A lower limit above the upper one frees the hinge.
    // Hard limits (softness 1) rather than the library's slightly soft default.
    if (m_Limited)
      m_Constraint.setLimit(m_Min, m_Max, 1.0f);
    else
      m_Constraint.setLimit(1, -1);
  }

  btHingeConstraint m_Constraint;
  bool m_Limited = false;
  float m_Min = 0, m_Max = 0;
};

class BulletJoint6DOF : public Joint6DOF {
 public:
  BulletJoint6DOF(const btTransform& ChildFrame, const btTransform& ParentFrame, Body& Child,
                  Body& Parent)
      : Joint6DOF(Child, Parent),
        m_Constraint(Rigid(Parent), Rigid(Child), LocalFrame(Parent, ParentFrame),
                     LocalFrame(Child, ChildFrame), RO_XYZ) {
    m_Constraint.setLinearLowerLimit(btVector3(0, 0, 0));
    m_Constraint.setLinearUpperLimit(btVector3(0, 0, 0));
    SetAngularLimits({0, 0, 0}, {0, 0, 0});
  }
  btTypedConstraint& Constraint() { return m_Constraint; }

  // The library measures the parent's turn relative to the child here: the limits are mirrored.
  void SetAngularLimits(const Vec3& Min, const Vec3& Max) override {
    m_Constraint.setAngularLowerLimit(btVector3(-Max.x, -Max.y, -Max.z));
    m_Constraint.setAngularUpperLimit(btVector3(-Min.x, -Min.y, -Min.z));
  }

 private:
  btGeneric6DofSpring2Constraint m_Constraint;
};

template <class TJoint>
TJoint& Register(std::unique_ptr<TJoint> Joint, WorldState& World) {
  TJoint& joint = *Joint;
  btTypedConstraint& constraint = joint.Constraint();
  World.AddJoint(std::move(Joint), constraint);
  return joint;
}

}  // namespace

Joint::~Joint() = default;

BallAndSocket& CreateBallAndSocket(const Matrix& PinAndPivot, Body& Child, Body& Parent) {
  auto joint = std::make_unique<BulletBallAndSocket>(ToBullet(PinAndPivot), Child, Parent);
  return Register(std::move(joint), SharedWorld(Child, Parent));
}

Hinge& CreateHinge(const Matrix& PinAndPivot, Body& Child, Body& Parent) {
  auto joint = std::make_unique<BulletHinge>(ToBullet(PinAndPivot), Child, Parent);
  return Register(std::move(joint), SharedWorld(Child, Parent));
}

Joint6DOF& CreateJoint6DOF(const Matrix& ChildFrame, const Matrix& ParentFrame, Body& Child,
                           Body& Parent) {
  auto joint =
      std::make_unique<BulletJoint6DOF>(ToBullet(ChildFrame), ToBullet(ParentFrame), Child, Parent);
  return Register(std::move(joint), SharedWorld(Child, Parent));
}

}  // namespace physics
