// The generated level as the game uses it: loaded into a scene, its names split into drawn, solid
// and deadly geometry and into who stands where; a character walked along the described route;
// materials whose textures are all in the pack; light maps that are darker in shadow; and
// descriptions with mistakes refused with their file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "platform/gpu/Image.h"
#include "scene/VzSceneGraph.h"
#include "tests/graphics/graphics_support.h"
#include "tools/vzcontent/level/VzContentLevel.h"

namespace {

// The game's name splitting, written out from its rule: pieces between "_", and a last piece
// without the name's last character.
std::vector<std::string> Split(const std::string& Name) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Name.size(); ++i)
    if (Name[i] == '_') {
      pieces.push_back(Name.substr(start, i - start));
      start = i + 1;
    }
  if (Name.size() > start) pieces.push_back(Name.substr(start, Name.size() - start - 1));
  return pieces;
}

bool HasPiece(const std::string& Name, const char* Piece) {
  const auto pieces = Split(Name);
  return std::find(pieces.begin(), pieces.end(), Piece) != pieces.end();
}

const TVzContentPack& Level01Pack() {
  static const TVzContentPack pack = [] {
    TVzContentPack p;
    VzBuildLevel(VZ_SOURCE_DIR "/content", p);
    return p;
  }();
  return pack;
}

std::vector<TVzVec3> Level01Route() {
  std::vector<TVzVec3> route;
  const auto root = VzReadContentFile(VZ_SOURCE_DIR "/content/level/Level01.txt");
  for (const TVzContentNode* at : root.Child("route").ChildrenOf("at"))
    route.push_back(at->Vec3(0));
  return route;
}

const TVzContentEntry& Entry(const TVzContentPack& Pack, const std::string& Folder,
                             const std::string& Name) {
  const TVzContentEntry* entry = Pack.Find(Folder, Name);
  if (entry == nullptr) throw std::runtime_error("no entry " + Folder + "/" + Name);
  return *entry;
}

std::string WithoutExtension(const std::string& Name) { return Name.substr(0, Name.rfind('.')); }

struct TDecoded {
  std::uint32_t Width = 0, Height = 0;
  std::vector<gpu::Rgba> Pixels;
};

TDecoded Decode(const std::vector<std::uint8_t>& Png) {
  gpu::Image image;
  TDecoded out;
  if (gpu::Failed(gpu::LoadImage(Png, {}, image)) ||
      !gpu::ReadPixels(image.surface(0, 0), out.Pixels))
    return out;
  out.Width = image.width();
  out.Height = image.height();
  return out;
}

class LevelTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_Scene = std::make_unique<TVzSceneGraph>(Core());
  }
  void TearDown() override {
    m_Scene.reset();
    GraphicsTest::TearDown();
  }

  // Loads Level's mesh as the game does, keeping the file's record for its material names, and
  // switches on what the names mark.
  void Load(const TVzContentPack& Pack, const std::string& Level = "Level01") {
    const auto& bytes = Entry(Pack, "Meshes", Level).Bytes;
    TVzMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    ASSERT_TRUE(TVzMeshLoaderVzM::CanLoadStream(stream));
    m_Loader.LoadStream(stream);
    m_Scene->LoadVzM(m_Loader);
    for (TVzSGGeom* g : m_Scene->Geoms) {
      g->SetRender(HasPiece(g->Name, "[r]"));
      g->SetCollide(HasPiece(g->Name, "[c]"));
    }
    m_Query = m_Scene->QueryCreate();
  }

  struct THit {
    bool Found = false;
    TVzSGGeom* Geom = nullptr;
    std::uint16_t Face = 0;
    float U = 0, V = 0, D = 0;
  };
  THit Down(const TVzVec3& From) const {
    THit hit;
    std::int32_t geom = -1;
    hit.Found = m_Scene->CollideRay({From, {0, -1, 0}}, &geom, &hit.Face, &hit.U, &hit.V, &hit.D);
    if (hit.Found) hit.Geom = m_Scene->Geoms[static_cast<std::size_t>(geom)];
    return hit;
  }

  // The file's material of a geometry's face, through the scene material its range names.
  const TVzMaterialChannelVzM& MaterialOf(const TVzSGGeom& Geom, std::uint16_t Face) const {
    for (const TVzSGMaterialGroup& group : Geom.Groups)
      if (Face >= group.FStart && Face < group.FStart + group.FCount) {
        const auto index =
            std::find(m_Scene->Materials.begin(), m_Scene->Materials.end(), group.Material) -
            m_Scene->Materials.begin();
        return m_Loader.GetMeshData()->Materials[static_cast<std::size_t>(index)].Channels[0];
      }
    throw std::runtime_error("a face outside every material range");
  }

  // The light-map value at a ray's hit: channel 1 interpolated over the face, read bilinearly.
  gpu::Rgba LightAt(const TVzContentPack& Pack, const THit& Hit) const {
    const TVzSGGeom& g = *Hit.Geom;
    const auto corner = [&](int C) {
      return g.Vertices[g.Faces[Hit.Face * 3u + static_cast<unsigned>(C)]].TexCoords[1];
    };
    const TVzVec2 a = corner(0), b = corner(1), c = corner(2);
    const float u = a.x + Hit.U * (b.x - a.x) + Hit.V * (c.x - a.x);
    const float v = a.y + Hit.U * (b.y - a.y) + Hit.V * (c.y - a.y);
    const std::string name = WithoutExtension(MaterialOf(g, Hit.Face).IlluminationMap);
    const TDecoded map = Decode(Entry(Pack, "Textures", name).Bytes);
    if (map.Pixels.empty()) throw std::runtime_error(name + " does not decode");
    const float x = u * map.Width - 0.5f, y = v * map.Height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const auto at = [&](int X, int Y) {
      X = std::clamp(X, 0, static_cast<int>(map.Width) - 1);
      Y = std::clamp(Y, 0, static_cast<int>(map.Height) - 1);
      return map.Pixels[static_cast<std::size_t>(Y) * map.Width + static_cast<std::size_t>(X)];
    };
    gpu::Rgba out;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const float w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
        const gpu::Rgba p = at(x0 + i, y0 + j);
        out.r += p.r * w, out.g += p.g * w, out.b += p.b * w;
      }
    return out;
  }

  TVzSceneGraph& Scene() const { return *m_Scene; }
  PVzSGQuery Query() const { return m_Query; }
  const TVzMeshDataVzM& File() { return *m_Loader.GetMeshData(); }

 private:
  std::unique_ptr<TVzSceneGraph> m_Scene;
  mutable TVzMeshLoaderVzM m_Loader;  // its record is read through a non-const accessor
  PVzSGQuery m_Query = nullptr;
};

TVzVec3 Position(const TVzSGNode& Node) {
  return {Node.Transform.e30, Node.Transform.e31, Node.Transform.e32};
}

TEST_F(LevelTest, NamesMarkFloorsOneLavaTrapEnemiesTheBossAndTheStart) {
  Load(Level01Pack());
  int drawnSolid = 0, traps = 0, enemies = 0, bosses = 0;
  bool trapHasLava = false;
  for (TVzSGGeom* g : Scene().Geoms) {
    if (g->Render() && g->Collide()) ++drawnSolid;
    if (!HasPiece(g->Name, "Trap")) continue;
    ++traps;
    for (std::uint16_t f = 0; f < g->FCount; ++f)
      trapHasLava |= WithoutExtension(MaterialOf(*g, f).DiffuseMap) == "LvlLava";
  }
  for (const TVzSGNode* n : Scene().Nodes) {
    for (const std::string& piece : Split(n->Name)) {
      enemies += piece == "Enemy";
      bosses += piece == "Boss";
    }
  }
  EXPECT_GE(drawnSolid, 1);
  EXPECT_EQ(traps, 1);
  EXPECT_TRUE(trapHasLava);
  EXPECT_GE(enemies, 6);
  EXPECT_LE(enemies, 10);
  EXPECT_EQ(bosses, 1);
  ASSERT_NE(Scene().FindNode("Player_01"), nullptr);
  // The camera sees 100 m: the whole level fits well inside that.
  TVzAABox box = Scene().Geoms.front()->AABox;
  for (const TVzSGGeom* g : Scene().Geoms) {
    VzAABoxInclude(box, box, g->AABox.MinV);
    VzAABoxInclude(box, box, g->AABox.MaxV);
  }
  EXPECT_LT(std::max(box.MaxV.x - box.MinV.x, box.MaxV.z - box.MinV.z), 90.0f);
  // Lights of every kind reach the game.
  int kinds[3] = {0, 0, 0};
  for (const TVzSGLight* l : Scene().Lights) ++kinds[l->LightType - ltPoint];
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
}

TEST_F(LevelTest, EveryoneStartsAboveASolidFloor) {
  Load(Level01Pack());
  int checked = 0;
  for (const TVzSGNode* n : Scene().Nodes) {
    if (n->Name != "Player_01" && !HasPiece(n->Name, "Enemy") && !HasPiece(n->Name, "Boss"))
      continue;
    ++checked;
    const THit hit = Down(Position(*n));
    ASSERT_TRUE(hit.Found) << n->Name;
    EXPECT_LT(hit.D, 2.0f) << n->Name;
    EXPECT_TRUE(hit.Geom->Collide()) << n->Name;
    // A floor: the face under the node looks up.
    const auto& face = hit.Geom->Collider.Faces[hit.Face];
    EXPECT_GT(face.Plane.N.y, 0.8f) << n->Name;
  }
  EXPECT_GE(checked, 8);
}

// A character of the player's size moved as the game moves the player: gravity, and an
// acceleration along its heading while its horizontal speed is below 0.2 a tick (0.003 in the
// air); the scene's update applies ground friction, moves and collides it.
class RouteWalker {
 public:
  static constexpr float kWalk = 0.0044f, kRun = 0.02f;

  RouteWalker(TVzSceneGraph& Scene, const TVzVec3& Start) : m_Char(new TVzSGChar(&Scene)) {
    m_Char->Radius = 0.5f;
    m_Char->Step = {0, -1.5f, 0};
    m_Char->Transform.e30 = Start.x, m_Char->Transform.e31 = Start.y;
    m_Char->Transform.e32 = Start.z;
  }
  TVzVec3 Feet() const { return Position(*m_Char); }
  void Step(TVzSceneGraph& Scene, PVzSGQuery Query, float Hx, float Hz, float Accel) {
    m_Char->Vel.y -= 0.02f;
    const float l = std::sqrt(Hx * Hx + Hz * Hz);
    const float a = m_Char->Grounded ? Accel : std::min(Accel, 0.003f);
    if (l > 0 && std::hypot(m_Char->Vel.x, m_Char->Vel.z) < 0.2f) {
      m_Char->Vel.x += Hx / l * a;
      m_Char->Vel.z += Hz / l * a;
    }
    Scene.Update(Query);
  }

 private:
  TVzSGChar* m_Char;  // owned by the scene
};

TEST_F(LevelTest, ACharacterWalksTheRouteUpTheStairsAndOverTheBridge) {
  Load(Level01Pack());
  const std::vector<TVzVec3> route = Level01Route();
  ASSERT_GE(route.size(), 5u);
  RouteWalker walker(Scene(), Position(*Scene().FindNode("Player_01")));
  float highest = -100;
  for (std::size_t i = 1; i < route.size(); ++i) {
    const TVzVec3 target = route[i];
    // Route points stand 0.5 above their floor; between two of them the floor never drops away.
    const float lowest = std::min(route[i - 1].y, target.y) - 0.5f;
    for (int updates = 0;; ++updates) {
      const TVzVec3 at = walker.Feet();
      const float dx = target.x - at.x, dz = target.z - at.z;
      if (std::sqrt(dx * dx + dz * dz) < 0.3f) break;
      ASSERT_LT(updates, 3000) << "stuck on the way to route point " << i << " at (" << at.x << ", "
                               << at.y << ", " << at.z << ")";
      walker.Step(Scene(), Query(), dx, dz, RouteWalker::kWalk);
      ASSERT_GT(walker.Feet().y, lowest - 0.3f) << "fell on the way to route point " << i;
    }
    for (int settle = 0; settle < 30; ++settle) walker.Step(Scene(), Query(), 0, 0, 0);
    EXPECT_NEAR(walker.Feet().y, target.y - 0.5f, 0.1f) << "route point " << i;
    highest = std::max(highest, walker.Feet().y);
  }
  // The route climbs the stair to the gallery's height.
  EXPECT_GT(highest, 2.9f);
}

TEST_F(LevelTest, TheSteepRampCannotBeClimbedEvenRunning) {
  Load(Level01Pack());
  // The foot of the ramp along the hall's east wall; its top is the gallery, 3 m up.
  RouteWalker walker(Scene(), {8.35f, 0.5f, 29.5f});
  float highest = -100;
  for (int update = 0; update < 400; ++update) {
    walker.Step(Scene(), Query(), 0, 1, RouteWalker::kRun);
    highest = std::max(highest, walker.Feet().y);
  }
  EXPECT_LT(highest, 2.0f);
  EXPECT_LT(walker.Feet().z, 34.0f);  // never over the gallery's edge
}

TEST_F(LevelTest, EveryMaterialFindsItsTexturesInThePack) {
  const TVzContentPack& pack = Level01Pack();
  Load(pack);
  ASSERT_GT(File().MaterialCount, 0);
  for (const TVzMaterialVzM& m : File().Materials)
    for (const TVzMaterialChannelVzM& c : m.Channels)
      for (const std::string* map :
           {&c.DiffuseMap, &c.BumpMap, &c.SpecularMap, &c.IlluminationMap}) {
        ASSERT_FALSE(map->empty()) << c.Name;
        // The scene looks a texture up in "Textures" under its name without the extension.
        const TVzContentEntry* entry = pack.Find("Textures", WithoutExtension(*map));
        ASSERT_NE(entry, nullptr) << c.Name << ": " << *map;
        EXPECT_TRUE(WithoutExtension(*map).rfind("Lvl", 0) == 0) << *map;
        EXPECT_FALSE(entry->Compress) << *map;
        const TDecoded image = Decode(entry->Bytes);
        EXPECT_GT(image.Width, 0u) << *map;
        EXPECT_LE(image.Width, 1024u) << *map;
      }
}

TEST_F(LevelTest, NoLightMapTexelIsPitchBlack) {
  const TVzContentPack& pack = Level01Pack();
  Load(pack);
  // The baked ambient term stays, dimmed by at most three quarters by occlusion, in every texel;
  // a texel left unbaked or inside a wall would read 0.
  const TVzVec3 ambient = VzReadContentFile(VZ_SOURCE_DIR "/content/level/Level01.txt")
                              .Child("level")
                              .Vec3After("ambient");
  const float floor = std::min({ambient.x, ambient.y, ambient.z}) * 0.25f - 1.0f / 255;
  ASSERT_GT(floor, 0.0f);
  for (const TVzMaterialVzM& m : File().Materials) {
    const std::string name = WithoutExtension(m.Channels[0].IlluminationMap);
    const TDecoded map = Decode(Entry(pack, "Textures", name).Bytes);
    ASSERT_FALSE(map.Pixels.empty()) << name;
    float darkest = 1;
    for (const gpu::Rgba& p : map.Pixels) darkest = std::min({darkest, p.r, p.g, p.b});
    EXPECT_GE(darkest, floor) << name;
  }
}

// A floor with two walls 4 high: one along z at x = 0 that shades the west from a low sun in the
// east, one along x at z = -3 west of it that shades its north from a light that exists only in
// the light maps.
constexpr const char* kShadowFixture = R"(
level Fixture texel 0.25 ambient 0.05 0.05 0.05 sky 0.05 0.05 0.05 sun 1 0.6 0 sunlight 0.8 0.8 0.8 rays 8
texture LvlT kind flagstone size 16 colour 0.5 0.5 0.5
material M texture LvlT
geometry Floor_[r]_[c]_ {
  box M from -10 -0.5 -10 to 10 0 10 sides top
  wall M from 0 -10 to 0 10 y 0 4 thick 0.4
  wall M from -10 -3 to -0.2 -3 y 0 4 thick 0.4
}
node Player_01 at -5 0.5 0
light - point at -6 2.5 -6 colour 1 1 1 range 0.5 14
)";

TEST_F(LevelTest, LightMapsAreDarkerInShadowThanInLight) {
  TVzContentPack pack;
  VzBuildLevelFrom(VzParseContentText(kShadowFixture, "fixture.txt"), pack);
  Load(pack, "Fixture");
  struct Case {
    const char* What;
    TVzVec3 Shadowed, Lit;
  };
  const Case cases[] = {
      // The sun, 31 degrees up, throws the wall's shadow 6.7 m west.
      {"sun", {-2, 1, 6}, {4, 1, 6}},
      // Both 5.1 m from the light and in the sun's shadow; the second wall hides the light from
      // one.
      {"baked light", {-6, 1, -1.5f}, {-1.5f, 1, -6}},
  };
  for (const Case& c : cases) {
    const THit dark = Down(c.Shadowed), bright = Down(c.Lit);
    ASSERT_TRUE(dark.Found && bright.Found) << c.What;
    const gpu::Rgba d = LightAt(pack, dark), b = LightAt(pack, bright);
    EXPECT_LT(d.r + 0.1f, b.r) << c.What << ": " << d.r << " against " << b.r;
  }
}

TEST(LevelBuildTest, SameSourcesGiveTheSameBytes) {
  TVzContentPack again;
  VzBuildLevel(VZ_SOURCE_DIR "/content", again);
  const auto& first = Level01Pack().Entries();
  ASSERT_EQ(again.Entries().size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(again.Entries()[i].Name, first[i].Name);
    EXPECT_TRUE(again.Entries()[i].Bytes == first[i].Bytes) << first[i].Name;
  }
}

// Textures repeat across the level: the mean step from the last column (row) to the first is no
// larger than the largest such step between neighbours inside the texture. Grout, plate seams and
// cracks make the largest steps inside and may lie on the edge too, where the surface noise on
// them differs by up to a quarter; a pattern that does not wrap steps several times further.
TEST(LevelBuildTest, SurfaceTexturesTileWithoutASeam) {
  int checked = 0;
  for (const TVzContentEntry& e : Level01Pack().Entries()) {
    if (e.Folder != "Textures" || e.Name.rfind("LvlLM", 0) == 0) continue;
    const TDecoded t = Decode(e.Bytes);
    ASSERT_GT(t.Width, 2u) << e.Name;
    const auto at = [&](std::uint32_t X, std::uint32_t Y) {
      const gpu::Rgba& p = t.Pixels[static_cast<std::size_t>(Y) * t.Width + X];
      return p.r + p.g + p.b;
    };
    const auto step = [&](bool Across, std::uint32_t A, std::uint32_t B) {
      float sum = 0;
      for (std::uint32_t i = 0; i < t.Width; ++i)
        sum += std::fabs(Across ? at(A, i) - at(B, i) : at(i, A) - at(i, B));
      return sum / t.Width;
    };
    for (bool across : {true, false}) {
      float inside = 0;
      for (std::uint32_t i = 0; i + 1 < t.Width; ++i)
        inside = std::max(inside, step(across, i, i + 1));
      EXPECT_LE(step(across, t.Width - 1, 0), 1.25f * inside)
          << e.Name << (across ? " across x" : " across y");
    }
    ++checked;
  }
  EXPECT_GE(checked, 15);
}

TEST(LevelDescriptionTest, MistakesNameTheFileAndLine) {
  const char* const base =
      "texture LvlT kind wood colour 1 1 1\n"
      "material M texture LvlT\n"
      "node Player_01 at 0 0 0\n";
  struct Case {
    const char* Text;
    const char* Message;
  };
  const Case cases[] = {
      {"geometry Floor_[r]_[c] {\n box M from 0 0 0 to 1 1 1\n}\n",
       "bad.txt:4: a geometry name ends with \"_\" so that its last marker survives"},
      {"geometry F_[r]_ {\n box X from 0 0 0 to 1 1 1\n}\n", "bad.txt:5: unknown material \"X\""},
      {"geometry F_[r]_ {\n box M from 0 0 0 to 1 0 1\n}\n",
       "bad.txt:5: a box needs a size above 0 on every axis"},
      {"geometry F_[r]_ {\n wall M from 0 0 to 4 1 y 0 3 thick 0.5\n}\n",
       "bad.txt:5: a wall runs along x or along z"},
      {"geometry F_[r]_ {\n wall M from 0 0 to 4 0 y 0 3 thick 0.5 door 3.5 2 0 2\n}\n",
       "bad.txt:5: a door must fit inside its wall"},
      {"geometry F_[r]_ {\n stairs M from 0 0 to 4 2 y 0 1 steps 4 rise up\n}\n",
       "bad.txt:5: \"rise\" is north, south, east or west"},
      {"geometry F_[r]_ {\n cone M at 0 0 0\n}\n", "bad.txt:5: unknown shape \"cone\""},
      {"geometry F_[r]_ {\n}\n", "bad.txt:4: geometry \"F_[r]_\" has no shapes"},
      {"light L spot at 0 2 0 colour 1 1 1 range 1 5 toward 0 -1 0 cone 90 45\n",
       "bad.txt:4: \"cone\" needs 0 < inner <= outer < 179 degrees"},
      {"light L point at 0 2 0 colour 1 1 1 range 5 1\n",
       "bad.txt:4: \"range\" needs 0 <= start < end"},
      {"node Player_01 at 1 1 1\n", "bad.txt:4: node \"Player_01\" is named twice"},
      {"texture Wood kind wood colour 1 1 1\n", "bad.txt:4: level textures are named \"Lvl...\""},
      {"material N texture Nothing\n", "bad.txt:4: unknown texture \"Nothing\""},
      {"level L texel 0.3 sun 1 -1 0 sunlight 1 1 1\n",
       "bad.txt:4: the sun stands above the horizon"},
      {"rooms 3\n", "bad.txt:4: unknown statement \"rooms\""},
  };
  for (const Case& c : cases) {
    try {
      TVzContentPack pack;
      VzBuildLevelFrom(VzParseContentText(std::string(base) + c.Text, "bad.txt"), pack);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const TVzContentError& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.Text;
    }
  }
  // Without a start node there is no level to play.
  try {
    TVzContentPack pack;
    VzBuildLevelFrom(VzParseContentText("texture LvlT kind wood colour 1 1 1\n", "bad.txt"), pack);
    ADD_FAILURE() << "a level without Player_01 was accepted";
  } catch (const TVzContentError& e) {
    EXPECT_STREQ(e.what(), "bad.txt:0: the level has no \"Player_01\" node");
  }
}

}  // namespace
