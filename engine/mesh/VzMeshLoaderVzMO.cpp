/*
 * Reads a mesh stream that starts with the four bytes "VzMO" into m_MeshData, and ExportMesh
 * copies that record out as it stands. After the tag, a TReader buffers the rest of the stream in
 * chunks of up to 64 KiB and hands out fixed-size fields. ReadMesh reads six section counts, then
 * nodes, geometries, skins, animations, materials and ragdolls in that order; skins must follow
 * geometries because each skin's weight lists take their number from its geometry. Every count is
 * checked against the smallest bytes its items could take before anything is allocated, and damage
 * throws EVzReadError. Finish then seeks the stream back over bytes buffered but not used.
 */
#include "engine/mesh/VzMeshLoaderVzMO.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/data/VzStream.h"

// Take copies bytes straight into integers and floats, so fields are read in the host's order; on
// a big-endian host this stops the build instead of misreading.
static_assert(std::endian::native == std::endian::little,
              "the file's fields are copied as they lie");

namespace {

constexpr char kMagic[4] = {'V', 'z', 'M', 'O'};

// Smallest encodings of the items, for checking counts against the bytes left.
constexpr std::int64_t kNodeSize = 4 + 4 + 48;
// NodeID, SkinID and the four counts read by ReadGeom.
constexpr std::int64_t kGeomHeaderSize = 6 * 4;
// Four Vec3 of 12 bytes plus a 4-byte colour; ReadGeom adds 8 bytes for each texture channel.
constexpr std::int64_t kVertexBaseSize = 4 * 12 + 4;
constexpr std::int64_t kTexCoordSize = 8;
// Three uint16 indices and an int32 material.
constexpr std::int64_t kFaceSize = 3 * 2 + 4;
constexpr std::int64_t kSkinHeaderSize = 3 * 4;
constexpr std::int64_t kBoneSize = 4 + 48;
constexpr std::int64_t kWeightListSize = 4;
constexpr std::int64_t kWeightSize = 8;
constexpr std::int64_t kAnimHeaderSize = 4 + 3 * 4;
// Scaling Vec3 (12), rotation quaternion (16) and translation Vec3 (12).
constexpr std::int64_t kKeySize = 40;
// Each string counts only its 4-byte length, since its text may be empty; each of the six maps is
// a flag, a string length and an amount.
constexpr std::int64_t kChannelSize = 4 + 1 + 3 * 4 + 2 * 4 + 4 + 4 + 6 * (1 + 4 + 4);
// NodeID, two Vec3 bounds, a 12-float matrix and the dependant count.
constexpr std::int64_t kObjectSize = 4 + 12 + 12 + 48 + 4;
constexpr std::int64_t kDependantSize = 4 + 48;
constexpr std::int64_t kRagdollSize = 4 + 3 * kObjectSize + 5 * 4;

// Byte totals saturate here, far above any stream, so sums of a few of them cannot overflow.
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 8;

[[noreturn]] void Fail(const char* What) { throw EVzReadError(What); }

// Bytes that Count items of ItemSize need; a negative count is a read error.
std::int64_t Span(std::int64_t Count, std::int64_t ItemSize) {
  // Every count from the file passes through here, so a negative count fails before any resize.
  if (Count < 0) Fail("Negative count in mesh file");
  // Guards the multiplication: in ReadAnim, a huge frameCount makes the item size 4 + kHuge, kHuge
  // / (4 + kHuge) is 0, so any node count of 1 or more yields kHuge.
  if (ItemSize > 0 && Count > kHuge / ItemSize) return kHuge;
  return std::min(Count * ItemSize, kHuge);
}

// The stream from its position to its end, read in chunks; every field must be there in full.
class TReader {
 public:
  // A position past the end leaves nothing unread instead of a negative total.
  explicit TReader(TVzStream& Stream)
      : m_Stream(Stream), m_Unread(std::max<std::int64_t>(0, Stream.Size() - Stream.Position())) {}

  // Bytes still in the stream plus those buffered but not yet taken.
  std::int64_t Left() const { return m_Unread + static_cast<std::int64_t>(m_End - m_At); }

  // Items that follow must fit in the rest of the stream; checked before anything is allocated.
  void Expect(std::int64_t Bytes) const {
    if (Bytes > Left()) Fail("Mesh file shorter than its counts");
  }

  void Take(void* Out, std::size_t Count) {
    auto* out = static_cast<std::uint8_t*>(Out);
    // A field may straddle two chunks; the copy continues after each refill.
    while (Count > 0) {
      if (m_At == m_End) Refill();
      const std::size_t n = std::min(Count, m_End - m_At);
      std::memcpy(out, m_Buffer.data() + m_At, n);
      m_At += n, out += n, Count -= n;
    }
  }

  template <class T>
  T Value() {
    T value;
    Take(&value, sizeof value);
    return value;
  }
  std::int32_t Int() { return Value<std::int32_t>(); }
  std::uint32_t Color() { return Value<std::uint32_t>(); }
  float Float() { return Value<float>(); }
  bool Bool() { return Value<std::uint8_t>() != 0; }
  // Braced initializer lists are evaluated left to right, so x is read before y.
  TVzVec2 Vec2() { return {Float(), Float()}; }
  TVzVec3 Vec3() {
    const float x = Float(), y = Float();
    return {x, y, Float()};
  }
  TVzQuat Quat() {
    const float x = Float(), y = Float(), z = Float();
    return {x, y, z, Float()};
  }
  // The file stores four rows of three floats; the fourth column is filled as 0, 0, 0, 1, so
  // rows[9..11] become elements 12..14 and element 15 is 1.
  TVzMat Matrix() {
    float rows[12];
    Take(rows, sizeof rows);
    return {rows[0], rows[1], rows[2], 0, rows[3], rows[4],  rows[5],  0,
            rows[6], rows[7], rows[8], 0, rows[9], rows[10], rows[11], 1};
  }
  // Length-prefixed text without a terminator; the length is checked against the bytes left before
  // the string is allocated.
  std::string String() {
    const std::int32_t length = Int();
    Expect(Span(length, 1));
    std::string text(static_cast<std::size_t>(length), '\0');
    Take(text.data(), text.size());
    return text;
  }
  // A count of items that take at least ItemSize bytes each.
  std::int32_t Count(std::int64_t ItemSize) {
    const std::int32_t count = Int();
    Expect(Span(count, ItemSize));
    return count;
  }

  // Hands back to the stream what was buffered beyond the last field read.
  void Finish() {
    if (m_End > m_At)
      m_Stream.Seek(-static_cast<std::int64_t>(m_End - m_At), TVzSeekOrigin::soCurrent);
    m_At = m_End;
  }

 private:
  void Refill() {
    // Never asks for more than the stream still holds.
    const std::int64_t chunk = std::min<std::int64_t>(m_Unread, 64 * 1024);
    // Reached when a field needs bytes after the stream is used up, which is the short-read
    // failure.
    if (chunk <= 0) Fail("Stream read error");
    m_Buffer.resize(static_cast<std::size_t>(chunk));
    m_Stream.ReadBuffer(m_Buffer.data(), chunk);
    m_Unread -= chunk;
    m_At = 0;
    m_End = static_cast<std::size_t>(chunk);
  }

  TVzStream& m_Stream;
  std::int64_t m_Unread;
  std::vector<std::uint8_t> m_Buffer;
  std::size_t m_At = 0, m_End = 0;
};

// Counts are stored and arrays sized together, so a record left half-read still has every count
// equal to its array's length.
template <class T>
void Resize(std::int32_t& Count, std::vector<T>& Items, std::int32_t Value) {
  // The count is set only after the array has its new length, so the two stay equal.
  Items.resize(static_cast<std::size_t>(Value));
  Count = Value;
}

void ReadNode(TReader& R, TVzMeshDataNode& Node) {
  Node.OwnerID = R.Int();
  Node.Name = R.String();
  Node.Transform = R.Matrix();
}

// TexCoords must already be sized; one pair is read for each entry.
void ReadVertex(TReader& R, TVzMeshDataVertex& Vertex) {
  Vertex.Position = R.Vec3();
  Vertex.Tangent = R.Vec3();
  Vertex.Binormal = R.Vec3();
  Vertex.Normal = R.Vec3();
  for (TVzVec2& uv : Vertex.TexCoords) uv = R.Vec2();
  Vertex.Color = R.Color();
}

void ReadGeom(TReader& R, TVzMeshDataGeom& Geom) {
  Geom.NodeID = R.Int();
  Geom.SkinID = R.Int();
  // Separate declarators are initialized in order, so the counts are read as vertices, faces,
  // texture channels, materials.
  const std::int32_t vcount = R.Int(), fcount = R.Int(), tcount = R.Int(), mcount = R.Int();
  // For example, tcount 2 gives 52 + 16 = 68 bytes per vertex.
  const std::int64_t vertexSize = kVertexBaseSize + Span(tcount, kTexCoordSize);
  R.Expect(Span(vcount, vertexSize) + Span(fcount, kFaceSize) + Span(mcount, 4));
  Geom.TCount = tcount;
  Resize(Geom.VCount, Geom.Vertices, vcount);
  // Sized before reading, because ReadVertex reads as many pairs as each vertex holds.
  for (TVzMeshDataVertex& v : Geom.Vertices) v.TexCoords.resize(static_cast<std::size_t>(tcount));
  Resize(Geom.FCount, Geom.Faces, fcount);
  Resize(Geom.MCount, Geom.Materials, mcount);

  for (TVzMeshDataVertex& v : Geom.Vertices) ReadVertex(R, v);
  for (TVzMeshDataFace& f : Geom.Faces) {
    for (std::uint16_t& index : f.Indices) index = R.Value<std::uint16_t>();
    f.MaterialID = R.Int();
  }
  for (std::int32_t& material : Geom.Materials) material = R.Int();
}

// Geoms must already be read, since the weight lists are sized from the named geometry's VCount.
void ReadSkin(TReader& R, const std::vector<TVzMeshDataGeom>& Geoms, TVzMeshDataSkin& Skin) {
  const std::int32_t geomID = R.Int();
  if (geomID < 0 || static_cast<std::size_t>(geomID) >= Geoms.size())
    Fail("Mesh skin names a missing geometry");
  Skin.GeomID = geomID;
  Skin.MaxWeights = R.Int();
  const std::int32_t boneCount = R.Int();
  const std::int32_t vertexCount = Geoms[static_cast<std::size_t>(Skin.GeomID)].VCount;
  R.Expect(Span(boneCount, kBoneSize) + Span(vertexCount, kWeightListSize));
  Resize(Skin.BoneCount, Skin.Bones, boneCount);
  // The number of weight lists has no count of its own; it follows the geometry's VCount.
  Skin.Vertices.resize(static_cast<std::size_t>(vertexCount));

  for (TVzMeshDataBone& bone : Skin.Bones) {
    bone.NodeID = R.Int();
    bone.Bind = R.Matrix();
  }
  for (TVzMeshDataWeightList& list : Skin.Vertices) {
    // Each list's count is checked at 8 bytes per weight before it is sized.
    Resize(list.WeightCount, list.Weights, R.Count(kWeightSize));
    for (TVzMeshDataWeight& w : list.Weights) {
      w.BoneID = R.Int();
      w.Weight = R.Float();
    }
  }
}

void ReadAnim(TReader& R, TVzMeshDataAnim& Anim) {
  Anim.Name = R.String();
  Anim.FrameRate = R.Int();
  const std::int32_t frameCount = R.Int();
  const std::int32_t nodeCount = R.Int();
  // Each node is a 4-byte id followed by its keys; for example, 3 nodes of 10 frames need 3 × (4 +
  // 400) = 1,212 bytes.
  R.Expect(Span(nodeCount, 4 + Span(frameCount, kKeySize)));
  Anim.FrameCount = frameCount;
  Resize(Anim.NodeCount, Anim.Nodes, nodeCount);
  for (TVzMeshDataAnimNode& node : Anim.Nodes)
    node.Frames.resize(static_cast<std::size_t>(frameCount));

  for (TVzMeshDataAnimNode& node : Anim.Nodes) {
    node.NodeID = R.Int();
    for (TVzMeshDataKey& key : node.Frames) {
      key.Scaling = R.Vec3();
      key.Rotation = R.Quat();
      key.Translation = R.Vec3();
    }
  }
}

void ReadMap(TReader& R, bool& Enable, std::string& Map, float& Amount) {
  Enable = R.Bool();
  Map = R.String();
  Amount = R.Float();
}

void ReadChannel(TReader& R, TVzMeshDataChannel& C) {
  C.Name = R.String();
  C.TwoSided = R.Bool();
  C.AmbientColor = R.Color();
  C.DiffuseColor = R.Color();
  C.SpecularColor = R.Color();
  C.SpecularColorAmount = R.Float();
  C.SpecularPower = R.Float();
  C.EmmissiveColor = R.Color();
  C.EmmissiveColorAmount = R.Float();
  ReadMap(R, C.AmbientMapEnable, C.AmbientMap, C.AmbientMapAmount);
  ReadMap(R, C.DiffuseMapEnable, C.DiffuseMap, C.DiffuseMapAmount);
  ReadMap(R, C.SpecularMapEnable, C.SpecularMap, C.SpecularMapAmount);
  ReadMap(R, C.OpacityMapEnable, C.OpacityMap, C.OpacityMapAmount);
  // Reads the fifth and sixth maps into the light and normal map fields.
  ReadMap(R, C.LightMapEnable, C.LightMap, C.LightMapAmount);
  ReadMap(R, C.NormalMapEnable, C.NormalMap, C.NormalMapAmount);
}

void ReadMaterial(TReader& R, TVzMeshDataMaterial& Material) {
  Resize(Material.ChannelCount, Material.Channels, R.Count(kChannelSize));
  for (TVzMeshDataChannel& channel : Material.Channels) ReadChannel(R, channel);
}

void ReadObject(TReader& R, TVzRagdollObject& Object) {
  Object.NodeID = R.Int();
  Object.MinV = R.Vec3();
  Object.MaxV = R.Vec3();
  Object.Transform = R.Matrix();
  Resize(Object.DependantCount, Object.Dependants, R.Count(kDependantSize));
  for (TVzRagdollDependant& d : Object.Dependants) {
    d.NodeID = R.Int();
    d.Offset = R.Matrix();
  }
}

void ReadObjects(TReader& R, std::int32_t& Count, std::vector<TVzRagdollObject>& Objects) {
  Resize(Count, Objects, R.Count(kObjectSize));
  for (TVzRagdollObject& object : Objects) ReadObject(R, object);
}

// Head, neck and pelvis are single objects; the five limb and body lists each carry their own
// count.
void ReadRagdoll(TReader& R, TVzMeshDataRagdoll& Ragdoll) {
  Ragdoll.NodeID = R.Int();
  ReadObject(R, Ragdoll.Head);
  ReadObject(R, Ragdoll.Neck);
  ReadObject(R, Ragdoll.Pelvis);
  ReadObjects(R, Ragdoll.BodyNodeCount, Ragdoll.BodyNodes);
  ReadObjects(R, Ragdoll.ArmRNodeCount, Ragdoll.ArmRNodes);
  ReadObjects(R, Ragdoll.ArmLNodeCount, Ragdoll.ArmLNodes);
  ReadObjects(R, Ragdoll.LegRNodeCount, Ragdoll.LegRNodes);
  ReadObjects(R, Ragdoll.LegLNodeCount, Ragdoll.LegLNodes);
}

void ReadMesh(TReader& R, TVzMeshData& Data) {
  std::int32_t counts[6];
  for (std::int32_t& count : counts) count = R.Int();
  // A material's smallest form is its 4-byte channel count.
  const std::int64_t sizes[6] = {kNodeSize, kGeomHeaderSize, kSkinHeaderSize, kAnimHeaderSize,
                                 4,         kRagdollSize};
  std::int64_t needed = 0;
  // Each Span is at most kHuge, one eighth of the int64 range, so the sum of six cannot overflow.
  for (int i = 0; i < 6; ++i) needed += Span(counts[i], sizes[i]);
  R.Expect(needed);
  Resize(Data.NodeCount, Data.Nodes, counts[0]);
  Resize(Data.GeomCount, Data.Geoms, counts[1]);
  Resize(Data.SkinCount, Data.Skins, counts[2]);
  Resize(Data.AnimCount, Data.Anims, counts[3]);
  Resize(Data.MaterialCount, Data.Materials, counts[4]);
  Resize(Data.RagDollCount, Data.RagDolls, counts[5]);

  for (TVzMeshDataNode& node : Data.Nodes) ReadNode(R, node);
  for (TVzMeshDataGeom& geom : Data.Geoms) ReadGeom(R, geom);
  // Skins look up geometries by index, so this must follow the geometry loop.
  for (TVzMeshDataSkin& skin : Data.Skins) ReadSkin(R, Data.Geoms, skin);
  for (TVzMeshDataAnim& anim : Data.Anims) ReadAnim(R, anim);
  for (TVzMeshDataMaterial& material : Data.Materials) ReadMaterial(R, material);
  for (TVzMeshDataRagdoll& ragdoll : Data.RagDolls) ReadRagdoll(R, ragdoll);
}

}  // namespace

bool TVzMeshLoaderVzMO::CanLoadStream(TVzStream& Stream) {
  const std::int64_t pos = Stream.Position();
  char magic[sizeof kMagic];
  std::int64_t got = 0;
  // Read may return fewer bytes than asked, so it repeats until four bytes arrive or a read
  // returns nothing.
  while (got < static_cast<std::int64_t>(sizeof magic)) {
    const std::int64_t n = Stream.Read(magic + got, static_cast<std::int64_t>(sizeof magic) - got);
    if (n <= 0) break;
    got += n;
  }
  // The position is restored on both a match and a mismatch.
  Stream.SetPosition(pos);
  return got == static_cast<std::int64_t>(sizeof magic) &&
         std::memcmp(magic, kMagic, sizeof magic) == 0;
}

void TVzMeshLoaderVzMO::LoadStream(TVzStream& Stream) {
  m_Stream = &Stream;
  // Cleared first, so a stream with the wrong tag leaves an empty record.
  VzEmptyMeshData(m_MeshData);
  char magic[sizeof kMagic];
  Stream.ReadBuffer(magic, sizeof magic);
  // A wrong tag returns without an error, with the stream four bytes further on.
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) return;
  // Built after the tag, so its byte budget counts from the first count field.
  TReader reader(Stream);
  ReadMesh(reader, m_MeshData);
  reader.Finish();
}

// The device is not used; m_MeshData is copied and stays as loaded.
void TVzMeshLoaderVzMO::ExportMesh(gpu::Device*, TVzMeshData& MeshData) {
  VzCopyMeshData(m_MeshData, MeshData);
}
