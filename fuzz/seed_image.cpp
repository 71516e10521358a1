// Writes small valid images (DDS 2D, cube and DXT, PNG, BMP, RLE8 and RLE4 BMP, DIB, TGA, HDR, JPG,
// CMYK and YCCK JPG, PPM, PFM) into the folder argv[1], each behind the option byte the image
// harness reads first.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/gpu/Image.h"

namespace {

// Creates the image with the requested format, size, level count and face count, fills level 0 of
// each face with a gradient, then runs gpu::FilterImage over the whole image. Red runs across x,
// green down y, blue is the face index over 6, and alpha is 0 wherever x + y is a multiple of 3.
// For example, with w = 8 and h = 4, pixel (1, 2) becomes (0.125, 0.5, f/6, 0).
gpu::Image Pattern(gpu::Format format, std::uint32_t w, std::uint32_t h, std::uint32_t levels,
                   std::uint32_t faces) {
  gpu::Image image = *gpu::Image::Create(format, w, h, levels, faces);
  // One buffer of w × h pixels is reused for every face. Widening to size_t before multiplying
  // keeps the product from wrapping in 32 bits.
  std::vector<gpu::Rgba> px(std::size_t{w} * h);
  for (std::uint32_t f = 0; f < faces; ++f) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        px[y * w + x] = {x / float(w), y / float(h), f / 6.0f, (x + y) % 3 ? 1.0f : 0.0f};
    gpu::WritePixels(image.surface(f, 0), px);
  }
  gpu::FilterImage(image);
  return image;
}

// Appends the low `bytes` bytes of v, least significant first. For example, PutLe(out, 0x0102, 2)
// appends 0x02 and then 0x01.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 6 × 3 run-length BMP of 16 palette entries around a stream of runs, absolute runs, a delta,
// line ends and the end of the bitmap.
std::vector<std::uint8_t> RleBmp(int bits, const std::vector<std::uint8_t>& stream) {
  // The pixel stream starts after the 14-byte file header, the 40-byte info header and 16
  // four-byte palette entries, which is 118 bytes.
  const std::uint32_t offBits = 14 + 40 + 4 * 16;
  std::vector<std::uint8_t> f = {'B', 'M'};
  // The file-size field counts the headers and the palette plus the run-length stream.
  PutLe(f, offBits + static_cast<std::uint32_t>(stream.size()), 4);
  // Both reserved 16-bit header fields are written as a single zero 32-bit value.
  PutLe(f, 0, 4);
  PutLe(f, offBits, 4);
  // Info header size, then width 6 and height 3.
  for (std::uint32_t v : {40u, 6u, 3u}) PutLe(f, v, 4);
  PutLe(f, 1, 2);
  // Bits per pixel is 8 or 4, matching the RLE8 or RLE4 compression code chosen just below.
  PutLe(f, static_cast<std::uint32_t>(bits), 2);
  // Fields in order: compression 1 (RLE8) or 2 (RLE4), compressed size equal to the stream length,
  // horizontal and vertical resolution, 16 colours used and 0 important colours.
  for (std::uint32_t v :
       {bits == 8 ? 1u : 2u, static_cast<std::uint32_t>(stream.size()), 2835u, 2835u, 16u, 0u})
    PutLe(f, v, 4);
  // Entry i is i × 0x0F0B07, written little-endian. For example, i = 2 gives 0x1E160E, stored as
  // bytes 0E 16 1E 00. Even i = 15 still fits in 24 bits, so the fourth byte is always zero.
  for (std::uint32_t i = 0; i < 16; ++i) PutLe(f, i * 0x0F0B07u, 4);
  f.insert(f.end(), stream.begin(), stream.end());
  return f;
}

// CMYK as print tools write it: plain ink, or Adobe's inverted form in YCCK.
std::vector<std::uint8_t> CmykJpeg(J_COLOR_SPACE stored, bool adobeMarker) {
  // libjpeg compresses a 10 × 7 four-channel image into a memory buffer. jpeg_set_defaults reads
  // in_color_space, so the input fields must be set before it is called. jpeg_set_colorspace then
  // overrides the stored colour space that the defaults picked.
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates buffer and fills in size as it compresses. After finishing, the bytes
  // are copied into a vector and the buffer is released with std::free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 10;
  info.image_height = 7;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  // Only the YCCK call asks for the Adobe marker; the plain CMYK file is written without one.
  info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(10 * 4);
  while (info.next_scanline < info.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<std::uint8_t>(i * 23 + info.next_scanline * 41);
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

// Writes the option byte first, then the image bytes. The result is true only if the open, the
// full write and the close all succeed. The close is checked because buffered write errors can
// surface there.
bool Write(const std::string& dir, const std::string& name, std::uint8_t mode,
           const std::vector<std::uint8_t>& file) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  std::fputc(mode, f);
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Returns 2 when no folder is given, and 1 at the first seed that cannot be saved or written.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  struct Seed {
    const char* name;
    gpu::ImageFileFormat format;
    gpu::Image image;
  };
  // A face count of 6 makes the cube-map seeds; every other entry has a single face.
  Seed seeds[] = {
      {"dds_2d.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::A8R8G8B8, 8, 4, 0, 1)},
      {"dds_565.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::R5G6B5, 5, 3, 0, 1)},
      {"dds_cube.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::X8R8G8B8, 4, 4, 0, 6)},
      {"dds_dxt1.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::Dxt1, 8, 8, 0, 1)},
      {"dds_dxt3_cube.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::Dxt3, 4, 4, 0, 6)},
      {"dds_dxt5.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::Dxt5, 12, 4, 0, 1)},
      {"dds_r16f.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::R16F, 4, 4, 1, 1)},
      {"dds_l8.dds", gpu::ImageFileFormat::Dds, Pattern(gpu::Format::L8, 4, 2, 0, 1)},
      {"alpha.png", gpu::ImageFileFormat::Png, Pattern(gpu::Format::A8R8G8B8, 6, 5, 1, 1)},
      {"opaque.png", gpu::ImageFileFormat::Png, Pattern(gpu::Format::X8R8G8B8, 5, 3, 1, 1)},
      {"image.bmp", gpu::ImageFileFormat::Bmp, Pattern(gpu::Format::X8R8G8B8, 5, 3, 1, 1)},
      {"alpha.bmp", gpu::ImageFileFormat::Bmp, Pattern(gpu::Format::A8R8G8B8, 3, 3, 1, 1)},
      {"image.dib", gpu::ImageFileFormat::Dib, Pattern(gpu::Format::X8R8G8B8, 4, 2, 1, 1)},
      {"image.tga", gpu::ImageFileFormat::Tga, Pattern(gpu::Format::A8R8G8B8, 7, 2, 1, 1)},
      {"image.hdr", gpu::ImageFileFormat::Hdr, Pattern(gpu::Format::A32B32G32R32F, 4, 4, 1, 1)},
      {"image.jpg", gpu::ImageFileFormat::Jpg, Pattern(gpu::Format::X8R8G8B8, 9, 9, 1, 1)},
      {"image.ppm", gpu::ImageFileFormat::Ppm, Pattern(gpu::Format::X8R8G8B8, 3, 2, 1, 1)},
      {"image.pfm", gpu::ImageFileFormat::Pfm, Pattern(gpu::Format::A32B32G32R32F, 3, 2, 1, 1)},
  };
  // The option byte advances by 37 per seed, wrapping at 256. Because 37 is odd, the first 256
  // seeds all get different bytes, so the 22 written here are distinct.
  std::uint8_t mode = 0;
  for (const Seed& s : seeds) {
    std::vector<std::uint8_t> file;
    // Encodes through the library's own saver, so these seeds are whatever SaveImageToMemory
    // produces for each format.
    if (gpu::Failed(gpu::SaveImageToMemory(file, s.format, s.image)) ||
        !Write(dir, s.name, mode, file)) {
      std::fprintf(stderr, "cannot write seed %s\n", s.name);
      return 1;
    }
    mode = static_cast<std::uint8_t>(mode + 37);
  }
  // These files are assembled by hand rather than by SaveImageToMemory. The option byte carries on
  // from where the first loop stopped.
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } made[] = {
      {"rle8.bmp", RleBmp(8, {2, 1, 0, 3, 6, 7, 8, 0, 0, 2, 0, 1, 1, 9, 0, 0, 6, 3, 0, 1})},
      {"rle4.bmp",
       RleBmp(4, {6, 0x12, 0, 0, 0, 5, 0x56, 0x78, 0x90, 0, 0, 2, 0, 1, 1, 0xAB, 0, 1})},
      {"cmyk.jpg", CmykJpeg(JCS_CMYK, false)},
      {"adobe_ycck.jpg", CmykJpeg(JCS_YCCK, true)},
  };
  for (const auto& m : made) {
    if (!Write(dir, m.name, mode, m.file)) {
      std::fprintf(stderr, "cannot write seed %s\n", m.name);
      return 1;
    }
    mode = static_cast<std::uint8_t>(mode + 37);
  }
  return 0;
}
