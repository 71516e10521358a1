// The picture descriptions: a faulty one stops the build with its file and line and what is
// wrong, before anything is painted at a size it asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/vzcontent/VzContent.h"

namespace {

namespace fs = std::filesystem;

// One malformed description: Name labels the case in failure traces, Text becomes the whole of
// p.txt, and Message must appear somewhere in the thrown error, so the "p.txt:N:" prefix has to
// name the right line too.
struct TBadCase {
  const char* Name;
  const char* Text;
  const char* Message;
};

// clang-format off
const TBadCase kBadCases[] = {
    {"unknown kind", "picture A mural {\n  size 8 8\n}\n", "p.txt:1: unknown picture kind \"mural\""},
    {"not a picture", "image A lava {\n}\n", "p.txt:1: expected \"picture NAME KIND { ... }\""},
    {"side too large", "picture A flare {\n  size 4096 64\n}\n", "p.txt:2: a picture's sides lie in 4 to 1024"},
    {"lava not square", "picture A lava {\n  size 64 32\n}\n", "p.txt:2: the lava tile is square"},
    {"colour out of range",
     "picture A flare {\n  size 8 8\n  core 1 9 1\n  halo 1 1 1\n  rays 4 0.3\n}\n",
     "p.txt:3: colour channels lie in 0 to 4"},
    {"glow too wide",
     "picture A banner {\n  size 64 64\n  text \"A\" {\n    font \"Liberation Sans\"\n    em 20\n"
     "    centre 32 32\n    top 1 1 1\n    bottom 1 1 1\n    glow 500 1 1 1 1\n  }\n}\n",
     "p.txt:9: glow lies in 0 to 64 pixels"},
    {"em too large",
     "picture A banner {\n  size 64 64\n  text \"A\" {\n    font \"Liberation Sans\"\n    em 900\n"
     "    centre 32 32\n    top 1 1 1\n    bottom 1 1 1\n  }\n}\n",
     "p.txt:5: em size must lie in 4 to 400 pixels"},
    {"two of a name", "picture A flare {\n  size 8 8\n  core 1 1 1\n  halo 1 1 1\n  rays 4 0.3\n}\n"
                      "picture A flare {\n  size 8 8\n  core 1 1 1\n  halo 1 1 1\n  rays 4 0.3\n}\n",
     "p.txt:7: a second picture named A"},
};
// clang-format on

TEST(ContentPicturesTest, AFaultyDescriptionNamesItsFileLineAndFault) {
  // The process id in the directory name keeps two test processes running at once from overwriting
  // each other's p.txt.
  const fs::path dir = fs::temp_directory_path() / ("vz_pictures_" + std::to_string(getpid()));
  // VzBuildPictures is handed the directory itself, so each case file goes into its pictures
  // subfolder.
  fs::create_directories(dir / "pictures");
  for (const TBadCase& c : kBadCases) {
    SCOPED_TRACE(c.Name);
    // The temporary stream is closed at the end of this statement, so the text is flushed before
    // the build reads it; each case truncates the previous case's text.
    std::ofstream(dir / "pictures" / "p.txt") << c.Text;
    // A fresh pack per case keeps the picture named A from one case from clashing with the next;
    // "two of a name" puts both copies in one file instead.
    TVzContentPack pack;
    try {
      VzBuildPictures(dir, pack);
      ADD_FAILURE() << "built without complaint";
    } catch (const TVzContentError& e) {
      // A substring match lets the error carry more context than the expected message; the full
      // text is printed if it differs.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  // Neither EXPECT nor ADD_FAILURE returns early, so this cleanup is reached even when cases fail.
  fs::remove_all(dir);
}

}  // namespace
