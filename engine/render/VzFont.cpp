/*
 * Builds and draws bitmap fonts whose 256 byte codes sit as cells of a 16 × 16 grid in one
 * texture. MakeFont measures a system face with VzRenderFontGrid, which sizes the cells, draws
 * each code centred in its cell and turns the coverage into a white picture with alpha for the
 * texture. LoadFont instead reads a ready image and per-code widths and heights through
 * VzReadFontFile. Both paths end in SetCells, which sets the cell size and the texture-coordinate
 * steps that Print uses to write one quad per byte into the shared 2D vertex buffer. Initialize
 * must run first, because it creates the texture and takes the graphics engine.
 */
#include "engine/render/VzFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/core/VzLog.h"
#include "engine/data/VzFileRW.h"
#include "engine/graphics/VzBitmap.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzTextures.h"
#include "platform/font/Font.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"

namespace {

constexpr const char* kSource = "Fonts";
// Cells per row and per column: code c sits in column c % 16 and row c / 16.
constexpr int kGrid = 16;
// Caps each texture side, together with the device's own limits in MakeFont.
constexpr int kMaxTextureSide = 2048;
// Image bytes are read in steps of this size, so the buffer follows the data actually present.
constexpr std::int64_t kImageReadStep = 64 * 1024;

void Log(const std::string& Text) { VzWriteLog(Text, kSource); }

std::string WideToUtf8(std::u16string_view Text) {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    // A high surrogate followed by a low one becomes one code point: the high part minus 0xD800
    // gives the top ten bits, the low part minus 0xDC00 the bottom ten, plus 0x10000. A lone
    // surrogate is encoded as a three-byte sequence.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The smallest power of two not below Size, and 1 for Size ≤ 1: 300 gives 512.
int Pow2AtLeast(int Size) {
  int p = 1;
  while (p < Size) p *= 2;
  return p;
}

// The vertex of the shared 2D buffer: pre-transformed position, diffuse colour, one texture pair.
struct TVertex2D {
  float X, Y, Z, Rhw;
  std::uint32_t Diffuse;
  float U, V;
};
// Ties the struct to the buffer stride, so Print's pointer walk lands on whole vertices.
static_assert(sizeof(TVertex2D) == TVzSharedVB2D::kStride);

// The glyph bitmap's coverage turned into the texture: white everywhere, alpha from the red value.
TVzBitmap CoverageToGraphic(const font::Bitmap& Rendered) {
  // The curve is computed once for each of the 256 red values instead of once per pixel.
  std::array<std::uint8_t, 256> alpha;
  for (int r = 0; r < 256; ++r) alpha[r] = VzFontCoverageToAlpha(static_cast<std::uint8_t>(r));
  TVzBitmap graphic(Rendered.width(), Rendered.height());
  for (int y = 0; y < Rendered.height(); ++y)
    for (int x = 0; x < Rendered.width(); ++x)
      graphic.SetPixel(x, y, TVzColor{255, 255, 255, alpha[Rendered.red(x, y)]});
  return graphic;
}

}  // namespace

std::uint8_t VzFontCoverageToAlpha(std::uint8_t Red) {
  // cos(π/2) is not exactly 0 in floating point, which would make full coverage 254.
  if (Red == 255) return 255;
  // Red 128 gives 1 − cos(0.502 · π/2) ≈ 0.295, so alpha 75: half coverage becomes well under half
  // opacity.
  const double curve = 1.0 - std::cos(Red / 255.0 * std::numbers::pi / 2.0);
  return static_cast<std::uint8_t>(std::trunc(curve * 255.0));
}

TVzResult VzReadFontFile(TVzFileRW& Reader, TVzFontFile& Header, std::vector<std::uint8_t>& Image) {
  // Cleared so the fifth byte stays zero after the four-byte read.
  Header.Definition = {};
  Reader.ReadBuffer(Header.Definition.data(), 4);
  if (std::memcmp(Header.Definition.data(), TVzFontFile::kDefinition, 4) != 0) return grFail;
  Header.Version = Reader.ReadUInt4();
  if (Header.Version != TVzFontFile::kVersion) return grFail;
  Header.FontFace = Reader.ReadStringNT();
  Header.FontSize = Reader.ReadSInt4();
  Header.DataSize = Reader.ReadSInt8();
  // Checked before the int32 casts in the read loop below.
  if (Header.DataSize < 0 || Header.DataSize > std::numeric_limits<std::int32_t>::max())
    return grFail;
  Reader.ReadBuffer(Header.Chars.data(), static_cast<std::int32_t>(Header.Chars.size()));

  Image.clear();
  // DataSize 150 000 is read as 65 536, 65 536 and 18 928 bytes, and the buffer grows by each step
  // just before it is filled.
  for (std::int64_t remaining = Header.DataSize; remaining > 0;) {
    const std::int64_t step = std::min(remaining, kImageReadStep);
    const std::size_t at = Image.size();
    Image.resize(at + static_cast<std::size_t>(step));
    Reader.ReadBuffer(Image.data() + at, static_cast<std::int32_t>(step));
    remaining -= step;
  }
  return grOk;
}

namespace {

// Offset of a glyph's box inside its cell: half the room, rounding toward zero.
int Centre(int Cell, int Box) { return (Cell - Box) / 2; }

// Whether a cell of this size holds every glyph's ink, each glyph's box centred in it.
bool InkFitsAcross(int Cell, const std::array<TVzFontCharProps, 256>& Props,
                   const std::array<font::PixelRect, 256>& Ink) {
  for (int c = 0; c < 256; ++c) {
    // Glyphs without ink, such as a space, constrain nothing.
    if (Ink[c].empty()) continue;
    // Centre(20, 15) is 2, since 5 / 2 truncates. When the box is wider than the cell, the offset
    // turns negative: Centre(10, 13) is −1.
    const int gx = Centre(Cell, Props[c].Width);
    if (gx + Ink[c].left < 0 || gx + Ink[c].right > Cell) return false;
  }
  return true;
}
bool InkFitsDown(int Cell, const std::array<TVzFontCharProps, 256>& Props,
                 const std::array<font::PixelRect, 256>& Ink) {
  for (int c = 0; c < 256; ++c) {
    if (Ink[c].empty()) continue;
    const int gy = Centre(Cell, Props[c].Height);
    if (gy + Ink[c].top < 0 || gy + Ink[c].bottom > Cell) return false;
  }
  return true;
}

// The smallest cell from Least up that fits; Limit when none below it does (the ink is then cut).
template <class TFits>
int SmallestCell(int Least, int Limit, TFits&& Fits) {
  // When Least is already at or above Limit, the loop does not run and Least is returned as it is.
  int cell = Least;
  while (cell < Limit && !Fits(cell)) ++cell;
  return cell;
}

}  // namespace

bool VzRenderFontGrid(const std::string& FontFace, int Size, int MaxWidth, int MaxHeight,
                      TVzFontGrid& Grid) {
  // The desktop's Cyrillic character set has nothing to select here: the face's Unicode map
  // already covers every code measured and drawn below.
  const std::unique_ptr<font::Face> face = font::Face::Open(FontFace, Size);
  if (face == nullptr || MaxWidth < 1 || MaxHeight < 1) return false;

  // Measured as what is drawn: the character the byte stands for.
  std::array<font::PixelRect, 256> ink;
  // Starting at 1 keeps the cells from being zero-sized when every advance and height is zero.
  int gw = 1;
  int gh = 1;
  for (int c = 0; c < 256; ++c) {
    const char32_t character = font::Windows1252ToUnicode(static_cast<std::uint8_t>(c));
    TVzFontCharProps& props = Grid.Props[c];
    props.Width = face->advanceWidth(character);
    props.Height = face->cellHeight();
    ink[c] = face->inkBox(character);
    gw = std::max(gw, props.Width);
    gh = std::max(gh, props.Height);
  }
  // Set before any later failure, so MakeFont can report the line height; it stays 0 only when the
  // face did not open.
  Grid.LineHeight = gh;

  // The limit is MaxWidth / 16, so sixteen cells fit in the allowed side.
  const int cellW = SmallestCell(gw, MaxWidth / kGrid,
                                 [&](int Cell) { return InkFitsAcross(Cell, Grid.Props, ink); });
  const int cellH = SmallestCell(gh, MaxHeight / kGrid,
                                 [&](int Cell) { return InkFitsDown(Cell, Grid.Props, ink); });
  // The side is rounded up to a power of two, and the cells are the side divided by 16, so they
  // can end up wider than chosen: cellW 19 gives 304, then 512, so cw is 32. With MaxHeight 2048,
  // ch is at most 128, and a line of 130 fails below.
  const int texW = Pow2AtLeast(std::min(kGrid * cellW, MaxWidth));
  const int texH = Pow2AtLeast(std::min(kGrid * cellH, MaxHeight));
  const int cw = texW / kGrid;
  const int ch = texH / kGrid;
  Grid.CellWidth = cw;
  Grid.CellHeight = ch;
  // A narrower cell only cuts the widest glyphs; a lower one would cut every line.
  if (ch < gh) return false;

  font::Bitmap rendered(texW, texH);
  for (int r = 0; r < kGrid; ++r) {
    for (int i = 0; i < kGrid; ++i) {
      const int c = kGrid * r + i;
      TVzFontCharProps& props = Grid.Props[c];
      const int gx = Centre(cw, props.Width);
      const int gy = Centre(ch, props.Height);
      // The negated centring shift: Print places the cell's corner at the pen plus this offset,
      // which puts the glyph's advance box at the pen.
      props.OffsetX = -gx;
      props.OffsetY = -gy;
      const font::PixelRect cell{i * cw, r * ch, (i + 1) * cw, (r + 1) * ch};
      // The cell doubles as the clip rectangle, so ink outside it is not drawn.
      face->draw(rendered, cell.left + gx, cell.top + gy,
                 font::Windows1252ToUnicode(static_cast<std::uint8_t>(c)), cell);
    }
  }
  Grid.Picture = CoverageToGraphic(rendered);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVzFont

TVzFont::~TVzFont() { TVzFont::Finalize(); }

TVzResult TVzFont::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // Null without a core; MakeFont and Print then return grFail.
  m_Gfx = VzCore != nullptr ? VzCore->Graphics() : nullptr;
  m_Texture = std::make_unique<TVzTexture2D>();
  m_Texture->SetName(u"Font_" + Name() + u"_Texture");
  m_Texture->Initialize(VzCore);
  // Face and size stay empty until MakeFont or LoadFont fills them in, and FontOf compares against
  // them.
  m_FontFace.clear();
  m_Size = 0;
  Log("(+) Font Initialized: (" + WideToUtf8(Name()) + ")");
  return grOk;
}

TVzResult TVzFont::Finalize() {
  const TVzResult result = TVzRes::Finalize();
  if (VzResFail(result)) return result;
  Release();
  m_Texture.reset();
  Log("(-) Font Finalized: (" + WideToUtf8(Name()) + ")");
  return grOk;
}

void TVzFont::Release() {
  if (m_Texture == nullptr) return;
  // Logged only when the texture held a device object, so releasing an empty font writes nothing.
  if (m_Texture->Texture() != nullptr) Log("(<) Font Released: (" + WideToUtf8(Name()) + ").");
  m_Texture->Release();
}

TVzResult TVzFont::MakeFont(const std::string& NewFontFace, int NewSize) {
  Release();
  // Recorded before any check, so they stay set even when the call then fails.
  m_FontFace = NewFontFace;
  m_Size = NewSize;
  if (m_Texture == nullptr || m_Gfx == nullptr) return grFail;
  const gpu::Caps& caps = m_Gfx->Caps();
  // A device allowing 8192 is held to 2048.
  const int maxW = static_cast<int>(std::min<std::uint32_t>(caps.MaxTextureWidth, kMaxTextureSide));
  const int maxH =
      static_cast<int>(std::min<std::uint32_t>(caps.MaxTextureHeight, kMaxTextureSide));
  TVzFontGrid grid;
  if (!VzRenderFontGrid(NewFontFace, NewSize, maxW, maxH, grid)) {
    // A positive LineHeight means the face opened and the limits were too small; a face that
    // cannot be opened fails without a log line.
    if (grid.LineHeight > 0)
      Log("(E) Font Too Large (" + WideToUtf8(Name()) + "): " + NewFontFace + " " +
          std::to_string(NewSize) + " needs a line of " + std::to_string(grid.LineHeight) +
          " pixels, the texture's cells hold " + std::to_string(grid.CellHeight));
    return grFail;
  }

  const TVzResult result = m_Texture->LoadFromGraphic(grid.Picture, 1, gpu::Format::Dxt2);
  if (VzResFail(result)) return result;
  // Metrics and cells are taken over only after the texture loaded.
  m_Props = grid.Props;
  SetCells(grid.CellWidth, grid.CellHeight);
  LogMade("Generated");
  return result;
}

TVzResult TVzFont::LoadFont(const std::string& FileName, gpu::Format Format) {
  Release();
  if (m_Texture == nullptr) return grFail;
  TVzFileRW reader;
  reader.OpenRead(FileName);
  // Turned on before VzReadFontFile, which expects compressed data.
  reader.SetCompression(true);
  TVzFontFile header;
  std::vector<std::uint8_t> image;
  if (VzResFail(VzReadFontFile(reader, header, image))) return grFail;

  const TVzResult result =
      m_Texture->LoadFromBuffer(image.data(), static_cast<std::uint32_t>(image.size()), 1, Format);
  if (VzResFail(result)) return result;
  m_FontFace = header.FontFace;
  m_Size = header.FontSize;
  // Cells follow the image's size: a 256-wide image gives cells 16 wide.
  SetCells(m_Texture->Width() / kGrid, m_Texture->Height() / kGrid);
  for (int c = 0; c < 256; ++c) {
    TVzFontCharProps& props = m_Props[c];
    props.Width = header.Chars[2 * c];
    props.Height = header.Chars[2 * c + 1];
    // Width 10 in a cell of 16 gives (10 − 16) / 2 = −3, the same offset the generated grid would
    // give.
    props.OffsetX = (props.Width - m_CharWidth) / 2;
    props.OffsetY = (props.Height - m_CharHeight) / 2;
  }
  reader.Close();
  LogMade("Loaded");
  return result;
}

void TVzFont::SetCells(int CellWidth, int CellHeight) {
  m_CharWidth = CellWidth;
  m_CharHeight = CellHeight;
  // Steps over the allocated texture: an image that is not a power of two lands in its top-left
  // corner, and the cells are where the image put them.
  m_CharTU = static_cast<float>(CellWidth) / static_cast<float>(m_Texture->RealWidth());
  m_CharTV = static_cast<float>(CellHeight) / static_cast<float>(m_Texture->RealHeight());
}

void TVzFont::LogMade(const char* What) const {
  Log(std::string("(>) Font ") + What + " (" + WideToUtf8(Name()) + "): " + m_FontFace + " " +
      std::to_string(m_Size) + " Texture" + std::to_string(m_Texture->RealWidth()) + "x" +
      std::to_string(m_Texture->RealHeight()));
}

TVzResult TVzFont::Print(float X, float Y, TVzColor Color, std::string_view Text) {
  return Print(X, Y, 1.0f, 1.0f, Color, Text);
}

TVzResult TVzFont::Print(float X, float Y, float ScaleX, float ScaleY, TVzColor Color,
                         std::string_view Text) {
  if (Text.empty()) return grOk;
  // Bounds the text so that count × stride still fits in 32 bits.
  constexpr std::size_t kMaxChars =
      std::numeric_limits<std::uint32_t>::max() / 4 / TVzSharedVB2D::kStride;
  if (Text.size() > kMaxChars || m_Gfx == nullptr || m_Gfx->Device() == nullptr) return grFail;
  // Four vertices per byte.
  const std::uint32_t count = static_cast<std::uint32_t>(Text.size()) * 4;
  TVzSharedVB2D& shared = *m_Gfx->SharedVB2D();
  const TVzResult result = shared.VerifySize(count);
  if (VzResFail(result)) return result;
  void* locked = nullptr;
  if (shared.VB() == nullptr || gpu::Failed(shared.VB()->Lock(0, count * TVzSharedVB2D::kStride,
                                                              &locked, gpu::buffer_lock::Discard)))
    return grFail;

  TVertex2D* v = static_cast<TVertex2D*>(locked);
  const std::uint32_t diffuse = Color.ARGB();
  const float cellW = m_CharWidth * ScaleX;
  const float cellH = m_CharHeight * ScaleY;
  float advance = 0.0f;
  for (const char byte : Text) {
    const std::uint8_t c = static_cast<std::uint8_t>(byte);
    const TVzFontCharProps& props = m_Props[c];
    // The pen advances by the scaled advance width, while every quad spans the full scaled cell.
    const float x0 = X + advance + props.OffsetX * ScaleX;
    const float y0 = Y + props.OffsetY * ScaleY;
    const float x1 = x0 + cellW;
    const float y1 = y0 + cellH;
    // Code 65 sits in column 1 and row 4, so u starts at one step and v at four steps.
    const float uL = (c % kGrid) * m_CharTU;
    const float vT = (c / kGrid) * m_CharTV;
    const float uR = uL + m_CharTU;
    const float vB = vT + m_CharTV;
    *v++ = {x0, y1, 0.0f, 1.0f, diffuse, uL, vB};
    *v++ = {x0, y0, 0.0f, 1.0f, diffuse, uL, vT};
    *v++ = {x1, y1, 0.0f, 1.0f, diffuse, uR, vB};
    *v++ = {x1, y0, 0.0f, 1.0f, diffuse, uR, vT};
    advance += props.Width * ScaleX;
  }
  shared.VB()->Unlock();

  gpu::Device& device = *m_Gfx->Device();
  // Only stage 0's texture is set here; all other render state is left to the caller.
  device.SetTexture(0, m_Texture != nullptr ? m_Texture->Texture() : nullptr);
  shared.SetToDevice();
  // A strip of count vertices yields count − 2 triangles.
  device.DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, count - 2);
  return grOk;
}

int TVzFont::GetTextWidth(std::string_view Text) const {
  int width = 0;
  // Cast to unsigned so codes of 128 and above index the table instead of going negative.
  for (const char byte : Text) width += m_Props[static_cast<std::uint8_t>(byte)].Width;
  return width;
}

int TVzFont::GetTextHeight(std::string_view Text) const {
  int height = 0;
  for (const char byte : Text)
    height = std::max(height, m_Props[static_cast<std::uint8_t>(byte)].Height);
  return height;
}

// ---------------------------------------------------------------------------------------------
// TVzFontMgr

TVzFont* TVzFontMgr::FontOf(const std::string& FontFace, int Size) const {
  // A linear scan that returns the first font with a matching face and size.
  for (std::int32_t i = 0; i < Count(); ++i) {
    TVzFont* font = Fonts(i);
    if (font->FontFace() == FontFace && font->Size() == Size) return font;
  }
  return nullptr;
}

TVzFont* TVzFontMgr::CreateFont(std::string_view Name, const std::string& FontFace, int Size) {
  // The lambda runs MakeFont with this face and size on the font that CreateResource makes.
  return CreateResource<TVzFont>(Name,
                                 [&](TVzFont& Font) { return Font.MakeFont(FontFace, Size); });
}

TVzFont* TVzFontMgr::CreateFontFromFile(std::string_view Name, const std::string& FileName,
                                        gpu::Format Format) {
  // Owned until listed, so a stream error on the way frees it.
  auto font = std::make_unique<TVzFont>();
  font->SetName(Name);
  TVzResult result = font->Initialize(m_Core);
  if (VzResOk(result)) result = font->LoadFont(FileName, Format);
  // Returning here lets the unique_ptr delete the font.
  if (VzResFail(result)) return nullptr;
  AddResource(font.get());
  // release hands the pointer over without deleting it; from here on the font lives in the
  // manager's list.
  return font.release();
}
