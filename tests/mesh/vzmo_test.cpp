// The optimized mesh file: its layout, reading it back, and damaged or hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoader.h"
#include "engine/mesh/VzMeshLoaderVzMO.h"
#include "tests/common/new_probe.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// ---- Records and their comparison ------------------------------------------------------------

// Distinct values for every field, so a field read into the wrong place shows.
class TFill {
 public:
  // Each call adds 0.375 to the running float, so a fresh TFill yields -3.625, -3.25, -2.875 and
  // so on; 0.375 is three eighths and exact in binary, so these values survive a bitwise round
  // trip.
  float F() { return m_Float += 0.375f; }
  // Steps by 3 from -10 (-7, -4, -1, ...), but S also moves this counter by one, so after a name
  // is drawn the integers leave that grid while staying distinct.
  std::int32_t I() { return m_Int += 3; }
  // Unsigned addition wraps modulo 2^32; the first call returns 0x80FF0000 + 0x01030507 =
  // 0x82020507.
  std::uint32_t C() { return m_Color += 0x01030507u; }
  // Alternates, starting with true on the first call.
  bool B() { return (m_Bool = !m_Bool); }
  // Uses the current integer counter and then bumps it by one, so two names drawn in a row differ,
  // and the next I() is shifted.
  std::string S() { return "name-" + std::to_string(m_Int++); }
  // The members of a braced initializer list are evaluated left to right, so each component takes
  // the next F() in order and the record is the same on every run.
  TVzVec2 V2() { return {F(), F()}; }
  TVzVec3 V3() { return {F(), F(), F()}; }
  TVzQuat Q() { return {F(), F(), F(), F()}; }
  TVzMat M() {  // the file keeps rows of three: the last column is always (0, 0, 0, 1)
    // Twelve draws fill elements 0-2, 4-6, 8-10 and 12-14; the fixed 0, 0, 0, 1 is what a
    // read-back matrix holds, so bitwise comparison after reading stays exact.
    return {F(), F(), F(), 0, F(), F(), F(), 0, F(), F(), F(), 0, F(), F(), F(), 1};
  }

 private:
  // Starting points of the four independent counters; a fresh TFill replays the same sequence,
  // which is why FullRecord can be called twice and compared.
  float m_Float = -4;
  std::int32_t m_Int = -10;
  std::uint32_t m_Color = 0x80FF0000u;
  bool m_Bool = false;
};

// Replaces Items with Make(0) ... Make(N-1) and sets Count to N, keeping each count equal to its
// list length; N of 0 leaves an empty list and a zero count.
template <class T, class TMake>
void Fill(std::int32_t& Count, std::vector<T>& Items, std::int32_t N, TMake Make) {
  Items.clear();
  for (std::int32_t i = 0; i < N; ++i) Items.push_back(Make(i));
  Count = N;
}

// Draws NodeID and SkinID from the filler and builds VCount vertices with TCount texture
// coordinates each, FCount faces and MCount material ids.
TVzMeshDataGeom Geom(TFill& f, std::int32_t VCount, std::int32_t FCount, std::int32_t TCount,
                     std::int32_t MCount) {
  TVzMeshDataGeom g;
  g.NodeID = f.I();
  g.SkinID = f.I();
  g.TCount = TCount;
  // Fields are drawn in the file's vertex order (four vectors, the texture coordinates, then the
  // colour); the comma operator sequences the assignments left to right.
  Fill(g.VCount, g.Vertices, VCount, [&](std::int32_t) {
    TVzMeshDataVertex v;
    v.Position = f.V3(), v.Tangent = f.V3(), v.Binormal = f.V3(), v.Normal = f.V3();
    for (std::int32_t t = 0; t < TCount; ++t) v.TexCoords.push_back(f.V2());
    v.Color = f.C();
    return v;
  });
  Fill(g.FCount, g.Faces, FCount, [&](std::int32_t i) {
    // Corner k of face i is vertex (i + k) % VCount, with 0xFF00 added to the third corner so the
    // high byte of a 16-bit index is exercised; VCount 4, face 1 gives 1, 2, 0xFF03. With FCount 0
    // this never runs, so VCount 0 never divides.
    const auto at = [&](int k) {
      return static_cast<std::uint16_t>((i + k) % VCount + (k == 2 ? 0xFF00 : 0));
    };
    return TVzMeshDataFace{{at(0), at(1), at(2)}, f.I()};
  });
  Fill(g.MCount, g.Materials, MCount, [&](std::int32_t) { return f.I(); });
  return g;
}

// VCount must equal the vertex count of the geometry GeomID names: the file stores no list count
// for a skin (compare the layout test), and the writer refuses a skin one list short.
TVzMeshDataSkin Skin(TFill& f, std::int32_t GeomID, std::int32_t VCount, std::int32_t BoneCount) {
  TVzMeshDataSkin s;
  s.GeomID = GeomID;
  s.MaxWeights = f.I();
  Fill(s.BoneCount, s.Bones, BoneCount, [&](std::int32_t) {
    return TVzMeshDataBone{f.I(), f.M()};
  });
  for (std::int32_t v = 0; v < VCount; ++v) {
    TVzMeshDataWeightList list;
    // Vertex v gets v % 4 weights, so five vertices carry 0, 1, 2, 3 and 0 weights, mixing empty
    // and full lists.
    Fill(list.WeightCount, list.Weights, v % 4, [&](std::int32_t) {
      return TVzMeshDataWeight{f.I(), f.F()};
    });
    s.Vertices.push_back(list);
  }
  return s;
}

// Every node gets FrameCount keys of a vector, a quaternion and a vector; FrameCount 0 yields
// nodes with no keys.
TVzMeshDataAnim Anim(TFill& f, std::int32_t FrameCount, std::int32_t NodeCount) {
  TVzMeshDataAnim a;
  a.Name = f.S();
  a.FrameRate = f.I();
  a.FrameCount = FrameCount;
  Fill(a.NodeCount, a.Nodes, NodeCount, [&](std::int32_t) {
    TVzMeshDataAnimNode node;
    node.NodeID = f.I();
    for (std::int32_t k = 0; k < FrameCount; ++k) node.Frames.push_back({f.V3(), f.Q(), f.V3()});
    return node;
  });
  return a;
}

// Every field comes from the filler, so enable flags alternate and each colour, amount and name is
// distinct.
TVzMeshDataChannel Channel(TFill& f) {
  TVzMeshDataChannel c;
  c.Name = f.S();
  c.TwoSided = f.B();
  c.AmbientColor = f.C(), c.DiffuseColor = f.C(), c.SpecularColor = f.C();
  c.SpecularColorAmount = f.F(), c.SpecularPower = f.F();
  c.EmmissiveColor = f.C();
  c.EmmissiveColorAmount = f.F();
  c.AmbientMapEnable = f.B(), c.AmbientMap = f.S(), c.AmbientMapAmount = f.F();
  c.DiffuseMapEnable = f.B(), c.DiffuseMap = f.S(), c.DiffuseMapAmount = f.F();
  c.SpecularMapEnable = f.B(), c.SpecularMap = f.S(), c.SpecularMapAmount = f.F();
  // An empty map name between non-empty ones, checking that a zero length does not shift the
  // following fields.
  c.OpacityMapEnable = f.B(), c.OpacityMap = "", c.OpacityMapAmount = f.F();
  c.LightMapEnable = f.B(), c.LightMap = f.S(), c.LightMapAmount = f.F();
  c.NormalMapEnable = f.B(), c.NormalMap = f.S(), c.NormalMapAmount = f.F();
  return c;
}

// Builds one ragdoll object with Dependants entries, each an id and a matrix.
TVzRagdollObject Object(TFill& f, std::int32_t Dependants) {
  TVzRagdollObject o;
  o.NodeID = f.I();
  o.MinV = f.V3(), o.MaxV = f.V3();
  o.Transform = f.M();
  Fill(o.DependantCount, o.Dependants, Dependants, [&](std::int32_t) {
    return TVzRagdollDependant{f.I(), f.M()};
  });
  return o;
}

// Head, neck and pelvis carry 2, 0 and 1 dependants; the five lists hold Segments, Segments + 1,
// Segments, Segments + 2 and 1 objects, so Segments 0 still gives lists of 0, 1, 0, 2 and 1.
TVzMeshDataRagdoll Ragdoll(TFill& f, std::int32_t Segments) {
  TVzMeshDataRagdoll r;
  r.NodeID = f.I();
  r.Head = Object(f, 2), r.Neck = Object(f, 0), r.Pelvis = Object(f, 1);
  std::int32_t dependants = 0;
  // The counter is captured by reference and shared by all five lists, so dependants cycle 0, 1,
  // 2, 0, ... across them rather than restarting at each list.
  const auto segment = [&](std::int32_t) { return Object(f, dependants++ % 3); };
  Fill(r.BodyNodeCount, r.BodyNodes, Segments, segment);
  Fill(r.ArmRNodeCount, r.ArmRNodes, Segments + 1, segment);
  Fill(r.ArmLNodeCount, r.ArmLNodes, Segments, segment);
  Fill(r.LegRNodeCount, r.LegRNodes, Segments + 2, segment);
  Fill(r.LegLNodeCount, r.LegLNodes, 1, segment);
  return r;
}

// Something in every field: geometries with 0, 1 and 3 texture channels, skins over two of them,
// animations with and without frames, multi-channel materials, two ragdolls with dependants.
TVzMeshData FullRecord() {
  TFill f;
  TVzMeshData d;
  Fill(d.NodeCount, d.Nodes, 4, [&](std::int32_t i) {
    // Owners are -1, 0, 1, 2: the first node has none and each later one names the node before it.
    return TVzMeshDataNode{i - 1, f.S(), f.M()};
  });
  // An empty name between named nodes.
  d.Nodes[2].Name = "";
  // Texture channels 0, 1, 3 and 2; the last geometry has no vertices or faces but still a channel
  // count.
  d.Geoms = {Geom(f, 4, 2, 0, 1), Geom(f, 3, 1, 1, 2), Geom(f, 5, 3, 3, 0), Geom(f, 0, 0, 2, 0)};
  d.GeomCount = 4;
  // The skins name geometry 2 (5 vertices) and geometry 0 (4 vertices), so each vertex count
  // matches the geometry it names.
  d.Skins = {Skin(f, 2, 5, 3), Skin(f, 0, 4, 1)};
  d.SkinCount = 2;
  // Three frames over two nodes, no frames over one node, and one frame over no nodes.
  d.Anims = {Anim(f, 3, 2), Anim(f, 0, 1), Anim(f, 1, 0)};
  d.AnimCount = 3;
  Fill(d.MaterialCount, d.Materials, 2, [&](std::int32_t i) {
    TVzMeshDataMaterial m;
    // Two channels, then one; the material pushed below adds a third with none.
    Fill(m.ChannelCount, m.Channels, 2 - i, [&](std::int32_t) { return Channel(f); });
    return m;
  });
  d.Materials.push_back({});
  d.MaterialCount = 3;
  d.RagDolls = {Ragdoll(f, 2), Ragdoll(f, 0)};
  d.RagDollCount = 2;
  return d;
}

template <class T>
bool SameBits(const T& A, const T& B) {
  // A bitwise comparison demands the exact bits that were written: with == a NaN would never equal
  // itself and 0.0 would equal -0.0.
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
  return std::memcmp(&A, &B, sizeof A) == 0;
}
// Declared here so overloads defined before the template, such as the vertex one, can compare
// their vectors.
template <class T>
bool Same(const std::vector<T>& A, const std::vector<T>& B);

bool Same(const TVzMeshDataNode& A, const TVzMeshDataNode& B) {
  return A.OwnerID == B.OwnerID && A.Name == B.Name && SameBits(A.Transform, B.Transform);
}
bool Same(const TVzMeshDataVertex& A, const TVzMeshDataVertex& B) {
  return SameBits(A.Position, B.Position) && SameBits(A.Tangent, B.Tangent) &&
         SameBits(A.Binormal, B.Binormal) && SameBits(A.Normal, B.Normal) &&
         Same(A.TexCoords, B.TexCoords) && A.Color == B.Color;
}
bool Same(const TVzVec2& A, const TVzVec2& B) { return SameBits(A, B); }
bool Same(const TVzMeshDataFace& A, const TVzMeshDataFace& B) {
  return A.Indices[0] == B.Indices[0] && A.Indices[1] == B.Indices[1] &&
         A.Indices[2] == B.Indices[2] && A.MaterialID == B.MaterialID;
}
// Used for the geometry's list of material ids.
bool Same(std::int32_t A, std::int32_t B) { return A == B; }
bool Same(const TVzMeshDataGeom& A, const TVzMeshDataGeom& B) {
  return A.NodeID == B.NodeID && A.SkinID == B.SkinID && A.VCount == B.VCount &&
         A.FCount == B.FCount && A.TCount == B.TCount && A.MCount == B.MCount &&
         Same(A.Vertices, B.Vertices) && Same(A.Faces, B.Faces) && Same(A.Materials, B.Materials);
}
bool Same(const TVzMeshDataWeight& A, const TVzMeshDataWeight& B) { return SameBits(A, B); }
bool Same(const TVzMeshDataBone& A, const TVzMeshDataBone& B) { return SameBits(A, B); }
bool Same(const TVzMeshDataWeightList& A, const TVzMeshDataWeightList& B) {
  return A.WeightCount == B.WeightCount && Same(A.Weights, B.Weights);
}
bool Same(const TVzMeshDataSkin& A, const TVzMeshDataSkin& B) {
  return A.GeomID == B.GeomID && A.MaxWeights == B.MaxWeights && A.BoneCount == B.BoneCount &&
         Same(A.Bones, B.Bones) && Same(A.Vertices, B.Vertices);
}
bool Same(const TVzMeshDataKey& A, const TVzMeshDataKey& B) { return SameBits(A, B); }
bool Same(const TVzMeshDataAnimNode& A, const TVzMeshDataAnimNode& B) {
  return A.NodeID == B.NodeID && Same(A.Frames, B.Frames);
}
bool Same(const TVzMeshDataAnim& A, const TVzMeshDataAnim& B) {
  return A.Name == B.Name && A.FrameRate == B.FrameRate && A.FrameCount == B.FrameCount &&
         A.NodeCount == B.NodeCount && Same(A.Nodes, B.Nodes);
}
bool Same(const TVzMeshDataChannel& A, const TVzMeshDataChannel& B) {
  // Unlike the other records, these floats are compared by value, so 0.0 and -0.0 count as equal
  // here.
  const auto floats = [](const TVzMeshDataChannel& c) {
    return std::vector<float>{c.SpecularColorAmount, c.SpecularPower,    c.EmmissiveColorAmount,
                              c.AmbientMapAmount,    c.DiffuseMapAmount, c.SpecularMapAmount,
                              c.OpacityMapAmount,    c.LightMapAmount,   c.NormalMapAmount};
  };
  // All other channel fields go into a tuple, so a single == compares them in order.
  const auto rest = [](const TVzMeshDataChannel& c) {
    return std::make_tuple(c.Name, c.TwoSided, c.AmbientColor, c.DiffuseColor, c.SpecularColor,
                           c.EmmissiveColor, c.AmbientMapEnable, c.AmbientMap, c.DiffuseMapEnable,
                           c.DiffuseMap, c.SpecularMapEnable, c.SpecularMap, c.OpacityMapEnable,
                           c.OpacityMap, c.LightMapEnable, c.LightMap, c.NormalMapEnable,
                           c.NormalMap);
  };
  return floats(A) == floats(B) && rest(A) == rest(B);
}
bool Same(const TVzMeshDataMaterial& A, const TVzMeshDataMaterial& B) {
  return A.ChannelCount == B.ChannelCount && Same(A.Channels, B.Channels);
}
bool Same(const TVzRagdollDependant& A, const TVzRagdollDependant& B) { return SameBits(A, B); }
bool Same(const TVzRagdollObject& A, const TVzRagdollObject& B) {
  return A.NodeID == B.NodeID && SameBits(A.MinV, B.MinV) && SameBits(A.MaxV, B.MaxV) &&
         SameBits(A.Transform, B.Transform) && A.DependantCount == B.DependantCount &&
         Same(A.Dependants, B.Dependants);
}
bool Same(const TVzMeshDataRagdoll& A, const TVzMeshDataRagdoll& B) {
  return A.NodeID == B.NodeID && Same(A.Head, B.Head) && Same(A.Neck, B.Neck) &&
         Same(A.Pelvis, B.Pelvis) && A.BodyNodeCount == B.BodyNodeCount &&
         Same(A.BodyNodes, B.BodyNodes) && A.ArmRNodeCount == B.ArmRNodeCount &&
         Same(A.ArmRNodes, B.ArmRNodes) && A.ArmLNodeCount == B.ArmLNodeCount &&
         Same(A.ArmLNodes, B.ArmLNodes) && A.LegRNodeCount == B.LegRNodeCount &&
         Same(A.LegRNodes, B.LegRNodes) && A.LegLNodeCount == B.LegLNodeCount &&
         Same(A.LegLNodes, B.LegLNodes);
}
// Defined after every element overload: for std::int32_t, argument-dependent lookup adds nothing,
// so the call inside must find the overloads by ordinary lookup where the template is defined.
// Lengths are checked first; two empty vectors are equal.
template <class T>
bool Same(const std::vector<T>& A, const std::vector<T>& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (!Same(A[i], B[i])) return false;
  return true;
}

// Section by section, so a failure names the section.
void ExpectSame(const TVzMeshData& A, const TVzMeshData& B) {
  // Same on vectors only compares lengths, so each stored count field is checked on its own.
  EXPECT_EQ(A.NodeCount, B.NodeCount);
  EXPECT_TRUE(Same(A.Nodes, B.Nodes)) << "nodes";
  EXPECT_EQ(A.GeomCount, B.GeomCount);
  EXPECT_TRUE(Same(A.Geoms, B.Geoms)) << "geometries";
  EXPECT_EQ(A.SkinCount, B.SkinCount);
  EXPECT_TRUE(Same(A.Skins, B.Skins)) << "skins";
  EXPECT_EQ(A.AnimCount, B.AnimCount);
  EXPECT_TRUE(Same(A.Anims, B.Anims)) << "animations";
  EXPECT_EQ(A.MaterialCount, B.MaterialCount);
  EXPECT_TRUE(Same(A.Materials, B.Materials)) << "materials";
  EXPECT_EQ(A.RagDollCount, B.RagDollCount);
  EXPECT_TRUE(Same(A.RagDolls, B.RagDolls)) << "ragdolls";
}

// Every count equals its array's length, also in a record left half-read.
bool Consistent(const TVzMeshData& D) {
  const auto eq = [](std::int64_t count, std::size_t length) {
    // The sign is tested before the cast; otherwise -1 would become 2^64 - 1 and could never
    // match, but that gives no sign of the real cause.
    return count >= 0 && static_cast<std::size_t>(count) == length;
  };
  const auto object = [&](const TVzRagdollObject& o) {
    return eq(o.DependantCount, o.Dependants.size());
  };
  const auto objects = [&](std::int32_t count, const std::vector<TVzRagdollObject>& list) {
    if (!eq(count, list.size())) return false;
    for (const auto& o : list)
      if (!object(o)) return false;
    return true;
  };
  bool ok = eq(D.NodeCount, D.Nodes.size()) && eq(D.GeomCount, D.Geoms.size()) &&
            eq(D.SkinCount, D.Skins.size()) && eq(D.AnimCount, D.Anims.size()) &&
            eq(D.MaterialCount, D.Materials.size()) && eq(D.RagDollCount, D.RagDolls.size());
  for (const auto& g : D.Geoms) {
    ok = ok && eq(g.VCount, g.Vertices.size()) && eq(g.FCount, g.Faces.size()) &&
         eq(g.MCount, g.Materials.size());
    // A geometry with no vertices leaves TCount unchecked, since there is nothing to compare it
    // with.
    for (const auto& v : g.Vertices) ok = ok && eq(g.TCount, v.TexCoords.size());
  }
  for (const auto& s : D.Skins) {
    ok = ok && eq(s.BoneCount, s.Bones.size());
    // Only each list's own count is checked; how many lists a skin has is not compared with any
    // geometry here.
    for (const auto& list : s.Vertices) ok = ok && eq(list.WeightCount, list.Weights.size());
  }
  for (const auto& a : D.Anims) {
    ok = ok && eq(a.NodeCount, a.Nodes.size());
    // Every node of an animation must hold exactly FrameCount keys.
    for (const auto& n : a.Nodes) ok = ok && eq(a.FrameCount, n.Frames.size());
  }
  for (const auto& m : D.Materials) ok = ok && eq(m.ChannelCount, m.Channels.size());
  for (const auto& r : D.RagDolls)
    ok = ok && object(r.Head) && object(r.Neck) && object(r.Pelvis) &&
         objects(r.BodyNodeCount, r.BodyNodes) && objects(r.ArmRNodeCount, r.ArmRNodes) &&
         objects(r.ArmLNodeCount, r.ArmLNodes) && objects(r.LegRNodeCount, r.LegRNodes) &&
         objects(r.LegLNodeCount, r.LegLNodes);
  return ok;
}

// ---- Files -----------------------------------------------------------------------------------

TBytes Written(const TVzMeshData& Data) {
  // Serializes into memory and returns the exact bytes the writer produced.
  TVzMemoryStream stream;
  VzWriteMeshVzMO(Data, stream);
  return stream.Bytes();
}

// A file assembled field by field, independently of the writer.
class TFileBytes {
 public:
  // Appends characters with no length prefix, as used for the magic.
  TFileBytes& Raw(const std::string& Text) {
    m_Bytes.insert(m_Bytes.end(), Text.begin(), Text.end());
    return *this;
  }
  template <class T>
  TFileBytes& Put(T Value) {
    // Copies the value's object representation, so numbers go in host byte order and the expected
    // bytes hold only where that matches the writer's order.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&Value);
    m_Bytes.insert(m_Bytes.end(), p, p + sizeof Value);
    return *this;
  }
  TFileBytes& I(std::int32_t V) { return Put(V); }
  TFileBytes& F(std::initializer_list<float> Values) {
    for (float v : Values) Put(v);
    return *this;
  }
  // A 32-bit length followed by the characters with no terminator; "Root" takes 8 bytes, an empty
  // string just 4.
  TFileBytes& Str(const std::string& S) { return I(static_cast<std::int32_t>(S.size())).Raw(S); }
  TFileBytes& Rows(float First) {  // a matrix whose twelve stored values count up from First
    for (int i = 0; i < 12; ++i) Put(First + static_cast<float>(i));
    return *this;
  }
  TBytes Bytes() const { return m_Bytes; }

 private:
  TBytes m_Bytes;
};

// The record-side twin of TFileBytes::Rows: Rows(1) is 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11,
// 12, 1.
TVzMat Rows(float First) {
  const float a = First;
  return {a,     a + 1, a + 2, 0, a + 3, a + 4,  a + 5,  0,
          a + 6, a + 7, a + 8, 0, a + 9, a + 10, a + 11, 1};
}

// Loads into a fresh loader and exports into a new record; a read error propagates out of
// LoadStream.
TVzMeshData Read(const TBytes& Bytes) {
  TVzMemoryStream stream(Bytes);
  TVzMeshLoaderVzMO loader;
  loader.LoadStream(stream);
  TVzMeshData data;
  loader.ExportMesh(nullptr, data);
  return data;
}

// Overwrites four bytes at At in host order; Bytes is taken by value so the caller's file is
// unchanged, and At + 4 must not pass its end.
TBytes Patched(TBytes Bytes, std::size_t At, std::int32_t Value) {
  std::memcpy(Bytes.data() + At, &Value, sizeof Value);
  return Bytes;
}

}  // namespace

// One item of every kind, laid out by hand: the writer produces exactly these bytes and the
// reader makes the same record of them.
TEST(MeshVzMO, LayoutFieldByField) {
  // One of each item, with values chosen so each field is recognisable in the bytes below.
  TVzMeshData d;
  d.Nodes = {{-1, "Root", Rows(1)}};
  d.NodeCount = 1;
  TVzMeshDataGeom g;
  g.NodeID = 0, g.SkinID = 0, g.TCount = 1;
  TVzMeshDataVertex v;
  v.Position = {1, 2, 3}, v.Tangent = {4, 5, 6}, v.Binormal = {7, 8, 9}, v.Normal = {10, 11, 12};
  v.TexCoords = {{0.25f, 0.75f}};
  v.Color = 0xFF102030;
  g.Vertices = {v};
  g.VCount = 1;
  g.Faces = {{{0, 0x1234, 0xFFFF}, 7}};
  g.FCount = 1;
  g.Materials = {5};
  g.MCount = 1;
  d.Geoms = {g};
  d.GeomCount = 1;
  TVzMeshDataSkin s;
  s.GeomID = 0, s.MaxWeights = 1;
  s.Bones = {{3, Rows(20)}};
  s.BoneCount = 1;
  s.Vertices = {{1, {{0, 0.5f}}}};
  d.Skins = {s};
  d.SkinCount = 1;
  TVzMeshDataAnim a;
  a.Name = "Run", a.FrameRate = 30, a.FrameCount = 1;
  a.Nodes = {{2, {{{1, 1, 1}, {0, 0, 0.5f, 1}, {9, 8, 7}}}}};
  a.NodeCount = 1;
  d.Anims = {a};
  d.AnimCount = 1;
  TVzMeshDataChannel c;
  c.Name = "Ch", c.TwoSided = true;
  c.AmbientColor = 1, c.DiffuseColor = 2, c.SpecularColor = 3;
  c.SpecularColorAmount = 4, c.SpecularPower = 5, c.EmmissiveColor = 6, c.EmmissiveColorAmount = 7;
  c.DiffuseMapEnable = true, c.DiffuseMap = "d.png", c.DiffuseMapAmount = 1;
  c.NormalMapEnable = true, c.NormalMap = "n.png", c.NormalMapAmount = 0.5f;
  d.Materials = {{1, {c}}};
  d.MaterialCount = 1;
  TVzMeshDataRagdoll r;
  r.NodeID = 1;
  r.Head.NodeID = 2, r.Head.MinV = {-1, -2, -3}, r.Head.MaxV = {1, 2, 3},
  r.Head.Transform = Rows(40);
  r.Head.Dependants = {{3, Rows(60)}};
  r.Head.DependantCount = 1;
  r.Neck.Transform.e33 = r.Pelvis.Transform.e33 = 1;  // a stored matrix always ends in 1
  r.LegLNodes = {r.Head};
  r.LegLNodeCount = 1;
  d.RagDolls = {r};
  d.RagDollCount = 1;

  TFileBytes f;
  // Magic, then six counts in section order: nodes, geometries, skins, animations, materials,
  // ragdolls; the first section therefore starts at byte 28.
  f.Raw("VzMO").I(1).I(1).I(1).I(1).I(1).I(1);
  // Node: owner id, name, then twelve matrix values.
  f.I(-1).Str("Root").Rows(1);
  // Geometry: NodeID, SkinID, VCount, FCount, TCount, MCount.
  f.I(0).I(0).I(1).I(1).I(1).I(1);
  // Vertex: twelve floats, two per texture channel, then the colour: 52 + 8 * TCount bytes.
  f.F({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.25f, 0.75f}).Put<std::uint32_t>(0xFF102030);
  // Face: three 16-bit indices and a 32-bit material id, 10 bytes; 0xFFFF checks the full index
  // range.
  f.Put<std::uint16_t>(0).Put<std::uint16_t>(0x1234).Put<std::uint16_t>(0xFFFF).I(7);
  f.I(5);
  // Skin: GeomID, MaxWeights, BoneCount, the bone's id and matrix, then one weight list per vertex
  // of geometry 0 (WeightCount, id, weight), with no list count of its own.
  f.I(0).I(1).I(1).I(3).Rows(20).I(1).I(0).F({0.5f});
  // Animation: name, FrameRate, FrameCount, NodeCount, then node id 2 and its one key of ten
  // floats.
  f.Str("Run").I(30).I(1).I(1).I(2).F({1, 1, 1, 0, 0, 0.5f, 1, 9, 8, 7});
  // Material with one channel: name, one byte for TwoSided, then three colours.
  f.I(1)
      .Str("Ch")
      .Put<std::uint8_t>(1)
      .Put<std::uint32_t>(1)
      .Put<std::uint32_t>(2)
      .Put<std::uint32_t>(3);
  // Specular amount and power, emissive colour, emissive amount.
  f.F({4, 5}).Put<std::uint32_t>(6).F({7});
  // Each map is a one-byte flag, a name and an amount, always all six in this order even when
  // disabled.
  f.Put<std::uint8_t>(0).Str("").F({0});          // ambient
  f.Put<std::uint8_t>(1).Str("d.png").F({1});     // diffuse
  f.Put<std::uint8_t>(0).Str("").F({0});          // specular
  f.Put<std::uint8_t>(0).Str("").F({0});          // opacity
  f.Put<std::uint8_t>(0).Str("").F({0});          // light map
  f.Put<std::uint8_t>(1).Str("n.png").F({0.5f});  // normal map
  // Object: NodeID, MinV, MaxV, matrix, DependantCount, then each dependant's id and matrix; with
  // no dependants an object is 4 + 24 + 48 + 4 = 80 bytes.
  const auto head = [&] { f.I(2).F({-1, -2, -3, 1, 2, 3}).Rows(40).I(1).I(3).Rows(60); };
  const auto empty = [&] {
    f.I(0).F({0, 0, 0, 0, 0, 0}).F({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).I(0);
  };
  // Ragdoll NodeID 1, then head, neck and pelvis, then each list as a count and its objects: four
  // empty lists and a left leg holding one copy of the head.
  f.I(1);
  head(), empty(), empty();
  f.I(0).I(0).I(0).I(0).I(1);
  head();

  // The writer must match byte for byte before the reader is checked against the same bytes.
  EXPECT_EQ(Written(d), f.Bytes());
  ExpectSame(Read(f.Bytes()), d);
}

TEST(MeshVzMO, FullRecordReadsBackIdentical) {
  const TVzMeshData record = FullRecord();
  ASSERT_TRUE(Consistent(record));
  const TBytes bytes = Written(record);

  TVzMemoryStream stream(bytes);
  TVzMeshLoaderVzMO loader;
  loader.LoadStream(stream);
  // The reader must stop exactly at the end of what the writer produced.
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(bytes.size()));
  ExpectSame(*loader.MeshData(), record);
  TVzMeshData exported;
  exported.Nodes.resize(9);  // the export replaces whatever was there
  loader.ExportMesh(nullptr, exported);
  ExpectSame(exported, record);

  // Through the registry, from memory and from a file: the mesh file reader, asked first, lets it
  // pass.
  TVzMemoryStream again(bytes);
  TVzMeshData viaRegistry;
  ASSERT_TRUE(VzLoadMeshData(again, nullptr, viaRegistry));
  ExpectSame(viaRegistry, record);

  const std::string path = std::string(VZ_TEST_DATA_DIR) + "/full.vzmo";
  {
    // The block ends the stream's lifetime before the file is read back.
    TVzFileStream file(path, TVzFileMode::fmCreate);
    VzWriteMeshVzMO(record, file);
  }
  TVzMeshData viaFile;
  ASSERT_TRUE(VzLoadMeshDataFromFile(path, nullptr, viaFile));
  ExpectSame(viaFile, record);
}

// Three bytes before the mesh and four after it: loading must start at the stream's current
// position and leave the tail unread.
TEST(MeshVzMO, ReadsFromItsPositionAndStopsAtItsEnd) {
  const TBytes mesh = Written(FullRecord());
  TBytes bytes = {'p', 'r', 'e'};
  bytes.insert(bytes.end(), mesh.begin(), mesh.end());
  bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
  TVzMemoryStream stream(bytes);
  stream.SetPosition(3);
  TVzMeshData data;
  ASSERT_TRUE(VzLoadMeshData(stream, nullptr, data));
  ExpectSame(data, FullRecord());
  // The position lands just past the mesh, 3 + mesh.size().
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(3 + mesh.size()));
}

TEST(MeshVzMO, VertexSizeFollowsTheChannelCount) {
  // Two vertices, no faces or materials: 3 channels give 52 + 2 * 76 = 204 bytes.
  for (const std::int32_t channels : {0, 1, 3}) {
    TFill f;
    TVzMeshData d;
    d.Geoms = {Geom(f, 2, 0, channels, 0)};
    d.GeomCount = 1;
    const TBytes bytes = Written(d);
    // Magic, six section counts and six geometry ints: 52 bytes.
    const std::size_t header = 4 + 6 * 4 + 6 * 4;
    ASSERT_EQ(bytes.size(), header + 2 * (52 + 8 * static_cast<std::size_t>(channels))) << channels;
    // The colour closes each vertex.
    std::uint32_t lastColor = 0;
    // The last four bytes must be the second vertex's colour, so texture coordinates come before
    // it.
    std::memcpy(&lastColor, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(lastColor, d.Geoms[0].Vertices[1].Color);
    ExpectSame(Read(bytes), d);
  }
}

TEST(MeshVzMO, ForeignMagicLeavesTheRecordEmpty) {
  TBytes bytes = Written(FullRecord());
  // Only the fourth magic byte changes; everything after it is a valid mesh.
  bytes[3] = ' ';  // "VzM ": the other format
  TVzMemoryStream stream(bytes);
  EXPECT_FALSE(TVzMeshLoaderVzMO::CanLoadStream(stream));
  TVzMeshLoaderVzMO loader;
  loader.LoadStream(stream);
  // Only the four magic bytes are consumed.
  EXPECT_EQ(stream.Position(), 4);
  // Pre-filled so the test shows the export replacing content with an empty record.
  TVzMeshData data = FullRecord();
  loader.ExportMesh(nullptr, data);
  ExpectSame(data, TVzMeshData{});
}

TEST(MeshVzMO, EveryTruncationIsAReadError) {
  const TBytes bytes = Written(FullRecord());
  // Every prefix, including the empty one, must throw, and the half-read record must still have
  // each count match its list.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    TVzMemoryStream stream(
        TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
    TVzMeshLoaderVzMO loader;
    EXPECT_THROW(loader.LoadStream(stream), EVzReadError) << "length " << length;
    ASSERT_TRUE(Consistent(*loader.MeshData())) << "length " << length;
  }
  // Through the registry the error reaches the caller, whose record is left alone.
  TVzMemoryStream cut(TBytes(bytes.begin(), bytes.end() - 1));
  TVzMeshData data;
  // A caller record with content that a failed load must leave as it was.
  data.Nodes.resize(1);
  data.NodeCount = 1;
  EXPECT_THROW(VzLoadMeshData(cut, nullptr, data), EVzReadError);
  EXPECT_EQ(data.NodeCount, 1);
  EXPECT_EQ(data.GeomCount, 0);
}

// Counts patched to lie. Each small file puts the patched field at a known offset; every lie is
// caught before anything of its size is allocated.
TEST(MeshVzMO, LyingCountsAreReadErrors) {
  // A minimal record builder and, for each field under test, its byte offset in that record's
  // file.
  struct TSample {
    const char* Name;
    std::function<void(TVzMeshData&)> Make;
    std::vector<std::pair<const char*, std::size_t>> Fields;
  };
  // One default item and a count of 1, the smallest section that still has the field in question.
  const auto one = [](std::int32_t& count, auto& items) {
    items.resize(1);
    count = 1;
  };
  const std::vector<TSample> samples = {
      {"header",
       [](TVzMeshData&) {},
       {{"NodeCount", 4},
        {"GeomCount", 8},
        {"SkinCount", 12},
        {"AnimCount", 16},
        {"MaterialCount", 20},
        {"RagDollCount", 24}}},
      {"node", [&](TVzMeshData& d) { one(d.NodeCount, d.Nodes); }, {{"name length", 32}}},
      {"geometry",
       [&](TVzMeshData& d) {
         one(d.GeomCount, d.Geoms);
         d.Geoms[0].Vertices.resize(1);
         d.Geoms[0].VCount = 1;
       },
       {{"VCount", 36}, {"FCount", 40}, {"TCount", 44}, {"MCount", 48}}},
      {"skin",
       [&](TVzMeshData& d) {
         one(d.GeomCount, d.Geoms);
         d.Geoms[0].Vertices.resize(1);
         d.Geoms[0].VCount = 1;
         one(d.SkinCount, d.Skins);
         d.Skins[0].Vertices.resize(1);
       },
       {{"GeomID", 104}, {"BoneCount", 112}, {"WeightCount", 116}}},
      {"animation",
       [&](TVzMeshData& d) {
         one(d.AnimCount, d.Anims);
         one(d.Anims[0].NodeCount, d.Anims[0].Nodes);
       },
       {{"name length", 28}, {"FrameCount", 36}, {"NodeCount", 40}}},
      {"material",
       [&](TVzMeshData& d) {
         one(d.MaterialCount, d.Materials);
         one(d.Materials[0].ChannelCount, d.Materials[0].Channels);
       },
       {{"ChannelCount", 28}, {"channel name length", 32}, {"ambient map name length", 66}}},
      {"ragdoll",
       [&](TVzMeshData& d) { one(d.RagDollCount, d.RagDolls); },
       {{"head DependantCount", 108},
        {"BodyNodeCount", 28 + 4 + 3 * 80},
        {"LegLNodeCount", 28 + 4 + 3 * 80 + 16}}},
  };
  for (const TSample& sample : samples) {
    TVzMeshData d;
    sample.Make(d);
    const TBytes bytes = Written(d);
    // The unpatched file must read cleanly, so any later throw comes from the lie alone.
    ASSERT_NO_THROW(Read(bytes)) << sample.Name;
    for (const auto& [field, at] : sample.Fields) {
      // Negative, extreme and moderate lies; -0x7FFFFFFF - 1 spells INT32_MIN without writing
      // 0x80000000, which has an unsigned type and would be narrowing in this list.
      for (const std::int32_t lie : {-1, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0x10000000, 1000}) {
        SCOPED_TRACE(std::string(sample.Name) + " " + field + " = " + std::to_string(lie));
        const TBytes patched = Patched(bytes, at, lie);
        test_probe::ResetLargestNew();
        EXPECT_THROW(Read(patched), EVzReadError);
        // No single allocation may reach 256 KiB, so a count has to be rejected before any array
        // is sized by it: 0x10000000 four-byte items alone would need 1 GiB.
        EXPECT_LT(test_probe::LargestNew(), 256u * 1024);
      }
    }
  }
}

TEST(MeshVzMO, SkinsNameAGeometryReadBeforeThem) {
  TFill f;
  TVzMeshData d;
  d.Geoms = {Geom(f, 2, 1, 0, 0), Geom(f, 3, 1, 0, 0)};
  d.GeomCount = 2;
  d.Skins = {Skin(f, 1, 3, 1)};
  d.SkinCount = 1;
  const TBytes bytes = Written(d);
  ExpectSame(Read(bytes), d);
  // Header 28, two geometry headers of 24, five vertices of 52 and two faces of 10 put the skin's
  // GeomID at byte 356.
  const std::size_t geomID = 4 + 24 + 2 * 24 + 5 * 52 + 2 * 10;
  // -1, one past the last geometry, and INT32_MAX all name no geometry read so far.
  for (const std::int32_t id : {-1, 2, 0x7FFFFFFF}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(Read(Patched(bytes, geomID, id)), EVzReadError);
  }
}

TEST(MeshVzMO, WriterRefusesRecordsWhoseCountsDisagree) {
  const std::vector<std::pair<const char*, std::function<void(TVzMeshData&)>>> faults = {
      {"NodeCount", [](TVzMeshData& d) { d.NodeCount++; }},
      {"VCount", [](TVzMeshData& d) { d.Geoms[0].VCount--; }},
      {"TCount", [](TVzMeshData& d) { d.Geoms[1].TCount = 2; }},
      {"skin vertices", [](TVzMeshData& d) { d.Skins[0].Vertices.pop_back(); }},
      {"skin geometry", [](TVzMeshData& d) { d.Skins[1].GeomID = 4; }},
      {"FrameCount", [](TVzMeshData& d) { d.Anims[0].FrameCount = 2; }},
      {"dependants", [](TVzMeshData& d) { d.RagDolls[1].Pelvis.DependantCount = 0; }},
  };
  for (const auto& [name, fault] : faults) {
    TVzMeshData d = FullRecord();
    fault(d);
    TVzMemoryStream stream;
    EXPECT_THROW(VzWriteMeshVzMO(d, stream), std::invalid_argument) << name;
    // Nothing reaches the stream, so the writer checks the whole record before the first byte.
    EXPECT_TRUE(stream.Bytes().empty()) << name;
  }
}
