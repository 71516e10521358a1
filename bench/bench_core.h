// What the benchmarks that need the graphics engine share: a headless core with a windowed
// 320 x 240 device, and the scene of a run, made by main's setup and gone before the summary.
#pragma once

#include <cstdlib>
#include <memory>

#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"

// Null when no device can be made. Without a display the device is made offscreen.
inline std::unique_ptr<TVzCore> VzBenchCore() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  os::SetMainThread();
  auto core = std::make_unique<TVzCore>();
  TVzGraphicsInitParams& params = *core->Graphics()->InitParams();
  params.m_Width = 320;
  params.m_Height = 240;
  params.m_FullScreen = false;
  if (core->Initialize() != grOk || core->Graphics()->Device() == nullptr) return nullptr;
  return core;
}

// Frees the core, then the messages its window left behind.
inline void VzBenchFreeCore(std::unique_ptr<TVzCore>& Core) {
  Core.reset();
  os::Message message;
  while (os::PeekMessage(message, true)) {
  }
}

// The run's scene, reachable through Current() while it lives.
template <class TScene>
class TVzBenchRun {
 public:
  TVzBenchRun() : m_Scene(std::make_unique<TScene>()) { s_Current = m_Scene.get(); }
  ~TVzBenchRun() { s_Current = nullptr; }
  TVzBenchRun(const TVzBenchRun&) = delete;
  TVzBenchRun& operator=(const TVzBenchRun&) = delete;

  static TScene& Current() { return *s_Current; }

 private:
  std::unique_ptr<TScene> m_Scene;
  static inline TScene* s_Current = nullptr;
};
