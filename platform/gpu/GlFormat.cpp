/*
 * Maps device formats to OpenGL texture formats and moves pixels between client memory and GL
 * textures or framebuffer attachments. A fixed table gives each uncompressed format an internal
 * format, a client format and type, a swizzle that reproduces the device's channel rules, and
 * renderable, filterable, depth and stencil flags. DXT formats get one of two record sets, chosen
 * by whether S3TC is exposed. UploadTextureRect picks a path by the record's upload mode, and
 * ReadAttachmentRect reads back through a temporary framebuffer, resolving multisampled sources
 * first; both return the pack or unpack state to row length 0 and alignment 4.
 */
#include "platform/gpu/detail/GlFormat.h"

#include "platform/gpu/Dxt.h"
#include "platform/gpu/Format.h"
#include "platform/gpu/Surface.h"

#include <algorithm>
#include <array>
#include <vector>

namespace gpu {
namespace {

// Short names so the swizzles in the table rows stay on one line.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, Zero = GL_ZERO, One = GL_ONE;

// Defaults to the identity swizzle, so a row written with {} samples its channels as stored.
struct Swz {
  GLint r = GL_RED, g = GL_GREEN, b = GL_BLUE, a = GL_ALPHA;
};

// Flags of a table row.
enum : std::uint8_t { Rend = 1, Filt = 2, Dep = 4, Sten = 8 };

// Builds one record from a table row; the `compressed` field is left alone here, and CompressedRow
// and the decoded DXT records set it afterwards.
GlFormat Row(Format f, GLenum internal, GLenum clientFormat, GLenum clientType, Swz s,
             std::uint8_t flags, GlUpload upload = GlUpload::Direct) {
  GlFormat g;
  g.format = f;
  g.internalFormat = internal;
  g.clientFormat = clientFormat;
  g.clientType = clientType;
  g.swizzle[0] = s.r;
  g.swizzle[1] = s.g;
  g.swizzle[2] = s.b;
  g.swizzle[3] = s.a;
  g.upload = upload;
  g.renderable = (flags & Rend) != 0;
  g.filterable = (flags & Filt) != 0;
  g.depth = (flags & Dep) != 0;
  g.stencil = (flags & Sten) != 0;
  return g;
}

// Client layouts follow the device's memory order: a 32-bit A8R8G8B8 pixel is the bytes
// B, G, R, A, which is GL_BGRA with unsigned bytes; packed 16-bit formats use the _REV packings
// whose first component sits in the low bits.
const std::vector<GlFormat>& Table() {
  // A function-local static built on the first call; FindGlFormat hands out pointers into it,
  // which stay valid for the rest of the process. X formats swizzle alpha to One so their padding
  // reads as 1; A8 maps to (0, 0, 0, R) and L8 to (R, R, R, 1). A8R3G3B2 and A4L4 are widened to
  // RGBA8 through DecodeRow at upload time.
  static const std::vector<GlFormat> table = {
      Row(Format::A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {}, Rend | Filt),
      Row(Format::X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, One}, Rend | Filt),
      Row(Format::A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {}, Rend | Filt),
      Row(Format::X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, One}, Rend | Filt),
      Row(Format::R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, One}, Rend | Filt),
      Row(Format::R5G6B5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, One}, Rend | Filt),
      Row(Format::X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, One},
          Rend | Filt),
      Row(Format::A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {}, Rend | Filt),
      Row(Format::A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {}, Rend | Filt),
      Row(Format::X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, One},
          Rend | Filt),
      Row(Format::R3G3B2, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {R, G, B, One}, Rend | Filt),
      Row(Format::A8R3G3B2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {}, Filt, GlUpload::Convert),
      Row(Format::A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {},
          Rend | Filt),
      Row(Format::A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {},
          Rend | Filt),
      Row(Format::G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, One, One}, Rend | Filt),
      Row(Format::A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {}, Rend | Filt),
      Row(Format::A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Zero, Zero, Zero, R}, Filt),
      Row(Format::L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, One}, Filt),
      Row(Format::A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, Filt),
      Row(Format::A4L4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {}, Filt, GlUpload::Convert),
      Row(Format::L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, One}, Filt),
      Row(Format::V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, One, One}, Filt),
      Row(Format::Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {}, Filt),
      Row(Format::V16U16, GL_RG16_SNORM, GL_RG, GL_SHORT, {R, G, One, One}, Filt),
      Row(Format::Q16W16V16U16, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, {}, Filt),
      Row(Format::R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, One, One, One}, Rend | Filt),
      Row(Format::G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, One, One}, Rend | Filt),
      Row(Format::A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {}, Rend | Filt),
      // 32-bit float filtering is optional on the hardware the engine targets; it asks POINT.
      Row(Format::R32F, GL_R32F, GL_RED, GL_FLOAT, {R, One, One, One}, Rend),
      Row(Format::G32R32F, GL_RG32F, GL_RG, GL_FLOAT, {R, G, One, One}, Rend),
      Row(Format::A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, {}, Rend),
      Row(Format::D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {}, Dep),
      Row(Format::D16Lockable, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {},
          Dep),
      Row(Format::D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}, Dep),
      Row(Format::D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {},
          Dep | Sten),
      Row(Format::D24X4S4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {},
          Dep | Sten),
      Row(Format::D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}, Dep),
      Row(Format::D32FLockable, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {}, Dep),
      Row(Format::D24FS8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
          {}, Dep | Sten),
  };
  return table;
}

// Anything other than DXT1, DXT2 or DXT3 keeps the DXT5 default. DXT2 shares DXT3's GL format and
// DXT4 shares DXT5's.
GlFormat CompressedRow(Format f) {
  GLenum internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  if (f == Format::Dxt1) internal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
  if (f == Format::Dxt2 || f == Format::Dxt3) internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
  GlFormat g = Row(f, internal, GL_RGBA, GL_UNSIGNED_BYTE, {}, Filt, GlUpload::Compressed);
  g.compressed = true;
  return g;
}

bool IsDxt(Format f) {
  return f == Format::Dxt1 || f == Format::Dxt2 || f == Format::Dxt3 || f == Format::Dxt4 ||
         f == Format::Dxt5;
}

}  // namespace

// Queried on every call, so each DXT lookup in FindGlFormat asks libepoxy again.
bool HasS3tc() { return epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"); }

// Returns nullptr for any format that has no table row and is not DXT, which includes Unknown.
// Non-DXT lookups are a linear scan of the table.
const GlFormat* FindGlFormat(Format format) {
  if (IsDxt(format)) {
    // One record per DXT format and upload path; both are fixed for the life of the process's
    // one GL implementation.
    static const std::array<GlFormat, 5> compressed = {
        CompressedRow(Format::Dxt1), CompressedRow(Format::Dxt2), CompressedRow(Format::Dxt3),
        CompressedRow(Format::Dxt4), CompressedRow(Format::Dxt5)};
    // The fallback when S3TC is absent: textures are stored as RGBA8 and filled by DecodeDxt. The
    // records still carry `compressed`, so ReadAttachmentRect refuses them as well.
    static const std::array<GlFormat, 5> decoded = [] {
      std::array<GlFormat, 5> rows{};
      const Format dxt[5] = {Format::Dxt1, Format::Dxt2, Format::Dxt3, Format::Dxt4, Format::Dxt5};
      for (std::size_t i = 0; i < 5; ++i) {
        rows[i] = Row(dxt[i], GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {}, Filt, GlUpload::DecodeDxt);
        rows[i].compressed = true;
      }
      return rows;
    }();
    // IsDxt has already narrowed the format to five values, so everything left after DXT4 is DXT5.
    const std::size_t index = format == Format::Dxt1   ? 0
                              : format == Format::Dxt2 ? 1
                              : format == Format::Dxt3 ? 2
                              : format == Format::Dxt4 ? 3
                                                       : 4;
    return HasS3tc() ? &compressed[index] : &decoded[index];
  }
  for (const GlFormat& row : Table()) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

// True for every DXT format whether or not S3TC is present, because the decoded records cover that
// case.
bool IsTextureFormatSupported(Format format) { return FindGlFormat(format) != nullptr; }

// Only rows flagged Rend qualify. This excludes the DXT, alpha, luminance and signed formats, the
// depth formats and A8R3G3B2.
bool IsRenderTargetFormatSupported(Format format) {
  const GlFormat* f = FindGlFormat(format);
  return f && f->renderable;
}

bool IsDepthStencilFormatSupported(Format format) {
  const GlFormat* f = FindGlFormat(format);
  return f && f->depth;
}

namespace {

// A row length of 0 means rows are exactly `width` pixels long.
void SetUnpack(GLint rowLength, GLint alignment) {
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void SetPack(GLint rowLength, GLint alignment) {
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

// Clamps to 0…1 and rounds half up. For example, 0.5 becomes 127.5 + 0.5 = 128.
std::uint8_t ToByte(float v) {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Rows of a format GL cannot take directly, as RGBA8 bytes.
std::vector<std::uint8_t> ConvertToRgba8(Format format, const std::uint8_t* bits, std::size_t pitch,
                                         std::uint32_t width, std::uint32_t height) {
  // The output is tightly packed, so row y starts at y × width × 4 bytes; a width of 3 puts row 2
  // at byte 24. If DecodeRow refuses the format, the loop stops and the rows not reached stay
  // zero.
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  std::vector<Rgba> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!DecodeRow(format, bits + y * pitch, width, row.data())) break;
    std::uint8_t* out = rgba.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      out[x * 4 + 0] = ToByte(row[x].r);
      out[x * 4 + 1] = ToByte(row[x].g);
      out[x * 4 + 2] = ToByte(row[x].b);
      out[x * 4 + 3] = ToByte(row[x].a);
    }
  }
  return rgba;
}

}  // namespace

// Leaves `texture` bound to `target`. The pixel unpack buffer is unbound first so that `bits` is
// read as a client pointer rather than as an offset.
void UploadTextureRect(GLenum target, GLuint texture, GLenum faceTarget, GLint level,
                       const GlFormat& format, GLint x, GLint y, GLsizei width, GLsizei height,
                       const void* bits, std::size_t pitch) {
  // An empty rectangle changes no GL state.
  if (width <= 0 || height <= 0) return;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindTexture(target, texture);
  const auto* src = static_cast<const std::uint8_t*>(bits);
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  switch (format.upload) {
    case GlUpload::Compressed: {
      // Gather block rows so GL receives them tightly packed.
      const std::size_t rowBytes = RowPitch(format.format, w);
      const std::uint32_t rows = RowCount(format.format, h);
      // Copying row by row drops any padding the caller's pitch has beyond rowBytes, so `pitch`
      // must be at least rowBytes.
      std::vector<std::uint8_t> packed(rowBytes * rows);
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::copy_n(src + r * pitch, rowBytes, packed.data() + r * rowBytes);
      }
      glCompressedTexSubImage2D(faceTarget, level, x, y, width, height, format.internalFormat,
                                static_cast<GLsizei>(packed.size()), packed.data());
      break;
    }
    case GlUpload::DecodeDxt: {
      std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
      DecodeDxt(format.format, src, pitch, w, h, rgba.data(), std::size_t{w} * 4);
      // The buffer just built is tightly packed RGBA8, so a natural row length and byte alignment
      // describe it exactly.
      SetUnpack(0, 1);
      glTexSubImage2D(faceTarget, level, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba.data());
      break;
    }
    case GlUpload::Convert: {
      const std::vector<std::uint8_t> rgba = ConvertToRgba8(format.format, src, pitch, w, h);
      SetUnpack(0, 1);
      glTexSubImage2D(faceTarget, level, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba.data());
      break;
    }
    case GlUpload::Direct: {
      const std::uint32_t bpp = BytesPerPixel(format.format);
      // A format with no per-pixel size has no client layout to describe, so nothing is uploaded.
      if (bpp == 0) break;
      // GL takes row length in pixels. A pitch of 1024 bytes for a 4-byte format gives 256.
      // Alignment 1 makes the row length alone set the stride, so `pitch` has to be a multiple of
      // the pixel size.
      SetUnpack(static_cast<GLint>(pitch / bpp), 1);
      glTexSubImage2D(faceTarget, level, x, y, width, height, format.clientFormat,
                      format.clientType, src);
      break;
    }
  }
  // Returns to the GL defaults, which every path other than Direct and Compressed also assumed
  // when it set row length 0.
  SetUnpack(0, 4);
}

// Stencil without depth falls through to colour attachment 0. A non-zero texture name wins;
// otherwise the renderbuffer name is attached.
void AttachToFramebuffer(GLenum framebufferTarget, const GlAttachment& image, bool depth,
                         bool stencil) {
  const GLenum point = depth && stencil ? GL_DEPTH_STENCIL_ATTACHMENT
                       : depth          ? GL_DEPTH_ATTACHMENT
                                        : GL_COLOR_ATTACHMENT0;
  if (image.Texture != 0) {
    glFramebufferTexture2D(framebufferTarget, point, image.Target, image.Texture, image.Level);
  } else {
    glFramebufferRenderbuffer(framebufferTarget, point, GL_RENDERBUFFER, image.Renderbuffer);
  }
}

// Returns false for compressed records (decoded DXT included), depth formats, empty rectangles and
// incomplete framebuffers. The read framebuffer binding, and for multisampled sources the draw
// binding, are left pointing at the temporary objects.
bool ReadAttachmentRect(const GlAttachment& source, const GlFormat& format, GLint x, GLint y,
                        GLsizei width, GLsizei height, void* bits, std::size_t pitch) {
  if (format.compressed || format.depth || width <= 0 || height <= 0) return false;
  ScopedFramebuffer read;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read.Name());
  AttachToFramebuffer(GL_READ_FRAMEBUFFER, source, false, false);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

  // Samples cannot be read directly: resolve the rectangle into a single-sampled copy first.
  ScopedFramebuffer resolved;
  GLuint resolveBuffer = 0;
  // The resolve target has the record's internal format and only the rectangle's size, so the blit
  // copies the rectangle to the origin of the target.
  if (source.Samples > 0) {
    glGenRenderbuffers(1, &resolveBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format.internalFormat, width, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.Name());
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              resolveBuffer);
    // glBlitFramebuffer is subject to the scissor test, so the test is turned off for the blit and
    // restored afterwards.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(x, y, x + width, y + height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved.Name());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // After the resolve, the requested rectangle begins at the origin of the single-sampled copy.
    x = 0;
    y = 0;
  }

  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  auto* dst = static_cast<std::uint8_t*>(bits);
  if (format.upload == GlUpload::Direct) {
    const std::uint32_t bpp = BytesPerPixel(format.format);
    // The row length is given in pixels, as for uploads, so rows land `pitch` bytes apart in
    // `bits`.
    SetPack(static_cast<GLint>(pitch / bpp), 1);
    glReadPixels(x, y, width, height, format.clientFormat, format.clientType, dst);
  } else {
    // Only Convert formats reach this branch, because compressed records were refused above.
    // Pixels are read as four floats each, then EncodeRow writes each row at the caller's pitch.
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    std::vector<Rgba> pixels(std::size_t{w} * h);
    SetPack(0, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    for (std::uint32_t r = 0; r < h; ++r) {
      EncodeRow(format.format, pixels.data() + std::size_t{r} * w, w, dst + r * pitch);
    }
  }
  SetPack(0, 4);
  // Created only on the multisampled path, so nothing is deleted for single-sampled reads.
  if (resolveBuffer != 0) glDeleteRenderbuffers(1, &resolveBuffer);
  return true;
}

}  // namespace gpu
