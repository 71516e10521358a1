#include "tools/vzcontent/VzContent.h"

void VzBuildCharacters(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {}
