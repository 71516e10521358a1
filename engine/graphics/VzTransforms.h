// World, view, projection and texture matrices with push stacks, derived products and the view
// frustum. Writes only store; the Apply operations send the stored matrix to the device, so a
// renderer can build several matrices and send them once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/math/VzBounds.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Types.h"

namespace gpu {
class Device;
}

class TVzTransforms : public TVzHighClass {
 public:
  static constexpr std::uint32_t kWorldMatrices = 256;
  static constexpr std::uint32_t kTextureMatrices = 16;

  TVzTransforms();

  // Reads the device's matrices into the store for the ranges the device uses and points the
  // frustum at the view and projection.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;
  void OnDeviceLost();
  // Sends world, view, projection and texture matrices again, for the same ranges.
  void OnDeviceReset();

  // --- The store (writes do not reach the device) ---
  const TVzMat& W(std::uint8_t Index = 0) const { return m_W[Index]; }
  void SetW(std::uint8_t Index, const TVzMat& Value) { m_W[Index] = Value; }
  void SetW(const TVzMat& Value) { m_W[0] = Value; }
  const TVzMat& T(std::uint32_t Index = 0) const { return m_T[Index]; }  // Index < 16
  void SetT(std::uint32_t Index, const TVzMat& Value) { m_T[Index] = Value; }
  const TVzMat& V() const { return m_V; }
  void SetV(const TVzMat& Value);  // also updates the frustum
  const TVzMat& P() const { return m_P; }
  void SetP(const TVzMat& Value);  // also updates the frustum

  // --- Store → device ---
  gpu::Result ApplyW(std::uint8_t Index = 0);
  gpu::Result ApplyV();
  gpu::Result ApplyP();
  gpu::Result ApplyT(std::uint32_t Index = 0);

  // --- Device → store ---
  void UpdateW(std::uint8_t Index = 0);
  void UpdateV();
  void UpdateP();
  void UpdateT(std::uint32_t Index = 0);

  // --- Stacks: a pop restores the store without sending; a pop on an empty stack does nothing.
  void PushW() { m_BufferW.push_back(m_W[0]); }
  void PushV() { m_BufferV.push_back(m_V); }
  void PushP() { m_BufferP.push_back(m_P); }
  void PushT() { m_BufferT.push_back(m_T[0]); }
  void PopW() { PopInto(m_BufferW, m_W[0]); }
  void PopV();
  void PopP();
  void PopT() { PopInto(m_BufferT, m_T[0]); }

  // --- Derived values (W is world matrix 0; row vectors, so W × V × P) ---
  TVzMat WV() const;
  TVzMat VP() const;
  TVzMat WVP() const;
  TVzMat Wt() const;
  TVzMat Vt() const;
  TVzMat Pt() const;
  TVzMat WVt() const;
  TVzMat VPt() const;
  TVzMat WVPt() const;
  TVzMat Wi() const;
  TVzMat Vi() const;
  TVzMat Pi() const;
  TVzMat WVi() const;
  TVzMat VPi() const;
  TVzMat WVPi() const;
  TVzVec3 Vpos() const;  // the camera's position
  TVzVec3 Vdir() const;  // the camera's looking direction
  TVzMat Vb() const;     // the inverse view without translation: a billboard's orientation
  const TVzFrustum& Frustum() const { return m_Frustum; }

 private:
  static void PopInto(std::vector<TVzMat>& Stack, TVzMat& Target);
  gpu::Device* Device() const;
  std::uint32_t WorldRange() const;
  std::uint32_t TextureRange() const;

  std::array<TVzMat, kWorldMatrices> m_W;
  TVzMat m_V;
  TVzMat m_P;
  std::array<TVzMat, kTextureMatrices> m_T;
  std::vector<TVzMat> m_BufferW, m_BufferV, m_BufferP, m_BufferT;
  TVzFrustum m_Frustum;
};
