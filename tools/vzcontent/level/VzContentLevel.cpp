#include "tools/vzcontent/VzContent.h"

void VzBuildLevel(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {}
