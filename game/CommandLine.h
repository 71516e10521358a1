// The game's command line: "vorz_game [--windowed [WIDTHxHEIGHT]] [--detail auto|full|half]", the
// options in any order, each at most once.
#pragma once

#include <optional>

#include "game/SceneRenderer.h"
#include "game/WindowSize.h"

struct TCommandLine {
  bool Windowed = false;
  std::optional<TWindowSize> Size;  // only with Windowed
  TSceneDetail Detail = TSceneDetail::Auto;
};

// Nothing when an option is unknown, repeated or lacks its value.
std::optional<TCommandLine> ParseCommandLine(int Argc, const char* const* Argv);

constexpr const char* kCommandLineUsage =
    "usage: vorz_game [--windowed [WIDTHxHEIGHT]] [--detail auto|full|half]";
