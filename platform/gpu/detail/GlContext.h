// The GL context of a device. One context serves every window of a device; it is made current on
// the window being drawn to or presented, and on a hidden window of its own when the device
// window has no native window (headless and hidden windows).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/Types.h"

struct SDL_Window;
typedef void* SDL_GLContext;

namespace gpu {

class GlContext {
 public:
  // Creates a 3.3 core context on Window (nullptr: on a hidden window of its own). Empty on
  // failure; Error tells why.
  static std::unique_ptr<GlContext> Create(SDL_Window* Window, std::string& Error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on Window (nullptr: the context's own window).
  bool MakeCurrent(SDL_Window* Window);
  SDL_Window* CurrentWindow() const { return m_Current; }
  void SwapWindow(SDL_Window* Window, bool VSync);
  bool HasExtension(const char* Name) const;
  int Version() const { return m_Version; }  // e.g. 45 for 4.5

  SDL_Window* OwnWindow() const { return m_OwnWindow ? m_OwnWindow : m_Window; }

 private:
  GlContext() = default;

  SDL_Window* m_Window = nullptr;     // the window the context was created on
  SDL_Window* m_OwnWindow = nullptr;  // hidden window created here (owned)
  SDL_Window* m_Current = nullptr;
  SDL_GLContext m_Context = nullptr;
  int m_Version = 0;
  int m_SwapInterval = -2;  // unknown
};

}  // namespace gpu
