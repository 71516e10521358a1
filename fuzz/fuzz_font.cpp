// Font files from untrusted bytes: the whole input is the file, one zlib stream read through the
// binary reader. The header, the metrics and the image size must fail with grFail or the stream
// error; an image that gets through is decoded as the 2D texture loader would take it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/data/VzFileRW.h"
#include "engine/data/VzStream.h"
#include "engine/render/VzFont.h"
#include "platform/gpu/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TVzFontFile header;
  std::vector<std::uint8_t> image;
  try {
    TVzFileRW reader;
    reader.OpenRead(
        std::make_unique<TVzMemoryStream>(std::vector<std::uint8_t>(data, data + size)));
    reader.SetCompression(true);
    if (VzResFail(VzReadFontFile(reader, header, image))) return 0;
  } catch (const EVzStreamError&) {
    return 0;
  }
  if (header.DataSize < 0 || static_cast<std::uint64_t>(header.DataSize) != image.size())
    __builtin_trap();

  gpu::ImageLoadOptions options;
  options.mipLevels = 1;
  gpu::Image decoded;
  gpu::ImageInfo info;
  if (gpu::Succeeded(gpu::LoadImage(image, options, decoded, &info))) {
    if (decoded.empty() || info.width == 0 || info.height == 0) __builtin_trap();
  }
  return 0;
}
