// Vertex and index buffers as named resources, and their managers. A buffer in the default pool
// is released at a device loss and made again at the reset; buffers of other pools stay.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/graphics/VzResources.h"
#include "platform/gpu/Buffer.h"

class TVzVB : public TVzRes {
 public:
  ~TVzVB() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  gpu::VertexBuffer* VB() const { return m_VB.get(); }
  std::uint32_t Stride() const { return m_Stride; }
  std::uint32_t Count() const { return m_Count; }
  std::uint32_t Usage() const { return m_Usage; }
  std::uint32_t FVF() const { return m_FVF; }
  gpu::Pool Pool() const { return m_Pool; }
  bool Suspended() const { return m_Suspended; }

  // Keeps a buffer of the same stride, usage and FVF that holds at least NewCount vertices (the
  // pool is not compared); otherwise stores the values and makes the buffer again. False when
  // making fails.
  bool Verify(std::uint32_t NewStride, std::uint32_t NewCount, std::uint32_t NewUsage,
              std::uint32_t NewFVF, gpu::Pool NewPool);
  // Offset and size in bytes; the device's result unchanged (InvalidCall without a buffer).
  gpu::Result Lock(std::uint32_t LockOffset, std::uint32_t LockSize, void*& Data,
                   std::uint32_t LockFlags);
  gpu::Result UnLock();
  void Release();
  // Stream 0 with this buffer's stride, and its FVF when it has one.
  void SetToDevice();

  void OnDeviceLost();
  void OnDeviceReset();

 private:
  bool Make();

  TVzGraphics* m_Graphics = nullptr;
  std::unique_ptr<gpu::VertexBuffer> m_VB;
  std::uint32_t m_Stride = 0;
  std::uint32_t m_Count = 0;
  std::uint32_t m_Usage = gpu::buffer_usage::WriteOnly;
  std::uint32_t m_FVF = 0;
  gpu::Pool m_Pool = gpu::Pool::Default;
  bool m_Suspended = false;
};

class TVzIB : public TVzRes {
 public:
  ~TVzIB() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  gpu::IndexBuffer* IB() const { return m_IB.get(); }
  std::uint32_t Count() const { return m_Count; }
  std::uint32_t Usage() const { return m_Usage; }
  gpu::Format Format() const { return m_Format; }
  gpu::Pool Pool() const { return m_Pool; }
  bool Suspended() const { return m_Suspended; }

  // Keeps a buffer of the same usage, format and pool that holds at least NewCount indices;
  // otherwise stores the values and makes the buffer again. False when making fails.
  bool Verify(std::uint32_t NewCount, std::uint32_t NewUsage, gpu::Format NewFormat,
              gpu::Pool NewPool);
  gpu::Result Lock(std::uint32_t LockOffset, std::uint32_t LockSize, void*& Data,
                   std::uint32_t Flags);
  gpu::Result UnLock();
  void Release();
  // The device's indices := this buffer.
  void SetToDevice();

  void OnDeviceLost();
  void OnDeviceReset();

 private:
  bool Make();

  TVzGraphics* m_Graphics = nullptr;
  std::unique_ptr<gpu::IndexBuffer> m_IB;
  std::uint32_t m_Count = 0;
  std::uint32_t m_Usage = gpu::buffer_usage::WriteOnly;
  gpu::Format m_Format = gpu::Format::Index16;
  gpu::Pool m_Pool = gpu::Pool::Default;
  bool m_Suspended = false;
};

class TVzVBMgr : public TVzDeviceResMgr {
 public:
  // Nil when the buffer cannot be made.
  TVzVB* CreateVertexBuffer(std::string_view Name, std::uint32_t NewStride, std::uint32_t NewCount,
                            std::uint32_t NewUsage, std::uint32_t NewFVF, gpu::Pool NewPool);
  TVzVB* FindVB(std::string_view Name) const;
  // Nil for a listed resource that is no vertex buffer.
  TVzVB* VBs(std::int32_t Index) const { return dynamic_cast<TVzVB*>(Resources(Index)); }

 protected:
  void ResourceLost(TVzRes& Res) override;
  void ResourceReset(TVzRes& Res) override;
};

class TVzIBMgr : public TVzDeviceResMgr {
 public:
  TVzIB* CreateIndexBuffer(std::string_view Name, std::uint32_t NewCount, std::uint32_t NewUsage,
                           gpu::Format NewFormat, gpu::Pool NewPool);
  TVzIB* FindIB(std::string_view Name) const;
  TVzIB* IBs(std::int32_t Index) const { return dynamic_cast<TVzIB*>(Resources(Index)); }

 protected:
  void ResourceLost(TVzRes& Res) override;
  void ResourceReset(TVzRes& Res) override;
};
