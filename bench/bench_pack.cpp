// Pack entry loading (read, decrypt, inflate) against zlib's own uncompress of the same stream in
// memory, with libdeflate's in-memory inflate beside it as the ceiling of the decoder the pack
// uses; and opening a pack of 10,000 entries against reading its table bytes in one go. Prints the
// ratios after the runs.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "bench/bench_main.h"
#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "tools/vzpack/VzPackWriter.h"

namespace {

const std::string kKey = "Vz8PkKey";
constexpr std::size_t kBigContent = 86u << 20;  // ~64 MiB once deflated
constexpr int kOpenEntries = 10000;

std::string TempFile(const std::string& Name) {
  return (std::filesystem::temp_directory_path() /
          ("vz_bench_" + std::to_string(::getpid()) + "_" + Name))
      .string();
}

// Six bits of entropy per byte: deflate keeps about three quarters of it.
std::vector<std::uint8_t> PoorlyCompressible(std::size_t Size) {
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> b(Size);
  for (std::size_t i = 0; i + 8 <= Size; i += 8) {
    std::uint64_t r = rng();
    for (int k = 0; k < 8; ++k, r >>= 6) b[i + k] = static_cast<std::uint8_t>('0' + (r & 63));
  }
  return b;
}

struct TBigPack {
  std::string File = TempFile("big.vzpk");
  std::vector<std::uint8_t> Deflated;  // the entry's zlib stream, decrypted, in memory
  std::uint32_t OriginalSize = 0;

  TBigPack() {
    const auto content = PoorlyCompressible(kBigContent);
    auto entry = vzpack::MakeEntry("Big", content, true, true, kKey, 6);
    OriginalSize = entry.OriginalSize;
    Deflated = entry.Stored;
    vzpack::XorWithKey(Deflated, kKey);
    vzpack::WritePackFile(File, {{"Data", {std::move(entry)}}});
  }
  ~TBigPack() { std::filesystem::remove(File); }
};

struct TWidePack {
  std::string File = TempFile("wide.vzpk");
  std::uint32_t TableBytes = 0;

  TWidePack() {
    std::vector<vzpack::TFolder> folders(10);
    for (int i = 0; i < kOpenEntries; ++i) {
      auto& folder = folders[i % folders.size()];
      folder.Name = "Folder" + std::to_string(i % folders.size());
      const std::vector<std::uint8_t> content(64, static_cast<std::uint8_t>(i));
      folder.Entries.push_back(
          vzpack::MakeEntry("Texture" + std::to_string(i), content, true, true, kKey));
    }
    TableBytes = static_cast<std::uint32_t>(vzpack::PackTables(folders).size());
    vzpack::WritePackFile(File, folders);
  }
  ~TWidePack() { std::filesystem::remove(File); }
};

TBigPack& BigPack() {
  static TBigPack pack;
  return pack;
}

TWidePack& WidePack() {
  static TWidePack pack;
  return pack;
}

void BM_PackEntryLoad(benchmark::State& State) {
  TVzPack pack;
  pack.SetKey(kKey);
  pack.OpenPack(BigPack().File);
  const PVzPackFile file = pack.FindFile("Data", "Big");
  for (auto _ : State) {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    pack.GetFileData(file, data, size);
    if (!data) State.SkipWithError("entry failed to load");
    benchmark::DoNotOptimize(data);
    pack.UnLoadFile(file);
  }
  State.SetBytesProcessed(std::int64_t(State.iterations()) * BigPack().OriginalSize);
}

void BM_ZlibUncompressLimit(benchmark::State& State) {
  const auto& big = BigPack();
  std::vector<std::uint8_t> out(big.OriginalSize);
  for (auto _ : State) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, big.Deflated.data(),
                   static_cast<uLong>(big.Deflated.size())) != Z_OK)
      State.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(std::int64_t(State.iterations()) * big.OriginalSize);
}

void BM_LibdeflateCeiling(benchmark::State& State) {
  const auto& big = BigPack();
  std::vector<std::uint8_t> out(big.OriginalSize);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : State) {
    if (libdeflate_zlib_decompress(decompressor, big.Deflated.data(), big.Deflated.size(),
                                   out.data(), out.size(), nullptr) != LIBDEFLATE_SUCCESS)
      State.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(decompressor);
  State.SetBytesProcessed(std::int64_t(State.iterations()) * big.OriginalSize);
}

void BM_PackOpen10k(benchmark::State& State) {
  TVzPack pack;
  for (auto _ : State) {
    pack.OpenPack(WidePack().File);
    if (pack.FolderCount() != 10) State.SkipWithError("pack failed to open");
    pack.ClosePack();
  }
  State.counters["entries"] = kOpenEntries;
}

void BM_PackTableReadLimit(benchmark::State& State) {
  std::vector<std::uint8_t> tables(WidePack().TableBytes);
  for (auto _ : State) {
    TVzFileStream in(WidePack().File, TVzFileMode::fmOpenRead);
    in.ReadBuffer(tables.data(), static_cast<std::int64_t>(tables.size()));
    benchmark::DoNotOptimize(tables.data());
  }
}

BENCHMARK(BM_PackEntryLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ZlibUncompressLimit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_LibdeflateCeiling)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_PackOpen10k)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_PackTableReadLimit)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void PrintResults(const TVzBenchReporter& Reporter) {
  const double load = Reporter.Best("BM_PackEntryLoad");
  const double limit = Reporter.Best("BM_ZlibUncompressLimit");
  const double ceiling = Reporter.Best("BM_LibdeflateCeiling");
  const double open = Reporter.Best("BM_PackOpen10k");
  const double tables = Reporter.Best("BM_PackTableReadLimit");
  std::printf("\nPack results (fastest repetition, CPU time)\n");
  if (load > 0 && limit > 0) {
    const double mib = BigPack().OriginalSize / 1048576.0;
    std::printf("  entry load: %.1f MiB content from %.1f MiB stored (compressed, encrypted)\n",
                mib, BigPack().Deflated.size() / 1048576.0);
    std::printf("    pack load        %8.1f ms  %7.1f MiB/s\n", load * 1e3, mib / load);
    std::printf("    zlib uncompress  %8.1f ms  %7.1f MiB/s  (peer)\n", limit * 1e3, mib / limit);
    std::printf("    throughput ratio load/zlib = %.3f  (goal >= 1.5)\n", limit / load);
    if (ceiling > 0)
      std::printf(
          "    libdeflate alone %8.1f ms  %7.1f MiB/s: its ratio to zlib %.3f, the load's "
          "share of it %.3f\n",
          ceiling * 1e3, mib / ceiling, limit / ceiling, ceiling / load);
  }
  if (open > 0) {
    std::printf("  open of %d entries: %.1f us per open, %.3f us per entry\n", kOpenEntries,
                open * 1e6, open * 1e6 / kOpenEntries);
    if (tables > 0)
      std::printf("    ratio table read limit/open = %.3f  (reading %u table bytes: %.1f us)\n",
                  tables / open, WidePack().TableBytes, tables * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) { return VzBenchMain(argc, argv, PrintResults); }
