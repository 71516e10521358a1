// vzfont: writes a font file from a system face.
//   vzfont <face> <point size> <output file>
// The image is a PNG of the 16 × 16 cell grid, white with the glyph coverage in alpha.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/graphics/VzBitmap.h"
#include "engine/render/VzFont.h"
#include "platform/gpu/Image.h"
#include "tools/vzfont/VzFontWriter.h"

namespace {

// Upper limit on the font image's width and height, passed as both limits to the grid renderer.
constexpr int kMaxSide = 2048;

int Usage() {
  std::fprintf(stderr, "usage: vzfont <face> <point size> <output file>\n");
  // Exit code 2 marks wrong usage; every other failure returns 1.
  return 2;
}

bool ParseSize(const char* Text, int& Size) {
  char* end = nullptr;
  const long value = std::strtol(Text, &end, 10);
  // The whole argument must be a decimal number from 1 to 1000. "12pt", "" and "0" are all
  // rejected.
  if (end == Text || *end != '\0' || value < 1 || value > 1000) return false;
  Size = static_cast<int>(value);
  return true;
}

bool EncodePng(const TVzBitmap& Picture, std::vector<std::uint8_t>& Png) {
  std::optional<gpu::Image> image =
      gpu::Image::Create(gpu::Format::A8R8G8B8, static_cast<std::uint32_t>(Picture.Width()),
                         static_cast<std::uint32_t>(Picture.Height()));
  if (!image) return false;
  const std::span<std::uint8_t> bytes = image->data(0, 0);
  const std::size_t pitch = image->pitch(0);
  const std::size_t rowBytes = static_cast<std::size_t>(Picture.Width()) * sizeof(TVzColor);
  // Copies row by row because the image's pitch can be wider than a row of pixels. The bitmap's
  // rows are tightly packed.
  for (int y = 0; y < Picture.Height(); ++y)
    std::memcpy(bytes.data() + y * pitch,
                Picture.Pixels().data() + static_cast<std::size_t>(y) * Picture.Width(), rowBytes);
  return gpu::Succeeded(gpu::SaveImageToMemory(Png, gpu::ImageFileFormat::Png, *image));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string face = argv[1];
  int size = 0;
  if (face.empty() || !ParseSize(argv[2], size)) return Usage();
  const std::string output = argv[3];

  TVzFontGrid grid;
  if (!VzRenderFontGrid(face, size, kMaxSide, kMaxSide, grid)) {
    // A line height of 0 separates a face that was never found from one that was found but whose
    // cells exceed kMaxSide.
    if (grid.LineHeight == 0)
      std::fprintf(stderr, "vzfont: no face found for \"%s\"\n", face.c_str());
    else
      std::fprintf(stderr,
                   "vzfont: size %d is too large: a line of %d pixels does not fit the cells of "
                   "the font texture\n",
                   size, grid.LineHeight);
    return 1;
  }
  TVzFontFile header;
  if (!VzFontFileHeader(face, size, grid, header)) {
    std::fprintf(stderr, "vzfont: size %d is too large for a font file (metrics above 255)\n",
                 size);
    return 1;
  }
  std::vector<std::uint8_t> png;
  if (!EncodePng(grid.Picture, png)) {
    std::fprintf(stderr, "vzfont: the image could not be encoded\n");
    return 1;
  }
  // The header records the encoded size of the PNG, so DataSize has to be set after encoding and
  // before the header is written.
  header.DataSize = static_cast<std::int64_t>(png.size());
  // The writer reports open and stream failures by throwing, so they are caught and turned into
  // exit code 1.
  try {
    VzWriteFontFile(output, header, png);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vzfont: %s\n", e.what());
    return 1;
  }
  std::printf("%s: %s %d, cells %dx%d, image %dx%d\n", output.c_str(), face.c_str(), size,
              grid.CellWidth, grid.CellHeight, grid.Picture.Width(), grid.Picture.Height());
  return 0;
}
