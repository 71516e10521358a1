/*
 * Runs the four generators into one pack; their call order sets the pack's folder order.
 */
#include "tools/vzcontent/VzContent.h"

void VzBuildContent(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {
  VzBuildPictures(ContentDir, Pack);
  VzBuildEffects(ContentDir, Pack);
  VzBuildCharacters(ContentDir, Pack);
  VzBuildLevel(ContentDir, Pack);
}
