/*
 * Reads the keyboard and mouse on each tick of a timer plug and turns differences from the
 * previous reading into key and button events, plus move and wheel events for non-zero shifts,
 * broadcast to input plugs. Typed characters come instead from the top-level window's procedure,
 * which this engine replaces and chains to the previous one. Initialize hooks the window, creates
 * the devices, then requests the timer; Finalize undoes these in reverse. Plugs forward state
 * queries to the engine.
 */
#include "engine/io/VzInput.h"

#include <cmath>

#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "platform/os/Keyboard.h"
#include "platform/os/Message.h"

namespace {

void Log(std::string_view Text) { VzWriteLog(Text, "Input"); }

constexpr std::uint32_t kCooperativeLevel =
    input::coop::Foreground | input::coop::NonExclusive | input::coop::NoWinKey;

bool NeedsAcquire(input::Result Result) {
  return Result == input::InputLost || Result == input::NotAcquired;
}

// Poll and read; a device that lost its input or was never acquired gets one acquisition and
// one more read.
input::Result ReadDevice(input::Device& Device, std::uint32_t Size, void* Data) {
  Device.Poll();
  input::Result result = Device.GetDeviceState(Size, Data);
  if (NeedsAcquire(result) && input::Succeeded(Device.Acquire()))
    result = Device.GetDeviceState(Size, Data);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzPlugInput

TVzResult TVzPlugInput::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzPlug::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // When the core has no input engine, each query below returns false, a default point, 0 or '\0'.
  m_Input = VzCore->Input();
  return result;
}

bool TVzPlugInput::KeyDown(std::uint8_t Key) const { return m_Input && m_Input->KeyDown(Key); }

bool TVzPlugInput::MouseDown(std::uint8_t Button) const {
  return m_Input && m_Input->MouseDown(Button);
}

TPoint TVzPlugInput::MousePos() const { return m_Input ? m_Input->MousePos() : TPoint{}; }

TPoint TVzPlugInput::MouseShift() const { return m_Input ? m_Input->MouseShift() : TPoint{}; }

std::int32_t TVzPlugInput::WheelShift() const { return m_Input ? m_Input->WheelShift() : 0; }

char TVzPlugInput::KeyToChar(std::uint8_t Key) const {
  return m_Input ? m_Input->KeyToChar(Key) : '\0';
}

// ---------------------------------------------------------------------------------------------
// TVzInput

TVzInput::TVzInput() { m_PlugClass = VzPlugClass<TVzPlugInput>(); }

// The window must not keep a procedure that calls into a destroyed engine.
TVzInput::~TVzInput() { TVzInput::Finalize(); }

TVzResult TVzInput::Initialize(TVzCore* VzCore) {
  Log("Initialization Started.");
  const TVzResult result = TVzEngine::Initialize(VzCore);
  if (VzResFail(result)) return result;

  // The Aquired flags only record that a device exists; acquisition itself happens lazily in
  // ReadDevice when a read reports NotAcquired or InputLost.
  m_KeyboardAquired = false;
  m_MouseAquired = false;
  // The os layer has no child windows: the core's window is its own top-level ancestor.
  m_TopHandle = m_Core->Handle();
  HookWindow();

  if (input::Failed(input::DirectInput::Create(input::kVersion, m_DI))) {
    Log("(E) Failed to initialize DirectInput8.");
    UnhookWindow();
    m_Initialized = false;
    return grFail;
  }

  m_Keyboard = CreateDevice(input::DeviceKind::SysKeyboard, input::DataFormat::Keyboard);
  // A missing keyboard or mouse is logged but not fatal: its flag stays false and Poll skips it.
  if (m_Keyboard) {
    m_KeyboardAquired = true;
    // With every key recorded as up, the first poll raises KeyDown for keys already held.
    m_KeyState.fill(false);
  } else {
    Log("(E) Failed to create keyboard device.");
  }

  m_Mouse = CreateDevice(input::DeviceKind::SysMouse, input::DataFormat::Mouse);
  if (m_Mouse) {
    m_MouseAquired = true;
    m_MouseState = input::MouseState{};
  } else {
    Log("(E) Failed to create mouse device.");
  }

  // Without a timer nothing would ever poll, so this failure undoes the devices and the hook.
  if (VzResFail(m_Core->RequestPlug(m_PlugTimer))) {
    Log("(E) Input is unable to connect to Timer.");
    m_PlugTimer = nullptr;
    ReleaseDevices();
    UnhookWindow();
    m_Initialized = false;
    return grFail;
  }
  // The callback captures this, so Finalize clears it before releasing the plug.
  m_PlugTimer->m_OnTimer = [this] { Poll(); };
  Log("Initialization Finished.");
  return grOk;
}

TVzResult TVzInput::Finalize() {
  const TVzResult result = TVzEngine::Finalize();
  if (VzResFail(result)) return result;
  // The timer goes first so no Poll can run against devices being released.
  if (m_PlugTimer != nullptr) {
    m_PlugTimer->m_OnTimer = nullptr;  // in case the timer can no longer release it
    m_Core->ReleasePlug(m_PlugTimer);
    m_PlugTimer = nullptr;
  }
  ReleaseDevices();
  UnhookWindow();
  return result;
}

std::unique_ptr<input::Device> TVzInput::CreateDevice(input::DeviceKind Kind,
                                                      input::DataFormat Format) {
  std::unique_ptr<input::Device> device;
  // Short-circuiting stops at the first failing step; a device created but not fully set up is
  // dropped and null returned.
  if (input::Failed(m_DI->CreateDevice(Kind, device)) ||
      input::Failed(device->SetDataFormat(Format)) ||
      input::Failed(device->SetCooperativeLevel(m_TopHandle, kCooperativeLevel)))
    device.reset();
  return device;
}

void TVzInput::ReleaseDevices() {
  // Flags are cleared before the devices go so Poll never reads a released device; the devices go
  // before the DirectInput object that made them.
  m_KeyboardAquired = false;
  m_MouseAquired = false;
  m_Mouse.reset();
  m_Keyboard.reset();
  m_DI.reset();
}

void TVzInput::HookWindow() {
  // The previous procedure is kept for chaining in WindowProc and for restoring in UnhookWindow.
  m_PrevWndProc = os::SetWindowProc(
      m_TopHandle, [this](os::WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                          std::intptr_t LParam) { return WindowProc(Window, Id, WParam, LParam); });
}

void TVzInput::UnhookWindow() {
  if (m_PrevWndProc) os::SetWindowProc(m_TopHandle, std::move(m_PrevWndProc));
  m_PrevWndProc = nullptr;
}

// The os layer delivers typed text as Windows-1252 bytes already, so the character's low byte
// is the key press.
std::intptr_t TVzInput::WindowProc(os::WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                                   std::intptr_t LParam) {
  // Only Char messages raise an event; every message, Char included, still goes to the previous
  // procedure, and 0 is returned when there is none.
  if (Id == os::msg::Char) Broadcast(&TVzPlugInput::m_OnKeyPress, static_cast<char>(WParam & 0xFF));
  // Held by value: a handler further down may unhook the engine while it runs.
  const os::WindowProc previous = m_PrevWndProc;
  return previous ? previous(Window, Id, WParam, LParam) : 0;
}

void TVzInput::Poll() {
  if (!m_Initialized) return;
  if (m_KeyboardAquired) PollKeyboard();
  if (m_MouseAquired) PollMouse();
}

void TVzInput::PollKeyboard() {
  input::KeyboardState keys;
  // A failed read keeps the last state, so that tick raises no events.
  if (input::Failed(ReadDevice(*m_Keyboard, sizeof(keys), keys.data()))) return;
  for (std::size_t code = 0; code < keys.size(); ++code) {
    const bool pressed = keys[code] != 0;
    // Only changes raise events: key 30 going down gives one KeyDown(30); while it stays held,
    // later ticks give nothing.
    if (pressed == m_KeyState[code]) continue;
    const auto key = static_cast<std::uint8_t>(code);
    if (pressed)
      Broadcast(&TVzPlugInput::m_OnKeyDown, key);
    else
      Broadcast(&TVzPlugInput::m_OnKeyUp, key);
    m_KeyState[code] = pressed;
  }
}

void TVzInput::PollMouse() {
  input::MouseState state;
  if (input::Failed(ReadDevice(*m_Mouse, sizeof(state), &state))) return;
  for (std::size_t button = 0; button < state.Buttons.size(); ++button) {
    if (state.Buttons[button] == m_MouseState.Buttons[button]) continue;
    const auto number = static_cast<std::uint8_t>(button);
    if (state.Buttons[button] != 0)
      Broadcast(&TVzPlugInput::m_OnMouseDown, number);
    else
      Broadcast(&TVzPlugInput::m_OnMouseUp, number);
  }
  // MouseShift reads X and Y from the stored state, so the new reading must be stored before the
  // move event is raised.
  m_MouseState = state;
  if (state.X != 0 || state.Y != 0) Broadcast(&TVzPlugInput::m_OnMouseMove, MouseShift());
  if (state.Z != 0) Broadcast(&TVzPlugInput::m_OnWheelMove, state.Z);
}

bool TVzInput::MouseDown(std::uint8_t Button) const {
  return Button < m_MouseState.Buttons.size() && m_MouseState.Buttons[Button] != 0;
}

TPoint TVzInput::MousePos() const {
  int x = 0, y = 0;
  input::GetCursorPos(x, y);
  TPoint pt{x, y};
  // Before initialisation there is no window to subtract, so screen coordinates are returned.
  if (!m_Initialized) return pt;
  const os::WindowHandle window = m_Core->Handle();
  const os::Rect client = os::GetClientScreenRect(window);
  pt = {pt.X - client.Left, pt.Y - client.Top};
  const TVzGraphics* graphics = m_Core->Graphics();
  if (graphics == nullptr || !graphics->Initialized() || graphics->Params() == nullptr) return pt;
  return VzClientToBackBuffer(pt, client.Width(), client.Height(), graphics->Params()->m_Width,
                              graphics->Params()->m_Height);
}

char TVzInput::KeyToChar(std::uint8_t Key) const {
  return static_cast<char>(os::MapScanCodeToVirtualKey(Key) & 0xFF);
}

TPoint VzClientToBackBuffer(const TPoint& Pt, int ClientWidth, int ClientHeight,
                            int BackBufferWidth, int BackBufferHeight) {
  const auto scale = [](std::int32_t Value, int From, int To) {
    // Example: a client 400 wide over an 800-wide back buffer maps x = 123 to 123 / 400 × 800 =
    // 246.
    if (From <= 0) return Value;
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(Value) / From * static_cast<double>(To)));
  };
  return {scale(Pt.X, ClientWidth, BackBufferWidth), scale(Pt.Y, ClientHeight, BackBufferHeight)};
}
