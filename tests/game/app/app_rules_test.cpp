// The game's rules that need no device: the screen size it asks for, how level names are read,
// the menu's button rectangles, the remembered window size and the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/CommandLine.h"
#include "game/MyApp.h"
#include "game/WindowSize.h"

namespace {

using TResolution = TVzGraphicsSpecs::TResolution;

// Only Width and Height are set here.
TResolution Mode(std::uint32_t Width, std::uint32_t Height) {
  TResolution r;
  r.Width = Width;
  r.Height = Height;
  return r;
}

TEST(ScreenSize, FirstCompatibleModeAtLeast1024WideElseTheLastElse800x600) {
  struct Case {
    const char* Name;
    std::vector<TResolution> Modes;
    TPoint Expected;
  };
  // The first listed mode at least 1024 wide wins, even when a larger one follows. With none that
  // wide, the last listed mode is taken, and an empty list falls back to 800 × 600.
  const Case cases[] = {
      {"three modes", {Mode(800, 600), Mode(1024, 768), Mode(1280, 1024)}, {1024, 768}},
      {"none wide enough", {Mode(640, 480), Mode(800, 600)}, {800, 600}},
      {"list order, not size", {Mode(1280, 1024), Mode(1024, 768)}, {1280, 1024}},
      {"no modes", {}, {800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseScreenSize(c.Modes), c.Expected) << c.Name;
}

TEST(LevelNames, SplitAtSeparatorsWithTheLastUnclosedPieceShortenedByOne) {
  struct Case {
    std::string Name;
    std::vector<std::string> Pieces;
  };
  // A piece ended by '_' is kept whole, even when it is empty ("A__B_"). The unclosed last piece
  // loses its final character and is dropped if that leaves it empty, so "Box_a" yields only "Box"
  // and "Enemy_01" yields "0".
  const Case cases[] = {
      {"Box_[c]_", {"Box", "[c]"}},
      {"Box_[c]", {"Box", "[c"}},
      {"Box_a", {"Box"}},
      {"Trap", {"Tra"}},
      {"Floor_[r]_[c]_", {"Floor", "[r]", "[c]"}},
      {"Floor_[r]_[c]", {"Floor", "[r]", "[c"}},
      {"Lava_Trap_[r]_", {"Lava", "Trap", "[r]"}},
      {"Enemy_01", {"Enemy", "0"}},
      {"Boss_", {"Boss"}},
      {"Boss", {"Bos"}},
      {"A__B_", {"A", "", "B"}},
      {"_", {""}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(StrSplit(c.Name, '_'), c.Pieces) << c.Name;
}

TEST(MenuButtons, StackFrom220CentredOn512PixelsWithRightAndBottomOutside) {
  // Buttons are 512 wide and 128 high, centred on the screen width; the first has its top at 220
  // and each next one sits 128 lower.
  const TRect first = TMenu::ButtonRect(0, 1024);
  EXPECT_EQ(first.Left, 256);
  EXPECT_EQ(first.Top, 220);
  EXPECT_EQ(first.Right, 768);   // x 767 is the last inside
  EXPECT_EQ(first.Bottom, 348);  // y 347 is the last inside
  const TRect second = TMenu::ButtonRect(1, 1024);
  EXPECT_EQ(second.Top, 348);
  EXPECT_EQ(second.Bottom, 476);
  // (W − 512) div 2 truncates toward zero, also for a screen narrower than a button.
  EXPECT_EQ(TMenu::ButtonRect(0, 801).Left, 144);
  // (511 − 512) / 2 is −1 / 2, which truncates to 0 rather than −1.
  EXPECT_EQ(TMenu::ButtonRect(0, 511).Left, 0);
}

TEST(WindowSizeText, AcceptsTwoEdgesInRangeAndNothingElse) {
  struct Case {
    const char* Text;
    bool Valid;
    TWindowSize Size;
  };
  // Both edges must lie in 320..8192, separated by one space or an 'x', with an optional line
  // ending. Signs, overflow, a missing or third number, an empty text and other separators are all
  // refused.
  const Case cases[] = {
      {"1024 768", true, {1024, 768}},
      {"1280x720\n", true, {1280, 720}},
      {"320 320\r\n", true, {320, 320}},
      {"8192 8192", true, {8192, 8192}},
      {"319 480", false, {}},
      {"1024 8193", false, {}},
      {"1024", false, {}},
      {"1024 768 1", false, {}},
      {"-1024 768", false, {}},
      {"99999999999999999999 768", false, {}},
      {"", false, {}},
      {"1024,768", false, {}},
  };
  for (const Case& c : cases) {
    const auto size = ParseWindowSize(c.Text);
    EXPECT_EQ(size.has_value(), c.Valid) << c.Text;
    if (size && c.Valid) {
      EXPECT_EQ(*size, c.Size) << c.Text;
    }
  }
}

TEST(WindowSizeFile, RoundTripsAndRefusesAnOversizedFile) {
  const std::filesystem::path dir =
      std::filesystem::path(VZ_TEST_DATA_DIR) / "window_size_test" / "vorz";
  // Removing the test's parent folder first makes the first load find no file, and the save must
  // then create the missing folders itself.
  std::filesystem::remove_all(dir.parent_path());
  const std::filesystem::path file = dir / "window";
  EXPECT_FALSE(LoadWindowSize(file).has_value());
  ASSERT_TRUE(SaveWindowSize(file, {1280, 720}));
  EXPECT_EQ(LoadWindowSize(file), (TWindowSize{1280, 720}));
  // The right numbers padded with 100 spaces must be refused because of the file's size.
  std::ofstream(file, std::ios::trunc) << "1280 720" << std::string(100, ' ');
  EXPECT_FALSE(LoadWindowSize(file).has_value());
  std::filesystem::remove_all(dir.parent_path());
}

TEST(WindowSizeFile, LivesUnderXdgConfigHomeElseHomeDotConfig) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  // The variable's text is copied before setenv, which may overwrite the string that getenv's
  // pointer refers to.
  const std::string xdg = savedXdg ? savedXdg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(WindowSizeFile(), std::filesystem::path("/tmp/xdg/vorz/window"));
  unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != 0) {
    EXPECT_EQ(WindowSizeFile(), std::filesystem::path(home) / ".config/vorz/window");
  }
  // Only a variable that was set beforehand is restored; one that was unset stays unset.
  if (savedXdg != nullptr) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

TEST(CommandLine, OptionsInAnyOrderOnceEachWithTheirValues) {
  struct Case {
    std::vector<const char*> Args;
    bool Valid;
    TCommandLine Line;
  };
  const TWindowSize small{800, 600};
  // --windowed may be followed by one size, and --detail must be followed by auto, full or half.
  // Each option may appear once, in either order, and any other word is refused.
  const Case cases[] = {
      {{}, true, {}},
      {{"--windowed"}, true, {true, {}, TSceneDetail::Auto}},
      {{"--windowed", "800x600"}, true, {true, small, TSceneDetail::Auto}},
      {{"--detail", "half"}, true, {false, {}, TSceneDetail::Half}},
      {{"--detail", "full", "--windowed", "800x600"}, true, {true, small, TSceneDetail::Full}},
      {{"--windowed", "--detail", "auto"}, true, {true, {}, TSceneDetail::Auto}},
      {{"--windowed", "800x600", "--detail", "half"}, true, {true, small, TSceneDetail::Half}},
      {{"--detail"}, false, {}},
      {{"--detail", "--windowed"}, false, {}},
      {{"--detail", "low"}, false, {}},
      {{"--detail", "half", "--detail", "full"}, false, {}},
      {{"--windowed", "--windowed"}, false, {}},
      {{"--windowed", "wide"}, false, {}},
      {{"--windowed", "800x600", "1024x768"}, false, {}},
      {{"--fullscreen"}, false, {}},
  };
  for (const Case& c : cases) {
    // The parser is handed a full argv with a program name first, as main receives it.
    std::vector<const char*> argv = {"vorz_game"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    std::string text;
    // This text is used only in the failure messages.
    for (const char* arg : c.Args) text += std::string(arg) + " ";
    const auto line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.has_value(), c.Valid) << text;
    if (line && c.Valid) {
      EXPECT_EQ(line->Windowed, c.Line.Windowed) << text;
      EXPECT_EQ(line->Size, c.Line.Size) << text;
      EXPECT_EQ(line->Detail, c.Line.Detail) << text;
    }
  }
}

}  // namespace
