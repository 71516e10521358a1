// Fonts: 256 character cells of 8-bit codes in a 16 × 16 grid of one texture, with per-character
// metrics. A font is generated from a system face at a point size or loaded from a "VzF" font
// file; text is drawn as one strip of screen-space quads through the shared 2D vertex buffer, one
// draw call per string.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/VzColor.h"
#include "engine/graphics/VzBitmap.h"
#include "engine/graphics/VzResources.h"
#include "engine/graphics/VzShared.h"
#include "platform/gpu/Types.h"

class TVzFileRW;
class TVzTexture2D;

// One character's metrics in texels. The offsets place the cell's top-left corner relative to the
// pen; they are zero or negative when the glyph is narrower or lower than its cell.
struct TVzFontCharProps {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t OffsetX = 0;
  std::int32_t OffsetY = 0;
};

// The header of a font file as read into memory.
struct TVzFontFile {
  static constexpr std::uint32_t kVersion = 0x00010000;
  static constexpr std::uint8_t kDefinition[4] = {3, 'V', 'z', 'F'};

  std::array<std::uint8_t, 5> Definition{};  // a length byte and up to four characters
  std::uint32_t Version = 0;
  std::string FontFace;
  std::int32_t FontSize = 0;
  std::int64_t DataSize = 0;
  std::array<std::uint8_t, 512> Chars{};  // advance width, then height, for codes 0–255
};

// Reads a font file's header and image from a reader whose compression is already on. grFail for
// a foreign Definition or Version and for an image size beyond 31 bits; a file that ends early or
// holds corrupt zlib data raises the reader's stream error. The image buffer grows only with bytes
// actually read, so a lying DataSize cannot force a large allocation.
TVzResult VzReadFontFile(TVzFileRW& Reader, TVzFontFile& Header, std::vector<std::uint8_t>& Image);

// Coverage of a rendered pixel (its red value) to the glyph texture's alpha: a curve that thins
// the antialiased fringe, 0 → 0 and 255 → 255 exactly.
std::uint8_t VzFontCoverageToAlpha(std::uint8_t Red);

// A font's 16 × 16 grid drawn from a system face at a point size: every character's metrics and
// offsets, the cell size, and the picture (white, alpha from the glyph coverage), whose sides are
// powers of two of at most MaxWidth × MaxHeight. Bytes 0x80–0x9F are measured and drawn as the
// Windows-1252 characters they stand for. Each glyph keeps the place a font file's reader gives it
// (its advance box centred in its cell); cells are widened until every glyph's ink fits, as far as
// the limits allow, and ink beyond its cell after that is cut off, so no glyph ever lights a
// neighbour's cell. False when the face cannot be opened (LineHeight stays 0) or when the cells the
// limits allow are lower than the line (no picture is drawn).
struct TVzFontGrid {
  std::array<TVzFontCharProps, 256> Props{};
  int CellWidth = 0;
  int CellHeight = 0;
  int LineHeight = 0;  // the height every cell must hold
  TVzBitmap Picture;
};
bool VzRenderFontGrid(const std::string& FontFace, int Size, int MaxWidth, int MaxHeight,
                      TVzFontGrid& Grid);

class TVzFont : public TVzRes {
 public:
  ~TVzFont() override;

  // Creates the glyph texture "Font_<Name>_Texture" (not registered in a texture manager).
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // From a system face at a point size; the result is the glyph texture's. A face too large for
  // the texture's limits fails with grFail and an "(E)" log line.
  TVzResult MakeFont(const std::string& NewFontFace, int NewSize);
  // Format 0: the default 2D texture format; otherwise through the 2D format fallback. A missing,
  // truncated or corrupt file raises the stream error of the file reader.
  TVzResult LoadFont(const std::string& FileName, gpu::Format Format);

  // The pen starts at (X, Y) in back-buffer pixels. Sets no blend, filter or sampler state: the
  // caller sets the render modes it wants. Between the begin and end of a scene only.
  TVzResult Print(float X, float Y, TVzColor Color, std::string_view Text);
  TVzResult Print(float X, float Y, float ScaleX, float ScaleY, TVzColor Color,
                  std::string_view Text);
  // Unscaled sum of advance widths; 0 for an empty text.
  int GetTextWidth(std::string_view Text) const;
  // Unscaled largest height; 0 for an empty text.
  int GetTextHeight(std::string_view Text) const;

  // Releases the glyph texture's device object.
  void Release();

  TVzTexture2D* Texture() const { return m_Texture.get(); }
  const std::string& FontFace() const { return m_FontFace; }
  int Size() const { return m_Size; }
  const TVzFontCharProps& Props(std::uint8_t Code) const { return m_Props[Code]; }
  float CharTU() const { return m_CharTU; }
  float CharTV() const { return m_CharTV; }
  int CharWidth() const { return m_CharWidth; }
  int CharHeight() const { return m_CharHeight; }

 private:
  // Cell sizes and texture-coordinate steps from the loaded texture.
  void SetCells(int CellWidth, int CellHeight);
  void LogMade(const char* What) const;

  TVzGraphics* m_Gfx = nullptr;
  std::unique_ptr<TVzTexture2D> m_Texture;
  std::array<TVzFontCharProps, 256> m_Props{};
  float m_CharTU = 0.0f;
  float m_CharTV = 0.0f;
  int m_CharWidth = 0;
  int m_CharHeight = 0;
  std::string m_FontFace;
  int m_Size = 0;
};

// The fonts' manager; their device objects are reached through their textures, so it has no
// graphics plug.
class TVzFontMgr : public TVzFontMgrBase {
 public:
  TVzFont* FontOf(const std::string& FontFace, int Size) const override;
  // Nil when the font cannot be generated.
  TVzFont* CreateFont(std::string_view Name, const std::string& FontFace, int Size) override;
  // Nil when the font cannot be loaded; the file reader's stream errors reach the caller, the
  // half-made font freed.
  TVzFont* CreateFontFromFile(std::string_view Name, const std::string& FileName,
                              gpu::Format Format);

  TVzFont* Fonts(std::int32_t Index) const { return static_cast<TVzFont*>(Resources(Index)); }
  TVzFont* FindFont(std::string_view Name) const {
    return static_cast<TVzFont*>(FindResource(Name));
  }
};
