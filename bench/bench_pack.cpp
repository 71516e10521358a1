// Pack entry loading (read, decrypt, inflate) against zlib's own uncompress of the same streams in
// memory, with libdeflate's in-memory inflate beside it as the ceiling of the decoder the pack
// uses: once over the game's own pack (what loading costs in practice) and once over one large
// literal-heavy stream (the decoder's worst case). Also opening a pack of 10,000 entries against
// reading its table bytes in one go. Prints the ratios after the runs.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "bench/bench_main.h"
#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "tools/vzpack/VzPackWriter.h"

namespace {

// The key of the packs this program writes; the shipped pack uses VZ_PACK_KEY instead.
const std::string kKey = "Vz8PkKey";
// 86 << 20 is 90,177,536 bytes, a multiple of 8, so PoorlyCompressible fills every byte.
constexpr std::size_t kBigContent = 86u << 20;  // ~64 MiB once deflated
// Spread over the 10 folders of TWidePack, 1,000 entries each.
constexpr int kOpenEntries = 10000;

std::string TempFile(const std::string& Name) {
  // The process id in the name keeps concurrent runs from writing the same temporary file.
  return (std::filesystem::temp_directory_path() /
          ("vz_bench_" + std::to_string(::getpid()) + "_" + Name))
      .string();
}

// Six bits of entropy per byte: deflate keeps about three quarters of it.
std::vector<std::uint8_t> PoorlyCompressible(std::size_t Size) {
  // A fixed seed gives the same content, and so the same deflated size, on every run.
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> b(Size);
  // Each 64-bit draw fills 8 bytes from 48 of its bits; a tail of fewer than 8 bytes would stay
  // zero.
  for (std::size_t i = 0; i + 8 <= Size; i += 8) {
    std::uint64_t r = rng();
    for (int k = 0; k < 8; ++k, r >>= 6) b[i + k] = static_cast<std::uint8_t>('0' + (r & 63));
  }
  return b;
}

// Writes the pack file when constructed and deletes it when destroyed; for the static in BigPack,
// that is at program exit.
struct TBigPack {
  std::string File = TempFile("big.vzpk");
  std::vector<std::uint8_t> Deflated;  // the entry's zlib stream, decrypted, in memory
  std::uint32_t OriginalSize = 0;

  TBigPack() {
    const auto content = PoorlyCompressible(kBigContent);
    auto entry = vzpack::MakeEntry("Big", content, true, true, kKey, 6);
    // OriginalSize and Stored are read before entry is moved into WritePackFile below; after the
    // move they can no longer be relied on.
    OriginalSize = entry.OriginalSize;
    Deflated = entry.Stored;
    // The stored bytes are XORed with the key; XORing again with the same key restores the zlib
    // stream, which the zlib and libdeflate benchmarks decode directly.
    vzpack::XorWithKey(Deflated, kKey);
    vzpack::WritePackFile(File, {{"Data", {std::move(entry)}}});
  }
  ~TBigPack() { std::filesystem::remove(File); }
};

// The compressed entries of the game's pack, and each one's zlib stream decrypted in memory.
struct TShippedPack {
  TVzPack Pack;
  std::vector<PVzPackFile> Entries;
  std::vector<std::vector<std::uint8_t>> Streams;
  std::uint64_t ContentBytes = 0;
  std::uint64_t StoredBytes = 0;

  TShippedPack() {
    Pack.SetKey(VZ_PACK_KEY);
    Pack.OpenPack(VZ_DATA_PACK);
    std::ifstream in(VZ_DATA_PACK, std::ios::binary);
    // The whole file is read into memory, so each entry's stored bytes can be copied out by
    // offset.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // If the pack does not open, or the file is shorter than a header, Entries stays empty and
    // BM_ShippedPackLoad reports the pack missing or empty.
    if (!Pack.IsOpen() || bytes.size() < VzPackHeaderSize) return;
    std::uint32_t dataPos = 0;
    // Header bytes 13 to 16 are read as a little-endian 32-bit value, the base that each entry's
    // DataPos is added to; bytes 10 02 00 00 give 0x210, which is 528.
    for (int i = 3; i >= 0; --i) dataPos = dataPos << 8 | bytes[13 + i];
    for (int f = 0; f < Pack.FolderCount(); ++f)
      for (const auto& file : Pack.Folders(f)->Files) {
        // The sum is 64-bit, so adding DataLength in the bounds check below cannot wrap.
        const std::uint64_t at = std::uint64_t(dataPos) + file->DataPos;
        // Entries stored without compression, and any whose bytes run past the file end, are left
        // out of every shipped benchmark.
        if (!file->Compressed || at + file->DataLength > bytes.size()) continue;
        std::vector<std::uint8_t> stream(bytes.begin() + at, bytes.begin() + at + file->DataLength);
        if (file->Encrypted) vzpack::XorWithKey(stream, VZ_PACK_KEY);
        Entries.push_back(file.get());
        // Entries and Streams are filled together, so index i names one entry in both; the zlib
        // and libdeflate bodies depend on that pairing.
        Streams.push_back(std::move(stream));
        ContentBytes += file->OriginalSize;
        StoredBytes += file->DataLength;
      }
  }
};

struct TWidePack {
  std::string File = TempFile("wide.vzpk");
  std::uint32_t TableBytes = 0;

  TWidePack() {
    std::vector<vzpack::TFolder> folders(10);
    for (int i = 0; i < kOpenEntries; ++i) {
      // Entry i goes to folder i % 10, so each folder gets 1,000 entries; its name is set once per
      // entry, always to the same value.
      auto& folder = folders[i % folders.size()];
      folder.Name = "Folder" + std::to_string(i % folders.size());
      // 64 bytes, all equal to the low byte of i.
      const std::vector<std::uint8_t> content(64, static_cast<std::uint8_t>(i));
      folder.Entries.push_back(
          vzpack::MakeEntry("Texture" + std::to_string(i), content, true, true, kKey));
    }
    // The size of the serialised tables, which is the amount BM_PackTableReadLimit reads in one
    // call.
    TableBytes = static_cast<std::uint32_t>(vzpack::PackTables(folders).size());
    vzpack::WritePackFile(File, folders);
  }
  ~TWidePack() { std::filesystem::remove(File); }
};

// Each pack is built on the first call; PrintResults calls these only inside branches that have a
// recorded time, so the summary never builds a file for a benchmark that was filtered out.
TBigPack& BigPack() {
  static TBigPack pack;
  return pack;
}

TShippedPack& ShippedPack() {
  static TShippedPack pack;
  return pack;
}

TWidePack& WidePack() {
  static TWidePack pack;
  return pack;
}

void BM_ShippedPackLoad(benchmark::State& State) {
  auto& shipped = ShippedPack();
  // Flagged before the loop, so the timed loop does not run.
  if (shipped.Entries.empty()) State.SkipWithError("the game pack is missing or empty");
  for (auto _ : State) {
    for (const PVzPackFile file : shipped.Entries) {
      const std::uint8_t* data = nullptr;
      std::uint32_t size = 0;
      shipped.Pack.GetFileData(file, data, size);
      if (!data) State.SkipWithError("entry failed to load");
      benchmark::DoNotOptimize(data);
      // Each entry is unloaded right after its data is taken, so every pass requests every entry
      // again.
      shipped.Pack.UnLoadFile(file);
    }
  }
  // Bytes count the content, not the stored size, in all three shipped benchmarks, so their MiB/s
  // figures compare directly.
  State.SetBytesProcessed(std::int64_t(State.iterations() * shipped.ContentBytes));
}

void BM_ShippedZlibUncompress(benchmark::State& State) {
  const auto& shipped = ShippedPack();
  std::vector<std::vector<std::uint8_t>> outs;
  // One output buffer per entry, sized to its original size and allocated before timing starts.
  for (const PVzPackFile file : shipped.Entries) outs.emplace_back(file->OriginalSize);
  for (auto _ : State) {
    for (std::size_t i = 0; i < outs.size(); ++i) {
      // Reset on every call: uncompress takes the capacity in size and overwrites it with the
      // length it produced.
      uLongf size = static_cast<uLongf>(outs[i].size());
      if (uncompress(outs[i].data(), &size, shipped.Streams[i].data(),
                     static_cast<uLong>(shipped.Streams[i].size())) != Z_OK)
        State.SkipWithError("uncompress failed");
      benchmark::DoNotOptimize(outs[i].data());
    }
  }
  State.SetBytesProcessed(std::int64_t(State.iterations() * shipped.ContentBytes));
}

void BM_ShippedLibdeflate(benchmark::State& State) {
  const auto& shipped = ShippedPack();
  std::vector<std::vector<std::uint8_t>> outs;
  for (const PVzPackFile file : shipped.Entries) outs.emplace_back(file->OriginalSize);
  // One decompressor serves all passes, so allocating it is not timed.
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : State) {
    for (std::size_t i = 0; i < outs.size(); ++i) {
      // With a null actual-size pointer, libdeflate succeeds only if the output fills the buffer
      // exactly, so a wrong OriginalSize shows up as a failure.
      if (libdeflate_zlib_decompress(decompressor, shipped.Streams[i].data(),
                                     shipped.Streams[i].size(), outs[i].data(), outs[i].size(),
                                     nullptr) != LIBDEFLATE_SUCCESS)
        State.SkipWithError("libdeflate failed");
      benchmark::DoNotOptimize(outs[i].data());
    }
  }
  libdeflate_free_decompressor(decompressor);
  State.SetBytesProcessed(std::int64_t(State.iterations() * shipped.ContentBytes));
}

void BM_PackEntryLoad(benchmark::State& State) {
  TVzPack pack;
  pack.SetKey(kKey);
  // Opened once, outside the loop; "Data" and "Big" are the folder and entry names that TBigPack
  // wrote.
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
  // Throughput counts the content per pass, the same measure used by the two benchmarks below.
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
  // Every pass opens and closes the file, so each time covers one full open; 10 folders is what
  // TWidePack wrote.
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
    // The file is opened each pass, like the open it bounds, and the table byte count is read from
    // its start in one ReadBuffer.
    TVzFileStream in(WidePack().File, TVzFileMode::fmOpenRead);
    in.ReadBuffer(tables.data(), static_cast<std::int64_t>(tables.size()));
    benchmark::DoNotOptimize(tables.data());
  }
}

BENCHMARK(BM_ShippedPackLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_ShippedZlibUncompress)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_ShippedLibdeflate)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PackEntryLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ZlibUncompressLimit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_LibdeflateCeiling)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_PackOpen10k)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_PackTableReadLimit)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Load, peer and ceiling times in seconds; MiB the content they made.
void PrintLoadRatios(double Load, double Zlib, double Ceiling, double MiB, const char* Goal) {
  std::printf("    pack load        %8.2f ms  %7.1f MiB/s\n", Load * 1e3, MiB / Load);
  std::printf("    zlib uncompress  %8.2f ms  %7.1f MiB/s  (peer)\n", Zlib * 1e3, MiB / Zlib);
  std::printf("    throughput ratio load/zlib = %.3f%s\n", Zlib / Load, Goal);
  // Zero when the libdeflate row gave no time, and then this line is skipped.
  if (Ceiling > 0)
    std::printf(
        "    libdeflate alone %8.2f ms  %7.1f MiB/s: its ratio to zlib %.3f, the load's share of "
        "it %.3f\n",
        Ceiling * 1e3, MiB / Ceiling, Zlib / Ceiling, Ceiling / Load);
}

void PrintResults(const TVzBenchReporter& Reporter) {
  const double shippedLoad = Reporter.Best("BM_ShippedPackLoad");
  const double shippedZlib = Reporter.Best("BM_ShippedZlibUncompress");
  const double load = Reporter.Best("BM_PackEntryLoad");
  const double limit = Reporter.Best("BM_ZlibUncompressLimit");
  const double ceiling = Reporter.Best("BM_LibdeflateCeiling");
  const double open = Reporter.Best("BM_PackOpen10k");
  const double tables = Reporter.Best("BM_PackTableReadLimit");
  std::printf("\nPack results (fastest repetition, CPU time)\n");
  // Each section needs both its load time and its zlib time; a section missing either one is not
  // printed.
  if (shippedLoad > 0 && shippedZlib > 0) {
    const auto& shipped = ShippedPack();
    std::printf(
        "  the game's pack, every compressed entry: %zu entries, %.2f MiB content from %.2f MiB "
        "stored\n",
        shipped.Entries.size(), shipped.ContentBytes / 1048576.0, shipped.StoredBytes / 1048576.0);
    PrintLoadRatios(shippedLoad, shippedZlib, Reporter.Best("BM_ShippedLibdeflate"),
                    shipped.ContentBytes / 1048576.0, "  (goal >= 1.5)");
  }
  if (load > 0 && limit > 0) {
    std::printf(
        "  one literal-heavy entry (6 bits per byte, few matches: the decoder's worst case): "
        "%.1f MiB content from %.1f MiB stored\n",
        BigPack().OriginalSize / 1048576.0, BigPack().Deflated.size() / 1048576.0);
    PrintLoadRatios(load, limit, ceiling, BigPack().OriginalSize / 1048576.0, "");
  }
  if (open > 0) {
    // Per entry is the open time over 10,000: 2,000 us per open gives 0.200 us per entry.
    std::printf("  open of %d entries: %.1f us per open, %.3f us per entry\n", kOpenEntries,
                open * 1e6, open * 1e6 / kOpenEntries);
    if (tables > 0)
      std::printf("    ratio table read limit/open = %.3f  (reading %u table bytes: %.1f us)\n",
                  tables / open, WidePack().TableBytes, tables * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) { return VzBenchMain(argc, argv, PrintResults); }
