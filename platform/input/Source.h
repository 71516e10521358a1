// Where the devices' readings come from: the system's devices, or a synthetic source that
// replaces them while it lives. Internal to the input layer.
#pragma once

#include <cstdint>

#include "platform/input/DirectInput.h"

namespace input::detail {

class Source {
 public:
  virtual ~Source() = default;

  virtual bool HasInputSystem() const = 0;
  virtual bool HasDevice(DeviceKind Kind) const = 0;
  // Counts focus losses of the application; a device acquired before the count moved has lost
  // its input even if the focus is back by the time it is read.
  virtual std::uint32_t FocusLosses() const = 0;
  virtual void ReadKeyboard(KeyboardState& Keys) = 0;
  // Motion and wheel since the previous call (which they are taken from), and the buttons.
  virtual void ReadMouse(MouseState& State) = 0;
  // Forgets what the device of this kind gathered before now: mouse motion, the wheel, presses
  // already released.
  virtual void DiscardEarlierInput(DeviceKind Kind) = 0;
  virtual bool CursorPos(int& X, int& Y) = 0;
};

Source& ActiveSource();
// Replaces the active source; nullptr returns to the system devices. Returns the previous one
// (nullptr for the system devices).
Source* SetActiveSource(Source* Replacement);

// The system devices' event watch lives while a device exists.
void AttachSystemDevices();
void DetachSystemDevices();

}  // namespace input::detail
