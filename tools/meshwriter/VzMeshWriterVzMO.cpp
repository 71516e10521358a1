/*
 * Serialises a TVzMeshData in the "VzMO" layout: the magic, six counts, then nodes, geometries,
 * skins, animations, materials and ragdolls in that order. Expect checks each stored count against
 * its array and checks a skin's weight lists against its geometry's vertex count. It throws
 * std::invalid_argument on any mismatch. TWriter gathers every byte in memory and the stream is
 * written only at the end, so a throw leaves the stream unchanged. Fields are copied in native
 * byte order, which the static_assert requires to be little-endian.
 */
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tools/meshwriter/VzMeshWriter.h"

static_assert(std::endian::native == std::endian::little,
              "fields are written as they lie in memory");

namespace {

// Negative counts are rejected first: a count of -1 with an empty array throws, instead of being
// compared as a huge size.
void Expect(std::int64_t Count, std::size_t Length) {
  if (Count < 0 || static_cast<std::size_t>(Count) != Length)
    throw std::invalid_argument("mesh record: a count differs from the length of its array");
}

// The whole file is assembled in memory, so a record that cannot be written leaves the stream
// untouched.
class TWriter {
 public:
  // Copies the object's bytes exactly: the magic's std::array<char, 4> gives 4 bytes and each face
  // index gives 2.
  template <class T>
  void Value(const T& Value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&Value);
    m_Bytes.insert(m_Bytes.end(), bytes, bytes + sizeof Value);
  }
  void Int(std::int32_t V) { Value(V); }
  void Color(std::uint32_t V) { Value(V); }
  void Float(float V) { Value(V); }
  // Stored as one byte, 0 or 1.
  void Bool(bool V) { Value(static_cast<std::uint8_t>(V ? 1 : 0)); }
  void Vec2(const TVzVec2& V) { Float(V.x), Float(V.y); }
  void Vec3(const TVzVec3& V) { Float(V.x), Float(V.y), Float(V.z); }
  void Quat(const TVzQuat& V) { Float(V.x), Float(V.y), Float(V.z), Float(V.w); }
  void Matrix(const TVzMat& M) {
    for (const float f :
         {M.e00, M.e01, M.e02, M.e10, M.e11, M.e12, M.e20, M.e21, M.e22, M.e30, M.e31, M.e32})
      Float(f);
  }
  // Length-prefixed with no terminating zero: "abc" takes 4 + 3 = 7 bytes.
  void String(const std::string& S) {
    if (S.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::invalid_argument("mesh record: a string too long for the file");
    Int(static_cast<std::int32_t>(S.size()));
    m_Bytes.insert(m_Bytes.end(), S.begin(), S.end());
  }
  // A count that the file promises for the items after it.
  template <class T>
  void Count(std::int32_t Count, const std::vector<T>& Items) {
    // Checked before anything is appended, so a mismatch throws without writing the count.
    Expect(Count, Items.size());
    Int(Count);
  }

  const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<std::uint8_t> m_Bytes;
};

void WriteGeom(TWriter& W, const TVzMeshDataGeom& G) {
  W.Int(G.NodeID);
  W.Int(G.SkinID);
  // TCount has no array of its own; it is checked against each vertex's TexCoords inside the
  // vertex loop.
  Expect(G.VCount, G.Vertices.size());
  Expect(G.FCount, G.Faces.size());
  Expect(G.MCount, G.Materials.size());
  W.Int(G.VCount), W.Int(G.FCount), W.Int(G.TCount), W.Int(G.MCount);
  for (const TVzMeshDataVertex& v : G.Vertices) {
    W.Vec3(v.Position), W.Vec3(v.Tangent), W.Vec3(v.Binormal), W.Vec3(v.Normal);
    Expect(G.TCount, v.TexCoords.size());
    for (const TVzVec2& uv : v.TexCoords) W.Vec2(uv);
    W.Color(v.Color);
  }
  for (const TVzMeshDataFace& f : G.Faces) {
    // Face indices are written as 16-bit values.
    for (const std::uint16_t index : f.Indices) W.Value(index);
    W.Int(f.MaterialID);
  }
  for (const std::int32_t m : G.Materials) W.Int(m);
}

void WriteSkin(TWriter& W, const TVzMeshData& Data, const TVzMeshDataSkin& S) {
  // GeomID must index Data.Geoms, and this is checked before any of the skin is written.
  if (S.GeomID < 0 || S.GeomID >= static_cast<std::int32_t>(Data.Geoms.size()))
    throw std::invalid_argument("mesh record: a skin names a missing geometry");
  W.Int(S.GeomID);
  W.Int(S.MaxWeights);
  W.Count(S.BoneCount, S.Bones);
  for (const TVzMeshDataBone& b : S.Bones) W.Int(b.NodeID), W.Matrix(b.Bind);
  // One weight list per vertex of the skinned geometry: a geometry with VCount 100 needs exactly
  // 100 lists.
  Expect(Data.Geoms[static_cast<std::size_t>(S.GeomID)].VCount, S.Vertices.size());
  for (const TVzMeshDataWeightList& list : S.Vertices) {
    W.Count(list.WeightCount, list.Weights);
    for (const TVzMeshDataWeight& w : list.Weights) W.Int(w.BoneID), W.Float(w.Weight);
  }
}

void WriteAnim(TWriter& W, const TVzMeshDataAnim& A) {
  W.String(A.Name);
  W.Int(A.FrameRate);
  W.Int(A.FrameCount);
  W.Count(A.NodeCount, A.Nodes);
  for (const TVzMeshDataAnimNode& node : A.Nodes) {
    W.Int(node.NodeID);
    // Every node must carry exactly FrameCount keys. Each key takes 40 bytes: scaling, a rotation
    // quaternion and translation, 10 floats.
    Expect(A.FrameCount, node.Frames.size());
    for (const TVzMeshDataKey& key : node.Frames)
      W.Vec3(key.Scaling), W.Quat(key.Rotation), W.Vec3(key.Translation);
  }
}

void WriteMap(TWriter& W, bool Enable, const std::string& Map, float Amount) {
  W.Bool(Enable);
  W.String(Map);
  W.Float(Amount);
}

void WriteMaterial(TWriter& W, const TVzMeshDataMaterial& M) {
  W.Count(M.ChannelCount, M.Channels);
  for (const TVzMeshDataChannel& c : M.Channels) {
    W.String(c.Name);
    W.Bool(c.TwoSided);
    W.Color(c.AmbientColor), W.Color(c.DiffuseColor), W.Color(c.SpecularColor);
    W.Float(c.SpecularColorAmount), W.Float(c.SpecularPower);
    W.Color(c.EmmissiveColor);
    W.Float(c.EmmissiveColorAmount);
    WriteMap(W, c.AmbientMapEnable, c.AmbientMap, c.AmbientMapAmount);
    WriteMap(W, c.DiffuseMapEnable, c.DiffuseMap, c.DiffuseMapAmount);
    WriteMap(W, c.SpecularMapEnable, c.SpecularMap, c.SpecularMapAmount);
    WriteMap(W, c.OpacityMapEnable, c.OpacityMap, c.OpacityMapAmount);
    WriteMap(W, c.LightMapEnable, c.LightMap, c.LightMapAmount);
    // The six maps follow in a fixed order: ambient, diffuse, specular, opacity, light, normal.
    WriteMap(W, c.NormalMapEnable, c.NormalMap, c.NormalMapAmount);
  }
}

void WriteObject(TWriter& W, const TVzRagdollObject& O) {
  W.Int(O.NodeID);
  W.Vec3(O.MinV), W.Vec3(O.MaxV);
  W.Matrix(O.Transform);
  W.Count(O.DependantCount, O.Dependants);
  for (const TVzRagdollDependant& d : O.Dependants) W.Int(d.NodeID), W.Matrix(d.Offset);
}

void WriteObjects(TWriter& W, std::int32_t Count, const std::vector<TVzRagdollObject>& Objects) {
  W.Count(Count, Objects);
  for (const TVzRagdollObject& o : Objects) WriteObject(W, o);
}

void WriteRagdoll(TWriter& W, const TVzMeshDataRagdoll& R) {
  W.Int(R.NodeID);
  WriteObject(W, R.Head), WriteObject(W, R.Neck), WriteObject(W, R.Pelvis);
  WriteObjects(W, R.BodyNodeCount, R.BodyNodes);
  WriteObjects(W, R.ArmRNodeCount, R.ArmRNodes);
  WriteObjects(W, R.ArmLNodeCount, R.ArmLNodes);
  WriteObjects(W, R.LegRNodeCount, R.LegRNodes);
  WriteObjects(W, R.LegLNodeCount, R.LegLNodes);
}

}  // namespace

void VzWriteMeshVzMO(const TVzMeshData& Data, TVzStream& Stream) {
  TWriter w;
  w.Value(std::array<char, 4>{'V', 'z', 'M', 'O'});
  // All six counts are checked and written before any item, so the first mismatch throws before
  // any item is checked.
  w.Count(Data.NodeCount, Data.Nodes);
  w.Count(Data.GeomCount, Data.Geoms);
  w.Count(Data.SkinCount, Data.Skins);
  w.Count(Data.AnimCount, Data.Anims);
  w.Count(Data.MaterialCount, Data.Materials);
  w.Count(Data.RagDollCount, Data.RagDolls);
  for (const TVzMeshDataNode& n : Data.Nodes)
    w.Int(n.OwnerID), w.String(n.Name), w.Matrix(n.Transform);
  for (const TVzMeshDataGeom& g : Data.Geoms) WriteGeom(w, g);
  for (const TVzMeshDataSkin& s : Data.Skins) WriteSkin(w, Data, s);
  for (const TVzMeshDataAnim& a : Data.Anims) WriteAnim(w, a);
  for (const TVzMeshDataMaterial& m : Data.Materials) WriteMaterial(w, m);
  for (const TVzMeshDataRagdoll& r : Data.RagDolls) WriteRagdoll(w, r);
  // The only write to the stream, made after every check has passed.
  Stream.WriteBuffer(w.Bytes().data(), static_cast<std::int64_t>(w.Bytes().size()));
}
