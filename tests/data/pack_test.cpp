/*
 * Tests for TVzPack, which reads folder and file tables from a stream and loads entries on demand,
 * decrypting and decompressing them and caching the result, and for TVzPackLinker, which searches
 * several linked packs in link order. Pack bytes come from the vzpack writer helpers. Single
 * fields are then patched as little-endian 32-bit values at offsets that TOneEntryLayout derives
 * for a one-folder, one-entry pack. OpenBytes opens bytes from memory, and the linker tests write
 * real files into a TempDir. The tests cover rejected files, ASCII case folding, round trips over
 * every flag pair and several key lengths, cache lifetime, and damaged tables or entries that must
 * fail, cache nothing and log nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "tests/common/log_capture.h"
#include "tools/vzpack/VzPackWriter.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
// Writing and opening share this key by default, so encrypted entries made with it decrypt.
const std::string kKey = "Vz8PkKey";

TBytes Text(const std::string& S) { return TBytes(S.begin(), S.end()); }

// The fixed seed makes content repeatable; a smaller Alphabet limits every byte to values below
// it.
TBytes RandomBytes(std::size_t Size, std::uint32_t Seed, int Alphabet = 256) {
  std::mt19937 rng(Seed);
  TBytes b(Size);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng() % Alphabet);
  return b;
}

// OpenBytes does not report whether opening worked, so callers check IsOpen. The key only matters
// at load time: WrongOrEmptyKeyFailsEveryTime changes it after opening and the next load succeeds.
std::unique_ptr<TVzPack> OpenBytes(TBytes Bytes, const std::string& Key = kKey) {
  auto pack = std::make_unique<TVzPack>();
  pack->SetKey(Key);
  pack->OpenPackStream(std::make_unique<TVzMemoryStream>(std::move(Bytes)));
  return pack;
}

// Data points into memory the pack holds, and Bytes copies it. A null Data gives an empty vector,
// just as empty content does, so tests that need to tell the two apart check Data itself.
struct TLoad {
  const std::uint8_t* Data = nullptr;
  std::uint32_t Size = 0;
  TBytes Bytes() const { return Data ? TBytes(Data, Data + Size) : TBytes{}; }
};

// An unknown name passes a null file straight to GetFileData; DuplicateNamesAnswerInTableOrder
// expects that to yield null data.
TLoad Load(TVzPack& Pack, const std::string& Folder, const std::string& Name) {
  TLoad r;
  Pack.GetFileData(Pack.FindFile(Folder, Name), r.Data, r.Size);
  return r;
}

TLoad Load(TVzPackLinker& Linker, const std::string& Folder, const std::string& Name) {
  TLoad r;
  Linker.GetFileData(Folder, Name, r.Data, r.Size);
  return r;
}

vzpack::TEntry Entry(const std::string& Name, const TBytes& Content, bool Compress = false,
                     bool Encrypt = false, const std::string& Key = kKey) {
  return vzpack::MakeEntry(Name, Content, Compress, Encrypt, Key);
}

// Offsets inside a pack of one folder holding one entry.
struct TOneEntryLayout {
  // For ("F", "N") with header size H: Record = H+7, Encrypted = H+10, Compressed = H+11, DataPos
  // = H+16, DataLength = H+20, OriginalSize = H+24, Checks = H+28. These offsets hold only when
  // the pack has a single folder with a single entry.
  std::size_t Record;  // start of the file record
  std::size_t Encrypted, Compressed, DataPos, DataLength, OriginalSize, Checks;
  TOneEntryLayout(const std::string& Folder, const std::string& Name) {
    Record = VzPackHeaderSize + Folder.size() + 1 + 1 + 4;
    Encrypted = Record + Name.size() + 2;
    Compressed = Encrypted + 1;
    DataPos = Compressed + 5;
    DataLength = DataPos + 4;
    OriginalSize = DataLength + 4;
    Checks = OriginalSize + 4;
  }
};

// Writes the low byte first, with no bounds check, so At+3 must lie inside B.
void PutU32(TBytes& B, std::size_t At, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<std::uint8_t>(V >> (8 * i));
}
std::uint32_t GetU32(const TBytes& B, std::size_t At) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(B[At + i]) << (8 * i);
  return v;
}

// The folder is always "F", which keeps TOneEntryLayout("F", name) in step with these bytes.
TBytes OneEntryPack(const vzpack::TEntry& E) { return vzpack::PackBytes({{"F", {E}}}); }

class TempDir {
 public:
  // mkdtemp replaces the X characters in place, which is why the template is a writable array
  // rather than a string literal.
  TempDir() {
    char templ[] = "/tmp/vzpack_test_XXXXXX";
    m_Path = mkdtemp(templ);
  }
  ~TempDir() { std::filesystem::remove_all(m_Path); }
  // File("") yields the directory itself, which one test uses as a path that is not a pack.
  std::string File(const std::string& Name) const { return (m_Path / Name).string(); }

 private:
  std::filesystem::path m_Path;
};

void WriteBytes(const std::string& FileName, const TBytes& Bytes) {
  TVzFileStream out(FileName, TVzFileMode::fmCreate);
  out.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Linking and lookup

class PackLinkerTest : public ::testing::Test {
 protected:
  std::string WritePack(const std::string& Name, const std::vector<vzpack::TFolder>& Folders) {
    const std::string path = m_Dir.File(Name);
    vzpack::WritePackFile(path, Folders);
    return path;
  }
  TempDir m_Dir;
  TVzPackLinker m_Linker;
};

// Three bad files: the 32-bit field at offset 5 set to 65537, byte 1 changed, and a cut to 16
// bytes. PackCount staying 0 shows that a failed link adds nothing.
TEST_F(PackLinkerTest, RejectsMissingShortAndForeignFiles) {
  const auto good = vzpack::PackBytes({{"gfx", {Entry("Title", Text("t"))}}});
  TBytes version = good;
  PutU32(version, 5, 65537);
  TBytes magic = good;
  magic[1] = 'v';
  const TBytes cases[] = {version, magic, TBytes(good.begin(), good.begin() + 16)};
  int n = 0;
  for (const auto& bytes : cases) {
    const std::string path = m_Dir.File("bad" + std::to_string(n++) + ".vzpk");
    WriteBytes(path, bytes);
    EXPECT_EQ(m_Linker.LinkPack(path, kKey), nullptr) << path;
  }
  EXPECT_EQ(m_Linker.LinkPack(m_Dir.File("missing.vzpk"), kKey), nullptr);
  EXPECT_EQ(m_Linker.LinkPack(m_Dir.File(""), kKey), nullptr);  // a folder, not a pack
  EXPECT_EQ(m_Linker.PackCount(), 0);

  const std::string path = m_Dir.File("good.vzpk");
  WriteBytes(path, good);
  const PVzPack pack = m_Linker.LinkPack(path, kKey);
  ASSERT_NE(pack, nullptr);
  EXPECT_TRUE(pack->IsOpen());
  EXPECT_EQ(pack->Key(), kKey);
  EXPECT_EQ(m_Linker.PackCount(), 1);
  EXPECT_EQ(m_Linker.Packs(0), pack);
  // An index past the last pack gives null.
  EXPECT_EQ(m_Linker.Packs(1), nullptr);
}

// Both packs hold gfx/Title, and the first pack answers even though its copy is compressed and
// encrypted. OnlyB is found in the second pack only because the first pack lacks it.
TEST_F(PackLinkerTest, FirstLinkedPackWithTheEntryAnswers) {
  m_Linker.LinkPack(WritePack("a.vzpk", {{"gfx", {Entry("Title", Text("first"), true, true)}},
                                         {"Other", {Entry("OnlyA", Text("a"))}}}),
                    kKey);
  m_Linker.LinkPack(WritePack("b.vzpk", {{"gfx", {Entry("Title", Text("second"))}},
                                         {"Other", {Entry("OnlyB", Text("b"))}}}),
                    kKey);
  ASSERT_EQ(m_Linker.PackCount(), 2);
  EXPECT_EQ(Load(m_Linker, "gfx", "Title").Bytes(), Text("first"));
  EXPECT_EQ(Load(m_Linker, "GFX", "title").Bytes(), Text("first"));
  EXPECT_EQ(Load(m_Linker, "Other", "OnlyB").Bytes(), Text("b"));
  const TLoad missing = Load(m_Linker, "Other", "Nothing");
  EXPECT_EQ(missing.Data, nullptr);
  EXPECT_EQ(missing.Size, 0u);
}

// The first pack has the entry but under another key, so its load fails. The linker returns that
// failure rather than trying the readable copy in the second pack, and it does so on every
// attempt.
TEST_F(PackLinkerTest, FailedLoadInFirstPackIsTheAnswer) {
  m_Linker.LinkPack(
      WritePack("a.vzpk", {{"gfx", {Entry("Title", Text("other key"), true, true, "Different")}}}),
      kKey);
  m_Linker.LinkPack(WritePack("b.vzpk", {{"gfx", {Entry("Title", Text("readable"))}}}), kKey);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TLoad r = Load(m_Linker, "gfx", "Title");
    EXPECT_EQ(r.Data, nullptr);
    EXPECT_EQ(r.Size, 0u);
  }
}

// Writing through the returned pointer changes what the next load returns, so loads hand out the
// cached buffer itself. After UnLoadCache the file is unloaded again, and the next load reads the
// stream afresh.
TEST_F(PackLinkerTest, CachedPointerIsStableUntilTheCacheIsUnloaded) {
  m_Linker.LinkPack(WritePack("a.vzpk", {{"gfx", {Entry("Title", Text("content"), true, true)}}}),
                    kKey);
  const TLoad first = Load(m_Linker, "gfx", "Title");
  ASSERT_NE(first.Data, nullptr);
  EXPECT_EQ(Load(m_Linker, "gfx", "Title").Data, first.Data);

  // Spoil the cached copy: only a real reload brings the content back.
  const_cast<std::uint8_t*>(first.Data)[0] = 'X';
  EXPECT_EQ(Load(m_Linker, "gfx", "Title").Bytes(), Text("Xontent"));
  m_Linker.UnLoadCache();
  const PVzPackFile file = m_Linker.Packs(0)->FindFile("gfx", "Title");
  EXPECT_FALSE(file->Loaded);
  EXPECT_EQ(file->Data, nullptr);
  EXPECT_EQ(Load(m_Linker, "gfx", "Title").Bytes(), Text("content"));
  EXPECT_TRUE(file->Loaded);
}

// "\xC4" and "\xE4" differ only in Latin-1 case and do not match. Trailing spaces and prefixes do
// not match either. FindFile searches only the named folder. PackFileExists matches file names in
// every folder, but not folder names.
TEST(PackLookup, NamesFoldAsciiLettersOnly) {
  const auto pack = OpenBytes(vzpack::PackBytes(
      {{"gfx", {Entry("Title", Text("t")), Entry("\xC4rger", Text("u"))}},
       {"Meshes", {Entry("Level01", Text("l")), Entry("Title", Text("second"))}}}));
  ASSERT_TRUE(pack->IsOpen());
  EXPECT_EQ(pack->FindFolder("GFX"), pack->Folders(0));
  EXPECT_EQ(pack->FindFile("gFx", "TITLE"), pack->Folders(0)->Files[0].get());
  EXPECT_EQ(pack->FindFile("gfx", "\xC4rger"), pack->Folders(0)->Files[1].get());
  EXPECT_EQ(pack->FindFile("gfx", "\xE4rger"), nullptr);  // Latin-1 letters are not folded
  EXPECT_EQ(pack->FindFile("gfx", "Title "), nullptr);
  EXPECT_EQ(pack->FindFile("gfx", "Titl"), nullptr);
  EXPECT_EQ(pack->FindFile("gfx", "Level01"), nullptr);  // only the named folder is searched
  EXPECT_EQ(pack->FindFile("Nope", "Title"), nullptr);
  EXPECT_EQ(pack->FindFile(nullptr, "Title"), nullptr);
  EXPECT_TRUE(pack->PackFileExists("Level01"));
  EXPECT_TRUE(pack->PackFileExists("title"));
  EXPECT_FALSE(pack->PackFileExists("Meshes"));
  EXPECT_EQ(Load(*pack, "meshes", "title").Bytes(), Text("second"));
}

// Within a folder the first matching entry wins. The second "GFX" folder folds to the same name as
// "gfx" and is shadowed by it.
TEST(PackLookup, DuplicateNamesAnswerInTableOrder) {
  const auto pack = OpenBytes(
      vzpack::PackBytes({{"gfx", {Entry("Title", Text("one")), Entry("TITLE", Text("two"))}},
                         {"GFX", {Entry("Other", Text("three"))}}}));
  EXPECT_EQ(Load(*pack, "gfx", "title").Bytes(), Text("one"));
  EXPECT_EQ(Load(*pack, "gfx", "Other").Data, nullptr);  // the second "GFX" is never searched
}

// ---------------------------------------------------------------------------------------------
// Entry content

TEST(PackEntries, RoundTripEveryFlagCombinationAndKeyLength) {
  const TBytes contents[] = {
      {},
      Text("x"),
      RandomBytes(1000, 1),
      RandomBytes(300 * 1024, 2, 16),  // spans several inflate chunks
      RandomBytes(700 * 1024, 3),      // stored bytes span several chunks too
  };
  // Keys of 1, 3, 8 and 13 bytes, so both short keys and keys longer than 8 bytes are exercised.
  for (const std::string& key :
       {std::string("k"), std::string("abc"), kKey, std::string("thirteen byte")}) {
    for (int flags = 0; flags < 4; ++flags) {
      // Bit 0 of flags selects compression and bit 1 selects encryption, giving all four
      // combinations.
      const bool compress = flags & 1, encrypt = flags & 2;
      std::vector<vzpack::TEntry> entries;
      for (std::size_t i = 0; i < std::size(contents); ++i)
        entries.push_back(Entry("E" + std::to_string(i), contents[i], compress, encrypt, key));
      const auto pack = OpenBytes(vzpack::PackBytes({{"F", entries}}), key);
      ASSERT_TRUE(pack->IsOpen());
      for (std::size_t i = 0; i < std::size(contents); ++i) {
        SCOPED_TRACE("key " + key + ", flags " + std::to_string(flags) + ", entry " +
                     std::to_string(i));
        const TLoad r = Load(*pack, "F", "E" + std::to_string(i));
        ASSERT_NE(r.Data, nullptr);
        EXPECT_EQ(r.Size, contents[i].size());
        EXPECT_EQ(r.Bytes(), contents[i]);
      }
    }
  }
}

// Bytes of a pack made by an earlier build of the tools and the engine (a compressed, encrypted
// entry): packs already shipped keep loading byte for byte.
TEST(PackEntries, PackWrittenByAnEarlierBuildLoadsByteExact) {
  // clang-format off
  const TBytes bytes = {
      0x04, 0x56, 0x7a, 0x50, 0x4b, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x5b, 0x00,
      0x00, 0x00, 0x54, 0x65, 0x78, 0x74, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4e, 0x6f, 0x74,
      0x65, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00,
      0x00, 0x00, 0x4c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x0a, 0x00, 0x00, 0x00,
      0x2f, 0x14, 0x00, 0x00, 0x00, 0x28, 0x1e, 0x00, 0x00, 0x00, 0x2e, 0x28, 0x00, 0x00, 0x00,
      0xc9, 0x32, 0x00, 0x00, 0x00, 0x32, 0x3c, 0x00, 0x00, 0x00, 0x34, 0x47, 0x00, 0x00, 0x00,
      0x6d, 0x2e, 0xa0, 0x4b, 0x04, 0x43, 0x03, 0x29, 0xb7, 0x00, 0x52, 0x17, 0x9a, 0x47, 0x62,
      0x2c, 0xb4, 0x05, 0x32, 0x92, 0x04, 0x43, 0x82, 0x2d, 0x2c, 0xfe, 0xb0, 0xf1, 0x1c, 0xb9,
      0x66, 0x4b, 0x50, 0x1c, 0x37, 0xf4, 0x9d, 0xa7, 0x00, 0x32, 0xb1, 0x9f, 0x35, 0x74, 0x19,
      0x46, 0xf9, 0x37, 0x49, 0x66, 0x4e, 0x0a, 0x66, 0x5a, 0x7e, 0x56, 0xce, 0xe6, 0x3e, 0x5e,
      0xd2, 0x5f, 0xef, 0x83, 0xdc, 0xbe, 0x0b, 0x39, 0x50, 0xbd, 0xed, 0x72, 0x14};
  // clang-format on
  const std::string text =
      "A pack written by the zlib-streaming loader: 0123456789 0123456789 the end.\n";
  const auto pack = OpenBytes(bytes);
  const TLoad r = Load(*pack, "Text", "Note");
  ASSERT_NE(r.Data, nullptr);
  // The text is compared byte for byte, including its trailing newline.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data), r.Size), text);
}

TEST(PackEntries, PlainEntryIsTheStoredBytes) {
  const TBytes content = RandomBytes(4096, 7);
  const auto pack = OpenBytes(OneEntryPack(Entry("N", content)));
  const PVzPackFile file = pack->FindFile("F", "N");
  EXPECT_FALSE(file->Loaded);
  const TLoad r = Load(*pack, "F", "N");
  EXPECT_TRUE(file->Loaded);
  // An uncompressed, unencrypted entry loads to exactly its stored length.
  EXPECT_EQ(r.Size, file->DataLength);
  EXPECT_EQ(r.Bytes(), content);
}

TEST(PackEntries, WrongOrEmptyKeyFailsEveryTime) {
  // The keys tried are: one differing in its last byte, an empty one, and a 4-byte prefix of kKey.
  for (const std::string& key : {std::string("Vz8PkKeZ"), std::string(""), std::string("Vz8P")}) {
    const auto pack = OpenBytes(OneEntryPack(Entry("N", RandomBytes(5000, 4), true, true)), key);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const TLoad r = Load(*pack, "F", "N");
      EXPECT_EQ(r.Data, nullptr) << key;
      EXPECT_EQ(r.Size, 0u);
      // Loaded staying false means a failed load is tried again next time rather than remembered.
      EXPECT_FALSE(pack->FindFile("F", "N")->Loaded);
    }
    // Setting the right key on the same open pack is enough; no reopen is needed.
    pack->SetKey(kKey);
    EXPECT_EQ(Load(*pack, "F", "N").Size, 5000u);
  }
}

TEST(PackEntries, UnloadAndCloseReleaseContent) {
  const auto pack = OpenBytes(
      vzpack::PackBytes({{"F", {Entry("A", Text("a")), Entry("B", Text("bb"), true, true)}}}));
  PVzPackFile a = pack->FindFile("F", "A"), b = pack->FindFile("F", "B");
  // PreLoadFile loads without returning data. UnLoadFile drops one file's content and UnLoadFiles
  // drops all of it, and a later load still works until ClosePack discards the tables.
  pack->PreLoadFile(a);
  pack->PreLoadFile(b);
  EXPECT_TRUE(a->Loaded && b->Loaded);
  pack->UnLoadFile(a);
  EXPECT_FALSE(a->Loaded);
  EXPECT_TRUE(b->Loaded);
  pack->UnLoadFiles();
  EXPECT_FALSE(b->Loaded);
  EXPECT_EQ(Load(*pack, "F", "B").Bytes(), Text("bb"));
  pack->ClosePack();
  EXPECT_FALSE(pack->IsOpen());
  EXPECT_EQ(pack->FolderCount(), 0);
  EXPECT_EQ(pack->FindFile("F", "B"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile packs

TEST(PackDamage, EveryTruncationOfTheTablesLeavesThePackClosed) {
  const auto bytes = vzpack::PackBytes(
      {{"gfx", {Entry("Title", Text("title"), true, true), Entry("Flare", Text("f"))}},
       {"Other", {Entry("Shaders", RandomBytes(300, 5), true, false)}}});
  // The data area starts at the value stored at offset 13; DataPos counts from there.
  const std::uint32_t dataBase = GetU32(bytes, 13);
  // Every prefix shorter than the data base cuts the header or the tables, so opening must fail
  // and leave no folders.
  for (std::uint32_t size = 0; size < dataBase; ++size) {
    const auto pack = OpenBytes(TBytes(bytes.begin(), bytes.begin() + size));
    EXPECT_FALSE(pack->IsOpen()) << size;
    EXPECT_EQ(pack->FolderCount(), 0) << size;
  }
  // Cut into the data area: the tables open; only entries that are whole still load.
  for (std::size_t size = dataBase; size <= bytes.size(); ++size) {
    const auto pack = OpenBytes(TBytes(bytes.begin(), bytes.begin() + size));
    ASSERT_TRUE(pack->IsOpen()) << size;
    for (int f = 0; f < pack->FolderCount(); ++f)
      for (const auto& file : pack->Folders(f)->Files) {
        // An entry is whole when its end, dataBase + DataPos + DataLength, fits in the truncated
        // size. For example, with dataBase 60, DataPos 0 and DataLength 5, sizes from 65 up load
        // it.
        const bool whole = dataBase + file->DataPos + file->DataLength <= size;
        const std::uint8_t* data = nullptr;
        std::uint32_t dataSize = 0;
        pack->GetFileData(file.get(), data, dataSize);
        EXPECT_EQ(data != nullptr, whole) << size << " " << file->Name;
      }
  }
}

TEST(PackDamage, CountsTheFileCannotHoldLeaveThePackClosed) {
  const auto bytes = OneEntryPack(Entry("N", Text("n")));
  const std::size_t fileCountAt = TOneEntryLayout("F", "N").Record - 4;
  struct TCase {
    std::size_t At;
    std::uint32_t Value;
  } cases[] = {{9, 2}, {9, 1000}, {9, 0xFFFFFFFF}, {fileCountAt, 2}, {fileCountAt, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    TBytes lie = bytes;
    PutU32(lie, c.At, c.Value);
    EXPECT_FALSE(OpenBytes(lie)->IsOpen()) << c.At << " " << c.Value;
  }
  TBytes fewer = bytes;
  PutU32(fewer, 9, 0);  // fewer folders than written is still a valid table
  EXPECT_TRUE(OpenBytes(fewer)->IsOpen());
}

TEST(PackDamage, ReopeningReplacesTheTables) {
  auto pack = OpenBytes(OneEntryPack(Entry("N", Text("n"))));
  // Three bytes cannot open, and the pack must also drop the tables it had before.
  pack->OpenPackStream(std::make_unique<TVzMemoryStream>(TBytes{1, 2, 3}));
  EXPECT_FALSE(pack->IsOpen());
  EXPECT_EQ(pack->FolderCount(), 0);
}

// Each case patches a valid one-entry pack; every load must fail and leave nothing cached.
TEST(PackDamage, HostileEntriesFailToLoad) {
  const TOneEntryLayout at("F", "N");
  const TBytes content = RandomBytes(2000, 6, 8);
  const TBytes plain = OneEntryPack(Entry("N", content));
  const TBytes zipped = OneEntryPack(Entry("N", content, true, true));
  const TBytes zplain = OneEntryPack(Entry("N", content, true, false));
  // zLength is the compressed entry's stored length, which the "check at the data length" case
  // writes into the checks.
  const std::uint32_t zLength = GetU32(zipped, at.DataLength);
  struct TCase {
    const char* What;
    const TBytes& Base;
    std::size_t At;
    std::uint32_t Value;
  } cases[] = {
      {"position past the end", plain, at.DataPos, 1},
      {"position far past the end", plain, at.DataPos, 0xFFFFFFF0},
      {"length past the end", plain, at.DataLength, 2001},
      {"length of 4 GiB", plain, at.DataLength, 0xFFFFFFFF},
      {"data base past the end", plain, 13, 0xFFFFFF00},
      {"stored size below its length", plain, at.OriginalSize, 1999},
      {"stored size above its length", plain, at.OriginalSize, 2001},
      {"check at the data length", zipped, at.Checks, zLength},
      {"check far outside", zipped, at.Checks + 5 * 7, 0xFFFFFFFF},
      {"original size too small", zipped, at.OriginalSize, 1999},
      {"original size too large", zipped, at.OriginalSize, 2001},
      {"original size beyond any ratio", zipped, at.OriginalSize, 0xFFFFFFFF},
      {"zlib stream cut short", zplain, at.DataLength, GetU32(zplain, at.DataLength) - 1},
      {"compressed entry of no bytes", zplain, at.DataLength, 0},
      {"plain original size too large", zplain, at.OriginalSize, 2001},
  };
  for (const auto& c : cases) {
    TBytes bytes = c.Base;
    PutU32(bytes, c.At, c.Value);
    const auto pack = OpenBytes(bytes);
    ASSERT_TRUE(pack->IsOpen()) << c.What;
    const TLoad r = Load(*pack, "F", "N");
    EXPECT_EQ(r.Data, nullptr) << c.What;
    EXPECT_EQ(r.Size, 0u) << c.What;
    // A failed load must also leave the file's Data null, so nothing partial stays cached.
    EXPECT_EQ(pack->FindFile("F", "N")->Data, nullptr) << c.What;
  }
}

TEST(PackDamage, CompressedStreamMustEndExactlyAtTheStoredLength) {
  const TOneEntryLayout at("F", "N");
  const TBytes content = RandomBytes(3000, 8, 4);
  // Trailing garbage inside the stored length, encrypted or not.
  for (bool encrypt : {false, true}) {
    auto entry = Entry("N", content, true, false);
    // Three bytes are appended after a complete stream that still lies inside the stored length,
    // so the load must fail.
    entry.Stored.insert(entry.Stored.end(), {1, 2, 3});
    if (encrypt) {
      entry.Encrypted = true;
      // The checks are computed over the stored bytes before the XOR with the key, the same order
      // the writer follows for encrypted entries.
      entry.Checks = vzpack::MakeChecks(entry.Stored);
      vzpack::XorWithKey(entry.Stored, kKey);
    }
    EXPECT_EQ(Load(*OpenBytes(OneEntryPack(entry)), "F", "N").Data, nullptr) << encrypt;
  }
  // Corrupt deflate data.
  auto entry = Entry("N", content, true, false);
  // Flips every seventh byte from index 2, which damages the deflate data while leaving the first
  // two bytes as they were.
  for (std::size_t i = 2; i < entry.Stored.size(); i += 7) entry.Stored[i] ^= 0x5A;
  EXPECT_EQ(Load(*OpenBytes(OneEntryPack(entry)), "F", "N").Data, nullptr);
  // Sound deflate data under a wrong checksum (the stream's last byte).
  entry = Entry("N", content, true, false);
  entry.Stored.back() ^= 1;
  EXPECT_EQ(Load(*OpenBytes(OneEntryPack(entry)), "F", "N").Data, nullptr);
  // A valid empty stream gives empty, non-null content.
  const TLoad empty = Load(*OpenBytes(OneEntryPack(Entry("N", {}, true, true))), "F", "N");
  EXPECT_NE(empty.Data, nullptr);
  EXPECT_EQ(empty.Size, 0u);
}

TEST(PackDamage, FailuresWriteNoLogLines) {
  // Each failure below is of a different kind (missing file, wrong key, truncated tables), and the
  // capture must stay empty for all of them.
  TVzLogCapture log;
  TVzPackLinker linker;
  EXPECT_EQ(linker.LinkPack("/nonexistent/pack.vzpk", kKey), nullptr);
  TBytes bytes = OneEntryPack(Entry("N", Text("n"), true, true));
  const auto pack = OpenBytes(bytes, "wrong key");
  EXPECT_EQ(Load(*pack, "F", "N").Data, nullptr);
  EXPECT_EQ(OpenBytes(TBytes(bytes.begin(), bytes.begin() + 20))->IsOpen(), false);
  EXPECT_TRUE(log.Lines().empty());
}
