/*
 * Implements 2D and cube textures on one base. The base checks creation arguments, sizes the mip
 * chain, allocates GL storage and per-level CPU copies, and makes one level surface per face and
 * level. Locks hand out pointers into the CPU copy and remember the area; unlocking uploads that
 * area to GL unless the lock was read-only. Whole-level reads and writes use the CPU copy when
 * there is one and GL otherwise. GL paths finish by having the device drop its cached bindings.
 */
#include "platform/gpu/Texture.h"

#include <epoxy/gl.h>

#include <cassert>
#include <cstring>

#include "platform/gpu/Device.h"
#include "platform/gpu/Format.h"
#include "platform/gpu/detail/GlFormat.h"

namespace gpu {
namespace {

// Halves once per level and clamps at 1. A shift of 32 or more would be undefined, so it is taken
// as 0 and then 1. Example: 300 at level 3 is 37, and at level 9 it is 0, so 1.
std::uint32_t LevelSize(std::uint32_t size, std::uint32_t level) {
  const std::uint32_t s = level >= 32 ? 0 : size >> level;
  return s ? s : 1;
}

// GL's six cube face targets are consecutive from positive X, so face indices 0 to 5 are added to
// it. A 2D target is returned as is.
GLenum FaceTarget(GLenum target, std::uint32_t face) {
  return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
}

// Every non-default pool keeps a CPU copy, and so does a dynamic default-pool texture.
bool KeepsCpuCopy(Pool pool, std::uint32_t usage) {
  return pool != Pool::Default || (usage & TextureUsage::Dynamic) != 0;
}

// System-memory and scratch textures are never sampled by the device: no GL object.
bool LivesInGl(Pool pool) { return pool == Pool::Default || pool == Pool::Managed; }

// A non-positive answer from GL falls back to 2048.
GLint MaxTextureSize(GLenum target) {
  GLint size = 0;
  glGetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE,
                &size);
  return size > 0 ? size : 2048;
}

}  // namespace

void InvalidateBindings(Device& device) { device.InvalidateGlBindings(); }

bool ResolveArea(const Rect* rect, std::uint32_t width, std::uint32_t height, Format format,
                 PixelArea& out) {
  // Right and bottom are exclusive, so a rect may end exactly at width or height.
  out = PixelArea{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  if (!rect) return true;
  if (rect->Left < 0 || rect->Top < 0 || rect->Right <= rect->Left || rect->Bottom <= rect->Top ||
      rect->Right > out.right || rect->Bottom > out.bottom) {
    return false;
  }
  // Only the start is checked against the block grid. For example, {4,4,6,6} on an 8 × 8 DXT level
  // is accepted.
  if (IsCompressed(format) && (rect->Left % 4 != 0 || rect->Top % 4 != 0)) return false;
  out = PixelArea{rect->Left, rect->Top, rect->Right, rect->Bottom};
  return true;
}

std::uint32_t FullChainLevels(std::uint32_t width, std::uint32_t height) {
  // Levels halve rounding down until 1 × 1.
  std::uint32_t size = width > height ? width : height;
  std::uint32_t levels = 1;
  while (size > 1) {
    size >>= 1;
    ++levels;
  }
  return levels;
}

BaseTexture::BaseTexture(Device& device, Pool pool, std::uint32_t glTarget, std::uint32_t faces)
    : Resource(device, pool), m_GlTarget(glTarget), m_Faces(faces) {}

BaseTexture::~BaseTexture() {
  // Level surfaces go before the GL name is deleted. Deleting the name then drops the device's
  // cached bindings.
  m_Surfaces.clear();
  if (m_GlName != 0) {
    glDeleteTextures(1, &m_GlName);
    GetDevice().InvalidateGlBindings();
  }
}

Result BaseTexture::Init(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                         std::uint32_t usage, Format format) {
  const GlFormat* gl = FindGlFormat(format);
  const Pool pool = GetPool();
  const bool renderTarget = (usage & TextureUsage::RenderTarget) != 0;
  const bool depthStencil = (usage & TextureUsage::DepthStencil) != 0;
  const bool autoGen = (usage & TextureUsage::AutoGenMipmap) != 0;
  if (!gl || width == 0 || height == 0) return Result::InvalidCall;
  if (width > static_cast<std::uint32_t>(MaxTextureSize(m_GlTarget)) ||
      height > static_cast<std::uint32_t>(MaxTextureSize(m_GlTarget))) {
    return Result::InvalidCall;
  }
  // Render-target and depth-stencil usage need the default pool.
  if ((renderTarget || depthStencil) && pool != Pool::Default) return Result::InvalidCall;
  if (renderTarget && (depthStencil || !gl->renderable)) return Result::InvalidCall;
  // Depth usage must match the format both ways, so a depth format without DepthStencil usage is
  // refused too.
  if (depthStencil != gl->depth) return Result::InvalidCall;
  if ((usage & TextureUsage::Dynamic) && pool == Pool::Managed) return Result::InvalidCall;
  // Auto-gen needs GL storage, an uncompressed format and a requested level count of 0 or 1.
  if (autoGen && (levels > 1 || gl->compressed || !LivesInGl(pool))) return Result::InvalidCall;

  const std::uint32_t full = FullChainLevels(width, height);
  m_Gl = gl;
  m_Width = width;
  m_Height = height;
  m_Usage = usage;
  m_Format = format;
  // Example: 256 × 64 with levels 0 gives full = 9 (256 halves down to 1), and any request above 9
  // is clamped to 9. With auto-gen the caller sees 1 level while GL allocates all 9;
  // glGenerateMipmap fills them.
  m_Levels = autoGen ? 1 : (levels == 0 || levels > full ? full : levels);
  m_GlLevels = autoGen ? full : m_Levels;

  // CPU copies, locks and surfaces all use the face-major Index(face, level) and are sized for the
  // visible levels only.
  const std::size_t count = std::size_t{m_Faces} * m_Levels;
  if (KeepsCpuCopy(pool, usage)) {
    m_Cpu.resize(count);
    for (std::uint32_t face = 0; face < m_Faces; ++face) {
      for (std::uint32_t level = 0; level < m_Levels; ++level) {
        // Each CPU level starts zero-filled at its full SurfaceBytes size.
        m_Cpu[Index(face, level)].assign(
            SurfaceBytes(format, LevelWidth(level), LevelHeight(level)), 0);
      }
    }
  }
  m_Locks.resize(count);
  if (LivesInGl(pool)) AllocateGl();
  // AllocateGl leaves the name 0 after GL_OUT_OF_MEMORY. Create then returns the failure and
  // destroys the half-built texture.
  if (LivesInGl(pool) && m_GlName == 0) return Result::OutOfVideoMemory;

  // Surfaces are made last, in the same face-major order that Index expects.
  m_Surfaces.reserve(count);
  for (std::uint32_t face = 0; face < m_Faces; ++face) {
    for (std::uint32_t level = 0; level < m_Levels; ++level) {
      m_Surfaces.emplace_back(new Surface(*this, level, static_cast<CubeFace>(face)));
    }
  }
  return Result::Ok;
}

void BaseTexture::AllocateGl() {
  const GlFormat& gl = *m_Gl;
  // Drains pending GL errors so the out-of-memory check at the end sees only this allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &m_GlName);
  glBindTexture(m_GlTarget, m_GlName);
  glTexParameteri(m_GlTarget, GL_TEXTURE_BASE_LEVEL, 0);
  // The maximum level is set to the last allocated level, so a short requested chain is complete
  // for sampling.
  glTexParameteri(m_GlTarget, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_GlLevels - 1));
  glTexParameteriv(m_GlTarget, GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle);
  // With no unpack buffer bound, the null and zero-filled data pointers below are client memory,
  // not buffer offsets.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  for (std::uint32_t face = 0; face < m_Faces; ++face) {
    for (std::uint32_t level = 0; level < m_GlLevels; ++level) {
      const GLenum target = FaceTarget(m_GlTarget, face);
      const auto w = static_cast<GLsizei>(LevelWidth(level));
      const auto h = static_cast<GLsizei>(LevelHeight(level));
      // Compressed storage needs data of exactly the level's size, so zeros are passed. Other
      // formats allocate with no data, depth formats using their client format and type.
      if (gl.upload == GlUpload::Compressed) {
        const std::vector<std::uint8_t> zeros(
            SurfaceBytes(m_Format, LevelWidth(level), LevelHeight(level)));
        glCompressedTexImage2D(target, static_cast<GLint>(level), gl.internalFormat, w, h, 0,
                               static_cast<GLsizei>(zeros.size()), zeros.data());
      } else {
        glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(gl.internalFormat), w, h,
                     0, gl.depth ? gl.clientFormat : gl.uploadFormat(),
                     gl.depth ? gl.clientType : gl.uploadType(), nullptr);
      }
    }
  }
  // The texture was left bound to its target.
  GetDevice().InvalidateGlBindings();
  // On failure the name is deleted and reset to 0, which Init reports as OutOfVideoMemory.
  if (glGetError() == GL_OUT_OF_MEMORY) {
    glDeleteTextures(1, &m_GlName);
    m_GlName = 0;
  }
}

std::uint32_t BaseTexture::LevelWidth(std::uint32_t level) const {
  return LevelSize(m_Width, level);
}
std::uint32_t BaseTexture::LevelHeight(std::uint32_t level) const {
  return LevelSize(m_Height, level);
}

Result BaseTexture::GetLevelDesc(std::uint32_t level, SurfaceDesc& out) const {
  if (level >= m_Levels) return Result::InvalidCall;
  // Multisample fields stay 0 for texture levels.
  out = SurfaceDesc{};
  out.Format = m_Format;
  out.Type = ResourceType::Surface;
  out.Usage = m_Usage;
  out.Pool = GetPool();
  out.Width = LevelWidth(level);
  out.Height = LevelHeight(level);
  return Result::Ok;
}

Surface* BaseTexture::FaceSurface(std::uint32_t face, std::uint32_t level) const {
  if (face >= m_Faces || level >= m_Levels) return nullptr;
  return m_Surfaces[Index(face, level)].get();
}

std::uint8_t* BaseTexture::CpuLevel(std::uint32_t face, std::uint32_t level) {
  if (m_Cpu.empty() || face >= m_Faces || level >= m_Levels) return nullptr;
  return m_Cpu[Index(face, level)].data();
}

bool BaseTexture::IsFaceLocked(std::uint32_t face, std::uint32_t level) const {
  return face < m_Faces && level < m_Levels && m_Locks[Index(face, level)].locked;
}

Result BaseTexture::LockFace(std::uint32_t face, std::uint32_t level, LockedRect& out,
                             const Rect* rect, std::uint32_t flags) {
  out = LockedRect{};
  // Only textures with a CPU copy can be locked, so GL-only default-pool textures return
  // InvalidCall.
  if (face >= m_Faces || level >= m_Levels || m_Cpu.empty()) return Result::InvalidCall;
  LevelLock& lock = m_Locks[Index(face, level)];
  // Each face level holds at most one lock.
  if (lock.locked) return Result::InvalidCall;
  const std::uint32_t w = LevelWidth(level), h = LevelHeight(level);
  PixelArea area;
  if (!ResolveArea(rect, w, h, m_Format, area)) return Result::InvalidCall;
  const std::uint64_t pitch = RowPitch(m_Format, w);
  // For block formats the offset counts block rows and block columns. With a 4-byte format and
  // pitch 256, left 3 and top 2 give 2 × 256 + 3 × 4 = 524.
  const std::uint64_t offset =
      IsCompressed(m_Format)
          ? std::uint64_t(area.top / 4) * pitch +
                std::uint64_t(area.left / 4) * BlockBytes(m_Format)
          : std::uint64_t(area.top) * pitch + std::uint64_t(area.left) * BytesPerPixel(m_Format);
  lock = LevelLock{true, flags, area};
  out.Pitch = static_cast<std::int32_t>(pitch);
  out.Bits = m_Cpu[Index(face, level)].data() + offset;
  return Result::Ok;
}

Result BaseTexture::UnlockFace(std::uint32_t face, std::uint32_t level) {
  if (face >= m_Faces || level >= m_Levels) return Result::InvalidCall;
  LevelLock& lock = m_Locks[Index(face, level)];
  if (!lock.locked) return Result::InvalidCall;
  lock.locked = false;
  // The lock is cleared before uploading. Read-only locks upload nothing; other locks upload their
  // area, which UploadArea widens to the whole level for compressed formats.
  if ((lock.flags & LockFlags::ReadOnly) == 0) UploadArea(face, level, lock.area);
  return Result::Ok;
}

void BaseTexture::UploadLevel(std::uint32_t face, std::uint32_t level) {
  if (face >= m_Faces || level >= m_Levels) return;
  UploadArea(face, level,
             PixelArea{0, 0, static_cast<std::int32_t>(LevelWidth(level)),
                       static_cast<std::int32_t>(LevelHeight(level))});
}

void BaseTexture::UploadArea(std::uint32_t face, std::uint32_t level, const PixelArea& rect) {
  // Needs both a GL name and a CPU copy. System-memory, scratch and GL-only textures return here.
  if (m_GlName == 0 || m_Cpu.empty()) return;
  const GlFormat& gl = *m_Gl;
  const std::uint32_t w = LevelWidth(level), h = LevelHeight(level);
  const std::size_t pitch = RowPitch(m_Format, w);
  const std::uint8_t* bits = m_Cpu[Index(face, level)].data();
  if (gl.compressed) {
    // Compressed uploads and DXT decoding work on the whole level.
    UploadTextureRect(m_GlTarget, m_GlName, FaceTarget(m_GlTarget, face), static_cast<GLint>(level),
                      gl, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), bits, pitch);
  } else {
    // Starts at the area's top-left pixel in the tightly packed CPU copy. The CPU pitch lets the
    // uploader step rows within the sub-rectangle.
    const std::size_t offset =
        std::size_t(rect.top) * pitch + std::size_t(rect.left) * BytesPerPixel(m_Format);
    UploadTextureRect(m_GlTarget, m_GlName, FaceTarget(m_GlTarget, face), static_cast<GLint>(level),
                      gl, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      bits + offset, pitch);
  }
  // Auto-gen textures rebuild their lower GL levels each time level 0 changes.
  if (level == 0 && (m_Usage & TextureUsage::AutoGenMipmap)) glGenerateMipmap(m_GlTarget);
  GetDevice().InvalidateGlBindings();
}

namespace {

void CopyRows(const std::uint8_t* src, std::size_t srcPitch, std::uint8_t* dst,
              std::size_t dstPitch, std::size_t rowBytes, std::uint32_t rows) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::memcpy(dst + r * dstPitch, src + r * srcPitch, rowBytes);
  }
}

}  // namespace

Result BaseTexture::ReadLevel(std::uint32_t face, std::uint32_t level, std::uint8_t* bits,
                              std::size_t pitch) {
  if (face >= m_Faces || level >= m_Levels) return Result::InvalidCall;
  const std::uint32_t w = LevelWidth(level), h = LevelHeight(level);
  const std::size_t rowBytes = RowPitch(m_Format, w);
  // The CPU copy is re-strided from its tight rows to the caller's pitch.
  if (!m_Cpu.empty()) {
    CopyRows(m_Cpu[Index(face, level)].data(), rowBytes, bits, pitch, rowBytes,
             RowCount(m_Format, h));
    return Result::Ok;
  }
  const GlFormat& gl = *m_Gl;
  // Levels uploaded through DXT decoding are not read back in their own layout.
  if (m_GlName == 0 || gl.upload == GlUpload::DecodeDxt) return Result::NotAvailable;
  const GLenum target = FaceTarget(m_GlTarget, face);
  glBindTexture(m_GlTarget, m_GlName);
  // With no pack buffer bound, readbacks land in client memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Compressed data comes back tightly packed into a temporary buffer, then its rows are copied to
  // the caller's pitch.
  if (gl.upload == GlUpload::Compressed) {
    std::vector<std::uint8_t> packed(SurfaceBytes(m_Format, w, h));
    glGetCompressedTexImage(target, static_cast<GLint>(level), packed.data());
    CopyRows(packed.data(), rowBytes, bits, pitch, rowBytes, RowCount(m_Format, h));
  } else if (gl.upload == GlUpload::Convert) {
    // Converted formats come back as float RGBA and are encoded one row at a time at the caller's
    // pitch.
    std::vector<Rgba> pixels(std::size_t{w} * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(target, static_cast<GLint>(level), GL_RGBA, GL_FLOAT, pixels.data());
    for (std::uint32_t y = 0; y < h; ++y) {
      EncodeRow(m_Format, pixels.data() + std::size_t{y} * w, w, bits + y * pitch);
    }
  } else {
    // The row length is given in pixels, so GL writes straight at the caller's pitch. For example,
    // pitch 1024 with 4-byte pixels gives 256. The pitch must be a whole number of pixels.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / BytesPerPixel(m_Format)));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, static_cast<GLint>(level), gl.clientFormat, gl.clientType, bits);
  }
  // Restores GL's default pack state so later readbacks elsewhere are not affected.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  GetDevice().InvalidateGlBindings();
  return Result::Ok;
}

Result BaseTexture::WriteLevel(std::uint32_t face, std::uint32_t level, const std::uint8_t* bits,
                               std::size_t pitch) {
  if (face >= m_Faces || level >= m_Levels) return Result::InvalidCall;
  // A locked face level is refused whatever the lock's flags, so unlocking cannot mix with this
  // write.
  if (m_Locks[Index(face, level)].locked) return Result::InvalidCall;
  const std::uint32_t w = LevelWidth(level), h = LevelHeight(level);
  const std::size_t rowBytes = RowPitch(m_Format, w);
  if (!m_Cpu.empty()) {
    CopyRows(bits, pitch, m_Cpu[Index(face, level)].data(), rowBytes, rowBytes,
             RowCount(m_Format, h));
    // After the CPU copy is replaced, UploadLevel pushes it to GL; it does nothing when there is
    // no GL name.
    UploadLevel(face, level);
    return Result::Ok;
  }
  // A GL-only texture is uploaded directly from the caller's rows.
  if (m_GlName == 0) return Result::NotAvailable;
  UploadTextureRect(m_GlTarget, m_GlName, FaceTarget(m_GlTarget, face), static_cast<GLint>(level),
                    *m_Gl, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), bits, pitch);
  if (level == 0 && (m_Usage & TextureUsage::AutoGenMipmap)) glGenerateMipmap(m_GlTarget);
  GetDevice().InvalidateGlBindings();
  return Result::Ok;
}

void BaseTexture::GenerateMipSubLevels() {
  // Without GL storage or with a single GL level there is nothing to build.
  if (m_GlName == 0 || m_GlLevels < 2) return;
  glBindTexture(m_GlTarget, m_GlName);
  glGenerateMipmap(m_GlTarget);
  GetDevice().InvalidateGlBindings();
}

Texture::Texture(Device& device, Pool pool) : BaseTexture(device, pool, GL_TEXTURE_2D, 1) {}

Result Texture::Create(Device& device, std::uint32_t width, std::uint32_t height,
                       std::uint32_t levels, std::uint32_t usage, Format format, Pool pool,
                       std::unique_ptr<Texture>& out) {
  // A failed call leaves out empty, and the half-built texture is destroyed on return.
  out.reset();
  std::unique_ptr<Texture> texture(new Texture(device, pool));
  const Result result = texture->Init(width, height, levels, usage, format);
  if (Failed(result)) return result;
  out = std::move(texture);
  return Result::Ok;
}

CubeTexture::CubeTexture(Device& device, Pool pool)
    : BaseTexture(device, pool, GL_TEXTURE_CUBE_MAP, 6) {}

Result CubeTexture::Create(Device& device, std::uint32_t edge, std::uint32_t levels,
                           std::uint32_t usage, Format format, Pool pool,
                           std::unique_ptr<CubeTexture>& out) {
  out.reset();
  std::unique_ptr<CubeTexture> texture(new CubeTexture(device, pool));
  // Cube faces are square, so edge is both width and height.
  const Result result = texture->Init(edge, edge, levels, usage, format);
  if (Failed(result)) return result;
  out = std::move(texture);
  return Result::Ok;
}

}  // namespace gpu
