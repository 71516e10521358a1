#include "tools/vzcontent/VzContent.h"

void VzBuildPictures(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {}
