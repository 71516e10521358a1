// How each device format lives in this GL context: the GL internal format, the client-memory
// format/type that matches the device's byte layout, and the swizzle that gives the device's
// channel semantics when sampled (L8 → rrr1, A8 → 000a, X8R8G8B8 → rgb1, …).
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

#include "platform/gpu/Types.h"

namespace gpu {

// How client memory is turned into GL texels.
enum class GlUpload : std::uint8_t {
  Direct,      // glTexSubImage2D straight from the device layout
  Compressed,  // glCompressedTexSubImage2D (S3TC present)
  DecodeDxt,   // DXT data decoded to RGBA8 on the CPU first (no S3TC)
  Convert,     // no GL packing matches the layout: converted to RGBA8 through float RGBA
};

struct GlFormat {
  Format format = Format::Unknown;
  GLenum internalFormat = 0;
  GLenum clientFormat = 0;  // client format of the device layout (GL_BGRA, GL_RED, …)
  GLenum clientType = 0;    // client type of the device layout
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  GlUpload upload = GlUpload::Direct;
  bool renderable = false;  // may be a colour render target
  bool filterable = false;  // linear filtering works
  bool depth = false;
  bool stencil = false;
  bool compressed = false;  // block-compressed in client memory (DXT)
  // GL format/type of what glTexSubImage2D is given after Convert/DecodeDxt (RGBA8 bytes).
  GLenum uploadFormat() const { return upload == GlUpload::Direct ? clientFormat : GL_RGBA; }
  GLenum uploadType() const { return upload == GlUpload::Direct ? clientType : GL_UNSIGNED_BYTE; }
};

// The mapping of a format in the current GL context; nullptr when GL cannot hold it at all.
// Needs a current context (asks for the S3TC extension).
const GlFormat* FindGlFormat(Format format);

// GL_EXT_texture_compression_s3tc in the current context.
bool HasS3tc();

// Support questions the device's adapter answers from the real context.
bool IsTextureFormatSupported(Format format);
bool IsRenderTargetFormatSupported(Format format);
bool IsDepthStencilFormatSupported(Format format);

}  // namespace gpu

namespace gpu {

struct GlAttachment;
class Device;

// Tells the device that GL bindings changed under it (texture, framebuffer, buffer bindings).
void InvalidateBindings(Device& device);

// Client memory of one image in the device layout (tightly packed rows are not required).
struct GlPixels {
  void* bits = nullptr;
  std::size_t pitch = 0;  // bytes per row
};

// Uploads a rectangle of a texture level from memory in the device layout of `format`
// (DXT rectangles are whole blocks), converting where GL has no matching packing. Binds the
// texture on the active unit; the caller tells the device its bindings changed.
void UploadTextureRect(GLenum target, GLuint texture, GLenum faceTarget, GLint level,
                       const GlFormat& format, GLint x, GLint y, GLsizei width, GLsizei height,
                       const void* bits, std::size_t pitch);

// Reads a rectangle of an attached image (resolving multisampled ones first) into memory in the
// device layout of `format`, top row first. Leaves the read framebuffer binding changed.
bool ReadAttachmentRect(const GlAttachment& source, const GlFormat& format, GLint x, GLint y,
                        GLsizei width, GLsizei height, void* bits, std::size_t pitch);

// Attaches an image to the bound framebuffer target as colour 0, or depth/stencil.
void AttachToFramebuffer(GLenum framebufferTarget, const GlAttachment& image, bool depth,
                         bool stencil);

// A GL framebuffer name owned for one operation.
class ScopedFramebuffer {
 public:
  ScopedFramebuffer() { glGenFramebuffers(1, &m_Name); }
  ~ScopedFramebuffer() { glDeleteFramebuffers(1, &m_Name); }
  ScopedFramebuffer(const ScopedFramebuffer&) = delete;
  ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;
  GLuint Name() const { return m_Name; }

 private:
  GLuint m_Name = 0;
};

}  // namespace gpu
