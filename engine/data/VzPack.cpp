/*
 * Reads a pack file made of a header, a table of folders that each list their files, and a data
 * area whose entries are loaded only when asked for. OpenPackStream checks the header and reads
 * every table into TVzPackFolder and TVzPackFile records through a buffered reader that refuses
 * counts the remaining bytes cannot hold, and any failure leaves the pack closed. PreLoadFile then
 * reads an entry's stored bytes, XORs them with the pack key when flagged, checks sample bytes
 * against recorded values, and either keeps the bytes or inflates them with libdeflate.
 * TVzPackLinker searches its packs in link order and hands out the first match.
 */
#include "engine/data/VzPack.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/data/VzStream.h"
#include "platform/os/Memory.h"

namespace {

// The first five header bytes must match this exactly. Bytes 5 to 8 hold the version, 9 to 12 the
// folder count and 13 to 16 the data-area offset, so VzPackHeaderSize must be at least 17.
constexpr std::uint8_t kMagic[5] = {4, 'V', 'z', 'P', 'K'};
// Smallest table records: a folder is an empty name, a reserved byte and a count; a file is two
// empty strings, two flags, four reserved bytes, three sizes and the checks.
constexpr std::int64_t kMinFolderRecord = 1 + 1 + 4;
// Each check costs five bytes because it is a 32-bit position plus one expected byte, which
// matches the read loop in ReadTables.
constexpr std::int64_t kMinFileRecord = 1 + 1 + 2 + 4 + 12 + 5 * VzPackCheckCount;
// Deflate emits at most 258 bytes per two bits, so no zlib stream expands beyond this ratio.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Stored bytes are read and decrypted in slices that stay in the processor's cache.
constexpr std::uint32_t kReadSlice = 256 * 1024;
// Builds the value by shifting the bytes in little-endian order, so the result is the same on any
// host byte order.
std::uint32_t LittleU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Only A to Z are folded; every other byte, including those above 127, must match exactly.
std::uint8_t FoldAscii(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Reads the tables through a block buffer (names are zero-terminated, so byte-wise reads would
// otherwise cost a system call each). Never reads past End.
class TTableReader {
 public:
  // The stream is positioned only here, and afterwards only Fill reads from it, so nothing else
  // may move the stream while the reader is in use.
  TTableReader(TVzStream& Stream, std::int64_t Pos, std::int64_t End)
      : m_Stream(Stream), m_Next(Pos), m_End(End) {
    m_Stream.SetPosition(Pos);
  }

  // Counts the bytes left before End: those not yet fetched from the stream plus those fetched but
  // not yet consumed.
  std::int64_t Remaining() const { return m_End - m_Next + Buffered(); }

  bool Byte(std::uint8_t& Value) {
    // Fails only once End is reached, and then leaves Value untouched.
    if (m_At == m_Buf.size() && !Fill()) return false;
    Value = m_Buf[m_At++];
    return true;
  }

  bool U32(std::uint32_t& Value) {
    std::uint8_t b[4];
    for (auto& c : b)
      if (!Byte(c)) return false;
    Value = LittleU32(b);
    return true;
  }

  // Scans the buffered block for the zero byte and appends whole runs, refilling across block
  // boundaries. The terminator is consumed but not stored. If End comes first, it returns false
  // and Value holds the partial name.
  bool String(std::string& Value) {
    Value.clear();
    for (;;) {
      if (m_At == m_Buf.size() && !Fill()) return false;
      const auto* begin = m_Buf.data() + m_At;
      const auto* end = m_Buf.data() + m_Buf.size();
      const auto* zero = std::find(begin, end, std::uint8_t{0});
      Value.append(begin, zero);
      m_At = static_cast<std::size_t>(zero - m_Buf.data());
      if (zero != end) {
        ++m_At;
        return true;
      }
    }
  }

  bool Skip(int Count) {
    std::uint8_t c;
    for (int i = 0; i < Count; ++i)
      if (!Byte(c)) return false;
    return true;
  }

 private:
  static constexpr std::int64_t kBlock = 64 * 1024;

  std::int64_t Buffered() const { return static_cast<std::int64_t>(m_Buf.size() - m_At); }

  bool Fill() {
    // Fetches up to 64 KiB and never reads past End. A reader already at End fails here, and its
    // buffer stays fully consumed.
    const std::int64_t n = std::min(kBlock, m_End - m_Next);
    if (n <= 0) return false;
    m_Buf.resize(static_cast<std::size_t>(n));
    m_Stream.ReadBuffer(m_Buf.data(), n);
    m_Next += n;
    m_At = 0;
    return true;
  }

  TVzStream& m_Stream;
  std::vector<std::uint8_t> m_Buf;
  std::size_t m_At = 0;
  std::int64_t m_Next;
  std::int64_t m_End;
};

// XOR with the key repeating from the entry's first stored byte. The key is laid out twice over
// a period that is a multiple of its length, so every block XORs a contiguous slice word-wise.
class TKeyXor {
 public:
  // Key must not be empty because its length is a divisor here; ReadDecrypted rejects an empty key
  // before building one. For a 5-byte key, repeats is ceil(512 / 5) = 103, so the period is 515
  // and the pad is 1030 bytes.
  explicit TKeyXor(const std::string& Key) {
    const std::size_t repeats = (kMinPeriod + Key.size() - 1) / Key.size();
    m_Period = Key.size() * repeats;
    m_Pad.resize(m_Period * 2);
    for (std::size_t i = 0; i < m_Pad.size(); ++i)
      m_Pad[i] = static_cast<std::uint8_t>(Key[i % Key.size()]);
  }

  // Data holds the stored bytes from entry offset Offset on.
  void Apply(std::uint8_t* Data, std::size_t Count, std::uint64_t Offset) const {
    // Starting at Offset % m_Period and taking at most m_Period bytes stays inside the doubled
    // pad. Because the period holds a whole number of keys, each later block restarts at the same
    // pad point. For example, Offset 600 with period 515 starts at pad byte 85, which is key byte
    // 0, as 600 % 5 also gives.
    const std::uint8_t* pad = m_Pad.data() + Offset % m_Period;
    while (Count > 0) {
      const std::size_t n = std::min(Count, m_Period);
      XorBlock(Data, pad, n);
      Data += n;
      Count -= n;
    }
  }

 private:
  static constexpr std::size_t kMinPeriod = 512;

  // memcpy loads and stores 8-byte words with no alignment demand; the tail shorter than eight
  // bytes is XORed byte by byte.
  static void XorBlock(std::uint8_t* Data, const std::uint8_t* Pad, std::size_t Count) {
    std::size_t i = 0;
    for (; i + 8 <= Count; i += 8) {
      std::uint64_t d, k;
      std::memcpy(&d, Data + i, 8);
      std::memcpy(&k, Pad + i, 8);
      d ^= k;
      std::memcpy(Data + i, &d, 8);
    }
    for (; i < Count; ++i) Data[i] ^= Pad[i];
  }

  std::vector<std::uint8_t> m_Pad;
  std::size_t m_Period = 0;
};

}  // namespace

// libdeflate inflates a whole zlib stream at about twice zlib's speed; it needs the stream in one
// piece, which the stored-bytes buffer holds.
struct TVzPack::TInflate {
  // libdeflate_alloc_decompressor returns null on failure, which is why LoadCompressed checks
  // Decompressor before using it.
  TInflate() : Decompressor(libdeflate_alloc_decompressor()) {}
  ~TInflate() { libdeflate_free_decompressor(Decompressor); }
  TInflate(const TInflate&) = delete;
  TInflate& operator=(const TInflate&) = delete;

  // The buffer only grows. A request no larger than Capacity reuses it, and its old contents are
  // not kept. The old block is freed before the new one is allocated, so both are never held at
  // once.
  std::uint8_t* StoredBuffer(std::uint32_t Size) {
    if (Size > Capacity) {
      Stored.reset();
      Stored.reset(new std::uint8_t[Size]);
      os::AdviseLargePages(Stored.get(), Size);
      Capacity = Size;
    }
    return Stored.get();
  }

  libdeflate_decompressor* Decompressor;
  std::unique_ptr<std::uint8_t[]> Stored;
  std::uint32_t Capacity = 0;
};

// Sizes are compared first, so names of different length never reach the per-byte fold.
bool VzPackNameEquals(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (FoldAscii(static_cast<std::uint8_t>(A[i])) != FoldAscii(static_cast<std::uint8_t>(B[i])))
      return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVzPack

TVzPack::TVzPack() = default;
TVzPack::~TVzPack() { ClosePack(); }

// A missing file leaves any pack already open untouched. Once the file exists, the current pack is
// closed first, so a stream that then fails to open leaves the pack closed.
void TVzPack::OpenPack(const std::string& FileName) {
  if (!VzFileExists(FileName)) return;
  ClosePack();
  std::unique_ptr<TVzStream> stream;
  try {
    stream = std::make_unique<TVzFileStream>(FileName, TVzFileMode::fmOpenRead);
  } catch (const EVzStreamError&) {
    return;
  }
  OpenPackStream(std::move(stream));
}

void TVzPack::OpenPackStream(std::unique_ptr<TVzStream> Stream) {
  ClosePack();
  m_fs = std::move(Stream);
  bool ok = false;
  try {
    ok = m_fs && ReadTables();
  } catch (const EVzStreamError&) {
  } catch (const std::bad_alloc&) {
  }
  // Any failure, whether thrown or returned, drops the partial folder list and the stream, so
  // IsOpen stays false and nothing half-read can be searched.
  if (!ok) {
    m_Folders.clear();
    m_fs.reset();
    return;
  }
  m_IsOpen = true;
}

bool TVzPack::ReadTables() {
  m_FileSize = m_fs->Size();
  if (m_FileSize < VzPackHeaderSize) return false;

  std::uint8_t header[VzPackHeaderSize];
  m_fs->SetPosition(0);
  m_fs->ReadBuffer(header, VzPackHeaderSize);
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
  if (LittleU32(header + 5) != VzPackVersion) return false;
  const std::uint32_t folderCount = LittleU32(header + 9);
  // Every entry's DataPos is relative to this offset, as PreLoadFile and ReadDecrypted both add
  // it.
  m_DataPos = LittleU32(header + 13);

  TTableReader in(*m_fs, VzPackHeaderSize, m_FileSize);
  // folderCount is promoted to 64 bits, so the product cannot wrap. For example, 1000 folders need
  // at least 6000 bytes left, which keeps a corrupt count from reserving a huge vector.
  if (folderCount * kMinFolderRecord > in.Remaining()) return false;
  m_Folders.reserve(folderCount);
  for (std::uint32_t f = 0; f < folderCount; ++f) {
    auto& folder = *m_Folders.emplace_back(std::make_unique<TVzPackFolder>());
    std::uint32_t fileCount = 0;
    if (!in.String(folder.Name) || !in.Skip(1) || !in.U32(fileCount)) return false;
    if (fileCount * kMinFileRecord > in.Remaining()) return false;
    folder.Files.reserve(fileCount);
    std::string reserved;
    for (std::uint32_t i = 0; i < fileCount; ++i) {
      auto& file = *folder.Files.emplace_back(std::make_unique<TVzPackFile>());
      std::uint8_t encrypted = 0, compressed = 0;
      // The second string is read into reserved and discarded. Each flag counts as set when its
      // byte is nonzero.
      if (!in.String(file.Name) || !in.String(reserved) || !in.Byte(encrypted) ||
          !in.Byte(compressed) || !in.Skip(4) || !in.U32(file.DataPos) ||
          !in.U32(file.DataLength) || !in.U32(file.OriginalSize))
        return false;
      for (auto& check : file.CRC)
        if (!in.U32(check.Pos) || !in.Byte(check.Value)) return false;
      file.Encrypted = encrypted != 0;
      file.Compressed = compressed != 0;
      file.Loaded = false;
    }
  }
  return true;
}

void TVzPack::ClosePack() {
  if (!m_IsOpen) return;
  m_Folders.clear();
  m_fs.reset();
  m_Inflate.reset();
  m_IsOpen = false;
}

// An out-of-range index gives nullptr instead of failing.
PVzPackFolder TVzPack::Folders(int Index) const {
  if (Index < 0 || Index >= FolderCount()) return nullptr;
  return m_Folders[static_cast<std::size_t>(Index)].get();
}

// The first folder whose name matches without ASCII case wins, so later duplicates are never
// found; FindFile behaves the same way.
PVzPackFolder TVzPack::FindFolder(const std::string& Name) const {
  for (const auto& folder : m_Folders)
    if (VzPackNameEquals(folder->Name, Name)) return folder.get();
  return nullptr;
}

PVzPackFile TVzPack::FindFile(PVzPackFolder Folder, const std::string& Name) const {
  if (!Folder) return nullptr;
  for (const auto& file : Folder->Files)
    if (VzPackNameEquals(file->Name, Name)) return file.get();
  return nullptr;
}

PVzPackFile TVzPack::FindFile(const std::string& FolderName, const std::string& Name) const {
  return FindFile(FindFolder(FolderName), Name);
}

// Looks for the name in every folder, whichever folder holds it.
bool TVzPack::PackFileExists(const std::string& FileName) const {
  for (const auto& folder : m_Folders)
    if (FindFile(folder.get(), FileName)) return true;
  return false;
}

void TVzPack::PreLoadFile(PVzPackFile File) {
  // An entry that is already loaded returns at once. A failed load resets Data and leaves Loaded
  // false, so a later call tries again.
  if (!File || File->Loaded || !m_IsOpen) return;
  bool ok = false;
  try {
    // The sum is taken in 64 bits so that three 32-bit values cannot wrap past the size check.
    const std::uint64_t end = std::uint64_t(m_DataPos) + File->DataPos + File->DataLength;
    ok = end <= static_cast<std::uint64_t>(m_FileSize) &&
         (File->Compressed ? LoadCompressed(*File) : LoadStored(*File));
  } catch (const EVzStreamError&) {
  } catch (const std::bad_alloc&) {
  }
  if (!ok) {
    File->Data.reset();
    return;
  }
  File->Loaded = true;
}

// Read and decrypted a slice at a time, while the slice is still in the cache; the checks then
// look at the decrypted bytes, so a wrong key fails before anything is inflated.
bool TVzPack::ReadDecrypted(const TVzPackFile& File, std::uint8_t* Into) {
  if (File.Encrypted && m_Key.empty()) return false;
  m_fs->SetPosition(std::int64_t(m_DataPos) + File.DataPos);
  const std::unique_ptr<TKeyXor> decrypt(File.Encrypted ? new TKeyXor(m_Key) : nullptr);
  for (std::uint32_t done = 0; done < File.DataLength;) {
    const std::uint32_t n = std::min(kReadSlice, File.DataLength - done);
    m_fs->ReadBuffer(Into + done, n);
    // Passing the entry offset done keeps the key phase correct across slices.
    if (decrypt) decrypt->Apply(Into + done, n, done);
    done += n;
  }
  // Unencrypted entries return without the checks.
  if (!File.Encrypted) return true;
  for (const auto& check : File.CRC)
    if (check.Pos >= File.DataLength || Into[check.Pos] != check.Value) return false;
  return true;
}

bool TVzPack::LoadStored(TVzPackFile& File) {
  // The content size handed out is OriginalSize; it must describe the bytes actually held.
  if (File.OriginalSize != File.DataLength) return false;
  File.Data.reset(new std::uint8_t[File.DataLength]);
  os::AdviseLargePages(File.Data.get(), File.DataLength);
  return ReadDecrypted(File, File.Data.get());
}

// The stored bytes are read whole into a kept buffer, then inflated straight into the content;
// the stream must end exactly at the stored length and give exactly OriginalSize bytes.
bool TVzPack::LoadCompressed(TVzPackFile& File) {
  // Rejects empty streams and sizes beyond the ratio; for example, 100 stored bytes may claim at
  // most 103200.
  if (File.DataLength == 0 || File.OriginalSize > std::uint64_t(File.DataLength) * kMaxInflateRatio)
    return false;
  if (!m_Inflate) m_Inflate = std::make_unique<TInflate>();
  if (m_Inflate->Decompressor == nullptr) return false;
  std::uint8_t* stored = m_Inflate->StoredBuffer(File.DataLength);
  if (!ReadDecrypted(File, stored)) return false;
  // At least one byte is allocated, so the output pointer is valid even when OriginalSize is 0.
  std::unique_ptr<std::uint8_t[]> content(new std::uint8_t[std::max(File.OriginalSize, 1u)]);
  os::AdviseLargePages(content.get(), File.OriginalSize);
  std::size_t used = 0, made = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(m_Inflate->Decompressor, stored, File.DataLength, content.get(),
                                    File.OriginalSize, &used, &made);
  // When the actual-size outputs are passed, libdeflate reports success for a stream that ends
  // early in the input or fills less output. Both counts are therefore compared, so trailing
  // stored bytes or a short result fail the entry.
  if (result != LIBDEFLATE_SUCCESS || used != File.DataLength || made != File.OriginalSize)
    return false;
  // Only the content is kept; the stored bytes stay in the shared buffer for the next compressed
  // entry.
  File.Data = std::move(content);
  return true;
}

void TVzPack::UnLoadFile(PVzPackFile File) {
  if (!File) return;
  // Pointers handed out by GetFileData for this entry are no longer valid after this.
  File->Data.reset();
  File->Loaded = false;
}

void TVzPack::UnLoadFiles() {
  for (const auto& folder : m_Folders)
    for (const auto& file : folder->Files)
      if (file->Loaded) UnLoadFile(file.get());
  // Also drops the decompressor and the stored-bytes buffer; LoadCompressed rebuilds both on the
  // next compressed entry.
  m_Inflate.reset();
}

// Loads the entry on demand. The outputs are cleared first, so an unknown entry or a failed load
// yields null and zero. The size given is OriginalSize, which both LoadStored and LoadCompressed
// have confirmed.
void TVzPack::GetFileData(PVzPackFile File, const std::uint8_t*& Data, std::uint32_t& DataSize) {
  Data = nullptr;
  DataSize = 0;
  if (!File) return;
  PreLoadFile(File);
  if (!File->Loaded) return;
  Data = File->Data.get();
  DataSize = File->OriginalSize;
}

// ---------------------------------------------------------------------------------------------
// TVzPackLinker

PVzPack TVzPackLinker::LinkPack(const std::string& FileName, const std::string& Key) {
  // A pack that fails to open is destroyed here and nullptr is returned. A linked pack stays owned
  // by m_Packs, so its pointer stays valid as the vector grows.
  if (!VzFileExists(FileName)) return nullptr;
  auto pack = std::make_unique<TVzPack>();
  pack->SetKey(Key);
  pack->OpenPack(FileName);
  if (!pack->IsOpen()) return nullptr;
  return m_Packs.emplace_back(std::move(pack)).get();
}

void TVzPackLinker::GetFileData(const std::string& FolderName, const std::string& FileName,
                                const std::uint8_t*& Data, std::uint32_t& DataSize) {
  Data = nullptr;
  DataSize = 0;
  // Packs are searched in link order, and the first one holding the entry answers even if its load
  // fails; later packs are not tried in that case.
  for (const auto& pack : m_Packs) {
    if (PVzPackFile file = pack->FindFile(FolderName, FileName)) {
      pack->GetFileData(file, Data, DataSize);
      return;
    }
  }
}

void TVzPackLinker::UnLoadCache() {
  for (const auto& pack : m_Packs) pack->UnLoadFiles();
}

PVzPack TVzPackLinker::Packs(int Index) const {
  if (Index < 0 || Index >= PackCount()) return nullptr;
  return m_Packs[static_cast<std::size_t>(Index)].get();
}
