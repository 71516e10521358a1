// Device textures: 2D and cube, with mip levels, pools and usage. Managed, system-memory and
// dynamic textures keep a CPU copy of every level that LockRect hands out and UnlockRect uploads;
// render-target and plain default-pool textures live in GL only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Resource.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Types.h"

namespace gpu {

// The area a lock or copy covers: the whole w × h image for a null rect. False for rectangles that
// are empty or reach outside, and for block formats, rectangles that do not start on a block.
bool ResolveArea(const Rect* rect, std::uint32_t width, std::uint32_t height, Format format,
                 PixelArea& out);

// Number of levels of a full chain, each level half the size of the one above rounded down
// (1 → 1, 2 or 3 → 2, 4 → 3, 300 → 9, 1024 → 11).
std::uint32_t FullChainLevels(std::uint32_t width, std::uint32_t height);

struct GlFormat;

class BaseTexture : public Resource {
 public:
  ~BaseTexture() override;

  std::uint32_t GetGlName() const { return m_GlName; }
  std::uint32_t GetGlTarget() const { return m_GlTarget; }  // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
  // Levels the caller sees; an auto-generated chain counts as one level.
  std::uint32_t GetLevelCount() const { return m_Levels; }
  std::uint32_t GetFaceCount() const { return m_Faces; }  // 1, or 6 for cube textures
  Format GetFormat() const { return m_Format; }
  std::uint32_t GetUsage() const { return m_Usage; }
  std::uint32_t GetWidth() const { return m_Width; }
  std::uint32_t GetHeight() const { return m_Height; }
  bool IsRenderTarget() const { return (m_Usage & TextureUsage::RenderTarget) != 0; }
  bool IsDepthStencil() const { return (m_Usage & TextureUsage::DepthStencil) != 0; }
  bool HasCpuCopy() const { return !m_Cpu.empty(); }

  Result GetLevelDesc(std::uint32_t level, SurfaceDesc& out) const;
  std::uint32_t LevelWidth(std::uint32_t level) const;
  std::uint32_t LevelHeight(std::uint32_t level) const;

  // Rebuilds levels below 0 from level 0 in GL (auto-gen-mipmap textures; the device calls it
  // after rendering into such a target).
  void GenerateMipSubLevels();

  // Face (0 for 2D) and level access shared by the 2D and cube front ends and by level surfaces.
  Result LockFace(std::uint32_t face, std::uint32_t level, LockedRect& out, const Rect* rect,
                  std::uint32_t flags);
  Result UnlockFace(std::uint32_t face, std::uint32_t level);
  bool IsFaceLocked(std::uint32_t face, std::uint32_t level) const;
  Surface* FaceSurface(std::uint32_t face, std::uint32_t level) const;

  // CPU copy of a face level (tightly packed rows of RowPitch), nullptr without one.
  std::uint8_t* CpuLevel(std::uint32_t face, std::uint32_t level);
  // Uploads a whole face level from its CPU copy (after the CPU copy was written directly).
  void UploadLevel(std::uint32_t face, std::uint32_t level);
  // Whole face levels in the texture's own layout, rows `pitch` bytes apart. Reads take the CPU
  // copy, else what GL holds; writes replace the CPU copy (if any) and upload.
  Result ReadLevel(std::uint32_t face, std::uint32_t level, std::uint8_t* bits, std::size_t pitch);
  Result WriteLevel(std::uint32_t face, std::uint32_t level, const std::uint8_t* bits,
                    std::size_t pitch);

 protected:
  BaseTexture(Device& device, Pool pool, std::uint32_t glTarget, std::uint32_t faces);
  Result Init(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
              Format format);

 private:
  struct LevelLock {
    bool locked = false;
    std::uint32_t flags = 0;
    PixelArea area;
  };
  std::size_t Index(std::uint32_t face, std::uint32_t level) const {
    return face * m_Levels + level;
  }
  void AllocateGl();
  void UploadArea(std::uint32_t face, std::uint32_t level, const PixelArea& area);

  std::uint32_t m_GlTarget;
  std::uint32_t m_Faces;
  std::uint32_t m_GlName = 0;
  std::uint32_t m_Levels = 0;
  std::uint32_t m_GlLevels = 0;
  std::uint32_t m_Width = 0, m_Height = 0;
  std::uint32_t m_Usage = 0;
  Format m_Format = Format::Unknown;
  const GlFormat* m_Gl = nullptr;  // how GL holds m_Format, fixed at creation
  std::vector<std::vector<std::uint8_t>>
      m_Cpu;  // face-major, one per level; empty in GL-only pools
  std::vector<LevelLock> m_Locks;
  std::vector<std::unique_ptr<Surface>> m_Surfaces;  // owned: a level surface dies with us
};

class Texture final : public BaseTexture {
 public:
  // levels 0 = full chain. Default-pool textures are GL-only unless dynamic.
  static Result Create(Device& device, std::uint32_t width, std::uint32_t height,
                       std::uint32_t levels, std::uint32_t usage, Format format, Pool pool,
                       std::unique_ptr<Texture>& out);

  ResourceType GetType() const override { return ResourceType::Texture; }
  // Non-owning; valid while the texture lives. nullptr for a level out of range.
  Surface* GetSurfaceLevel(std::uint32_t level) const { return FaceSurface(0, level); }
  Result LockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags) {
    return LockFace(0, level, out, rect, flags);
  }
  Result UnlockRect(std::uint32_t level) { return UnlockFace(0, level); }

 private:
  Texture(Device& device, Pool pool);
};

class CubeTexture final : public BaseTexture {
 public:
  static Result Create(Device& device, std::uint32_t edge, std::uint32_t levels,
                       std::uint32_t usage, Format format, Pool pool,
                       std::unique_ptr<CubeTexture>& out);

  ResourceType GetType() const override { return ResourceType::CubeTexture; }
  Surface* GetCubeMapSurface(CubeFace face, std::uint32_t level) const {
    return FaceSurface(static_cast<std::uint32_t>(face), level);
  }
  Result LockRect(CubeFace face, std::uint32_t level, LockedRect& out, const Rect* rect,
                  std::uint32_t flags) {
    return LockFace(static_cast<std::uint32_t>(face), level, out, rect, flags);
  }
  Result UnlockRect(CubeFace face, std::uint32_t level) {
    return UnlockFace(static_cast<std::uint32_t>(face), level);
  }

 private:
  CubeTexture(Device& device, Pool pool);
};

}  // namespace gpu
