/*
 * Opens a font through FreeType at a pixel size derived from a point size at 96 dpi, and computes
 * its line ascent and descent. It then measures and renders glyphs into a Bitmap by blending their
 * coverage as white. Handles owns the FreeType library and face, and each per-character call
 * reloads the glyph into the face's one glyph slot, so results are read straight away. Glyph tops
 * are placed m_ascent below the given y, which makes y the top of the line.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>

#include "platform/font/Font.h"

namespace font {

namespace {

constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;

// Rounds 26.6 fixed-point values to whole pixels, half up; for example, 672 (10.5 px) becomes 704
// >> 6 = 11.
int RoundFixed(FT_Pos value26_6) { return static_cast<int>((value26_6 + 32) >> 6); }

// Font units to whole pixels at ppem, rounded half away from zero.
int ScaleUnits(long units, int ppem, int unitsPerEm) {
  // For example, 1854 units at 16 ppem with 2048 units per em gives (29664 + 1024) / 2048 = 14.
  const long long scaled = static_cast<long long>(units) * ppem;
  const long long half = unitsPerEm / 2;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / unitsPerEm
                                      : -((-scaled + half) / unitsPerEm));
}

}  // namespace

struct Face::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    // The face is released before the library it was created from.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

Face::Face(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
Face::~Face() = default;

int Face::PixelsPerEm(int pointSize) {
  // Rounds to the nearest pixel; for example, 9 pt gives (864 + 36) / 72 = 12, and 12 pt gives 16.
  const long long scaled = static_cast<long long>(pointSize) * kScreenDpi;
  return static_cast<int>((scaled + kPointsPerInch / 2) / kPointsPerInch);
}

std::unique_ptr<Face> Face::Open(std::string_view familyName, int pointSize) {
  const int ppem = PixelsPerEm(pointSize);
  // Non-positive sizes and sizes beyond 16 bits are refused before any font work.
  if (ppem < 1 || ppem > 0xFFFF) return nullptr;
  const std::optional<FaceFile> file = ResolveFace(familyName);
  if (!file) return nullptr;

  // On any failure below, returning destroys the handles, which frees whatever was already
  // created.
  auto handles = std::make_unique<Handles>();
  if (FT_Init_FreeType(&handles->library) != 0) return nullptr;
  if (FT_New_Face(handles->library, file->path.c_str(), file->index, &handles->face) != 0)
    return nullptr;
  FT_Face face = handles->face;
  // The Unicode charmap lets char32_t code points index glyphs directly.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return nullptr;

  std::unique_ptr<Face> result(new Face(std::move(handles)));
  result->m_family = file->family;
  // A screen rasteriser takes the line from the OS/2 Windows metrics when the face has them.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Win metrics are used only when units_per_EM can serve as a divisor and at least one of them is
  // nonzero.
  if (os2 != nullptr && os2->version != 0xFFFF && face->units_per_EM > 0 &&
      (os2->usWinAscent != 0 || os2->usWinDescent != 0)) {
    result->m_ascent = ScaleUnits(os2->usWinAscent, ppem, face->units_per_EM);
    result->m_descent = ScaleUnits(os2->usWinDescent, ppem, face->units_per_EM);
  } else {
    result->m_ascent = RoundFixed(face->size->metrics.ascender);
    // FreeType's descender is negative below the baseline, so the absolute value gives a positive
    // descent.
    result->m_descent = std::abs(RoundFixed(face->size->metrics.descender));
  }
  return result;
}

int Face::advanceWidth(char32_t character) {
  FT_Face face = m_handles->face;
  // A glyph that fails to load measures 0.
  if (FT_Load_Char(face, character, FT_LOAD_DEFAULT) != 0) return 0;
  return RoundFixed(face->glyph->advance.x);
}

PixelRect Face::inkBox(char32_t character) {
  FT_Face face = m_handles->face;
  // The rectangle is relative to the line top, with y growing downward. Glyphs that fail to load
  // or have no bitmap, such as a space, yield an empty rectangle.
  if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return {};
  const FT_GlyphSlot glyph = face->glyph;
  if (glyph->bitmap.width == 0 || glyph->bitmap.rows == 0) return {};
  const int left = glyph->bitmap_left;
  const int top = m_ascent - glyph->bitmap_top;
  return {left, top, left + static_cast<int>(glyph->bitmap.width),
          top + static_cast<int>(glyph->bitmap.rows)};
}

void Face::draw(Bitmap& target, int x, int y, char32_t character) {
  // Clips to the whole bitmap.
  draw(target, x, y, character, {0, 0, target.width(), target.height()});
}

void Face::draw(Bitmap& target, int x, int y, char32_t character, const PixelRect& clip) {
  FT_Face face = m_handles->face;
  if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return;
  const FT_GlyphSlot glyph = face->glyph;
  const FT_Bitmap& bitmap = glyph->bitmap;
  const int left = x + glyph->bitmap_left;
  const int top = y + m_ascent - glyph->bitmap_top;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int py = top + static_cast<int>(row);
    // Rows and columns outside the clip are skipped before touching the bitmap; blendWhite checks
    // the bitmap bounds again.
    if (py < clip.top || py >= clip.bottom) continue;
    const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
    for (unsigned col = 0; col < bitmap.width; ++col) {
      const int px = left + static_cast<int>(col);
      if (px < clip.left || px >= clip.right) continue;
      std::uint8_t coverage = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Scales gray levels to 0–255; with 256 grays the value passes through unchanged. 255 is
        // used when num_grays gives no range.
        const unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
        coverage = static_cast<std::uint8_t>(std::min(255u, line[col] * 255u / levels));
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // One bit per pixel, most significant bit first: a set bit is full coverage. Other pixel
        // modes leave coverage at 0, which blendWhite ignores.
        coverage = (line[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
      }
      target.blendWhite(px, py, coverage);
    }
  }
}

}  // namespace font
