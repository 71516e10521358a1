// A scripted keyboard and mouse that replaces the system devices while it lives, for tests and
// the headless play harness. It changes what the devices read, nothing more: readings still
// happen when the devices are read, so the engine sees the changes on its next poll. Focus and
// typed text go through the os layer as the window system's would. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/input/DirectInput.h"
#include "platform/os/Window.h"

namespace input {

class SyntheticInput {
 public:
  // Takes over from the system devices (or an earlier synthetic source, restored on destruction).
  SyntheticInput();
  ~SyntheticInput();
  SyntheticInput(const SyntheticInput&) = delete;
  SyntheticInput& operator=(const SyntheticInput&) = delete;

  void PressKey(std::uint8_t ScanCode);
  void ReleaseKey(std::uint8_t ScanCode);
  bool KeyHeld(std::uint8_t ScanCode) const;

  // Relative motion, as a mouse reports it; the cursor follows.
  void MoveMouse(int DeltaX, int DeltaY);
  // Places the cursor (screen coordinates) without reporting motion.
  void SetCursorPos(int X, int Y);
  // Positive turns away from the user; each notch is kWheelNotch units.
  void TurnWheel(int Notches);
  // Buttons 0 to 3; others are ignored.
  void PressButton(std::uint8_t Button);
  void ReleaseButton(std::uint8_t Button);

  // The application's window gains or loses the focus, as when the user switches applications.
  void SetFocus(os::WindowHandle Window, bool Focused);
  // UTF-8 text typed into the window; it arrives as character messages of the os queue.
  void TypeText(os::WindowHandle Window, std::string_view Text);

  // Which parts of the input system exist (all by default); affects creation only.
  void SetInputSystemPresent(bool Present);
  void SetDevicePresent(DeviceKind Kind, bool Present);

 private:
  class State;
  std::unique_ptr<State> m_State;
};

}  // namespace input
