/*
 * Runs the vzpack executable as a user would and checks its packs through the engine's TVzPack: a
 * build with per-entry compression and encryption options, read back entry by entry and then
 * through list and extract; the default key, a wrong key and a key file; duplicate entry names and
 * bad command lines; and a pack written straight through vzpack::WritePackFile with hostile names.
 * Each test owns a fresh mkdtemp folder that the fixture removes afterwards.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "tests/tools/tool_support.h"
#include "tools/vzpack/VzPackWriter.h"

namespace fs = std::filesystem;

namespace {

using tool_test::ReadBytes;
using tool_test::ReadText;
using tool_test::RunTool;
using tool_test::TBytes;
using tool_test::TRun;
using tool_test::WriteBytes;

// Creates the parent folders first, so sources can lie at any depth.
void WriteFile(const fs::path& Path, const TBytes& Bytes) {
  fs::create_directories(Path.parent_path());
  WriteBytes(Path, Bytes);
}

// Seeded mt19937, so a seed always gives the same bytes and a test can rebuild its expected
// content; Alphabet narrows the values, 32 giving bytes 0 to 31.
TBytes RandomBytes(std::size_t Size, std::uint32_t Seed, int Alphabet = 256) {
  std::mt19937 rng(Seed);
  TBytes b(Size);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng() % Alphabet);
  return b;
}

class VzpackTool : public ::testing::Test {
 protected:
  // Root folder unique per test, also handed to RunTool.
  VzpackTool() {
    char templ[] = "/tmp/vzpack_tool_XXXXXX";
    m_Root = mkdtemp(templ);
  }
  ~VzpackTool() override { fs::remove_all(m_Root); }

  TRun Run(const std::vector<std::string>& Args) { return RunTool(VZ_VZPACK_EXE, Args, m_Root); }

  fs::path m_Root;
};

// Path is the file below src; Folder and Name are how the engine finds it, the name without
// extension; the flags are what the pack should record.
struct TSource {
  std::string Path;  // below the source folder
  std::string Folder, Name;
  TBytes Content;
  bool Compressed, Encrypted;
};

// The key is set before the pack is opened.
std::unique_ptr<TVzPack> OpenPack(const fs::path& File, const std::string& Key) {
  auto pack = std::make_unique<TVzPack>();
  pack->SetKey(Key);
  pack->OpenPack(File);
  return pack;
}

// Ok reports whether the pack handed out data; a failed read yields empty bytes, so only Ok tells
// it from an empty entry.
TBytes LoadEntry(TVzPack& Pack, const std::string& Folder, const std::string& Name, bool& Ok) {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  Pack.GetFileData(Pack.FindFile(Folder, Name), data, size);
  Ok = data != nullptr;
  return data ? TBytes(data, data + size) : TBytes{};
}

}  // namespace

TEST_F(VzpackTool, BuildListExtractRoundTrip) {
  std::string shader;
  for (int i = 0; i < 4000; ++i) shader += "float4 Light" + std::to_string(i) + ";\n";
  const std::vector<TSource> sources = {
      {"gfx/Title.png", "gfx", "Title", RandomBytes(70000, 1, 32), true, true},
      {"gfx/Flare.bmp", "gfx", "Flare", RandomBytes(5000, 2), false, true},
      {"gfx/Nothing.png", "gfx", "Nothing", {}, false, false},  // empty: cannot be encrypted
      {"Other/Shaders.fx", "Other", "Shaders", TBytes(shader.begin(), shader.end()), true, false},
      {"Other/Blank", "Other", "Blank", {}, true, true},
      {"Meshes/Level01.vzm", "Meshes", "Level01", RandomBytes(9000, 3), false, false},
  };
  const fs::path src = m_Root / "src", pack = m_Root / "Data.vzpk";
  for (const auto& s : sources) WriteFile(src / s.Path, s.Content);
  // Options name entries by folder and name without extension, * allowed; Flare and Nothing stay
  // uncompressed, Shaders unencrypted, Meshes neither, and the rest take both defaults.
  const std::vector<std::string> build = {"build",       pack,
                                          src,           "--key",
                                          "TestKey1",    "--no-compress",
                                          "gfx/Flare",   "--no-compress",
                                          "gfx/Nothing", "--no-encrypt",
                                          "Other/S*",    "--no-compress",
                                          "Meshes/*",    "--no-encrypt",
                                          "Meshes/*"};
  const TRun built = Run(build);
  ASSERT_EQ(built.Code, 0) << built.Err;
  // stderr names gfx/Nothing.
  EXPECT_NE(built.Err.find("gfx/Nothing"), std::string::npos) << built.Err;

  // Deterministic output.
  const TBytes first = ReadBytes(pack);
  // A second build over the same sources must give the same bytes.
  ASSERT_EQ(Run(build).Code, 0);
  EXPECT_EQ(ReadBytes(pack), first);

  const auto engine = OpenPack(pack, "TestKey1");
  ASSERT_TRUE(engine->IsOpen());
  for (const auto& s : sources) {
    SCOPED_TRACE(s.Path);
    const PVzPackFile file = engine->FindFile(s.Folder, s.Name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Name, s.Name);
    EXPECT_EQ(file->Compressed, s.Compressed);
    EXPECT_EQ(file->Encrypted, s.Encrypted);
    bool ok = false;
    EXPECT_EQ(LoadEntry(*engine, s.Folder, s.Name, ok), s.Content);
    EXPECT_TRUE(ok);
  }

  const TRun list = Run({"list", pack, "--key", "TestKey1"});
  ASSERT_EQ(list.Code, 0) << list.Err;
  for (const auto& s : sources) EXPECT_NE(list.Out.find(s.Name), std::string::npos) << s.Name;
  // Title's line lists its flags after a padded name column.
  EXPECT_NE(list.Out.find("Title                            encrypted compressed stored"),
            std::string::npos)
      << list.Out;
  // With the right key no entry is reported unreadable.
  EXPECT_EQ(list.Out.find("unreadable"), std::string::npos) << list.Out;

  const fs::path out = m_Root / "out";
  const TRun extracted = Run({"extract", pack, out, "--key", "TestKey1"});
  ASSERT_EQ(extracted.Code, 0) << extracted.Err;
  // Extract writes each entry as out/Folder/Name, without extension.
  for (const auto& s : sources) EXPECT_EQ(ReadBytes(out / s.Folder / s.Name), s.Content) << s.Path;
}

// Built without --key, the pack reads with VZ_PACK_KEY and its entry is encrypted by default.
TEST_F(VzpackTool, DefaultKeyIsTheBuildSetting) {
  WriteFile(m_Root / "src" / "gfx" / "Title.png", RandomBytes(3000, 4));
  ASSERT_EQ(Run({"build", m_Root / "a.vzpk", m_Root / "src"}).Code, 0);
  const auto engine = OpenPack(m_Root / "a.vzpk", VZ_PACK_KEY);
  bool ok = false;
  EXPECT_EQ(LoadEntry(*engine, "gfx", "Title", ok), RandomBytes(3000, 4));
  EXPECT_TRUE(engine->FindFile("gfx", "Title")->Encrypted);
}

// Both entries are encrypted, Flare without compression, and neither loads with another key; list
// still exits 0 but marks them unreadable, while extract fails and leaves no Title.
TEST_F(VzpackTool, WrongKeyFailsTheChecks) {
  WriteFile(m_Root / "src" / "gfx" / "Title.png", RandomBytes(3000, 5));
  WriteFile(m_Root / "src" / "gfx" / "Flare.png", RandomBytes(3000, 6));
  ASSERT_EQ(Run({"build", m_Root / "a.vzpk", m_Root / "src", "--key", "RightKey", "--no-compress",
                 "gfx/Flare"})
                .Code,
            0);
  const auto engine = OpenPack(m_Root / "a.vzpk", "WrongKey");
  for (const char* name : {"Title", "Flare"}) {
    bool ok = true;
    LoadEntry(*engine, "gfx", name, ok);
    EXPECT_FALSE(ok) << name;
  }
  const TRun list = Run({"list", m_Root / "a.vzpk", "--key", "WrongKey"});
  EXPECT_EQ(list.Code, 0);
  EXPECT_NE(list.Out.find("unreadable"), std::string::npos);
  const TRun extracted = Run({"extract", m_Root / "a.vzpk", m_Root / "out", "--key", "WrongKey"});
  EXPECT_NE(extracted.Code, 0);
  EXPECT_FALSE(fs::exists(m_Root / "out" / "gfx" / "Title"));
}

// The key file holds "Secret" and a newline; the pack must open with "Secret" alone.
TEST_F(VzpackTool, KeyFileIsReadWithoutItsLineEnd) {
  WriteFile(m_Root / "src" / "gfx" / "Title.png", RandomBytes(300, 7));
  WriteFile(m_Root / "key.txt", {'S', 'e', 'c', 'r', 'e', 't', '\n'});
  ASSERT_EQ(
      Run({"build", m_Root / "a.vzpk", m_Root / "src", "--key-file", m_Root / "key.txt"}).Code, 0);
  bool ok = false;
  LoadEntry(*OpenPack(m_Root / "a.vzpk", "Secret"), "gfx", "Title", ok);
  EXPECT_TRUE(ok);
}

// Title.png and Title.bmp both become gfx/Title.
TEST_F(VzpackTool, RejectsEntriesDifferingOnlyInExtension) {
  WriteFile(m_Root / "src" / "gfx" / "Title.png", {1});
  WriteFile(m_Root / "src" / "gfx" / "Title.bmp", {2});
  const TRun r = Run({"build", m_Root / "a.vzpk", m_Root / "src"});
  EXPECT_NE(r.Code, 0);
  EXPECT_NE(r.Err.find("duplicate entry gfx/Title"), std::string::npos) << r.Err;
}

TEST_F(VzpackTool, BadCommandLinesAndUnreadablePacksFail) {
  WriteFile(m_Root / "junk.vzpk", RandomBytes(100, 8));
  // Each line lacks an argument, names an unknown command or a missing folder or pack, ends with
  // --level and no value, or opens 100 random bytes as a pack.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"build", m_Root / "a.vzpk"},
      {"build", m_Root / "a.vzpk", m_Root / "missing"},
      {"build", m_Root / "a.vzpk", m_Root, "--level"},
      {"list", m_Root / "junk.vzpk"},
      {"list", m_Root / "missing.vzpk"},
      {"extract", m_Root / "junk.vzpk", m_Root / "out"},
  };
  for (const auto& args : cases) {
    const TRun r = Run(args);
    EXPECT_NE(r.Code, 0) << (args.empty() ? "" : args[0]) << " " << r.Err;
  }
}

TEST_F(VzpackTool, ExtractKeepsHostileNamesInsideTheOutputFolder) {
  const std::string key = VZ_PACK_KEY;
  // Entries made with MakeEntry skip the build's own checks; each holds 'x', uncompressed and
  // unencrypted.
  auto entry = [&](const std::string& name) {
    return vzpack::MakeEntry(name, {'x'}, false, false, key);
  };
  const std::vector<vzpack::TFolder> folders = {
      {"gfx",
       {entry("../x"), entry("a/b"), entry(".."), entry("."), entry(""), entry("..\\y"),
        entry("/abs"), entry("ok")}},
      {"..", {entry("z")}},
      {"", {entry("w")}},
      {"/tmp", {entry("v")}},
  };
  const fs::path sandbox = m_Root / "sandbox";
  fs::create_directories(sandbox / "out");
  vzpack::WritePackFile(sandbox / "hostile.vzpk", folders);

  const TRun r = Run({"extract", sandbox / "hostile.vzpk", sandbox / "out"});
  // The tool refuses with "unsafe" in stderr and a nonzero code.
  EXPECT_NE(r.Code, 0);
  EXPECT_NE(r.Err.find("unsafe"), std::string::npos) << r.Err;

  // Every path below m_Root, sorted: gfx/ok must be the only entry written, with nothing beside
  // sandbox or outside out.
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(m_Root))
    found.push_back(fs::relative(e.path(), m_Root).string());
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {"sandbox", "sandbox/hostile.vzpk", "sandbox/out",
                                             "sandbox/out/gfx", "sandbox/out/gfx/ok"};
  EXPECT_EQ(found, expected);
}
