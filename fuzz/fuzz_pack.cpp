// Opens the input as a pack and loads every entry of every folder with the build's key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TVzPack pack;
  pack.SetKey(VZ_PACK_KEY);
  pack.OpenPackStream(
      std::make_unique<TVzMemoryStream>(std::vector<std::uint8_t>(Data, Data + Size)));
  if (!pack.IsOpen()) return 0;

  volatile std::uint8_t sink = 0;
  for (int f = 0; f < pack.FolderCount(); ++f) {
    const PVzPackFolder folder = pack.Folders(f);
    for (const auto& file : folder->Files) {
      // Lookups by the entry's own names exercise matching on arbitrary bytes. Names may repeat,
      // so only the entry's own folder is sure to answer.
      if (pack.FindFile(folder, file->Name) == nullptr) __builtin_trap();
      pack.FindFile(folder->Name, file->Name);
      pack.PackFileExists(file->Name);
      const std::uint8_t* content = nullptr;
      std::uint32_t size = 0;
      pack.GetFileData(file.get(), content, size);
      if (content && size > 0) sink = sink ^ content[0] ^ content[size - 1];
      const std::uint8_t* again = nullptr;
      pack.GetFileData(file.get(), again, size);
      if (again != content) __builtin_trap();
      pack.UnLoadFile(file.get());
    }
  }
  return 0;
}
