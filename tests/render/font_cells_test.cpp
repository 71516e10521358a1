// The generated grid, cell by cell, for every code of a few of Debian's faces at 48 points (wide
// glyphs such as '‰' and the overhangs of italics included): each cell holds exactly its glyph as
// it draws alone, nothing of a neighbour, and, the texture allowing, all of it. Codes 0x80–0x9F
// measure the Windows-1252 characters drawn for them.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "engine/render/VzFont.h"
#include "platform/font/Font.h"

namespace {

constexpr int kSize = 48;
constexpr int kLimit = 2048;
const char* const kFaces[] = {"DejaVu Sans", "Liberation Serif", "DejaVu Serif:style=Italic",
                              "Liberation Sans:style=Italic"};

char32_t Drawn(int Code) { return font::Windows1252ToUnicode(static_cast<std::uint8_t>(Code)); }

// The glyph alone, pen and cell top placed as in the grid, in a bitmap one cell larger on every
// side, so ink beyond the cell shows.
font::Bitmap DrawnAlone(font::Face& Face, const TVzFontGrid& Grid, int Code) {
  const int cw = Grid.CellWidth, ch = Grid.CellHeight;
  font::Bitmap alone(3 * cw, 3 * ch);
  Face.draw(alone, cw - Grid.Props[Code].OffsetX, ch - Grid.Props[Code].OffsetY, Drawn(Code));
  return alone;
}

// Pixels of code `Code`'s cell that differ from its glyph drawn alone, and pixels of the glyph
// drawn alone that lie beyond the cell.
struct TCellCheck {
  int Foreign = 0;
  int Beyond = 0;
};
TCellCheck CheckCell(font::Face& Face, const TVzFontGrid& Grid, int Code) {
  const int cw = Grid.CellWidth, ch = Grid.CellHeight;
  const font::Bitmap alone = DrawnAlone(Face, Grid, Code);
  TCellCheck check;
  for (int y = 0; y < alone.height(); ++y)
    for (int x = 0; x < alone.width(); ++x) {
      if (x < cw || x >= 2 * cw || y < ch || y >= 2 * ch) {
        check.Beyond += alone.red(x, y) != 0;
        continue;
      }
      const TVzColor cell =
          Grid.Picture.Pixel((Code % 16) * cw + x - cw, (Code / 16) * ch + y - ch);
      check.Foreign += cell.a != VzFontCoverageToAlpha(alone.red(x, y));
    }
  return check;
}

TEST(FontCells, EveryCellHoldsItsGlyphAloneAndWhole) {
  for (const char* name : kFaces) {
    TVzFontGrid grid;
    ASSERT_TRUE(VzRenderFontGrid(name, kSize, kLimit, kLimit, grid)) << name;
    const std::unique_ptr<font::Face> face = font::Face::Open(name, kSize);
    ASSERT_NE(face, nullptr) << name;
    for (int c = 0; c < 256; ++c) {
      const TCellCheck check = CheckCell(*face, grid, c);
      EXPECT_EQ(check.Foreign, 0) << name << ": pixels of code " << c
                                  << "'s cell that are not its glyph's";
      EXPECT_EQ(check.Beyond, 0) << name << ": pixels of code " << c << " beyond its cell";
    }
  }
}

// Where the texture limit keeps cells narrower than the widest glyphs, those are cut at their
// cell's edges, and still nothing lands in a neighbour's cell.
TEST(FontCells, CellsNarrowerThanTheirGlyphsCutThemAtTheCellsEdge) {
  struct Case {
    const char* name;
    int size, maxWidth;
  };
  const Case cases[] = {{"DejaVu Sans", 16, 256}, {"DejaVu Sans", 80, kLimit}};
  for (const Case& c : cases) {
    TVzFontGrid grid;
    ASSERT_TRUE(VzRenderFontGrid(c.name, c.size, c.maxWidth, kLimit, grid)) << c.name << c.size;
    const std::unique_ptr<font::Face> face = font::Face::Open(c.name, c.size);
    ASSERT_NE(face, nullptr);
    int cut = 0;
    for (int code = 0; code < 256; ++code) {
      const TCellCheck check = CheckCell(*face, grid, code);
      EXPECT_EQ(check.Foreign, 0) << c.name << " " << c.size << ": code " << code;
      cut += check.Beyond > 0;
    }
    EXPECT_GT(cut, 0) << c.name << " " << c.size << ": the case cuts no glyph";
  }
}

TEST(FontCells, HighCodesMeasureTheCharactersDrawnForThem) {
  for (const char* name : {"DejaVu Sans", "Liberation Serif"}) {
    TVzFontGrid grid;
    ASSERT_TRUE(VzRenderFontGrid(name, kSize, kLimit, kLimit, grid)) << name;
    const std::unique_ptr<font::Face> face = font::Face::Open(name, kSize);
    ASSERT_NE(face, nullptr);
    std::set<int> widths;
    for (int c = 0x80; c < 0xA0; ++c) {
      EXPECT_EQ(grid.Props[c].Width, face->advanceWidth(Drawn(c))) << name << " code " << c;
      widths.insert(grid.Props[c].Width);
    }
    // '…', '‰', 'Œ', 'ƒ', 'ˆ', '‚', '™' … are not one width, as the control characters are.
    EXPECT_GT(widths.size(), 8u) << name;
    EXPECT_EQ(grid.Props[0x80].Width, face->advanceWidth(U'\u20AC')) << name;
  }
}

}  // namespace
