// The input engine and its plug: the keyboard and the mouse polled on every timer tick, their
// changes raised as events, typed characters taken from the top-level window's messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/core/VzCore.h"
#include "platform/input/DirectInput.h"
#include "platform/os/Window.h"

class TVzInput;
class TVzPlugTimer;

class TVzPlugInput : public TVzPlug {
 public:
  TVzResult Initialize(TVzCore* VzCore) override;

  TVzInput* Input() const { return m_Input; }

  // Queries of the engine's current state.
  bool KeyDown(std::uint8_t Key) const;
  bool MouseDown(std::uint8_t Button) const;
  TPoint MousePos() const;
  TPoint MouseShift() const;
  std::int32_t WheelShift() const;
  char KeyToChar(std::uint8_t Key) const;

  TVzInputKeyDown m_OnKeyDown;
  TVzInputKeyUp m_OnKeyUp;
  TVzInputKeyPress m_OnKeyPress;
  TVzInputMouseDown m_OnMouseDown;
  TVzInputMouseUp m_OnMouseUp;
  TVzInputMouseMove m_OnMouseMove;
  TVzInputWheelMove m_OnWheelMove;

 private:
  TVzInput* m_Input = nullptr;
};

class TVzInput : public TVzEngine {
 public:
  TVzInput();
  ~TVzInput() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  bool KeyboardAquired() const { return m_KeyboardAquired; }
  bool MouseAquired() const { return m_MouseAquired; }
  os::WindowHandle TopHandle() const { return m_TopHandle; }

  bool KeyDown(std::uint8_t Key) const { return m_KeyState[Key]; }
  // Buttons beyond the four a mouse reading holds are never down.
  bool MouseDown(std::uint8_t Button) const;
  // The cursor in client coordinates of the core's window, in back-buffer pixels once the
  // graphics engine runs; screen coordinates while this engine is not initialised.
  TPoint MousePos() const;
  TPoint MouseShift() const { return {m_MouseState.X, m_MouseState.Y}; }
  std::int32_t WheelShift() const { return m_MouseState.Z; }
  // The virtual-key code the keyboard layout puts on the scan code, as a character.
  char KeyToChar(std::uint8_t Key) const;

 private:
  void HookWindow();
  void UnhookWindow();
  std::intptr_t WindowProc(os::WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                           std::intptr_t LParam);
  std::unique_ptr<input::Device> CreateDevice(input::DeviceKind Kind, input::DataFormat Format);
  void ReleaseDevices();
  void Poll();
  void PollKeyboard();
  void PollMouse();

  std::unique_ptr<input::DirectInput> m_DI;
  TVzPlugTimer* m_PlugTimer = nullptr;
  bool m_KeyboardAquired = false;
  bool m_MouseAquired = false;
  std::unique_ptr<input::Device> m_Keyboard;
  std::unique_ptr<input::Device> m_Mouse;
  std::array<bool, 256> m_KeyState{};
  input::MouseState m_MouseState;
  os::WindowHandle m_TopHandle = os::kNoWindow;
  os::WindowProc m_PrevWndProc;
};

// A client-area point in back-buffer pixels: each axis scaled by back buffer / client and taken
// to the nearest integer (ties to even). An empty client area leaves the point as it is.
TPoint VzClientToBackBuffer(const TPoint& Pt, int ClientWidth, int ClientHeight,
                            int BackBufferWidth, int BackBufferHeight);
