// Keyboard and mouse devices shaped after DirectInput 8: a device is created on the system
// keyboard or mouse, given a data format and a cooperative level on a window, acquired, polled
// and read. Foreground devices lose their acquisition when the window loses the focus; reads
// then fail with InputLost (once) or NotAcquired until the device is acquired again, which only
// succeeds while the window is in the foreground. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/os/Window.h"

namespace input {

using Result = std::int32_t;

constexpr Result Ok = 0;
constexpr Result NoEffect = 1;  // success: the device needs no polling
constexpr Result InputLost = static_cast<Result>(0x8007001Eu);
constexpr Result NotAcquired = static_cast<Result>(0x8007000Cu);
constexpr Result OtherAppHasPriority = static_cast<Result>(0x80070005u);
constexpr Result InvalidParam = static_cast<Result>(0x80070057u);
constexpr Result DeviceNotRegistered = static_cast<Result>(0x80040154u);
constexpr Result Unavailable = static_cast<Result>(0x80004005u);

constexpr bool Succeeded(Result R) { return R >= 0; }
constexpr bool Failed(Result R) { return R < 0; }

constexpr std::uint32_t kVersion = 0x0800;

enum class DeviceKind { SysKeyboard, SysMouse };
// The layout a device's state is read in: 256 key bytes, or the 16-byte mouse record.
enum class DataFormat { Keyboard, Mouse };

namespace coop {
constexpr std::uint32_t Exclusive = 0x01;
constexpr std::uint32_t NonExclusive = 0x02;
constexpr std::uint32_t Foreground = 0x04;
constexpr std::uint32_t Background = 0x08;
constexpr std::uint32_t NoWinKey = 0x10;
}  // namespace coop

// One byte per scan code; bit 7 set while the key is held.
using KeyboardState = std::array<std::uint8_t, 256>;

// Motion and wheel since the previous read (120 wheel units per notch); button bytes have bit 7
// set while held (0 left, 1 right, 2 middle, 3 the first extra button).
struct MouseState {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Z = 0;
  std::array<std::uint8_t, 4> Buttons{};
  bool operator==(const MouseState&) const = default;
};
static_assert(sizeof(MouseState) == 16);

constexpr std::int32_t kWheelNotch = 120;

class Device {
 public:
  explicit Device(DeviceKind Kind);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  DeviceKind Kind() const { return m_Kind; }

  // The format must suit the device (keyboard or mouse); not while acquired.
  Result SetDataFormat(DataFormat Format);
  // Exactly one of Exclusive/NonExclusive and one of Foreground/Background; the window must exist.
  Result SetCooperativeLevel(os::WindowHandle Window, std::uint32_t Flags);
  // Ok, or NoEffect when already acquired; OtherAppHasPriority while a foreground device's window
  // is not in the foreground; InvalidParam before the format and level are set.
  Result Acquire();
  Result Unacquire();
  // NoEffect while acquired (keyboard and mouse deliver without polling); the read errors else.
  Result Poll();
  // Size must be the format's size (256 or 16).
  Result GetDeviceState(std::uint32_t Size, void* Data);

 private:
  // A foreground device loses its input with the focus, even if the focus came back since.
  bool LostInput() const;
  Result CheckAcquired();

  DeviceKind m_Kind;
  bool m_HasFormat = false;
  os::WindowHandle m_Window = os::kNoWindow;
  std::uint32_t m_Flags = 0;
  bool m_Acquired = false;
  bool m_Lost = false;  // lost since the last acquisition and not yet reported
  const void* m_SourceAtAcquire = nullptr;
  std::uint32_t m_FocusLossesAtAcquire = 0;
};

class DirectInput {
 public:
  // Fails with Unavailable when no input system exists and InvalidParam for another version.
  static Result Create(std::uint32_t Version, std::unique_ptr<DirectInput>& Out);

  // DeviceNotRegistered when the system has no such device.
  Result CreateDevice(DeviceKind Kind, std::unique_ptr<Device>& Out);

 private:
  DirectInput() = default;
};

// The cursor in screen coordinates, from the same source as the devices; false when unknown.
bool GetCursorPos(int& X, int& Y);

}  // namespace input
