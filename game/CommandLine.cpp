/*
 * Reads the game's options from Argv, skipping Argv[0], and rejects the whole line on the first
 * unknown, repeated or value-less option.
 */
#include "game/CommandLine.h"

#include <string_view>

namespace {

std::optional<TSceneDetail> DetailNamed(std::string_view Name) {
  if (Name == "auto") return TSceneDetail::Auto;
  if (Name == "full") return TSceneDetail::Full;
  if (Name == "half") return TSceneDetail::Half;
  return std::nullopt;
}

}  // namespace

std::optional<TCommandLine> ParseCommandLine(int Argc, const char* const* Argv) {
  TCommandLine line;
  bool detailGiven = false;
  for (int i = 1; i < Argc; ++i) {
    const std::string_view arg(Argv[i]);
    // Only an argument that does not begin with "--" is taken as a value, so "--windowed --detail
    // half" leaves Size empty.
    const bool hasValue = i + 1 < Argc && !std::string_view(Argv[i + 1]).starts_with("--");
    // A second --windowed fails this test and falls to the final else.
    if (arg == "--windowed" && !line.Windowed) {
      line.Windowed = true;
      if (!hasValue) continue;
      line.Size = ParseWindowSize(Argv[++i]);
      if (!line.Size) return std::nullopt;
    } else if (arg == "--detail" && !detailGiven && hasValue) {
      const std::optional<TSceneDetail> detail = DetailNamed(Argv[++i]);
      if (!detail) return std::nullopt;
      line.Detail = *detail;
      detailGiven = true;
    } else {
      return std::nullopt;
    }
  }
  return line;
}
