// Bullet behind the physics layer: the states its public classes point to, and the conversions
// between the engine's row-vector matrices and Bullet's transforms.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/physics/Physics.h"

namespace physics {

struct Shape {
  std::unique_ptr<btCollisionShape> Bullet;
  std::unique_ptr<btTriangleMesh> Triangles;  // a tree's faces, which its shape reads
  std::vector<std::int32_t> FaceAttributes;
  float Thickness = 0;  // a box's smallest extent, for continuous collision
};

struct BodyState {
  Body* Owner = nullptr;
  WorldState* World = nullptr;        // null once the world has gone
  std::shared_ptr<Collision> Shared;  // kept while the body lives
  std::unique_ptr<btRigidBody> Rigid;
  ForceAndTorqueCallback Callback = nullptr;
  float Mass = 0;
  btVector3 Inertia{0, 0, 0};
};

struct JointState {
  std::unique_ptr<Joint> Owned;
  btTypedConstraint* Constraint = nullptr;  // part of the joint
};

struct WorldState {
  btDefaultCollisionConfiguration Configuration;
  btCollisionDispatcher Dispatcher{&Configuration};
  btDbvtBroadphase Broadphase;
  btSequentialImpulseConstraintSolver Solver;
  btDiscreteDynamicsWorld Dynamics{&Dispatcher, &Broadphase, &Solver, &Configuration};
  btVector3 SizeMin{-100, -100, -100}, SizeMax{100, 100, 100};
  std::vector<BodyState*> Bodies;
  std::vector<JointState> Joints;

  void AddJoint(std::unique_ptr<Joint> Joint, btTypedConstraint& Constraint);
  void RemoveJointsOf(const Body& Body);
  void RemoveBody(BodyState& Body);
};

btTransform ToBullet(const Matrix& M);
Matrix FromBullet(const btTransform& T);
inline btVector3 ToBullet(const Vec3& V) { return {V.x, V.y, V.z}; }
inline Vec3 FromBullet(const btVector3& V) {
  return {static_cast<float>(V.x()), static_cast<float>(V.y()), static_cast<float>(V.z())};
}

}  // namespace physics
