// System font faces for text rendered into off-screen bitmaps: a face name is resolved through
// fontconfig (so "Times New Roman" finds a metric-compatible face), opened with FreeType at a point
// size on a 96-dpi screen, measured per character and drawn antialiased, white on black.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace font {

// The file holding the face that fontconfig picks for a family name. Unknown names still resolve:
// fontconfig falls back to a default face, as a desktop font mapper does. A name may carry
// fontconfig properties after a colon ("DejaVu Serif:style=Italic").
struct FaceFile {
  std::string path;
  int index = 0;
  std::string family;
};
std::optional<FaceFile> ResolveFace(std::string_view familyName);

// The Unicode character of a Windows-1252 byte; the five bytes that code page leaves undefined
// stand for the control characters of the same value.
char32_t Windows1252ToUnicode(std::uint8_t byte);

// A 32-bit bitmap, pixels 0xAARRGGBB with rows top first.
class Bitmap {
 public:
  Bitmap(int width, int height, std::uint32_t fill = 0xFF000000u);

  int width() const { return m_width; }
  int height() const { return m_height; }
  // Outside the bitmap reads 0.
  std::uint32_t pixel(int x, int y) const;
  std::uint8_t red(int x, int y) const { return static_cast<std::uint8_t>(pixel(x, y) >> 16); }
  const std::vector<std::uint32_t>& pixels() const { return m_pixels; }
  // Lays white over the pixel with the given coverage; outside the bitmap nothing happens.
  void blendWhite(int x, int y, std::uint8_t coverage);

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint32_t> m_pixels;
};

// A rectangle of pixels, right and bottom excluded.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// One face at one size. Metrics are whole pixels, hinted as a screen rasteriser lays text out.
class Face {
 public:
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // nullptr when the name resolves to no readable face or the size is below one pixel.
  static std::unique_ptr<Face> Open(std::string_view familyName, int pointSize);
  // Pixels per em of a point size on a 96-dpi screen, rounded.
  static int PixelsPerEm(int pointSize);

  const std::string& family() const { return m_family; }
  int ascent() const { return m_ascent; }
  int descent() const { return m_descent; }
  // The line height: ascent + descent.
  int cellHeight() const { return m_ascent + m_descent; }
  // Pen advance of one character; a character the face lacks measures as its missing glyph.
  int advanceWidth(char32_t character);
  // The pixels drawing the character lights, relative to its pen origin and the top of its cell;
  // empty for a character without ink (a space).
  PixelRect inkBox(char32_t character);
  // Draws with the top of the character's cell at y and its pen origin at x (baseline at
  // y + ascent). Parts outside the bitmap, and outside `clip` when one is given, are not drawn.
  void draw(Bitmap& target, int x, int y, char32_t character);
  void draw(Bitmap& target, int x, int y, char32_t character, const PixelRect& clip);

 private:
  struct Handles;
  explicit Face(std::unique_ptr<Handles> handles);

  std::unique_ptr<Handles> m_handles;
  std::string m_family;
  int m_ascent = 0;
  int m_descent = 0;
};

}  // namespace font
