// Writes starting inputs for fuzz_filerw: an operation count, the operation codes of that harness,
// then a file made by the writer itself.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/VzFileRW.h"
#include "fuzz/seed_folder.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// Sizes the buffer from the stream's Size and reads it all in a single call.
TBytes ReadAll(const std::string& path) {
  TVzFileStream file(path, TVzFileMode::fmOpenRead);
  TBytes bytes(static_cast<std::size_t>(file.Size()));
  file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// Writes the file through the real writer into a scratch file, then builds the seed as one count
// byte, the operation codes and that file's bytes.
void WriteSeed(const std::string& dir, const std::string& name, const TBytes& ops,
               void (*write)(TVzFileRW&)) {
  const std::string scratch = dir + "/" + name + ".tmp";
  {
    // The inner scope ends the writer's life before ReadAll opens the same path.
    TVzFileRW rw;
    rw.OpenWrite(scratch);
    write(rw);
  }
  // The count byte is the number of codes, e.g. 10 for "compressed", which is below fuzz_filerw's
  // cap of 64, so every code is run.
  TBytes seed = {static_cast<std::uint8_t>(ops.size())};
  seed.insert(seed.end(), ops.begin(), ops.end());
  const TBytes file = ReadAll(scratch);
  seed.insert(seed.end(), file.begin(), file.end());
  std::remove(scratch.c_str());
  TVzFileStream out(dir + "/" + name, TVzFileMode::fmCreate);
  out.WriteBuffer(seed.data(), static_cast<std::int64_t>(seed.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  // Operation codes as numbered by fuzz_filerw.cpp.
  WriteSeed(dir, "scalars", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20}, [](TVzFileRW& rw) {
    // The values are written in the order of the codes: bool, the integers, the two floats, then
    // the colour for code 20.
    rw.Write(true);
    rw.Write(std::uint8_t{200});
    rw.Write(std::int8_t{-3});
    rw.Write(std::uint16_t{60000});
    rw.Write(std::int16_t{-300});
    rw.Write(std::uint32_t{4000000000u});
    rw.Write(std::int32_t{-70000});
    rw.Write(std::int64_t{-1} << 40);
    rw.Write(1.25f);
    rw.Write(-0.5);
    rw.Write(TVzColor::FromARGB(0xFF102030));
  });
  WriteSeed(dir, "strings", {10, 11, 12, 13}, [](TVzFileRW& rw) {
    // Codes 10 to 13 read the terminated and counted strings, narrow then wide, in the order they
    // are written.
    rw.WriteStringNT("Terminated");
    rw.WriteString("Counted");
    rw.WriteWideStringNT(u"Wide terminated");
    rw.WriteWideString(u"Wide counted");
  });
  WriteSeed(dir, "records", {14, 15, 16, 17, 18, 19, 21}, [](TVzFileRW& rw) {
    rw.Write(TVzVec2{1, 2});
    rw.Write(TVzVec3{1, 2, 3});
    rw.Write(TVzVec4{1, 2, 3, 4});
    rw.Write(TVzQuat{0, 0, 0, 1});
    rw.Write(TVzMat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    rw.WriteMat4x3(TVzMat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    // Exactly 16 bytes, the size of the buffer that code 21 reads.
    rw.WriteBuffer("sixteen raw byte", 16);
  });
  // Codes 5, 22, 11 and 15 read back what was written; after the seeks (24, 25), the later reads
  // start from wherever the position was left.
  WriteSeed(dir, "compressed", {5, 22, 11, 15, 24, 25, 11, 23, 10, 26}, [](TVzFileRW& rw) {
    rw.WriteUInt4(0x315A5256);
    rw.SetCompression(true);
    // A long run of one character before the tail gives the compressed section a sizeable body.
    rw.WriteString(std::string(3000, 'q') + "compressed body");
    rw.WriteVec3({1, 2, 3});
    rw.SetCompression(false);
    rw.WriteStringNT("plain tail");
  });
  return 0;
}
