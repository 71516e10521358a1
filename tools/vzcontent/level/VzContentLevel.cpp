/*
 * Builds the level's mesh and its textures. VzBuildLevelFrom reads the description and bakes light
 * maps first, because the geometry needs each polygon's chart and atlas. LevelMesh then adds
 * materials, a node and geometry per level geometry, a node and light per dynamic light, and a
 * plain node per level node. Each texture set becomes three PNGs (base, "N", "S") and each light
 * map becomes one. Material channels name these same files.
 */
#include "tools/vzcontent/level/VzContentLevel.h"

#include <algorithm>

#include "engine/data/VzStream.h"
#include "platform/gpu/Image.h"
#include "tools/meshwriter/VzMeshWriter.h"
#include "tools/vzcontent/level/VzLevelTextures.h"

namespace {

// Each channel is clamped to [0, 1], scaled and rounded, then packed as opaque ARGB. For example,
// (1, 0.5, 0) gives 0xFFFF8000.
std::uint32_t Rgb(TLvlV3 C) {
  const auto byte = [](float V) {
    return static_cast<std::uint32_t>(std::clamp(V, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return 0xFF000000u | byte(C.x) << 16 | byte(C.y) << 8 | byte(C.z);
}

// Texels are read row by row with alpha 1. A failure to create, fill or encode the image throws.
std::vector<std::uint8_t> Png(int Width, int Height, const std::vector<TLvlV3>& Texels) {
  auto image = gpu::Image::Create(gpu::Format::X8R8G8B8, static_cast<std::uint32_t>(Width),
                                  static_cast<std::uint32_t>(Height));
  std::vector<gpu::Rgba> pixels;
  pixels.reserve(Texels.size());
  for (const TLvlV3& t : Texels) pixels.push_back({t.x, t.y, t.z, 1});
  std::vector<std::uint8_t> bytes;
  if (!image || !gpu::WritePixels(image->surface(0, 0), pixels) ||
      gpu::Failed(gpu::SaveImageToMemory(bytes, gpu::ImageFileFormat::Png, *image)))
    throw TVzContentError("level: an image of " + std::to_string(Width) + " x " +
                          std::to_string(Height) + " cannot be written as PNG");
  return bytes;
}

TVzMat Translation(TLvlV3 P) {
  TVzMat m;
  VzMatTranslation(m, ToVz(P));
  return m;
}

// A light shines along its node's local -y: the rows are the side axis, -direction and up.
TVzMat LightTransform(const TLvlLight& L) {
  // The first row is Side, the second is -Direction and the third is Up, all from VzLvlLightAxes.
  // The translation row comes from Position.
  TVzMat m = Translation(L.Position);
  TLvlV3 side, up;
  VzLvlLightAxes(L.Direction, side, up);
  const TLvlV3 y = -L.Direction;
  m.e00 = side.x, m.e01 = side.y, m.e02 = side.z;
  m.e10 = y.x, m.e11 = y.y, m.e12 = y.z;
  m.e20 = up.x, m.e21 = up.y, m.e22 = up.z;
  return m;
}

// Nodes are unparented, and the returned value is the new node's index.
std::int32_t AddNode(TVzMeshDataVzM& Mesh, const std::string& Name, const TVzMat& Transform) {
  Mesh.Nodes.push_back({-1, Name, Transform});
  Mesh.NodeCount = static_cast<std::int32_t>(Mesh.Nodes.size());
  return Mesh.NodeCount - 1;
}

// Channels follow Level.Materials in order. Each points at its texture's base, "S" and "N" PNGs
// and at the light map "LvlLM" + material name, the name VzLvlBake gives atlas m.
void AddMaterials(const TLvlLevel& Level, TVzMeshDataVzM& Mesh) {
  for (const TLvlMaterial& m : Level.Materials) {
    TVzMaterialChannelVzM c;
    c.Name = m.Name;
    c.AmbientColor = c.DiffuseColor = c.SpecularColor = 0xFFFFFFFFu;
    c.SpecularColorAmount = m.Specular;
    c.SpecularPower = m.Power;
    c.EmmissiveColor = 0xFF000000u;
    c.DiffuseMapEnable = true, c.DiffuseMap = m.Texture + ".png", c.DiffuseMapAmount = 1;
    c.SpecularMapEnable = true, c.SpecularMap = m.Texture + "S.png", c.SpecularMapAmount = 1;
    c.BumpMapEnable = true, c.BumpMap = m.Texture + "N.png", c.BumpMapAmount = 1;
    c.IlluminationMapEnable = true, c.IlluminationMap = "LvlLM" + m.Name + ".png";
    c.IlluminationMapAmount = 1;
    Mesh.Materials.push_back({1, {c}});
  }
  Mesh.MaterialCount = static_cast<std::int32_t>(Mesh.Materials.size());
}

// Each polygon keeps its own corners (no smoothing across polygons); channel 0 repeats the
// material's texture in world space, channel 1 is the polygon's light-map chart.
void AddGeometry(const TLvlLevel& Level, const TLvlBaked& Baked, std::size_t& Chart,
                 const TLvlGeometry& G, TVzMeshDataVzM& Mesh) {
  TVzGeomVzM g;
  g.NodeID = AddNode(Mesh, G.Name, Translation({}));
  g.TCount = 2;
  g.TexChannels.resize(2);
  for (const TLvlPolygon& p : G.Polygons) {
    // Chart is shared across all geometries. VzLvlBake made its charts in geometry-then-polygon
    // order, so walking in the same order pairs each polygon with its own chart.
    const TLvlChart& chart = Baked.Charts[Chart++];
    const TLvlMaterial& material = Level.Materials[static_cast<std::size_t>(p.Material)];
    // The slot is taken before the push, so a new material gets the old size as its index.
    const auto used = std::find(g.Materials.begin(), g.Materials.end(), p.Material);
    const auto slot = static_cast<std::int32_t>(used - g.Materials.begin());
    if (used == g.Materials.end()) g.Materials.push_back(p.Material);
    const auto first = static_cast<std::int32_t>(g.Vertices.size());
    for (const TLvlV3& c : p.Corners) {
      g.Vertices.push_back(ToVz(c));
      // Channel 0 is the world position projected on the chart's axes, divided by the material's
      // Tile.
      g.TexChannels[0].TexCoords.push_back(
          {Dot(c, chart.U) / material.Tile, Dot(c, chart.V) / material.Tile});
      g.TexChannels[1].TexCoords.push_back(
          VzLvlLightMapCoord(chart, Baked.Maps[static_cast<std::size_t>(p.Material)], c));
    }
    // Fan triangulation: an n-corner polygon gives n-2 faces (0, i-1, i). Both channels reuse the
    // vertex indices because each corner has exactly one vertex and one coordinate per channel.
    for (std::size_t i = 2; i < p.Corners.size(); ++i) {
      TVzFaceVzM f;
      const std::int32_t corners[3] = {first, first + static_cast<std::int32_t>(i - 1),
                                       first + static_cast<std::int32_t>(i)};
      std::copy(std::begin(corners), std::end(corners), f.Vertices);
      f.TexChannels = {{corners[0], corners[1], corners[2]}, {corners[0], corners[1], corners[2]}};
      f.SmoothGroup = 1;
      f.Material = slot;
      g.Faces.push_back(f);
    }
  }
  // Oversized geometries are rejected with a request to split them.
  if (g.Vertices.size() > 60000)
    throw TVzContentError("level: geometry \"" + G.Name + "\" is too large; split it");
  g.VCount = static_cast<std::int32_t>(g.Vertices.size());
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  g.MCount = static_cast<std::int32_t>(g.Materials.size());
  for (auto& channel : g.TexChannels)
    channel.TVCount = static_cast<std::int32_t>(channel.TexCoords.size());
  Mesh.Geoms.push_back(std::move(g));
  Mesh.GeomCount = static_cast<std::int32_t>(Mesh.Geoms.size());
}

void AddLight(const TLvlLight& L, TVzMeshDataVzM& Mesh) {
  TVzLightVzM light;
  light.NodeID = AddNode(Mesh, L.Name, LightTransform(L));
  light.LightType = static_cast<std::uint8_t>(L.Type);
  light.Enabled = true;
  light.Color = Rgb(L.Colour);
  light.AttStart = L.AttStart, light.AttEnd = L.AttEnd;
  light.SpotInner = L.SpotInner, light.SpotOutter = L.SpotOuter;
  light.WidthInner = L.WidthInner, light.WidthOutter = L.WidthOuter;
  light.HeightInner = L.HeightInner, light.HeightOutter = L.HeightOuter;
  Mesh.Lights.push_back(light);
  Mesh.LightCount = static_cast<std::int32_t>(Mesh.Lights.size());
}

// Baked-only lights are skipped, since they exist only in the light maps.
std::vector<std::uint8_t> LevelMesh(const TLvlLevel& Level, const TLvlBaked& Baked) {
  TVzMeshDataVzM mesh;
  AddMaterials(Level, mesh);
  std::size_t chart = 0;
  for (const TLvlGeometry& g : Level.Geometries) AddGeometry(Level, Baked, chart, g, mesh);
  for (const TLvlLight& l : Level.Lights)
    if (!l.BakedOnly) AddLight(l, mesh);
  for (const TLvlNode& n : Level.Nodes) AddNode(mesh, n.Name, Translation(n.Position));
  TVzMemoryStream stream;
  VzWriteMeshVzM(mesh, stream);
  return stream.Bytes();
}

}  // namespace

// The level is baked once. The same charts and maps feed both the mesh's second texture channel
// and the light-map textures.
TLvlLevel VzBuildLevelFrom(const TVzContentNode& Description, TVzContentPack& Pack) {
  TLvlLevel level = VzLvlReadLevel(Description);
  const TLvlBaked baked = VzLvlBake(level);
  Pack.Add("Meshes", level.Name, LevelMesh(level, baked));
  for (const TLvlTexture& t : level.Textures) {
    const TLvlTextureSet set = VzLvlSynthesise(t);
    Pack.Add("Textures", t.Name, Png(set.Size, set.Size, set.Diffuse), false);
    Pack.Add("Textures", t.Name + "N", Png(set.Size, set.Size, set.Normals), false);
    Pack.Add("Textures", t.Name + "S", Png(set.Size, set.Size, set.Specular), false);
  }
  for (const TLvlLightMap& m : baked.Maps)
    Pack.Add("Textures", m.Name, Png(m.Width, m.Height, m.Texels), false);
  return level;
}

void VzBuildLevel(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {
  VzBuildLevelFrom(VzReadContentFile(ContentDir / "level" / "Level01.txt"), Pack);
}
