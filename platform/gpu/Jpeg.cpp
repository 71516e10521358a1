// libjpeg reports fatal errors through a callback that must not return; it jumps back to the
// setjmp of the decoding call. Nothing with a destructor lives in a frame that the jump crosses:
// the output image is made by the caller and only filled here.
#include "platform/gpu/Jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/gpu/ImageConvert.h"

namespace gpu {

namespace {

// A progressive file may hold thousands of tiny scans; each costs a pass over the whole image.
constexpr int kMaxScans = 256;

struct ErrorTrap {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool truncated;
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Warnings are not printed; the one that means missing data makes the decode fail afterwards.
void NoteWarning(j_common_ptr info, int level) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  if (level < 0 && trap->base.msg_code == JWRN_JPEG_EOF) trap->truncated = true;
}

void LimitScans(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) JumpOut(info);
}

// One decompressor with its traps, released whichever way the decode ends.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  jpeg_progress_mgr progress{};

  Decompressor() {
    info.err = jpeg_std_error(&trap.base);
    trap.base.error_exit = JumpOut;
    trap.base.emit_message = NoteWarning;
    progress.progress_monitor = LimitScans;
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

bool Supported(const jpeg_decompress_struct& info) {
  const std::uint64_t w = info.image_width, h = info.image_height;
  const bool sized =
      w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
  return sized &&
         (info.num_components == 1 || info.num_components == 3 || info.num_components == 4);
}

// Returns false on any libjpeg error. `d` outlives the jump; only plain values live in this frame.
bool ReadHeader(Decompressor& d, std::span<const std::uint8_t> file) {
  if (setjmp(d.trap.jump)) return false;
  jpeg_create_decompress(&d.info);
  d.info.progress = &d.progress;
  jpeg_mem_src(&d.info, file.data(), static_cast<unsigned long>(file.size()));
  return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK && Supported(d.info);
}

// The decoder's output for a destination format, when it writes that layout itself (the X and
// alpha bytes as 0xFF). Grey only goes straight into L8 from a grey file: colour files would be
// weighed by the decoder's luma, not the converter's.
std::optional<J_COLOR_SPACE> DirectSpace(Format format, bool greyFile) {
  switch (format) {
    case Format::A8R8G8B8: return JCS_EXT_BGRA;
    case Format::X8R8G8B8: return JCS_EXT_BGRX;
    case Format::A8B8G8R8: return JCS_EXT_RGBA;
    case Format::X8B8G8R8: return JCS_EXT_RGBX;
    case Format::R8G8B8: return JCS_EXT_BGR;
    case Format::L8:
      if (greyFile) return JCS_GRAYSCALE;
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool IsCmyk(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Ink to light. Adobe's tools store CMYK inverted (0 = full ink) and mark the file with their
// APP14 segment; other writers store the ink itself.
void CmykToRgba(const std::uint8_t* cmyk, std::uint32_t width, bool inverted, std::uint8_t* rgba) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned light = inverted ? cmyk[c] : 255u - cmyk[c];
      rgba[c] = static_cast<std::uint8_t>((light * k + 127) / 255);
    }
    rgba[3] = 255;
  }
}

// Row buffers live with the caller, outside the frames the error jump crosses.
struct Rows {
  std::vector<std::uint8_t> decoded;
  std::vector<std::uint8_t> rgba;
};

bool ReadRows(Decompressor& d, const SurfaceView& dst, Rows& rows) {
  if (setjmp(d.trap.jump)) return false;
  const bool cmyk = IsCmyk(d.info);
  const std::optional<J_COLOR_SPACE> direct =
      cmyk ? std::nullopt : DirectSpace(dst.format, d.info.num_components == 1);
  d.info.out_color_space = cmyk ? JCS_CMYK : direct ? *direct : JCS_EXT_RGBA;
  jpeg_start_decompress(&d.info);
  const std::uint32_t width = d.info.output_width, height = d.info.output_height;
  if (width > dst.width || height > dst.height || std::size_t{width} * 4 > rows.decoded.size() ||
      (!direct && d.info.output_components != 4))
    return false;
  const bool inverted = d.info.saw_Adobe_marker;
  while (d.info.output_scanline < height) {
    const std::uint32_t y = d.info.output_scanline;
    std::uint8_t* target = dst.bits + dst.pitch * y;
    JSAMPROW row = direct ? target : rows.decoded.data();
    if (jpeg_read_scanlines(&d.info, &row, 1) != 1) return false;
    if (direct) continue;
    const std::uint8_t* rgba = rows.decoded.data();
    if (cmyk) {
      CmykToRgba(rows.decoded.data(), width, inverted, rows.rgba.data());
      rgba = rows.rgba.data();
    }
    const SurfaceView line{dst.format, width, 1, dst.pitch, target};
    ConvertInto(line,
                {rgba, std::size_t{width} * 4, width, 1, Format::Unknown, DecoderLayout::Rgba});
  }
  jpeg_finish_decompress(&d.info);
  return !d.trap.truncated;
}

}  // namespace

std::optional<ImageInfo> ReadJpegInfo(std::span<const std::uint8_t> file) {
  Decompressor d;
  if (!ReadHeader(d, file)) return std::nullopt;
  ImageInfo info;
  info.width = d.info.image_width;
  info.height = d.info.image_height;
  info.format = d.info.num_components == 1 ? Format::L8 : Format::X8R8G8B8;
  info.fileFormat = ImageFileFormat::Jpg;
  return info;
}

bool ReadJpegInto(std::span<const std::uint8_t> file, const SurfaceView& dst) {
  if (!dst.bits || !RowConvertible(dst.format)) return false;
  Decompressor d;
  if (!ReadHeader(d, file)) return false;
  Rows rows;
  rows.decoded.resize(std::size_t{d.info.image_width} * 4);
  rows.rgba.resize(rows.decoded.size());
  return ReadRows(d, dst, rows);
}

std::optional<Image> ReadJpeg(std::span<const std::uint8_t> file) {
  const std::optional<ImageInfo> info = ReadJpegInfo(file);
  if (!info) return std::nullopt;
  auto image = Image::CreateUnfilled(Format::A8B8G8R8, info->width, info->height);
  if (!image || !ReadJpegInto(file, image->surface(0, 0))) return std::nullopt;
  return image;
}

}  // namespace gpu
