/*
 * Builds a cube of edge 1 once into managed-pool buffers and draws it centred on the eye. The
 * constructor initialises both buffers and fills them; if filling fails it releases them, so
 * Created reports false and Render returns at once. Render scales the cube by m_Scale and removes
 * the translation from the view so the cube travels with the camera. It then draws 12 triangles
 * with the cube texture on stage 0 and restores both matrices.
 */
#include "engine/render/VzSkyBox.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"

namespace {

// The corners of the cube centred on the origin: corners 0 to 3 lie at y = +0.5 and corners 4 to 7
// at y = −0.5.
constexpr float kCorners[TVzSkyBox::kVertexCount][3] = {
    {-0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, -0.5f},
    {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, -0.5f},
};

// The faces as quads (a, b, c, d), each drawn as (a, b, c) and (a, c, d).
constexpr std::uint16_t kFaces[6][4] = {
    {4, 5, 6, 7}, {5, 1, 2, 6}, {1, 0, 3, 2}, {3, 0, 4, 7}, {4, 0, 1, 5}, {6, 2, 3, 7},
};

}  // namespace

TVzSkyBox::TVzSkyBox(TVzCore* Core)
    : m_Core(Core), m_VB(std::make_unique<TVzVB>()), m_IB(std::make_unique<TVzIB>()) {
  m_VB->Initialize(Core);
  m_IB->Initialize(Core);
  if (!Fill()) {
    m_VB->Release();
    m_IB->Release();
  }
}

TVzSkyBox::~TVzSkyBox() {
  m_IB->Finalize();
  m_VB->Finalize();
}

bool TVzSkyBox::Created() const { return m_VB->VB() != nullptr && m_IB->IB() != nullptr; }

bool TVzSkyBox::Fill() {
  // Both buffers are sized exactly for the cube, in the managed pool, so no loss or reset handling
  // is needed.
  if (!m_VB->Verify(sizeof(TVertex), kVertexCount, gpu::buffer_usage::WriteOnly, kFVF,
                    gpu::Pool::Managed) ||
      !m_IB->Verify(kIndexCount, gpu::buffer_usage::WriteOnly, gpu::Format::Index16,
                    gpu::Pool::Managed)) {
    return false;
  }
  void* data = nullptr;
  if (gpu::Failed(m_VB->Lock(0, 0, data, 0))) return false;
  auto* vertices = static_cast<TVertex*>(data);
  for (std::uint32_t i = 0; i < kVertexCount; ++i) {
    const float* p = kCorners[i];
    // The texture coordinate is the corner's direction from the centre, normalised. Every corner
    // has length √0.75 ≈ 0.866, so (−0.5, 0.5, −0.5) gets about (−0.577, 0.577, −0.577), and the
    // cube map is sampled along that direction.
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    vertices[i] = {p[0], p[1], p[2], p[0] / length, p[1] / length, p[2] / length};
  }
  if (gpu::Failed(m_VB->UnLock()) || gpu::Failed(m_IB->Lock(0, 0, data, 0))) return false;
  auto* indices = static_cast<std::uint16_t*>(data);
  for (const auto& face : kFaces) {
    // Each quad (a, b, c, d) becomes six indices; six faces give 36, which is kIndexCount.
    const std::uint16_t quad[6] = {face[0], face[1], face[2], face[0], face[2], face[3]};
    indices = std::copy(std::begin(quad), std::end(quad), indices);
  }
  return gpu::Succeeded(m_IB->UnLock());
}

void TVzSkyBox::Render() {
  if (m_Texture == nullptr || !Created()) return;
  TVzGraphics* gfx = m_Core->Graphics();
  TVzTransforms* transforms = gfx->Transforms();
  gpu::Device* device = gfx->Device();

  // Pushed before the change, so PopW later brings back the caller's world matrix.
  transforms->PushW();
  TVzMat scale;
  VzMatScaling(scale, m_Scale);
  transforms->SetW(scale);
  transforms->ApplyW();

  transforms->PushV();
  TVzMat view = transforms->V();
  // Zeroing the translation row keeps only the rotation, so the cube stays centred on the eye. A
  // camera at (100, 0, 0) still sees the cube around itself.
  view.e30 = view.e31 = view.e32 = 0.0f;
  transforms->SetV(view);
  transforms->ApplyV();

  m_VB->SetToDevice();
  m_IB->SetToDevice();
  device->SetTexture(0, m_Texture->Texture());
  // Draws 36 / 3 = 12 triangles over the 8 shared corner vertices.
  device->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, kVertexCount, 0,
                               kIndexCount / 3);

  // Each pop is applied at once, so the device matrices match the restored stack again.
  transforms->PopW();
  transforms->ApplyW();
  transforms->PopV();
  transforms->ApplyV();
}
