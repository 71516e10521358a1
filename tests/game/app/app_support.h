// Fixture of the application tests: the real game on the real pack (tests/game/game_support.h),
// started and in its menu before each test, its frames saved beside the test program.
#pragma once

#include <string>

#include "tests/game/game_support.h"

namespace game_app_test {

using game_test::ExpectNoLevel;
using game_test::TFrame;

constexpr std::uint8_t kEscape = 1;

class GameAppTest : public game_test::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartGame();
  }

  // Many updates in one tick: one render at the end.
  void Skip(std::uint32_t Milliseconds) {
    m_Clock->Advance(Milliseconds / 1000.0);
    m_App->Tmr()->OnTimer();
  }

  // The cursor at back-buffer pixel (X, Y) of the 1024 × 768 window, then a left click.
  void ClickAt(int X, int Y) {
    const os::Rect client = os::GetClientScreenRect(m_App->Handle());
    m_Synth.SetCursorPos(client.Left + X, client.Top + Y);
    m_Synth.PressButton(0);
    Update();
    m_Synth.ReleaseButton(0);
    Update();
  }

  // The current state's frame drawn as OnRender draws it, read back before it is presented, and
  // saved as Name beside the test program. False when it cannot be read or written.
  bool SaveFrame(const std::string& Name) {
    DrawFrame();
    return SaveBackBuffer(std::string(VZ_TEST_DATA_DIR) + "/" + Name);
  }
};

}  // namespace game_app_test
