/*
 * Reads and writes DDS texture files held in memory as 2D textures or full cube maps with their
 * mip levels. Parse checks the header against size limits and against the bytes actually present,
 * then yields a Layout. ReadDdsInfo returns that Layout's info as is, and ReadDds uses it to copy
 * each face and level into a new Image. WriteDds builds a fresh header and appends the image data
 * in the same face-then-level order that ReadDds consumes. Pixel formats map both ways through a
 * table of bit-mask descriptions, or through the FourCC field for compressed formats and for
 * formats that have no blocks and that GetFormatInfo marks convertible.
 */
#include "platform/gpu/Dds.h"

#include <algorithm>
#include <cstring>

namespace gpu {
namespace {

constexpr std::uint32_t kMagic = MakeFourCC('D', 'D', 'S', ' ');
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kPixelFormatSize = 32;
// Pixel data begins right after the 4-byte magic and the 124-byte header, at byte 128.
constexpr std::size_t kDataStart = 4 + kHeaderSize;

// Header flags.
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8,
                        kPixelFormat = 0x1000, kMipMapCount = 0x20000, kLinearSize = 0x80000;
// Pixel format flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40,
                        kLuminance = 0x20000, kBumpDuDv = 0x80000;
// Caps.
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr std::uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

// Header fields, as offsets from the start of the file.
enum : std::size_t {
  // Offsets count from the first byte of the file, so the magic is included; the header's own size
  // word follows it at 4.
  kOffSize = 4,
  kOffFlags = 8,
  kOffHeight = 12,
  kOffWidth = 16,
  kOffPitch = 20,
  kOffDepth = 24,
  kOffMips = 28,
  kOffPfSize = 76,
  kOffPfFlags = 80,
  kOffFourCC = 84,
  kOffBits = 88,
  kOffR = 92,
  kOffG = 96,
  kOffB = 100,
  kOffA = 104,
  kOffCaps = 108,
  kOffCaps2 = 112,
};

// One uncompressed layout as a header describes it: the format's kind flags, its bits per pixel
// and its channel masks; FormatOf matches headers against these rows, and WritePixelFormat writes
// them out.
struct MaskFormat {
  Format format;
  std::uint32_t flags, bits, r, g, b, a;
};
// clang-format off
constexpr MaskFormat kMaskFormats[] = {
  {Format::A8R8G8B8,    kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
  {Format::X8R8G8B8,    kRgb,                32, 0xFF0000, 0xFF00, 0xFF, 0},
  {Format::A8B8G8R8,    kRgb | kAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
  {Format::X8B8G8R8,    kRgb,                32, 0xFF, 0xFF00, 0xFF0000, 0},
  {Format::G16R16,      kRgb,                32, 0xFFFF, 0xFFFF0000, 0, 0},
  {Format::A2R10G10B10, kRgb | kAlphaPixels, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
  {Format::A2B10G10R10, kRgb | kAlphaPixels, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
  {Format::R8G8B8,      kRgb,                24, 0xFF0000, 0xFF00, 0xFF, 0},
  {Format::R5G6B5,      kRgb,                16, 0xF800, 0x7E0, 0x1F, 0},
  {Format::A1R5G5B5,    kRgb | kAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
  {Format::X1R5G5B5,    kRgb,                16, 0x7C00, 0x3E0, 0x1F, 0},
  {Format::A4R4G4B4,    kRgb | kAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
  {Format::X4R4G4B4,    kRgb,                16, 0xF00, 0xF0, 0xF, 0},
  {Format::A8R3G3B2,    kRgb | kAlphaPixels, 16, 0xE0, 0x1C, 0x3, 0xFF00},
  {Format::R3G3B2,      kRgb,                 8, 0xE0, 0x1C, 0x3, 0},
  {Format::L8,          kLuminance,           8, 0xFF, 0, 0, 0},
  {Format::A8L8,        kLuminance | kAlphaPixels, 16, 0xFF, 0, 0, 0xFF00},
  {Format::A4L4,        kLuminance | kAlphaPixels,  8, 0xF, 0, 0, 0xF0},
  {Format::L16,         kLuminance,          16, 0xFFFF, 0, 0, 0},
  {Format::A8,          kAlphaOnly,           8, 0, 0, 0, 0xFF},
  {Format::V8U8,        kBumpDuDv,           16, 0xFF, 0xFF00, 0, 0},
  {Format::V16U16,      kBumpDuDv,           32, 0xFFFF, 0xFFFF0000, 0, 0},
  {Format::Q8W8V8U8,    kBumpDuDv,           32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
};
// clang-format on

std::uint32_t Get32(std::span<const std::uint8_t> f, std::size_t off) {
  // Assembles a little-endian word; bytes 01 02 03 04 give 0x04030201. The caller must ensure off
  // + 4 <= f.size().
  return static_cast<std::uint32_t>(f[off]) | static_cast<std::uint32_t>(f[off + 1]) << 8 |
         static_cast<std::uint32_t>(f[off + 2]) << 16 |
         static_cast<std::uint32_t>(f[off + 3]) << 24;
}
// Writes v little-endian into bytes that already exist; f must hold at least off + 4 bytes.
void Put32(std::vector<std::uint8_t>& f, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Formats a DDS may name by their number in the FourCC field.
bool StorableByNumber(Format f) {
  const FormatInfo& i = GetFormatInfo(f);
  // Only formats without blocks that GetFormatInfo marks convertible qualify; compressed formats
  // are checked separately through IsCompressed.
  return i.convertible && i.blockBytes == 0;
}

Format FormatOf(std::span<const std::uint8_t> f) {
  const std::uint32_t flags = Get32(f, kOffPfFlags);
  if (flags & kFourCC) {
    // The FourCC word is taken directly as a Format value and kept only if it is compressed or
    // storable by number; any other code yields Unknown.
    const auto fourcc = static_cast<Format>(Get32(f, kOffFourCC));
    if (IsCompressed(fourcc) || StorableByNumber(fourcc)) return fourcc;
    return Format::Unknown;  // DX10 extended headers, YUV and the like
  }
  const std::uint32_t bits = Get32(f, kOffBits);
  const std::uint32_t r = Get32(f, kOffR), g = Get32(f, kOffG), b = Get32(f, kOffB);
  // The alpha mask is read only when a flag says alpha is present, so an RGB header without the
  // alpha-pixels flag matches an X row even if its alpha mask is filled in.
  const std::uint32_t a = (flags & (kAlphaPixels | kAlphaOnly | kBumpDuDv)) ? Get32(f, kOffA) : 0;
  // The alpha-pixels flag is masked out of both sides, so the alpha mask alone separates A rows
  // from X rows; the first row that matches exactly wins.
  const std::uint32_t kind = flags & (kRgb | kLuminance | kAlphaOnly | kBumpDuDv);
  for (const MaskFormat& m : kMaskFormats) {
    const std::uint32_t mkind = m.flags & (kRgb | kLuminance | kAlphaOnly | kBumpDuDv);
    if (mkind == kind && m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a)
      return m.format;
  }
  return Format::Unknown;
}

// faces is 1 for a plain texture and 6 for a cube map.
struct Layout {
  ImageInfo info;
  std::uint32_t faces = 1;
};

std::optional<Layout> Parse(std::span<const std::uint8_t> f) {
  // The size check guarantees that every fixed-offset read below stays inside the span, and that
  // f.size() - kDataStart cannot wrap.
  if (!IsDds(f) || f.size() < kDataStart) return std::nullopt;
  if (Get32(f, kOffSize) != kHeaderSize || Get32(f, kOffPfSize) != kPixelFormatSize)
    return std::nullopt;
  const std::uint32_t width = Get32(f, kOffWidth), height = Get32(f, kOffHeight);
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
    return std::nullopt;
  // The product is taken in 64 bits; for example, two sides of 65536 would overflow 32 bits and
  // could then slip under the limit.
  if (std::uint64_t{width} * height > kMaxImagePixels) return std::nullopt;
  const std::uint32_t caps2 = Get32(f, kOffCaps2);
  if (caps2 & kCaps2Volume) return std::nullopt;
  Layout l;
  // A cube map is accepted only when all six face bits are set and it is square; otherwise the
  // whole file is refused.
  if (caps2 & kCaps2Cube) {
    // Partial cube maps cannot become a cube texture.
    if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height) return std::nullopt;
    l.faces = 6;
  }
  const Format format = FormatOf(f);
  if (format == Format::Unknown) return std::nullopt;
  std::uint32_t levels = Get32(f, kOffMips);
  // A stored count of 0 means one level. Counts above what the size allows are cut down to
  // FullMipCount, so extra level entries in the header are ignored.
  if (levels == 0) levels = 1;
  levels = std::min(levels, FullMipCount(width, height));

  // Every face and level must be present before anything is allocated.
  std::uint64_t need = 0;
  // Sums the per-level sizes in 64 bits for one face, then scales them by the face count. Trailing
  // bytes beyond the total are allowed, but a shortfall rejects the file before ReadDds allocates
  // anything.
  for (std::uint32_t m = 0; m < levels; ++m)
    need += SurfaceBytes(format, MipSize(width, m), MipSize(height, m));
  need *= l.faces;
  if (need > f.size() - kDataStart) return std::nullopt;

  l.info.width = width;
  l.info.height = height;
  l.info.depth = 1;
  l.info.mipLevels = levels;
  l.info.format = format;
  l.info.resourceType = l.faces == 6 ? ResourceType::CubeTexture : ResourceType::Texture;
  l.info.fileFormat = ImageFileFormat::Dds;
  return l;
}

// out must already be kDataStart bytes long. Mask rows are tried first, so a format that has a row
// is written as masks, never as a number. It returns false for formats neither form can describe.
bool WritePixelFormat(std::vector<std::uint8_t>& out, Format format) {
  Put32(out, kOffPfSize, kPixelFormatSize);
  for (const MaskFormat& m : kMaskFormats) {
    if (m.format != format) continue;
    Put32(out, kOffPfFlags, m.flags);
    Put32(out, kOffBits, m.bits);
    Put32(out, kOffR, m.r);
    Put32(out, kOffG, m.g);
    Put32(out, kOffB, m.b);
    Put32(out, kOffA, m.a);
    return true;
  }
  if (!IsCompressed(format) && !StorableByNumber(format)) return false;
  Put32(out, kOffPfFlags, kFourCC);
  Put32(out, kOffFourCC, static_cast<std::uint32_t>(format));
  return true;
}

}  // namespace

bool IsDds(std::span<const std::uint8_t> file) {
  // The length test comes before Get32 so that inputs shorter than four bytes read nothing.
  return file.size() >= 4 && Get32(file, 0) == kMagic;
}

// This runs the same validation as ReadDds, so a file accepted here also passes Parse in ReadDds.
std::optional<ImageInfo> ReadDdsInfo(std::span<const std::uint8_t> file) {
  const auto l = Parse(file);
  if (!l) return std::nullopt;
  return l->info;
}

std::optional<Image> ReadDds(std::span<const std::uint8_t> file) {
  const auto l = Parse(file);
  if (!l) return std::nullopt;
  auto image =
      Image::Create(l->info.format, l->info.width, l->info.height, l->info.mipLevels, l->faces);
  if (!image) return std::nullopt;
  // Parse has already checked that the summed SurfaceBytes of every face and level fit after the
  // header. Copying walks faces in the outer loop and levels in the inner one, the order WriteDds
  // writes.
  std::size_t at = kDataStart;
  for (std::uint32_t face = 0; face < l->faces; ++face)
    for (std::uint32_t m = 0; m < l->info.mipLevels; ++m) {
      const auto dst = image->data(face, m);
      std::memcpy(dst.data(), file.data() + at, dst.size());
      at += dst.size();
    }
  return image;
}

Result WriteDds(const Image& image, std::vector<std::uint8_t>& out) {
  if (image.empty()) return Result::Fail;
  // The file is built in a local buffer, so out is changed only on success and any failure leaves
  // it untouched.
  std::vector<std::uint8_t> file(kDataStart, 0);
  Put32(file, 0, kMagic);
  if (!WritePixelFormat(file, image.format())) return Result::Fail;
  const bool compressed = IsCompressed(image.format());
  std::uint32_t flags =
      kCaps | kHeight | kWidth | kPixelFormat | (compressed ? kLinearSize : kPitch);
  std::uint32_t caps = kCapsTexture;
  // The mip-count flag and the mip caps are set only for two or more levels; the count itself is
  // written in every case.
  if (image.levels() > 1) {
    flags |= kMipMapCount;
    caps |= kCapsComplex | kCapsMipMap;
  }
  if (image.isCube()) {
    caps |= kCapsComplex;
    // Cube images always declare all six faces, which is what Parse demands on the way back in.
    Put32(file, kOffCaps2, kCaps2Cube | kCaps2AllFaces);
  }
  Put32(file, kOffSize, kHeaderSize);
  Put32(file, kOffFlags, flags);
  Put32(file, kOffHeight, image.height());
  Put32(file, kOffWidth, image.width());
  Put32(file, kOffPitch,
        static_cast<std::uint32_t>(compressed ? image.levelBytes(0) : image.pitch(0)));
  Put32(file, kOffDepth, 0);
  Put32(file, kOffMips, image.levels());
  Put32(file, kOffCaps, caps);
  for (std::uint32_t face = 0; face < image.faces(); ++face)
    for (std::uint32_t m = 0; m < image.levels(); ++m) {
      const auto d = image.data(face, m);
      file.insert(file.end(), d.begin(), d.end());
    }
  out = std::move(file);
  return Result::Ok;
}

}  // namespace gpu
