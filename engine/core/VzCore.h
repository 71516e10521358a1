// The engine's object model: the core with its five engines, modules requested by class, and plugs
// that subscribe to one engine's events.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/core/VzClass.h"
#include "engine/core/VzHandlers.h"
#include "engine/core/VzList.h"
#include "engine/core/VzTypes.h"
#include "platform/os/Window.h"

class TVzCore;
class TVzEngine;
class TVzModule;
class TVzPlug;
class TVzTimer;
class TVzGraphics;
class TVzAudio;
class TVzInput;
class TVzNetwork;
class TVzPackLinker;

using PVzCore = TVzCore*;

// Readable name of a type ("TVzCamera", "std::runtime_error").
std::string VzTypeName(const std::type_info& Type);

// Root of everything with an initialise/finalise life. Destroying one finalises it; a class whose
// Finalize override does work of its own calls Finalize from its destructor too, so that the work
// runs while the object is still of that class.
class TVzHighClass : public TVzClass {
 public:
  ~TVzHighClass() override { TVzHighClass::Finalize(); }

  virtual TVzResult Initialize(TVzCore* VzCore);
  virtual TVzResult Finalize();

  TVzCore* Core() const { return m_Core; }
  bool Initialized() const { return m_Initialized; }

 protected:
  TVzCore* m_Core = nullptr;
  bool m_Initialized = false;
};

// A class reference: creates an instance of the class it names and tells whether an object is
// one (exactly or by derivation). An empty reference names no class.
template <class TBase>
class TVzClassRef {
 public:
  using TCreate = TBase* (*)();
  using TIsInstance = bool (*)(const TBase*);

  TVzClassRef() = default;
  TVzClassRef(const std::type_info& Type, TCreate Create, TIsInstance IsInstance)
      : m_Type(&Type), m_Create(Create), m_IsInstance(IsInstance) {}

  template <class T>
  static TVzClassRef Of() {
    static_assert(std::is_base_of_v<TBase, T>);
    return TVzClassRef(
        typeid(T), []() -> TBase* { return new T(); },
        [](const TBase* Object) { return dynamic_cast<const T*>(Object) != nullptr; });
  }

  bool Empty() const { return m_Type == nullptr; }
  TBase* Create() const { return m_Create(); }
  bool IsInstance(const TBase* Object) const {
    return m_IsInstance != nullptr && Object != nullptr && m_IsInstance(Object);
  }
  const std::type_info* Type() const { return m_Type; }
  std::string Name() const { return m_Type ? VzTypeName(*m_Type) : std::string(); }

  // Same class exactly.
  bool operator==(const TVzClassRef& Other) const {
    if (m_Type == nullptr || Other.m_Type == nullptr) return m_Type == Other.m_Type;
    return *m_Type == *Other.m_Type;
  }

 private:
  const std::type_info* m_Type = nullptr;
  TCreate m_Create = nullptr;
  TIsInstance m_IsInstance = nullptr;
};

using CVzModClass = TVzClassRef<TVzModule>;
using CVzPlugClass = TVzClassRef<TVzPlug>;

template <class T>
CVzModClass VzModClass() {
  return CVzModClass::Of<T>();
}
template <class T>
CVzPlugClass VzPlugClass() {
  return CVzPlugClass::Of<T>();
}

// An optional service created by the core on request and kept until it is released.
class TVzModule : public TVzHighClass {};

// A subscription to one engine's events.
class TVzPlug : public TVzHighClass {
 public:
  TVzEngine* Engine() const { return m_Engine; }
  TVzModule* ParentMod() const { return m_ParentMod; }

 private:
  friend class TVzEngine;
  TVzEngine* m_Engine = nullptr;
  TVzModule* m_ParentMod = nullptr;  // reserved
};

// One of the core's five fixed subsystems. It owns the plugs attached to it.
class TVzEngine : public TVzHighClass {
 public:
  TVzEngine();
  ~TVzEngine() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzResult RequestPlug(const CVzPlugClass& PlugClass, TVzPlug*& Plug);
  TVzResult ReleasePlug(TVzPlug*& Plug);

  const CVzPlugClass& PlugClass() const { return m_PlugClass; }
  const TVzList& Plugs() const { return m_Plugs; }
  bool Powered() const { return m_Powered; }

  // Called once the core has released the modules left behind at its finalisation: what an
  // engine kept for them (the graphics device) goes now.
  virtual void ReleaseKeptForModules() {}

  // Raises an event: every plug, first to last, whose slot is filled gets the call; empty slots
  // are skipped. The plug count is re-read on every step, so handlers may request plugs.
  template <class TPlugT, class TSlot, class... TArgs>
  void Broadcast(TSlot TPlugT::*Slot, const TArgs&... Args) {
    static_assert(std::is_base_of_v<TVzPlug, TPlugT>);
    for (int i = 0; i < m_Plugs.Count(); ++i) {
      auto* plug = dynamic_cast<TPlugT*>(m_Plugs[i]);
      if (plug != nullptr && plug->*Slot) (plug->*Slot)(Args...);
    }
  }

 protected:
  TVzList m_Plugs;
  CVzPlugClass m_PlugClass;
  bool m_Powered = true;
};

// One engine, or the pack linker, of a core. Each lives in a layer above the core, so the core
// owns it by its base class; the layers that know its type see it through Get.
template <class T, class TBase>
class TVzCorePart {
 public:
  TVzCorePart() = default;
  // Instantiated only where T is complete: in the layer that makes the parts.
  static TVzCorePart Make() {
    auto made = std::make_unique<T>();
    T* typed = made.get();
    return TVzCorePart(std::move(made), typed);
  }

  T* Get() const { return m_Typed; }
  TBase* Base() const { return m_Owned.get(); }

 private:
  TVzCorePart(std::unique_ptr<TBase> Owned, T* Typed) : m_Owned(std::move(Owned)), m_Typed(Typed) {}

  std::unique_ptr<TBase> m_Owned;
  T* m_Typed = nullptr;
};

// What a core is made of besides its timer, in creation order.
struct TVzCoreParts {
  TVzCorePart<TVzGraphics, TVzEngine> Graphics;
  TVzCorePart<TVzAudio, TVzEngine> Audio;
  TVzCorePart<TVzInput, TVzEngine> Input;
  TVzCorePart<TVzNetwork, TVzEngine> Network;
  TVzCorePart<TVzPackLinker, TVzClass> PackLinker;
};

// The root object of the engine.
class TVzCore : public TVzClass {
 public:
  // The standard graphics, audio, input and network engines and pack linker. Defined by the
  // application frame, the one layer that knows them all.
  TVzCore();
  explicit TVzCore(TVzCoreParts Parts);
  ~TVzCore() override;

  TVzResult Initialize();
  TVzResult Finalize();

  TVzResult RequestMod(const CVzModClass& ModClass, TVzModule*& Module);
  TVzResult ReleaseMod(TVzModule*& Module);
  TVzResult RequestPlug(const CVzPlugClass& PlugClass, TVzPlug*& Plug);
  TVzResult ReleasePlug(TVzPlug*& Plug);

  // Typed conveniences over the calls above.
  template <class T>
  TVzResult RequestMod(T*& Module) {
    TVzModule* module = nullptr;
    const TVzResult result = RequestMod(VzModClass<T>(), module);
    if (module != nullptr) Module = static_cast<T*>(module);
    return result;
  }
  template <class T>
  TVzResult RequestPlug(T*& Plug) {
    TVzPlug* plug = nullptr;
    const TVzResult result = RequestPlug(VzPlugClass<T>(), plug);
    if (plug != nullptr) Plug = static_cast<T*>(plug);
    return result;
  }
  template <class T>
  TVzResult ReleaseMod(T*& Module) {
    TVzModule* module = Module;
    return ReleaseMod(module);
  }
  template <class T>
  TVzResult ReleasePlug(T*& Plug) {
    TVzPlug* plug = Plug;
    return ReleasePlug(plug);
  }

  os::WindowHandle Handle() const { return m_Handle; }
  // Ignored while the core is initialised.
  void SetHandle(os::WindowHandle Value);
  bool OwnWindow() const { return m_OwnWindow; }
  bool Initialized() const { return m_Initialized; }

  TVzTimer* Timer() const { return m_Timer.get(); }
  TVzGraphics* Graphics() const { return m_Parts.Graphics.Get(); }
  TVzAudio* Audio() const { return m_Parts.Audio.Get(); }
  TVzInput* Input() const { return m_Parts.Input.Get(); }
  TVzNetwork* Network() const { return m_Parts.Network.Get(); }
  TVzPackLinker* PackLinker() const { return m_Parts.PackLinker.Get(); }
  const TVzList& Mods() const { return m_Mods; }

 private:
  // Timer, graphics, audio, input, network: the order of initialisation. A core made without
  // one of them has nullptr in its place.
  std::array<TVzEngine*, 5> Engines() const;
  void CreateOwnWindow();
  void DestroyOwnWindow();
  void ReleaseLeftoverMods();

  os::WindowHandle m_Handle = os::kNoWindow;
  bool m_OwnWindow = false;
  bool m_Initialized = false;
  // Declared in creation order, so they are freed in the reverse.
  std::unique_ptr<TVzTimer> m_Timer;
  TVzCoreParts m_Parts;
  TVzList m_Mods;
};

// Window procedure of the engine's windows: closing, destroying or quitting posts a quit message.
std::intptr_t VzQuitOnCloseProc(os::WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                                std::intptr_t LParam);

// Registers a class of the engine's windows (own DC, double clicks, redraw on resize, arrow
// cursor, the quit-on-close procedure); returns the name windows are created with, "Static" when
// registration fails.
std::string VzRegisterWindowClass(const std::string& Name, const std::string& Icon);
