// The game's shadowed lights: the scene's point, spot and directional lights, each with the R32F
// depth target of its shadow map. The level loader makes them through the scene's class slots
// (UseGameLights). A depth target is a default-pool object outside every resource manager, so a
// light drops it on device loss and makes it again on reset through a graphics plug of its own:
// the device cannot be reset while it exists. Each map remembers what it was drawn from, so a
// still light over still geometry is not drawn again; a reset forgets it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/graphics/VzTextures.h"
#include "game/ShadowCache.h"
#include "scene/VzSceneGraph.h"

class TVzPlugGraphics;

// Edge of every shadow depth target and of the shared shadow depth buffer.
constexpr std::int32_t kLightSurfSize = 256;

// A graphics plug of its own for an object outside the resource managers: device loss and reset
// reach OnLost and OnReset for as long as the link lives.
class TDeviceLossLink {
 public:
  TDeviceLossLink(TVzCore* Core, std::function<void()> OnLost, std::function<void()> OnReset);
  ~TDeviceLossLink();
  TDeviceLossLink(const TDeviceLossLink&) = delete;
  TDeviceLossLink& operator=(const TDeviceLossLink&) = delete;

 private:
  void DeviceLost() { m_OnLost(); }
  void DeviceReset() { m_OnReset(); }

  TVzCore* m_Core;
  std::function<void()> m_OnLost;
  std::function<void()> m_OnReset;
  TVzPlugGraphics* m_Plug = nullptr;
};

class TLightPoint : public TVzSGLightPoint {
 public:
  explicit TLightPoint(TVzSceneGraph* SceneGraph);
  ~TLightPoint() override;

  // "LightPointDepthRT": distance from the light over AttEnd, six faces; null when not made.
  std::unique_ptr<TVzTextureCubeRT> DepthRT;
  std::array<TShadowFace, 6> ShadowFaces;  // in the device's cube face order

 private:
  std::unique_ptr<TDeviceLossLink> m_DeviceLink;
};

class TLightSpot : public TVzSGLightSpot {
 public:
  explicit TLightSpot(TVzSceneGraph* SceneGraph);
  ~TLightSpot() override;

  // "LightSpotDepthRT": distance from the light over AttEnd.
  std::unique_ptr<TVzTexture2DRT> DepthRT;
  TShadowFace Shadow;

 private:
  std::unique_ptr<TDeviceLossLink> m_DeviceLink;
};

class TLightDir : public TVzSGLightDir {
 public:
  explicit TLightDir(TVzSceneGraph* SceneGraph);
  ~TLightDir() override;

  // "LightDirDepthRT": distance along the light's direction over AttEnd.
  std::unique_ptr<TVzTexture2DRT> DepthRT;
  TShadowFace Shadow;

 private:
  std::unique_ptr<TDeviceLossLink> m_DeviceLink;
};

// Points the scene's light class slots at the game's lights, so a level loads with shadows.
void UseGameLights(TVzSGDataFormats& Formats);
