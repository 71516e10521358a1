// Typed reads of the binary reader over hostile bytes. The first byte is the number of operations,
// the next bytes choose them (reads of every type, compression on and off, seeks, close), the rest
// is the file. Stream errors are the expected failure; anything else is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/data/VzFileRW.h"

namespace {

constexpr std::size_t kMaxOps = 64;
constexpr int kOpCount = 28;

void RunOp(TVzFileRW& rw, int op) {
  std::uint8_t buffer[16];
  switch (op) {
    case 0: rw.ReadBool(); break;
    case 1: rw.ReadUInt1(); break;
    case 2: rw.ReadSInt1(); break;
    case 3: rw.ReadUInt2(); break;
    case 4: rw.ReadSInt2(); break;
    case 5: rw.ReadUInt4(); break;
    case 6: rw.ReadSInt4(); break;
    case 7: rw.ReadSInt8(); break;
    case 8: rw.ReadFloat4(); break;
    case 9: rw.ReadFloat8(); break;
    case 10: rw.ReadStringNT(); break;
    case 11: rw.ReadString(); break;
    case 12: rw.ReadWideStringNT(); break;
    case 13: rw.ReadWideString(); break;
    case 14: rw.ReadVec2(); break;
    case 15: rw.ReadVec3(); break;
    case 16: rw.ReadVec4(); break;
    case 17: rw.ReadQuat(); break;
    case 18: rw.ReadMat4x4(); break;
    case 19: rw.ReadMat4x3(); break;
    case 20: rw.ReadColor(); break;
    case 21: rw.ReadBuffer(buffer, sizeof(buffer)); break;
    case 22: rw.SetCompression(true); break;
    case 23: rw.SetCompression(false); break;
    case 24: rw.Seek(7, TVzSeekOrigin::soCurrent); break;
    case 25: rw.Seek(0, TVzSeekOrigin::soBeginning); break;
    case 26: rw.SetPosition(rw.Position() + rw.Size() / 2); break;
    case 27: rw.Close(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::size_t opCount = std::min<std::size_t>({std::size_t{Data[0]}, kMaxOps, Size - 1});
  const std::uint8_t* ops = Data + 1;
  const std::uint8_t* file = ops + opCount;
  std::vector<std::uint8_t> bytes(file, Data + Size);

  TVzFileRW rw;
  rw.OpenRead(std::make_unique<TVzMemoryStream>(std::move(bytes)));
  for (std::size_t i = 0; i < opCount; ++i) {
    try {
      RunOp(rw, ops[i] % kOpCount);
    } catch (const EVzStreamError&) {
      // The reader's one failure: truncated, corrupt or impossible data.
    }
  }
  return 0;
}
