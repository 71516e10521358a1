// Camera: defaults, the view and projection it holds and computes, moving it, its view-space
// vectors, and the matrices it sends through the transforms.
#include <cmath>
#include <numbers>

#include "engine/graphics/VzTransforms.h"
#include "tests/common/gl_requirement.h"
#include "tests/render/camera_support.h"

namespace {

using camera_test::CameraTest;
using camera_test::ExpectVec;
using camera_test::Minus;

void ExpectMat(const TVzMat& Actual, const TVzMat& Expected) {
  const float* a = &Actual.e00;
  const float* e = &Expected.e00;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], e[i], 1e-5f * (1 + std::fabs(e[i]))) << i;
}

TEST_F(CameraTest, InitializeSetsTheDefaultsAndSubscribesToTheMouse) {
  ExpectVec(*m_Cam->Pos(), {0, 0, 0});
  ExpectVec(*m_Cam->Target(), {0, 0, 0});
  ExpectVec(*m_Cam->Up(), {0, 0, 0});
  EXPECT_EQ(m_Cam->AngH(), 0.0f);
  EXPECT_EQ(m_Cam->AngV(), 0.0f);
  EXPECT_FLOAT_EQ(m_Cam->MinAngV(), -1.5307963f);
  EXPECT_FLOAT_EQ(m_Cam->MaxAngV(), 1.5307963f);
  EXPECT_EQ(m_Cam->Speed(), 1.0f);
  EXPECT_EQ(m_Cam->Sensitivity(), 1.0f);
  EXPECT_FLOAT_EQ(m_Cam->StrafeSpeed(), 0.001f);
  EXPECT_FALSE(m_Cam->UpdatePos());
  EXPECT_FALSE(m_Cam->UpdateDir());
  EXPECT_EQ(m_Cam->BtnLeft(), input::key::A);
  EXPECT_EQ(m_Cam->BtnRight(), input::key::D);
  EXPECT_EQ(m_Cam->BtnForward(), input::key::W);
  EXPECT_EQ(m_Cam->BtnBackward(), input::key::S);
  EXPECT_EQ(m_Cam->Mode(), cmFree);
  EXPECT_EQ(m_Cam->DragMode(), cdDragDir);
  ASSERT_NE(m_Cam->PlugInput(), nullptr);
  EXPECT_TRUE(static_cast<bool>(m_Cam->PlugInput()->m_OnMouseMove));
}

TEST_F(CameraTest, ReleasingTheCameraReleasesItsInputPlug) {
  const int plugs = m_Core->Input()->Plugs().Count();
  ASSERT_EQ(m_Core->ReleaseMod(m_Cam), grOk);
  m_Cam = nullptr;
  EXPECT_EQ(m_Core->Input()->Plugs().Count(), plugs - 1);
  MoveMouse(5, 5);  // nothing may reach the released camera
}

TEST_F(CameraTest, DefaultPerspectiveFollowsTheBackBuffer) {
  VZ_REQUIRE_GL_CONTEXT();
  ASSERT_TRUE(m_Core->Graphics()->Initialized()) << "no graphics device";
  m_Cam->SetPerspective(1, 2, 3, 4);
  m_Cam->SetPerspective();
  EXPECT_FLOAT_EQ(m_Cam->FOV(), 0.7853982f);
  EXPECT_FLOAT_EQ(m_Cam->Aspect(), 320.0f / 240.0f);
  EXPECT_FLOAT_EQ(m_Cam->ZNear(), 0.1f);
  EXPECT_FLOAT_EQ(m_Cam->ZFar(), 1000.0f);
  TVzMat expected;
  VzMatPerspectiveFovLH(expected, std::numbers::pi_v<float> / 4, 320.0f / 240.0f, 0.1f, 1000.0f);
  ExpectMat(m_Cam->Proj(), expected);
}

TEST_F(CameraTest, ViewIsTheLookAtOfPositionTargetAndUp) {
  m_Cam->SetView(1, 2, 3, 4, 2, 7, 0, 1, 0);
  ExpectVec(*m_Cam->Pos(), {1, 2, 3});
  ExpectVec(*m_Cam->Target(), {4, 2, 7});
  ExpectVec(*m_Cam->Up(), {0, 1, 0});
  EXPECT_EQ(m_Cam->AngH(), 0.0f) << "SetView leaves the angles to the steering";
  TVzMat expected;
  VzMatLookAtLH(expected, {1, 2, 3}, {4, 2, 7}, {0, 1, 0});
  ExpectMat(m_Cam->View(), expected);
  // The target lies straight ahead in view space, 5 units away: along the normalised view axis
  // and through the divide by w, two estimates.
  TVzVec3 target;
  VzVec3TransformCoord(target, {4, 2, 7}, m_Cam->View());
  ExpectVec(target, {0, 0, 5}, EstimateTol(5.0, 2));
}

TEST_F(CameraTest, MoveToKeepsTheViewDirectionAndDistance) {
  m_Cam->SetView({1, 2, 3}, {4, 6, 3}, {0, 1, 0});
  m_Cam->MoveTo({-10, 0, 5});
  ExpectVec(Pos(), {-10, 0, 5});
  ExpectVec(Target(), {-7, 4, 5});
}

TEST_F(CameraTest, ViewSpaceVectorsAreUnitAndPerpendicular) {
  // Each vector's length is set by its last normalise: one estimate.
  const float unitTol = EstimateTol(1.0);
  m_Cam->SetView({0, 0, 0}, {0, 0, 10}, {0, 3, 0});
  TVzVec3 x, y, z;
  m_Cam->GetViewSpaceVectors(x, y, z);
  ExpectVec(z, {0, 0, 1}, unitTol);
  ExpectVec(x, {-1, 0, 0}, unitTol);  // z × up
  ExpectVec(y, {0, 1, 0}, unitTol);   // x × z

  m_Cam->SetView({1, 1, 1}, {4, 5, 1}, {0, 1, 0.2f});
  m_Cam->GetViewSpaceVectors(x, y, z);
  ExpectVec(z, {0.6f, 0.8f, 0}, unitTol);
  EXPECT_NEAR(VzVec3Length(x), 1, unitTol);
  EXPECT_NEAR(VzVec3Length(y), 1, unitTol);
  EXPECT_NEAR(VzVec3Dot(x, y), 0, 1e-3);
  EXPECT_NEAR(VzVec3Dot(x, z), 0, 1e-3);
  EXPECT_NEAR(VzVec3Dot(y, z), 0, 1e-3);
}

TEST_F(CameraTest, ApplyTransformsSendsViewAndProjectionToTheDevice) {
  VZ_REQUIRE_GL_CONTEXT();
  ASSERT_NE(m_Core->Graphics()->Device(), nullptr) << "no graphics device";
  m_Cam->SetView({0, 5, -10}, {0, 0, 0}, {0, 1, 0});
  m_Cam->SetPerspective();
  ASSERT_EQ(m_Cam->ApplyTransforms(), grOk);
  TVzTransforms& transforms = *m_Core->Graphics()->Transforms();
  ExpectMat(transforms.V(), m_Cam->View());
  ExpectMat(transforms.P(), m_Cam->Proj());
  // Through each normalised view axis twice: twice the bound times the eye's distance.
  ExpectVec(transforms.Vpos(), {0, 5, -10}, EstimateTol(std::sqrt(125.0), 2));
  // What the device holds, read back into the store.
  transforms.SetV(TVzMat{});
  transforms.SetP(TVzMat{});
  transforms.UpdateV();
  transforms.UpdateP();
  ExpectMat(transforms.V(), m_Cam->View());
  ExpectMat(transforms.P(), m_Cam->Proj());
}

}  // namespace
