/*
 * Runs an application on top of a core. The constructor makes the core and caches its engines.
 * Initialize starts the core, then requests the event plugs and the rendering modules. Loop pumps
 * window messages until a quit, destroy or close message is handled or Running is cleared. The
 * timer plug's callbacks go to OnTimer, Update and Render, the graphics plug's to the device
 * events, and the input plug's to the key and mouse handlers. Finalize undoes this in reverse
 * order, and Destroy then frees the core and the listed windows.
 */
#include "engine/app/VzApp.h"

#include <algorithm>
#include <cmath>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/io/VzInput.h"
#include "engine/render/VzCamera.h"
#include "engine/render/VzPrimitives2D.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender.h"
#include "engine/render/VzRender3D.h"
#include "platform/os/Message.h"

namespace {

// Screen position that centres a span, halves truncated toward zero.
int Centred(int Screen, int Size) { return (Screen - Size) / 2; }

// Centres a client area of Width x Height on the screen, then lets the os grow the rect by the
// framed style's borders, so the client area keeps the asked size. For example, on a 1920-wide
// screen a width of 800 gives Left 560 and Right 1360 before the adjustment.
os::Rect CentredFramedRect(int Width, int Height) {
  os::Rect rect;
  rect.Left = Centred(os::ScreenWidth(), Width);
  rect.Top = Centred(os::ScreenHeight(), Height);
  rect.Right = rect.Left + Width;
  rect.Bottom = rect.Top + Height;
  os::AdjustWindowRect(rect, TVzApp::kFramedStyle, false);
  return rect;
}

}  // namespace

// The engine pointers cached here stay valid until Destroy resets the core and clears them.
// m_Running stays false until Initialize.
TVzApp::TVzApp() : m_vz(std::make_unique<TVzCore>()) {
  m_Gfx = m_vz->Graphics();
  m_Sfx = m_vz->Audio();
  m_Inp = m_vz->Input();
  m_Net = m_vz->Network();
  m_Tmr = m_vz->Timer();
  RegisterWindowClass();
  m_Pause = false;
  m_AppTime = 0;
}

TVzApp::~TVzApp() { Destroy(); }

void TVzApp::RegisterWindowClass() {
  m_WndClassName = VzRegisterWindowClass("VorzWnd", "MAINICON");
}

// The null-core return makes repeat calls do nothing, including the one from the destructor.
// Full-screen windows are never listed in m_WindowArr, so they are not destroyed here.
void TVzApp::Destroy() {
  if (!m_vz) return;
  if (m_vz->Initialized()) {
    m_Tmr->SetEnabled(false);
    Finalize();
  }
  m_vz.reset();
  m_Gfx = nullptr;
  m_Sfx = nullptr;
  m_Inp = nullptr;
  m_Net = nullptr;
  m_Tmr = nullptr;
  for (os::WindowHandle window : m_WindowArr) os::DestroyWindow(window);
  m_WindowArr.clear();
}

// With only one size 0, the window still gets a frame. For example, Width 0 and Height 600 on a
// 1920-wide screen give a framed 1920 x 600 client area. The full-screen pop-up is returned
// unlisted, so RefitWindow never moves it.
os::WindowHandle TVzApp::WindowCreate(int Width, int Height, const std::string& Caption) {
  const int screenWidth = os::ScreenWidth();
  const int screenHeight = os::ScreenHeight();
  const int width = Width == 0 ? screenWidth : Width;
  const int height = Height == 0 ? screenHeight : Height;
  if (Width == 0 && Height == 0) {
    return os::CreateWindow(0, m_WndClassName, Caption, kFullScreenStyle,
                            Centred(screenWidth, width), Centred(screenHeight, height), width,
                            height);
  }
  const os::Rect rect = CentredFramedRect(width, height);
  const os::WindowHandle window = os::CreateWindow(
      0, m_WndClassName, Caption, kFramedStyle, rect.Left, rect.Top, rect.Width(), rect.Height());
  // A failed creation is not listed, so the list holds only windows that exist.
  if (window != os::kNoWindow) m_WindowArr.push_back(window);
  return window;
}

// The handle is destroyed even when it is not listed, so this also serves full-screen windows.
void TVzApp::WindowDestroy(os::WindowHandle WindowHandle) {
  const auto it = std::find(m_WindowArr.begin(), m_WindowArr.end(), WindowHandle);
  if (it != m_WindowArr.end()) m_WindowArr.erase(it);
  os::DestroyWindow(WindowHandle);
}

// Plugs come before modules. m_Running is set even when some requests fail, so Loop still runs.
void TVzApp::Initialize() {
  if (!m_vz) return;
  m_vz->Initialize();
  RequestPlugs();
  RequestModules();
  m_Running = true;
}

// A module that fails to initialise is handed back unlisted; it is released at once so that
// only working modules are ever used.
void TVzApp::RequestModules() {
  const auto request = [this](auto*& Module) {
    if (VzResOk(m_vz->RequestMod(Module))) return;
    if (Module != nullptr) m_vz->ReleaseMod(Module);
    Module = nullptr;
  };
  request(m_Render);
  request(m_Render2D);
  request(m_Render3D);
  request(m_Prim2D);
  request(m_Prim3D);
  request(m_RenderModes);
  request(m_Cam);
  // The perspective is set only if the camera module came up.
  if (m_Cam != nullptr) m_Cam->SetPerspective();
}

// Camera first, render module last: the reverse of the requests.
void TVzApp::ReleaseModules() {
  const auto release = [this](auto*& Module) {
    if (Module != nullptr) m_vz->ReleaseMod(Module);
    Module = nullptr;
  };
  release(m_Cam);
  release(m_RenderModes);
  release(m_Prim3D);
  release(m_Prim2D);
  release(m_Render3D);
  release(m_Render2D);
  release(m_Render);
}

void TVzApp::RequestPlugs() {
  if (VzResOk(m_vz->RequestPlug(m_PlugTimer))) {
    // A slot is filled only when its plug was granted. A refused plug leaves those events
    // unhandled and does not fail Initialize.
    m_PlugTimer->m_OnTimer = [this] { OnTimer(); };
    m_PlugTimer->m_OnUpdate = [this] { Update(); };
    m_PlugTimer->m_OnRender = [this] { Render(); };
  }
  if (VzResOk(m_vz->RequestPlug(m_PlugGraphics))) {
    m_PlugGraphics->m_OnDeviceLost = [this] { OnDeviceLost(); };
    m_PlugGraphics->m_OnDeviceReset = [this] { OnDeviceReset(); };
    m_PlugGraphics->m_OnParamsChange = [this] { ParamsChange(); };
  }
  if (VzResOk(m_vz->RequestPlug(m_PlugInput))) {
    m_PlugInput->m_OnKeyDown = [this](std::uint8_t Key) { OnKeyDown(Key); };
    m_PlugInput->m_OnKeyUp = [this](std::uint8_t Key) { OnKeyUp(Key); };
    m_PlugInput->m_OnMouseDown = [this](std::uint8_t Button) { OnMouseDown(Button); };
    m_PlugInput->m_OnMouseUp = [this](std::uint8_t Button) { OnMouseUp(Button); };
    m_PlugInput->m_OnMouseMove = [this](const TPoint& Shift) { OnMouseMove(Shift); };
    m_PlugInput->m_OnWheelMove = [this](std::int32_t Shift) { OnWheelMove(Shift); };
    m_PlugInput->m_OnKeyPress = [this](char Key) { OnKeyPress(Key); };
  }
}

// At a target of 60 updates per second, each update adds round(1000 / 60) = 17 ms. App time
// therefore gains 1020 ms per 60 updates.
void TVzApp::Update() {
  // The rate may have been set to 0 while running; no time passes then.
  if (!m_Pause && m_Tmr->TargetUPS() > 0)
    m_AppTime += static_cast<std::uint32_t>(std::nearbyint(1000.0 / m_Tmr->TargetUPS()));
  OnUpdate();
}

void TVzApp::Render() {
  if (CanRender()) OnRender();
}

// Rendering is skipped while the render module is missing or reports that it cannot render.
bool TVzApp::CanRender() const { return m_Render != nullptr && m_Render->CanRender(); }

void TVzApp::ParamsChange() {
  RefitWindow();
  OnParamsChange();
}

// A windowed window follows the back buffer's size; a full-screen one is left alone.
void TVzApp::RefitWindow() {
  const os::WindowHandle window = m_vz->Handle();
  if (std::find(m_WindowArr.begin(), m_WindowArr.end(), window) == m_WindowArr.end()) return;
  const int width = m_Gfx->Params()->m_Width;
  const int height = m_Gfx->Params()->m_Height;
  // A zero or negative size would give a degenerate rect, so the window is left as it is.
  if (width <= 0 || height <= 0) return;
  const os::Rect rect = CentredFramedRect(width, height);
  os::SetWindowPos(window, rect.Left, rect.Top, rect.Width(), rect.Height());
}

// The timer stops first, so no update or render arrives while modules and plugs are being
// released. Modules go before plugs, and the core is finalised last.
void TVzApp::Finalize() {
  if (!m_vz) return;
  m_Tmr->SetEnabled(false);
  ReleaseModules();
  ReleasePlugs();
  m_vz->Finalize();
}

// Released in the reverse of the request order.
void TVzApp::ReleasePlugs() {
  if (m_PlugInput != nullptr) m_vz->ReleasePlug(m_PlugInput);
  if (m_PlugGraphics != nullptr) m_vz->ReleasePlug(m_PlugGraphics);
  if (m_PlugTimer != nullptr) m_vz->ReleasePlug(m_PlugTimer);
  m_PlugInput = nullptr;
  m_PlugGraphics = nullptr;
  m_PlugTimer = nullptr;
}

// Pending messages are always handled first. Only when the queue is empty and the timer is in
// manual mode does the loop drive a timer tick itself; in other modes it keeps polling. The end
// test reads the id of the last message taken, so the loop stops right after a quit, destroy or
// close has been dispatched.
void TVzApp::Loop() {
  if (!m_vz) return;
  os::Message message;
  const auto ends = [](std::uint32_t Id) {
    return Id == os::msg::Quit || Id == os::msg::Destroy || Id == os::msg::Close;
  };
  while (m_Running && !ends(message.Id)) {
    if (os::PeekMessage(message, true)) {
      os::TranslateMessage(message);
      os::DispatchMessage(message);
    } else if (m_Tmr->Mode() == tmManual) {
      m_Tmr->OnTimer();
    }
  }
}
