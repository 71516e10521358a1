/*
 * Gives the game's point, spot and directional lights their own R32F depth render targets,
 * kLightSurfSize on a side: a cube for the point light and a 2D square for the others. A
 * TDeviceLossLink ties each target to the core's device-loss notifications by holding the two
 * callbacks and the engine plug that fires them. On a reset the target is restored and the light's
 * shadow records are forgotten. Each destructor drops the link before the target. UseGameLights
 * makes the scene graph build these classes for its lights.
 */
#include "game/Lights.h"

#include <utility>

#include "engine/core/VzHandlers.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzSurfaces.h"

namespace {

// Created directly, named, initialised with the scene's core and made by Make; null on failure.
template <class TTarget, class TMake>
std::unique_ptr<TTarget> MakeDepthTarget(TVzSceneGraph* SceneGraph, const char* Name,
                                         TMake&& Make) {
  auto target = std::make_unique<TTarget>();
  target->SetName(Name);
  // Either failure returns null, and the unique_ptr frees the half-made target.
  if (VzResFail(target->Initialize(SceneGraph->Core))) return nullptr;
  if (VzResFail(Make(*target))) return nullptr;
  return target;
}

// The target made again holds nothing: the faces drawn into it are forgotten.
template <class TForget>
std::unique_ptr<TDeviceLossLink> LinkOf(TVzSceneGraph* SceneGraph, TVzTextureBase* Target,
                                        TForget&& Forget) {
  // A light whose target could not be made gets no link at all.
  if (Target == nullptr) return nullptr;
  return std::make_unique<TDeviceLossLink>(
      SceneGraph->Core, [Target] { Target->OnDeviceLost(); },
      [Target, Forget] {
        Target->OnDeviceReset();
        Forget();
      });
}

std::unique_ptr<TVzTexture2DRT> MakeDepth2D(TVzSceneGraph* SceneGraph, const char* Name) {
  return MakeDepthTarget<TVzTexture2DRT>(SceneGraph, Name, [](TVzTexture2DRT& Target) {
    return Target.MakeRenderTarget(kLightSurfSize, kLightSurfSize, gpu::Format::R32F);
  });
}

}  // namespace

TDeviceLossLink::TDeviceLossLink(TVzCore* Core, std::function<void()> OnLost,
                                 std::function<void()> OnReset)
    : m_Core(Core), m_OnLost(std::move(OnLost)), m_OnReset(std::move(OnReset)) {
  if (VzResOk(m_Core->RequestPlug(m_Plug)) && m_Plug != nullptr) {
    m_Plug->m_OnDeviceLost = VzBind(this, &TDeviceLossLink::DeviceLost);
    m_Plug->m_OnDeviceReset = VzBind(this, &TDeviceLossLink::DeviceReset);
  } else {
    // A refused or null plug leaves m_Plug null, so the destructor has nothing to unhook or
    // release.
    m_Plug = nullptr;
  }
}

TDeviceLossLink::~TDeviceLossLink() {
  if (m_Plug == nullptr) return;
  // The engine may keep the plug after this: its slots must stop pointing here.
  m_Plug->m_OnDeviceLost = nullptr;
  m_Plug->m_OnDeviceReset = nullptr;
  m_Core->ReleasePlug(m_Plug);
}

TLightPoint::TLightPoint(TVzSceneGraph* SceneGraph) : TVzSGLightPoint(SceneGraph) {
  DepthRT = MakeDepthTarget<TVzTextureCubeRT>(
      SceneGraph, "LightPointDepthRT", [](TVzTextureCubeRT& Target) {
        return Target.MakeRenderTarget(kLightSurfSize, gpu::Format::R32F);
      });
  // This handler reaches ShadowFaces through this, which is one reason the destructor resets
  // m_DeviceLink first.
  m_DeviceLink = LinkOf(SceneGraph, DepthRT.get(), [this] {
    for (TShadowFace& face : ShadowFaces) face.Forget();
  });
}

// The link goes first: no reset may reach a target being freed. Freeing finalises the target.
TLightPoint::~TLightPoint() {
  m_DeviceLink.reset();
  DepthRT.reset();
}

TLightSpot::TLightSpot(TVzSceneGraph* SceneGraph) : TVzSGLightSpot(SceneGraph) {
  DepthRT = MakeDepth2D(SceneGraph, "LightSpotDepthRT");
  m_DeviceLink = LinkOf(SceneGraph, DepthRT.get(), [this] { Shadow.Forget(); });
}

TLightSpot::~TLightSpot() {
  m_DeviceLink.reset();
  DepthRT.reset();
}

TLightDir::TLightDir(TVzSceneGraph* SceneGraph) : TVzSGLightDir(SceneGraph) {
  DepthRT = MakeDepth2D(SceneGraph, "LightDirDepthRT");
  m_DeviceLink = LinkOf(SceneGraph, DepthRT.get(), [this] { Shadow.Forget(); });
}

TLightDir::~TLightDir() {
  m_DeviceLink.reset();
  DepthRT.reset();
}

// LevelBegin calls this before LoadVzM, so each light in the level file is built as one of these
// classes.
void UseGameLights(TVzSGDataFormats& Formats) {
  Formats.DefClassOfLightPoint = VzSGClass<TLightPoint, TVzSGLightPoint>();
  Formats.DefClassOfLightSpot = VzSGClass<TLightSpot, TVzSGLightSpot>();
  Formats.DefClassOfLightDir = VzSGClass<TLightDir, TVzSGLightDir>();
}
