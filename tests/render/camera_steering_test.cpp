// Camera steering driven by the synthetic keyboard and mouse through a hand-ticked timer: mouse
// turning with its pitch limits, the three drag modes, and keyboard movement in both modes.
#include <cmath>
#include <initializer_list>
#include <vector>

#include "tests/render/camera_support.h"

namespace {

using camera_test::CameraTest;
using camera_test::ExpectVec;
using camera_test::kPoleLimit;
using camera_test::Minus;

TEST_F(CameraTest, MouseTurnsTheViewAroundTheEyeWhenSteeringIsOn) {
  m_Cam->SetView({1, 2, 3}, {11, 2, 3}, {0, 1, 0});
  m_Cam->SetUpdateDir(true);
  MoveMouse(10, 0);  // heading −0.1
  EXPECT_NEAR(m_Cam->AngH(), -0.1f, 1e-5);
  ExpectVec(Pos(), {1, 2, 3});
  ExpectVec(Target(), {1 + 10 * std::cos(-0.1f), 2, 3 + 10 * std::sin(-0.1f)});
  ExpectVec(*m_Cam->Up(), {0, 1, 0});

  m_Cam->SetView({0, 0, 0}, {10, 0, 0}, {0, 1, 0});
  m_Cam->SetSensitivity(2);
  MoveMouse(0, 10);  // pitch −0.2: the mouse pulled towards the user looks down
  EXPECT_NEAR(m_Cam->AngV(), -0.2f, 1e-5);
  ExpectVec(Target(), {10 * std::cos(0.2f), -10 * std::sin(0.2f), 0});
  ExpectVec(*m_Cam->Up(), {std::sin(0.2f), std::cos(0.2f), 0});
}

TEST_F(CameraTest, MouseLeavesTheCameraAloneWhenSteeringIsOff) {
  m_Cam->SetView({0, 0, 0}, {10, 0, 0}, {0, 1, 0});
  MoveMouse(30, -20);
  ExpectVec(Pos(), {0, 0, 0});
  ExpectVec(Target(), {10, 0, 0});
  ExpectVec(*m_Cam->Up(), {0, 1, 0});
}

TEST_F(CameraTest, TurningClampsThePitchToTheLimitsAndShortOfThePoles) {
  const struct {
    const char* Name;
    TVzVec3 Target;
    float MinAngV, MaxAngV;
    int Dy;
    float Expected;
  } cases[] = {
      {"straight above, limit beyond the pole", {0, 10, 0}, -3.0f, 3.0f, -10, kPoleLimit},
      {"straight below, limit beyond the pole", {0, -10, 0}, -3.0f, 3.0f, 10, -kPoleLimit},
      {"default limits are narrowed", {10, 0, 0}, -1.5307963f, 1.5307963f, -300, kPoleLimit},
      {"upper limit", {10, 0, 0}, -0.3f, 0.5f, -100, 0.5f},
      {"lower limit", {10, 0, 0}, -0.3f, 0.5f, 100, -0.3f},
      {"within the limits", {10, 0, 0}, -0.3f, 0.5f, -20, 0.2f},
  };
  m_Cam->SetUpdateDir(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Cam->SetView({0, 0, 0}, c.Target, {0, 1, 0});
    m_Cam->SetMinAngV(c.MinAngV);
    m_Cam->SetMaxAngV(c.MaxAngV);
    MoveMouse(0, c.Dy);
    EXPECT_NEAR(m_Cam->AngV(), c.Expected, 1e-5);
    const TVzVec3 view = Minus(Target(), Pos());
    EXPECT_NEAR(VzVec3Length(view), 10, 1e-4) << "turning changed the distance";
    EXPECT_NEAR(view.y, 10 * std::sin(c.Expected), 1e-4);
  }
}

TEST_F(CameraTest, DragPosOrbitsThePositionAroundAFixedTarget) {
  m_Cam->SetView({-10, 0, 0}, {0, 0, 0}, {0, 1, 0});
  m_Cam->SetUpdateDir(true);
  m_Cam->SetDragMode(cdDragPos);
  MoveMouse(10, -20);  // heading −0.1, pitch +0.2
  ExpectVec(Target(), {0, 0, 0});
  const float h = -0.1f, v = 0.2f;
  ExpectVec(Pos(),
            {-10 * std::cos(h) * std::cos(v), -10 * std::sin(v), -10 * std::sin(h) * std::cos(v)});
  for (int i = 0; i < 5; ++i) {
    MoveMouse(7, 3);
    EXPECT_NEAR(VzVec3Length(Pos()), 10, 1e-4) << "left the sphere around the target";
    ExpectVec(Target(), {0, 0, 0});
  }
}

TEST_F(CameraTest, StrafeSlidesPositionAndTargetAcrossTheView) {
  m_Cam->SetView({0, 0, 0}, {10, 0, 0}, {0, 2, 0});
  m_Cam->SetDragMode(cdStrafe);
  m_Cam->SetStrafeSpeed(0.5f);
  // Without turning: f = +x, s = f × up = +z, u' = s × f = +y. Each slide is a normalised axis
  // (one estimate) times the mouse's distance times the speed.
  MoveMouse(4, 2);
  ExpectVec(Pos(), {0, 1, 2}, EstimateTol(2.0));
  ExpectVec(Target(), {10, 1, 2}, EstimateTol(2.0));
  ExpectVec(*m_Cam->Up(), {0, 2, 0});

  // With turning the position first orbits the target, then both slide.
  m_Cam->SetView({0, 0, 0}, {10, 0, 0}, {0, 1, 0});
  m_Cam->SetUpdateDir(true);
  MoveMouse(10, 0);
  const float h = -0.1f;
  const TVzVec3 slide = {-std::sin(h) * 5, 0, std::cos(h) * 5};  // s = (−sin h, 0, cos h)
  ExpectVec(Target(), {10 + slide.x, 0, slide.z}, EstimateTol(5.0));
  ExpectVec(Pos(), {10 - 10 * std::cos(h) + slide.x, 0, -10 * std::sin(h) + slide.z},
            EstimateTol(5.0));
}

TEST_F(CameraTest, HeldKeysMoveByTheSpeedAlongTheirDirections) {
  const std::uint8_t W = input::key::W, S = input::key::S, A = input::key::A, D = input::key::D;
  const float r = 1.41421356f;
  const struct {
    const char* Name;
    TVzCameraMode Mode;
    std::vector<std::uint8_t> Keys;
    TVzVec3 Moved;
  } cases[] = {
      // Looking at (3, 4, 0) from the origin: heading 0, pitch asin 0.8.
      {"forward follows the pitch", cmFree, {W}, {1.2f, 1.6f, 0}},
      {"forward stays level", cmHorizontal, {W}, {2, 0, 0}},
      {"backward follows the pitch", cmFree, {S}, {-1.2f, -1.6f, 0}},
      {"backward stays level", cmHorizontal, {S}, {-2, 0, 0}},
      {"left", cmFree, {A}, {0, 0, 2}},
      {"right", cmHorizontal, {D}, {0, 0, -2}},
      {"forward and right are normalised", cmHorizontal, {W, D}, {r, 0, -r}},
      {"forward and backward cancel", cmHorizontal, {W, S}, {0, 0, 0}},
      {"forward and backward cancel with pitch", cmFree, {W, S}, {0, 0, 0}},
      {"left and right cancel", cmFree, {A, D}, {0, 0, 0}},
      {"no key", cmFree, {}, {0, 0, 0}},
  };
  // A step is the speed times a normalised direction (one estimate). With pitch, the direction
  // is rebuilt from the pitch's arcsine of a normalised y, which errs by the bound times
  // tan(pitch) = 4 / 3 and turns the step by that angle.
  const float speed = 2, pitchTan = 4.0f / 3.0f;
  const float stepTol = EstimateTol(speed * (1 + pitchTan));
  m_Cam->SetUpdatePos(true);
  m_Cam->SetSpeed(speed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Cam->SetView({0, 0, 0}, {3, 4, 0}, {0, 1, 0});
    m_Cam->SetMode(c.Mode);
    for (std::uint8_t key : c.Keys) m_Synth.PressKey(key);
    Tick();
    m_Cam->Update();
    for (std::uint8_t key : c.Keys) m_Synth.ReleaseKey(key);
    Tick();
    ExpectVec(Pos(), c.Moved, stepTol);
    ExpectVec(Minus(Target(), Pos()), {3, 4, 0});
  }
}

TEST_F(CameraTest, MovementKeysCanBeRemappedAndStayStillWhenUpdatePosIsOff) {
  m_Cam->SetView({0, 0, 0}, {0, 0, 5}, {0, 1, 0});  // heading π/2: forward is +z
  UpdateHolding({input::key::W});
  ExpectVec(Pos(), {0, 0, 0});
  ExpectVec(Target(), {0, 0, 5});

  m_Cam->SetUpdatePos(true);
  m_Cam->SetBtnForward(input::key::Up);
  UpdateHolding({input::key::W});
  ExpectVec(Pos(), {0, 0, 0});
  UpdateHolding({input::key::Up});
  ExpectVec(Pos(), {0, 0, 1}, EstimateTol(1.0));  // a unit step, normalised
  ExpectVec(Target(), {0, 0, 6}, EstimateTol(1.0));
}

}  // namespace
