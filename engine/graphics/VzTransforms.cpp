/*
 * Keeps the engine's own copies of the world, view, projection and texture matrices, writes them
 * to the device (Apply*) or reads them back from it (Update*), and builds combined, transposed and
 * inverted products on request. The frustum holds pointers to the view and projection, so each
 * change to them goes through SetV/SetP or is followed by m_Frustum.Update(). Four stacks, one per
 * matrix kind, hold saved matrices for the pops. Initialize reads the device's current matrices
 * when there is a device; OnDeviceReset writes the stored ones back.
 */
#include "engine/graphics/VzTransforms.h"

#include <algorithm>
#include <bit>

#include "engine/graphics/VzGraphics.h"

namespace {

// ToDevice and FromDevice copy the bytes with std::bit_cast, so both matrix types must share one
// size and layout; this check keeps the size rule in view.
static_assert(sizeof(TVzMat) == sizeof(gpu::Matrix));

gpu::Matrix ToDevice(const TVzMat& M) { return std::bit_cast<gpu::Matrix>(M); }
TVzMat FromDevice(const gpu::Matrix& M) { return std::bit_cast<TVzMat>(M); }

TVzMat Identity() {
  TVzMat M;
  VzMatIdentity(M);
  return M;
}

TVzMat Product(const TVzMat& A, const TVzMat& B) {
  TVzMat Out;
  VzMatMultiply(Out, A, B);
  return Out;
}

TVzMat Product(const TVzMat& A, const TVzMat& B, const TVzMat& C) {
  return Product(Product(A, B), C);
}

TVzMat Transposed(const TVzMat& M) {
  TVzMat Out;
  VzMatTranspose(Out, M);
  return Out;
}

TVzMat Inverted(const TVzMat& M) {
  TVzMat Out;
  VzMatInverse(Out, M);
  return Out;
}

}  // namespace

// m_V is already identity when the body runs, so filling m_W and m_T from it makes every slot
// identity.
TVzTransforms::TVzTransforms() : m_V(Identity()), m_P(Identity()) {
  m_W.fill(m_V);
  m_T.fill(m_V);
  // Room for the nesting renderers use, so pushes do not allocate in a frame.
  for (auto* Stack : {&m_BufferW, &m_BufferV, &m_BufferP, &m_BufferT}) Stack->reserve(16);
  m_Frustum.m_RefV = &m_V;
  m_Frustum.m_RefP = &m_P;
}

gpu::Device* TVzTransforms::Device() const {
  if (!m_Core) return nullptr;
  TVzGraphics* Gfx = m_Core->Graphics();
  return Gfx ? Gfx->Device() : nullptr;
}

// Clamped both to the device caps and to the array size, so loops over m_W never index past it:
// caps 4 with a larger kWorldMatrices gives 4. m_Core and its graphics are dereferenced unchecked,
// so callers test Device() first.
std::uint32_t TVzTransforms::WorldRange() const {
  return std::min(m_Core->Graphics()->Caps().MaxVertexBlendMatrices, kWorldMatrices);
}

std::uint32_t TVzTransforms::TextureRange() const {
  return std::min(m_Core->Graphics()->Caps().MaxTextureBlendStages, kTextureMatrices);
}

TVzResult TVzTransforms::Initialize(TVzCore* VzCore) {
  const TVzResult Result = TVzHighClass::Initialize(VzCore);
  if (VzResFail(Result)) return Result;
  if (Device()) {
    // UpdateV and UpdateP go through SetV and SetP, so the frustum follows each read.
    for (std::uint32_t I = 0; I < WorldRange(); ++I) UpdateW(static_cast<std::uint8_t>(I));
    UpdateV();
    UpdateP();
    for (std::uint32_t I = 0; I < TextureRange(); ++I) UpdateT(I);
  }
  // The pointers are bound again and the frustum recomputed, so it matches the store even when no
  // device was there to read from.
  m_Frustum.m_RefV = &m_V;
  m_Frustum.m_RefP = &m_P;
  m_Frustum.Update();
  return Result;
}

TVzResult TVzTransforms::Finalize() { return TVzHighClass::Finalize(); }

// The matrices live in the store, not in device objects: nothing to release.
void TVzTransforms::OnDeviceLost() {}

// Each stored matrix is written back, indices clamped as in Initialize.
void TVzTransforms::OnDeviceReset() {
  if (!Device()) return;
  for (std::uint32_t I = 0; I < WorldRange(); ++I) ApplyW(static_cast<std::uint8_t>(I));
  ApplyV();
  ApplyP();
  for (std::uint32_t I = 0; I < TextureRange(); ++I) ApplyT(I);
}

void TVzTransforms::SetV(const TVzMat& Value) {
  m_V = Value;
  m_Frustum.Update();
}

void TVzTransforms::SetP(const TVzMat& Value) {
  m_P = Value;
  m_Frustum.Update();
}

// Without a device nothing is sent and InvalidCall comes back; Index is not range-checked here.
gpu::Result TVzTransforms::ApplyW(std::uint8_t Index) {
  gpu::Device* D = Device();
  return D ? D->SetTransform(gpu::WorldMatrix(Index), ToDevice(m_W[Index]))
           : gpu::Result::InvalidCall;
}

gpu::Result TVzTransforms::ApplyV() {
  gpu::Device* D = Device();
  return D ? D->SetTransform(gpu::TransformType::View, ToDevice(m_V)) : gpu::Result::InvalidCall;
}

gpu::Result TVzTransforms::ApplyP() {
  gpu::Device* D = Device();
  return D ? D->SetTransform(gpu::TransformType::Projection, ToDevice(m_P))
           : gpu::Result::InvalidCall;
}

gpu::Result TVzTransforms::ApplyT(std::uint32_t Index) {
  gpu::Device* D = Device();
  return D ? D->SetTransform(gpu::TextureMatrix(Index), ToDevice(m_T[Index]))
           : gpu::Result::InvalidCall;
}

// Without a device the stored matrix stays as it was.
void TVzTransforms::UpdateW(std::uint8_t Index) {
  if (gpu::Device* D = Device()) m_W[Index] = FromDevice(D->GetTransform(gpu::WorldMatrix(Index)));
}

void TVzTransforms::UpdateV() {
  if (gpu::Device* D = Device()) SetV(FromDevice(D->GetTransform(gpu::TransformType::View)));
}

void TVzTransforms::UpdateP() {
  if (gpu::Device* D = Device()) SetP(FromDevice(D->GetTransform(gpu::TransformType::Projection)));
}

void TVzTransforms::UpdateT(std::uint32_t Index) {
  if (gpu::Device* D = Device())
    m_T[Index] = FromDevice(D->GetTransform(gpu::TextureMatrix(Index)));
}

void TVzTransforms::PopInto(std::vector<TVzMat>& Stack, TVzMat& Target) {
  if (Stack.empty()) return;
  Target = Stack.back();
  Stack.pop_back();
}

// The early return skips a frustum update when nothing was popped.
void TVzTransforms::PopV() {
  if (m_BufferV.empty()) return;
  PopInto(m_BufferV, m_V);
  m_Frustum.Update();
}

void TVzTransforms::PopP() {
  if (m_BufferP.empty()) return;
  PopInto(m_BufferP, m_P);
  m_Frustum.Update();
}

// Only world slot 0 enters the products.
TVzMat TVzTransforms::WV() const { return Product(m_W[0], m_V); }
TVzMat TVzTransforms::VP() const { return Product(m_V, m_P); }
TVzMat TVzTransforms::WVP() const { return Product(m_W[0], m_V, m_P); }
TVzMat TVzTransforms::Wt() const { return Transposed(m_W[0]); }
TVzMat TVzTransforms::Vt() const { return Transposed(m_V); }
TVzMat TVzTransforms::Pt() const { return Transposed(m_P); }
TVzMat TVzTransforms::WVt() const { return Transposed(WV()); }
TVzMat TVzTransforms::VPt() const { return Transposed(VP()); }
TVzMat TVzTransforms::WVPt() const { return Transposed(WVP()); }
TVzMat TVzTransforms::Wi() const { return Inverted(m_W[0]); }
TVzMat TVzTransforms::Vi() const { return Inverted(m_V); }
TVzMat TVzTransforms::Pi() const { return Inverted(m_P); }
TVzMat TVzTransforms::WVi() const { return Inverted(WV()); }
TVzMat TVzTransforms::VPi() const { return Inverted(VP()); }
TVzMat TVzTransforms::WVPi() const { return Inverted(WVP()); }

// The view is [R 0; t 1]; the camera sits where p × R + t = 0, so p = −t × Rᵀ.
TVzVec3 TVzTransforms::Vpos() const {
  // With rotation identity and translation (−1, −2, −3) this gives the camera at (1, 2, 3).
  const TVzMat& M = m_V;
  return {-(M.e30 * M.e00 + M.e31 * M.e01 + M.e32 * M.e02),
          -(M.e30 * M.e10 + M.e31 * M.e11 + M.e32 * M.e12),
          -(M.e30 * M.e20 + M.e31 * M.e21 + M.e32 * M.e22)};
}

// (0, 0, 1) × Rᵀ: the third column of the view rotation.
TVzVec3 TVzTransforms::Vdir() const { return {m_V.e02, m_V.e12, m_V.e22}; }

// The inverse view with its translation row cleared keeps only the camera's rotation: a view with
// identity rotation and translation (1, 2, 3) gives identity.
TVzMat TVzTransforms::Vb() const {
  TVzMat M = Vi();
  M.e30 = 0.0f;
  M.e31 = 0.0f;
  M.e32 = 0.0f;
  return M;
}
