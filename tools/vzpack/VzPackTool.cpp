/*
 * Implements the vzpack build, list and extract commands. Build parses options, gathers DIR's
 * sub-folders and their files in sorted order, rejects names that clash, decides each entry's
 * compress and encrypt flags from the pattern rules, and packs every entry in memory before
 * writing the pack in one go. List and extract open a pack with the key, fetch each entry's data
 * through TVzPack and unload it again. The key comes from the build macro VZ_PACK_KEY unless --key
 * or --key-file replaces it. Each command returns 0 when done, 1 when a file fails and 2 for a bad
 * command line.
 */
#include "tools/vzpack/VzPackTool.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "tools/vzpack/VzPackWriter.h"

#ifndef VZ_PACK_KEY
#error "VZ_PACK_KEY must be defined by the build"
#endif

namespace fs = std::filesystem;

namespace vzpack {
namespace {

enum class TRuleKind { Compress, NoCompress, Encrypt, NoEncrypt };

struct TRule {
  TRuleKind Kind;
  std::string Pattern;
};

struct TOptions {
  std::vector<std::string> Positional;
  std::vector<TRule> Rules;
  std::string Key = VZ_PACK_KEY;
  int Level = 9;
};

// Only reports the problem; the caller chooses the exit code.
void Fail(const std::string& Text) { std::fprintf(stderr, "vzpack: %s\n", Text.c_str()); }

std::vector<std::uint8_t> ReadWholeFile(const std::string& FileName) {
  TVzFileStream in(FileName, TVzFileMode::fmOpenRead);
  const std::int64_t size = in.Size();
  // Entry and pack sizes are stored as 32-bit values, so larger files are refused before any bytes
  // are read.
  if (size > UINT32_MAX) throw EVzReadError("File too large for a pack entry: " + FileName);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.ReadBuffer(bytes.data(), size);
  return bytes;
}

std::string KeyFromFile(const std::string& FileName) {
  const auto bytes = ReadWholeFile(FileName);
  std::string key(bytes.begin(), bytes.end());
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  return key;
}

// Parses options among positional arguments; nullopt (after a message) on a bad command line.
std::optional<TOptions> ParseOptions(const TArgs& Args, bool AllowRules) {
  TOptions o;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    // Anything not starting with "--", including "-x", counts as positional, so options may come
    // before, between or after the positional arguments.
    if (a.rfind("--", 0) != 0) {
      o.Positional.push_back(a);
      continue;
    }
    // Every option takes exactly one value, which is the next argument, even when that argument
    // itself starts with "--".
    if (i + 1 >= Args.size()) {
      Fail("option " + a + " needs a value");
      return std::nullopt;
    }
    const std::string& v = Args[++i];
    if (a == "--key") {
      o.Key = v;
    } else if (a == "--key-file") {
      try {
        o.Key = KeyFromFile(v);
      } catch (const EVzStreamError& e) {
        Fail(e.what());
        return std::nullopt;
      }
    } else if (AllowRules && a == "--level" && v.size() == 1 && v[0] >= '0' && v[0] <= '9') {
      o.Level = v[0] - '0';
    } else if (AllowRules && a == "--compress") {
      o.Rules.push_back({TRuleKind::Compress, v});
    } else if (AllowRules && a == "--no-compress") {
      o.Rules.push_back({TRuleKind::NoCompress, v});
    } else if (AllowRules && a == "--encrypt") {
      o.Rules.push_back({TRuleKind::Encrypt, v});
    } else if (AllowRules && a == "--no-encrypt") {
      o.Rules.push_back({TRuleKind::NoEncrypt, v});
    } else {
      Fail("unknown option " + a + " " + v);
      return std::nullopt;
    }
  }
  return o;
}

// ---------------------------------------------------------------------------------------------
// build

struct TSourceFile {
  std::string Name;  // entry name: the file name without its extension
  fs::path Path;
};

struct TSourceFolder {
  std::string Name;
  std::vector<TSourceFile> Files;
};

std::vector<fs::directory_entry> SortedEntries(const fs::path& Dir) {
  // The directory iterator gives no fixed order; sorting by file name makes the folder and entry
  // order, and so the pack bytes, the same on every run.
  std::vector<fs::directory_entry> entries(fs::directory_iterator(Dir), fs::directory_iterator{});
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// Later lookups could never reach a second entry whose name matches an earlier one.
template <class T>
const T* FindClash(const std::vector<T>& Items, const std::string& Name) {
  for (const auto& item : Items)
    if (VzPackNameEquals(item.Name, Name)) return &item;
  return nullptr;
}

std::optional<std::vector<TSourceFolder>> CollectTree(const fs::path& Root) {
  std::vector<TSourceFolder> folders;
  for (const auto& dir : SortedEntries(Root)) {
    if (!dir.is_directory()) {
      std::fprintf(stderr, "vzpack: skipping %s (not in a folder)\n", dir.path().c_str());
      continue;
    }
    TSourceFolder folder{dir.path().filename().string(), {}};
    if (FindClash(folders, folder.Name)) {
      Fail("folder names clash: " + folder.Name);
      return std::nullopt;
    }
    for (const auto& file : SortedEntries(dir.path())) {
      if (!file.is_regular_file()) {
        std::fprintf(stderr, "vzpack: skipping %s (not a regular file)\n", file.path().c_str());
        continue;
      }
      // The extension is dropped, so "Logo.png" and "Logo.txt" both become "Logo" and are reported
      // as duplicates; "a.tar.gz" becomes "a.tar".
      TSourceFile source{file.path().stem().string(), file.path()};
      if (const TSourceFile* other = FindClash(folder.Files, source.Name)) {
        Fail("duplicate entry " + folder.Name + "/" + source.Name + ": " +
             other->Path.filename().string() + " and " + file.path().filename().string());
        return std::nullopt;
      }
      folder.Files.push_back(std::move(source));
    }
    folders.push_back(std::move(folder));
  }
  return folders;
}

struct TEntryFlags {
  bool Compress = true;
  bool Encrypt = true;
};

TEntryFlags FlagsFor(const std::string& Folder, const std::string& Name,
                     const std::vector<TRule>& Rules) {
  TEntryFlags f;
  const std::string subject = Folder + "/" + Name;
  for (const auto& rule : Rules) {
    if (fnmatch(rule.Pattern.c_str(), subject.c_str(), 0) != 0) continue;
    switch (rule.Kind) {
      case TRuleKind::Compress: f.Compress = true; break;
      case TRuleKind::NoCompress: f.Compress = false; break;
      case TRuleKind::Encrypt: f.Encrypt = true; break;
      case TRuleKind::NoEncrypt: f.Encrypt = false; break;
    }
  }
  return f;
}

TFolder PackFolder(const TSourceFolder& Source, const TOptions& Options) {
  TFolder folder{Source.Name, {}};
  for (const auto& file : Source.Files) {
    const auto content = ReadWholeFile(file.Path.string());
    const TEntryFlags flags = FlagsFor(Source.Name, file.Name, Options.Rules);
    // An empty file with compression off has no stored bytes; MakeEntry stores it plain, and this
    // line only warns about it.
    if (flags.Encrypt && !CanEncrypt(content, flags.Compress))
      std::fprintf(stderr, "vzpack: %s/%s is empty and stored unencrypted\n", Source.Name.c_str(),
                   file.Name.c_str());
    folder.Entries.push_back(
        MakeEntry(file.Name, content, flags.Compress, flags.Encrypt, Options.Key, Options.Level));
  }
  return folder;
}

// ---------------------------------------------------------------------------------------------
// list and extract

std::unique_ptr<TVzPack> OpenForReading(const std::string& FileName, const std::string& Key) {
  auto pack = std::make_unique<TVzPack>();
  // The key is set before the pack is opened.
  pack->SetKey(Key);
  pack->OpenPack(FileName);
  if (!pack->IsOpen()) {
    Fail("cannot read pack " + FileName);
    return nullptr;
  }
  return pack;
}

void WriteWholeFile(const fs::path& Path, const std::uint8_t* Data, std::uint32_t Size) {
  TVzFileStream out(Path.string(), TVzFileMode::fmCreate);
  out.WriteBuffer(Data, Size);
}

// Writes one folder's entries below OutDir; returns how many failed or were refused.
int ExtractFolder(TVzPack& Pack, TVzPackFolder& Folder, const fs::path& OutDir) {
  if (!IsSafePathComponent(Folder.Name)) {
    Fail("refusing unsafe folder name \"" + Folder.Name + "\" (" +
         std::to_string(Folder.Files.size()) + " entries skipped)");
    // An unsafe folder name counts all its entries as failures, and at least one, so even an empty
    // folder makes the run fail.
    return std::max<int>(1, static_cast<int>(Folder.Files.size()));
  }
  int failures = 0;
  const fs::path dir = OutDir / Folder.Name;
  for (const auto& file : Folder.Files) {
    const std::string label = Folder.Name + "/" + file->Name;
    // Names come from the pack file, so each one must be a single path component before it is
    // joined to the output folder.
    if (!IsSafePathComponent(file->Name)) {
      Fail("refusing unsafe entry name \"" + label + "\"");
      ++failures;
      continue;
    }
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    Pack.GetFileData(file.get(), data, size);
    if (!data) {
      Fail("cannot load " + label + " (wrong key or damaged entry)");
      ++failures;
      continue;
    }
    // Directory creation sits inside the try, so a filesystem error counts as this entry's failure
    // and the loop goes on. A folder's directory is only created once one of its entries loads.
    try {
      fs::create_directories(dir);
      WriteWholeFile(dir / file->Name, data, size);
      std::printf("%s\n", label.c_str());
    } catch (const std::exception& e) {
      Fail(e.what());
      ++failures;
    }
    // Reached for every entry that got past the name and load checks, whether or not the write
    // succeeded.
    Pack.UnLoadFile(file.get());
  }
  return failures;
}

}  // namespace

bool IsSafePathComponent(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." &&
         Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

int RunBuild(const TArgs& Args) {
  const auto options = ParseOptions(Args, true);
  if (!options) return 2;
  if (options->Positional.size() != 2) {
    Fail("build needs OUT.vzpk and DIR");
    return 2;
  }
  const std::string& out = options->Positional[0];
  const fs::path root = options->Positional[1];
  try {
    if (!fs::is_directory(root)) {
      Fail("not a folder: " + root.string());
      return 1;
    }
    // Every folder is collected and packed before WritePackFile runs, so a clash or a read failure
    // returns before anything is written to OUT.
    const auto tree = CollectTree(root);
    if (!tree) return 1;
    std::vector<TFolder> folders;
    for (const auto& source : *tree) folders.push_back(PackFolder(source, *options));
    WritePackFile(out, folders);
  } catch (const std::exception& e) {
    Fail(e.what());
    return 1;
  }
  return 0;
}

int RunList(const TArgs& Args) {
  const auto options = ParseOptions(Args, false);
  if (!options) return 2;
  if (options->Positional.size() != 1) {
    Fail("list needs PACK");
    return 2;
  }
  const auto pack = OpenForReading(options->Positional[0], options->Key);
  if (!pack) return 1;
  // The data is loaded only to report "ok" or "unreadable" and is unloaded at once. Unreadable
  // entries still give exit 0.
  for (int i = 0; i < pack->FolderCount(); ++i) {
    const PVzPackFolder folder = pack->Folders(i);
    std::printf("%s (%zu entries)\n", folder->Name.c_str(), folder->Files.size());
    for (const auto& file : folder->Files) {
      const std::uint8_t* data = nullptr;
      std::uint32_t size = 0;
      pack->GetFileData(file.get(), data, size);
      pack->UnLoadFile(file.get());
      std::printf("  %-32s %-9s %-10s stored %10u size %10u  %s\n", file->Name.c_str(),
                  file->Encrypted ? "encrypted" : "plain",
                  file->Compressed ? "compressed" : "stored", file->DataLength, file->OriginalSize,
                  data ? "ok" : "unreadable");
    }
  }
  return 0;
}

int RunExtract(const TArgs& Args) {
  const auto options = ParseOptions(Args, false);
  if (!options) return 2;
  if (options->Positional.size() != 2) {
    Fail("extract needs PACK and OUTDIR");
    return 2;
  }
  const auto pack = OpenForReading(options->Positional[0], options->Key);
  if (!pack) return 1;
  const fs::path outDir = options->Positional[1];
  int failures = 0;
  // Extraction continues past failed entries, so every readable entry is written, and the total
  // decides the exit code.
  for (int i = 0; i < pack->FolderCount(); ++i)
    failures += ExtractFolder(*pack, *pack->Folders(i), outDir);
  if (failures > 0) {
    Fail(std::to_string(failures) + " entries not extracted");
    return 1;
  }
  return 0;
}

}  // namespace vzpack
