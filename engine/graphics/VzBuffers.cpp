/*
 * Wraps device vertex and index buffers as named resources that are created on demand and
 * recreated when their shape changes. Verify decides whether the current buffer can be kept or
 * must be remade through Make, which sizes it as element size times count. Default-pool buffers
 * are dropped when the device is lost and rebuilt from the stored parameters on reset, tracked by
 * a suspended flag; Make also postpones creation while the graphics object defers default-pool
 * buffers. The managers create resources through Verify and route lost and reset notifications to
 * the matching buffer type.
 */
#include "engine/graphics/VzBuffers.h"

#include <limits>

namespace {

// Byte length of Count elements of Size bytes, 0 when it does not fit the device's 32 bits.
std::uint32_t BufferBytes(std::uint32_t Size, std::uint32_t Count) {
  // Multiplying in 64 bits avoids wraparound; e.g. 16-byte elements times 0x10000000 is 2^32
  // bytes, which does not fit, so 0 is passed as the size.
  const std::uint64_t bytes = std::uint64_t{Size} * Count;
  return bytes > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(bytes);
}

std::uint32_t IndexBytes(gpu::Format Format) {
  switch (Format) {
    case gpu::Format::Index16: return 2;
    case gpu::Format::Index32: return 4;
    // Any other format gives 0 bytes per index, so the requested buffer size is 0.
    default: return 0;
  }
}

gpu::Device* DeviceOf(TVzGraphics* Graphics) {
  return Graphics != nullptr ? Graphics->Device() : nullptr;
}

// A default-pool buffer asked for while the device is lost is left to the reset handler.
bool MadeOnReset(const TVzGraphics* Graphics, gpu::Pool Pool) {
  // Graphics is non-null here because Make returns earlier when DeviceOf finds no device.
  return Pool == gpu::Pool::Default && Graphics->DefersDefaultPool();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzVB

TVzVB::~TVzVB() { Release(); }

TVzResult TVzVB::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // Kept for the device lookups in Make and SetToDevice; a buffer left from an earlier
  // initialisation is released.
  m_Graphics = VzCore != nullptr ? VzCore->Graphics() : nullptr;
  Release();
  return result;
}

TVzResult TVzVB::Finalize() {
  const TVzResult result = TVzRes::Finalize();
  if (VzResFail(result)) return result;
  Release();
  return result;
}

bool TVzVB::Verify(std::uint32_t NewStride, std::uint32_t NewCount, std::uint32_t NewUsage,
                   std::uint32_t NewFVF, gpu::Pool NewPool) {
  // A larger existing buffer serves a smaller request; e.g. a 1000-vertex buffer answers Verify
  // for 600 without reallocating, and m_Count stays 1000.
  if (m_VB != nullptr && m_Stride == NewStride && m_Usage == NewUsage && m_FVF == NewFVF &&
      m_Count >= NewCount)
    return true;
  // Parameters are stored before Make so a deferred or lost buffer can later be rebuilt from them.
  m_Stride = NewStride;
  m_Count = NewCount;
  m_Usage = NewUsage;
  m_FVF = NewFVF;
  m_Pool = NewPool;
  Release();
  return Make();
}

bool TVzVB::Make() {
  gpu::Device* device = DeviceOf(m_Graphics);
  if (device == nullptr) return false;
  if (MadeOnReset(m_Graphics, m_Pool)) {
    // Reports success while deferred; OnDeviceReset makes the buffer because m_Suspended is set.
    m_Suspended = true;
    return true;
  }
  return gpu::Succeeded(gpu::VertexBuffer::Create(*device, BufferBytes(m_Stride, m_Count), m_Usage,
                                                  m_FVF, m_Pool, m_VB));
}

gpu::Result TVzVB::Lock(std::uint32_t LockOffset, std::uint32_t LockSize, void*& Data,
                        std::uint32_t LockFlags) {
  // Data is nulled first so a caller sees null whenever the lock did not happen.
  Data = nullptr;
  if (m_VB == nullptr) return gpu::Result::InvalidCall;
  return m_VB->Lock(LockOffset, LockSize, &Data, LockFlags);
}

gpu::Result TVzVB::UnLock() { return m_VB != nullptr ? m_VB->Unlock() : gpu::Result::InvalidCall; }

void TVzVB::Release() {
  m_VB.reset();
  // Clearing m_Suspended keeps a released buffer from being recreated on the next reset.
  m_Suspended = false;
}

void TVzVB::SetToDevice() {
  gpu::Device* device = DeviceOf(m_Graphics);
  if (device == nullptr) return;
  // Binds to stream 0 at offset 0 with the stored stride; the FVF is set only when the buffer was
  // given one.
  device->SetStreamSource(0, m_VB.get(), 0, m_Stride);
  if (m_FVF != 0) device->SetFVF(m_FVF);
}

void TVzVB::OnDeviceLost() {
  // Only default-pool buffers are dropped on loss; buffers in other pools are kept.
  if (m_Pool != gpu::Pool::Default || m_VB == nullptr) return;
  m_VB.reset();
  m_Suspended = true;
}

void TVzVB::OnDeviceReset() {
  if (!m_Suspended) return;
  // Cleared before Make, which sets it again if creation is still deferred; Make's result is not
  // checked.
  m_Suspended = false;
  Make();
}

// ---------------------------------------------------------------------------------------------
// TVzIB

TVzIB::~TVzIB() { Release(); }

TVzResult TVzIB::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_Graphics = VzCore != nullptr ? VzCore->Graphics() : nullptr;
  Release();
  return result;
}

TVzResult TVzIB::Finalize() {
  const TVzResult result = TVzRes::Finalize();
  if (VzResFail(result)) return result;
  Release();
  return result;
}

bool TVzIB::Verify(std::uint32_t NewCount, std::uint32_t NewUsage, gpu::Format NewFormat,
                   gpu::Pool NewPool) {
  // Same reuse rule as the vertex buffer, with the pool also required to match.
  if (m_IB != nullptr && m_Count >= NewCount && m_Usage == NewUsage && m_Format == NewFormat &&
      m_Pool == NewPool)
    return true;
  m_Count = NewCount;
  m_Usage = NewUsage;
  m_Format = NewFormat;
  m_Pool = NewPool;
  Release();
  return Make();
}

bool TVzIB::Make() {
  gpu::Device* device = DeviceOf(m_Graphics);
  if (device == nullptr) return false;
  if (MadeOnReset(m_Graphics, m_Pool)) {
    m_Suspended = true;
    return true;
  }
  return gpu::Succeeded(gpu::IndexBuffer::Create(
      *device, BufferBytes(IndexBytes(m_Format), m_Count), m_Usage, m_Format, m_Pool, m_IB));
}

gpu::Result TVzIB::Lock(std::uint32_t LockOffset, std::uint32_t LockSize, void*& Data,
                        std::uint32_t Flags) {
  Data = nullptr;
  if (m_IB == nullptr) return gpu::Result::InvalidCall;
  return m_IB->Lock(LockOffset, LockSize, &Data, Flags);
}

gpu::Result TVzIB::UnLock() { return m_IB != nullptr ? m_IB->Unlock() : gpu::Result::InvalidCall; }

void TVzIB::Release() {
  m_IB.reset();
  m_Suspended = false;
}

void TVzIB::SetToDevice() {
  // Binds the current index buffer, or null when none exists.
  if (gpu::Device* device = DeviceOf(m_Graphics)) device->SetIndices(m_IB.get());
}

void TVzIB::OnDeviceLost() {
  if (m_Pool != gpu::Pool::Default || m_IB == nullptr) return;
  m_IB.reset();
  m_Suspended = true;
}

void TVzIB::OnDeviceReset() {
  if (!m_Suspended) return;
  m_Suspended = false;
  Make();
}

// ---------------------------------------------------------------------------------------------
// Managers

TVzVB* TVzVBMgr::CreateVertexBuffer(std::string_view Name, std::uint32_t NewStride,
                                    std::uint32_t NewCount, std::uint32_t NewUsage,
                                    std::uint32_t NewFVF, gpu::Pool NewPool) {
  return CreateResource<TVzVB>(Name, [&](TVzVB& VB) {
    // Verify's result becomes the resource result, so a failed Make yields grFail.
    return VB.Verify(NewStride, NewCount, NewUsage, NewFVF, NewPool) ? grOk : grFail;
  });
}

TVzVB* TVzVBMgr::FindVB(std::string_view Name) const {
  // A name held by a resource of another type gives null.
  return dynamic_cast<TVzVB*>(FindResource(Name));
}

void TVzVBMgr::ResourceLost(TVzRes& Res) {
  // Notifications for resources of other types are ignored.
  if (auto* vb = dynamic_cast<TVzVB*>(&Res)) vb->OnDeviceLost();
}

void TVzVBMgr::ResourceReset(TVzRes& Res) {
  if (auto* vb = dynamic_cast<TVzVB*>(&Res)) vb->OnDeviceReset();
}

TVzIB* TVzIBMgr::CreateIndexBuffer(std::string_view Name, std::uint32_t NewCount,
                                   std::uint32_t NewUsage, gpu::Format NewFormat,
                                   gpu::Pool NewPool) {
  return CreateResource<TVzIB>(Name, [&](TVzIB& IB) {
    return IB.Verify(NewCount, NewUsage, NewFormat, NewPool) ? grOk : grFail;
  });
}

TVzIB* TVzIBMgr::FindIB(std::string_view Name) const {
  return dynamic_cast<TVzIB*>(FindResource(Name));
}

void TVzIBMgr::ResourceLost(TVzRes& Res) {
  if (auto* ib = dynamic_cast<TVzIB*>(&Res)) ib->OnDeviceLost();
}

void TVzIBMgr::ResourceReset(TVzRes& Res) {
  if (auto* ib = dynamic_cast<TVzIB*>(&Res)) ib->OnDeviceReset();
}
