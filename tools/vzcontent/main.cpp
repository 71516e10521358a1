/*
 * Command-line front end with two commands: build generates every pack entry from a content
 * directory, writes the pack under a key and lists the entries with their sizes; preview renders a
 * pack into PNG files. main splits off the command word and hands the rest to RunBuild or
 * RunPreview, and each of these first checks its arguments with PathsAndKey. A usage mistake exits
 * with 2, a build error with 1, and preview passes on the result of VzRunPreview.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vzcontent/VzContent.h"
#include "tools/vzcontent/preview/VzPreview.h"

#ifndef VZ_PACK_KEY_DEFAULT
#define VZ_PACK_KEY_DEFAULT ""
#endif

namespace {

void PrintUsage() {
  std::fputs(
      "usage:\n"
      "  vzcontent build CONTENT_DIR OUT.vzpk [--key KEY]\n"
      "      generates every entry of the game's pack from the sources in CONTENT_DIR;\n"
      "      KEY defaults to the build's pack key\n"
      "  vzcontent preview PACK OUTDIR [--key KEY]\n"
      "      draws the pack's screens, sky, level and characters with the engine's renderers\n"
      "      into PNG files in OUTDIR (headless with SDL_VIDEODRIVER=offscreen)\n",
      stderr);
}

// Both commands take two paths and an optional "--key KEY".
bool PathsAndKey(const std::vector<std::string>& Args, std::string& Key) {
  if (Args.size() != 2 && !(Args.size() == 4 && Args[2] == "--key")) {
    PrintUsage();
    return false;
  }
  // Without --key the key comes from VZ_PACK_KEY_DEFAULT, which a build may define. Either way, an
  // empty key stops the command before any work.
  Key = Args.size() == 4 ? Args[3] : VZ_PACK_KEY_DEFAULT;
  if (Key.empty()) {
    std::fputs("vzcontent: the pack key is empty\n", stderr);
    return false;
  }
  return true;
}

int RunBuild(const std::vector<std::string>& Args) {
  std::string key;
  if (!PathsAndKey(Args, key)) return 2;
  // The timer starts after the argument checks, so the reported seconds cover building, writing
  // and listing.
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

int RunPreview(const std::vector<std::string>& Args) {
  std::string key;
  if (!PathsAndKey(Args, key)) return 2;
  // Headless unless the caller chose otherwise: no window shows, no sound device opens.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return VzRunPreview(Args[0], key, Args[1], stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  const std::string command = argv[1];
  // Everything after the command word, possibly empty; each command checks the count itself.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build") return RunBuild(args);
  if (command == "preview") return RunPreview(args);
  PrintUsage();
  return 2;
}
