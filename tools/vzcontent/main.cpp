#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vzcontent/VzContent.h"

#ifndef VZ_PACK_KEY_DEFAULT
#define VZ_PACK_KEY_DEFAULT ""
#endif

namespace {

void PrintUsage() {
  std::fputs(
      "usage:\n"
      "  vzcontent build CONTENT_DIR OUT.vzpk [--key KEY]\n"
      "      generates every entry of the game's pack from the sources in CONTENT_DIR;\n"
      "      KEY defaults to the build's pack key\n",
      stderr);
}

int RunBuild(const std::vector<std::string>& Args) {
  if (Args.size() != 2 && !(Args.size() == 4 && Args[2] == "--key")) {
    PrintUsage();
    return 2;
  }
  const std::string key = Args.size() == 4 ? Args[3] : VZ_PACK_KEY_DEFAULT;
  if (key.empty()) {
    std::fputs("vzcontent: the pack key is empty\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    TVzContentPack pack;
    VzBuildContent(Args[0], pack);
    pack.WritePack(Args[1], key);
    for (const auto& e : pack.Entries())
      std::printf("  %-8s %-24s %9zu bytes\n", e.Folder.c_str(), e.Name.c_str(), e.Bytes.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vzcontent: %s\n", e.what());
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%s written in %.1f s\n", Args[1].c_str(), took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build") return RunBuild(args);
  PrintUsage();
  return 2;
}
