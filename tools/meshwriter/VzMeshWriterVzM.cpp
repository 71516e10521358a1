// Layout: the magic, then per kind of item a map block and a data block holding the items, which
// the maps find by absolute offset. Animations live in the geometry's data block ("GDAT"), where
// the reader looks for them. Counts are written from the arrays, so the file is always consistent.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/meshwriter/VzMeshWriter.h"

namespace {

// Growing byte buffer that every writer below appends to. Int keeps 4 bytes, and String adds a
// terminating zero. Rgb drops alpha, and Matrix stores the twelve e00..e32 floats. Block wraps
// another buffer as a 4-character tag, a 4-byte length and the payload.
class TBytes {
 public:
  std::int64_t Size() const { return static_cast<std::int64_t>(m_Bytes.size()); }
  const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }

  void Raw(const void* Data, std::size_t Count) {
    const auto* p = static_cast<const std::uint8_t*>(Data);
    m_Bytes.insert(m_Bytes.end(), p, p + Count);
  }
  void Int(std::int64_t V) {
    // Only the low 32 bits are written, so every count and offset takes 4 bytes.
    const auto v = static_cast<std::int32_t>(V);
    Raw(&v, 4);
  }
  void Float(float V) { Raw(&V, 4); }
  void Byte(std::uint8_t V) { Raw(&V, 1); }
  // The terminating zero is written too: "abc" takes 4 bytes.
  void String(const std::string& V) { Raw(V.c_str(), V.size() + 1); }
  void Vec2(const TVzVec2& V) { Raw(&V, 8); }
  void Vec3(const TVzVec3& V) { Raw(&V, 12); }
  // Writes red, green, blue: 0xFF336699 becomes 0x33, 0x66, 0x99.
  void Rgb(std::uint32_t Argb) {
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(Argb >> 16),
                               static_cast<std::uint8_t>(Argb >> 8),
                               static_cast<std::uint8_t>(Argb)};
    Raw(c, 3);
  }
  void Matrix(const TVzMat& M) {
    const float f[12] = {M.e00, M.e01, M.e02, M.e10, M.e11, M.e12,
                         M.e20, M.e21, M.e22, M.e30, M.e31, M.e32};
    Raw(f, sizeof f);
  }
  // An empty Data still gives 8 bytes: the tag and a zero length.
  void Block(const char* Tag, const TBytes& Data) {
    Raw(Tag, 4);
    Int(Data.Size());
    Raw(Data.m_Bytes.data(), Data.m_Bytes.size());
  }

 private:
  std::vector<std::uint8_t> m_Bytes;
};

void Node(TBytes& Out, const TVzMeshNodeVzM& N) {
  Out.Int(N.OwnerID);
  Out.String(N.Name);
  Out.Matrix(N.Transform);
}

// Counts come first, then vertices, colours, texture channels, material ids and faces in that
// order.
void Geom(TBytes& Out, const TVzGeomVzM& G) {
  const std::size_t channels = G.TexChannels.size();
  Out.Int(G.NodeID);
  Out.Int(static_cast<std::int64_t>(G.Vertices.size()));
  Out.Int(static_cast<std::int64_t>(G.Colors.size()));
  Out.Int(static_cast<std::int64_t>(G.Faces.size()));
  Out.Int(static_cast<std::int64_t>(G.Materials.size()));
  Out.Int(static_cast<std::int64_t>(channels));
  for (const TVzVec3& v : G.Vertices) Out.Vec3(v);
  for (const TVzColor& c : G.Colors) Out.Rgb(c.ARGB());
  for (const TVzTexChannelVzM& t : G.TexChannels) {
    Out.Int(static_cast<std::int64_t>(t.TexCoords.size()));
    for (const TVzVec2& uv : t.TexCoords) Out.Vec2(uv);
  }
  for (const std::int32_t m : G.Materials) Out.Int(m);
  for (const TVzFaceVzM& f : G.Faces) {
    for (const std::int32_t v : f.Vertices) Out.Int(v);
    for (const std::int32_t c : f.Colors) Out.Int(c);
    for (std::size_t k = 0; k < channels; ++k)
      for (int c = 0; c < 3; ++c) Out.Int(k < f.TexChannels.size() ? f.TexChannels[k][c] : 0);
    Out.Int(f.SmoothGroup);
    Out.Int(f.Material);
  }
}

// Each animated node writes exactly FrameCount matrices; frames the node lacks are filled with
// identity, and frames beyond FrameCount are not written.
void Anim(TBytes& Out, const TVzAnimVzM& A) {
  Out.String(A.Name);
  Out.Int(A.FrameCount);
  Out.Int(A.FrameRate);
  Out.Int(static_cast<std::int64_t>(A.AnimNodes.size()));
  for (const TVzAnimNodeVzM& n : A.AnimNodes) {
    Out.Int(n.NodeID);
    for (std::int32_t f = 0; f < A.FrameCount; ++f) {
      TVzMat identity;
      VzMatIdentity(identity);
      Out.Matrix(static_cast<std::size_t>(f) < n.Frames.size()
                     ? n.Frames[static_cast<std::size_t>(f)]
                     : identity);
    }
  }
}

// The bone count is written, but the number of weight lists is not; each list carries only its own
// weight count.
void Skin(TBytes& Out, const TVzSkinVzM& S) {
  Out.Int(S.GeomID);
  Out.Int(static_cast<std::int64_t>(S.Bones.size()));
  for (const TVzMeshDataBone& b : S.Bones) {
    Out.Int(b.NodeID);
    Out.Matrix(b.Bind);
  }
  for (const TVzMeshDataWeightList& l : S.Vertices) {
    Out.Int(static_cast<std::int64_t>(l.Weights.size()));
    for (const TVzMeshDataWeight& w : l.Weights) {
      Out.Int(w.BoneID);
      Out.Float(w.Weight);
    }
  }
}

// A map is written as an enable byte, the map name with its terminating zero, and the amount.
void Texture(TBytes& Out, bool Enable, const std::string& Map, float Amount) {
  Out.Byte(Enable ? 1 : 0);
  Out.String(Map);
  Out.Float(Amount);
}

// The six maps of each channel follow in a fixed order: ambient, diffuse, specular, opacity,
// illumination, bump.
void Material(TBytes& Out, const TVzMaterialVzM& M) {
  Out.Int(static_cast<std::int64_t>(M.Channels.size()));
  for (const TVzMaterialChannelVzM& c : M.Channels) {
    Out.String(c.Name);
    Out.Byte(c.TwoSided ? 1 : 0);
    Out.Rgb(c.AmbientColor);
    Out.Rgb(c.DiffuseColor);
    Out.Rgb(c.SpecularColor);
    Out.Float(c.SpecularColorAmount);
    Out.Float(c.SpecularPower);
    Out.Rgb(c.EmmissiveColor);
    Out.Float(c.EmmissiveColorAmount);
    Texture(Out, c.AmbientMapEnable, c.AmbientMap, c.AmbientMapAmount);
    Texture(Out, c.DiffuseMapEnable, c.DiffuseMap, c.DiffuseMapAmount);
    Texture(Out, c.SpecularMapEnable, c.SpecularMap, c.SpecularMapAmount);
    Texture(Out, c.OpacityMapEnable, c.OpacityMap, c.OpacityMapAmount);
    Texture(Out, c.IlluminationMapEnable, c.IlluminationMap, c.IlluminationMapAmount);
    Texture(Out, c.BumpMapEnable, c.BumpMap, c.BumpMapAmount);
  }
}

void Light(TBytes& Out, const TVzLightVzM& L) {
  Out.Int(L.NodeID);
  Out.Byte(L.LightType);
  Out.Byte(L.Enabled ? 1 : 0);
  Out.Rgb(L.Color);
  for (const float f : {L.AttStart, L.AttEnd, L.SpotInner, L.SpotOutter, L.WidthInner,
                        L.WidthOutter, L.HeightInner, L.HeightOutter})
    Out.Float(f);
}

void RagdollObject(TBytes& Out, const TVzRagdollObject& O) {
  Out.Int(O.NodeID);
  Out.Vec3(O.MinV);
  Out.Vec3(O.MaxV);
  Out.Matrix(O.Transform);
  Out.Int(static_cast<std::int64_t>(O.Dependants.size()));
  for (const TVzRagdollDependant& d : O.Dependants) {
    Out.Int(d.NodeID);
    Out.Matrix(d.Offset);
  }
}

// A ragdoll count, then for each ragdoll its node, the head, neck and pelvis objects, and five
// counted lists: body, right arm, left arm, right leg, left leg.
void Ragdolls(TBytes& Out, const std::vector<TVzMeshDataRagdoll>& List) {
  Out.Int(static_cast<std::int64_t>(List.size()));
  for (const TVzMeshDataRagdoll& r : List) {
    Out.Int(r.NodeID);
    RagdollObject(Out, r.Head);
    RagdollObject(Out, r.Neck);
    RagdollObject(Out, r.Pelvis);
    for (const auto* list :
         {&r.BodyNodes, &r.ArmRNodes, &r.ArmLNodes, &r.LegRNodes, &r.LegLNodes}) {
      Out.Int(static_cast<std::int64_t>(list->size()));
      for (const TVzRagdollObject& o : *list) RagdollObject(Out, o);
    }
  }
}

// Items of one map, written one after the other; Offsets are relative to the data block's start.
struct TMapItems {
  const char* Tag;
  TBytes Data;
  std::vector<std::int64_t> Offsets;
};

// Each item's offset is recorded before the item is written, so two items of 60 and 52 bytes get
// offsets 0 and 60.
template <class TItem, class TWrite>
TMapItems Items(const char* Tag, const std::vector<TItem>& List, TWrite Write) {
  TMapItems m{Tag, {}, {}};
  for (const TItem& item : List) {
    m.Offsets.push_back(m.Data.Size());
    Write(m.Data, item);
  }
  return m;
}

// The maps of non-empty lists, then one data block with all their items (none when all are empty).
void Section(TBytes& File, std::int64_t Base, const char* DataTag, std::vector<TMapItems> Maps) {
  // Maps with no items are dropped, so no map block is written with a zero count.
  std::erase_if(Maps, [](const TMapItems& m) { return m.Offsets.empty(); });
  if (Maps.empty()) return;
  // Finds where the data block's payload will start. Each map block takes 8 bytes of tag and
  // length, 4 for its count and 4 per offset, and the data block's own header adds 8. For example,
  // after the 4-byte magic, one map with 2 items gives 4 + 20 + 8 = 32.
  std::int64_t dataStart = File.Size();
  for (const TMapItems& m : Maps)
    dataStart += 8 + 4 + 4 * static_cast<std::int64_t>(m.Offsets.size());
  dataStart += 8;
  TBytes data;
  for (const TMapItems& m : Maps) {
    TBytes map;
    map.Int(static_cast<std::int64_t>(m.Offsets.size()));
    // Absolute position: the stream base, plus the payload start, plus the bytes of earlier maps
    // already in this data block, plus the item's own offset.
    for (const std::int64_t offset : m.Offsets) map.Int(Base + dataStart + data.Size() + offset);
    File.Block(m.Tag, map);
    data.Raw(m.Data.Bytes().data(), m.Data.Bytes().size());
  }
  File.Block(DataTag, data);
}

}  // namespace

void VzWriteMeshVzM(const TVzMeshDataVzM& Data, TVzStream& Stream) {
  // Offsets are absolute in the stream, so a mesh written mid-stream still points at its own
  // bytes.
  const std::int64_t base = Stream.Position();
  TBytes file;
  file.Raw("VzM ", 4);
  Section(file, base, "NDAT", {Items("NMAP", Data.Nodes, Node)});
  // GMAP is listed first, so within the shared GDAT block the geometries come before the
  // animations.
  Section(file, base, "GDAT", {Items("GMAP", Data.Geoms, Geom), Items("AMAP", Data.Anims, Anim)});
  Section(file, base, "SDAT", {Items("SMAP", Data.Skins, Skin)});
  Section(file, base, "MDAT", {Items("MMAP", Data.Materials, Material)});
  Section(file, base, "LDAT", {Items("LMAP", Data.Lights, Light)});
  // Ragdolls form one RGDL block with no map, written only when there is at least one.
  if (!Data.RagDolls.empty()) {
    TBytes ragdolls;
    Ragdolls(ragdolls, Data.RagDolls);
    file.Block("RGDL", ragdolls);
  }
  // The file is built fully in memory and then written with a single call.
  Stream.WriteBuffer(file.Bytes().data(), file.Size());
}
