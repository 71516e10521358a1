// The size of the game's window between runs, in a one-line text file "WIDTH HEIGHT" under
// $XDG_CONFIG_HOME/vorz/ (or ~/.config/vorz/). Only the windowed mode reads or writes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

struct TWindowSize {
  int Width = 1024;
  int Height = 768;
  bool operator==(const TWindowSize&) const = default;
};

// "window" in the configuration folder; empty when neither variable names a home.
std::filesystem::path WindowSizeFile();
// "WIDTH HEIGHT" or "WIDTHxHEIGHT", each from 320 to 8192; nothing for anything else.
std::optional<TWindowSize> ParseWindowSize(std::string_view Text);
// The remembered size, or nothing when the file is missing, too long or malformed.
std::optional<TWindowSize> LoadWindowSize(const std::filesystem::path& File);
// False when the folder or the file cannot be written.
bool SaveWindowSize(const std::filesystem::path& File, const TWindowSize& Size);
