/*
 * Holds images in CPU memory and works on their pixels: mip sizing, an Image that stores every
 * level of one or six faces in one byte array, conversion of surfaces to and from float RGBA,
 * separable resampling, mip chain filtering, rectangle copies with scaling and colour keying, and
 * normal maps built from a height channel. Formats that RowConvertible accepts are streamed row by
 * row. Others, DXT included, are decoded whole with ReadPixels, processed as Rgba and written back
 * with WritePixels. Within each face, levels sit back to back at offsets computed once in
 * CreateUnfilled, and faces follow one another faceBytes_ apart.
 */
#include "platform/gpu/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/Dxt.h"
#include "platform/gpu/ImageConvert.h"

namespace gpu {

// ---- Sizes ------------------------------------------------------------------------------------

std::uint32_t FullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  // One level, plus one per doubling needed to reach the largest side. A side of 256 gives 9
  // levels and 257 gives 10; all-zero sizes give 1. The 64-bit counter cannot wrap for sides near
  // 2³².
  const std::uint32_t size = std::max({width, height, depth});
  std::uint32_t levels = 1;
  for (std::uint64_t s = 1; s < size; s *= 2) ++levels;
  return levels;
}

// 0 and 1 give 1, and 100 gives 128. Doubling stops at 2³¹, so larger inputs return 2³¹ instead of
// wrapping to 0.
std::uint32_t NextPowerOfTwo(std::uint32_t v) {
  std::uint32_t p = 1;
  while (p < v && p < 0x80000000u) p *= 2;
  return p;
}

// ---- Image ------------------------------------------------------------------------------------

std::optional<Image> Image::Create(Format format, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t levels, std::uint32_t faces) {
  auto image = CreateUnfilled(format, width, height, levels, faces);
  if (image) std::fill(image->data_.begin(), image->data_.end(), std::uint8_t{0});
  return image;
}

std::optional<Image> Image::CreateUnfilled(Format format, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t levels, std::uint32_t faces) {
  // Sides must be 1…kMaxImageSide, there must be one face or six square faces, and the format must
  // have a non-zero row size, which rules out unknown formats.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
    return std::nullopt;
  if (faces != 1 && faces != 6) return std::nullopt;
  if (faces == 6 && width != height) return std::nullopt;
  if (RowPitch(format, 1) == 0) return std::nullopt;
  const std::uint32_t full = FullMipCount(width, height);
  // Zero requests the full chain, and larger requests are clamped; a 64×32 image asked for 10
  // levels gets 7.
  levels = levels == 0 ? full : std::min(levels, full);

  Image image;
  image.format_ = format;
  image.width_ = width;
  image.height_ = height;
  image.levels_ = levels;
  image.faces_ = faces;
  std::size_t at = 0;
  // Each offset is the sum of the bytes of the smaller-numbered levels of the same face. Their
  // total becomes faceBytes_, the stride between faces.
  for (std::uint32_t m = 0; m < levels; ++m) {
    image.levelOffsets_.push_back(at);
    at += static_cast<std::size_t>(SurfaceBytes(format, MipSize(width, m), MipSize(height, m)));
  }
  image.faceBytes_ = at;
  image.data_.resize(at * faces);
  return image;
}

std::size_t Image::pitch(std::uint32_t level) const {
  return static_cast<std::size_t>(RowPitch(format_, levelWidth(level)));
}
std::size_t Image::levelBytes(std::uint32_t level) const {
  return static_cast<std::size_t>(SurfaceBytes(format_, levelWidth(level), levelHeight(level)));
}
// Does no range check; data() and surface() check face and level first.
std::size_t Image::offset(std::uint32_t face, std::uint32_t level) const {
  return face * faceBytes_ + levelOffsets_[level];
}
// An out-of-range face or level gives an empty span, and surface() turns that into an empty view.
std::span<std::uint8_t> Image::data(std::uint32_t face, std::uint32_t level) {
  if (face >= faces_ || level >= levels_) return {};
  return {data_.data() + offset(face, level), levelBytes(level)};
}
std::span<const std::uint8_t> Image::data(std::uint32_t face, std::uint32_t level) const {
  if (face >= faces_ || level >= levels_) return {};
  return {data_.data() + offset(face, level), levelBytes(level)};
}
SurfaceView Image::surface(std::uint32_t face, std::uint32_t level) {
  const auto d = data(face, level);
  if (d.empty()) return {};
  return {format_, levelWidth(level), levelHeight(level), pitch(level), d.data()};
}
ConstSurfaceView Image::surface(std::uint32_t face, std::uint32_t level) const {
  const auto d = data(face, level);
  if (d.empty()) return {};
  return {format_, levelWidth(level), levelHeight(level), pitch(level), d.data()};
}

// ---- Pixels -----------------------------------------------------------------------------------

namespace {

bool Usable(Format f) { return GetFormatInfo(f).convertible || IsCompressed(f); }

// Rejects views whose pitch is shorter than a tightly packed row of their width.
bool Valid(const ConstSurfaceView& v) {
  return v.bits && v.width > 0 && v.height > 0 && Usable(v.format) &&
         v.pitch >= RowPitch(v.format, v.width);
}

}  // namespace

// `out` is resized to width × height pixels, tightly packed. DXT is decoded to 8-bit RGBA and
// scaled by 1/255; other formats go through DecodeRow, which Valid has already shown will accept
// them.
bool ReadPixels(const ConstSurfaceView& src, std::vector<Rgba>& out) {
  if (!Valid(src)) return false;
  const std::size_t w = src.width, h = src.height;
  out.resize(w * h);
  if (IsCompressed(src.format)) {
    std::vector<std::uint8_t> rgba(w * h * 4);
    DecodeDxt(src.format, src.bits, src.pitch, src.width, src.height, rgba.data(), w * 4);
    for (std::size_t i = 0; i < w * h; ++i)
      out[i] = {rgba[4 * i] / 255.0f, rgba[4 * i + 1] / 255.0f, rgba[4 * i + 2] / 255.0f,
                rgba[4 * i + 3] / 255.0f};
    return true;
  }
  for (std::size_t y = 0; y < h; ++y)
    DecodeRow(src.format, src.bits + y * src.pitch, src.width, out.data() + y * w);
  return true;
}

// `pixels` must hold at least width × height values in row order. DXT targets are quantised to
// bytes and re-encoded as a whole, and the result is EncodeDxt's.
bool WritePixels(const SurfaceView& dst, std::span<const Rgba> pixels) {
  if (!Valid(dst)) return false;
  const std::size_t w = dst.width, h = dst.height;
  if (pixels.size() < w * h) return false;
  if (IsCompressed(dst.format)) {
    std::vector<std::uint8_t> rgba(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
      rgba[4 * i] = ToByte(pixels[i].r);
      rgba[4 * i + 1] = ToByte(pixels[i].g);
      rgba[4 * i + 2] = ToByte(pixels[i].b);
      rgba[4 * i + 3] = ToByte(pixels[i].a);
    }
    return EncodeDxt(dst.format, rgba.data(), w * 4, dst.width, dst.height, dst.bits, dst.pitch);
  }
  for (std::size_t y = 0; y < h; ++y)
    EncodeRow(dst.format, pixels.data() + y * w, dst.width, dst.bits + y * dst.pitch);
  return true;
}

// ---- Resampling -------------------------------------------------------------------------------

namespace {

struct Tap {
  std::uint32_t index;
  float weight;
};

// Source taps of every destination index along one axis. Box and triangle average the source
// footprint when shrinking (odd sizes get fractional edge weights) and interpolate when growing.
std::vector<std::vector<Tap>> AxisTaps(std::uint32_t srcSize, std::uint32_t dstSize,
                                       ImageFilter filter) {
  // Weights for each destination index add up to 1. With Point and 4 → 2, indices 0 and 1 sample
  // source pixels 1 and 3.
  std::vector<std::vector<Tap>> taps(dstSize);
  const double scale = static_cast<double>(srcSize) / dstSize;
  const bool average = (filter == ImageFilter::Box || filter == ImageFilter::Triangle ||
                        filter == ImageFilter::Default);
  for (std::uint32_t i = 0; i < dstSize; ++i) {
    auto& t = taps[i];
    if (filter == ImageFilter::Point) {
      t.push_back({std::min(static_cast<std::uint32_t>((i + 0.5) * scale), srcSize - 1), 1.0f});
    } else if (average && scale > 1.0) {
      const double lo = i * scale, hi = (i + 1) * scale;
      for (auto s = static_cast<std::uint32_t>(lo); s < srcSize && s < hi; ++s) {
        const double w = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
        // Drops slivers that floating-point error can leave at a footprint's edge.
        if (w > 1e-9) t.push_back({s, static_cast<float>(w / scale)});
      }
    } else {  // linear, and averaging filters when the size grows or stays
      // Pixel centres map to source coordinates clamped to the edge pixels. Growing 2 → 4 gives
      // index 0 source 0 alone, and index 1 source 0 at 0.75 and source 1 at 0.25. Shrinking with
      // a filter outside the averaging set also lands here and reads only two taps.
      const double c = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(srcSize - 1));
      const auto s0 = static_cast<std::uint32_t>(c);
      const auto f = static_cast<float>(c - s0);
      t.push_back({s0, 1.0f - f});
      if (f > 0.0f && s0 + 1 < srcSize) t.push_back({s0 + 1, f});
    }
  }
  return taps;
}

// Separable resampling of a float image.
std::vector<Rgba> Resample(const std::vector<Rgba>& src, std::uint32_t sw, std::uint32_t sh,
                           std::uint32_t dw, std::uint32_t dh, ImageFilter filter) {
  // Equal sizes return an unchanged copy for every filter, including Point.
  if (sw == dw && sh == dh) return src;
  const auto tx = AxisTaps(sw, dw, filter);
  const auto ty = AxisTaps(sh, dh, filter);
  // The horizontal pass first, into a dw × sh buffer, then the vertical pass reads that buffer
  // column by column.
  std::vector<Rgba> mid(std::size_t{dw} * sh);
  for (std::uint32_t y = 0; y < sh; ++y)
    for (std::uint32_t x = 0; x < dw; ++x) {
      Rgba acc;
      for (const Tap& t : tx[x]) {
        const Rgba& s = src[std::size_t{y} * sw + t.index];
        acc.r += s.r * t.weight, acc.g += s.g * t.weight, acc.b += s.b * t.weight,
            acc.a += s.a * t.weight;
      }
      mid[std::size_t{y} * dw + x] = acc;
    }
  std::vector<Rgba> out(std::size_t{dw} * dh);
  for (std::uint32_t y = 0; y < dh; ++y)
    for (std::uint32_t x = 0; x < dw; ++x) {
      Rgba acc;
      for (const Tap& t : ty[y]) {
        const Rgba& s = mid[std::size_t{t.index} * dw + x];
        acc.r += s.r * t.weight, acc.g += s.g * t.weight, acc.b += s.b * t.weight,
            acc.a += s.a * t.weight;
      }
      out[std::size_t{y} * dw + x] = acc;
    }
  return out;
}

}  // namespace

// Streams the resample so that no whole float image is held. Each destination row re-reads every
// source row its vertical taps name, filters it horizontally, and adds it in at that tap's weight.
// The source may be a decoder layout instead of a convertible format, and colorKey is passed to
// ReadFloatRow.
bool ResampleRows(const SurfaceView& dst, const PixelRows& src, ImageFilter filter,
                  std::uint32_t colorKey) {
  if (!dst.bits || !src.bits || !RowConvertible(dst.format) ||
      (src.layout == DecoderLayout::None && !RowConvertible(src.format)))
    return false;
  const std::uint32_t sw = src.width, dw = dst.width;
  const auto tx = AxisTaps(sw, dw, filter);
  const auto ty = AxisTaps(src.height, dst.height, filter);
  std::vector<Rgba> row(sw), across(dw), out(dw);
  for (std::uint32_t y = 0; y < dst.height; ++y) {
    std::fill(out.begin(), out.end(), Rgba{});
    for (const Tap& t : ty[y]) {
      ReadFloatRow(src, t.index, row.data(), colorKey);
      for (std::uint32_t x = 0; x < dw; ++x) {
        Rgba acc;
        for (const Tap& u : tx[x]) {
          const Rgba& s = row[u.index];
          acc.r += s.r * u.weight, acc.g += s.g * u.weight, acc.b += s.b * u.weight,
              acc.a += s.a * u.weight;
        }
        across[x] = acc;
      }
      for (std::uint32_t x = 0; x < dw; ++x) {
        const Rgba& s = across[x];
        Rgba& acc = out[x];
        acc.r += s.r * t.weight, acc.g += s.g * t.weight, acc.b += s.b * t.weight,
            acc.a += s.a * t.weight;
      }
    }
    EncodeRow(dst.format, out.data(), dw, dst.bits + y * dst.pitch);
  }
  return true;
}

namespace {

// Unscaled placement at the top-left; what lies outside the source is transparent black.
std::vector<Rgba> Place(const std::vector<Rgba>& src, std::uint32_t sw, std::uint32_t sh,
                        std::uint32_t dw, std::uint32_t dh) {
  std::vector<Rgba> out(std::size_t{dw} * dh);
  const std::uint32_t w = std::min(sw, dw), h = std::min(sh, dh);
  for (std::uint32_t y = 0; y < h; ++y)
    std::copy_n(src.begin() + std::size_t{y} * sw, w, out.begin() + std::size_t{y} * dw);
  return out;
}

void ApplyColorKey(std::vector<Rgba>& pixels, std::uint32_t key) {
  // A key of 0 turns keying off, so a colour whose ToArgb value is 0 can never be keyed. Matching
  // pixels become all-zero, that is transparent black.
  if (key == 0) return;
  for (Rgba& p : pixels)
    if (ToArgb(p) == key) p = {};
}

// Expects `r` to lie inside the source; callers check this with RectInside first.
std::vector<Rgba> Crop(const std::vector<Rgba>& src, std::uint32_t sw, const Rect& r) {
  const auto w = static_cast<std::uint32_t>(r.Right - r.Left),
             h = static_cast<std::uint32_t>(r.Bottom - r.Top);
  std::vector<Rgba> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    std::copy_n(src.begin() + (std::size_t{y} + r.Top) * sw + r.Left, w,
                out.begin() + std::size_t{y} * w);
  return out;
}

// Right and Bottom are exclusive, and the rectangle must be non-empty and non-negative.
bool RectInside(const Rect& r, std::uint32_t w, std::uint32_t h) {
  return r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom &&
         static_cast<std::uint32_t>(r.Right) <= w && static_cast<std::uint32_t>(r.Bottom) <= h;
}

bool WholeSurface(const Rect& r, std::uint32_t w, std::uint32_t h) {
  return r.Left == 0 && r.Top == 0 && static_cast<std::uint32_t>(r.Right) == w &&
         static_cast<std::uint32_t>(r.Bottom) == h;
}

Rect Whole(std::uint32_t w, std::uint32_t h) {
  return {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

}  // namespace

// Used by the codecs: resample or place a float image.
std::vector<Rgba> ResampleForLoad(std::vector<Rgba> src, std::uint32_t sw, std::uint32_t sh,
                                  std::uint32_t dw, std::uint32_t dh, ImageFilter filter,
                                  std::uint32_t colorKey) {
  // The key is applied before scaling, so keyed pixels blend into their neighbours as transparent
  // black.
  ApplyColorKey(src, colorKey);
  if (filter == ImageFilter::None) return Place(src, sw, sh, dw, dh);
  return Resample(src, sw, sh, dw, dh, filter);
}

// Rebuilds every level below firstLevel from firstLevel; None leaves the image as it is, and
// Default means Box. On failure, the levels already written stay written.
Result FilterImage(Image& image, std::uint32_t firstLevel, ImageFilter filter) {
  if (image.empty() || firstLevel >= image.levels() || !Usable(image.format()))
    return Result::InvalidCall;
  if (filter == ImageFilter::None) return Result::Ok;
  if (filter == ImageFilter::Default) filter = ImageFilter::Box;
  if (RowConvertible(image.format())) {
    // Each level from the one above as it is stored, as a device texture's levels would be.
    for (std::uint32_t face = 0; face < image.faces(); ++face)
      for (std::uint32_t m = firstLevel + 1; m < image.levels(); ++m)
        if (!ResampleRows(image.surface(face, m), PixelRows::Of(image.surface(face, m - 1)),
                          filter))
          return Result::Fail;
    return Result::Ok;
  }
  // DXT path: decode the level above, resample it, encode the result, then decode that level
  // again, so compression loss carries down the chain.
  std::vector<Rgba> above, below;
  for (std::uint32_t face = 0; face < image.faces(); ++face) {
    if (!ReadPixels(image.surface(face, firstLevel), above)) return Result::Fail;
    for (std::uint32_t m = firstLevel + 1; m < image.levels(); ++m) {
      below = Resample(above, image.levelWidth(m - 1), image.levelHeight(m - 1),
                       image.levelWidth(m), image.levelHeight(m), filter);
      if (!WritePixels(image.surface(face, m), below)) return Result::Fail;
      // Later levels filter what this level holds, as a device texture's levels would.
      if (!ReadPixels(image.surface(face, m), above)) return Result::Fail;
    }
  }
  return Result::Ok;
}

// A null rectangle means the whole surface. There are three paths: a raw byte copy, row streaming
// for row-convertible pairs, and a whole-image float path for everything else.
Result LoadSurface(const SurfaceView& dst, const Rect* dstRect, const ConstSurfaceView& src,
                   const Rect* srcRect, ImageFilter filter, std::uint32_t colorKey) {
  if (!Valid(dst) || !Valid(src)) return Result::InvalidCall;
  const Rect sr = srcRect ? *srcRect : Whole(src.width, src.height);
  const Rect dr = dstRect ? *dstRect : Whole(dst.width, dst.height);
  if (!RectInside(sr, src.width, src.height) || !RectInside(dr, dst.width, dst.height))
    return Result::InvalidCall;
  const auto sw = static_cast<std::uint32_t>(sr.Right - sr.Left),
             sh = static_cast<std::uint32_t>(sr.Bottom - sr.Top);
  const auto dw = static_cast<std::uint32_t>(dr.Right - dr.Left),
             dh = static_cast<std::uint32_t>(dr.Bottom - dr.Top);

  // Same format, whole surfaces of the same size: the bytes as they are.
  if (src.format == dst.format && colorKey == 0 && WholeSurface(sr, src.width, src.height) &&
      WholeSurface(dr, dst.width, dst.height) && sw == dw && sh == dh) {
    // Whole surfaces of equal size in the same format have equal widths, so one row size serves
    // both. RowCount counts block rows for DXT, and memmove tolerates overlapping views.
    const std::size_t row = static_cast<std::size_t>(RowPitch(src.format, src.width));
    for (std::uint32_t y = 0; y < RowCount(src.format, src.height); ++y)
      std::memmove(dst.bits + y * dst.pitch, src.bits + y * src.pitch, row);
    return Result::Ok;
  }

  // Row by row where both formats allow: unscaled (no filter, or the same size) converted, the
  // rest of the rectangle kept; otherwise resampled.
  if (RowConvertible(src.format) && RowConvertible(dst.format)) {
    const SurfaceView to = SubView(dst, dr);
    const PixelRows from = PixelRows::Of(SubView(src, sr));
    const bool ok = filter == ImageFilter::None || (sw == dw && sh == dh)
                        ? ConvertInto(to, from, colorKey)
                        : ResampleRows(to, from, filter, colorKey);
    return ok ? Result::Ok : Result::Fail;
  }

  // Reached when either side is not row-convertible, DXT for example.
  std::vector<Rgba> all;
  if (!ReadPixels(src, all)) return Result::Fail;
  std::vector<Rgba> part =
      WholeSurface(sr, src.width, src.height) ? std::move(all) : Crop(all, src.width, sr);
  ApplyColorKey(part, colorKey);
  std::vector<Rgba> placed;
  if (filter == ImageFilter::None) {
    // No scaling: the overlap is copied, the rest of the destination rectangle is kept (and
    // read only when there is a rest).
    if (sw >= dw && sh >= dh) {
      placed.resize(std::size_t{dw} * dh);
    } else {
      std::vector<Rgba> current;
      if (!ReadPixels(dst, current)) return Result::Fail;
      placed = Crop(current, dst.width, dr);
    }
    for (std::uint32_t y = 0; y < std::min(sh, dh); ++y)
      std::copy_n(part.begin() + std::size_t{y} * sw, std::min(sw, dw),
                  placed.begin() + std::size_t{y} * dw);
  } else {
    placed = Resample(part, sw, sh, dw, dh, filter);
  }
  // A partial rectangle is pasted into a decoded copy of the whole destination, and the whole
  // surface is written back; for DXT this re-encodes every block.
  if (WholeSurface(dr, dst.width, dst.height))
    return WritePixels(dst, placed) ? Result::Ok : Result::Fail;
  std::vector<Rgba> target;
  if (!ReadPixels(dst, target)) return Result::Fail;
  for (std::uint32_t y = 0; y < dh; ++y)
    std::copy_n(placed.begin() + std::size_t{y} * dw, dw,
                target.begin() + (std::size_t{y} + dr.Top) * dst.width + dr.Left);
  return WritePixels(dst, target) ? Result::Ok : Result::Fail;
}

// ---- Normal maps ------------------------------------------------------------------------------

namespace {

float Height(const Rgba& c, ImageChannel channel) {
  switch (channel) {
    case ImageChannel::Red: return c.r;
    case ImageChannel::Green: return c.g;
    case ImageChannel::Blue: return c.b;
    case ImageChannel::Alpha: return c.a;
    // Luma weights of ITU-R BT.709.
    case ImageChannel::Luminance: return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  }
  return 0.0f;
}

// Neighbour index: wrapped, or mirrored at the edge (the edge pixel repeats, as mirror addressing).
std::uint32_t Neighbour(std::int64_t i, std::uint32_t size, bool mirror) {
  // With mirror on, -1 gives 0 and `size` gives size - 1; with wrap, -1 gives size - 1 and `size`
  // gives 0.
  if (mirror) return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, size - 1));
  return static_cast<std::uint32_t>(((i % size) + size) % size);
}

}  // namespace

// A source of a different size is first box-resampled to the destination size. Example with
// amplitude 1: left and right heights of 0.2 and 0.6 give dx = 0.2, nx = -0.2 / √1.04 ≈ -0.196,
// stored as 0.402, and nz ≈ 0.981, stored as 0.990.
Result ComputeNormalMap(const SurfaceView& dst, const ConstSurfaceView& src, std::uint32_t flags,
                        ImageChannel channel, float amplitude) {
  if (!Valid(dst) || !Valid(src)) return Result::InvalidCall;
  switch (channel) {
    case ImageChannel::Red:
    case ImageChannel::Green:
    case ImageChannel::Blue:
    case ImageChannel::Alpha:
    case ImageChannel::Luminance: break;
    default: return Result::InvalidCall;
  }
  std::vector<Rgba> pixels;
  if (!ReadPixels(src, pixels)) return Result::Fail;
  const std::uint32_t w = dst.width, h = dst.height;
  if (src.width != w || src.height != h)
    pixels = Resample(pixels, src.width, src.height, w, h, ImageFilter::Box);
  std::vector<float> height(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) height[i] = Height(pixels[i], channel);

  const bool mirrorU = flags & kNormalMapMirrorU, mirrorV = flags & kNormalMapMirrorV;
  const float sign = (flags & kNormalMapInvertSign) ? -1.0f : 1.0f;
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return height[std::size_t{Neighbour(y, h, mirrorV)} * w + Neighbour(x, w, mirrorU)];
  };
  std::vector<Rgba> out(pixels.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Central differences; x grows to the right, y downwards.
      const float dx = (at(x + 1, y) - at(std::int64_t{x} - 1, y)) * 0.5f * amplitude;
      const float dy = (at(x, y + 1) - at(x, std::int64_t{y} - 1)) * 0.5f * amplitude;
      float nx = -dx * sign, ny = -dy * sign, nz = 1.0f;
      const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= len, ny /= len, nz /= len;
      // Optional occlusion term: flat areas give 1, and steeper slopes give less.
      const float alpha = (flags & kNormalMapComputeOcclusion) ? nz : 1.0f;
      // Maps each component from -1…1 to 0…1 for storage.
      out[std::size_t{y} * w + x] = {nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f, alpha};
    }
  return WritePixels(dst, out) ? Result::Ok : Result::Fail;
}

}  // namespace gpu
