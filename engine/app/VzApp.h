// Base class of a program built on the engine: owns the core, the program's windows and the
// message loop that drives the frame. A program derives from it and overrides the events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzCore.h"
#include "platform/os/Window.h"

class TVzPlugTimer;
class TVzPlugGraphics;
class TVzPlugInput;
class TVzRender;
class TVzRender2D;
class TVzRender3D;
class TVzPrimitives2D;
class TVzPrimitives3D;
class TVzRenderModes;
class TVzCamera;

class TVzApp : public TVzClass {
 public:
  TVzApp();
  // Runs Destroy. A derived application whose Finalize does work of its own calls Destroy from
  // its destructor, so that its Finalize still runs as its own.
  ~TVzApp() override;

  virtual void OnTimer() {}
  virtual void OnRender() {}
  virtual void OnUpdate() {}
  virtual void OnDeviceLost() {}
  virtual void OnDeviceReset() {}
  virtual void OnParamsChange() {}
  virtual void OnKeyDown(std::uint8_t Key) {}
  virtual void OnKeyUp(std::uint8_t Key) {}
  virtual void OnKeyPress(char Key) {}
  virtual void OnMouseDown(std::uint8_t Button) {}
  virtual void OnMouseUp(std::uint8_t Button) {}
  virtual void OnMouseMove(const TPoint& Shift) {}
  virtual void OnWheelMove(std::int32_t Shift) {}
  virtual void Loop();
  virtual void Initialize();
  virtual void Finalize();

  // Finalises when still initialised, frees the core and destroys the remaining windowed
  // windows. Runs once; later calls do nothing.
  void Destroy();

  // Width or Height 0 means the screen's; both 0 make an unlisted full-screen pop-up.
  os::WindowHandle WindowCreate(int Width, int Height, const std::string& Caption);
  void WindowDestroy(os::WindowHandle WindowHandle);

  os::WindowHandle Handle() const { return m_vz ? m_vz->Handle() : os::kNoWindow; }
  void SetHandle(os::WindowHandle Value) {
    if (m_vz) m_vz->SetHandle(Value);
  }
  TVzCore* vz() const { return m_vz.get(); }
  TVzGraphics* Gfx() const { return m_Gfx; }
  TVzAudio* Sfx() const { return m_Sfx; }
  TVzInput* Inp() const { return m_Inp; }
  TVzNetwork* Net() const { return m_Net; }
  TVzTimer* Tmr() const { return m_Tmr; }
  TVzPlugTimer* PlugTimer() const { return m_PlugTimer; }
  TVzPlugGraphics* PlugGraphics() const { return m_PlugGraphics; }
  TVzPlugInput* PlugInput() const { return m_PlugInput; }
  // The standard rendering modules, requested at initialisation (nil before and after).
  TVzRender* RenderModule() const { return m_Render; }
  TVzRender2D* Render2D() const { return m_Render2D; }
  TVzRender3D* Render3D() const { return m_Render3D; }
  TVzPrimitives2D* Prim2D() const { return m_Prim2D; }
  TVzPrimitives3D* Prim3D() const { return m_Prim3D; }
  TVzRenderModes* RenderModes() const { return m_RenderModes; }
  TVzCamera* Cam() const { return m_Cam; }
  std::uint32_t AppTime() const { return m_AppTime; }
  bool Pause() const { return m_Pause; }
  void SetPause(bool Value) { m_Pause = Value; }
  bool Running() const { return m_Running; }
  void SetRunning(bool Value) { m_Running = Value; }
  const std::string& WndClassName() const { return m_WndClassName; }
  const std::vector<os::WindowHandle>& WindowArr() const { return m_WindowArr; }

  // Style of the application's framed windows.
  static constexpr std::uint32_t kFramedStyle = os::style::PopupWindow | os::style::Visible |
                                                os::style::DlgFrame | os::style::MinimizeBox |
                                                os::style::MaximizeBox | 8;
  static constexpr std::uint32_t kFullScreenStyle = os::style::Popup | os::style::Visible | 8;

 private:
  void RegisterWindowClass();
  void RequestPlugs();
  void ReleasePlugs();
  void RequestModules();
  void ReleaseModules();
  void Update();
  void Render();
  bool CanRender() const;
  void ParamsChange();
  void RefitWindow();

  std::unique_ptr<TVzCore> m_vz;
  TVzGraphics* m_Gfx = nullptr;
  TVzAudio* m_Sfx = nullptr;
  TVzInput* m_Inp = nullptr;
  TVzNetwork* m_Net = nullptr;
  TVzTimer* m_Tmr = nullptr;
  TVzPlugTimer* m_PlugTimer = nullptr;
  TVzPlugGraphics* m_PlugGraphics = nullptr;
  TVzPlugInput* m_PlugInput = nullptr;
  TVzRender* m_Render = nullptr;
  TVzRender2D* m_Render2D = nullptr;
  TVzRender3D* m_Render3D = nullptr;
  TVzPrimitives2D* m_Prim2D = nullptr;
  TVzPrimitives3D* m_Prim3D = nullptr;
  TVzRenderModes* m_RenderModes = nullptr;
  TVzCamera* m_Cam = nullptr;
  std::uint32_t m_AppTime = 0;
  bool m_Pause = false;
  bool m_Running = false;
  std::string m_WndClassName;
  std::vector<os::WindowHandle> m_WindowArr;
};
