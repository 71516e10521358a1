// Image loads against their decoders, in one run on pictures made here (gradients with layered
// noise, so they compress as photos do): the load the engine's textures make (gpu::LoadImage with
// the texture loader's options: a power-of-two A8R8G8B8 image, the picture unscaled in its top-left
// corner, one level) of a 2048 × 2048 PNG and of a 1600 × 1200 JPEG, against stb_image and
// libjpeg-turbo decoding the same files into their own channel layout. Also the peak heap growth
// of each load (every malloc of the process counted, decoders included) against the bytes of the
// 32-bit image it returns. Prints the ratios with their goals: load ≤ 1.3 × decoder, peak < 2.5 ×.
// For comparison, without goals: the whole texture load (TVzTexture2D::LoadFromBuffer on a headless
// device: the image load, the device texture and the box-filtered mip chain).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_core.h"
#include "bench/bench_main.h"
#include "engine/graphics/VzTextures.h"
#include "platform/gpu/Image.h"

// ---- Heap accounting: every allocation of the process, by its usable size ---------------------

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};

void Grow(void* p) {
  if (p == nullptr) return;
  const std::int64_t now = gLive.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                           static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
void Shrink(void* p) {
  if (p != nullptr) gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  void* p = __libc_malloc(n);
  Grow(p);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  void* p = __libc_calloc(n, size);
  Grow(p);
  return p;
}
void* realloc(void* old, std::size_t n) {
  Shrink(old);
  void* p = __libc_realloc(old, n);
  Grow(p != nullptr ? p : (n == 0 ? nullptr : old));
  return p;
}
void* memalign(std::size_t align, std::size_t n) {
  void* p = __libc_memalign(align, n);
  Grow(p);
  return p;
}
void* aligned_alloc(std::size_t align, std::size_t n) { return memalign(align, n); }
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  *out = memalign(align, n);
  return *out != nullptr ? 0 : 12;  // ENOMEM
}
void free(void* p) {
  Shrink(p);
  __libc_free(p);
}
}

namespace {

constexpr double kLoadGoal = 1.3;
constexpr double kPeakGoal = 2.5;

// ---- Pictures ---------------------------------------------------------------------------------

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  return h ^ (h >> 15);
}

// Smooth value noise in 0…1 with cells of `cell` pixels.
float ValueNoise(std::uint32_t x, std::uint32_t y, std::uint32_t cell, std::uint32_t seed) {
  const std::uint32_t cx = x / cell, cy = y / cell;
  const float fx = static_cast<float>(x % cell) / cell, fy = static_cast<float>(y % cell) / cell;
  const auto v = [&](std::uint32_t i, std::uint32_t j) {
    return static_cast<float>(Hash(cx + i, cy + j, seed) & 0xFFFF) / 65535.0f;
  };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = v(0, 0) + (v(1, 0) - v(0, 0)) * sx;
  const float bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

gpu::Image Photo(std::uint32_t w, std::uint32_t h) {
  gpu::Image image = *gpu::Image::Create(gpu::Format::X8R8G8B8, w, h);
  std::vector<gpu::Rgba> row(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float gx = static_cast<float>(x) / w, gy = static_cast<float>(y) / h;
      float c[3];
      for (std::uint32_t k = 0; k < 3; ++k) {
        const float noise = 0.5f * ValueNoise(x, y, 97, k) + 0.25f * ValueNoise(x, y, 23, k + 3) +
                            0.15f * ValueNoise(x, y, 5, k + 6);
        const float grain = static_cast<float>(Hash(x, y, k + 9) & 0xFF) / 255.0f * 0.04f;
        c[k] = std::clamp(0.35f * (k == 0   ? gx
                                   : k == 1 ? gy
                                            : 1 - gx) +
                              0.6f * noise + grain,
                          0.0f, 1.0f);
      }
      row[x] = {c[0], c[1], c[2], 1.0f};
    }
    gpu::EncodeRow(image.format(), row.data(), w, image.data(0, 0).data() + y * image.pitch(0));
  }
  return image;
}

std::vector<std::uint8_t> Encode(const gpu::Image& image, gpu::ImageFileFormat format) {
  std::vector<std::uint8_t> file;
  if (gpu::Failed(gpu::SaveImageToMemory(file, format, image))) std::abort();
  return file;
}

struct TFiles {
  std::vector<std::uint8_t> Png = Encode(Photo(2048, 2048), gpu::ImageFileFormat::Png);
  std::vector<std::uint8_t> Jpeg = Encode(Photo(1600, 1200), gpu::ImageFileFormat::Jpg);
};

const TFiles& Files() {
  static const TFiles files;
  return files;
}

// ---- The loads --------------------------------------------------------------------------------

// What the texture loader asks for: a power of two, no scaling, no mips, 32 bits.
gpu::ImageLoadOptions EngineOptions() {
  gpu::ImageLoadOptions options;
  options.width = options.height = gpu::kImageDefault;
  options.mipLevels = 1;
  options.format = gpu::Format::A8R8G8B8;
  options.filter = gpu::ImageFilter::None;
  options.mipFilter = gpu::ImageFilter::None;
  return options;
}

std::size_t EngineLoad(const std::vector<std::uint8_t>& file) {
  gpu::Image image;
  if (gpu::Failed(gpu::LoadImage(file, EngineOptions(), image))) std::abort();
  return image.allData().size();
}

void PngDecoder(const std::vector<std::uint8_t>& file) {
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 0);
  if (pixels == nullptr) std::abort();
  benchmark::DoNotOptimize(pixels[0]);
  stbi_image_free(pixels);
}

void JpegDecoder(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t{info.output_width} * info.output_components;
  std::vector<std::uint8_t> pixels(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  benchmark::DoNotOptimize(pixels.data());
}

void BM_PngEngineLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EngineLoad(Files().Png));
}
void BM_PngDecoder(benchmark::State& state) {
  for (auto _ : state) PngDecoder(Files().Png);
}
void BM_JpegEngineLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EngineLoad(Files().Jpeg));
}
void BM_JpegDecoder(benchmark::State& state) {
  for (auto _ : state) JpegDecoder(Files().Jpeg);
}
BENCHMARK(BM_PngEngineLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PngDecoder)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegEngineLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegDecoder)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Heap growth at its highest during one load, over the returned image's bytes.
double PeakRatio(const std::vector<std::uint8_t>& file) {
  const std::int64_t before = gLive.load();
  gPeak.store(before);
  const std::size_t imageBytes = EngineLoad(file);
  return static_cast<double>(gPeak.load() - before) / static_cast<double>(imageBytes);
}

// ---- Whole texture loads: image load, device texture (the GL driver's copy counted) and mips ---

struct TTextureRun {
  std::unique_ptr<TVzCore> Core = VzBenchCore();
  std::unique_ptr<TVzTexture2D> Texture;
  std::map<std::string, double> Peaks;  // heap growth of one load over its level 0 at 32 bits

  TTextureRun() {
    if (Core == nullptr) return;
    Texture = std::make_unique<TVzTexture2D>();
    Texture->SetName(u"Bench");
    Texture->Initialize(Core.get());
  }
  ~TTextureRun() {
    Texture.reset();
    VzBenchFreeCore(Core);
  }
};
TTextureRun* gTextures = nullptr;
// Kept from the run for the summary, which prints after the device is gone.
std::map<std::string, double> gTexturePeaks;

void TextureLoad(benchmark::State& state, const char* Name, const std::vector<std::uint8_t>& file,
                 int MipLevels) {
  if (gTextures == nullptr || gTextures->Texture == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  TVzTexture2D& texture = *gTextures->Texture;
  const auto load = [&] {
    if (VzResFail(texture.LoadFromBuffer(file.data(), static_cast<std::uint32_t>(file.size()),
                                         MipLevels, gpu::Format::A8R8G8B8)))
      std::abort();
  };
  texture.Release();
  const std::int64_t before = gLive.load();
  gPeak.store(before);
  load();
  gTextures->Peaks[Name] = static_cast<double>(gPeak.load() - before) /
                           (4.0 * texture.RealWidth() * static_cast<double>(texture.RealHeight()));
  for (auto _ : state) load();
}
void BM_PngTextureLoad(benchmark::State& state) {
  TextureLoad(state, "BM_PngTextureLoad", Files().Png, 1);
}
void BM_PngTextureLoadMips(benchmark::State& state) {
  TextureLoad(state, "BM_PngTextureLoadMips", Files().Png, 0);
}
void BM_JpegTextureLoad(benchmark::State& state) {
  TextureLoad(state, "BM_JpegTextureLoad", Files().Jpeg, 1);
}
void BM_JpegTextureLoadMips(benchmark::State& state) {
  TextureLoad(state, "BM_JpegTextureLoadMips", Files().Jpeg, 0);
}
BENCHMARK(BM_PngTextureLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PngTextureLoadMips)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegTextureLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegTextureLoadMips)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void PrintLoadRatio(const TVzBenchReporter& Reporter, const char* What, const char* Load,
                    const char* Decoder) {
  const double load = Reporter.Best(Load), decoder = Reporter.Best(Decoder);
  if (load <= 0 || decoder <= 0) return;
  std::printf("%-34s %6.2f x its decoder (goal <= %.1f)\n", What, load / decoder, kLoadGoal);
}

void PrintRatios(const TVzBenchReporter& Reporter) {
  PrintLoadRatio(Reporter, "Load of a 2048x2048 PNG:", "BM_PngEngineLoad", "BM_PngDecoder");
  PrintLoadRatio(Reporter, "Load of a 1600x1200 JPEG:", "BM_JpegEngineLoad", "BM_JpegDecoder");
  std::printf("%-34s %6.2f x the 32-bit image (goal < %.1f)\n",
              "Peak heap, 2048x2048 PNG load:", PeakRatio(Files().Png), kPeakGoal);
  std::printf("%-34s %6.2f x the 32-bit image (goal < %.1f)\n",
              "Peak heap, 1600x1200 JPEG load:", PeakRatio(Files().Jpeg), kPeakGoal);
  // The whole texture load for comparison: the device's copy and the mip chain come on top.
  const struct {
    const char* what;
    const char* load;
    const char* decoder;
  } textures[] = {{"Texture of the PNG, one level:", "BM_PngTextureLoad", "BM_PngDecoder"},
                  {"Texture of the PNG, all levels:", "BM_PngTextureLoadMips", "BM_PngDecoder"},
                  {"Texture of the JPEG, one level:", "BM_JpegTextureLoad", "BM_JpegDecoder"},
                  {"Texture of the JPEG, all levels:", "BM_JpegTextureLoadMips", "BM_JpegDecoder"}};
  for (const auto& t : textures) {
    const double load = Reporter.Best(t.load), decoder = Reporter.Best(t.decoder);
    const auto peak = gTexturePeaks.find(t.load);
    if (load <= 0 || decoder <= 0 || peak == gTexturePeaks.end()) continue;
    std::printf("%-34s %6.2f x its decoder, peak heap %.2f x its level 0 (for comparison)\n",
                t.what, load / decoder, peak->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return VzBenchMain(
      argc, argv,
      [] {
        Files();
        struct TKeep {
          std::unique_ptr<TTextureRun> Run = std::make_unique<TTextureRun>();
          TKeep() { gTextures = Run.get(); }
          ~TKeep() {
            gTexturePeaks = Run->Peaks;
            gTextures = nullptr;
          }
        };
        return std::make_unique<TKeep>();
      },
      PrintRatios);
}
