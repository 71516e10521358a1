/*
 * Collects content entries in memory and serialises them through the vzpack writer. Add calls Find
 * first, so one linear scan both rejects a second entry with the same folder and name and serves
 * lookups. PackFolders groups the entries into folders, and both PackBytes and WritePack hand that
 * grouping to the writer.
 */
#include "tools/vzcontent/VzContent.h"

#include <algorithm>

#include "tools/vzpack/VzPackWriter.h"

void TVzContentPack::Add(const std::string& Folder, const std::string& Name,
                         std::vector<std::uint8_t> Bytes, bool Compress) {
  if (Find(Folder, Name)) throw TVzContentError("two pack entries named " + Folder + "/" + Name);
  // The duplicate check above runs before this push, so m_Entries holds at most one entry per
  // folder and name.
  m_Entries.push_back({Folder, Name, std::move(Bytes), Compress});
}

const TVzContentEntry* TVzContentPack::Find(const std::string& Folder,
                                            const std::string& Name) const {
  const auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                               [&](const auto& e) { return e.Folder == Folder && e.Name == Name; });
  return it == m_Entries.end() ? nullptr : &*it;
}

namespace {

std::vector<vzpack::TFolder> PackFolders(const std::vector<TVzContentEntry>& Entries,
                                         const std::string& Key) {
  std::vector<vzpack::TFolder> folders;
  for (const auto& e : Entries) {
    auto folder = std::find_if(folders.begin(), folders.end(),
                               [&](const auto& f) { return f.Name == e.Folder; });
    // A folder is created when its first entry appears, so folders keep their first-added order
    // and entries keep their Add order within each folder; adds to A, B, A give folder A with two
    // entries, then folder B.
    if (folder == folders.end()) folder = folders.insert(folders.end(), {e.Folder, {}});
    folder->Entries.push_back(vzpack::MakeEntry(e.Name, e.Bytes, e.Compress, true, Key, 9));
  }
  return folders;
}

}  // namespace

std::vector<std::uint8_t> TVzContentPack::PackBytes(const std::string& Key) const {
  return vzpack::PackBytes(PackFolders(m_Entries, Key));
}

// Written beside the target and renamed over it, so a failed build never leaves half a pack.
void TVzContentPack::WritePack(const std::filesystem::path& FileName,
                               const std::string& Key) const {
  auto partial = FileName;
  partial += ".partial";
  vzpack::WritePackFile(partial.string(), PackFolders(m_Entries, Key));
  // std::filesystem::rename throws filesystem_error if it fails, and the partial file then stays
  // beside the target.
  std::filesystem::rename(partial, FileName);
}
