/*
 * Finds, reads and writes the file that keeps the window size between runs. LoadWindowSize reads
 * at most one byte more than the longest accepted file and hands the text to ParseWindowSize,
 * which takes two edges separated by one space or 'x'. SaveWindowSize writes the space form, which
 * the parser reads back.
 */
#include "game/WindowSize.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace {

constexpr int kMinEdge = 320;
constexpr int kMaxEdge = 8192;
// Longer than any valid content: a larger file is not ours to read.
constexpr std::size_t kMaxFileSize = 64;

// On success Text is advanced past the digits; for "1280x720" Out is 1280 and Text becomes "x720".
// A sign or leading space does not pass: from_chars fails on the space, and a negative value fails
// the range check.
bool ParseEdge(std::string_view& Text, int& Out) {
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Out);
  if (error != std::errc() || Out < kMinEdge || Out > kMaxEdge) return false;
  Text.remove_prefix(static_cast<std::size_t>(end - Text.data()));
  return true;
}

}  // namespace

// XDG_CONFIG_HOME comes first; a variable that is set but empty counts as unset.
std::filesystem::path WindowSizeFile() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != 0)
    return std::filesystem::path(config) / "vorz" / "window";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
    return std::filesystem::path(home) / ".config" / "vorz" / "window";
  return {};
}

std::optional<TWindowSize> ParseWindowSize(std::string_view Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.remove_suffix(1);
  TWindowSize size;
  if (!ParseEdge(Text, size.Width)) return std::nullopt;
  // Exactly one separator is allowed: with "1280  720" the second ParseEdge meets a space and
  // fails.
  if (Text.empty() || (Text.front() != ' ' && Text.front() != 'x')) return std::nullopt;
  Text.remove_prefix(1);
  if (!ParseEdge(Text, size.Height) || !Text.empty()) return std::nullopt;
  return size;
}

std::optional<TWindowSize> LoadWindowSize(const std::filesystem::path& File) {
  if (File.empty()) return std::nullopt;
  std::ifstream in(File, std::ios::binary);
  if (!in) return std::nullopt;
  // The buffer is one byte longer than the limit, so a file over 64 bytes is detected by reading
  // 65.
  std::string text(kMaxFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto read = static_cast<std::size_t>(in.gcount());
  if (read > kMaxFileSize) return std::nullopt;
  text.resize(read);
  return ParseWindowSize(text);
}

bool SaveWindowSize(const std::filesystem::path& File, const TWindowSize& Size) {
  if (File.empty()) return false;
  std::error_code error;
  // create_directories reports no error when the folder already exists.
  std::filesystem::create_directories(File.parent_path(), error);
  if (error) return false;
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out << Size.Width << ' ' << Size.Height << '\n';
  return static_cast<bool>(out);
}
