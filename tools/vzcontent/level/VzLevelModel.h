// The level as the generator sees it between its steps: the description read into polygons,
// materials, textures, lights and named nodes; then light-map charts and their baked texels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vzcontent/VzContentText.h"
#include "tools/vzcontent/level/VzLevelMath.h"

// A convex polygon, corners ordered so that (c1 - c0) x (c2 - c0) points along Normal (the
// outside), which the loader, the collision and the renderer all read as the front.
struct TLvlPolygon {
  std::vector<TLvlV3> Corners;
  TLvlV3 Normal;
  int Material = 0;
};

struct TLvlGeometry {
  std::string Name;  // the node name, markers and all ("Hall_[r]_[c]_")
  std::vector<TLvlPolygon> Polygons;
};

struct TLvlTexture {
  std::string Name;  // "LvlFloor": diffuse "LvlFloor", normals "LvlFloorN", specular "LvlFloorS"
  std::string Kind;  // flagstone, brick, ashlar, metal, wood, lava
  int Size = 256;
  TLvlV3 Colour, Colour2;
  std::uint32_t Seed = 1;
};

struct TLvlMaterial {
  std::string Name;     // the light map is "LvlLM" + Name
  std::string Texture;  // a TLvlTexture's name
  float Tile = 2;       // metres covered by one repeat of the texture
  float Specular = 0.2f, Power = 16;
  bool Glow = false;  // lit by itself: its light map is baked full white
};

enum class TLvlLightType : std::uint8_t { Point = 0, Spot = 1, Directional = 2 };

struct TLvlLight {
  std::string Name;  // empty for a light that exists only in the light maps
  TLvlLightType Type = TLvlLightType::Point;
  TLvlV3 Position, Direction{0, -1, 0}, Colour;
  float AttStart = 0, AttEnd = 1, SpotInner = 0, SpotOuter = 0;
  float WidthInner = 0, WidthOuter = 0, HeightInner = 0, HeightOuter = 0;
  bool BakedOnly = false;
};

struct TLvlNode {
  std::string Name;
  TLvlV3 Position;
};

struct TLvlBakeSettings {
  float Texel = 0.3f;                    // metres per light-map texel
  TLvlV3 Ambient{0.12f, 0.12f, 0.14f};   // everywhere, dimmed by occlusion
  TLvlV3 Sky{0.2f, 0.22f, 0.3f};         // from the open sky, by the share of it a texel sees
  TLvlV3 SunToward{0, 1, 0}, SunColour;  // baked sun with ray-cast shadows
  float Bounce = 0.2f;                   // share of the dynamic lights baked as soft fill
  float Occlusion = 1.5f;                // reach of the ambient occlusion rays in metres
  int HemisphereRays = 16;
};

struct TLvlLevel {
  std::string Name = "Level01";
  TLvlBakeSettings Bake;
  std::vector<TLvlTexture> Textures;
  std::vector<TLvlMaterial> Materials;
  std::vector<TLvlGeometry> Geometries;
  std::vector<TLvlLight> Lights;
  std::vector<TLvlNode> Nodes;
  std::vector<TLvlV3> Route;  // the walk from the start to the boss, for the checks
};

// Reads a description (see content/level/Level01.txt); mistakes are content errors at their line.
TLvlLevel VzLvlReadLevel(const TVzContentNode& Root);

// One polygon's rectangle in a material's light-map atlas.
struct TLvlChart {
  int Material = 0;
  int X = 0, Y = 0;                    // the first inner texel in the atlas
  int Nx = 1, Ny = 1;                  // inner texels
  TLvlV3 U, V;                         // the polygon's plane axes; U x V = normal
  float S0 = 0, T0 = 0, W = 1, H = 1;  // the polygon's extent along U and V
};

struct TLvlLightMap {
  std::string Name;
  int Width = 0, Height = 0;
  std::vector<TLvlV3> Texels;  // linear light, 1 = the surface's own colour
};

struct TLvlBaked {
  std::vector<TLvlChart> Charts;   // one per polygon, geometries in order
  std::vector<TLvlLightMap> Maps;  // one per material
};

// The gutter of texels around every chart keeps filtering and block compression from mixing
// charts.
constexpr int kLvlGutter = 2;

TLvlBaked VzLvlBake(const TLvlLevel& Level);

// Texture coordinate of channel 1 for a point of the polygon that Chart belongs to.
TVzVec2 VzLvlLightMapCoord(const TLvlChart& Chart, const TLvlLightMap& Map, TLvlV3 Point);

// The side and up axes of a light shining along D: the rows x and z of its node's rotation, whose
// y row is -D (lights shine along their local -y).
void VzLvlLightAxes(TLvlV3 D, TLvlV3& Side, TLvlV3& Up);
