// CPU images and the image operations of the device layer: loading from files and memory (DDS,
// PNG, JPEG, TGA, BMP, DIB, PPM, HDR, PFM), creation options (size rounding, mip levels, format
// conversion, placement without scaling), box-filtered mip generation, surface-to-surface copy
// with conversion and resampling, normal maps from a height channel, and saving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/Format.h"
#include "platform/gpu/Types.h"

namespace gpu {

// Limits applied to every image read from outside, checked before anything is allocated.
constexpr std::uint32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 24;  // per face, after rounding

// File formats, numbered as the engine's image calls number them.
enum class ImageFileFormat : std::uint8_t {
  Bmp = 0,
  Jpg = 1,
  Tga = 2,
  Png = 3,
  Dds = 4,
  Ppm = 5,
  Dib = 6,
  Hdr = 7,
  Pfm = 8
};

// The screen-shot rule: the extension, upper-cased, picks the format ("JPG"/"JPEG" → JPEG);
// anything else is DDS.
ImageFileFormat ImageFileFormatFromPath(const std::string& path);

// Resampling filters with the engine's numbers. Default is triangle for loads and box for mips.
enum class ImageFilter : std::uint32_t {
  None = 1,
  Point = 2,
  Linear = 3,
  Triangle = 4,
  Box = 5,
  Default = 0xFFFFFFFFu
};

// Height channels of ComputeNormalMap, with the engine's numbers.
enum class ImageChannel : std::uint32_t { Red = 1, Blue = 2, Green = 4, Alpha = 8, Luminance = 16 };

// ComputeNormalMap flags. Without a mirror flag the edges wrap.
constexpr std::uint32_t kNormalMapMirrorU = 0x00010000;
constexpr std::uint32_t kNormalMapMirrorV = 0x00020000;
constexpr std::uint32_t kNormalMapMirror = 0x00030000;
constexpr std::uint32_t kNormalMapInvertSign = 0x00080000;
constexpr std::uint32_t kNormalMapComputeOcclusion = 0x00100000;

// Size and level arguments of the load options.
constexpr std::uint32_t kImageDefault =
    0xFFFFFFFFu;  // size: image size rounded up to 2^n; levels: full chain
constexpr std::uint32_t kImageDefaultNonPow2 = 0xFFFFFFFEu;  // size: the image size as it is
constexpr std::uint32_t kImageFromFile = 0xFFFFFFFDu;  // size or levels: exactly as in the file

// What a file holds, before any creation option applies.
struct ImageInfo {
  std::uint32_t width = 0, height = 0, depth = 1, mipLevels = 1;
  Format format = Format::Unknown;
  ResourceType resourceType = ResourceType::Texture;  // CubeTexture for cube maps
  ImageFileFormat fileFormat = ImageFileFormat::Bmp;
};

// A view of one level of one face: the caller's memory (a locked device surface) or an Image's.
struct SurfaceView {
  Format format = Format::Unknown;
  std::uint32_t width = 0, height = 0;
  std::size_t pitch = 0;  // bytes from one row (block row for DXT) to the next
  std::uint8_t* bits = nullptr;
};
struct ConstSurfaceView {
  Format format = Format::Unknown;
  std::uint32_t width = 0, height = 0;
  std::size_t pitch = 0;
  const std::uint8_t* bits = nullptr;
  ConstSurfaceView() = default;
  ConstSurfaceView(Format f, std::uint32_t w, std::uint32_t h, std::size_t p, const std::uint8_t* b)
      : format(f), width(w), height(h), pitch(p), bits(b) {}
  ConstSurfaceView(const SurfaceView& v)  // NOLINT: a writable view reads as well
      : format(v.format), width(v.width), height(v.height), pitch(v.pitch), bits(v.bits) {}
};

// 1 → 1, 2 → 2, 3 or 4 → 3, 1024 → 11: the longest side's doublings from 1, plus one.
std::uint32_t FullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth = 1);
// Smallest power of two not below v (1 for 0).
std::uint32_t NextPowerOfTwo(std::uint32_t v);
// Size of a mip level: max(1, size >> level).
inline std::uint32_t MipSize(std::uint32_t size, std::uint32_t level) {
  return level >= 32 ? 1 : (size >> level) ? (size >> level) : 1;
}

// Bytes that a resize leaves unwritten: decoders and converters write every byte themselves, and
// zeroing a large image first costs as much as converting it.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A CPU image: one or six faces (cube order +X, -X, +Y, -Y, +Z, -Z), each with the same mip chain,
// every level tightly packed (pitch = RowPitch of its width).
class Image {
 public:
  Image() = default;

  // levels 0 = full chain, capped at the full chain. Empty optional on zero or oversized
  // dimensions, a format without a pixel size, or faces other than 1 and 6.
  static std::optional<Image> Create(Format format, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t levels = 1, std::uint32_t faces = 1);
  // The same with every byte left for the caller to write.
  static std::optional<Image> CreateUnfilled(Format format, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t levels = 1,
                                             std::uint32_t faces = 1);

  bool empty() const { return data_.empty(); }
  Format format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t levels() const { return levels_; }
  std::uint32_t faces() const { return faces_; }
  bool isCube() const { return faces_ == 6; }

  std::uint32_t levelWidth(std::uint32_t level) const { return MipSize(width_, level); }
  std::uint32_t levelHeight(std::uint32_t level) const { return MipSize(height_, level); }
  std::size_t pitch(std::uint32_t level) const;
  std::size_t levelBytes(std::uint32_t level) const;

  std::span<std::uint8_t> data(std::uint32_t face, std::uint32_t level);
  std::span<const std::uint8_t> data(std::uint32_t face, std::uint32_t level) const;
  SurfaceView surface(std::uint32_t face, std::uint32_t level);
  ConstSurfaceView surface(std::uint32_t face, std::uint32_t level) const;
  std::span<const std::uint8_t> allData() const { return data_; }

 private:
  std::size_t offset(std::uint32_t face, std::uint32_t level) const;

  Format format_ = Format::Unknown;
  std::uint32_t width_ = 0, height_ = 0, levels_ = 0, faces_ = 0;
  std::vector<std::size_t> levelOffsets_;  // within one face
  std::size_t faceBytes_ = 0;
  std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> data_;
};

// Creation options of the file loads. Sizes and levels take the constants above (0 = default).
struct ImageLoadOptions {
  std::uint32_t width = kImageDefault;
  std::uint32_t height = kImageDefault;
  std::uint32_t mipLevels = kImageDefault;       // 0 or kImageDefault = full chain
  Format format = Format::Unknown;               // Unknown = the file's format
  ImageFilter filter = ImageFilter::Default;     // None: top-left placement, rest transparent black
  ImageFilter mipFilter = ImageFilter::Default;  // None: levels the file lacks stay black
  std::uint32_t colorKey = 0;  // 0xAARRGGBB turned into transparent black; 0 = no key
};

// Image information of a file in memory without decoding its pixels.
std::optional<ImageInfo> GetImageInfo(std::span<const std::uint8_t> file);

// Load a 2D image (a cube map's first face when the file holds a cube) with the options.
Result LoadImage(std::span<const std::uint8_t> file, const ImageLoadOptions& options, Image& out,
                 ImageInfo* info = nullptr);
Result LoadImageFromFile(const std::string& path, const ImageLoadOptions& options, Image& out,
                         ImageInfo* info = nullptr);
// Load a cube map (six faces); a file that is not a cube map fails. Width and height of the
// options both give the edge.
Result LoadCubeImage(std::span<const std::uint8_t> file, const ImageLoadOptions& options,
                     Image& out, ImageInfo* info = nullptr);
Result LoadCubeImageFromFile(const std::string& path, const ImageLoadOptions& options, Image& out,
                             ImageInfo* info = nullptr);

// Fill levels from `firstLevel` + 1 on of every face from the level above (Default = box).
Result FilterImage(Image& image, std::uint32_t firstLevel = 0,
                   ImageFilter filter = ImageFilter::Box);

// Copy a rectangle of one surface into a rectangle of another (whole surfaces when null),
// converting the format and resampling with the filter (None: no scaling, clipped copy).
Result LoadSurface(const SurfaceView& dst, const Rect* dstRect, const ConstSurfaceView& src,
                   const Rect* srcRect, ImageFilter filter = ImageFilter::Default,
                   std::uint32_t colorKey = 0);

// Normal map of the height held in `channel` of src, written into dst (any convertible format;
// A8R8G8B8 carries the normal as colour ((n + 1) / 2 per channel) and alpha 1, or the occlusion
// with kNormalMapComputeOcclusion). Src is resampled when the sizes differ.
Result ComputeNormalMap(const SurfaceView& dst, const ConstSurfaceView& src, std::uint32_t flags,
                        ImageChannel channel, float amplitude);

// Save one surface (a rectangle of it when srcRect is given).
Result SaveSurfaceToMemory(std::vector<std::uint8_t>& out, ImageFileFormat fileFormat,
                           const ConstSurfaceView& src, const Rect* srcRect = nullptr);
Result SaveSurfaceToFile(const std::string& path, ImageFileFormat fileFormat,
                         const ConstSurfaceView& src, const Rect* srcRect = nullptr);
// Save a whole image: DDS keeps every level and face; other formats write face 0, level 0.
Result SaveImageToMemory(std::vector<std::uint8_t>& out, ImageFileFormat fileFormat,
                         const Image& image);
Result SaveImageToFile(const std::string& path, ImageFileFormat fileFormat, const Image& image);

// Whole-surface pixel access as float RGBA (DXT decoded and encoded), row-major width × height.
bool ReadPixels(const ConstSurfaceView& src, std::vector<Rgba>& out);
bool WritePixels(const SurfaceView& dst, std::span<const Rgba> pixels);

}  // namespace gpu
