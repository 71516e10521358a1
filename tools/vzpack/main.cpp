/*
 * Entry point for the vzpack tool. The first argument picks build, list or extract, and the
 * remaining arguments go to that command. A missing or unrecognised command prints the usage text
 * and exits with 2.
 */
#include <cstdio>
#include <string>

#include "tools/vzpack/VzPackTool.h"

namespace {

// Usage always goes to stderr, even when it is asked for, because no help command exists; "--help"
// is treated as an unknown command.
void PrintUsage() {
  std::fputs(
      "usage:\n"
      "  vzpack build OUT.vzpk DIR [options]   each sub-folder of DIR becomes a pack folder,\n"
      "                                        each file in it an entry named without extension\n"
      "      --compress PATTERN     --no-compress PATTERN\n"
      "      --encrypt PATTERN      --no-encrypt PATTERN\n"
      "          patterns match \"Folder/Name\" (fnmatch); the last matching option wins;\n"
      "          by default every entry is compressed and encrypted\n"
      "      --level N              zlib level 0-9 (default 9)\n"
      "  vzpack list PACK [--key KEY]           folders, entries, flags, sizes and checks\n"
      "  vzpack extract PACK OUTDIR [--key KEY] write every entry to OUTDIR/Folder/Name\n"
      "  KEY defaults to the build's pack key; --key-file FILE reads it from a file instead.\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  const std::string command = argv[1];
  const vzpack::TArgs args(argv + 2, argv + argc);
  if (command == "build") return vzpack::RunBuild(args);
  if (command == "list") return vzpack::RunList(args);
  if (command == "extract") return vzpack::RunExtract(args);
  PrintUsage();
  return 2;
}
