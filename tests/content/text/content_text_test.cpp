/*
 * Checks VzParseContentText, which turns text into a tree of statements, each with its values, its
 * Line and its nested Children, while skipping "#" comments and blank lines. Structural mistakes
 * throw during the parse; a value is checked only when an accessor such as Float, Vec3 or After
 * reads it. Every error is a TVzContentError worded "file:line: fault".
 */
#include <gtest/gtest.h>

#include "tools/vzcontent/VzContentText.h"

TEST(ContentTextTest, StatementsBlocksQuotesAndCommentsNest) {
  const auto root = VzParseContentText(
      "# a character\n"
      "name \"The Player\"  # shown nowhere\n"
      "bone Spine parent Pelvis at 0 112.5 -3 {\n"
      "  shape capsule 12\n"
      "}\n"
      "\n"
      "bone Head parent Neck at 0 170 0\n",
      "player.txt");
  // The comment line, the blank line and the block's inner "shape" are not top-level statements,
  // so only name and the two bones count.
  ASSERT_EQ(root.Children.size(), 3u);
  EXPECT_EQ(root.Child("name").Text(0), "The Player");
  const auto bones = root.ChildrenOf("bone");
  ASSERT_EQ(bones.size(), 2u);
  EXPECT_EQ(bones[0]->After("parent"), "Pelvis");
  const auto at = bones[0]->Vec3After("at");
  EXPECT_EQ(at.x, 0.0f);
  EXPECT_EQ(at.y, 112.5f);
  EXPECT_EQ(at.z, -3.0f);
  // Value indices start after the keyword: for "shape capsule 12", index 0 is "capsule" and index
  // 1 is 12.
  EXPECT_EQ(bones[0]->Child("shape").Float(1), 12.0f);
  EXPECT_EQ(bones[1]->Line, 7);
  // "scale" is absent, so the fallback comes back instead of an error.
  EXPECT_EQ(bones[1]->FloatAfterOr("scale", 2.5f), 2.5f);
}

TEST(ContentTextTest, MistakesNameTheFileAndLine) {
  struct Case {
    const char* Text;
    const char* Message;
  };
  // An unclosed block is reported at the line that opened it, not at the end of the text.
  const Case cases[] = {
      {"a {\nb 1\n", "x.txt:1: block \"a\" is never closed"},
      {"a 1\n}\n", "x.txt:2: \"}\" without an open block"},
      {"a \"open\n", "x.txt:1: unclosed quote"},
      {"\n{\n}\n", "x.txt:2: a block needs a keyword"},
  };
  for (const auto& c : cases) {
    try {
      VzParseContentText(c.Text, "x.txt");
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const TVzContentError& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.Text;
    }
  }
}

TEST(ContentTextTest, ValuesAreCheckedWhereTheyAreRead) {
  // Parsing succeeds although "x1" and "nan" are no numbers; nothing is checked until they are
  // read.
  const auto root = VzParseContentText("size 12 x1 nan\nbone A\n", "y.txt");
  const auto& size = root.Child("size");
  EXPECT_EQ(size.Int(0), 12);
  const auto message = [](auto&& Read) {
    try {
      Read();
    } catch (const TVzContentError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { size.Float(1); }), "y.txt:1: \"x1\" is not a number");
  EXPECT_EQ(message([&] { size.Float(2); }), "y.txt:1: \"nan\" is not a number");
  EXPECT_EQ(message([&] { size.Vec3(1); }), "y.txt:1: \"x1\" is not a number");
  // "size" holds three values, so index 3 is out of range; the message counts index plus one.
  EXPECT_EQ(message([&] { size.Text(3); }), "y.txt:1: \"size\" needs at least 4 values");
  EXPECT_EQ(message([&] { root.Child("bone").After("parent"); }),
            "y.txt:2: \"bone\" needs \"parent\"");
  // A missing child is reported against the root, whose line is 0.
  EXPECT_EQ(message([&] { root.Child("skin"); }), "y.txt:0: \"skin\" is missing");
}
