// Fixture of the camera tests: a core on a 320 × 240 windowed device whose timer ticks by hand,
// the synthetic keyboard and mouse in place of the devices, and the camera requested through the
// core.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/VzClock.h"
#include "engine/core/VzCore.h"
#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/io/VzInput.h"
#include "engine/render/VzCamera.h"
#include "platform/input/ScanCodes.h"
#include "platform/input/SyntheticInput.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"
#include "tests/common/estimate_bound.h"

namespace camera_test {

// π/2 − 0.1: the steepest pitch mouse turning reaches.
constexpr float kPoleLimit = 1.4707963f;

// Positions and directions that only float rounding separates from the expected ones: sums and
// sines of values up to about 10. The camera normalises through the math table's estimate; the
// tests of what passes through it give their tolerance from estimate_bound.h.
constexpr float kRoundingTol = 1e-5f;

inline void ExpectVec(const TVzVec3& Actual, const TVzVec3& Expected,
                      float Tolerance = kRoundingTol) {
  EXPECT_NEAR(Actual.x, Expected.x, Tolerance);
  EXPECT_NEAR(Actual.y, Expected.y, Tolerance);
  EXPECT_NEAR(Actual.z, Expected.z, Tolerance);
}

inline TVzVec3 Minus(const TVzVec3& A, const TVzVec3& B) {
  return {A.x - B.x, A.y - B.y, A.z - B.z};
}

class CameraTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kWidth = 320;
  static constexpr std::uint16_t kHeight = 240;

  void SetUp() override {
    os::SetMainThread();
    m_Core->Timer()->SetClock(m_Clock);
    m_Core->Timer()->SetMode(tmManual);
    TVzGraphicsInitParams& params = *m_Core->Graphics()->InitParams();
    params.m_Width = kWidth;
    params.m_Height = kHeight;
    params.m_FullScreen = false;
    ASSERT_EQ(m_Core->Initialize(), grOk);
    ASSERT_TRUE(m_Core->Input()->Initialized());
    ASSERT_EQ(m_Core->RequestMod(m_Cam), grOk);
    m_Core->Timer()->SetEnabled(true);
    Tick();  // the devices are acquired by their first read
  }

  void TearDown() override {
    if (m_Cam != nullptr) m_Core->ReleaseMod(m_Cam);
    m_Core.reset();
    os::Message message;
    while (os::PeekMessage(message, true)) os::DispatchMessage(message);
  }

  void Tick() {
    m_Clock->Advance(0.001);
    m_Core->Timer()->OnTimer();
  }

  // The mouse moves by (Dx, Dy) and the next tick reports it.
  void MoveMouse(int Dx, int Dy) {
    m_Synth.MoveMouse(Dx, Dy);
    Tick();
  }

  // Keys held for one update of the camera, then released.
  void UpdateHolding(std::initializer_list<std::uint8_t> Keys) {
    for (std::uint8_t key : Keys) m_Synth.PressKey(key);
    Tick();
    m_Cam->Update();
    for (std::uint8_t key : Keys) m_Synth.ReleaseKey(key);
    Tick();
  }

  TVzVec3 Pos() { return *m_Cam->Pos(); }
  TVzVec3 Target() { return *m_Cam->Target(); }

  input::SyntheticInput m_Synth;
  std::shared_ptr<TVzManualClock> m_Clock = std::make_shared<TVzManualClock>();
  std::unique_ptr<TVzCore> m_Core = std::make_unique<TVzCore>();
  TVzCamera* m_Cam = nullptr;
};

}  // namespace camera_test
