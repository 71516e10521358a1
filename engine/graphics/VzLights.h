// The eight fixed-function light slots, re-sent after a reset and collected for the mesh effect.
// A slot is filled by one of its Set… operations (or by writing its record directly) and reaches
// the device only through Apply.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/VzCore.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Device.h"

class TVzEffect;
class TVzLights;

enum TVzLightKind : std::uint8_t { lkAmbient = 0, lkDirectional = 1, lkPoint = 2 };

// One slot: what the mesh effect reads (kind, colours, position, direction, range) and the
// device record the fixed-function pipeline reads.
class TVzLight {
 public:
  TVzLight(TVzLights* Owner, std::uint8_t Index) : m_Owner(Owner), m_Index(Index) {}

  TVzLights* Owner() const { return m_Owner; }
  std::uint8_t Index() const { return m_Index; }

  // Each fill clears the record first, so nothing of an earlier kind lingers.
  void SetAmbient(const gpu::ColorValue& Color);
  void SetDirectional(const TVzVec3& Direction, const gpu::ColorValue& Diffuse);
  void SetPoint(const TVzVec3& Position, const gpu::ColorValue& Diffuse, float Range);
  // Sends the record and the enable flag to the device and remembers both for a reset.
  gpu::Result Apply();

  gpu::Light Light;
  TVzLightKind Kind = lkAmbient;
  bool Enabled = false;

 private:
  TVzLights* m_Owner;
  std::uint8_t m_Index;
};

class TVzLights : public TVzHighClass {
 public:
  static constexpr std::uint32_t kLightCount = 8;

  TVzLights();

  // Empty buffers; every slot an all-zero directional record of kind ambient, disabled.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;
  void OnDeviceLost();
  // Sends every buffered light and enable flag again.
  void OnDeviceReset();

  std::uint32_t LightCount() const { return kLightCount; }
  TVzLight& Light(std::uint32_t Index) { return m_Lights[Index]; }  // Index < 8
  const TVzLight& Light(std::uint32_t Index) const { return m_Lights[Index]; }

  // Disables and applies every slot.
  void DisableLights();
  // Hands the enabled slots to a lighting effect in view space: the ambient sum, the point and
  // the directional lights, each array with exactly the counted entries.
  void SetToEffect(TVzEffect* Effect);

  // What was last sent for a slot.
  const gpu::Light& Buffered(std::uint32_t Index) const { return m_LightsBuffer[Index]; }
  bool BufferedEnabled(std::uint32_t Index) const { return m_LightsEnabled[Index]; }

 private:
  friend class TVzLight;
  gpu::Result Send(std::uint8_t Index, const gpu::Light& Light, bool Enabled);
  gpu::Device* Device() const;
  void ClearSlots();

  std::array<TVzLight, kLightCount> m_Lights;
  std::array<gpu::Light, kLightCount> m_LightsBuffer;
  std::array<bool, kLightCount> m_LightsEnabled{};
};
