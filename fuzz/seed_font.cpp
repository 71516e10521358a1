// Writes starting inputs for fuzz_font: well-formed font files with BMP and PNG images, one with
// a lying image size, and foreign ones.
#include <string>
#include <vector>

#include "engine/graphics/VzBitmap.h"
#include "engine/render/VzFont.h"
#include "fuzz/seed_folder.h"
#include "platform/gpu/Image.h"
#include "tools/vzfont/VzFontWriter.h"

namespace {

// Builds a header that carries the expected tag and version, with DataSize given by the caller.
TVzFontFile Header(std::int64_t DataSize) {
  TVzFontFile header;
  for (int i = 0; i < 4; ++i) header.Definition[i] = TVzFontFile::kDefinition[i];
  header.Version = TVzFontFile::kVersion;
  header.FontFace = "Seed";
  header.FontSize = 8;
  // Two bytes per character code: the first cycles through 0 to 8 (code 10 gives 1), the second is
  // always 8.
  for (int c = 0; c < 256; ++c) {
    header.Chars[2 * c] = static_cast<std::uint8_t>(c % 9);
    header.Chars[2 * c + 1] = 8;
  }
  header.DataSize = DataSize;
  return header;
}

// Converts the bitmap to an A8R8G8B8 image and saves it as PNG; returns an empty vector when the
// image cannot be created.
std::vector<std::uint8_t> Png(const TVzBitmap& Picture) {
  std::vector<std::uint8_t> out;
  auto image =
      gpu::Image::Create(gpu::Format::A8R8G8B8, static_cast<std::uint32_t>(Picture.Width()),
                         static_cast<std::uint32_t>(Picture.Height()));
  if (!image) return out;
  std::span<std::uint8_t> bytes = image->data(0, 0);
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x) {
      const TVzColor p = Picture.Pixel(x, y);
      // Rows advance by the image's pitch, not by width times 4, so any padding at the end of a
      // row is skipped.
      std::uint8_t* at = bytes.data() + y * image->pitch(0) + x * 4;
      at[0] = p.b, at[1] = p.g, at[2] = p.r, at[3] = p.a;
    }
  gpu::SaveImageToMemory(out, gpu::ImageFileFormat::Png, *image);
  return out;
}

void Seed(const std::string& Dir, const char* Name, const TVzFontFile& Header,
          const std::vector<std::uint8_t>& Image) {
  VzWriteFontFile(Dir + "/" + Name, Header, Image);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  // A 32 by 32 transparent white picture with an opaque diagonal.
  TVzBitmap grid(32, 32, {255, 255, 255, 0});
  for (int i = 0; i < 32; ++i) grid.SetPixel(i, i, {255, 255, 255, 255});
  const std::vector<std::uint8_t> bmp = grid.SaveToBmp();
  const std::vector<std::uint8_t> png = Png(grid);
  Seed(dir, "bmp.vzf", Header(static_cast<std::int64_t>(bmp.size())), bmp);
  Seed(dir, "png.vzf", Header(static_cast<std::int64_t>(png.size())), png);
  // Claims 0x7FFFFFFF bytes of image but carries only the small PNG.
  Seed(dir, "lying-size.vzf", Header(0x7FFFFFFF), png);
  // Zero declared bytes and no image data at all.
  Seed(dir, "empty-image.vzf", Header(0), {});
  TVzFontFile foreign = Header(static_cast<std::int64_t>(png.size()));
  // A correct file in every field except its version.
  foreign.Version = 0x00010001;
  Seed(dir, "version.vzf", foreign, png);
  return 0;
}
