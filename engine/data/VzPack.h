// Pack archives: named files in named folders, each optionally encrypted with the pack key and
// optionally zlib-compressed. Opening reads only the tables; content is loaded on first use and
// cached until unloaded. Every byte of a pack is untrusted: bad tables leave the pack closed,
// bad entries fail to load, and nothing is allocated that the file's size does not justify.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzClass.h"

class TVzStream;

// One decryption check: after decryption, the stored byte at Pos must equal Value.
struct TVzPackCheck {
  std::uint32_t Pos = 0;
  std::uint8_t Value = 0;
};

constexpr int VzPackCheckCount = 8;

struct TVzPackFile {
  std::string Name;
  bool Loaded = false;  // Data holds the ready content
  bool Encrypted = false;
  bool Compressed = false;
  std::uint32_t DataPos = 0;             // relative to the pack's data base
  std::uint32_t DataLength = 0;          // stored bytes
  std::uint32_t OriginalSize = 0;        // content bytes
  std::unique_ptr<std::uint8_t[]> Data;  // OriginalSize bytes while Loaded
  std::array<TVzPackCheck, VzPackCheckCount> CRC{};
};
using PVzPackFile = TVzPackFile*;

struct TVzPackFolder {
  std::string Name;
  std::vector<std::unique_ptr<TVzPackFile>> Files;
};
using PVzPackFolder = TVzPackFolder*;

// Pack file layout.
constexpr std::uint32_t VzPackVersion = 0x10000;
constexpr std::int64_t VzPackHeaderSize = 17;

class TVzPack : public TVzClass {
 public:
  TVzPack();
  ~TVzPack() override;

  void OpenPack(const std::string& FileName);
  // Opens a pack held by any stream (memory, file); the pack takes ownership.
  void OpenPackStream(std::unique_ptr<TVzStream> Stream);
  void ClosePack();

  PVzPackFolder FindFolder(const std::string& Name) const;
  PVzPackFile FindFile(PVzPackFolder Folder, const std::string& Name) const;
  PVzPackFile FindFile(const std::string& FolderName, const std::string& Name) const;
  bool PackFileExists(const std::string& FileName) const;

  void PreLoadFile(PVzPackFile File);
  void UnLoadFile(PVzPackFile File);
  void UnLoadFiles();
  // Data points into the cache (owned by the pack); null and 0 when the file cannot be loaded.
  void GetFileData(PVzPackFile File, const std::uint8_t*& Data, std::uint32_t& DataSize);

  bool IsOpen() const { return m_IsOpen; }
  const std::string& Key() const { return m_Key; }
  void SetKey(const std::string& Key) { m_Key = Key; }

  int FolderCount() const { return static_cast<int>(m_Folders.size()); }
  PVzPackFolder Folders(int Index) const;

 private:
  bool ReadTables();
  bool LoadStored(TVzPackFile& File);
  bool LoadCompressed(TVzPackFile& File);
  // DataLength stored bytes into Into, decrypted; false when a decryption check fails.
  bool ReadDecrypted(const TVzPackFile& File, std::uint8_t* Into);

  // Compressed entries are inflated whole: the decompressor and the buffer of stored bytes are
  // kept between loads and released with the cache.
  struct TInflate;
  std::unique_ptr<TInflate> m_Inflate;
  std::vector<std::unique_ptr<TVzPackFolder>> m_Folders;
  std::uint32_t m_DataPos = 0;
  bool m_IsOpen = false;
  std::unique_ptr<TVzStream> m_fs;
  std::string m_Key;
  std::int64_t m_FileSize = 0;
};
using PVzPack = TVzPack*;

class TVzPackLinker : public TVzClass {
 public:
  TVzPackLinker() = default;
  ~TVzPackLinker() override = default;

  // Null when the file is missing or is not a readable pack.
  PVzPack LinkPack(const std::string& FileName, const std::string& Key);
  // The first linked pack holding FolderName/FileName answers, even if its entry fails to load.
  void GetFileData(const std::string& FolderName, const std::string& FileName,
                   const std::uint8_t*& Data, std::uint32_t& DataSize);
  void UnLoadCache();

  int PackCount() const { return static_cast<int>(m_Packs.size()); }
  PVzPack Packs(int Index) const;

 private:
  std::vector<std::unique_ptr<TVzPack>> m_Packs;
};

// Names match exactly except that ASCII letters A-Z and a-z are equal.
bool VzPackNameEquals(const std::string& A, const std::string& B);
