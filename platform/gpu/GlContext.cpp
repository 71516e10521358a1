/*
 * Creates an OpenGL 3.3 context through SDL, either on the caller's window or on a hidden 16×16
 * window that the context creates and owns. It tracks which window is current, so repeated
 * MakeCurrent calls for the same window cost nothing. SwapWindow switches to its window first and
 * caches the swap interval. The destructor detaches and deletes the context before it destroys any
 * owned window.
 */
#include "platform/gpu/detail/GlContext.h"

#include <SDL.h>

#include "platform/os/detail/Native.h"

namespace gpu {

namespace {

void RequestCoreProfile() { os::RequestGlWindowAttributes(); }

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(SDL_Window* Window, std::string& Error) {
  if (!os::EnsureVideo()) {
    Error = "no video driver: " + os::VideoFailure();
    return nullptr;
  }
  std::unique_ptr<GlContext> Result(new GlContext());
  RequestCoreProfile();
  if (!Window) {
    Result->m_OwnWindow = SDL_CreateWindow("gpu", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                           16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!Result->m_OwnWindow) {
      Error = SDL_GetError();
      return nullptr;
    }
    Window = Result->m_OwnWindow;
  }
  Result->m_Window = Window;
  Result->m_Context = SDL_GL_CreateContext(Window);
  if (!Result->m_Context) {
    Error = SDL_GetError();
    return nullptr;
  }
  Result->m_Current = Window;
  // libepoxy reports the version as major × 10 + minor, so 3.3 gives 33 and 4.1 gives 41.
  Result->m_Version = epoxy_gl_version();
  if (Result->m_Version < 33) {
    Error = "OpenGL 3.3 is not available";
    return nullptr;
  }
  return Result;
}

GlContext::~GlContext() {
  if (m_Context) {
    SDL_GL_MakeCurrent(m_Window, nullptr);
    SDL_GL_DeleteContext(m_Context);
  }
  if (m_OwnWindow) SDL_DestroyWindow(m_OwnWindow);
}

bool GlContext::MakeCurrent(SDL_Window* Window) {
  if (!Window) Window = OwnWindow();
  if (Window == m_Current) return true;
  if (SDL_GL_MakeCurrent(Window, m_Context) != 0) return false;
  m_Current = Window;
  // A value that matches neither 0 nor 1, so the first SwapWindow on the newly current window
  // always sets its interval.
  m_SwapInterval = -2;
  return true;
}

void GlContext::SwapWindow(SDL_Window* Window, bool VSync) {
  if (!Window || !MakeCurrent(Window)) return;
  const int Interval = VSync ? 1 : 0;
  if (m_SwapInterval != Interval) {
    SDL_GL_SetSwapInterval(Interval);
    m_SwapInterval = Interval;
  }
  SDL_GL_SwapWindow(Window);
}

bool GlContext::HasExtension(const char* Name) const { return epoxy_has_gl_extension(Name); }

}  // namespace gpu
