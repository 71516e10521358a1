#include "platform/gpu/Buffer.h"

#include <epoxy/gl.h>

namespace gpu {

namespace {

// Buffers larger than this are refused rather than attempted (the device's 32-bit sizes allow
// far more than any GL driver will give).
constexpr std::uint32_t kMaxBufferBytes = 512u << 20;

GLenum GlUsage(std::uint32_t Usage) {
  return (Usage & buffer_usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

}  // namespace

BufferBase::BufferBase(Device& Owner, Pool InPool, std::uint32_t Length, std::uint32_t Usage)
    : Resource(Owner, InPool), m_Data(Length), m_Usage(Usage) {}

BufferBase::~BufferBase() {
  if (m_Name) glDeleteBuffers(1, &m_Name);
}

bool BufferBase::CreateGl() {
  glGenBuffers(1, &m_Name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(m_Data.size()), m_Data.data(),
               GlUsage(m_Usage));
  return m_Name != 0;
}

Result BufferBase::Lock(std::uint32_t Offset, std::uint32_t Size, void** Data,
                        std::uint32_t Flags) {
  if (!Data) return Result::InvalidCall;
  *Data = nullptr;
  const std::uint64_t Length = m_Data.size();
  if (m_Locked || Offset > Length) return Result::InvalidCall;
  if (Size == 0) Size = static_cast<std::uint32_t>(Length - Offset);
  if (static_cast<std::uint64_t>(Offset) + Size > Length) return Result::InvalidCall;
  m_Locked = true;
  m_LockOffset = Offset;
  m_LockSize = Size;
  m_LockFlags = Flags;
  *Data = m_Data.data() + Offset;
  return Result::Ok;
}

Result BufferBase::Unlock() {
  if (!m_Locked) return Result::InvalidCall;
  m_Locked = false;
  if ((m_LockFlags & buffer_lock::ReadOnly) || m_LockSize == 0) return Result::Ok;
  // The copy-write target leaves the vertex array's element binding alone; nothing reads what it
  // holds, so it is not unbound.
  glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
  const bool Whole = m_LockOffset == 0 && m_LockSize == m_Data.size();
  if (Whole && (m_LockFlags & buffer_lock::Discard)) {
    // New contents of the same size in one call: drivers rename the store when the GPU still reads
    // the old one. Orphaning first (data nullptr) would make a new store on every lock, which
    // software drivers pay for again at the draw.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(m_Data.size()), m_Data.data(),
                 GlUsage(m_Usage));
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, m_LockOffset, m_LockSize, m_Data.data() + m_LockOffset);
  }
  return Result::Ok;
}

Result VertexBuffer::Create(Device& Owner, std::uint32_t Length, std::uint32_t Usage,
                            std::uint32_t Fvf, Pool InPool, std::unique_ptr<VertexBuffer>& Out) {
  Out.reset();
  if (Length == 0 || InPool == Pool::Scratch) return Result::InvalidCall;
  if (Length > kMaxBufferBytes) return Result::OutOfVideoMemory;
  std::unique_ptr<VertexBuffer> Buffer(new VertexBuffer(Owner, InPool, Length, Usage, Fvf));
  if (!Buffer->CreateGl()) return Result::OutOfVideoMemory;
  Out = std::move(Buffer);
  return Result::Ok;
}

VertexBuffer::~VertexBuffer() = default;

Result IndexBuffer::Create(Device& Owner, std::uint32_t Length, std::uint32_t Usage,
                           Format IndexFormat, Pool InPool, std::unique_ptr<IndexBuffer>& Out) {
  Out.reset();
  if (Length == 0 || InPool == Pool::Scratch) return Result::InvalidCall;
  if (IndexFormat != Format::Index16 && IndexFormat != Format::Index32) return Result::InvalidCall;
  if (Length > kMaxBufferBytes) return Result::OutOfVideoMemory;
  std::unique_ptr<IndexBuffer> Buffer(new IndexBuffer(Owner, InPool, Length, Usage, IndexFormat));
  if (!Buffer->CreateGl()) return Result::OutOfVideoMemory;
  Out = std::move(Buffer);
  return Result::Ok;
}

IndexBuffer::~IndexBuffer() = default;

}  // namespace gpu
