// Where the showcase puts everything and in which colours. The program draws from these values
// and its test reads the frame back at the same places, so the layout lives in one place.
//
// The upper part of the screen shows the sky box with a row of lit 3D shapes and the outlined
// title; the lower part is a panel of checker tiles with a gradient band along each edge and a
// row of cells, one per 2D shape.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/VzHandlers.h"
#include "engine/data/VzColor.h"
#include "engine/math/VzMath.h"

namespace showcase {

inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 600;
inline constexpr char kCaption[] = "Vorz Showcase";
inline constexpr std::uint8_t kEscapeKey = 1;  // keyboard scan code

// ---------------------------------------------------------------------------------------------
// Panel: checker tiles drawn as one quad whose texture coordinates run past the texture, so wrap
// addressing repeats it.

inline constexpr TRect kPanel = {0, 300, kScreenWidth - 1, kScreenHeight - 1};  // inclusive
inline constexpr int kTileSize = 32;
inline constexpr int kCheckerSize = 2 * kTileSize;  // the texture holds two tiles each way
inline constexpr TVzColor kTileLight = TVzColor::FromARGB(0xFF5A6478);
inline constexpr TVzColor kTileDark = TVzColor::FromARGB(0xFF3C4455);

constexpr int PanelWidth() { return kPanel.Right - kPanel.Left + 1; }
constexpr int PanelHeight() { return kPanel.Bottom - kPanel.Top + 1; }

// The tile colour at a pixel of the panel (tiles start at its top-left corner).
constexpr TVzColor TileColorAt(int X, int Y) {
  const int column = (X - kPanel.Left) / kTileSize;
  const int row = (Y - kPanel.Top) / kTileSize;
  return (column + row) % 2 == 0 ? kTileLight : kTileDark;
}

// ---------------------------------------------------------------------------------------------
// Gradient bands (X, Y, Width, Height and the colours of the four corners).

struct TBand {
  int X, Y, Width, Height;
  TVzColor TopLeft, TopRight, BottomLeft, BottomRight;
};

// Along the panel's top edge, from warm on the left to cool on the right.
inline constexpr TBand kHueBand = {0,
                                   kPanel.Top,
                                   kScreenWidth,
                                   20,
                                   TVzColor::FromARGB(0xFFE05020),
                                   TVzColor::FromARGB(0xFF2070E0),
                                   TVzColor::FromARGB(0xFFE05020),
                                   TVzColor::FromARGB(0xFF2070E0)};
// Along the panel's bottom edge, a shadow that darkens downwards, as the game's soft band edges.
inline constexpr TBand kShadowBand = {0,
                                      kScreenHeight - 20,
                                      kScreenWidth,
                                      20,
                                      TVzColor::FromARGB(0x00000000),
                                      TVzColor::FromARGB(0x00000000),
                                      TVzColor::FromARGB(0xC0000000),
                                      TVzColor::FromARGB(0xC0000000)};

// ---------------------------------------------------------------------------------------------
// 2D shapes: one square cell each, in a row across the panel.

enum class TShape2D : int {
  Line,
  LineStrip,
  Triangle,
  Quad,
  QuadHollow,
  Rect,
  RectHollow,
  Circle,
  Ring,
  PolyConvex,
  Arrow,
  Count
};
inline constexpr int kShapeCount = static_cast<int>(TShape2D::Count);

inline constexpr int kCellSize = 64;
inline constexpr int kCellPitch = 70;
inline constexpr int kCellsLeft = (kScreenWidth - (kShapeCount - 1) * kCellPitch - kCellSize) / 2;
inline constexpr int kCellsTop = 340;

constexpr TRect CellRect(TShape2D Shape) {  // inclusive
  const int left = kCellsLeft + static_cast<int>(Shape) * kCellPitch;
  return {left, kCellsTop, left + kCellSize - 1, kCellsTop + kCellSize - 1};
}
// The cell's centre pixel.
constexpr TVzVec2 CellCentre(TShape2D Shape) {
  const TRect r = CellRect(Shape);
  return {static_cast<float>(r.Left + kCellSize / 2), static_cast<float>(r.Top + kCellSize / 2)};
}

inline constexpr std::array<TVzColor, kShapeCount> kShapeColors = {
    TVzColor::FromARGB(0xFFFFFFFF),  // line
    TVzColor::FromARGB(0xFFFFD040),  // line strip
    TVzColor::FromARGB(0xFFE04040),  // triangle
    TVzColor::FromARGB(0xFF40C060),  // quad
    TVzColor::FromARGB(0xFF60E0FF),  // hollow quad
    TVzColor::FromARGB(0xFF4060E0),  // rectangle
    TVzColor::FromARGB(0xFFFF80C0),  // hollow rectangle
    TVzColor::FromARGB(0xFFF0A020),  // circle
    TVzColor::FromARGB(0xFFA040F0),  // ring
    TVzColor::FromARGB(0xFF20D0B0),  // convex polygon
    TVzColor::FromARGB(0xFFFFFF80),  // arrow
};
constexpr TVzColor ShapeColor(TShape2D Shape) { return kShapeColors[static_cast<int>(Shape)]; }

// Sizes within a cell, in pixels from its centre.
inline constexpr float kShapeReach = 28.0f;  // how far a shape extends from the centre
inline constexpr float kRingInner = 14.0f;   // the ring's hole
inline constexpr std::uint16_t kRoundSegments = 32;

// ---------------------------------------------------------------------------------------------
// Text: printed in black one pixel up-left and one down-right, then in white on top.

inline constexpr char kTitle[] = "Vorz engine showcase";
inline constexpr char kFontFace[] = "Times New Roman";
inline constexpr int kFontSize = 16;
inline constexpr float kTitleX = 16.0f;
inline constexpr float kTitleY = 12.0f;
inline constexpr TVzColor kTextColor = TVzColor::FromARGB(0xFFFFFFFF);
inline constexpr TVzColor kTextOutline = TVzColor::FromARGB(0xFF000000);

// ---------------------------------------------------------------------------------------------
// 3D: a row of lit shapes on the x axis, seen from above the row so that it sits in the upper
// part of the screen, the sky box behind it.

enum class TShape3D : int { Box, Sphere, Cylinder, Cone, Capsule, Torus, Count };
inline constexpr int kShape3DCount = static_cast<int>(TShape3D::Count);

inline constexpr TVzVec3 kEye = {0.0f, 3.0f, -14.0f};
inline constexpr TVzVec3 kLookAt = {0.0f, -3.2f, 0.0f};
inline constexpr TVzVec3 kUp = {0.0f, 1.0f, 0.0f};
inline constexpr float kShapeSpacing = 2.1f;
inline constexpr float kShapeRadius = 0.8f;
inline constexpr float kTorusTilt = -1.3f;  // radians about x: the ring turns towards the eye

// Centre of a 3D shape in the world.
constexpr TVzVec3 ShapeCentre(TShape3D Shape) {
  const float offset = static_cast<float>(static_cast<int>(Shape)) - (kShape3DCount - 1) * 0.5f;
  return {offset * kShapeSpacing, 0.0f, 0.0f};
}

inline constexpr std::array<TVzColor, kShape3DCount> kShape3DColors = {
    TVzColor::FromARGB(0xFFD06040),  // box
    TVzColor::FromARGB(0xFFF0F0F0),  // sphere
    TVzColor::FromARGB(0xFF50B0E0),  // cylinder
    TVzColor::FromARGB(0xFFE0C040),  // cone
    TVzColor::FromARGB(0xFF70D070),  // capsule
    TVzColor::FromARGB(0xFFC070E0),  // torus
};
constexpr TVzColor Shape3DColor(TShape3D Shape) { return kShape3DColors[static_cast<int>(Shape)]; }

// Light travels towards -x (and a little down and away), so the shapes' +x sides are lit.
inline constexpr TVzVec3 kLightDirection = {-1.0f, -0.35f, 0.45f};
inline constexpr std::uint32_t kAmbient = 0xFF202020;

// Sky: one solid colour per cube face, in the order +x, -x, +y, -y, +z, -z.
inline constexpr int kSkyEdge = 4;
inline constexpr std::array<TVzColor, 6> kSkyColors = {
    TVzColor::FromARGB(0xFF8090C0), TVzColor::FromARGB(0xFF7080B0), TVzColor::FromARGB(0xFFA0C8F0),
    TVzColor::FromARGB(0xFF405060), TVzColor::FromARGB(0xFF6890D0), TVzColor::FromARGB(0xFF5878B0),
};
// The camera looks along +z: the sky it sees is the +z face.
inline constexpr TVzColor kSkyAhead = kSkyColors[4];
// A point of the upper part with no shape and no text on it.
inline constexpr int kSkySampleX = kScreenWidth - 40;
inline constexpr int kSkySampleY = 40;

}  // namespace showcase
