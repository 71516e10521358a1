// Links between the os units; not part of the interface.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/os/Window.h"

namespace os::detail {

// Window.cpp
std::shared_ptr<const WindowProc> ProcOf(WindowHandle Window);
WindowHandle FocusedWindow();
void HandleWindowEvent(const SDL_WindowEvent& Event);
// Message.cpp
void ForgetTimersOf(WindowHandle Window);
void PumpWindowSystem();
// Keyboard.cpp
std::uint32_t VirtualKeyOf(SDL_Scancode Scancode, SDL_Keycode Keycode);  // left/right told apart
std::uint32_t GenericVirtualKey(std::uint32_t VirtualKey);               // LShift -> Shift
void NoteKey(SDL_Scancode Scancode, std::uint32_t VirtualKey, bool Down);
void ReleaseAllKeys();

}  // namespace os::detail
