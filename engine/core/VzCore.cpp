/*
 * Implements the core's life cycle and the request and release of modules and plugs. Initialize
 * creates a window of its own when no handle was set, then starts the engines in the order timer,
 * graphics, audio, input, network. Finalize stops them in reverse, releases modules still listed,
 * and then lets each engine drop what it kept for them before the own window goes. Modules are
 * listed with the core, and plugs with the engine whose plug class matches exactly.
 */
#include "engine/core/VzCore.h"

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <vector>

#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "platform/os/Message.h"

std::string VzTypeName(const std::type_info& Type) {
  int status = 0;
  // On failure the mangled name is returned as it is. The demangler's buffer is freed with free.
  char* demangled = abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return Type.name();
  std::string name(demangled);
  std::free(demangled);
  return name;
}

std::intptr_t VzQuitOnCloseProc(os::WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                                std::intptr_t LParam) {
  if (Id == os::msg::Destroy || Id == os::msg::Close || Id == os::msg::Quit) {
    os::PostQuitMessage(0);
    // Returning 0 marks the message handled, so it does not reach the default procedure.
    return 0;
  }
  return os::DefWindowProc(Window, Id, WParam, LParam);
}

std::string VzRegisterWindowClass(const std::string& Name, const std::string& Icon) {
  os::WindowClass windowClass;
  windowClass.Name = Name;
  windowClass.Style = os::class_style::OwnDC | os::class_style::DblClks | os::class_style::HRedraw |
                      os::class_style::VRedraw;
  windowClass.Proc = VzQuitOnCloseProc;
  windowClass.Icon = Icon;
  windowClass.ArrowCursor = true;
  return os::RegisterWindowClass(windowClass) ? Name : "Static";
}

// ---------------------------------------------------------------------------------------------
// TVzHighClass

TVzResult TVzHighClass::Initialize(TVzCore* VzCore) {
  // A second Initialize returns grRedundantCall and keeps the first core.
  if (m_Initialized) return grRedundantCall;
  m_Core = VzCore;
  m_Initialized = true;
  return grOk;
}

TVzResult TVzHighClass::Finalize() {
  if (!m_Initialized) return grRedundantCall;
  m_Initialized = false;
  return grOk;
}

// ---------------------------------------------------------------------------------------------
// TVzEngine

TVzEngine::TVzEngine() : m_PlugClass(VzPlugClass<TVzPlug>()) {}

TVzEngine::~TVzEngine() {
  // The qualified call runs the engine's own Finalize, not a derived override, while the object is
  // still an engine. Plugs still listed are freed after it.
  TVzEngine::Finalize();
  m_Plugs.FreeItems();
}

TVzResult TVzEngine::Initialize(TVzCore* VzCore) {
  // An unpowered engine refuses both Initialize and Finalize with grInvalidCall, so its state
  // never changes.
  if (!m_Powered) return grInvalidCall;
  return TVzHighClass::Initialize(VzCore);
}

TVzResult TVzEngine::Finalize() {
  if (!m_Powered) return grInvalidCall;
  return TVzHighClass::Finalize();
}

TVzResult TVzEngine::RequestPlug(const CVzPlugClass& PlugClass, TVzPlug*& Plug) {
  if (!m_Initialized) return grNotInitialized;
  // Only the engine's exact plug class is accepted, not a class derived from it.
  if (PlugClass.Empty() || !(PlugClass == m_PlugClass)) return grInvalidCall;
  TVzPlug* plug = PlugClass.Create();
  Plug = plug;
  plug->m_Engine = this;
  // The plug is listed whatever its Initialize returns.
  plug->Initialize(m_Core);
  m_Plugs.Add(plug);
  return grOk;
}

TVzResult TVzEngine::ReleasePlug(TVzPlug*& Plug) {
  if (!m_Initialized) return grNotInitialized;
  if (!m_PlugClass.IsInstance(Plug)) return grInvalidCall;
  m_Plugs.Remove(Plug);
  Plug->Finalize();
  // The caller's pointer is not cleared here, so callers such as TVzApp::ReleasePlugs clear their
  // own.
  delete Plug;
  return grOk;
}

// ---------------------------------------------------------------------------------------------
// TVzCore

TVzCore::TVzCore(TVzCoreParts Parts)
    : m_Timer(std::make_unique<TVzTimer>()), m_Parts(std::move(Parts)) {}

TVzCore::~TVzCore() { Finalize(); }

void TVzCore::SetHandle(os::WindowHandle Value) {
  if (!m_Initialized) m_Handle = Value;
}

TVzResult TVzCore::Initialize() {
  if (m_Initialized) return grRedundantCall;
  VzWriteLog("Initialization Started.", "Core");
  if (m_Handle == os::kNoWindow) CreateOwnWindow();
  // Set before the engines start, so an engine that makes requests while initialising is not
  // refused with grNotInitialized. The engines' results are not checked.
  m_Initialized = true;
  for (TVzEngine* engine : Engines())
    if (engine != nullptr) engine->Initialize(this);
  VzWriteLog("Initialization Finished.", "Core");
  return grOk;
}

TVzResult TVzCore::Finalize() {
  if (!m_Initialized) return grRedundantCall;
  VzWriteLog("Finalization Started.", "Core");
  // Cleared first, so requests made during engine finalisation are refused.
  m_Initialized = false;
  m_Timer->SetEnabled(false);
  const std::array<TVzEngine*, 5> engines = Engines();
  for (auto engine = engines.rbegin(); engine != engines.rend(); ++engine)
    if (*engine != nullptr) (*engine)->Finalize();
  if (m_Mods.Count() > 0) ReleaseLeftoverMods();
  // Modules left behind may hold device objects, which must go before the device.
  for (TVzEngine* engine : engines)
    if (engine != nullptr) engine->ReleaseKeptForModules();
  if (m_OwnWindow) DestroyOwnWindow();
  VzWriteLog("Finalization Finished.", "Core");
  return grOk;
}

void TVzCore::ReleaseLeftoverMods() {
  VzWriteLog("(W) " + std::to_string(m_Mods.Count()) + " Modules are unreleased", "Core");
  VzWriteLog("Module Cleanup Started.", "Core");
  std::vector<TVzModule*> mods;
  mods.reserve(static_cast<std::size_t>(m_Mods.Count()));
  // Copied out first because each ReleaseMod removes its module from m_Mods, which would shift the
  // indexes of a direct walk.
  for (int i = 0; i < m_Mods.Count(); ++i) mods.push_back(static_cast<TVzModule*>(m_Mods[i]));
  for (TVzModule* module : mods) {
    // Taken before the release, which frees the module even when its finalisation throws.
    const std::string className = VzTypeName(typeid(*module));
    try {
      ReleaseMod(module);
    } catch (...) {
      VzWriteLog("(E) Module destruction failed: " + className, "Core");
    }
  }
  VzWriteLog("Module Cleanup Finished.", "Core");
}

void TVzCore::CreateOwnWindow() {
  const std::string className = VzRegisterWindowClass("Vorz", "Application");
  m_Handle = os::CreateWindow(0, className, "", os::style::Popup | os::style::Visible | 8, 0, 0,
                              os::ScreenWidth(), os::ScreenHeight());
  m_OwnWindow = true;
}

void TVzCore::DestroyOwnWindow() {
  os::DestroyWindow(m_Handle);
  m_Handle = os::kNoWindow;
  m_OwnWindow = false;
}

TVzResult TVzCore::RequestMod(const CVzModClass& ModClass, TVzModule*& Module) {
  if (!m_Initialized) return grNotInitialized;
  if (ModClass.Empty()) return grInvalidCall;
  Module = ModClass.Create();
  // A module whose Initialize fails is still handed back but not listed. The caller must release
  // it, as TVzApp::RequestModules does.
  const TVzResult result = Module->Initialize(this);
  if (VzResOk(result)) m_Mods.Add(Module);
  return result;
}

TVzResult TVzCore::ReleaseMod(TVzModule*& Module) {
  if (Module == nullptr) return grInvalidCall;
  m_Mods.Remove(Module);
  // Freed even when its finalisation throws, so a failing module cannot leak.
  std::unique_ptr<TVzModule> owned(Module);
  // Serves both listed modules and failed requests that were never listed. Only an initialised
  // module is finalised.
  return owned->Initialized() ? owned->Finalize() : grOk;
}

TVzResult TVzCore::RequestPlug(const CVzPlugClass& PlugClass, TVzPlug*& Plug) {
  if (!m_Initialized) return grNotInitialized;
  // The first engine whose plug class equals the requested class takes the request. If none
  // matches, the result is grInvalidCall.
  for (TVzEngine* engine : Engines())
    if (engine != nullptr && !PlugClass.Empty() && engine->PlugClass() == PlugClass)
      return engine->RequestPlug(PlugClass, Plug);
  return grInvalidCall;
}

TVzResult TVzCore::ReleasePlug(TVzPlug*& Plug) {
  for (TVzEngine* engine : Engines())
    if (engine != nullptr && engine->PlugClass().IsInstance(Plug)) return engine->ReleasePlug(Plug);
  return grInvalidCall;
}

std::array<TVzEngine*, 5> TVzCore::Engines() const {
  // The pack linker is not an engine, so the core never initialises or finalises it.
  return {m_Timer.get(), m_Parts.Graphics.Base(), m_Parts.Audio.Base(), m_Parts.Input.Base(),
          m_Parts.Network.Base()};
}
