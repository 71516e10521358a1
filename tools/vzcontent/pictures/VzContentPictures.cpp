// The pictures of folder "gfx": every "picture NAME KIND { ... }" statement of the description
// files in content/pictures/ (read in name order) becomes one pack entry painted by its kind.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/vzcontent/VzContent.h"
#include "tools/vzcontent/VzContentText.h"
#include "tools/vzcontent/pictures/VzPictureMakers.h"

namespace {

using TPainter = std::vector<std::uint8_t> (*)(const TVzContentNode&);

struct TKind {
  const char* Name;
  TPainter Paint;
  bool Compress;  // PNG is compressed already; the DDS cube is not
};

// clang-format off
constexpr TKind kKinds[] = {
    {"lava",    VzPaintLava,       false},
    {"flare",   VzPaintFlare,      false},
    {"bar",     VzPaintHealthLine, false},
    {"banner",  VzPaintBanner,     false},
    {"button",  VzPaintButton,     false},
    {"sky",     VzPaintSky,        true},
};
// clang-format on

const TKind& KindOf(const TVzContentNode& Picture) {
  const std::string& kind = Picture.Text(1);
  for (const TKind& k : kKinds)
    if (kind == k.Name) return k;
  Picture.Fail("unknown picture kind \"" + kind + "\"");
}

std::vector<std::filesystem::path> DescriptionFiles(const std::filesystem::path& Dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(Dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    if (entry.is_regular_file() && entry.path().extension() == ".txt")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

void VzBuildPictures(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {
  for (const auto& file : DescriptionFiles(ContentDir / "pictures")) {
    const TVzContentNode root = VzReadContentFile(file);
    for (const TVzContentNode& picture : root.Children) {
      if (picture.Key != "picture") picture.Fail("expected \"picture NAME KIND { ... }\"");
      const TKind& kind = KindOf(picture);
      if (Pack.Find("gfx", picture.Text(0)))
        picture.Fail("a second picture named " + picture.Text(0));
      Pack.Add("gfx", picture.Text(0), kind.Paint(picture), kind.Compress);
    }
  }
}
