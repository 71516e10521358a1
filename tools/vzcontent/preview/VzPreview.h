// vzcontent preview: pictures of what the pack holds, drawn headless with the engine's own
// renderers so a person can look at the content without starting the game.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// Writes into OutDir: the menu and finish screens, the sky from five directions, the level from
// four viewpoints, every character in each of its animations at three frames, and a contact
// sheet of the characters. Parts whose entries the pack lacks are reported on Log and skipped.
// 0 on success, 1 when nothing could be drawn (no device, no pack).
int VzRunPreview(const std::string& PackFile, const std::string& PackKey,
                 const std::filesystem::path& OutDir, std::FILE* Log);
