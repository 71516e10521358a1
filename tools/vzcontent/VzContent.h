// The content build: every generator turns sources of content/ into pack entries of one
// TVzContentPack, which is written as the game's pack. Generators are deterministic: the same
// sources give the same bytes on every machine (no clock, no unseeded randomness, no threads
// whose order shows in the output).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A source that cannot be turned into content: the message names the file and line.
class TVzContentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TVzContentEntry {
  std::string Folder;
  std::string Name;
  std::vector<std::uint8_t> Bytes;
  bool Compress = true;  // off for data that is compressed already (PNG)
};

class TVzContentPack {
 public:
  // A second entry of the same folder and name is a content error, not a silent replacement.
  void Add(const std::string& Folder, const std::string& Name, std::vector<std::uint8_t> Bytes,
           bool Compress = true);
  const TVzContentEntry* Find(const std::string& Folder, const std::string& Name) const;
  const std::vector<TVzContentEntry>& Entries() const { return m_Entries; }

  // Every entry compressed as flagged and encrypted with Key; folders in the order first added.
  std::vector<std::uint8_t> PackBytes(const std::string& Key) const;
  void WritePack(const std::filesystem::path& FileName, const std::string& Key) const;

 private:
  std::vector<TVzContentEntry> m_Entries;
};

// The generators, each reading its own folder below ContentDir.
void VzBuildCharacters(const std::filesystem::path& ContentDir, TVzContentPack& Pack);
void VzBuildLevel(const std::filesystem::path& ContentDir, TVzContentPack& Pack);
void VzBuildPictures(const std::filesystem::path& ContentDir, TVzContentPack& Pack);
void VzBuildEffects(const std::filesystem::path& ContentDir, TVzContentPack& Pack);

// All of the above, in the order the pack lists its folders.
void VzBuildContent(const std::filesystem::path& ContentDir, TVzContentPack& Pack);
