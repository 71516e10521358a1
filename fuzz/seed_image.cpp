// Writes small valid images (DDS 2D, cube and DXT, PNG, BMP, DIB, TGA, HDR, JPG, PPM, PFM) into
// the folder argv[1], each behind the option byte the image harness reads first.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gpu/Image.h"

namespace {

gpu::Image Pattern(gpu::Format format, std::uint32_t w, std::uint32_t h, std::uint32_t levels,
                   std::uint32_t faces) {
  gpu::Image image = *gpu::Image::Create(format, w, h, levels, faces);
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

bool Write(const std::string& dir, const std::string& name, std::uint8_t mode,
           const std::vector<std::uint8_t>& file) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  std::fputc(mode, f);
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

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
  std::uint8_t mode = 0;
  for (const Seed& s : seeds) {
    std::vector<std::uint8_t> file;
    if (gpu::Failed(gpu::SaveImageToMemory(file, s.format, s.image)) ||
        !Write(dir, s.name, mode, file)) {
      std::fprintf(stderr, "cannot write seed %s\n", s.name);
      return 1;
    }
    mode = static_cast<std::uint8_t>(mode + 37);
  }
  return 0;
}
