// libjpeg reports fatal errors through a callback that must not return; it jumps back to the
// setjmp of the decoding call. Nothing with a destructor lives in a frame that the jump crosses:
// the output image is made by the caller and only filled here.
#include "platform/gpu/Jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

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

bool ReadPixels(Decompressor& d, Image& image) {
  if (setjmp(d.trap.jump)) return false;
  d.info.out_color_space = JCS_EXT_RGBX;  // alpha byte written as 0xFF
  jpeg_start_decompress(&d.info);
  if (d.info.output_width != image.width() || d.info.output_height != image.height() ||
      d.info.output_components != 4)
    return false;
  const SurfaceView view = image.surface(0, 0);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = view.bits + view.pitch * d.info.output_scanline;
    if (jpeg_read_scanlines(&d.info, &row, 1) != 1) return false;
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

std::optional<Image> ReadJpeg(std::span<const std::uint8_t> file) {
  Decompressor d;
  if (!ReadHeader(d, file)) return std::nullopt;
  auto image = Image::Create(Format::A8B8G8R8, d.info.image_width, d.info.image_height);
  if (!image || !ReadPixels(d, *image)) return std::nullopt;
  return image;
}

}  // namespace gpu
