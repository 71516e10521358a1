// The vzpack commands. Each takes the arguments after the command name and returns the
// process exit code; messages go to stdout (results) and stderr (problems).
#pragma once

#include <string>
#include <vector>

namespace vzpack {

using TArgs = std::vector<std::string>;

int RunBuild(const TArgs& Args);
int RunList(const TArgs& Args);
int RunExtract(const TArgs& Args);

// A name read from a pack may become one path component below the output folder.
bool IsSafePathComponent(const std::string& Name);

}  // namespace vzpack
