// This unit sees rectangles as the image library declares them; it never touches the device's
// headers, only the layer's own surface and texture types.
#include "platform/gpu/Transfer.h"

#include <epoxy/gl.h>

#include <cstring>

#include "platform/gpu/Format.h"
#include "platform/gpu/ImageConvert.h"
#include "platform/gpu/detail/GlFormat.h"

namespace gpu {
namespace {

// A whole surface copied into memory in its own layout.
struct SurfaceImage {
  // Owns the copied pixels. `view.bits` points into this vector's buffer, so a copy of the struct
  // would still view the original's buffer, and resizing the vector would leave the view dangling.
  std::vector<std::uint8_t> bits;
  SurfaceView view;
};

// Sizes the buffer with SurfaceBytes for the surface's own format and size, zero-fills it, and
// builds a view whose pitch is RowPitch. The surface then reads its pixels in at that pitch. When
// SurfaceBytes gives 0, the call fails before allocating. Callers use `out.view` only after a
// successful result.
Result ReadSurfaceImage(Surface& surface, SurfaceImage& out) {
  const SurfaceDesc desc = surface.GetDesc();
  const std::uint64_t bytes = SurfaceBytes(desc.Format, desc.Width, desc.Height);
  if (bytes == 0) return Result::InvalidCall;
  out.bits.assign(bytes, 0);
  out.view =
      SurfaceView{desc.Format, desc.Width, desc.Height,
                  static_cast<std::size_t>(RowPitch(desc.Format, desc.Width)), out.bits.data()};
  return surface.ReadImage(out.bits.data(), out.view.pitch);
}

// An attachment counts as GL-resident when it names a texture or a renderbuffer, since GL never
// hands out name 0 for either.
bool LivesInGl(const GlAttachment& a) { return a.Texture != 0 || a.Renderbuffer != 0; }

// Covers both standalone render-target surfaces and levels whose containing texture reports itself
// as a render target.
bool IsRenderTarget(const Surface& s) {
  if (s.GetKind() == Surface::Kind::RenderTarget) return true;
  return s.GetContainer() && s.GetContainer()->IsRenderTarget();
}

// Resolves a multisampled surface into a single-sampled renderbuffer of the same size.
class ResolvedCopy {
 public:
  // Allocates a renderbuffer of the source's size in the format's internal format. It attaches the
  // source to a temporary read framebuffer and the renderbuffer to a temporary draw framebuffer,
  // then blits. The temporary framebuffers end with the constructor, and the renderbuffer lives
  // until the destructor.
  ResolvedCopy(const GlAttachment& source, const GlFormat& format) : m_Source(source) {
    glGenRenderbuffers(1, &m_Buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Buffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format.internalFormat,
                          static_cast<GLsizei>(source.Width), static_cast<GLsizei>(source.Height));
    ScopedFramebuffer read, draw;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read.Name());
    AttachToFramebuffer(GL_READ_FRAMEBUFFER, source, false, false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw.Name());
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Buffer);
    const auto w = static_cast<GLint>(source.Width), h = static_cast<GLint>(source.Height);
    // Source and destination rectangles are identical, as GL requires for a multisample resolve.
    // The whole surface is resolved whatever rectangle is stretched later.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  // Copying is deleted so the renderbuffer name is deleted exactly once.
  ~ResolvedCopy() { glDeleteRenderbuffers(1, &m_Buffer); }
  ResolvedCopy(const ResolvedCopy&) = delete;
  ResolvedCopy& operator=(const ResolvedCopy&) = delete;

  // Keeps the source's size and other fields but swaps in the resolved renderbuffer with Samples
  // 0, so Blit treats it as single-sampled. The result is usable only while this object lives.
  GlAttachment Attachment() const {
    GlAttachment a = m_Source;
    a.Texture = 0;
    a.Renderbuffer = m_Buffer;
    a.Samples = 0;
    return a;
  }

 private:
  // Description of the multisampled source, reused as the template for Attachment().
  GlAttachment m_Source;
  // Name of the single-sampled renderbuffer that holds the resolve.
  GLuint m_Buffer = 0;
};

// Binds the source to colour attachment 0 of a temporary read framebuffer and the destination to
// colour attachment 0 of a temporary draw framebuffer, then blits. GL scales with `filter`
// whenever the two areas differ in size.
void Blit(const GlAttachment& source, const PixelArea& from, const GlAttachment& dest,
          const PixelArea& to, GLenum filter) {
  ScopedFramebuffer read, draw;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read.Name());
  AttachToFramebuffer(GL_READ_FRAMEBUFFER, source, false, false);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw.Name());
  AttachToFramebuffer(GL_DRAW_FRAMEBUFFER, dest, false, false);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &drawBuffer);
  glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right,
                    to.bottom, GL_COLOR_BUFFER_BIT, filter);
}

}  // namespace

Result StretchRect(Device& device, Surface& source, const Rect* sourceRect, Surface& dest,
                   const Rect* destRect, StretchFilter filter) {
  // Point and None both end up as GL_NEAREST at the filter choice below; only values beyond Linear
  // are rejected.
  if (&source == &dest || filter > StretchFilter::Linear) return Result::InvalidCall;
  if (source.GetPool() != Pool::Default || dest.GetPool() != Pool::Default) {
    return Result::InvalidCall;
  }
  if (source.GetKind() == Surface::Kind::DepthStencil ||
      dest.GetKind() == Surface::Kind::DepthStencil) {
    return Result::InvalidCall;
  }
  const GlAttachment from = source.GetGlAttachment();
  const GlAttachment to = dest.GetGlAttachment();
  const GlFormat* fromFormat = FindGlFormat(source.GetFormat());
  const GlFormat* toFormat = FindGlFormat(dest.GetFormat());
  // Every rejection up to here returns before any GL state is touched.
  if (!LivesInGl(from) || !LivesInGl(to) || to.Samples > 0 || !fromFormat || !toFormat ||
      !fromFormat->renderable || !toFormat->renderable) {
    return Result::InvalidCall;
  }
  PixelArea fromArea, toArea;
  // ResolveArea turns a null rectangle into the whole surface and fails for rectangles it cannot
  // place, which gives InvalidCall.
  if (!ResolveArea(sourceRect, from.Width, from.Height, source.GetFormat(), fromArea) ||
      !ResolveArea(destRect, to.Width, to.Height, dest.GetFormat(), toArea)) {
    return Result::InvalidCall;
  }

  // The scissor test also clips glBlitFramebuffer, so it is turned off for the copy and restored
  // afterwards only if it was on.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  const GLenum glFilter = filter == StretchFilter::Linear ? GL_LINEAR : GL_NEAREST;
  // `resolved` lives until the end of this block, so its renderbuffer still exists while Blit
  // reads it.
  if (from.Samples > 0) {
    // GL resolves only without scaling: resolve the whole source first, then stretch.
    const ResolvedCopy resolved(from, *fromFormat);
    Blit(resolved.Attachment(), fromArea, to, toArea, glFilter);
  } else {
    Blit(from, fromArea, to, toArea, glFilter);
  }
  if (scissor) glEnable(GL_SCISSOR_TEST);

  // The blit writes only this level. For level 0 of an auto-mipmapped texture, the lower levels
  // are rebuilt from it.
  BaseTexture* container = dest.GetContainer();
  if (container && dest.GetLevel() == 0 && (container->GetUsage() & TextureUsage::AutoGenMipmap)) {
    container->GenerateMipSubLevels();
  }
  // Runs after the blits have rebound GL framebuffers and created or deleted a renderbuffer.
  InvalidateBindings(device);
  return Result::Ok;
}

// Requires a render-target source, an unlocked system-memory destination, and identical width,
// height and format. No conversion or scaling happens.
Result GetRenderTargetData(Device& device, Surface& renderTarget, Surface& dest) {
  (void)device;
  if (!IsRenderTarget(renderTarget) || dest.GetPool() != Pool::SystemMem || dest.IsLocked()) {
    return Result::InvalidCall;
  }
  const SurfaceDesc from = renderTarget.GetDesc();
  const SurfaceDesc to = dest.GetDesc();
  if (from.Width != to.Width || from.Height != to.Height || from.Format != to.Format) {
    return Result::InvalidCall;
  }
  // A destination that is a texture level is read straight into its container's CPU copy for that
  // face and level, at the tightly packed RowPitch. A missing CPU level gives InvalidCall.
  if (BaseTexture* container = dest.GetContainer()) {
    std::uint8_t* bits =
        container->CpuLevel(static_cast<std::uint32_t>(dest.GetFace()), dest.GetLevel());
    if (!bits) return Result::InvalidCall;
    return renderTarget.ReadImage(bits, RowPitch(to.Format, to.Width));
  }
  // A plain system-memory surface is read into its own CPU bits at its own pitch.
  if (!dest.CpuBits()) return Result::InvalidCall;
  return renderTarget.ReadImage(dest.CpuBits(), dest.CpuPitch());
}

bool ReadRenderTargetRgb(Device& device, Surface& renderTarget, std::uint32_t& width,
                         std::uint32_t& height, std::vector<std::uint32_t>& pixels) {
  std::unique_ptr<Surface> copy;
  // The `||` short-circuits, so GetRenderTargetData runs only after the copy surface was created.
  if (Failed(Surface::CreateOffscreenPlain(device, renderTarget.GetWidth(),
                                           renderTarget.GetHeight(), renderTarget.GetFormat(),
                                           Pool::SystemMem, copy)) ||
      Failed(GetRenderTargetData(device, renderTarget, *copy)))
    return false;
  LockedRect locked;
  if (Failed(copy->LockRect(locked, nullptr, LockFlags::ReadOnly))) return false;
  const ConstSurfaceView view(copy->GetFormat(), copy->GetWidth(), copy->GetHeight(),
                              static_cast<std::size_t>(locked.Pitch),
                              static_cast<const std::uint8_t*>(locked.Bits));
  std::vector<Rgba> rgba;
  const bool read = ReadPixels(view, rgba);
  // The surface is unlocked before `read` is checked, so a failed conversion still releases the
  // lock.
  copy->UnlockRect();
  if (!read) return false;
  // Clamps to [0,1] and rounds to the nearest byte. For example, 0.5 gives 127.5 + 0.5 = 128, 1.2
  // gives 255 and -0.1 gives 0.
  const auto byte = [](float v) {
    return static_cast<std::uint32_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
  };
  // The outputs are written only here, after every step succeeded, so a false return leaves them
  // untouched.
  width = copy->GetWidth();
  height = copy->GetHeight();
  pixels.clear();
  pixels.reserve(rgba.size());
  // Alpha is dropped. For example, r=1, g=0.5, b=0 packs to 0x00FF8000.
  for (const Rgba& p : rgba) pixels.push_back(byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b));
  return true;
}

namespace {

ImageLoadOptions ImageOptions(const TextureLoadOptions& options) {
  // Copies only the ImageLoadOptions part of the texture options; usage and pool are read
  // separately by the callers.
  ImageLoadOptions image = options;
  // The GL chain below an auto-generated level 0 is built by GL.
  if (options.usage & TextureUsage::AutoGenMipmap) image.mipLevels = 1;
  return image;
}

// Loads with the options; a file format GL cannot hold (palettes, …) is converted to A8R8G8B8
// when the caller left the format to the file.
template <typename Load>
Result LoadForDevice(const TextureLoadOptions& options, Image& image, ImageInfo* info, Load load) {
  ImageLoadOptions imageOptions = ImageOptions(options);
  Result result = load(imageOptions, image, info);
  if (Failed(result)) return result;
  // A format the caller asked for explicitly is kept even when GL has no format for it. Only an
  // Unknown request is retried as A8R8G8B8, and the retry's result is what is returned.
  if (FindGlFormat(image.format()) == nullptr && options.format == Format::Unknown) {
    imageOptions.format = Format::A8R8G8B8;
    result = load(imageOptions, image, info);
  }
  return result;
}

// The image's levels into the texture. With a CPU copy the levels are copied there first and the
// image is given back before the upload, so the image, the copy and the driver's storage never all
// live at once.
Result FillTexture(BaseTexture& texture, Image image) {
  // Only levels present on both sides are filled. For example, a 10-level texture from a 1-level
  // image gets level 0 only. The image is taken by value so callers move it in and it can be freed
  // here.
  const std::uint32_t levels = std::min(texture.GetLevelCount(), image.levels());
  if (texture.HasCpuCopy()) {
    for (std::uint32_t face = 0; face < texture.GetFaceCount(); ++face)
      for (std::uint32_t level = 0; level < levels; ++level) {
        std::uint8_t* to = texture.CpuLevel(face, level);
        const auto from = image.data(face, level);
        // Expected size is row pitch times row count of the texture's own level. The image must
        // match exactly, or the call gives InvalidCall.
        const std::uint64_t bytes = RowPitch(texture.GetFormat(), texture.LevelWidth(level)) *
                                    RowCount(texture.GetFormat(), texture.LevelHeight(level));
        // A failure partway leaves earlier levels copied into the CPU copy, with none of them
        // uploaded.
        if (to == nullptr || texture.IsFaceLocked(face, level) || bytes != from.size())
          return Result::InvalidCall;
        std::memcpy(to, from.data(), from.size());
      }
    image = Image();
    for (std::uint32_t face = 0; face < texture.GetFaceCount(); ++face)
      for (std::uint32_t level = 0; level < levels; ++level) texture.UploadLevel(face, level);
    return Result::Ok;
  }
  // Without a CPU copy, each level goes to the texture through WriteLevel at the image's pitch,
  // stopping at the first failure.
  for (std::uint32_t face = 0; face < texture.GetFaceCount(); ++face) {
    for (std::uint32_t level = 0; level < levels; ++level) {
      const Result result =
          texture.WriteLevel(face, level, image.data(face, level).data(), image.pitch(level));
      if (Failed(result)) return result;
    }
  }
  return Result::Ok;
}

template <typename Load>
Result MakeTexture(Device& device, const TextureLoadOptions& options, std::unique_ptr<Texture>& out,
                   ImageInfo* info, Load load) {
  // `out` is cleared first and set only after the fill succeeds. On any failure `out` is empty and
  // the half-built texture is destroyed with `texture`.
  out.reset();
  Image image;
  Result result = LoadForDevice(options, image, info, load);
  if (Failed(result)) return result;
  std::unique_ptr<Texture> texture;
  // Size, level count and format come from the loaded image, which may be the A8R8G8B8 reload, not
  // from the options.
  result = Texture::Create(device, image.width(), image.height(), image.levels(), options.usage,
                           image.format(), options.pool, texture);
  if (Failed(result)) return result;
  result = FillTexture(*texture, std::move(image));
  if (Failed(result)) return result;
  out = std::move(texture);
  return Result::Ok;
}

template <typename Load>
Result MakeCubeTexture(Device& device, const TextureLoadOptions& options,
                       std::unique_ptr<CubeTexture>& out, ImageInfo* info, Load load) {
  out.reset();
  Image image;
  Result result = LoadForDevice(options, image, info, load);
  if (Failed(result)) return result;
  // The loaded image must be a cube with square faces, or the call gives Fail. The edge length is
  // the width.
  if (!image.isCube() || image.width() != image.height()) return Result::Fail;
  std::unique_ptr<CubeTexture> texture;
  result = CubeTexture::Create(device, image.width(), image.levels(), options.usage, image.format(),
                               options.pool, texture);
  if (Failed(result)) return result;
  result = FillTexture(*texture, std::move(image));
  if (Failed(result)) return result;
  out = std::move(texture);
  return Result::Ok;
}

// Copies every face level of a texture into a CPU image of the same shape.
Result ReadTextureImage(BaseTexture& texture, Image& out) {
  // An Image of exactly the texture's format, size, level count and face count. `out` is assigned
  // only when every level was read.
  std::optional<Image> image =
      Image::Create(texture.GetFormat(), texture.GetWidth(), texture.GetHeight(),
                    texture.GetLevelCount(), texture.GetFaceCount());
  if (!image) return Result::InvalidCall;
  for (std::uint32_t face = 0; face < texture.GetFaceCount(); ++face) {
    for (std::uint32_t level = 0; level < texture.GetLevelCount(); ++level) {
      const Result result =
          texture.ReadLevel(face, level, image->data(face, level).data(), image->pitch(level));
      if (Failed(result)) return result;
    }
  }
  out = std::move(*image);
  return Result::Ok;
}

// Each level below the source filtered straight from the CPU copy of the level above into its
// own, then uploaded: no copy of the texture and no float image.
Result FilterCpuLevels(BaseTexture& texture, std::uint32_t sourceLevel, ImageFilter filter) {
  const Format format = texture.GetFormat();
  // Views a face's CPU level at its own size with a tightly packed pitch.
  const auto view = [&](std::uint32_t face, std::uint32_t level) {
    const std::uint32_t w = texture.LevelWidth(level), h = texture.LevelHeight(level);
    return SurfaceView{format, w, h, static_cast<std::size_t>(RowPitch(format, w)),
                       texture.CpuLevel(face, level)};
  };
  if (filter == ImageFilter::Default) filter = ImageFilter::Box;
  for (std::uint32_t face = 0; face < texture.GetFaceCount(); ++face) {
    // Each level is resampled from the level directly above it, not from sourceLevel. The
    // ascending loop guarantees the parent is already rebuilt. For example, with sourceLevel 2 and
    // 5 levels, level 3 comes from 2 and level 4 from 3.
    for (std::uint32_t level = sourceLevel + 1; level < texture.GetLevelCount(); ++level) {
      if (texture.IsFaceLocked(face, level)) return Result::InvalidCall;
      const SurfaceView to = view(face, level);
      // A locked level gives InvalidCall and a missing CPU level or a resampling failure gives
      // Fail. Levels uploaded before the failure stay changed.
      if (!to.bits || !ResampleRows(to, PixelRows::Of(view(face, level - 1)), filter))
        return Result::Fail;
      texture.UploadLevel(face, level);
    }
  }
  return Result::Ok;
}

}  // namespace

Result CreateTextureFromFile(Device& device, const std::string& path,
                             const TextureLoadOptions& options, std::unique_ptr<Texture>& out,
                             ImageInfo* info) {
  // The loader may run twice (see LoadForDevice), so the file is read again on the A8R8G8B8 retry.
  return MakeTexture(device, options, out, info,
                     [&](const ImageLoadOptions& o, Image& image, ImageInfo* i) {
                       return LoadImageFromFile(path, o, image, i);
                     });
}

Result CreateTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> file,
                                     const TextureLoadOptions& options,
                                     std::unique_ptr<Texture>& out, ImageInfo* info) {
  // `file` is captured by reference and may be parsed twice, so it must outlive the call, which it
  // does since the call is synchronous.
  return MakeTexture(device, options, out, info,
                     [&](const ImageLoadOptions& o, Image& image, ImageInfo* i) {
                       return LoadImage(file, o, image, i);
                     });
}

Result CreateCubeTextureFromFile(Device& device, const std::string& path,
                                 const TextureLoadOptions& options,
                                 std::unique_ptr<CubeTexture>& out, ImageInfo* info) {
  return MakeCubeTexture(device, options, out, info,
                         [&](const ImageLoadOptions& o, Image& image, ImageInfo* i) {
                           return LoadCubeImageFromFile(path, o, image, i);
                         });
}

Result CreateCubeTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> file,
                                         const TextureLoadOptions& options,
                                         std::unique_ptr<CubeTexture>& out, ImageInfo* info) {
  return MakeCubeTexture(device, options, out, info,
                         [&](const ImageLoadOptions& o, Image& image, ImageInfo* i) {
                           return LoadCubeImage(file, o, image, i);
                         });
}

Result FilterTexture(BaseTexture& texture, std::uint32_t sourceLevel, ImageFilter filter) {
  // For example, a one-level texture accepts only sourceLevel 0 and then returns at the
  // level-count check below with nothing to do.
  if (sourceLevel >= texture.GetLevelCount()) return Result::InvalidCall;
  if (filter == ImageFilter::None) return Result::Ok;
  // The GL path ignores which filter was asked for, apart from None.
  if (!texture.HasCpuCopy()) {
    // GL-only textures (render targets) filter in GL from level 0.
    if (sourceLevel != 0) return Result::InvalidCall;
    texture.GenerateMipSubLevels();
    return Result::Ok;
  }
  if (texture.GetLevelCount() <= sourceLevel + 1) return Result::Ok;
  // Formats ResampleRows can handle are filtered in place in the CPU copy. Others go through a
  // full Image read, FilterImage, and a write-back of only the levels below sourceLevel.
  if (RowConvertible(texture.GetFormat())) return FilterCpuLevels(texture, sourceLevel, filter);
  Image image;
  Result result = ReadTextureImage(texture, image);
  if (Failed(result)) return result;
  result =
      FilterImage(image, sourceLevel, filter == ImageFilter::Default ? ImageFilter::Box : filter);
  if (Failed(result)) return result;
  for (std::uint32_t face = 0; face < texture.GetFaceCount(); ++face) {
    for (std::uint32_t level = sourceLevel + 1; level < texture.GetLevelCount(); ++level) {
      result = texture.WriteLevel(face, level, image.data(face, level).data(), image.pitch(level));
      if (Failed(result)) return result;
    }
  }
  return Result::Ok;
}

Result LoadSurfaceFromSurface(Surface& dest, const Rect* destRect, Surface& source,
                              const Rect* sourceRect, ImageFilter filter, std::uint32_t colorKey) {
  // Both surfaces are copied whole, so even when `dest` and `source` are the same surface,
  // LoadSurface reads the unmodified pixels.
  SurfaceImage from, to;
  Result result = ReadSurfaceImage(source, from);
  if (Failed(result)) return result;
  // The destination's pixels outside destRect stay as they are.
  result = ReadSurfaceImage(dest, to);
  if (Failed(result)) return result;
  // The view-level LoadSurface does the clipping, conversion, resampling and colour keying. The
  // whole destination copy is then written back.
  result = LoadSurface(to.view, destRect, from.view, sourceRect, filter, colorKey);
  if (Failed(result)) return result;
  return dest.WriteImage(to.bits.data(), to.view.pitch);
}

Result ComputeNormalMap(Texture& dest, Texture& source, std::uint32_t flags, ImageChannel channel,
                        float amplitude) {
  // Only level 0 of each texture is used. A missing level gives InvalidCall.
  Surface* from = source.GetSurfaceLevel(0);
  Surface* to = dest.GetSurfaceLevel(0);
  if (!from || !to) return Result::InvalidCall;
  SurfaceImage height, normals;
  Result result = ReadSurfaceImage(*from, height);
  if (Failed(result)) return result;
  // The destination is read as well, so the normal-map view has the destination's format and size
  // and its pixels are written back whole.
  result = ReadSurfaceImage(*to, normals);
  if (Failed(result)) return result;
  // Resolves to the view-level overload, since the arguments are SurfaceViews rather than
  // textures.
  result = ComputeNormalMap(normals.view, height.view, flags, channel, amplitude);
  if (Failed(result)) return result;
  return to->WriteImage(normals.bits.data(), normals.view.pitch);
}

Result SaveTextureToFile(const std::string& path, ImageFileFormat fileFormat,
                         BaseTexture& texture) {
  Image image;
  // Every face and level is read, and SaveImageToFile decides which of them reach the file.
  const Result result = ReadTextureImage(texture, image);
  if (Failed(result)) return result;
  return SaveImageToFile(path, fileFormat, image);
}

Result SaveSurfaceToFile(const std::string& path, ImageFileFormat fileFormat, Surface& surface,
                         const Rect* sourceRect) {
  SurfaceImage image;
  // The whole surface is read, and `sourceRect` is applied by the view-level save.
  const Result result = ReadSurfaceImage(surface, image);
  if (Failed(result)) return result;
  return SaveSurfaceToFile(path, fileFormat, ConstSurfaceView(image.view), sourceRect);
}

Result SaveSurfaceToFileInMemory(std::vector<std::uint8_t>& out, ImageFileFormat fileFormat,
                                 Surface& surface, const Rect* sourceRect) {
  SurfaceImage image;
  // Same as SaveSurfaceToFile, with the encoded file appended or written to `out` by
  // SaveSurfaceToMemory.
  const Result result = ReadSurfaceImage(surface, image);
  if (Failed(result)) return result;
  return SaveSurfaceToMemory(out, fileFormat, ConstSurfaceView(image.view), sourceRect);
}

}  // namespace gpu
