// Vertex and index buffers. Each keeps a CPU copy that Lock hands out, so reads never stall on
// the GPU; Unlock uploads the locked range. The GL buffer object never changes while the buffer
// lives, so bindings stay valid across locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Resource.h"
#include "platform/gpu/Types.h"

namespace gpu {

class Device;

namespace buffer_usage {
constexpr std::uint32_t WriteOnly = 0x8, Points = 0x40, Dynamic = 0x200, SoftwareProcessing = 0x10;
}
namespace buffer_lock {
constexpr std::uint32_t ReadOnly = 0x10, NoSysLock = 0x800, NoOverwrite = 0x1000, Discard = 0x2000,
                        DoNotWait = 0x4000;
}

class BufferBase : public Resource {
 public:
  ~BufferBase() override;

  // Offset and size in bytes; size 0 locks from Offset to the end. InvalidCall out of range or
  // when already locked.
  Result Lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags);
  Result Unlock();
  bool IsLocked() const { return m_Locked; }

  std::uint32_t GetGlName() const { return m_Name; }
  std::uint32_t GetLength() const { return static_cast<std::uint32_t>(m_Data.size()); }
  std::uint32_t GetUsage() const { return m_Usage; }
  const std::uint8_t* Data() const { return m_Data.data(); }

 protected:
  BufferBase(Device& Owner, Pool InPool, std::uint32_t Length, std::uint32_t Usage);
  bool CreateGl();

 private:
  std::vector<std::uint8_t> m_Data;
  std::uint32_t m_Name = 0;
  std::uint32_t m_Usage;
  bool m_Locked = false;
  std::uint32_t m_LockOffset = 0, m_LockSize = 0, m_LockFlags = 0;
};

class VertexBuffer final : public BufferBase {
 public:
  static Result Create(Device& Owner, std::uint32_t Length, std::uint32_t Usage, std::uint32_t Fvf,
                       Pool InPool, std::unique_ptr<VertexBuffer>& Out);
  ~VertexBuffer() override;
  ResourceType GetType() const override { return ResourceType::VertexBuffer; }
  std::uint32_t GetFVF() const { return m_Fvf; }

 private:
  VertexBuffer(Device& Owner, Pool InPool, std::uint32_t Length, std::uint32_t Usage,
               std::uint32_t Fvf)
      : BufferBase(Owner, InPool, Length, Usage), m_Fvf(Fvf) {}
  std::uint32_t m_Fvf;
};

class IndexBuffer final : public BufferBase {
 public:
  // IndexFormat is Format::Index16 or Format::Index32.
  static Result Create(Device& Owner, std::uint32_t Length, std::uint32_t Usage, Format IndexFormat,
                       Pool InPool, std::unique_ptr<IndexBuffer>& Out);
  ~IndexBuffer() override;
  ResourceType GetType() const override { return ResourceType::IndexBuffer; }
  Format GetFormat() const { return m_Format; }
  std::uint32_t IndexSize() const { return m_Format == Format::Index32 ? 4 : 2; }

 private:
  IndexBuffer(Device& Owner, Pool InPool, std::uint32_t Length, std::uint32_t Usage, Format F)
      : BufferBase(Owner, InPool, Length, Usage), m_Format(F) {}
  Format m_Format;
};

}  // namespace gpu
