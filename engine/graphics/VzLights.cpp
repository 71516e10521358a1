/*
 * Keeps eight fixed-function light slots. Each slot is filled as ambient, directional or point and
 * sent through its owner's Send, which stores the record and enable flag before calling the
 * device. These stored copies let OnDeviceReset send every light again. SetToEffect turns the
 * enabled slots into view-space arrays for a lighting effect. Slots, stored records and flags are
 * all cleared at construction and again at Initialize.
 */
#include "engine/graphics/VzLights.h"

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"

namespace {

// A directional record with every value zero (the device's own default points along +z).
gpu::Light ZeroLight() {
  gpu::Light L;
  L.Type = gpu::LightType::Directional;
  L.Direction = {0.0f, 0.0f, 0.0f};
  return L;
}

TVzVec4 ToVec4(const gpu::ColorValue& C) { return {C.R, C.G, C.B, C.A}; }

// The ambient render state is an ARGB colour; the effect takes it as (r, g, b, a) in 0 … 1.
TVzVec4 ArgbToVec4(std::uint32_t Argb) {
  // The bytes run A, R, G, B from the top, so 0x80FF0000 gives (1, 0, 0, about 0.502).
  constexpr float kScale = 1.0f / 255.0f;
  return {static_cast<float>((Argb >> 16) & 0xFF) * kScale,
          static_cast<float>((Argb >> 8) & 0xFF) * kScale, static_cast<float>(Argb & 0xFF) * kScale,
          static_cast<float>((Argb >> 24) & 0xFF) * kScale};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Slots

void TVzLight::SetAmbient(const gpu::ColorValue& Color) {
  // The record keeps the directional type with a zero direction; only Kind marks it as ambient.
  // SetToEffect then adds its Ambient colour to the sum.
  Light = ZeroLight();
  Light.Ambient = Color;
  Kind = lkAmbient;
}

void TVzLight::SetDirectional(const TVzVec3& Direction, const gpu::ColorValue& Diffuse) {
  Light = ZeroLight();
  Light.Direction = {Direction.x, Direction.y, Direction.z};
  Light.Diffuse = Diffuse;
  Kind = lkDirectional;
}

void TVzLight::SetPoint(const TVzVec3& Position, const gpu::ColorValue& Diffuse, float Range) {
  Light = ZeroLight();
  Light.Type = gpu::LightType::Point;
  Light.Position = {Position.x, Position.y, Position.z};
  Light.Diffuse = Diffuse;
  Light.Range = Range;
  Light.Attenuation0 = 1.0f;  // the fixed-function pipeline divides by the attenuation
  Kind = lkPoint;
}

// Goes through the owner, so the stored copy is updated even when no device exists.
gpu::Result TVzLight::Apply() { return m_Owner->Send(m_Index, Light, Enabled); }

// ---------------------------------------------------------------------------------------------
// The slot set

TVzLights::TVzLights()
    : m_Lights{TVzLight(this, 0), TVzLight(this, 1), TVzLight(this, 2), TVzLight(this, 3),
               TVzLight(this, 4), TVzLight(this, 5), TVzLight(this, 6), TVzLight(this, 7)} {
  // Each slot is built with its owner and fixed index because TVzLight has no default constructor;
  // ClearSlots then sets the records.
  ClearSlots();
}

void TVzLights::ClearSlots() {
  for (TVzLight& Slot : m_Lights) {
    Slot.Light = ZeroLight();
    Slot.Kind = lkAmbient;
    Slot.Enabled = false;
  }
  // The stored copies are cleared too, so a reset before any Apply sends eight disabled records.
  // The device itself is not touched here.
  m_LightsBuffer.fill(ZeroLight());
  m_LightsEnabled.fill(false);
}

gpu::Device* TVzLights::Device() const {
  if (!m_Core) return nullptr;
  TVzGraphics* Gfx = m_Core->Graphics();
  return Gfx ? Gfx->Device() : nullptr;
}

TVzResult TVzLights::Initialize(TVzCore* VzCore) {
  // Slots are cleared only when the base initialization succeeds.
  const TVzResult Result = TVzHighClass::Initialize(VzCore);
  if (VzResFail(Result)) return Result;
  ClearSlots();
  return Result;
}

TVzResult TVzLights::Finalize() { return TVzHighClass::Finalize(); }

// Lights are plain records on the device: nothing to release.
void TVzLights::OnDeviceLost() {}

void TVzLights::OnDeviceReset() {
  gpu::Device* D = Device();
  if (!D) return;
  // For each slot the record is set before LightEnable, in the same order Send uses.
  for (std::uint32_t I = 0; I < kLightCount; ++I) {
    D->SetLight(I, m_LightsBuffer[I]);
    D->LightEnable(I, m_LightsEnabled[I]);
  }
}

gpu::Result TVzLights::Send(std::uint8_t Index, const gpu::Light& Light, bool Enabled) {
  // The values are stored first. A call made without a device returns InvalidCall now, but its
  // values still reach the device at the next OnDeviceReset.
  m_LightsBuffer[Index] = Light;
  m_LightsEnabled[Index] = Enabled;
  gpu::Device* D = Device();
  if (!D) return gpu::Result::InvalidCall;
  const gpu::Result Set = D->SetLight(Index, Light);
  const gpu::Result Enable = D->LightEnable(Index, Enabled);
  // Both calls always run; a SetLight failure is returned ahead of LightEnable's result.
  return gpu::Failed(Set) ? Set : Enable;
}

void TVzLights::DisableLights() {
  for (TVzLight& Slot : m_Lights) {
    Slot.Enabled = false;
    // Each slot sends its whole current record, not only the flag.
    Slot.Apply();
  }
}

void TVzLights::SetToEffect(TVzEffect* Effect) {
  if (!Effect || !m_Core || !m_Core->Graphics()) return;
  TVzGraphics* Gfx = m_Core->Graphics();
  const TVzMat& View = Gfx->Transforms()->V();

  // The sum starts from the ambient render state, and every enabled ambient slot adds its colour
  // to it.
  TVzVec4 Ambient = ArgbToVec4(Gfx->RenderStates()->Ambient());
  std::array<TVzVec4, kLightCount> PointPos, PointColor, DirDir, DirColor;
  std::array<float, kLightCount> PointRange;
  std::uint32_t PointCount = 0, DirCount = 0;

  for (const TVzLight& Slot : m_Lights) {
    if (!Slot.Enabled) continue;
    const gpu::Light& L = Slot.Light;
    switch (Slot.Kind) {
      case lkAmbient: VzVec4Add(Ambient, Ambient, ToVec4(L.Ambient)); break;
      case lkDirectional: {
        TVzVec3 Dir;
        VzVec3TransformNormal(Dir, {L.Direction.X, L.Direction.Y, L.Direction.Z}, View);
        // The direction is transformed as a normal, so only the view's rotation applies. Negating
        // it makes the vector point toward the light, and w is set to 1.
        VzVec3Negate(Dir, Dir);
        VzVec3Normalize(Dir, Dir);
        DirDir[DirCount] = VzVec4(Dir, 1.0f);
        DirColor[DirCount] = ToVec4(L.Diffuse);
        ++DirCount;
        break;
      }
      case lkPoint: {
        TVzVec3 Pos;
        VzVec3TransformAffine(Pos, {L.Position.X, L.Position.Y, L.Position.Z}, View);
        PointPos[PointCount] = VzVec4(Pos, 1.0f);
        PointColor[PointCount] = ToVec4(L.Diffuse);
        // The range is sent squared, so a range of 10 becomes 100.
        PointRange[PointCount] = L.Range * L.Range;
        ++PointCount;
        break;
      }
    }
  }

  Effect->SetVector("LightAmbient", Ambient);
  Effect->SetInt("LightCountPoint", static_cast<std::int32_t>(PointCount));
  // Each array holds at most eight entries, since there are eight slots, and only the first Count
  // entries are sent.
  Effect->SetVectorArray("LightPosPoint", PointPos.data(), PointCount);
  Effect->SetVectorArray("LightColorPoint", PointColor.data(), PointCount);
  Effect->SetFloatArray("LightRangePoint", PointRange.data(), PointCount);
  Effect->SetInt("LightCountDirectional", static_cast<std::int32_t>(DirCount));
  Effect->SetVectorArray("LightDirDirectional", DirDir.data(), DirCount);
  Effect->SetVectorArray("LightColorDirectional", DirColor.data(), DirCount);
}
