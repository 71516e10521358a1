/*
 * Implements the growable dynamic buffers and the shape module's draw cycle. A shape starts with
 * BeginShape, or LockVertices through DrawVertices, which makes sure the buffers are big enough
 * and locks them with discard. It is then written through Put and Triangle straight into the
 * locked memory. It ends with EndIndexedShape or DrawLockedVertices, which unlock, bind stream 0
 * and draw. The module hooks the graphics plug's loss and reset slots, so its default-pool buffers
 * are dropped on loss and made again at their recorded size on reset. m_CurV and m_CurI are set to
 * zero at every start, so they describe only the last shape.
 */
#include "engine/render/VzShapeModule.h"

#include <algorithm>

#include "engine/graphics/VzGraphics.h"
#include "engine/math/VzBounds.h"
#include "engine/render/VzPrimType.h"

namespace {

// Every buffer made here is dynamic and write-only, which is what lets Lock discard the old
// content at the start of each shape.
constexpr std::uint32_t kDynamicUsage = gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly;

// The device when it accepts new default-pool objects: not lost, and not waiting for a reset.
// The reset handlers run before the engine clears its loss flag, so they only ask the device.
gpu::Device* ReadyDevice(TVzGraphics* Gfx) {
  gpu::Device* device = Gfx != nullptr ? Gfx->Device() : nullptr;
  return device != nullptr && !device->IsLost() ? device : nullptr;
}

// Stricter than ReadyDevice: it also refuses while the engine still reports the device lost.
// Verify uses it so that a draw during a loss fails instead of making a buffer.
gpu::Device* UsableDevice(TVzGraphics* Gfx) {
  return Gfx != nullptr && !Gfx->DeviceLost() ? ReadyDevice(Gfx) : nullptr;
}

gpu::Result MakeBuffer(gpu::Device& Device, std::uint32_t Bytes, std::uint32_t Format,
                       std::unique_ptr<gpu::VertexBuffer>& Out) {
  return gpu::VertexBuffer::Create(Device, Bytes, kDynamicUsage, Format, gpu::Pool::Default, Out);
}

gpu::Result MakeBuffer(gpu::Device& Device, std::uint32_t Bytes, std::uint32_t Format,
                       std::unique_ptr<gpu::IndexBuffer>& Out) {
  return gpu::IndexBuffer::Create(Device, Bytes, kDynamicUsage, static_cast<gpu::Format>(Format),
                                  gpu::Pool::Default, Out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzDynamicBuffer

template <class TBuffer>
TVzResult TVzDynamicBuffer<TBuffer>::Verify(TVzGraphics* Gfx, std::uint32_t Count) {
  // Already large enough: succeeds without touching the device, even while it is lost.
  if (m_Buffer != nullptr && m_Size >= Count) return grOk;
  if (UsableDevice(Gfx) == nullptr) return grFail;
  // The size only grows. With size 256 and Count 300 the buffer is made again at 300 elements; a
  // later Count of 100 keeps 300. If Make then fails, the larger size stays recorded for Restore.
  m_Size = std::max(m_Size, Count);
  return Make(Gfx) ? grOk : grFail;
}

template <class TBuffer>
TVzResult TVzDynamicBuffer<TBuffer>::Lock(std::uint32_t Count, void*& Data) {
  // Count may not exceed m_Size, and Make checked m_Size against the stride, so Count * m_Stride
  // cannot overflow. The lock always starts at offset 0 and discards what was there.
  if (m_Buffer == nullptr || Count > m_Size) return grFail;
  const gpu::Result result = m_Buffer->Lock(0, Count * m_Stride, &Data, gpu::buffer_lock::Discard);
  return gpu::Succeeded(result) && Data != nullptr ? grOk : grFail;
}

template <class TBuffer>
TVzResult TVzDynamicBuffer<TBuffer>::Unlock() {
  if (m_Buffer == nullptr) return grFail;
  return gpu::Succeeded(m_Buffer->Unlock()) ? grOk : grFail;
}

template <class TBuffer>
void TVzDynamicBuffer<TBuffer>::Restore(TVzGraphics* Gfx) {
  // Only a buffer that once had a size is made again. ReadyDevice is used because the reset
  // handler runs while the engine flag still says lost.
  if (m_Size > 0 && ReadyDevice(Gfx) != nullptr) Make(Gfx);
}

template <class TBuffer>
bool TVzDynamicBuffer<TBuffer>::Make(TVzGraphics* Gfx) {
  // The old buffer is released first, so a failure leaves no buffer rather than a stale one.
  m_Buffer.reset();
  gpu::Device* device = ReadyDevice(Gfx);
  // Refuses sizes whose byte count would overflow 32 bits. For example, a stride of 36 allows at
  // most 119304647 elements.
  if (device == nullptr || m_Size == 0 || m_Size > UINT32_MAX / m_Stride) return false;
  return gpu::Succeeded(MakeBuffer(*device, m_Size * m_Stride, m_Format, m_Buffer));
}

// The member definitions exist only in this file, so both buffer kinds are instantiated here.
template class TVzDynamicBuffer<gpu::VertexBuffer>;
template class TVzDynamicBuffer<gpu::IndexBuffer>;

void VzQuadNormals(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                   TVzVec3 (&Normals)[4]) {
  VzTriangleNormal(Normals[0], V1, V2, V3);
  // The strip's second triangle is taken as (v3, v2, v4), so it winds the same way as (v1, v2,
  // v3). The shared edge v2–v3 gets the normalised sum of both normals.
  VzTriangleNormal(Normals[3], V3, V2, V4);
  TVzVec3 sum;
  VzVec3Add(sum, Normals[0], Normals[3]);
  VzVec3Normalize(Normals[1], sum);
  Normals[2] = Normals[1];
}

// ---------------------------------------------------------------------------------------------
// TVzShapeModule

TVzShapeModule::TVzShapeModule(std::uint32_t VertexSize, std::uint32_t FVF)
    : m_VB(VertexSize, FVF),
      m_IB(sizeof(TVzIndex), static_cast<std::uint32_t>(gpu::Format::Index16)) {}

// The qualified call reaches this class's own Finalize, not a derived override.
TVzShapeModule::~TVzShapeModule() { TVzShapeModule::Finalize(); }

TVzResult TVzShapeModule::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  result = m_Core->RequestPlug(m_PlugGraphics);
  // A failed plug request undoes the base initialisation, so the module is not left half
  // initialised.
  if (VzResFail(result)) {
    TVzModule::Finalize();
    return result;
  }
  m_PlugGraphics->m_OnDeviceLost = VzBind(this, &TVzShapeModule::OnDeviceLost);
  m_PlugGraphics->m_OnDeviceReset = VzBind(this, &TVzShapeModule::OnDeviceReset);
  // Without a usable device now (none yet, or lost) the buffers are made by the first draw.
  TVzGraphics* gfx = m_Core->Graphics();
  // The results are ignored: a failure here only means the first BeginShape or LockVertices makes
  // the buffers.
  m_VB.Verify(gfx, kInitialVertices);
  m_IB.Verify(gfx, kInitialIndices);
  return grOk;
}

TVzResult TVzShapeModule::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  // When the base Finalize fails, the plug and buffers are left as they are. The destructor's call
  // also passes through here.
  if (VzResFail(result)) return result;
  ReleasePlugGraphics();
  m_VB.Release();
  m_IB.Release();
  return result;
}

void TVzShapeModule::ReleasePlugGraphics() {
  if (m_PlugGraphics == nullptr) return;
  // An engine that is already finalised keeps the plug until it dies: its slots must stop
  // pointing here.
  m_PlugGraphics->m_OnDeviceLost = nullptr;
  m_PlugGraphics->m_OnDeviceReset = nullptr;
  // The slots are cleared before the release, so even an engine that keeps the plug cannot call
  // back into this module.
  m_Core->ReleasePlug(m_PlugGraphics);
  m_PlugGraphics = nullptr;
}

void TVzShapeModule::OnDeviceLost() {
  // Dropping the default-pool buffers lets the device be reset. Their sizes stay recorded for
  // Restore.
  m_VB.Release();
  m_IB.Release();
}

void TVzShapeModule::OnDeviceReset() {
  m_VB.Restore(m_Core->Graphics());
  m_IB.Restore(m_Core->Graphics());
}

gpu::Device* TVzShapeModule::Device() const { return m_Core->Graphics()->Device(); }

TVzResult TVzShapeModule::SetStream(const TVzDynamicVB& Buffer) {
  // The vertex format comes from the buffer itself, so any dynamic vertex buffer of the module can
  // be bound through this.
  if (gpu::Failed(Device()->SetFVF(Buffer.Format()))) return grFail;
  return gpu::Succeeded(Device()->SetStreamSource(0, Buffer.Buffer(), 0, Buffer.Stride())) ? grOk
                                                                                           : grFail;
}

TVzResult TVzShapeModule::Refused() {
  m_CurV = 0;
  m_CurI = 0;
  return grFail;
}

TVzResult TVzShapeModule::BeginShape(const TVzShapeSize& Size) {
  // The counters are cleared before any check, so a refused shape reports 0 vertices and 0
  // indices.
  m_CurV = 0;
  m_CurI = 0;
  // Fits limits vertices to 65536 and indices to 0x3FFFFFFF, so the 32-bit casts below cannot
  // truncate.
  if (!m_Initialized || !Size.Fits()) return grFail;
  const auto vertices = static_cast<std::uint32_t>(Size.Vertices);
  const auto indices = static_cast<std::uint32_t>(Size.Indices);
  TVzGraphics* gfx = m_Core->Graphics();
  if (VzResFail(m_VB.Verify(gfx, vertices)) || VzResFail(m_IB.Verify(gfx, indices))) return grFail;
  void* indexData = nullptr;
  if (VzResFail(m_VB.Lock(vertices, m_Vertices))) return grFail;
  // The vertex buffer is locked first. If the index lock fails, it is unlocked again so that
  // neither buffer stays locked.
  if (VzResFail(m_IB.Lock(indices, indexData))) {
    m_VB.Unlock();
    return grFail;
  }
  m_Indices = static_cast<TVzIndex*>(indexData);
  return grOk;
}

void TVzShapeModule::Triangle(TVzIndex A, TVzIndex B, TVzIndex C) {
  // There is no bounds check: callers must stay within the index count they gave BeginShape.
  m_Indices[m_CurI++] = A;
  m_Indices[m_CurI++] = B;
  m_Indices[m_CurI++] = C;
}

TVzResult TVzShapeModule::EndIndexedShape() {
  // The write pointers are cleared before unlocking, so nothing can write through them into
  // unlocked memory.
  m_Vertices = nullptr;
  m_Indices = nullptr;
  const bool unlocked = VzResOk(m_VB.Unlock()) && VzResOk(m_IB.Unlock());
  if (!unlocked || VzResFail(SetStream(m_VB))) return grFail;
  Device()->SetIndices(m_IB.Buffer());
  // Draws m_CurI / 3 triangles over vertices 0 to m_CurV − 1. For example, a box writes 24
  // vertices and 36 indices, which draws 12 triangles.
  return gpu::Succeeded(Device()->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0,
                                                       m_CurV, 0, m_CurI / 3))
             ? grOk
             : grFail;
}

TVzResult TVzShapeModule::LockVertices(std::uint32_t Count) {
  m_CurV = 0;
  // Only the vertex buffer is used, so m_CurI stays 0 and CurI reports an unindexed shape.
  m_CurI = 0;
  if (!m_Initialized || VzResFail(m_VB.Verify(m_Core->Graphics(), Count))) return grFail;
  return m_VB.Lock(Count, m_Vertices);
}

TVzResult TVzShapeModule::DrawLockedVertices(gpu::PrimitiveType Type, std::uint32_t Count) {
  m_Vertices = nullptr;
  if (VzResFail(m_VB.Unlock()) || VzResFail(SetStream(m_VB))) return grFail;
  const auto primitives =
      static_cast<std::uint32_t>(VzPrimitiveCount(static_cast<TVzPrimType>(Type), Count));
  return gpu::Succeeded(Device()->DrawPrimitive(Type, 0, primitives)) ? grOk : grFail;
}
