/*
 * Implements the acquire-and-read cycle of keyboard and mouse devices. A device accepts its data
 * format and cooperative level only while unacquired. Acquire records the active input source and
 * its focus-loss count. Each later Poll or GetDeviceState goes through CheckAcquired, which
 * compares the source and count against those records to drop the acquisition. Reads then copy a
 * keyboard or mouse snapshot from the active source into the caller's buffer.
 */
#include "platform/input/DirectInput.h"

#include <cstring>

#include "platform/input/Source.h"

namespace input {

namespace {

// 256 bytes for the keyboard array, 16 for the mouse record (checked by the static_assert in the
// header).
constexpr std::uint32_t SizeOf(DataFormat Format) {
  return Format == DataFormat::Keyboard ? sizeof(KeyboardState) : sizeof(MouseState);
}

constexpr DataFormat FormatOf(DeviceKind Kind) {
  return Kind == DeviceKind::SysKeyboard ? DataFormat::Keyboard : DataFormat::Mouse;
}

// True when exactly one of the two bits is set, e.g. Flags 0x05 passes for Exclusive/NonExclusive,
// while 0x03 or 0 fails.
bool ExactlyOne(std::uint32_t Flags, std::uint32_t A, std::uint32_t B) {
  return ((Flags & A) != 0) != ((Flags & B) != 0);
}

}  // namespace

Device::Device(DeviceKind Kind) : m_Kind(Kind) { detail::AttachSystemDevices(); }

Device::~Device() { detail::DetachSystemDevices(); }

Result Device::SetDataFormat(DataFormat Format) {
  if (m_Acquired) return InvalidParam;
  if (Format != FormatOf(m_Kind)) return InvalidParam;
  m_HasFormat = true;
  return Ok;
}

Result Device::SetCooperativeLevel(os::WindowHandle Window, std::uint32_t Flags) {
  if (m_Acquired) return InvalidParam;
  if (!ExactlyOne(Flags, coop::Exclusive, coop::NonExclusive) ||
      !ExactlyOne(Flags, coop::Foreground, coop::Background) || !os::IsWindow(Window))
    return InvalidParam;
  m_Window = Window;
  m_Flags = Flags;
  return Ok;
}

// Background devices are lost only when their window is gone. Foreground devices are lost when the
// source changed or its focus-loss count moved on, so a focus that was lost and regained still
// counts.
bool Device::LostInput() const {
  if ((m_Flags & coop::Foreground) == 0) return !os::IsWindow(m_Window);
  const detail::Source& source = detail::ActiveSource();
  return &source != m_SourceAtAcquire || source.FocusLosses() != m_FocusLossesAtAcquire ||
         !os::IsWindowFocused(m_Window);
}

Result Device::Acquire() {
  if (!m_HasFormat || m_Window == os::kNoWindow) return InvalidParam;
  // An acquired but lost device falls through and is acquired again.
  if (m_Acquired && !LostInput()) return NoEffect;
  if ((m_Flags & coop::Foreground) != 0 && !os::IsWindowFocused(m_Window))
    return OtherAppHasPriority;
  detail::Source& source = detail::ActiveSource();
  m_Acquired = true;
  m_Lost = false;
  m_SourceAtAcquire = &source;
  m_FocusLossesAtAcquire = source.FocusLosses();
  // Input made before the device was ours is not reported.
  source.DiscardEarlierInput(m_Kind);
  return Ok;
}

Result Device::Unacquire() {
  if (!m_Acquired) return NoEffect;
  m_Acquired = false;
  m_Lost = false;
  return Ok;
}

Result Device::CheckAcquired() {
  // Loss is detected before the checks below, so the first call after it returns InputLost.
  if (m_Acquired && LostInput()) {
    m_Acquired = false;
    m_Lost = true;
  }
  if (m_Acquired) return Ok;
  if (m_Lost) {
    m_Lost = false;  // reported once; NotAcquired afterwards
    return InputLost;
  }
  return NotAcquired;
}

Result Device::Poll() {
  const Result result = CheckAcquired();
  return Failed(result) ? result : NoEffect;
}

Result Device::GetDeviceState(std::uint32_t Size, void* Data) {
  // SetDataFormat accepts only FormatOf(m_Kind), so the kind alone gives the expected size.
  if (!m_HasFormat || Data == nullptr || Size != SizeOf(FormatOf(m_Kind))) return InvalidParam;
  const Result result = CheckAcquired();
  if (Failed(result)) return result;
  detail::Source& source = detail::ActiveSource();
  if (m_Kind == DeviceKind::SysKeyboard) {
    KeyboardState keys{};
    source.ReadKeyboard(keys);
    std::memcpy(Data, keys.data(), keys.size());
  } else {
    MouseState mouse;
    source.ReadMouse(mouse);
    std::memcpy(Data, &mouse, sizeof(mouse));
  }
  return Ok;
}

Result DirectInput::Create(std::uint32_t Version, std::unique_ptr<DirectInput>& Out) {
  // Cleared first so every failure leaves Out empty.
  Out.reset();
  if (Version != kVersion) return InvalidParam;
  if (!detail::ActiveSource().HasInputSystem()) return Unavailable;
  Out.reset(new DirectInput());
  return Ok;
}

Result DirectInput::CreateDevice(DeviceKind Kind, std::unique_ptr<Device>& Out) {
  Out.reset();
  if (!detail::ActiveSource().HasDevice(Kind)) return DeviceNotRegistered;
  Out = std::make_unique<Device>(Kind);
  return Ok;
}

bool GetCursorPos(int& X, int& Y) { return detail::ActiveSource().CursorPos(X, Y); }

}  // namespace input
