// The "VzM " mesh file: reading as stored (block search, maps, damaged and cut-short files) and the
// export into the common record (welding, normals, tangent frames, skins, keys, materials).
// Fixtures are written by the mesh writer; damaged files are its output with bytes patched.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tests/common/estimate_bound.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// ---- Fixtures ----------------------------------------------------------------------------------

TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

TVzFaceVzM Face(std::int32_t A, std::int32_t B, std::int32_t C, std::int32_t Group = 1,
                std::int32_t TCount = 0) {
  TVzFaceVzM f;
  f.Vertices[0] = A, f.Vertices[1] = B, f.Vertices[2] = C;
  f.Colors[0] = A, f.Colors[1] = B, f.Colors[2] = C;
  for (std::int32_t k = 0; k < TCount; ++k) f.TexChannels.push_back({A, B, C});
  f.SmoothGroup = Group;
  return f;
}

// Counts follow the arrays, as a file read back gives them.
void Recount(TVzGeomVzM& G) {
  G.VCount = static_cast<std::int32_t>(G.Vertices.size());
  G.CCount = static_cast<std::int32_t>(G.Colors.size());
  G.FCount = static_cast<std::int32_t>(G.Faces.size());
  G.MCount = static_cast<std::int32_t>(G.Materials.size());
  G.TCount = static_cast<std::int32_t>(G.TexChannels.size());
  for (auto& c : G.TexChannels) c.TVCount = static_cast<std::int32_t>(c.TexCoords.size());
}

void Recount(TVzMeshDataVzM& D) {
  D.NodeCount = static_cast<std::int32_t>(D.Nodes.size());
  D.GeomCount = static_cast<std::int32_t>(D.Geoms.size());
  D.AnimCount = static_cast<std::int32_t>(D.Anims.size());
  D.SkinCount = static_cast<std::int32_t>(D.Skins.size());
  D.MaterialCount = static_cast<std::int32_t>(D.Materials.size());
  D.LightCount = static_cast<std::int32_t>(D.Lights.size());
  D.RagDollCount = static_cast<std::int32_t>(D.RagDolls.size());
  for (auto& g : D.Geoms) Recount(g);
}

// A unit quad in the xy plane, faces (0 1 2) and (0 2 3), facing +z, with one texture channel
// whose u runs along +x and v along +y.
TVzGeomVzM Quad() {
  TVzGeomVzM g;
  g.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  g.Colors = {TVzColor::FromARGB(0xFF102030), TVzColor::FromARGB(0xFF405060),
              TVzColor::FromARGB(0xFF708090), TVzColor::FromARGB(0xFFA0B0C0)};
  g.TexChannels = {{0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
  g.Faces = {Face(0, 1, 2, 1, 1), Face(0, 2, 3, 1, 1)};
  Recount(g);
  return g;
}

// Corners of the cube [-1, 1]^3; position i has x, y, z from its bits 0, 1, 2.
TVzGeomVzM Cube(bool GroupPerSide) {
  TVzGeomVzM g;
  for (int i = 0; i < 8; ++i)
    g.Vertices.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
  const int sides[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                           {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (int s = 0; s < 6; ++s) {
    const int* q = sides[s];
    const std::int32_t group = GroupPerSide ? s + 1 : 1;
    g.Faces.push_back(Face(q[0], q[1], q[2], group));
    g.Faces.push_back(Face(q[0], q[2], q[3], group));
  }
  for (auto& f : g.Faces) f.Colors[0] = f.Colors[1] = f.Colors[2] = 0;
  Recount(g);
  return g;
}

TVzMeshDataVzM WithGeom(TVzGeomVzM G) {
  TVzMeshDataVzM d;
  d.Nodes = {{-1, "Root", Translation(0, 0, 0)}};
  d.Geoms = {std::move(G)};
  Recount(d);
  return d;
}

TVzRagdollObject Body(std::int32_t NodeID, int Dependants) {
  TVzRagdollObject o;
  o.NodeID = NodeID;
  o.MinV = {-1, -2, -3};
  o.MaxV = {1, 2, 3};
  o.Transform = Translation(1, 2, static_cast<float>(NodeID));
  for (int i = 0; i < Dependants; ++i)
    o.Dependants.push_back({NodeID * 10 + i, Translation(0, static_cast<float>(i), 0)});
  o.DependantCount = Dependants;
  return o;
}

// Something in every section.
TVzMeshDataVzM Scene() {
  TVzMeshDataVzM d;
  d.Nodes = {{-1, "Root", Translation(1, 2, 3)}, {0, "Bip01 Head", Translation(0, 5, 0)}};
  TVzGeomVzM quad = Quad();
  quad.NodeID = 1;
  quad.Materials = {0};
  d.Geoms = {quad};

  TVzAnimVzM walk;
  walk.Name = "Walk";
  walk.FrameRate = 30;
  walk.FrameCount = 2;
  walk.AnimNodes = {{1, {Translation(0, 0, 0), Translation(0, 1, 0)}}};
  walk.AnimNodeCount = 1;
  d.Anims = {walk, walk};
  d.Anims[1].Name = "Run";

  TVzSkinVzM skin;
  skin.GeomID = 0;
  skin.Bones = {{0, Translation(0, 0, 0)}, {1, Translation(0, -5, 0)}};
  skin.BoneCount = 2;
  for (int v = 0; v < 4; ++v) skin.Vertices.push_back({2, {{0, 0.75f}, {1, 0.25f}}});
  d.Skins = {skin};

  TVzMaterialVzM material;
  TVzMaterialChannelVzM c;
  c.Name = "Skin";
  c.TwoSided = true;
  c.AmbientColor = 0xFF010203;
  c.DiffuseColor = 0xFF040506;
  c.SpecularColor = 0xFF070809;
  c.SpecularColorAmount = 0.5f;
  c.SpecularPower = 20;
  c.EmmissiveColor = 0xFF0A0B0C;
  c.EmmissiveColorAmount = 0.25f;
  c.DiffuseMapEnable = true;
  c.DiffuseMap = "skin.png";
  c.DiffuseMapAmount = 1;
  c.IlluminationMapEnable = true;
  c.IlluminationMap = "glow.png";
  c.IlluminationMapAmount = 0.5f;
  c.BumpMapEnable = true;
  c.BumpMap = "bump.png";
  c.BumpMapAmount = 0.75f;
  material.Channels = {c};
  material.ChannelCount = 1;
  d.Materials = {material};

  TVzLightVzM light;
  light.NodeID = 1;
  light.LightType = 1;
  light.Enabled = true;
  light.Color = 0xFFFF8000;
  light.AttStart = 1, light.AttEnd = 10, light.SpotInner = 0.5f, light.SpotOutter = 0.7f;
  light.WidthInner = 2, light.WidthOutter = 3, light.HeightInner = 4, light.HeightOutter = 5;
  d.Lights = {light};

  TVzMeshDataRagdoll r;
  r.NodeID = 0;
  r.Head = Body(1, 1);
  r.Neck = Body(2, 0);
  r.Pelvis = Body(3, 2);
  r.BodyNodes = {Body(4, 0)};
  r.BodyNodeCount = 1;
  r.ArmRNodes = {Body(5, 0), Body(6, 1)};
  r.ArmRNodeCount = 2;
  d.RagDolls = {r};
  Recount(d);
  return d;
}

// ---- Files -------------------------------------------------------------------------------------

TBytes Write(const TVzMeshDataVzM& D) {
  TVzMemoryStream s;
  VzWriteMeshVzM(D, s);
  return s.Bytes();
}

std::unique_ptr<TVzMeshLoaderVzM> Load(const TBytes& Bytes) {
  auto loader = std::make_unique<TVzMeshLoaderVzM>();
  TVzMemoryStream s(Bytes);
  loader->LoadStream(s);
  return loader;
}

TVzMeshData Export(const TBytes& Bytes) {
  TVzMeshData out;
  Load(Bytes)->ExportMesh(nullptr, out);
  return out;
}

std::int32_t GetInt(const TBytes& B, std::size_t At) {
  std::int32_t v;
  std::memcpy(&v, &B.at(At + 3) - 3, 4);
  return v;
}
void PutInt(TBytes& B, std::size_t At, std::int32_t V) { std::memcpy(&B.at(At + 3) - 3, &V, 4); }

struct TBlockAt {
  std::string Tag;
  std::size_t At;  // of the header
  std::int32_t Size;
};

// The blocks of a well-formed file, in order.
std::vector<TBlockAt> Blocks(const TBytes& B) {
  std::vector<TBlockAt> blocks;
  for (std::size_t at = 4; at + 8 <= B.size();) {
    const TBlockAt block{std::string(B.begin() + static_cast<std::ptrdiff_t>(at),
                                     B.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                         at, GetInt(B, at + 4)};
    blocks.push_back(block);
    at += 8 + static_cast<std::size_t>(block.Size);
  }
  return blocks;
}

TBlockAt Block(const TBytes& B, const std::string& Tag) {
  for (const TBlockAt& b : Blocks(B))
    if (b.Tag == Tag) return b;
  ADD_FAILURE() << "no block " << Tag;
  return {};
}

void Retag(TBytes& B, const std::string& From, const std::string& To) {
  std::memcpy(&B.at(Block(B, From).At), To.data(), 4);
}

// File position of item I of a map.
std::size_t ItemAt(const TBytes& B, const std::string& MapTag, int I) {
  return static_cast<std::size_t>(
      GetInt(B, Block(B, MapTag).At + 12 + 4 * static_cast<std::size_t>(I)));
}

// Hand-made files, for layouts the writer does not produce.
class TFile {
 public:
  TFile() { Raw("VzM ", 4); }
  TFile& Raw(const void* P, std::size_t N) {
    const auto* b = static_cast<const std::uint8_t*>(P);
    m_Bytes.insert(m_Bytes.end(), b, b + N);
    return *this;
  }
  TFile& Int(std::int32_t V) { return Raw(&V, 4); }
  TFile& Float(float V) { return Raw(&V, 4); }
  TFile& Header(const char* Tag, std::int32_t Size) { return Raw(Tag, 4).Int(Size); }
  std::size_t Size() const { return m_Bytes.size(); }
  const TBytes& Bytes() const { return m_Bytes; }

 private:
  TBytes m_Bytes;
};

// One node "N" whose item lies in the data block; Lights then get the caller's blocks.
TFile NodeFile() {
  TFile f;
  f.Header("NMAP", 8).Int(1).Int(4 + 16 + 8);
  f.Header("NDAT", 4 + 2 + 48).Int(-1).Raw("N", 2);
  for (int i = 0; i < 12; ++i) f.Float(static_cast<float>(i + 1));
  return f;
}

// A light item: node 7, spot, enabled, colour (r 0x11, g 0x22, b 0x33), floats 1 to 8.
void LightItem(TFile& F) {
  F.Int(7);
  const std::uint8_t bytes[5] = {1, 1, 0x11, 0x22, 0x33};
  F.Raw(bytes, 5);
  for (int i = 1; i <= 8; ++i) F.Float(static_cast<float>(i));
}
constexpr std::int32_t kLightSize = 4 + 5 + 32;

// ---- Reading -----------------------------------------------------------------------------------

TEST(VzMRead, RecognisesOnlyItsExactMagicAndLeavesThePosition) {
  const struct {
    std::string Bytes;
    bool Expected;
  } cases[] = {{"xxVzM rest", true}, {"xxVzMO", false}, {"xxvzm ", false},
               {"xxVZM ", false},    {"xxVzM", false},  {"xx", false}};
  for (const auto& c : cases) {
    TVzMemoryStream s(TBytes(c.Bytes.begin(), c.Bytes.end()));
    s.SetPosition(2);
    EXPECT_EQ(TVzMeshLoaderVzM::CanLoadStream(s), c.Expected) << c.Bytes;
    EXPECT_EQ(s.Position(), 2) << c.Bytes;
  }
  EXPECT_EQ(TVzMeshLoaderVzM::GetDifinition(), "Vorz Mesh Loader");
}

// Decoding checked against bytes laid out by hand rather than by the writer.
TEST(VzMRead, DecodesFieldsAsLaidOut) {
  TFile f = NodeFile();
  const auto itemAt = static_cast<std::int32_t>(f.Size() + 16 + 8);
  f.Header("LMAP", 8).Int(1).Int(itemAt);
  f.Header("LDAT", kLightSize);
  LightItem(f);
  const auto loader = Load(f.Bytes());
  const TVzMeshDataVzM& d = *loader->GetMeshData();
  ASSERT_EQ(d.NodeCount, 1);
  ASSERT_EQ(d.Nodes.size(), 1u);
  EXPECT_EQ(d.Nodes[0].OwnerID, -1);
  EXPECT_EQ(d.Nodes[0].Name, "N");
  const TVzMat& m = d.Nodes[0].Transform;
  EXPECT_EQ(std::make_tuple(m.e00, m.e01, m.e02, m.e03), std::make_tuple(1.0f, 2.0f, 3.0f, 0.0f));
  EXPECT_EQ(std::make_tuple(m.e20, m.e21, m.e22, m.e23), std::make_tuple(7.0f, 8.0f, 9.0f, 0.0f));
  EXPECT_EQ(std::make_tuple(m.e30, m.e31, m.e32, m.e33),
            std::make_tuple(10.0f, 11.0f, 12.0f, 1.0f));
  ASSERT_EQ(d.Lights.size(), 1u);
  const TVzLightVzM& l = d.Lights[0];
  EXPECT_EQ(l.NodeID, 7);
  EXPECT_EQ(l.LightType, 1);
  EXPECT_TRUE(l.Enabled);
  EXPECT_EQ(l.Color, 0xFF112233u);
  EXPECT_EQ(l.AttStart, 1.0f);
  EXPECT_EQ(l.HeightOutter, 8.0f);
}

TEST(VzMRead, WrittenSceneReadsBackUnchanged) {
  const TVzMeshDataVzM scene = Scene();
  const TBytes bytes = Write(scene);
  const auto loader = Load(bytes);
  const TVzMeshDataVzM& d = *loader->GetMeshData();
  EXPECT_EQ(d.NodeCount, 2);
  EXPECT_EQ(d.GeomCount, 1);
  EXPECT_EQ(d.AnimCount, 2);
  EXPECT_EQ(d.SkinCount, 1);
  EXPECT_EQ(d.MaterialCount, 1);
  EXPECT_EQ(d.LightCount, 1);
  EXPECT_EQ(d.RagDollCount, 1);
  ASSERT_EQ(d.Geoms.size(), 1u);
  EXPECT_EQ(d.Geoms[0].Colors[2].ARGB(), 0xFF708090u);
  EXPECT_EQ(d.Anims[1].Name, "Run");
  EXPECT_EQ(d.Materials[0].Channels[0].BumpMap, "bump.png");
  EXPECT_EQ(d.RagDolls[0].ArmRNodes[1].Dependants[0].NodeID, 60);
  // Every field: written again, the record gives the same bytes.
  EXPECT_EQ(Write(d), bytes);
}

TEST(VzMRead, WrongMagicOrNoNodeMapReadsNothing) {
  const TBytes good = Write(Scene());
  TBytes lower = good;
  std::memcpy(lower.data(), "vzm ", 4);
  TBytes noNodes = good;
  Retag(noNodes, "NMAP", "XMAP");
  TBytes noNodesData = good;
  Retag(noNodesData, "NDAT", "XDAT");

  for (const TBytes* bytes : {&lower, &noNodes}) {
    const auto loader = Load(*bytes);
    const TVzMeshDataVzM& d = *loader->GetMeshData();
    EXPECT_EQ(d.NodeCount + d.GeomCount + d.AnimCount + d.SkinCount + d.MaterialCount +
                  d.LightCount + d.RagDollCount,
              0);
    EXPECT_TRUE(d.Nodes.empty() && d.Geoms.empty() && d.Lights.empty() && d.RagDolls.empty());
    TVzMeshData out;
    out.NodeCount = 5;
    loader->ExportMesh(nullptr, out);
    EXPECT_EQ(out.NodeCount, 0);
  }
  // The node map without its data: nodes counted but empty, the rest read.
  const auto loader = Load(noNodesData);
  EXPECT_EQ(loader->GetMeshData()->NodeCount, 2);
  EXPECT_EQ(loader->GetMeshData()->Nodes.size(), 2u);
  EXPECT_EQ(loader->GetMeshData()->Nodes[1].Name, "");
  EXPECT_EQ(loader->GetMeshData()->LightCount, 1);
}

TEST(VzMRead, TagsMatchInAnyLetterCase) {
  const TBytes good = Write(Scene());
  TBytes lower = good;
  for (const TBlockAt& b : Blocks(good))
    for (std::size_t i = 0; i < 4; ++i)
      lower[b.At + i] = static_cast<std::uint8_t>(std::tolower(lower[b.At + i]));
  EXPECT_EQ(lower[Block(good, "NMAP").At], 'n');
  EXPECT_EQ(Write(*Load(lower)->GetMeshData()), good);
}

// Animation items are looked up in the geometry's data block, whatever else the file holds.
TEST(VzMRead, MissingDataBlocksLeaveCountedEmptyEntries) {
  TBytes bytes = Write(Scene());
  Retag(bytes, "GDAT", "ADAT");
  const auto loader = Load(bytes);
  const TVzMeshDataVzM& d = *loader->GetMeshData();
  ASSERT_EQ(d.AnimCount, 2);
  ASSERT_EQ(d.Anims.size(), 2u);
  EXPECT_EQ(d.Anims[1].Name, "");
  EXPECT_TRUE(d.Anims[1].AnimNodes.empty());
  ASSERT_EQ(d.GeomCount, 1);
  EXPECT_EQ(d.Geoms[0].VCount, 0);
  // The skin of the empty geometry has no positions to weigh.
  ASSERT_EQ(d.SkinCount, 1);
  EXPECT_TRUE(d.Skins[0].Vertices.empty());
  EXPECT_EQ(d.MaterialCount, 1);
  EXPECT_EQ(d.Materials[0].Channels.size(), 1u);

  TVzMeshData out;
  loader->ExportMesh(nullptr, out);
  EXPECT_EQ(out.AnimCount, 2);
  EXPECT_EQ(out.Anims[0].NodeCount, 0);
  EXPECT_EQ(out.Geoms[0].VCount, 0);
  EXPECT_EQ(out.Skins[0].MaxWeights, 0);
}

// The search walks blocks from the first; a tail of up to eight bytes (a header that ends the
// file, or stray bytes) ends the blocks, and a block that runs past the end or has a negative
// size means the file is damaged.
TEST(VzMRead, BlockSearch) {
  struct TCase {
    const char* Name;
    std::function<void(TFile&)> Tail;  // after the node blocks; LMAP points at the light item
    int Lights;                        // -1: EVzReadError
  };
  // The light item sits in an unknown block; the data block itself may be empty.
  const auto lightMap = [](TFile& F, std::int32_t ItemAt) {
    F.Header("LMAP", 8).Int(1).Int(ItemAt);
  };
  const auto padWithLight = [](TFile& F) {
    F.Header("PAD ", kLightSize);
    LightItem(F);
  };
  const std::size_t itemAt = NodeFile().Size() + 16 + 8;
  const auto withLight = [&](std::function<void(TFile&)> Rest) {
    return [=](TFile& F) {
      lightMap(F, static_cast<std::int32_t>(itemAt));
      padWithLight(F);
      Rest(F);
    };
  };
  const TCase cases[] = {
      {"data block before the end",
       withLight([](TFile& F) { F.Header("ldat", 0).Header("END ", 0); }), 1},
      {"data block header ends the file", withLight([](TFile& F) { F.Header("LDAT", 0); }), 0},
      {"data block after a short tail",
       withLight([](TFile& F) { F.Raw("abcdefg", 7).Header("LDAT", 0); }), -1},
      {"negative size before the data block",
       withLight([](TFile& F) { F.Header("BAD ", -8).Header("LDAT", 0).Header("END ", 0); }), -1},
      // Found as the light data, then met again by the searches that follow.
      {"data block of negative size",
       withLight([](TFile& F) { F.Header("LDAT", -8).Header("END ", 0); }), -1},
      {"block runs past the end", withLight([](TFile& F) { F.Header("BIG ", 100).Int(0); }), -1},
      {"data block runs past the end", withLight([](TFile& F) { F.Header("LDAT", 100).Int(0); }),
       -1},
      {"one stray byte after the last block",
       withLight([](TFile& F) { F.Header("LDAT", 0).Header("END ", 0).Raw("a", 1); }), 1},
      {"seven stray bytes after the last block",
       withLight([](TFile& F) { F.Header("LDAT", 0).Header("END ", 0).Raw("abcdefg", 7); }), 1},
      {"stray bytes before the data block", withLight([](TFile& F) { F.Raw("abc", 3); }), 0},
  };
  for (const TCase& c : cases) {
    TFile f = NodeFile();
    c.Tail(f);
    if (c.Lights < 0) {
      EXPECT_THROW(Load(f.Bytes()), EVzReadError) << c.Name;
      continue;
    }
    const auto loader = Load(f.Bytes());
    const TVzMeshDataVzM& d = *loader->GetMeshData();
    EXPECT_EQ(d.NodeCount, 1) << c.Name;
    ASSERT_EQ(d.LightCount, 1) << c.Name;
    ASSERT_EQ(d.Lights.size(), 1u) << c.Name;
    EXPECT_EQ(d.Lights[0].NodeID, c.Lights == 1 ? 7 : 0) << c.Name;
  }
}

// Other tools pad files; a whole file with a few bytes after it reads as the file itself.
TEST(VzMRead, FileWithAShortTailReadsWhole) {
  const TBytes whole = Write(Scene());
  const TVzMeshData expected = Export(whole);
  for (std::size_t tail = 1; tail <= 8; ++tail) {
    TBytes padded = whole;
    padded.resize(whole.size() + tail, 0xCD);
    const TVzMeshData out = Export(padded);
    EXPECT_EQ(out.NodeCount, expected.NodeCount) << tail;
    EXPECT_EQ(out.GeomCount, expected.GeomCount) << tail;
    EXPECT_EQ(out.AnimCount, expected.AnimCount) << tail;
    EXPECT_EQ(out.SkinCount, expected.SkinCount) << tail;
    EXPECT_EQ(out.MaterialCount, expected.MaterialCount) << tail;
    EXPECT_EQ(out.RagDollCount, expected.RagDollCount) << tail;
    EXPECT_EQ(Load(padded)->GetMeshData()->LightCount, 1) << tail;
  }
}

// Counts, offsets and references that would make the reader allocate, seek or index beyond what
// the file holds.
TEST(VzMRead, DamagedFilesFailWithTheReadError) {
  const TBytes good = Write(Scene());
  const std::size_t geom = ItemAt(good, "GMAP", 0), skin = ItemAt(good, "SMAP", 0);
  const std::size_t anim = ItemAt(good, "AMAP", 0), material = ItemAt(good, "MMAP", 0);
  const struct {
    const char* Name;
    std::function<void(TBytes&)> Patch;
  } cases[] = {
      {"negative position count", [&](TBytes& B) { PutInt(B, geom + 4, -1); }},
      {"position count beyond the file", [&](TBytes& B) { PutInt(B, geom + 4, 0x7FFFFFFF); }},
      {"face count beyond the file", [&](TBytes& B) { PutInt(B, geom + 12, 1 << 24); }},
      {"texture channel count beyond the file", [&](TBytes& B) { PutInt(B, geom + 20, 1 << 28); }},
      {"negative frame count", [&](TBytes& B) { PutInt(B, anim + 5, -2); }},
      {"frames beyond the file", [&](TBytes& B) { PutInt(B, anim + 5, 1 << 20); }},
      {"channel count beyond the file", [&](TBytes& B) { PutInt(B, material, 1 << 20); }},
      {"map count beyond the file",
       [&](TBytes& B) { PutInt(B, Block(B, "NMAP").At + 8, 1 << 30); }},
      {"map offset past the end",
       [&](TBytes& B) {
         PutInt(B, Block(B, "MMAP").At + 12, static_cast<std::int32_t>(B.size()));
       }},
      {"negative map offset", [&](TBytes& B) { PutInt(B, Block(B, "NMAP").At + 12, -4); }},
      {"skin of a geometry that does not exist", [&](TBytes& B) { PutInt(B, skin, 1); }},
      {"skin of a negative geometry", [&](TBytes& B) { PutInt(B, skin, -1); }},
      {"name without its end",
       [&](TBytes& B) {
         PutInt(B, Block(B, "NMAP").At + 12, static_cast<std::int32_t>(B.size() - 6));
         B[B.size() - 2] = B[B.size() - 1] = 'x';
       }},
  };
  for (const auto& c : cases) {
    TBytes bytes = good;
    c.Patch(bytes);
    EXPECT_THROW(Load(bytes), EVzReadError) << c.Name;
  }
}

// Map entries may share an item, but not so often that a small file makes the reader work on.
TEST(VzMRead, SharedItemsAreBoundedByTheFileSize) {
  const auto sharing = [](int Entries) {
    TFile f = NodeFile();
    const auto item =
        static_cast<std::int32_t>(f.Size() + 8 + 4 + 4 * static_cast<std::size_t>(Entries) + 8);
    f.Header("GMAP", 4 + 4 * Entries).Int(Entries);
    for (int i = 0; i < Entries; ++i) f.Int(item);
    f.Header("GDAT", 24 + 12000).Int(0).Int(1000).Int(0).Int(0).Int(0).Int(0);
    for (int i = 0; i < 3000; ++i) f.Float(static_cast<float>(i));
    return f.Bytes();
  };
  const auto loader = Load(sharing(3));
  ASSERT_EQ(loader->GetMeshData()->Geoms.size(), 3u);
  EXPECT_EQ(loader->GetMeshData()->Geoms[2].Vertices[999].z, 2999.0f);
  // 2,000 geometries of 1,000 positions from a 20 kB file.
  EXPECT_THROW(Load(sharing(2000)), EVzReadError);

  // Many small items, each read once, stay well within the allowance.
  TVzMeshDataVzM many = Scene();
  TVzMaterialVzM plain;
  plain.Channels.assign(3, TVzMaterialChannelVzM());
  plain.ChannelCount = 3;
  many.Materials.assign(500, plain);
  many.Nodes.assign(500, {-1, "", {}});
  Recount(many);
  const TVzMeshData out = Export(Write(many));
  EXPECT_EQ(out.MaterialCount, 500);
  EXPECT_EQ(out.NodeCount, 500);
}

// A file cut anywhere fails with the read error, unless the cut leaves no more than a block
// header after the end of a block: the shorter file is then a whole file of its own. Exporting
// what a failed load left fails the same way.
TEST(VzMRead, CutShortFilesFailWithTheReadError) {
  const TBytes full = Write(Scene());
  std::set<std::size_t> boundaries;
  const auto addBlockEnd = [&](std::size_t End) {
    for (std::size_t tail = 0; tail <= 8; ++tail) boundaries.insert(End + tail);
  };
  addBlockEnd(4);
  for (const TBlockAt& b : Blocks(full)) addBlockEnd(b.At + 8 + static_cast<std::size_t>(b.Size));
  for (std::size_t length = 0; length < full.size(); ++length) {
    const TBytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    TVzMeshLoaderVzM loader;
    TVzMemoryStream s(cut);
    bool failed = false;
    try {
      loader.LoadStream(s);
    } catch (const EVzReadError&) {
      failed = true;
    }
    EXPECT_TRUE(failed || boundaries.contains(length)) << "cut at " << length;
    TVzMeshData out;
    try {
      loader.ExportMesh(nullptr, out);
    } catch (const EVzReadError&) {
      EXPECT_EQ(out.NodeCount + out.GeomCount + out.SkinCount, 0);
    }
  }
}

// ---- Export ------------------------------------------------------------------------------------

TVzVec3 Normalized(TVzVec3 V) {
  const float l = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
  return {V.x / l, V.y / l, V.z / l};
}

TVzVec3 FaceNormal(const TVzGeomVzM& G, const TVzFaceVzM& F) {
  const TVzVec3 a = G.Vertices[F.Vertices[0]], b = G.Vertices[F.Vertices[1]],
                c = G.Vertices[F.Vertices[2]];
  const TVzVec3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
  return Normalized(
      {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
}

// Welding normalises through the math table, whose SIMD entry multiplies by the processor's
// reciprocal-square-root estimate. A welded normal passes through two estimates (the unit face
// normals, then their sum). The tangent frame renormalises exactly: what stays then is the
// direction error of unequal estimates.
constexpr float kWeldedNormalTolerance = EstimateTol(1.0, 2);

void ExpectNear(const TVzVec3& A, const TVzVec3& B, const std::string& What,
                float Tolerance = 1e-4f) {
  EXPECT_NEAR(A.x, B.x, Tolerance) << What;
  EXPECT_NEAR(A.y, B.y, Tolerance) << What;
  EXPECT_NEAR(A.z, B.z, Tolerance) << What;
}

// The welded vertices survive tangent splits as distinct (position, normal) pairs.
std::size_t WeldedCount(const TVzMeshDataGeom& G) {
  std::set<std::tuple<float, float, float, float, float, float>> seen;
  for (const auto& v : G.Vertices)
    seen.insert({v.Position.x, v.Position.y, v.Position.z, std::round(v.Normal.x * 1e4f),
                 std::round(v.Normal.y * 1e4f), std::round(v.Normal.z * 1e4f)});
  return seen.size();
}

TEST(VzMExport, CubeWeldsBySmoothingGroup) {
  const TVzMeshData sides = Export(Write(WithGeom(Cube(true))));
  ASSERT_EQ(sides.GeomCount, 1);
  const TVzMeshDataGeom& s = sides.Geoms[0];
  EXPECT_EQ(s.VCount, 24);
  EXPECT_EQ(s.FCount, 12);
  for (const auto& f : s.Faces) {
    const auto& a = s.Vertices[f.Indices[0]];
    for (const std::uint16_t i : f.Indices) ExpectNear(s.Vertices[i].Normal, a.Normal, "flat side");
    EXPECT_NEAR(std::abs(a.Normal.x) + std::abs(a.Normal.y) + std::abs(a.Normal.z), 1.0f, 1e-5);
  }

  // One group: one vertex per position, whose normal is the plain sum of the unit normals of the
  // faces around it (a corner where a side's diagonal meets counts that side twice).
  const TVzGeomVzM cube = Cube(false);
  const TVzMeshData smooth = Export(Write(WithGeom(cube)));
  const TVzMeshDataGeom& g = smooth.Geoms[0];
  EXPECT_EQ(WeldedCount(g), 8u);
  for (const auto& v : g.Vertices) {
    TVzVec3 sum{0, 0, 0};
    for (const auto& f : cube.Faces)
      for (const std::int32_t p : f.Vertices)
        if (cube.Vertices[p].x == v.Position.x && cube.Vertices[p].y == v.Position.y &&
            cube.Vertices[p].z == v.Position.z) {
          const TVzVec3 n = FaceNormal(cube, f);
          sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
    ExpectNear(v.Normal, Normalized(sum), "smoothed normal", kWeldedNormalTolerance);
  }
  // Faces keep their order and name the vertices at their corners.
  for (std::size_t f = 0; f < g.Faces.size(); ++f)
    for (int c = 0; c < 3; ++c) {
      const TVzVec3 p = cube.Vertices[cube.Faces[f].Vertices[c]];
      const TVzVec3 q = g.Vertices[g.Faces[f].Indices[c]].Position;
      EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "face " << f;
    }
}

// Corners weld when position, colour index, texture indices and smoothing group all agree.
TEST(VzMExport, CornersWeldOnlyWhenAllIndicesAgree) {
  const struct {
    const char* Name;
    std::function<void(TVzGeomVzM&)> Change;  // of the second face, which shares positions 0 and 2
    int Vertices;
  } cases[] = {
      {"same everything", [](TVzGeomVzM&) {}, 4},
      {"groups 1 and 3 share a bit but differ", [](TVzGeomVzM& G) { G.Faces[1].SmoothGroup = 3; },
       6},
      {"same colour under another index",
       [](TVzGeomVzM& G) {
         G.Colors.push_back(G.Colors[0]);
         G.Faces[1].Colors[0] = 4;
       },
       5},
      {"same coordinate under another index",
       [](TVzGeomVzM& G) {
         G.TexChannels[0].TexCoords.push_back(G.TexChannels[0].TexCoords[2]);
         G.Faces[1].TexChannels[0][1] = 4;
       },
       5},
  };
  for (const auto& c : cases) {
    TVzGeomVzM quad = Quad();
    c.Change(quad);
    Recount(quad);
    const TVzMeshData out = Export(Write(WithGeom(quad)));
    EXPECT_EQ(out.Geoms[0].VCount, c.Vertices) << c.Name;
  }
}

TEST(VzMExport, TangentsFollowTheTextureMapping) {
  const struct {
    const char* Name;
    std::vector<TVzVec2> Coords;
    TVzVec3 Tangent, Binormal;
  } cases[] = {
      {"u along x", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 0, 0}, {0, 1, 0}},
      {"u along y", {{0, 0}, {0, -1}, {1, -1}, {1, 0}}, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    TVzGeomVzM quad = Quad();
    quad.TexChannels[0].TexCoords = c.Coords;
    quad.TexChannels.push_back({4, {{5, 6}, {7, 8}, {9, 10}, {11, 12}}});
    for (auto& f : quad.Faces) f.TexChannels.push_back(f.TexChannels[0]);
    Recount(quad);
    const TVzMeshData out = Export(Write(WithGeom(quad)));
    const TVzMeshDataGeom& g = out.Geoms[0];
    ASSERT_EQ(g.VCount, 4) << c.Name;
    EXPECT_EQ(g.TCount, 2);
    for (const auto& v : g.Vertices) {
      ExpectNear(v.Tangent, c.Tangent, c.Name);
      ExpectNear(v.Binormal, c.Binormal, c.Name);
      ExpectNear(v.Normal, {0, 0, 1}, c.Name);
      // Texture coordinates of every channel come from the file by the corner's indices.
      const int p = static_cast<int>(v.Position.x) + 3 * static_cast<int>(v.Position.y) -
                    2 * static_cast<int>(v.Position.x * v.Position.y);
      ASSERT_EQ(v.TexCoords.size(), 2u);
      EXPECT_EQ(v.TexCoords[0].x, c.Coords[static_cast<std::size_t>(p)].x) << c.Name;
      EXPECT_EQ(v.TexCoords[1].y, static_cast<float>(6 + 2 * p)) << c.Name;
    }
  }
}

TEST(VzMExport, VertexColoursComeFromTheFileOrAreWhite) {
  const TVzMeshData coloured = Export(Write(WithGeom(Quad())));
  for (const auto& v : coloured.Geoms[0].Vertices) {
    const std::uint32_t expected[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    const int p = v.Position.x == 0 ? (v.Position.y == 0 ? 0 : 3) : (v.Position.y == 0 ? 1 : 2);
    EXPECT_EQ(v.Color, expected[p]);
  }
  // Without colours the faces' colour indices name nothing, yet are no error.
  TVzGeomVzM bare = Quad();
  bare.Colors.clear();
  bare.Faces[0].Colors[1] = 99;
  Recount(bare);
  const TVzMeshData white = Export(Write(WithGeom(bare)));
  ASSERT_EQ(white.Geoms[0].VCount, 4);
  for (const auto& v : white.Geoms[0].Vertices) EXPECT_EQ(v.Color, 0xFFFFFFFFu);
}

TEST(VzMExport, SkinsGiveEachVertexTheWeightsOfItsPosition) {
  TVzMeshDataVzM d = WithGeom(Cube(true));
  TVzSkinVzM skin;
  for (int b = 0; b < 8; ++b) skin.Bones.push_back({b, Translation(0, static_cast<float>(b), 0)});
  skin.BoneCount = 8;
  skin.Vertices.push_back(
      {6, {{0, 0.1f}, {1, 0.4f}, {2, 0.05f}, {3, 0.2f}, {4, 0.15f}, {5, 0.1f}}});
  for (int p = 1; p < 8; ++p) skin.Vertices.push_back({1, {{p, 1.0f}}});
  d.Skins = {skin};
  Recount(d);
  const TVzMeshData out = Export(Write(d));
  ASSERT_EQ(out.SkinCount, 1);
  const TVzMeshDataSkin& s = out.Skins[0];
  EXPECT_EQ(out.Geoms[0].SkinID, 0);
  EXPECT_EQ(s.GeomID, 0);
  EXPECT_EQ(s.MaxWeights, 6);
  ASSERT_EQ(s.BoneCount, 8);
  EXPECT_EQ(s.Bones[5].Bind.e31, 5.0f);
  ASSERT_EQ(s.Vertices.size(), 24u);
  for (std::size_t j = 0; j < 24; ++j) {
    const TVzVec3 p = out.Geoms[0].Vertices[j].Position;
    const int position = (p.x > 0 ? 1 : 0) + (p.y > 0 ? 2 : 0) + (p.z > 0 ? 4 : 0);
    const TVzMeshDataWeightList& l = s.Vertices[j];
    if (position != 0) {
      ASSERT_EQ(l.WeightCount, 1);
      EXPECT_EQ(l.Weights[0].BoneID, position);
      continue;
    }
    // Six weights: the four largest, scaled to sum 1.
    ASSERT_EQ(l.WeightCount, 4);
    ASSERT_EQ(l.Weights.size(), 4u);
    const int bones[] = {1, 3, 4, 0};
    const float weights[] = {0.4f, 0.2f, 0.15f, 0.1f};
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(l.Weights[w].BoneID, bones[w]);
      EXPECT_NEAR(l.Weights[w].Weight, weights[w] / 0.85f, 1e-5);
    }
  }
}

TEST(VzMExport, AnimationFramesBecomeKeys) {
  TVzMeshDataVzM d = WithGeom(Quad());
  TVzMat frame;
  VzMatScaling(frame, 2, 3, 4);
  TVzMat turn;
  VzMatRotationY(turn, 0.5f);
  VzMatMultiply(frame, frame, turn);
  VzMatTranslateInPlace(frame, {7, 8, 9});
  TVzMat flat;
  VzMatScaling(flat, 1, 0, 1);
  d.Anims = {{"Attack", 2, 25, 1, {{3, {frame, flat}}}}};
  Recount(d);
  const TVzMeshData out = Export(Write(d));
  ASSERT_EQ(out.AnimCount, 1);
  const TVzMeshDataAnim& a = out.Anims[0];
  EXPECT_EQ(a.Name, "Attack");
  EXPECT_EQ(a.FrameCount, 2);
  EXPECT_EQ(a.FrameRate, 25);
  ASSERT_EQ(a.NodeCount, 1);
  EXPECT_EQ(a.Nodes[0].NodeID, 3);
  ASSERT_EQ(a.Nodes[0].Frames.size(), 2u);
  const TVzMeshDataKey& k = a.Nodes[0].Frames[0];
  ExpectNear(k.Scaling, {2, 3, 4}, "scaling");
  ExpectNear(k.Translation, {7, 8, 9}, "translation");
  TVzQuat expected;
  VzQuatRotationAxis(expected, {0, 1, 0}, 0.5f);
  const float dot = k.Rotation.x * expected.x + k.Rotation.y * expected.y +
                    k.Rotation.z * expected.z + k.Rotation.w * expected.w;
  EXPECT_NEAR(std::abs(dot), 1.0f, 1e-5);
  // A flattened frame cannot be decomposed: its key keeps no rotation.
  const TVzMeshDataKey& f = a.Nodes[0].Frames[1];
  EXPECT_EQ(f.Rotation.w, 1.0f);
  EXPECT_EQ(f.Scaling.y, 0.0f);
}

TEST(VzMExport, NodesMaterialsAndRagdollsAreCopied) {
  const TVzMeshDataVzM scene = Scene();
  const TVzMeshData out = Export(Write(scene));
  ASSERT_EQ(out.NodeCount, 2);
  EXPECT_EQ(out.Nodes[1].OwnerID, 0);
  EXPECT_EQ(out.Nodes[1].Name, "Bip01 Head");
  EXPECT_EQ(out.Nodes[0].Transform.e32, 3.0f);
  ASSERT_EQ(out.Geoms.size(), 1u);
  EXPECT_EQ(out.Geoms[0].NodeID, 1);
  EXPECT_EQ(out.Geoms[0].MCount, 1);
  EXPECT_EQ(out.Geoms[0].Materials, std::vector<std::int32_t>{0});
  EXPECT_EQ(out.Geoms[0].Faces[1].MaterialID, 0);

  ASSERT_EQ(out.MaterialCount, 1);
  ASSERT_EQ(out.Materials[0].ChannelCount, 1);
  const TVzMeshDataChannel& c = out.Materials[0].Channels[0];
  EXPECT_EQ(c.Name, "Skin");
  EXPECT_TRUE(c.TwoSided);
  EXPECT_EQ(c.AmbientColor, 0xFF010203u);
  EXPECT_EQ(c.DiffuseColor, 0xFF040506u);
  EXPECT_EQ(c.SpecularColor, 0xFF070809u);
  EXPECT_EQ(c.SpecularPower, 20.0f);
  EXPECT_EQ(c.EmmissiveColor, 0xFF0A0B0Cu);
  EXPECT_EQ(c.EmmissiveColorAmount, 0.25f);
  EXPECT_TRUE(c.DiffuseMapEnable);
  EXPECT_EQ(c.DiffuseMap, "skin.png");
  EXPECT_FALSE(c.AmbientMapEnable);
  EXPECT_TRUE(c.LightMapEnable);
  EXPECT_EQ(c.LightMap, "glow.png");
  EXPECT_EQ(c.LightMapAmount, 0.5f);
  EXPECT_TRUE(c.NormalMapEnable);
  EXPECT_EQ(c.NormalMap, "bump.png");
  EXPECT_EQ(c.NormalMapAmount, 0.75f);

  ASSERT_EQ(out.RagDollCount, 1);
  const TVzMeshDataRagdoll& r = out.RagDolls[0];
  EXPECT_EQ(r.Pelvis.DependantCount, 2);
  EXPECT_EQ(r.Pelvis.Dependants[1].NodeID, 31);
  EXPECT_EQ(r.Pelvis.Dependants[1].Offset.e31, 1.0f);
  ASSERT_EQ(r.ArmRNodeCount, 2);
  EXPECT_EQ(r.ArmRNodes[1].Transform.e32, 6.0f);
  EXPECT_EQ(r.ArmRNodes[1].MaxV.z, 3.0f);
  EXPECT_EQ(r.LegLNodeCount, 0);
}

// An index that names nothing makes the whole file unreadable, and leaves the record empty.
TEST(VzMExport, IndicesThatNameNothingFailWithTheReadError) {
  const struct {
    const char* Name;
    std::function<void(TVzMeshDataVzM&)> Change;
  } cases[] = {
      {"position", [](TVzMeshDataVzM& D) { D.Geoms[0].Faces[1].Vertices[2] = 4; }},
      {"negative position", [](TVzMeshDataVzM& D) { D.Geoms[0].Faces[0].Vertices[0] = -1; }},
      {"colour", [](TVzMeshDataVzM& D) { D.Geoms[0].Faces[0].Colors[1] = 4; }},
      {"texture coordinate", [](TVzMeshDataVzM& D) { D.Geoms[0].Faces[1].TexChannels[0][0] = -3; }},
      {"material of the geometry", [](TVzMeshDataVzM& D) { D.Geoms[0].Faces[1].Material = 1; }},
      {"bone", [](TVzMeshDataVzM& D) { D.Skins[0].Vertices[3].Weights[1].BoneID = 2; }},
  };
  for (const auto& c : cases) {
    TVzMeshDataVzM scene = Scene();
    c.Change(scene);
    const auto loader = Load(Write(scene));
    TVzMeshData out;
    out.NodeCount = 1;
    out.Nodes.resize(1);
    EXPECT_THROW(loader->ExportMesh(nullptr, out), EVzReadError) << c.Name;
    EXPECT_EQ(out.NodeCount, 0) << c.Name;
    EXPECT_TRUE(out.Nodes.empty()) << c.Name;
  }
  // Without materials a face's material names nothing and is not used.
  TVzMeshDataVzM scene = Scene();
  scene.Geoms[0].Materials.clear();
  scene.Geoms[0].Faces[1].Material = 5;
  Recount(scene);
  EXPECT_EQ(Export(Write(scene)).Geoms[0].Faces[1].MaterialID, 5);
}

// 16-bit indices: a geometry welds into at most 65,535 vertices. Every face has its own colours;
// optionally one more face turns the first one's corners over, which the tangent frames would
// have to split.
TEST(VzMExport, WeldingStopsAtSixteenBitIndices) {
  const auto corners = [](int Faces, bool TurnedOver) {
    TVzGeomVzM g;
    g.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.TexChannels = {{3, {{0, 0}, {1, 0}, {0, 1}}}};
    for (int i = 0; i < 3 * Faces; ++i)
      g.Colors.push_back(TVzColor::FromARGB(0xFF000000u | static_cast<std::uint32_t>(i)));
    for (int f = 0; f < Faces; ++f) {
      TVzFaceVzM face = Face(0, 1, 2, 1, 1);
      face.Colors[0] = 3 * f, face.Colors[1] = 3 * f + 1, face.Colors[2] = 3 * f + 2;
      g.Faces.push_back(face);
    }
    if (TurnedOver) g.Faces.push_back(Face(0, 2, 1, 1, 1));
    Recount(g);
    return Write(WithGeom(g));
  };
  const TVzMeshData full = Export(corners(21845, false));
  EXPECT_EQ(full.Geoms[0].VCount, 65535);
  ExpectNear(full.Geoms[0].Vertices[7].Tangent, {1, 0, 0}, "tangent");
  EXPECT_THROW(Export(corners(21846, false)), EVzReadError);

  // The split frames cannot be indexed: the welded vertices stay, without tangents.
  const TVzMeshData unsplit = Export(corners(21845, true));
  const TVzMeshDataGeom& g = unsplit.Geoms[0];
  ASSERT_EQ(g.VCount, 65535);
  EXPECT_EQ(g.FCount, 21846);
  EXPECT_EQ(g.Faces[21845].Indices[1], 2);
  ExpectNear(g.Vertices[7].Tangent, {0, 0, 0}, "no tangent");
  ExpectNear(g.Vertices[7].Normal, {0, 0, 1}, "smoothed normal", kWeldedNormalTolerance);
  EXPECT_EQ(g.Vertices[7].TexCoords[0].x, 1.0f);
}

// A skin's weight lists are copied to every vertex of its geometry; skins pointed many times at
// one large geometry would multiply that without bound.
TEST(VzMExport, OutputIsBoundedByTheFileSize) {
  TVzGeomVzM g;
  g.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int f = 0; f < 3000; ++f) g.Faces.push_back(Face(0, 1, 2, f + 1));
  for (auto& f : g.Faces) f.Colors[0] = f.Colors[1] = f.Colors[2] = 0;
  Recount(g);
  TVzMeshDataVzM d = WithGeom(g);
  TVzSkinVzM skin;
  skin.Bones = {{0, {}}};
  skin.BoneCount = 1;
  skin.Vertices.assign(3, {1, {{0, 1.0f}}});
  const auto skins = [&](int Count) {
    d.Skins.assign(static_cast<std::size_t>(Count), skin);
    Recount(d);
    TBytes bytes = Write(d);
    const std::int32_t first = static_cast<std::int32_t>(ItemAt(bytes, "SMAP", 0));
    for (int i = 1; i < Count; ++i)
      PutInt(bytes, Block(bytes, "SMAP").At + 12 + 4 * static_cast<std::size_t>(i), first);
    return bytes;
  };
  const TVzMeshData two = Export(skins(2));
  EXPECT_EQ(two.Geoms[0].VCount, 9000);
  EXPECT_EQ(two.Skins[1].Vertices.size(), 9000u);
  EXPECT_THROW(Export(skins(300)), EVzReadError);
}

}  // namespace
