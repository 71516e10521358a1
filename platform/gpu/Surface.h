// Two-dimensional images of the device: a level (or cube face level) of a texture, a render-target
// or depth-stencil surface of its own, or an off-screen plain surface. The device attaches
// surfaces to its framebuffer object through the attachment description they give.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Resource.h"
#include "platform/gpu/Types.h"

namespace gpu {

class BaseTexture;
class Device;
// Pixel rectangle (left/top inclusive, right/bottom exclusive), declared with the device.
// Rectangle inside this layer: left/top inclusive, right/bottom exclusive.
struct PixelArea {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What a surface is to the GL driver, as the driver numbers it: a texture level (or cube face)
// or a renderbuffer. The device attaches it to its framebuffer; code that draws or reads back
// with GL itself (tests, benchmarks) uses the names directly.
struct GlAttachment {
  std::uint32_t Texture = 0;      // texture name, or 0 for a renderbuffer
  std::uint32_t Target = 0x0DE1;  // GL_TEXTURE_2D, or a cube face's target
  std::int32_t Level = 0;
  std::uint32_t Renderbuffer = 0;  // renderbuffer name when Texture is 0
  std::int32_t Samples = 0;        // 0 = single-sampled
  std::uint32_t Width = 0, Height = 0;
  Format SurfaceFormat = Format::Unknown;
};

// Usage flags of textures and surfaces, with the device's numbers.
struct TextureUsage {
  static constexpr std::uint32_t RenderTarget = 0x1;
  static constexpr std::uint32_t DepthStencil = 0x2;
  static constexpr std::uint32_t Dynamic = 0x200;
  static constexpr std::uint32_t AutoGenMipmap = 0x400;
};

// Flags of LockRect, with the device's numbers.
struct LockFlags {
  static constexpr std::uint32_t ReadOnly = 0x10;
  static constexpr std::uint32_t NoSysLock = 0x800;
  static constexpr std::uint32_t NoOverwrite = 0x1000;
  static constexpr std::uint32_t Discard = 0x2000;
  static constexpr std::uint32_t DoNotWait = 0x4000;
  static constexpr std::uint32_t NoDirtyUpdate = 0x8000;
};

struct LockedRect {
  std::int32_t Pitch = 0;  // bytes from one row (of 4×4 blocks for DXT) to the next
  void* Bits = nullptr;    // the rectangle's top-left pixel
};

struct SurfaceDesc {
  gpu::Format Format = gpu::Format::Unknown;
  ResourceType Type = ResourceType::Surface;
  std::uint32_t Usage = 0;
  gpu::Pool Pool = gpu::Pool::Default;
  std::uint32_t MultiSampleType = 0;  // sample count, 0 = none
  std::uint32_t MultiSampleQuality = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};

class Surface : public Resource {
 public:
  enum class Kind : std::uint8_t { TextureLevel, RenderTarget, DepthStencil, OffscreenPlain };

  // Render target of its own; samples 0 for none. Lockable targets can be locked (single-sampled).
  static Result CreateRenderTarget(Device& device, std::uint32_t width, std::uint32_t height,
                                   Format format, std::uint32_t samples, std::uint32_t quality,
                                   bool lockable, std::unique_ptr<Surface>& out);
  // Depth-stencil surface; discard tells that its content need not survive a target switch.
  static Result CreateDepthStencil(Device& device, std::uint32_t width, std::uint32_t height,
                                   Format format, std::uint32_t samples, std::uint32_t quality,
                                   bool discard, std::unique_ptr<Surface>& out);
  // Lockable image, the destination of render-target readback (system memory) and the source of
  // uploads; a default-pool plain surface also lives in GL as a StretchRect source or target.
  static Result CreateOffscreenPlain(Device& device, std::uint32_t width, std::uint32_t height,
                                     Format format, Pool pool, std::unique_ptr<Surface>& out);

  ~Surface() override;

  ResourceType GetType() const override { return ResourceType::Surface; }
  Kind GetKind() const { return m_Kind; }
  SurfaceDesc GetDesc() const;
  std::uint32_t GetWidth() const { return m_Width; }
  std::uint32_t GetHeight() const { return m_Height; }
  Format GetFormat() const { return m_Format; }

  // Null rect locks the whole surface. InvalidCall where the device refuses the lock (targets
  // that are not lockable, multisampled or depth surfaces, texture levels of default-pool
  // textures that are not dynamic, a second lock).
  Result LockRect(LockedRect& out, const Rect* rect, std::uint32_t flags);
  Result UnlockRect();
  bool IsLocked() const;

  // The texture this surface is a level of, or nullptr. A texture owns its level surfaces, so a
  // level surface never outlives its texture.
  BaseTexture* GetContainer() const { return m_Container; }
  std::uint32_t GetLevel() const { return m_Level; }
  CubeFace GetFace() const { return m_Face; }

  // Framebuffer attachment; names are 0 for surfaces that live in CPU memory only.
  GlAttachment GetGlAttachment() const;

  // The device marks the render target it presents from; such a surface is the device's own.
  void SetBackBuffer(bool isBackBuffer) { m_BackBuffer = isBackBuffer; }
  bool IsBackBuffer() const { return m_BackBuffer; }

  // CPU image of a system-memory, scratch or lockable surface (tightly packed rows), else empty.
  std::uint8_t* CpuBits() { return m_Cpu.empty() ? nullptr : m_Cpu.data(); }
  const std::uint8_t* CpuBits() const { return m_Cpu.empty() ? nullptr : m_Cpu.data(); }
  std::uint32_t CpuPitch() const { return m_CpuPitch; }
  // Pushes the CPU image into the GL object, if the surface has both.
  void UploadCpu();

  // The whole image in the surface's own layout, rows `pitch` bytes apart: what GL holds for
  // targets (resolved when multisampled), else the CPU image. Writes go to the CPU image and GL;
  // NotAvailable for renderbuffer-only surfaces.
  Result ReadImage(std::uint8_t* bits, std::size_t pitch);
  Result WriteImage(const std::uint8_t* bits, std::size_t pitch);

 private:
  friend class BaseTexture;
  // A level (or face level) of a texture; made by the textures themselves.
  Surface(BaseTexture& container, std::uint32_t level, CubeFace face);
  Surface(Device& device, Pool pool, Kind kind, Format format, std::uint32_t width,
          std::uint32_t height);
  void ReleaseGl();

  Kind m_Kind;
  Format m_Format;
  std::uint32_t m_Width;
  std::uint32_t m_Height;
  std::uint32_t m_Usage = 0;
  std::uint32_t m_Samples = 0;
  std::uint32_t m_Quality = 0;
  bool m_Lockable = false;
  bool m_BackBuffer = false;
  bool m_Locked = false;
  std::uint32_t m_LockFlags = 0;
  PixelArea m_LockArea;

  BaseTexture* m_Container = nullptr;
  std::uint32_t m_Level = 0;
  CubeFace m_Face = CubeFace::PositiveX;

  std::uint32_t m_GlTexture = 0;       // single-sampled targets and default-pool plain surfaces
  std::uint32_t m_GlRenderbuffer = 0;  // multisampled targets and depth-stencil surfaces
  std::vector<std::uint8_t> m_Cpu;
  std::uint32_t m_CpuPitch = 0;
};

}  // namespace gpu
