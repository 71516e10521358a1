// Image files: format sniffing, decoding into CPU images, the load options, and saving.
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/gpu/Dds.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/ImageBmp.h"
#include "platform/gpu/ImageConvert.h"
#include "platform/gpu/Jpeg.h"

namespace gpu {

// Resampling for the loads, from Image.cpp: colour key, then placement (None) or the filter.
std::vector<Rgba> ResampleForLoad(std::vector<Rgba> src, std::uint32_t sw, std::uint32_t sh,
                                  std::uint32_t dw, std::uint32_t dh, ImageFilter filter,
                                  std::uint32_t colorKey);

namespace {

using Bytes = std::span<const std::uint8_t>;

// Files larger than this are refused before they are read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// The product is taken in 64 bits. Example: 16384 × 1024 = 2^24 passes, and 16384 × 1025 fails.
bool SizeAllowed(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// Compares strlen(magic) bytes, so a magic cannot contain a zero byte.
bool StartsWith(Bytes f, const char* magic) {
  const std::size_t n = std::strlen(magic);
  return f.size() >= n && std::memcmp(f.data(), magic, n) == 0;
}

// No bounds check: callers make sure that off + 4 fits in the data.
std::uint32_t Le32(Bytes f, std::size_t off) {
  return static_cast<std::uint32_t>(f[off]) | static_cast<std::uint32_t>(f[off + 1]) << 8 |
         static_cast<std::uint32_t>(f[off + 2]) << 16 |
         static_cast<std::uint32_t>(f[off + 3]) << 24;
}
// Writes the low byte first; with bytes = 2, only the low 16 bits.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool IsDibHeaderSize(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The whitespace after "PF" or "Pf" is required, so other text starting with "PF" is not taken as
// PFM.
bool IsPfm(Bytes f) {
  return f.size() >= 3 && f[0] == 'P' && (f[1] == 'F' || f[1] == 'f') && std::isspace(f[2]);
}
bool IsPnm(Bytes f) {
  return f.size() >= 3 && f[0] == 'P' && (f[1] == '5' || f[1] == '6') && std::isspace(f[2]);
}
// The first four bytes are read as a header size; this weak test comes after every signature.
bool IsDib(Bytes f) { return f.size() >= 40 && IsDibHeaderSize(Le32(f, 0)); }

// The order matters: signature formats first, then the DIB size test, then TGA as the fallback.
// Every path returns a format.
std::optional<ImageFileFormat> Sniff(Bytes f) {
  if (IsDds(f)) return ImageFileFormat::Dds;
  if (StartsWith(f, "\x89PNG")) return ImageFileFormat::Png;
  if (StartsWith(f, "\xFF\xD8\xFF")) return ImageFileFormat::Jpg;
  if (StartsWith(f, "BM")) return ImageFileFormat::Bmp;
  if (StartsWith(f, "#?RADIANCE") || StartsWith(f, "#?RGBE")) return ImageFileFormat::Hdr;
  if (IsPfm(f)) return ImageFileFormat::Pfm;
  if (IsPnm(f)) return ImageFileFormat::Ppm;
  if (IsDib(f)) return ImageFileFormat::Dib;
  return ImageFileFormat::Tga;  // no signature: left to the TGA reader to accept or refuse
}

// A DIB (a BMP without its file header) gets the header so the BMP reader takes it.
std::vector<std::uint8_t> DibAsBmp(Bytes f) {
  // IsDib guarantees 40 bytes, which covers offsets 14 to 35.
  const std::uint32_t headerSize = Le32(f, 0);
  const std::uint32_t bits = f[14] | f[15] << 8;
  const std::uint32_t compression = Le32(f, 16);
  const std::uint32_t colorsUsed = Le32(f, 32);
  std::uint64_t palette = 0;
  if (bits <= 8)
    palette = 4ull * (colorsUsed ? std::min<std::uint32_t>(colorsUsed, 256) : (1u << bits));
  // Compression 3 with a 40-byte header stores three 4-byte masks before the pixels.
  if (headerSize == 40 && compression == 3) palette += 12;  // the three bit masks follow the header
  // Pixel offset for the built file. Example: an 8-bit DIB with a 40-byte header gives 14 + 40 +
  // 1024 = 1078.
  const std::uint64_t offBits = 14 + headerSize + palette;
  std::vector<std::uint8_t> bmp;
  bmp.reserve(f.size() + 14);
  bmp.push_back('B');
  bmp.push_back('M');
  // Size and offset are clamped so they fit the 32-bit header fields.
  PutLe(bmp, static_cast<std::uint32_t>(std::min<std::uint64_t>(f.size() + 14, UINT32_MAX)), 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, static_cast<std::uint32_t>(std::min<std::uint64_t>(offBits, UINT32_MAX)), 4);
  bmp.insert(bmp.end(), f.begin(), f.end());
  return bmp;
}

// ---- PFM --------------------------------------------------------------------------------------

struct PfmHeader {
  std::uint32_t width = 0, height = 0, channels = 0;
  bool littleEndian = true;
  std::size_t dataStart = 0;
};

// Next whitespace-separated token; false at the end of the data or for an overlong token.
bool Token(Bytes f, std::size_t& at, std::string& token) {
  while (at < f.size() && std::isspace(f[at])) ++at;
  token.clear();
  while (at < f.size() && !std::isspace(f[at])) {
    // Tokens longer than 32 characters fail rather than grow without limit.
    if (token.size() >= 32) return false;
    token.push_back(static_cast<char>(f[at++]));
  }
  return !token.empty();
}

bool ParseSide(const std::string& t, std::uint32_t& v) {
  // At most 5 digits, so the value stays below 100000 with no overflow; SizeAllowed then applies
  // the real limits.
  if (t.empty() || t.size() > 5) return false;
  v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

std::optional<PfmHeader> ParsePfm(Bytes f) {
  if (!IsPfm(f)) return std::nullopt;
  PfmHeader h;
  // "PF" is colour with 3 floats per pixel; "Pf" is grey with 1.
  h.channels = f[1] == 'F' ? 3 : 1;
  std::size_t at = 2;
  std::string w, hh, scale;
  if (!Token(f, at, w) || !Token(f, at, hh) || !Token(f, at, scale)) return std::nullopt;
  if (!ParseSide(w, h.width) || !ParseSide(hh, h.height) || !SizeAllowed(h.width, h.height))
    return std::nullopt;
  char* end = nullptr;
  const float s = std::strtof(scale.c_str(), &end);
  // The whole token must parse as a number. A zero scale and NaN (s != s) are refused.
  if (end != scale.c_str() + scale.size() || s == 0.0f || s != s) return std::nullopt;
  // The sign of the scale gives the byte order: negative means little-endian.
  h.littleEndian = s < 0.0f;
  // Exactly one whitespace character separates the scale from the pixel data.
  if (at >= f.size() || !std::isspace(f[at])) return std::nullopt;
  h.dataStart = at + 1;
  // Example: a 2 × 2 colour file needs 2 × 2 × 3 × 4 = 48 bytes after the header.
  const std::uint64_t need = std::uint64_t{h.width} * h.height * h.channels * 4;
  if (need > f.size() - h.dataStart) return std::nullopt;
  return h;
}

std::optional<Image> DecodePfm(Bytes f) {
  const auto h = ParsePfm(f);
  if (!h) return std::nullopt;
  auto image = Image::Create(Format::A32B32G32R32F, h->width, h->height);
  if (!image) return std::nullopt;
  const std::uint8_t* p = f.data() + h->dataStart;
  for (std::uint32_t y = 0; y < h->height; ++y) {
    auto* row =
        reinterpret_cast<float*>(image->data(0, 0).data() + image->pitch(0) * (h->height - 1 - y));
    for (std::uint32_t x = 0; x < h->width; ++x) {
      float v[3] = {0, 0, 0};
      for (std::uint32_t c = 0; c < h->channels; ++c, p += 4) {
        std::uint32_t bits;
        std::memcpy(&bits, p, 4);
        // Bytes are swapped when the scale was positive.
        if (!h->littleEndian) bits = __builtin_bswap32(bits);
        v[c] = std::bit_cast<float>(bits);
      }
      // Grey files copy the one channel into green and blue.
      if (h->channels == 1) v[1] = v[2] = v[0];
      float px[4] = {v[0], v[1], v[2], 1.0f};
      std::memcpy(row + 4 * x, px, sizeof px);
    }
  }
  return image;
}

// ---- stb-decoded formats ----------------------------------------------------------------------

struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

// The format a file's pixels are reported in: by channel count, depth and range.
Format ReportedFormat(int channels, bool hdr, bool sixteen) {
  // Float files take precedence over the 16-bit check; 16-bit grey becomes L16 and every other
  // 16-bit file becomes A16B16G16R16.
  if (hdr) return Format::A32B32G32R32F;
  if (sixteen) return channels == 1 ? Format::L16 : Format::A16B16G16R16;
  switch (channels) {
    case 1: return Format::L8;
    case 2: return Format::A8L8;
    case 3: return Format::X8R8G8B8;
    default: return Format::A8R8G8B8;
  }
}

// stb_image 2.27 reads the numbers of a PNM header into an int without an overflow check and
// ignores missing pixel data. The header is read here as it would read it: numbers beyond any
// allowed size and files shorter than their pixels are refused. stb takes any "P5"/"P6" start for a
// PNM, with or without the whitespace that our sniffing asks for.
bool PnmHeaderSafe(Bytes f) {
  // Data not starting with P5 or P6 is left to the other checks.
  if (f.size() < 2 || f[0] != 'P' || (f[1] != '5' && f[1] != '6')) return true;
  // Space plus tab through carriage return.
  const auto space = [](unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t at = 2;
  std::uint64_t values[3] = {0, 0, 0};
  for (std::uint64_t& value : values) {
    for (;;) {  // whitespace and comments
      while (at < f.size() && space(f[at])) ++at;
      if (at >= f.size() || f[at] != '#') break;
      while (at < f.size() && f[at] != '\n' && f[at] != '\r') ++at;
    }
    while (at < f.size() && f[at] >= '0' && f[at] <= '9') {
      value = value * 10 + (f[at++] - '0');
      // Width, height and maximum value are each capped at 65535, so the product below stays
      // within 64 bits.
      if (value > 65535) return false;
    }
  }
  // The pixels start after the one character that ends the maximum value.
  const std::uint64_t need =
      values[0] * values[1] * (f[1] == '6' ? 3 : 1) * (values[2] > 255 ? 2 : 1);
  // `at` stops on the character after the maximum value, so the pixels begin at at + 1.
  return at < f.size() && need <= f.size() - at - 1;
}

// stb_image 2.27 grows its compressed-data buffer to a chunk's declared length before reading it,
// so a lying IDAT length costs up to 4 GiB. Every chunk must fit in the bytes that are there.
bool PngChunksSafe(Bytes f) {
  if (!StartsWith(f, "\x89PNG")) return true;
  constexpr std::size_t kSignature = 8, kChunkOverhead = 12;  // length, type, CRC
  std::size_t at = kSignature;
  // Each step needs room for a full length, type and CRC.
  while (at + kChunkOverhead <= f.size()) {
    const std::uint64_t length = std::uint64_t{f[at]} << 24 | std::uint64_t{f[at + 1]} << 16 |
                                 std::uint64_t{f[at + 2]} << 8 | f[at + 3];
    // The declared length must fit in what remains after the chunk overhead.
    if (length > f.size() - at - kChunkOverhead) return false;
    // Reaching IEND accepts the file, whatever follows it.
    if (f[at + 4] == 'I' && f[at + 5] == 'E' && f[at + 6] == 'N' && f[at + 7] == 'D') return true;
    at += kChunkOverhead + static_cast<std::size_t>(length);
  }
  // Without IEND the chunks must end exactly at the end of the data.
  return at == f.size();
}

std::optional<ImageInfo> StbInfo(Bytes f, ImageFileFormat fileFormat) {
  // stb takes the length as an int, so larger data is refused.
  if (f.size() > static_cast<std::size_t>(INT_MAX) || !PnmHeaderSafe(f) || !PngChunksSafe(f))
    return std::nullopt;
  const int len = static_cast<int>(f.size());
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(f.data(), len, &w, &h, &n)) return std::nullopt;
  // The size limits and a channel count of 1 to 4 apply before any format is reported.
  if (!SizeAllowed(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)) || n < 1 || n > 4)
    return std::nullopt;
  ImageInfo info;
  info.width = static_cast<std::uint32_t>(w);
  info.height = static_cast<std::uint32_t>(h);
  info.format = ReportedFormat(n, stbi_is_hdr_from_memory(f.data(), len),
                               stbi_is_16_bit_from_memory(f.data(), len));
  info.fileFormat = fileFormat;
  return info;
}

// Pixels decoded by stb in the file's own channel count (stb 2.27 converts 16-bit PNM channels
// into a buffer of the wrong size), spread here to RGBA in a format that holds them exactly.
template <typename T>
void SpreadToRgba(const T* src, int channels, std::size_t count, T opaque, T* dst) {
  // Two channels are grey and alpha; three get the opaque value as alpha.
  for (std::size_t i = 0; i < count; ++i, src += channels, dst += 4) {
    switch (channels) {
      case 1: dst[0] = dst[1] = dst[2] = src[0], dst[3] = opaque; break;
      case 2: dst[0] = dst[1] = dst[2] = src[0], dst[3] = src[1]; break;
      case 3: dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = opaque; break;
      default: dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = src[3]; break;
    }
  }
}

// What a file decodes to: an image with every face and level it holds, or (8-bit files read by
// stb) the decoder's own buffer, converted from there so no second copy of the file's pixels is
// made.
struct Decoded {
  Image image;
  ImageInfo info;
  std::unique_ptr<std::uint8_t, StbFree> raw;
  DecoderLayout rawLayout = DecoderLayout::None;

  // Raw buffers carry the info's size; otherwise the image holds it.
  std::uint32_t width() const { return raw ? info.width : image.width(); }
  std::uint32_t height() const { return raw ? info.height : image.height(); }
  std::uint32_t levels() const { return raw ? 1 : image.levels(); }
  bool isCube() const { return !raw && image.isCube(); }
  PixelRows rows(std::uint32_t face, std::uint32_t level) const {
    if (!raw) return PixelRows::Of(image.surface(face, level));
    // The layout's value is the channel count (it is cast from n in StbDecode). Example: width 10
    // with 3 channels gives a pitch of 30.
    const std::size_t pitch = std::size_t{info.width} * static_cast<std::size_t>(rawLayout);
    // The format stays Unknown; readers of these rows go by the layout.
    return {raw.get(), pitch, info.width, info.height, Format::Unknown, rawLayout};
  }
  // The decoder's memory, given back once the pixels are converted.
  void release() {
    raw.reset();
    image = Image();
  }
};

std::optional<Decoded> StbDecode(Bytes f, const ImageInfo& info) {
  const int len = static_cast<int>(f.size());
  int w = 0, h = 0, n = 0;
  // The bit depth follows the format that StbInfo reported.
  const bool eightBit = info.format != Format::A32B32G32R32F &&
                        info.format != Format::A16B16G16R16 && info.format != Format::L16;
  std::unique_ptr<void, StbFree> pixels;
  if (info.format == Format::A32B32G32R32F)
    pixels.reset(stbi_loadf_from_memory(f.data(), len, &w, &h, &n, 0));
  else if (!eightBit)
    pixels.reset(stbi_load_16_from_memory(f.data(), len, &w, &h, &n, 0));
  else
    pixels.reset(stbi_load_from_memory(f.data(), len, &w, &h, &n, 0));
  // The decoded size must match the info read earlier, so planning and conversion agree on the
  // buffer.
  if (!pixels || static_cast<std::uint32_t>(w) != info.width ||
      static_cast<std::uint32_t>(h) != info.height || n < 1 || n > 4)
    return std::nullopt;
  Decoded d;
  d.info = info;
  if (eightBit) {
    // Ownership moves to Decoded, which frees the buffer through StbFree.
    d.raw.reset(static_cast<std::uint8_t*>(pixels.release()));
    d.rawLayout = static_cast<DecoderLayout>(n);
    return d;
  }
  // 16-bit grey (L16) is also spread into A16B16G16R16.
  const Format stored =
      info.format == Format::A32B32G32R32F ? Format::A32B32G32R32F : Format::A16B16G16R16;
  auto image = Image::Create(stored, info.width, info.height);
  if (!image) return std::nullopt;
  const std::size_t count = std::size_t{info.width} * info.height;
  void* dst = image->data(0, 0).data();
  if (stored == Format::A32B32G32R32F)
    SpreadToRgba(static_cast<const float*>(pixels.get()), n, count, 1.0f, static_cast<float*>(dst));
  else
    SpreadToRgba(static_cast<const std::uint16_t*>(pixels.get()), n, count, std::uint16_t{0xFFFF},
                 static_cast<std::uint16_t*>(dst));
  d.image = std::move(*image);
  return d;
}

// ---- Decoding ---------------------------------------------------------------------------------

std::optional<ImageInfo> BmpInfo(Bytes f, ImageFileFormat fileFormat) {
  // RLE-compressed BMPs go to their own reader; every other BMP goes to stb.
  if (!IsRleBmp(f)) return StbInfo(f, fileFormat);
  auto info = ReadRleBmpInfo(f);
  if (info) info->fileFormat = fileFormat;
  return info;
}

std::optional<ImageInfo> Info(Bytes f, std::vector<std::uint8_t>& scratch, Bytes& readable) {
  const auto kind = Sniff(f);
  // `readable` is the file itself except for a DIB, where it points at `scratch`.
  readable = f;
  if (!kind) return std::nullopt;
  switch (*kind) {
    case ImageFileFormat::Dds: return ReadDdsInfo(f);
    case ImageFileFormat::Pfm: {
      const auto h = ParsePfm(f);
      if (!h) return std::nullopt;
      ImageInfo info;
      info.width = h->width;
      info.height = h->height;
      info.format = Format::A32B32G32R32F;
      info.fileFormat = ImageFileFormat::Pfm;
      return info;
    }
    case ImageFileFormat::Jpg: return ReadJpegInfo(f);
    case ImageFileFormat::Dib:
      scratch = DibAsBmp(f);
      // `scratch` owns the bytes that `readable` views, so it must outlive the later Decode call;
      // Load keeps both in one scope.
      readable = scratch;
      return BmpInfo(readable, ImageFileFormat::Dib);
    case ImageFileFormat::Bmp: return BmpInfo(f, ImageFileFormat::Bmp);
    default: return StbInfo(f, *kind);
  }
}

// `readable` is the file as Info left it for the stb readers (a DIB with its file header).
std::optional<Decoded> Decode(Bytes f, Bytes readable, const ImageInfo& info) {
  std::optional<Image> image;
  // The dispatch goes by the file format that Info found.
  switch (info.fileFormat) {
    case ImageFileFormat::Dds: image = ReadDds(f); break;
    case ImageFileFormat::Pfm: image = DecodePfm(f); break;
    case ImageFileFormat::Jpg: image = ReadJpeg(f); break;
    case ImageFileFormat::Bmp:
    case ImageFileFormat::Dib:
      // For a DIB, `readable` already carries the built file header, so the RLE test sees a BMP.
      if (IsRleBmp(readable)) {
        image = ReadRleBmp(readable);
        break;
      }
      return StbDecode(readable, info);
    default: return StbDecode(readable, info);
  }
  if (!image) return std::nullopt;
  Decoded d;
  d.image = std::move(*image);
  d.info = info;
  return d;
}

// ---- Load options -----------------------------------------------------------------------------

std::uint32_t TargetSide(std::uint32_t requested, std::uint32_t imageSide) {
  // Example for a side of 300: 0 or kImageDefault gives 512; the non-power-of-two and from-file
  // constants give 300; any other value is used as it is.
  if (requested == 0 || requested == kImageDefault) return NextPowerOfTwo(imageSide);
  if (requested == kImageDefaultNonPow2 || requested == kImageFromFile) return imageSide;
  return requested;
}

std::uint32_t TargetLevels(std::uint32_t requested, std::uint32_t fileLevels, std::uint32_t w,
                           std::uint32_t h) {
  // The full chain of the target size, not of the file's size.
  const std::uint32_t full = FullMipCount(w, h);
  if (requested == 0 || requested == kImageDefault) return full;
  // The file's level count, never more than the target size allows.
  if (requested == kImageFromFile) return std::min(fileLevels, full);
  return std::min(requested, full);
}

bool Usable(Format f) { return GetFormatInfo(f).convertible || IsCompressed(f); }

// The image a load makes from a file's picture and the options.
struct Plan {
  std::uint32_t width = 0, height = 0, levels = 0, faces = 1;
  Format format = Format::Unknown;
  bool sameSize = false;
  std::uint32_t given = 1;  // levels the file supplies at the right size
  ImageFilter filter = ImageFilter::Triangle;
  bool unscaled = false;  // the picture lands as it is, converted row by row when it can
};

Result MakePlan(const ImageInfo& info, std::uint32_t fileLevels, const ImageLoadOptions& o,
                bool cube, Plan& plan) {
  plan.faces = cube ? 6 : 1;
  plan.width = TargetSide(o.width, info.width);
  // A cube takes its edge from the width option alone.
  plan.height = cube ? plan.width : TargetSide(o.height, info.height);
  if (!SizeAllowed(plan.width, plan.height)) return Result::Fail;
  plan.levels = TargetLevels(o.mipLevels, fileLevels, plan.width, plan.height);
  plan.format = o.format;
  // kImageFromFile given as a format also means the file's own format.
  if (plan.format == Format::Unknown || static_cast<std::uint32_t>(plan.format) == kImageFromFile)
    plan.format = info.format;
  // The target must convert or be block compressed; anything else is an invalid call.
  if (!Usable(plan.format)) return Result::InvalidCall;
  plan.sameSize = plan.width == info.width && plan.height == info.height;
  // The file's levels are used only at the same size. Example: a 256² file with 9 levels and a
  // 256² target with 5 levels gives 5; a 512² target gives 1.
  plan.given = plan.sameSize ? std::min(plan.levels, fileLevels) : 1;
  plan.filter = o.filter == ImageFilter::Default ? ImageFilter::Triangle : o.filter;
  // With the None filter, the picture is placed rather than scaled even when the sizes differ.
  plan.unscaled = plan.sameSize || plan.filter == ImageFilter::None;
  return Result::Ok;
}

// Levels below the file's: filtered from the last given one, or black.
Result FinishLevels(Image& image, const Plan& plan, const ImageLoadOptions& o) {
  if (plan.given >= plan.levels) return Result::Ok;
  if (o.mipFilter == ImageFilter::None) {
    for (std::uint32_t face = 0; face < plan.faces; ++face)
      for (std::uint32_t m = plan.given; m < plan.levels; ++m) {
        const auto level = image.data(face, m);
        std::fill(level.begin(), level.end(), std::uint8_t{0});
      }
    return Result::Ok;
  }
  const ImageFilter mipFilter =
      o.mipFilter == ImageFilter::Default ? ImageFilter::Box : o.mipFilter;
  // Starting from the last given level fills `given` and everything below it from the file's data.
  return FilterImage(image, plan.given - 1, mipFilter);
}

// A JPEG decoded straight into level 0 of the image the load returns.
Result BuildFromJpeg(Bytes file, const ImageInfo& info, const Plan& plan, const ImageLoadOptions& o,
                     Image& out) {
  // Unfilled: the JPEG decode and ClearOutside write level 0, and FinishLevels writes the levels
  // below it.
  auto image = Image::CreateUnfilled(plan.format, plan.width, plan.height, plan.levels);
  if (!image) return Result::Fail;
  const SurfaceView top = image->surface(0, 0);
  if (!ReadJpegInto(file, top)) return Result::Fail;
  // When the target is larger (only reachable with the None filter), the area past the picture is
  // cleared, which gives the top-left placement.
  if (!plan.sameSize) ClearOutside(top, info.width, info.height);
  const Result finished = FinishLevels(*image, plan, o);
  if (Failed(finished)) return finished;
  out = std::move(*image);
  return Result::Ok;
}

// Float pixels of one level, for the resampling and block-compressed paths.
bool FloatPixels(const PixelRows& from, std::vector<Rgba>& pixels) {
  // Image-backed rows go through ReadPixels; decoder buffers are converted into a float surface of
  // the same size.
  if (from.layout == DecoderLayout::None)
    return ReadPixels({from.format, from.width, from.height, from.pitch, from.bits}, pixels);
  pixels.resize(std::size_t{from.width} * from.height);
  const SurfaceView floats{Format::A32B32G32R32F, from.width, from.height,
                           std::size_t{from.width} * sizeof(Rgba),
                           reinterpret_cast<std::uint8_t*>(pixels.data())};
  return ConvertInto(floats, from);
}

bool Readable(const PixelRows& rows) {
  return rows.layout != DecoderLayout::None || RowConvertible(rows.format);
}

// Every face and given level converted (row by row where it can) or resampled; the decoder's
// memory is given back before the mip levels are made.
Result Build(Decoded d, const Plan& plan, const ImageLoadOptions& o, Image& out) {
  // Row-convertible levels are written whole below; block formats start from zeroes, as the
  // float path reads the destination before it writes it.
  const bool rowFormat = RowConvertible(plan.format);
  auto image =
      rowFormat
          ? Image::CreateUnfilled(plan.format, plan.width, plan.height, plan.levels, plan.faces)
          : Image::Create(plan.format, plan.width, plan.height, plan.levels, plan.faces);
  if (!image) return Result::Fail;
  // Whole-row conversion needs both an unscaled plan and a row-convertible target.
  const bool rows = plan.unscaled && rowFormat;
  std::vector<Rgba> pixels;
  for (std::uint32_t face = 0; face < plan.faces; ++face) {
    for (std::uint32_t m = 0; m < plan.given; ++m) {
      const PixelRows from = d.rows(face, m);
      const SurfaceView to = image->surface(face, m);
      // Same size and image-backed: LoadSurface with None copies or converts each level, block
      // data included, and applies the colour key.
      if (plan.sameSize && from.layout == DecoderLayout::None) {
        // Same format: the bytes (DXT blocks too) as they are; else converted.
        const ConstSurfaceView view(from.format, from.width, from.height, from.pitch, from.bits);
        if (Failed(LoadSurface(to, nullptr, view, nullptr, ImageFilter::None, o.colorKey)))
          return Result::Fail;
        continue;
      }
      // Converts at the picture's own size; when the target is larger, the rest is cleared for the
      // placement.
      if (rows && Readable(from)) {
        if (!ConvertInto(to, from, o.colorKey)) return Result::Fail;
        if (!plan.sameSize) ClearOutside(to, from.width, from.height);
        continue;
      }
      // Scaling between row formats without a float copy of the level.
      if (RowConvertible(plan.format) && Readable(from)) {
        if (!ResampleRows(to, from, plan.filter, o.colorKey)) return Result::Fail;
        continue;
      }
      // Fallback for block-compressed targets or unreadable rows: whole-level floats, then
      // resampling, then encoding.
      if (!FloatPixels(from, pixels)) return Result::Fail;
      pixels = ResampleForLoad(std::move(pixels), from.width, from.height, plan.width, plan.height,
                               plan.filter, o.colorKey);
      if (!WritePixels(to, pixels)) return Result::Fail;
    }
  }
  // The decoder's pixels and the float buffer are freed before mip generation, which lowers peak
  // memory.
  d.release();
  pixels = {};
  const Result finished = FinishLevels(*image, plan, o);
  if (Failed(finished)) return finished;
  out = std::move(*image);
  return Result::Ok;
}

Result Load(Bytes file, const ImageLoadOptions& options, bool cube, Image& out, ImageInfo* info) {
  std::vector<std::uint8_t> scratch;
  Bytes readable;
  const auto fileInfo = Info(file, scratch, readable);
  if (!fileInfo) return Result::Fail;
  // Refuses a non-cube file from its header alone, before any decoding.
  if (cube && fileInfo->resourceType != ResourceType::CubeTexture) return Result::Fail;
  const bool jpeg = fileInfo->fileFormat == ImageFileFormat::Jpg;
  Plan plan;
  // The direct JPEG path applies no colour key, so a keyed load always decodes in full.
  if (jpeg && options.colorKey == 0) {
    const Result planned = MakePlan(*fileInfo, 1, options, cube, plan);
    if (Failed(planned)) return planned;
    // Otherwise the JPEG is decoded like any file and the plan is made again below.
    if (plan.unscaled && RowConvertible(plan.format)) {
      if (info) *info = *fileInfo;
      return BuildFromJpeg(file, *fileInfo, plan, options, out);
    }
  }
  auto decoded = Decode(file, readable, *fileInfo);
  if (!decoded) return Result::Fail;
  // Checked again after decoding, against what the decoder actually produced.
  if (cube && !decoded->isCube()) return Result::Fail;
  // The plan uses the decoded info and level count, which the file level count of 1 above could
  // not know.
  const Result planned = MakePlan(decoded->info, decoded->levels(), options, cube, plan);
  if (Failed(planned)) return planned;
  if (info) *info = decoded->info;
  return Build(std::move(*decoded), plan, options, out);
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  // Opening at the end lets tellg give the file size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // Files over kMaxFileBytes (1 GiB) are refused before the buffer is allocated.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

Result WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Result::Fail;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing flushes the stream, so a failed write shows up in the state checked next.
  out.close();
  return out ? Result::Ok : Result::Fail;
}

// ---- Encoding ---------------------------------------------------------------------------------

std::uint8_t ToByte(float f) {
  // Written as !(f > 0) so that NaN maps to 0 as well.
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  // Rounds to nearest. Example: 0.5 × 255 + 0.5 = 128.
  return static_cast<std::uint8_t>(f * 255.0f + 0.5f);
}

// Pixels as bytes, `channels` per pixel in RGB(A) order, rows top-down.
std::vector<std::uint8_t> ToBytes(const std::vector<Rgba>& px, int channels) {
  std::vector<std::uint8_t> out(px.size() * channels);
  for (std::size_t i = 0; i < px.size(); ++i) {
    std::uint8_t* o = out.data() + i * channels;
    o[0] = ToByte(px[i].r), o[1] = ToByte(px[i].g), o[2] = ToByte(px[i].b);
    if (channels == 4) o[3] = ToByte(px[i].a);
  }
  return out;
}

// stb's write callback; every chunk is appended to the vector passed as context.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// BITMAPINFOHEADER and bottom-up rows: 32 bits with alpha, else 24 bits padded to 4 bytes.
void WriteDib(std::vector<std::uint8_t>& out, const std::vector<Rgba>& px, std::uint32_t w,
              std::uint32_t h, bool alpha) {
  const std::uint32_t bpp = alpha ? 4 : 3;
  // Rows are padded to 4 bytes. Example: width 5 at 24 bits is 15 bytes, padded to 16.
  const std::uint32_t rowBytes = (w * bpp + 3) & ~3u;
  PutLe(out, 40, 4);
  PutLe(out, w, 4);
  PutLe(out, h, 4);
  PutLe(out, 1, 2);
  PutLe(out, bpp * 8, 2);
  PutLe(out, 0, 4);  // uncompressed
  PutLe(out, rowBytes * h, 4);
  PutLe(out, 2835, 4);  // 72 dpi
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  // Counts y from h - 1 down to 0, writing bottom-up rows with pixels in blue, green, red(, alpha)
  // order.
  for (std::uint32_t y = h; y-- > 0;) {
    const std::size_t start = out.size();
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba& c = px[std::size_t{y} * w + x];
      out.push_back(ToByte(c.b));
      out.push_back(ToByte(c.g));
      out.push_back(ToByte(c.r));
      if (alpha) out.push_back(ToByte(c.a));
    }
    // Pads the row with zero bytes up to rowBytes.
    out.resize(start + rowBytes, 0);
  }
}

void WriteBmp(std::vector<std::uint8_t>& out, const std::vector<Rgba>& px, std::uint32_t w,
              std::uint32_t h, bool alpha) {
  std::vector<std::uint8_t> dib;
  WriteDib(dib, px, w, h, alpha);
  out.push_back('B');
  out.push_back('M');
  PutLe(out, static_cast<std::uint32_t>(14 + dib.size()), 4);
  PutLe(out, 0, 4);
  // The pixels follow the 14-byte file header and the 40-byte info header directly, since no
  // palette is written.
  PutLe(out, 14 + 40, 4);
  out.insert(out.end(), dib.begin(), dib.end());
}

void WritePpm(std::vector<std::uint8_t>& out, const std::vector<Rgba>& px, std::uint32_t w,
              std::uint32_t h) {
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  out.assign(header.begin(), header.end());
  const auto rgb = ToBytes(px, 3);
  out.insert(out.end(), rgb.begin(), rgb.end());
}

void WritePfm(std::vector<std::uint8_t>& out, const std::vector<Rgba>& px, std::uint32_t w,
              std::uint32_t h) {
  // A scale of -1.0 marks little-endian data, which matches the byte order PutLe writes.
  const std::string header = "PF\n" + std::to_string(w) + " " + std::to_string(h) + "\n-1.0\n";
  out.assign(header.begin(), header.end());
  // PFM rows are written bottom-up, with three floats per pixel and no alpha.
  for (std::uint32_t y = h; y-- > 0;)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba& c = px[std::size_t{y} * w + x];
      for (float v : {c.r, c.g, c.b}) PutLe(out, std::bit_cast<std::uint32_t>(v), 4);
    }
}

bool ValidView(const ConstSurfaceView& v) {
  // The pitch must cover at least one tightly packed row of the format.
  return v.bits && v.width > 0 && v.height > 0 && Usable(v.format) &&
         v.pitch >= RowPitch(v.format, v.width);
}

}  // namespace

ImageFileFormat ImageFileFormatFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  // No dot, or a dot only in a directory name, selects DDS.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return ImageFileFormat::Dds;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "BMP") return ImageFileFormat::Bmp;
  if (ext == "JPG" || ext == "JPEG") return ImageFileFormat::Jpg;
  if (ext == "TGA") return ImageFileFormat::Tga;
  if (ext == "PNG") return ImageFileFormat::Png;
  if (ext == "PPM") return ImageFileFormat::Ppm;
  if (ext == "DIB") return ImageFileFormat::Dib;
  if (ext == "HDR") return ImageFileFormat::Hdr;
  if (ext == "PFM") return ImageFileFormat::Pfm;
  return ImageFileFormat::Dds;
}

std::optional<ImageInfo> GetImageInfo(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> scratch;
  Bytes readable;
  return Info(file, scratch, readable);
}

Result LoadImage(std::span<const std::uint8_t> file, const ImageLoadOptions& options, Image& out,
                 ImageInfo* info) {
  return Load(file, options, false, out, info);
}

Result LoadCubeImage(std::span<const std::uint8_t> file, const ImageLoadOptions& options,
                     Image& out, ImageInfo* info) {
  return Load(file, options, true, out, info);
}

Result LoadImageFromFile(const std::string& path, const ImageLoadOptions& options, Image& out,
                         ImageInfo* info) {
  const auto data = ReadFile(path);
  return data ? LoadImage(*data, options, out, info) : Result::Fail;
}

Result LoadCubeImageFromFile(const std::string& path, const ImageLoadOptions& options, Image& out,
                             ImageInfo* info) {
  const auto data = ReadFile(path);
  return data ? LoadCubeImage(*data, options, out, info) : Result::Fail;
}

namespace {

// Radiance files hold non-negative light below 2^127 (the largest shared exponent): the encoding
// turns a negative, NaN or larger channel into an out-of-range byte. Negative and NaN channels
// are written as 0, larger ones (+infinity among them) as 1e38.
float HdrChannel(float Value) {
  constexpr float kBrightest = 1e38f;
  return Value > 0.0f ? std::min(Value, kBrightest) : 0.0f;  // NaN compares false
}

}  // namespace

Result SaveSurfaceToMemory(std::vector<std::uint8_t>& out, ImageFileFormat fileFormat,
                           const ConstSurfaceView& src, const Rect* srcRect) {
  if (!ValidView(src)) return Result::InvalidCall;
  const Rect r = srcRect ? *srcRect
                         : Rect{0, 0, static_cast<std::int32_t>(src.width),
                                static_cast<std::int32_t>(src.height)};
  // The rectangle must be non-empty and lie inside the surface; it is checked before any pixel is
  // read.
  if (r.Left < 0 || r.Top < 0 || r.Left >= r.Right || r.Top >= r.Bottom ||
      static_cast<std::uint32_t>(r.Right) > src.width ||
      static_cast<std::uint32_t>(r.Bottom) > src.height)
    return Result::InvalidCall;
  const auto w = static_cast<std::uint32_t>(r.Right - r.Left),
             h = static_cast<std::uint32_t>(r.Bottom - r.Top);

  // DDS keeps the source format: the rectangle is copied unconverted into a new image and written.
  if (fileFormat == ImageFileFormat::Dds) {
    auto image = Image::Create(src.format, w, h);
    if (!image || Failed(LoadSurface(image->surface(0, 0), nullptr, src, &r, ImageFilter::None)))
      return Result::Fail;
    return WriteDds(*image, out);
  }

  std::vector<Rgba> whole, px;
  // The whole surface is read as floats, then the rectangle is cut out row by row.
  if (!ReadPixels(src, whole)) return Result::Fail;
  px.resize(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    std::copy_n(whole.begin() + (std::size_t{y} + r.Top) * src.width + r.Left, w,
                px.begin() + std::size_t{y} * w);
  whole = {};

  // Alpha selects 4 channels for BMP, DIB, PNG and TGA; PPM, PFM, JPEG and HDR always drop it.
  const bool alpha = HasAlpha(src.format);
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  std::vector<std::uint8_t> data;
  bool ok = true;
  switch (fileFormat) {
    case ImageFileFormat::Bmp: WriteBmp(data, px, w, h, alpha); break;
    case ImageFileFormat::Dib: WriteDib(data, px, w, h, alpha); break;
    case ImageFileFormat::Ppm: WritePpm(data, px, w, h); break;
    case ImageFileFormat::Pfm: WritePfm(data, px, w, h); break;
    case ImageFileFormat::Png: {
      const int c = alpha ? 4 : 3;
      const auto bytes = ToBytes(px, c);
      ok = stbi_write_png_to_func(Append, &data, iw, ih, c, bytes.data(), iw * c) != 0;
      break;
    }
    case ImageFileFormat::Tga: {
      const int c = alpha ? 4 : 3;
      const auto bytes = ToBytes(px, c);
      ok = stbi_write_tga_to_func(Append, &data, iw, ih, c, bytes.data()) != 0;
      break;
    }
    case ImageFileFormat::Jpg: {
      const auto bytes = ToBytes(px, 3);
      // JPEG quality 95.
      ok = stbi_write_jpg_to_func(Append, &data, iw, ih, 3, bytes.data(), 95) != 0;
      break;
    }
    case ImageFileFormat::Hdr: {
      std::vector<float> rgb(px.size() * 3);
      for (std::size_t i = 0; i < px.size(); ++i)
        rgb[3 * i] = HdrChannel(px[i].r), rgb[3 * i + 1] = HdrChannel(px[i].g),
                rgb[3 * i + 2] = HdrChannel(px[i].b);
      ok = stbi_write_hdr_to_func(Append, &data, iw, ih, 3, rgb.data()) != 0;
      break;
    }
    // Values outside the named formats.
    default: return Result::InvalidCall;
  }
  if (!ok) return Result::Fail;
  // `out` is replaced only on success.
  out = std::move(data);
  return Result::Ok;
}

Result SaveSurfaceToFile(const std::string& path, ImageFileFormat fileFormat,
                         const ConstSurfaceView& src, const Rect* srcRect) {
  std::vector<std::uint8_t> data;
  const Result r = SaveSurfaceToMemory(data, fileFormat, src, srcRect);
  // Nothing is written to the path unless encoding succeeded; the encoder's result is returned
  // otherwise.
  return Succeeded(r) ? WriteFile(path, data) : r;
}

Result SaveImageToMemory(std::vector<std::uint8_t>& out, ImageFileFormat fileFormat,
                         const Image& image) {
  if (image.empty()) return Result::InvalidCall;
  if (fileFormat == ImageFileFormat::Dds) return WriteDds(image, out);
  // Every non-DDS format writes face 0, level 0 only.
  return SaveSurfaceToMemory(out, fileFormat, image.surface(0, 0));
}

Result SaveImageToFile(const std::string& path, ImageFileFormat fileFormat, const Image& image) {
  std::vector<std::uint8_t> data;
  const Result r = SaveImageToMemory(data, fileFormat, image);
  return Succeeded(r) ? WriteFile(path, data) : r;
}

}  // namespace gpu
