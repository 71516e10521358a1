/*
 * Turns one character description into a packed mesh and its texture maps. VzBuildCharacter reads
 * the description, computes bone frames and lofts the skinned body, then fills one TVzMeshDataVzM
 * in a fixed order: nodes, one skinned geometry, sampled animations, materials and a ragdoll. Bone
 * indices serve as node IDs throughout, and the skin node comes right after the bones. The mesh
 * goes into "Meshes", and each material's three PNG maps go into "Textures" under the names
 * MapName builds, which the material channels also refer to. VzBuildCharacters builds every file
 * listed in characters.txt.
 */
#include "tools/vzcontent/characters/VzContentCharacters.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "tools/meshwriter/VzMeshWriter.h"
#include "tools/vzcontent/VzContentText.h"
#include "tools/vzcontent/characters/CharAnim.h"
#include "tools/vzcontent/characters/CharDescription.h"
#include "tools/vzcontent/characters/CharLoft.h"
#include "tools/vzcontent/characters/CharTextures.h"

namespace {

using namespace vzchar;

// Ragdoll boxes are the bounds of the vertices a bone leads (weapons included, so a blade rests
// on the floor; "loose" pieces left out), pulled in a little so that bodies that no joint links
// start apart.
constexpr double kRagdollBoxShrink = 0.9;

// The frame's rotation rows fill the first three rows and its translation fills the fourth. e03,
// e13 and e23 keep the zero of the value-initialised matrix, and e33 is set to 1.
TVzMat ToMat(const Frame& F) {
  TVzMat m{};
  m.e00 = static_cast<float>(F.R.r[0].x);
  m.e01 = static_cast<float>(F.R.r[0].y);
  m.e02 = static_cast<float>(F.R.r[0].z);
  m.e10 = static_cast<float>(F.R.r[1].x);
  m.e11 = static_cast<float>(F.R.r[1].y);
  m.e12 = static_cast<float>(F.R.r[1].z);
  m.e20 = static_cast<float>(F.R.r[2].x);
  m.e21 = static_cast<float>(F.R.r[2].y);
  m.e22 = static_cast<float>(F.R.r[2].z);
  m.e30 = static_cast<float>(F.T.x);
  m.e31 = static_cast<float>(F.T.y);
  m.e32 = static_cast<float>(F.T.z);
  m.e33 = 1;
  return m;
}

TVzVec3 ToVec(const Vec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Character "Hero" with material "Coat" and Kind "D" gives "CharHeroCoatD". AddMaterials appends
// ".png" to this name, while the pack entries use the bare name.
std::string MapName(const Character& Char, const Material& M, const char* Kind) {
  return "Char" + Char.Name + M.Name + Kind;
}

// Node i is bone i, so every later use of a bone index as a node ID depends on this order. A
// bone's local transform is its model frame times the inverse of its parent's model frame, and
// roots keep their model frame.
void AddNodes(const Character& Char, TVzMeshDataVzM& Data) {
  for (const Bone& b : Char.Bones) {
    const Frame local =
        b.Parent < 0 ? b.Model
                     : b.Model * Inverse(Char.Bones[static_cast<std::size_t>(b.Parent)].Model);
    Data.Nodes.push_back({b.Parent, b.Name, ToMat(local)});
  }
  // The skin node is appended after all bones, at index Bones.size(), under node 0 with an
  // identity transform. AddGeometry attaches the body to exactly that index.
  Frame identity;
  Data.Nodes.push_back({0, Char.Name + "Skin", ToMat(identity)});
  Data.NodeCount = static_cast<std::int32_t>(Data.Nodes.size());
}

// The whole body is one geometry with a single white colour and one texture channel. Face corners
// index positions (P) and texture coordinates (T) separately.
void AddGeometry(const Character& Char, const LoftMesh& Mesh, TVzMeshDataVzM& Data) {
  TVzGeomVzM g;
  g.NodeID = static_cast<std::int32_t>(Char.Bones.size());
  for (const Vec3& p : Mesh.Positions) g.Vertices.push_back(ToVec(p));
  g.Colors.push_back(TVzColor::FromARGB(0xFFFFFFFFu));
  TVzTexChannelVzM channel;
  for (const auto& [u, v] : Mesh.TexCoords)
    channel.TexCoords.push_back({static_cast<float>(u), static_cast<float>(v)});
  channel.TVCount = static_cast<std::int32_t>(channel.TexCoords.size());
  g.TexChannels.push_back(channel);
  // Material slots are the distinct MaterialIDs in order of first use, and each face stores its
  // slot rather than the ID. For example, faces with IDs 3, 1, 3 give Materials {3, 1} and face
  // slots 0, 1, 0.
  std::vector<int> used;
  for (const LoftFace& f : Mesh.Faces)
    if (std::find(used.begin(), used.end(), f.MaterialID) == used.end())
      used.push_back(f.MaterialID);
  for (int m : used) g.Materials.push_back(m);
  for (const LoftFace& f : Mesh.Faces) {
    TVzFaceVzM face;
    for (int i = 0; i < 3; ++i) {
      face.Vertices[i] = f.P[i];
      face.Colors[i] = 0;
    }
    face.TexChannels.push_back({f.T[0], f.T[1], f.T[2]});
    face.SmoothGroup = 1;
    face.Material =
        static_cast<std::int32_t>(std::find(used.begin(), used.end(), f.MaterialID) - used.begin());
    g.Faces.push_back(face);
  }
  g.VCount = static_cast<std::int32_t>(g.Vertices.size());
  g.CCount = 1;
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  g.MCount = static_cast<std::int32_t>(g.Materials.size());
  g.TCount = 1;
  // The vertex count must fit 16-bit indices. The check runs before anything is added to Data.
  if (g.VCount > 65535) throw TVzContentError(Char.Name + ": more than 65,535 vertices");
  Data.Geoms.push_back(g);
  Data.GeomCount = 1;

  // Each skin bone pairs its index in Bones with the inverse of its model frame. Skin vertices run
  // parallel to Mesh.Positions, with one weight list each.
  TVzSkinVzM skin;
  skin.GeomID = 0;
  for (const Bone& b : Char.Bones)
    skin.Bones.push_back(
        {static_cast<std::int32_t>(&b - Char.Bones.data()), ToMat(Inverse(b.Model))});
  skin.BoneCount = static_cast<std::int32_t>(skin.Bones.size());
  for (const auto& weights : Mesh.Weights) {
    TVzMeshDataWeightList list;
    for (const BoneWeight& w : weights)
      list.Weights.push_back({w.BoneID, static_cast<float>(w.Weight)});
    list.WeightCount = static_cast<std::int32_t>(list.Weights.size());
    skin.Vertices.push_back(list);
  }
  Data.Skins.push_back(skin);
  Data.SkinCount = 1;
}

// Every vertex of the skin: whatever part is lowest in a pose (soles standing, the back lying)
// is the part that rests on the floor.
std::vector<GroundProbe> FloorProbes(const LoftMesh& Mesh) {
  // Weights is indexed by the same vertex numbers, so it must hold at least as many entries as
  // Positions.
  std::vector<GroundProbe> out;
  for (std::size_t v = 0; v < Mesh.Positions.size(); ++v)
    out.push_back({Mesh.Positions[v], Mesh.Weights[v]});
  return out;
}

// Each reference is sampled against the floor probes into whole-pose frames. Every non-root bone
// then gets one track with a matrix per frame, and the node ID is the bone index. A repeated name
// fails through the reference's source.
void AddAnims(const Character& Char, const LoftMesh& Mesh, TVzMeshDataVzM& Data) {
  const std::vector<GroundProbe> probes = FloorProbes(Mesh);
  std::set<std::string> names;
  for (const AnimRef& ref : Char.Anims) {
    if (!names.insert(ref.Name).second) ref.Source->Fail("animation '" + ref.Name + "' twice");
    const SampledAnim anim = SampleAnim(Char, ref, probes);
    TVzAnimVzM a;
    a.Name = anim.Name;
    a.FrameRate = kAnimFrameRate;
    a.FrameCount = static_cast<std::int32_t>(anim.Frames.size());
    for (std::size_t b = 0; b < Char.Bones.size(); ++b) {
      if (Char.Bones[b].Parent < 0) continue;  // the root stays where the game puts it
      TVzAnimNodeVzM node;
      node.NodeID = static_cast<std::int32_t>(b);
      for (const auto& pose : anim.Frames) node.Frames.push_back(ToMat(pose[b]));
      a.AnimNodes.push_back(node);
    }
    a.AnimNodeCount = static_cast<std::int32_t>(a.AnimNodes.size());
    Data.Anims.push_back(a);
  }
  Data.AnimCount = static_cast<std::int32_t>(Data.Anims.size());
}

// Materials follow Char.Materials one to one, each with a single channel. Ambient, diffuse and
// specular colours are white so that the maps carry the colour, and emission is opaque black.
void AddMaterials(const Character& Char, TVzMeshDataVzM& Data) {
  for (const Material& m : Char.Materials) {
    TVzMaterialChannelVzM c;
    c.Name = m.Name;
    c.TwoSided = m.TwoSided;
    c.AmbientColor = c.DiffuseColor = 0xFFFFFFFFu;
    c.SpecularColor = 0xFFFFFFFFu;
    c.SpecularColorAmount = static_cast<float>(m.Specular);
    c.SpecularPower = static_cast<float>(m.Power);
    c.EmmissiveColor = 0xFF000000u;
    c.DiffuseMapEnable = c.SpecularMapEnable = c.BumpMapEnable = true;
    c.DiffuseMap = MapName(Char, m, "D") + ".png";
    c.SpecularMap = MapName(Char, m, "S") + ".png";
    c.BumpMap = MapName(Char, m, "N") + ".png";
    c.DiffuseMapAmount = c.SpecularMapAmount = c.BumpMapAmount = 1;
    Data.Materials.push_back({1, {c}});
  }
  Data.MaterialCount = static_cast<std::int32_t>(Data.Materials.size());
}

// The bone that leads each vertex: its largest weight.
std::vector<int> LeadingBones(const LoftMesh& Mesh) {
  std::vector<int> out;
  for (const auto& w : Mesh.Weights) out.push_back(w.empty() ? -1 : w.front().BoneID);
  return out;
}

// Head, neck and pelvis come first, then the body, right arm, left arm, right leg and left leg
// lists.
std::vector<int> RagdollBodyBones(const RagdollRoles& Roles) {
  std::vector<int> out = {Roles.Head, Roles.Neck, Roles.Pelvis};
  for (const auto* list : {&Roles.Body, &Roles.ArmR, &Roles.ArmL, &Roles.LegR, &Roles.LegL})
    out.insert(out.end(), list->begin(), list->end());
  return out;
}

// For every bone, the ragdoll body that moves it: its own, or the nearest one above it (a
// weapon bone rides on the hand); -1 for the root.
std::vector<int> CarryingBodies(const Character& Char) {
  std::vector<int> out(Char.Bones.size(), -1);
  // Body bones first map to themselves. A single forward pass then copies each parent's carrier,
  // which works only because a parent's index is below its child's. For example, weapon 12 under
  // hand body 9 gets 9, and a non-body root stays -1.
  for (int b : RagdollBodyBones(Char.Ragdoll)) out[static_cast<std::size_t>(b)] = b;
  for (std::size_t b = 0; b < Char.Bones.size(); ++b)  // parents come first
    if (out[b] < 0 && Char.Bones[b].Parent >= 0)
      out[b] = out[static_cast<std::size_t>(Char.Bones[b].Parent)];
  return out;
}

// The box is built in the bone's own frame. Every solid vertex whose leading bone this body
// carries is brought into bone space. The head and tail are then padded, and the box is shrunk
// about its centre. Dependants are the other bones this body carries, each with its model frame
// relative to the body's.
TVzRagdollObject RagdollObject(const Character& Char, const LoftMesh& Mesh,
                               const std::vector<int>& Carrier, int BoneID) {
  const Bone& b = Char.Bones[static_cast<std::size_t>(BoneID)];
  const Frame toBone = Inverse(b.Model);
  Vec3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  auto include = [&](const Vec3& p) {
    const Vec3 l = p * toBone;
    lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
    hi = {std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z)};
  };
  const std::vector<int> leading = LeadingBones(Mesh);
  for (std::size_t v = 0; v < Mesh.Positions.size(); ++v)
    if (leading[v] >= 0 && Carrier[static_cast<std::size_t>(leading[v])] == BoneID && Mesh.Solid[v])
      include(Mesh.Positions[v]);
  // The box spans the bone from head to tail and is never thinner than a fifth of its length,
  // even where few vertices follow it (a neck hidden under a collar).
  const double r = std::max(Length(b.Tail - b.Head) * 0.1, 1e-3);
  for (const Vec3& end : {b.Head, b.Tail}) {
    include(end + Vec3{r, r, r});
    include(end - Vec3{r, r, r});
  }
  // For example, lo.x = -0.1 and hi.x = 0.3 give centre 0.1 and half 0.2 × 0.9 = 0.18, so the box
  // runs from -0.08 to 0.28.
  const Vec3 centre = (lo + hi) * 0.5, half = (hi - lo) * (0.5 * kRagdollBoxShrink);
  TVzRagdollObject o;
  o.NodeID = BoneID;
  o.MinV = ToVec(centre - half);
  o.MaxV = ToVec(centre + half);
  o.Transform = ToMat(b.Model);
  const Frame toBody = Inverse(b.Model);
  for (std::size_t d = 0; d < Char.Bones.size(); ++d)
    if (Carrier[d] == BoneID && static_cast<int>(d) != BoneID)
      o.Dependants.push_back({static_cast<std::int32_t>(d), ToMat(Char.Bones[d].Model * toBody)});
  o.DependantCount = static_cast<std::int32_t>(o.Dependants.size());
  return o;
}

// A single ragdoll on node 0. Each list's count is set from the size of the vector just filled.
void AddRagdoll(const Character& Char, const LoftMesh& Mesh, TVzMeshDataVzM& Data) {
  const RagdollRoles& roles = Char.Ragdoll;
  const std::vector<int> carrier = CarryingBodies(Char);
  auto object = [&](int Bone) { return RagdollObject(Char, Mesh, carrier, Bone); };
  auto list = [&](const std::vector<int>& Bones, std::int32_t& Count,
                  std::vector<TVzRagdollObject>& Out) {
    for (int b : Bones) Out.push_back(object(b));
    Count = static_cast<std::int32_t>(Out.size());
  };
  TVzMeshDataRagdoll r;
  r.NodeID = 0;
  r.Head = object(roles.Head);
  r.Neck = object(roles.Neck);
  r.Pelvis = object(roles.Pelvis);
  list(roles.Body, r.BodyNodeCount, r.BodyNodes);
  list(roles.ArmR, r.ArmRNodeCount, r.ArmRNodes);
  list(roles.ArmL, r.ArmLNodeCount, r.ArmLNodes);
  list(roles.LegR, r.LegRNodeCount, r.LegRNodes);
  list(roles.LegL, r.LegLNodeCount, r.LegLNodes);
  Data.RagDolls.push_back(r);
  Data.RagDollCount = 1;
}

}  // namespace

void VzBuildCharacter(const std::filesystem::path& File, TVzContentPack& Pack) {
  Character ch = ReadCharacter(File);
  ComputeBoneFrames(ch);
  const LoftMesh mesh = LoftCharacter(ch);
  TVzMeshDataVzM data;
  AddNodes(ch, data);
  AddGeometry(ch, mesh, data);
  AddAnims(ch, mesh, data);
  AddMaterials(ch, data);
  AddRagdoll(ch, mesh, data);
  TVzMemoryStream stream;
  VzWriteMeshVzM(data, stream);
  Pack.Add("Meshes", ch.Name, stream.Bytes());
  // The seed carries over from one material to the next, so each map's noise depends on every
  // earlier material name too. Each byte updates it as seed × 31 + byte, wrapping modulo 2^32. The
  // same description always yields the same seeds.
  std::uint32_t seed = 1;
  for (const Material& m : ch.Materials) {
    for (char c : ch.Name + m.Name) seed = seed * 31u + static_cast<unsigned char>(c);
    MaterialMaps maps = DrawMaterialMaps(m, seed);
    Pack.Add("Textures", MapName(ch, m, "D"), std::move(maps.Diffuse), false);
    Pack.Add("Textures", MapName(ch, m, "N"), std::move(maps.Normal), false);
    Pack.Add("Textures", MapName(ch, m, "S"), std::move(maps.Specular), false);
  }
}

// Every statement must be "character", and its first text is a file path under content/characters.
void VzBuildCharacters(const std::filesystem::path& ContentDir, TVzContentPack& Pack) {
  const std::filesystem::path dir = ContentDir / "characters";
  const TVzContentNode list = VzReadContentFile(dir / "characters.txt");
  for (const TVzContentNode& s : list.Children) {
    if (s.Key != "character") s.Fail("unknown statement '" + s.Key + "'");
    VzBuildCharacter(dir / s.Text(0), Pack);
  }
}
