// Writing pack archives. The engine only reads packs; this header is shared by the vzpack tool,
// the tests, the fuzz seeds and the benchmark.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"

namespace vzpack {

// Checks are filled only for encrypted entries; Stored is exactly what goes into the pack's data
// area.
struct TEntry {
  std::string Name;
  bool Encrypted = false;
  bool Compressed = false;
  std::uint32_t OriginalSize = 0;
  std::vector<std::uint8_t> Stored;  // after compression and encryption
  std::array<TVzPackCheck, VzPackCheckCount> Checks{};
};

struct TFolder {
  std::string Name;
  std::vector<TEntry> Entries;
};

inline std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& Content, int Level) {
  // compressBound gives zlib's worst-case output size; the buffer is trimmed to the real size
  // afterwards, and a zlib error such as an invalid level throws.
  uLongf size = compressBound(static_cast<uLong>(Content.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, Content.data(), static_cast<uLong>(Content.size()), Level) !=
      Z_OK)
    throw std::runtime_error("compression failed");
  out.resize(size);
  return out;
}

// The key repeats over the data, so key "ab" on three bytes uses a, b, a. Applying it twice
// restores the bytes. An empty key would divide by zero, which MakeEntry prevents.
inline void XorWithKey(std::vector<std::uint8_t>& Bytes, const std::string& Key) {
  for (std::size_t i = 0; i < Bytes.size(); ++i)
    Bytes[i] ^= static_cast<std::uint8_t>(Key[i % Key.size()]);
}

// Eight positions spread evenly over the stored bytes, each holding the plaintext byte there.
inline std::array<TVzPackCheck, VzPackCheckCount> MakeChecks(
    const std::vector<std::uint8_t>& Plain) {
  std::array<TVzPackCheck, VzPackCheckCount> checks{};
  if (Plain.empty()) return checks;
  for (int i = 0; i < VzPackCheckCount; ++i) {
    // The 64-bit product cannot overflow for any 32-bit size. The first check sits at 0 and the
    // last at size-1, and a one-byte entry puts every check at 0.
    const auto pos =
        static_cast<std::uint32_t>(std::uint64_t(Plain.size() - 1) * i / (VzPackCheckCount - 1));
    checks[i] = {pos, Plain[pos]};
  }
  return checks;
}

// An entry whose stored bytes would be empty cannot carry checks; callers store it plain.
inline bool CanEncrypt(const std::vector<std::uint8_t>& Content, bool Compress) {
  // Deflated output always holds at least zlib's header, so only an empty file stored uncompressed
  // has no bytes to check.
  return Compress || !Content.empty();
}

inline TEntry MakeEntry(const std::string& Name, const std::vector<std::uint8_t>& Content,
                        bool Compress, bool Encrypt, const std::string& Key,
                        int Level = Z_DEFAULT_COMPRESSION) {
  if (Content.size() > UINT32_MAX) throw std::runtime_error("entry too large: " + Name);
  if (Encrypt && Key.empty()) throw std::runtime_error("empty key for encrypted entry: " + Name);
  TEntry e;
  e.Name = Name;
  e.Compressed = Compress;
  // Encryption is silently dropped when it cannot work; PackFolder prints the warning.
  e.Encrypted = Encrypt && CanEncrypt(Content, Compress);
  e.OriginalSize = static_cast<std::uint32_t>(Content.size());
  e.Stored = Compress ? Deflate(Content, Level) : Content;
  // Deflate can grow incompressible input, so the size is checked again after compression.
  if (e.Stored.size() > UINT32_MAX) throw std::runtime_error("entry too large: " + Name);
  if (e.Encrypted) {
    // Checks are taken from the stored bytes before XOR, so a reader can confirm the key by
    // comparing them after decrypting.
    e.Checks = MakeChecks(e.Stored);
    XorWithKey(e.Stored, Key);
  }
  return e;
}

namespace detail {

inline void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t V) {
  // Little-endian, lowest byte first.
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}

inline void PutString(std::vector<std::uint8_t>& Out, const std::string& S) {
  // A name is written zero-terminated, so a zero byte inside it would cut it short when read back.
  if (S.find('\0') != std::string::npos) throw std::runtime_error("name holds a zero byte");
  Out.insert(Out.end(), S.begin(), S.end());
  Out.push_back(0);
}

}  // namespace detail

// Header and tables, with data positions laid out in table order.
inline std::vector<std::uint8_t> PackTables(const std::vector<TFolder>& Folders) {
  using namespace detail;
  static constexpr std::uint8_t kMagic[] = {4, 'V', 'z', 'P', 'K'};
  std::vector<std::uint8_t> t(std::begin(kMagic), std::end(kMagic));
  PutU32(t, VzPackVersion);
  PutU32(t, static_cast<std::uint32_t>(Folders.size()));
  // The data base equals the total table length, which is known only once every name has been
  // written.
  PutU32(t, 0);  // data base, patched below
  std::uint64_t pos = 0;
  for (const auto& folder : Folders) {
    PutString(t, folder.Name);
    t.push_back(0);
    PutU32(t, static_cast<std::uint32_t>(folder.Entries.size()));
    for (const auto& e : folder.Entries) {
      PutString(t, e.Name);
      t.push_back(0);
      t.push_back(e.Encrypted ? 1 : 0);
      t.push_back(e.Compressed ? 1 : 0);
      PutU32(t, 0);
      if (pos + e.Stored.size() > UINT32_MAX) throw std::runtime_error("pack too large");
      // Offsets are relative to the data base and grow in table order, which is exactly the order
      // WritePack writes the data in.
      PutU32(t, static_cast<std::uint32_t>(pos));
      PutU32(t, static_cast<std::uint32_t>(e.Stored.size()));
      PutU32(t, e.OriginalSize);
      for (const auto& c : e.Checks) {
        PutU32(t, c.Pos);
        t.push_back(c.Value);
      }
      pos += e.Stored.size();
    }
  }
  if (t.size() > UINT32_MAX) throw std::runtime_error("pack too large");
  const auto base = static_cast<std::uint32_t>(t.size());
  // Offset 13 is where the placeholder was written: 5 magic bytes, 4 for the version and 4 for the
  // folder count.
  for (int i = 0; i < 4; ++i) t[13 + i] = static_cast<std::uint8_t>(base >> (8 * i));
  return t;
}

// The tables come first, then each entry's stored bytes, folder by folder, in the same order
// PackTables used for the offsets.
inline void WritePack(TVzStream& Out, const std::vector<TFolder>& Folders) {
  const auto tables = PackTables(Folders);
  Out.WriteBuffer(tables.data(), static_cast<std::int64_t>(tables.size()));
  for (const auto& folder : Folders)
    for (const auto& e : folder.Entries)
      Out.WriteBuffer(e.Stored.data(), static_cast<std::int64_t>(e.Stored.size()));
}

inline std::vector<std::uint8_t> PackBytes(const std::vector<TFolder>& Folders) {
  TVzMemoryStream out;
  WritePack(out, Folders);
  return out.Bytes();
}

inline void WritePackFile(const std::string& FileName, const std::vector<TFolder>& Folders) {
  TVzFileStream out(FileName, TVzFileMode::fmCreate);
  WritePack(out, Folders);
}

}  // namespace vzpack
