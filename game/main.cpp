// The game: "vorz_game" plays full screen; "vorz_game --windowed [WIDTHxHEIGHT]" plays in a
// window of the given or the remembered size (1024 × 768 the first time). Alt+Enter switches
// between the two. "--detail full" or "half" sets the size of the scene's targets, which by
// default are halved on a software rasteriser. Data.vzpk is read from the working directory.
#include <chrono>
#include <cstdint>
#include <iostream>

#include "engine/core/VzLog.h"
#include "engine/graphics/VzGraphics.h"
#include "game/CommandLine.h"
#include "game/MyApp.h"
#include "game/WindowSize.h"

namespace {

std::uint32_t ClockSeed() {
  return static_cast<std::uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::optional<TCommandLine> line = ParseCommandLine(Argc, Argv);
  if (!line) {
    std::cerr << kCommandLineUsage << '\n';
    return 2;
  }
  TVzLogSinkScope logToStderr([](std::string_view Text, std::string_view Source) {
    std::cerr << '[' << Source << "] " << Text << '\n';
  });
  const std::filesystem::path sizeFile = WindowSizeFile();
  TGameOptions options;
  options.Seed = ClockSeed();
  options.Windowed = line->Windowed;
  options.SceneDetail = line->Detail;
  const TWindowSize size = line->Size.value_or(LoadWindowSize(sizeFile).value_or(TWindowSize{}));
  options.WindowWidth = size.Width;
  options.WindowHeight = size.Height;

  TMyApp app(options);
  app.Initialize();
  if (!app.vz()->Initialized()) return 0;
  app.Loop();
  const TVzGraphicsRunTimeParams* params = app.Gfx()->Params();
  if (params != nullptr && !params->m_FullScreen)
    SaveWindowSize(sizeFile,
                   {static_cast<int>(params->m_Width), static_cast<int>(params->m_Height)});
  return 0;
}
