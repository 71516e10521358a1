// The showcase program: "vzshowcase" runs until Escape or the window closes;
// "vzshowcase --frames N" ends by itself after N frames (headless smoke runs).
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

#include "engine/core/VzLog.h"
#include "samples/showcase/Showcase.h"

namespace {

// The frame limit the arguments ask for (0: none), or nothing when they make no sense.
std::optional<std::uint32_t> ParseFrameLimit(int Argc, char** Argv) {
  if (Argc == 1) return 0u;
  if (Argc != 3 || std::string_view(Argv[1]) != "--frames") return std::nullopt;
  const std::string_view text(Argv[2]);
  std::uint32_t frames = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
  if (error != std::errc() || end != text.data() + text.size() || frames == 0) return std::nullopt;
  return frames;
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::optional<std::uint32_t> frameLimit = ParseFrameLimit(Argc, Argv);
  if (!frameLimit) {
    std::cerr << "usage: vzshowcase [--frames N]   (N > 0: quit after N frames)\n";
    return 2;
  }
  TVzLogSinkScope logToStderr([](std::string_view Text, std::string_view Source) {
    std::cerr << '[' << Source << "] " << Text << '\n';
  });
  TShowcaseApp app(*frameLimit);
  app.Initialize();
  if (app.vz()->Initialized()) app.Loop();
  return 0;
}
