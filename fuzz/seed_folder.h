// Seed programs write their starting inputs into the folder named by their one argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"

// The folder from the command line; empty, after a usage line, when none was given.
inline std::string VzSeedFolder(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return {};
  }
  return argv[1];
}

inline void VzWriteSeed(const std::string& Dir, const std::string& Name,
                        const std::vector<std::uint8_t>& Bytes) {
  TVzFileStream file(Dir + "/" + Name, TVzFileMode::fmCreate);
  file.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}
