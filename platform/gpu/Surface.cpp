/*
 * Implements surfaces that stand alone or view one level and face of a texture. Standalone
 * surfaces own either a GL texture (single-sampled render targets, default-pool plain surfaces) or
 * a renderbuffer (multisampled targets, depth-stencil). When lockable, they also keep a CPU copy
 * that LockRect hands out and UnlockRect uploads. A surface with a container forwards locking,
 * reading, writing and its description to that texture. Paths that bind GL objects call
 * InvalidateGlBindings afterwards so the device drops its cached bindings.
 */
#include "platform/gpu/Surface.h"

#include <epoxy/gl.h>

#include <cassert>
#include <cstring>
#include <type_traits>

#include "platform/gpu/Device.h"
#include "platform/gpu/Format.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/detail/GlFormat.h"

namespace gpu {

// GlAttachment carries GL's names and enums in fixed-width types of the same representation.
static_assert(std::is_same_v<GLuint, std::uint32_t> && std::is_same_v<GLenum, std::uint32_t>);
static_assert(std::is_same_v<GLint, std::int32_t> && std::is_same_v<GLsizei, std::int32_t>);
// A default GlAttachment targets GL_TEXTURE_2D, which GetGlAttachment relies on when it leaves
// Target unset for renderbuffers.
static_assert(GlAttachment{}.Target == GL_TEXTURE_2D);

namespace {

// Maps 0 and 1 to 0, meaning not multisampled; any larger count, such as 4, is kept.
std::uint32_t SampleCount(std::uint32_t samples) { return samples <= 1 ? 0 : samples; }

// Both sides must lie between 1 and GL_MAX_RENDERBUFFER_SIZE; this bound also applies to targets
// backed by textures.
bool SizeFits(std::uint32_t width, std::uint32_t height) {
  GLint max = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max);
  return width > 0 && height > 0 && width <= static_cast<std::uint32_t>(max) &&
         height <= static_cast<std::uint32_t>(max);
}

bool SamplesFit(std::uint32_t samples) {
  GLint max = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max);
  return samples <= static_cast<std::uint32_t>(max);
}

// Drains errors left by earlier calls, so the glGetError after allocation reflects only this
// surface.
void ClearGlErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

GLuint MakeRenderbuffer(const GlFormat& gl, std::uint32_t width, std::uint32_t height,
                        std::uint32_t samples) {
  GLuint name = 0;
  glGenRenderbuffers(1, &name);
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  if (samples > 0) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples),
                                     gl.internalFormat, static_cast<GLsizei>(width),
                                     static_cast<GLsizei>(height));
  } else {
    glRenderbufferStorage(GL_RENDERBUFFER, gl.internalFormat, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
  }
  return name;
}

// MAX_LEVEL 0 makes the single level complete without mipmaps. Unbinding the unpack buffer makes
// the null pointer mean no data instead of a buffer offset.
GLuint MakeSingleLevelTexture(const GlFormat& gl, std::uint32_t width, std::uint32_t height) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(gl.internalFormat), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, gl.uploadFormat(), gl.uploadType(), nullptr);
  return name;
}

}  // namespace

Surface::Surface(Device& device, Pool pool, Kind kind, Format format, std::uint32_t width,
                 std::uint32_t height)
    : Resource(device, pool), m_Kind(kind), m_Format(format), m_Width(width), m_Height(height) {}

// Creates no GL objects; every lock, read, write and description of such a surface goes through
// the container.
Surface::Surface(BaseTexture& container, std::uint32_t level, CubeFace face)
    : Resource(container.GetDevice(), container.GetPool()),
      m_Kind(Kind::TextureLevel),
      m_Format(container.GetFormat()),
      m_Width(container.LevelWidth(level)),
      m_Height(container.LevelHeight(level)),
      m_Usage(container.GetUsage()),
      m_Container(&container),
      m_Level(level),
      m_Face(face) {}

Surface::~Surface() { ReleaseGl(); }

void Surface::ReleaseGl() {
  if (m_GlTexture != 0) glDeleteTextures(1, &m_GlTexture);
  if (m_GlRenderbuffer != 0) glDeleteRenderbuffers(1, &m_GlRenderbuffer);
  // Deleting objects that may be bound changes GL bindings, so the device's cache is invalidated;
  // zeroing afterwards makes a second call do nothing.
  if (m_GlTexture != 0 || m_GlRenderbuffer != 0) GetDevice().InvalidateGlBindings();
  m_GlTexture = 0;
  m_GlRenderbuffer = 0;
}

Result Surface::CreateRenderTarget(Device& device, std::uint32_t width, std::uint32_t height,
                                   Format format, std::uint32_t samples, std::uint32_t quality,
                                   bool lockable, std::unique_ptr<Surface>& out) {
  out.reset();
  const GlFormat* gl = FindGlFormat(format);
  samples = SampleCount(samples);
  // Format and size problems give InvalidCall and too many samples gives NotAvailable; a lockable
  // target must be single-sampled, since its CPU copy is read back from a texture.
  if (!gl || !gl->renderable || !SizeFits(width, height)) return Result::InvalidCall;
  if (!SamplesFit(samples)) return Result::NotAvailable;
  if (lockable && samples > 0) return Result::InvalidCall;

  std::unique_ptr<Surface> surface(
      new Surface(device, Pool::Default, Kind::RenderTarget, format, width, height));
  surface->m_Usage = TextureUsage::RenderTarget;
  surface->m_Samples = samples;
  surface->m_Quality = quality;
  surface->m_Lockable = lockable;
  ClearGlErrors();
  // Single-sampled targets are textures so that lockable ones can take uploads.
  if (samples > 0) {
    surface->m_GlRenderbuffer = MakeRenderbuffer(*gl, width, height, samples);
  } else {
    surface->m_GlTexture = MakeSingleLevelTexture(*gl, width, height);
  }
  device.InvalidateGlBindings();
  // An out-of-memory error from the allocation maps to OutOfVideoMemory, and the unique_ptr frees
  // the partly made surface.
  if (glGetError() == GL_OUT_OF_MEMORY) return Result::OutOfVideoMemory;
  if (lockable) {
    surface->m_CpuPitch = static_cast<std::uint32_t>(RowPitch(format, width));
    surface->m_Cpu.assign(SurfaceBytes(format, width, height), 0);
  }
  out = std::move(surface);
  return Result::Ok;
}

Result Surface::CreateDepthStencil(Device& device, std::uint32_t width, std::uint32_t height,
                                   Format format, std::uint32_t samples, std::uint32_t quality,
                                   bool discard, std::unique_ptr<Surface>& out) {
  (void)discard;  // GL keeps depth content either way
  out.reset();
  const GlFormat* gl = FindGlFormat(format);
  samples = SampleCount(samples);
  if (!gl || !gl->depth || !SizeFits(width, height)) return Result::InvalidCall;
  if (!SamplesFit(samples)) return Result::NotAvailable;

  std::unique_ptr<Surface> surface(
      new Surface(device, Pool::Default, Kind::DepthStencil, format, width, height));
  surface->m_Usage = TextureUsage::DepthStencil;
  surface->m_Samples = samples;
  surface->m_Quality = quality;
  ClearGlErrors();
  // Depth-stencil surfaces are always renderbuffers, single- or multisampled, and get no CPU copy.
  surface->m_GlRenderbuffer = MakeRenderbuffer(*gl, width, height, samples);
  device.InvalidateGlBindings();
  if (glGetError() == GL_OUT_OF_MEMORY) return Result::OutOfVideoMemory;
  out = std::move(surface);
  return Result::Ok;
}

Result Surface::CreateOffscreenPlain(Device& device, std::uint32_t width, std::uint32_t height,
                                     Format format, Pool pool, std::unique_ptr<Surface>& out) {
  out.reset();
  // The managed pool is refused. Any other pool gets the CPU copy, and only the default pool adds
  // a GL texture, which needs an uncompressed GL format.
  if (!IsKnownFormat(format) || IsDepthFormat(format) || width == 0 || height == 0 ||
      pool == Pool::Managed) {
    return Result::InvalidCall;
  }
  const std::uint64_t bytes = SurfaceBytes(format, width, height);
  // Caps the CPU copy at 2^31 bytes; a zero size from SurfaceBytes also fails.
  if (bytes == 0 || bytes > (std::uint64_t{1} << 31)) return Result::InvalidCall;
  const GlFormat* gl = FindGlFormat(format);
  if (pool == Pool::Default && (!gl || gl->compressed)) return Result::InvalidCall;

  std::unique_ptr<Surface> surface(
      new Surface(device, pool, Kind::OffscreenPlain, format, width, height));
  surface->m_Lockable = true;
  surface->m_CpuPitch = static_cast<std::uint32_t>(RowPitch(format, width));
  surface->m_Cpu.assign(bytes, 0);
  if (pool == Pool::Default) {
    ClearGlErrors();
    surface->m_GlTexture = MakeSingleLevelTexture(*gl, width, height);
    device.InvalidateGlBindings();
    if (glGetError() == GL_OUT_OF_MEMORY) return Result::OutOfVideoMemory;
  }
  out = std::move(surface);
  return Result::Ok;
}

SurfaceDesc Surface::GetDesc() const {
  SurfaceDesc desc;
  if (m_Container) {
    m_Container->GetLevelDesc(m_Level, desc);
    return desc;
  }
  desc.Format = m_Format;
  desc.Type = ResourceType::Surface;
  desc.Usage = m_Usage;
  desc.Pool = GetPool();
  desc.MultiSampleType = m_Samples;
  desc.MultiSampleQuality = m_Quality;
  desc.Width = m_Width;
  desc.Height = m_Height;
  return desc;
}

bool Surface::IsLocked() const {
  return m_Container ? m_Container->IsFaceLocked(static_cast<std::uint32_t>(m_Face), m_Level)
                     : m_Locked;
}

Result Surface::LockRect(LockedRect& out, const Rect* rect, std::uint32_t flags) {
  if (m_Container) {
    return m_Container->LockFace(static_cast<std::uint32_t>(m_Face), m_Level, out, rect, flags);
  }
  out = LockedRect{};
  if (!m_Lockable || m_Cpu.empty() || m_Locked) return Result::InvalidCall;
  PixelArea area;
  // Bad rects fail here, before any lock state changes.
  if (!ResolveArea(rect, m_Width, m_Height, m_Format, area)) return Result::InvalidCall;
  // A lockable target shows what was rendered into it.
  if (m_GlTexture != 0 && (flags & LockFlags::Discard) == 0) {
    const GlFormat* gl = FindGlFormat(m_Format);
    ReadAttachmentRect(GetGlAttachment(), *gl, 0, 0, static_cast<GLsizei>(m_Width),
                       static_cast<GLsizei>(m_Height), m_Cpu.data(), m_CpuPitch);
    GetDevice().InvalidateGlBindings();
  }
  // For compressed formats, rows and columns count 4x4 blocks. Left 8 and top 12 give block row 3
  // and block column 2, so the offset is 3 times the pitch plus 2 times BlockBytes.
  const std::size_t offset =
      IsCompressed(m_Format)
          ? std::size_t(area.top / 4) * m_CpuPitch +
                std::size_t(area.left / 4) * BlockBytes(m_Format)
          : std::size_t(area.top) * m_CpuPitch + std::size_t(area.left) * BytesPerPixel(m_Format);
  m_Locked = true;
  m_LockFlags = flags;
  m_LockArea = area;
  out.Pitch = static_cast<std::int32_t>(m_CpuPitch);
  out.Bits = m_Cpu.data() + offset;
  return Result::Ok;
}

Result Surface::UnlockRect() {
  if (m_Container) {
    return m_Container->UnlockFace(static_cast<std::uint32_t>(m_Face), m_Level);
  }
  if (!m_Locked) return Result::InvalidCall;
  m_Locked = false;
  // A read-only lock skips the upload, so nothing written through it reaches GL.
  if ((m_LockFlags & LockFlags::ReadOnly) == 0) UploadCpu();
  return Result::Ok;
}

void Surface::UploadCpu() {
  if (m_Container) {
    m_Container->UploadLevel(static_cast<std::uint32_t>(m_Face), m_Level);
    return;
  }
  // Surfaces without a texture, such as system-pool plain surfaces, keep their changes in m_Cpu
  // only.
  if (m_GlTexture == 0 || m_Cpu.empty()) return;
  const GlFormat* gl = FindGlFormat(m_Format);
  UploadTextureRect(GL_TEXTURE_2D, m_GlTexture, GL_TEXTURE_2D, 0, *gl, 0, 0,
                    static_cast<GLsizei>(m_Width), static_cast<GLsizei>(m_Height), m_Cpu.data(),
                    m_CpuPitch);
  GetDevice().InvalidateGlBindings();
}

Result Surface::ReadImage(std::uint8_t* bits, std::size_t pitch) {
  if (m_Container)
    return m_Container->ReadLevel(static_cast<std::uint32_t>(m_Face), m_Level, bits, pitch);
  const GlFormat* gl = FindGlFormat(m_Format);
  const GlAttachment attachment = GetGlAttachment();
  // Renderable surfaces with a GL object are read from GL, so the result shows rendering; other
  // surfaces fall back to the CPU copy, or return NotAvailable without one.
  if (gl && gl->renderable && (attachment.Texture != 0 || attachment.Renderbuffer != 0)) {
    const bool read = ReadAttachmentRect(attachment, *gl, 0, 0, static_cast<GLsizei>(m_Width),
                                         static_cast<GLsizei>(m_Height), bits, pitch);
    GetDevice().InvalidateGlBindings();
    return read ? Result::Ok : Result::Fail;
  }
  if (m_Cpu.empty()) return Result::NotAvailable;
  const std::size_t rowBytes = RowPitch(m_Format, m_Width);
  // Copies rowBytes per row, so any padding beyond it in either pitch is left untouched.
  for (std::uint32_t r = 0; r < RowCount(m_Format, m_Height); ++r) {
    std::memcpy(bits + r * pitch, m_Cpu.data() + r * m_CpuPitch, rowBytes);
  }
  return Result::Ok;
}

Result Surface::WriteImage(const std::uint8_t* bits, std::size_t pitch) {
  if (m_Container) {
    return m_Container->WriteLevel(static_cast<std::uint32_t>(m_Face), m_Level, bits, pitch);
  }
  // Refused while locked, because the CPU copy is handed out to the lock holder.
  if (m_Locked) return Result::InvalidCall;
  const std::size_t rowBytes = RowPitch(m_Format, m_Width);
  if (!m_Cpu.empty()) {
    for (std::uint32_t r = 0; r < RowCount(m_Format, m_Height); ++r) {
      std::memcpy(m_Cpu.data() + r * m_CpuPitch, bits + r * pitch, rowBytes);
    }
    UploadCpu();
    return Result::Ok;
  }
  // With no CPU copy, data goes straight to the texture; a surface with only a renderbuffer
  // returns NotAvailable.
  if (m_GlTexture == 0) return Result::NotAvailable;
  UploadTextureRect(GL_TEXTURE_2D, m_GlTexture, GL_TEXTURE_2D, 0, *FindGlFormat(m_Format), 0, 0,
                    static_cast<GLsizei>(m_Width), static_cast<GLsizei>(m_Height), bits, pitch);
  GetDevice().InvalidateGlBindings();
  return Result::Ok;
}

GlAttachment Surface::GetGlAttachment() const {
  GlAttachment a;
  a.Width = m_Width;
  a.Height = m_Height;
  a.SurfaceFormat = m_Format;
  a.Samples = static_cast<GLsizei>(m_Samples);
  if (m_Container) {
    a.Texture = m_Container->GetGlName();
    // Cube containers pick a face by adding the face index to POSITIVE_X; face 2 gives
    // GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
    a.Target = m_Container->GetGlTarget() == GL_TEXTURE_CUBE_MAP
                   ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(m_Face)
                   : GL_TEXTURE_2D;
    a.Level = static_cast<GLint>(m_Level);
  } else if (m_GlTexture != 0) {
    a.Texture = m_GlTexture;
    a.Target = GL_TEXTURE_2D;
  } else {
    a.Renderbuffer = m_GlRenderbuffer;
  }
  return a;
}

}  // namespace gpu
