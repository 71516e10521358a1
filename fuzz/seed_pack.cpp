// Writes small valid packs (plain, compressed, encrypted, both, mixed) into the folder argv[1].
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vzpack/VzPackWriter.h"

namespace {

// Deterministic filler built from a linear congruential generator, which wraps modulo 2^32 through
// unsigned overflow. Each byte is one of the 15 characters of the phrase, chosen by the state's
// bits from 16 up, modulo 15. The same Seed always yields the same bytes.
std::vector<std::uint8_t> Content(std::size_t Size, std::uint32_t Seed) {
  std::vector<std::uint8_t> b(Size);
  for (auto& c : b) {
    Seed = Seed * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>("VzPK pack seed "[(Seed >> 16) % 15]);
  }
  return b;
}

// Two folders of two entries each, all sharing one compress/encrypt setting and the VZ_PACK_KEY
// key. One entry is zero-length, so the empty case is covered under every setting.
std::vector<vzpack::TFolder> Pack(bool Compress, bool Encrypt) {
  const std::string key = VZ_PACK_KEY;
  return {{"gfx",
           {vzpack::MakeEntry("Title", Content(300, 1), Compress, Encrypt, key),
            vzpack::MakeEntry("Flare", Content(40, 2), Compress, Encrypt, key)}},
          {"Other",
           {vzpack::MakeEntry("Shaders", Content(1000, 3), Compress, Encrypt, key),
            vzpack::MakeEntry("Empty", {}, Compress, Encrypt, key)}}};
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is required; anything else exits with code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_pack FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const char* names[] = {"plain", "compressed", "encrypted", "both"};
  // Bit 0 of flags selects compression and bit 1 selects encryption. Values 0 to 3 therefore line
  // up with the names plain, compressed, encrypted and both.
  for (int flags = 0; flags < 4; ++flags)
    vzpack::WritePackFile(dir + "/" + names[flags] + ".vzpk", Pack(flags & 1, flags & 2));
  const std::string key = VZ_PACK_KEY;
  // Entries in one folder use different flag pairs here, and the second folder is empty.
  vzpack::WritePackFile(dir + "/mixed.vzpk",
                        {{"Meshes",
                          {vzpack::MakeEntry("Level01", Content(500, 4), true, true, key),
                           vzpack::MakeEntry("Player", Content(200, 5), false, true, key),
                           vzpack::MakeEntry("Jason", Content(100, 6), true, false, key)}},
                         {"Textures", {}}});
  return 0;
}
