#include <fstream>
#include <sstream>

#include "tools/vzcontent/VzContent.h"

// The game's effect is kept as text and packed as it stands.
void VzBuildEffects(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {
  const auto path = ContentDir / "effects" / "Shaders.fx";
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // until the renderer's effect exists
  std::ostringstream text;
  text << in.rdbuf();
  const auto s = text.str();
  Pack.Add("Other", "Shaders", {s.begin(), s.end()});
}
