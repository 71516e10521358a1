// The SDL objects behind os windows, for the other platform parts (gpu, input) and the os tests;
// the engine never includes this header.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/os/Window.h"

namespace os {

// Starts SDL's video subsystem if it is not running yet; false when no display can be opened.
// Video is started lazily by the first visible window; later attempts after a failure fail at
// once.
bool EnsureVideo();
bool IsVideoUp();
// Why the video subsystem could not start (SDL's words); empty while it has not failed.
std::string VideoFailure();

// The GL surface attributes every window is made with and the device's context asks for: a
// 3.3 core profile, double buffered, without depth or stencil.
void RequestGlWindowAttributes();

// The SDL window of a visible window (created with SDL_WINDOW_OPENGL where the driver allows
// it); nullptr for hidden windows and unknown handles. Owned by os: do not destroy it.
SDL_Window* NativeWindow(WindowHandle Window);
// The handle of an SDL window created here; kNoWindow for others.
WindowHandle WindowFromNative(SDL_Window* Window);
WindowHandle WindowFromNativeId(Uint32 WindowId);

}  // namespace os
