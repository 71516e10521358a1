/*
 * Entry point for vzmesh. The first argument picks info or optimize, which receive the remaining
 * arguments. Help prints usage to stdout with exit 0, while a missing or unknown command prints
 * usage to stderr with exit 2.
 */
#include <cstdio>
#include <string>

#include "tools/vzmesh/VzMeshTool.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    vzmesh::PrintUsage(stderr);
    return vzmesh::kExitUsage;
  }
  const std::string command = argv[1];
  const vzmesh::TArgs args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h") {
    vzmesh::PrintUsage(stdout);
    return vzmesh::kExitDone;
  }
  if (command == "info") return vzmesh::RunInfo(args);
  if (command == "optimize") return vzmesh::RunOptimize(args);
  std::fprintf(stderr, "vzmesh: unknown command \"%s\"\n", command.c_str());
  vzmesh::PrintUsage(stderr);
  return vzmesh::kExitUsage;
}
