// Copies between device images: GL-side stretch and readback, and the file and CPU-image
// operations on textures and surfaces (loading with creation options, mip filtering, surface
// copies with conversion, normal maps, saving).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/Image.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"

namespace gpu {

// Filters of StretchRect, with the device's texture filter numbers.
enum class StretchFilter : std::uint32_t { None = 0, Point = 1, Linear = 2 };

// Copies a rectangle of one GL-resident surface (render target, default-pool plain surface or
// render-target texture level) into a rectangle of another, scaling with the filter;
// multisampled sources are resolved. Null rectangles mean whole surfaces. InvalidCall for
// system-memory surfaces, depth-stencil surfaces, a multisampled destination, the same surface
// on both sides and rectangles outside their surface.
Result StretchRect(Device& device, Surface& source, const Rect* sourceRect, Surface& dest,
                   const Rect* destRect, StretchFilter filter);

// Copies a render target (multisampled ones resolved) into a system-memory surface of the same
// size and format, top row first.
Result GetRenderTargetData(Device& device, Surface& renderTarget, Surface& dest);

// A colour render target's pixels as 0x00RRGGBB values, top row first, through a system-memory
// copy; false (and nothing written) when the copy or the conversion fails.
bool ReadRenderTargetRgb(Device& device, Surface& renderTarget, std::uint32_t& width,
                         std::uint32_t& height, std::vector<std::uint32_t>& pixels);

// Creation options of the texture loads: the image options plus usage and pool.
struct TextureLoadOptions : ImageLoadOptions {
  std::uint32_t usage = 0;
  Pool pool = Pool::Managed;
};

Result CreateTextureFromFile(Device& device, const std::string& path,
                             const TextureLoadOptions& options, std::unique_ptr<Texture>& out,
                             ImageInfo* info = nullptr);
Result CreateTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> file,
                                     const TextureLoadOptions& options,
                                     std::unique_ptr<Texture>& out, ImageInfo* info = nullptr);
Result CreateCubeTextureFromFile(Device& device, const std::string& path,
                                 const TextureLoadOptions& options,
                                 std::unique_ptr<CubeTexture>& out, ImageInfo* info = nullptr);
Result CreateCubeTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> file,
                                         const TextureLoadOptions& options,
                                         std::unique_ptr<CubeTexture>& out,
                                         ImageInfo* info = nullptr);

// Rebuilds the levels below sourceLevel of every face from it (Default and Box: box filter).
Result FilterTexture(BaseTexture& texture, std::uint32_t sourceLevel = 0,
                     ImageFilter filter = ImageFilter::Box);

// Copies a rectangle of one surface into a rectangle of another with format conversion and
// resampling (None: unscaled, clipped). The destination must be lockable or a managed level.
Result LoadSurfaceFromSurface(Surface& dest, const Rect* destRect, Surface& source,
                              const Rect* sourceRect, ImageFilter filter = ImageFilter::Default,
                              std::uint32_t colorKey = 0);

// Level 0 of dest becomes the normal map of the height in `channel` of source's level 0.
Result ComputeNormalMap(Texture& dest, Texture& source, std::uint32_t flags, ImageChannel channel,
                        float amplitude);

// DDS keeps every level and face; the other file formats write level 0 of the first face.
Result SaveTextureToFile(const std::string& path, ImageFileFormat fileFormat, BaseTexture& texture);
Result SaveSurfaceToFile(const std::string& path, ImageFileFormat fileFormat, Surface& surface,
                         const Rect* sourceRect = nullptr);
Result SaveSurfaceToFileInMemory(std::vector<std::uint8_t>& out, ImageFileFormat fileFormat,
                                 Surface& surface, const Rect* sourceRect = nullptr);

}  // namespace gpu
