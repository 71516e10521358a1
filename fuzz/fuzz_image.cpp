// Image files from untrusted bytes. The first byte picks the creation options; the rest is the
// file: the DDS reader, the information query and the sniffing loader (2D and cube), and a save of
// whatever loads. Everything must fail cleanly or succeed within the size caps; run-length BMPs
// load exactly when their information reads.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gpu/Dds.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/ImageBmp.h"

namespace {

gpu::ImageLoadOptions Options(std::uint8_t mode) {
  static constexpr std::uint32_t kSizes[] = {gpu::kImageDefault, gpu::kImageDefaultNonPow2, 7, 32};
  static constexpr gpu::Format kFormats[] = {
      gpu::Format::Unknown, gpu::Format::A8R8G8B8, gpu::Format::Dxt5, gpu::Format::R16F,
      gpu::Format::L8,      gpu::Format::A8,       gpu::Format::Dxt1, gpu::Format::A32B32G32R32F};
  static constexpr gpu::ImageFilter kFilters[] = {gpu::ImageFilter::None, gpu::ImageFilter::Default,
                                                  gpu::ImageFilter::Point,
                                                  gpu::ImageFilter::Linear};
  gpu::ImageLoadOptions o;
  o.width = o.height = kSizes[mode & 3];
  o.format = kFormats[(mode >> 2) & 7];
  o.filter = kFilters[(mode >> 5) & 3];
  o.mipLevels = (mode & 0x80) ? 1 : 0;
  o.colorKey = (mode & 0x10) ? 0xFF000000u : 0;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::span<const std::uint8_t> file(data + 1, size - 1);

  if (const auto dds = gpu::ReadDds(file)) {
    const auto info = gpu::ReadDdsInfo(file);
    if (!info || info->width != dds->width() || info->mipLevels != dds->levels()) __builtin_trap();
  }
  const auto info = gpu::GetImageInfo(file);
  if (info &&
      (info->width == 0 || info->width > gpu::kMaxImageSide || info->height > gpu::kMaxImageSide))
    __builtin_trap();

  // Large pictures only cost decoding time and memory (the size caps are checked above); they
  // would slow the search to a few runs a second and push the process past the fuzzer's RSS limit.
  if (info && std::uint64_t{info->width} * info->height > (1u << 20)) return 0;

  const gpu::ImageLoadOptions options = Options(mode);
  gpu::Image image;
  gpu::ImageInfo loaded;
  const bool ok = gpu::Succeeded(gpu::LoadImage(file, options, image, &loaded));
  // Run-length BMPs are walked by both calls: they refuse alike.
  if (gpu::IsRleBmp(file) && ok != info.has_value()) __builtin_trap();
  if (ok) {
    if (image.empty() || !info || loaded.width != info->width) __builtin_trap();
    if (image.width() <= 64 && image.height() <= 64) {
      std::vector<std::uint8_t> out;
      gpu::SaveImageToMemory(out, static_cast<gpu::ImageFileFormat>(mode % 9), image);
    }
  }
  if (gpu::Succeeded(gpu::LoadCubeImage(file, options, image)) && !image.isCube()) __builtin_trap();
  return 0;
}
