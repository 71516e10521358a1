// The vzmesh commands. Each takes the arguments after the command name and returns the process
// exit code: 0 done, 1 a file that cannot be read, built or written (after a message on stderr),
// 2 a bad command line. Results go to stdout.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vzmesh {

using TArgs = std::vector<std::string>;

constexpr int kExitDone = 0, kExitFailed = 1, kExitUsage = 2;

void PrintUsage(std::FILE* To);

int RunInfo(const TArgs& Args);
int RunOptimize(const TArgs& Args);

}  // namespace vzmesh
