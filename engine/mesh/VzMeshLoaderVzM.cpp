/*
 * Reads the VzM mesh format into the loader's intermediate record and exports it into the engine's
 * common mesh record. LoadStream checks the four-byte magic. ReadSections then finds each map
 * block, reads its item offsets, confirms the data block and reads each item at its offset through
 * TReader. TReader checks every count against the bytes left and charges all work to a budget of
 * four items per file byte. ExportMesh rejects a record whose counts differ from their arrays and
 * welds each geometry's face corners into shared vertices. It then lets the platform mesh add
 * tangent frames, converts the other sections and caps every vertex at four weights.
 */
#include "engine/mesh/VzMeshLoaderVzM.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

#include "engine/data/VzStream.h"
#include "platform/gpu/Mesh.h"

// Numbers are read by copying file bytes straight into ints and floats, which gives the right
// values only when native byte order is little-endian like the file's.
static_assert(std::endian::native == std::endian::little,
              "the file's numbers are copied as they lie");

namespace {

// The magic is compared byte for byte and case-sensitively in CanLoadStream and LoadStream, unlike
// block tags.
constexpr char kMagic[4] = {'V', 'z', 'M', ' '};
// This is the work allowance: a 1,000-byte file may cost up to 4,000 items.
constexpr std::int64_t kItemsPerByte = 4;
// Each block starts with a four-character tag and a 32-bit size counting the bytes after this
// header.
constexpr std::int64_t kBlockHeader = 8;
// Exported face indices are 16-bit, so welding stops before that range runs out.
constexpr std::int32_t kMaxWeldedVertices = 65535;

// Smallest encodings, for checking counts against the bytes left.
constexpr std::int64_t kIntSize = 4, kVec2Size = 8, kVec3Size = 12, kRgbSize = 3, kMatrixSize = 48;
// That is 32 bytes: three position indices, three colour indices, a smoothing group and a material
// index. Each texture channel adds three more ints (kFaceChannelSize).
constexpr std::int64_t kFaceBaseSize = 8 * kIntSize;  // positions, colours, group, material
constexpr std::int64_t kFaceChannelSize = 3 * kIntSize;
// This is a texture slot at its smallest: the enable byte, the terminator of an empty name, and a
// float amount.
constexpr std::int64_t kTextureSlotSize = 1 + 1 + 4;
// That is 62 bytes: a one-byte empty name, the two-sided byte, three colours, two floats, the
// emissive colour and its float, and six texture slots.
constexpr std::int64_t kChannelSize =
    1 + 1 + 3 * kRgbSize + 8 + kRgbSize + 4 + 6 * kTextureSlotSize;
constexpr std::int64_t kBoneSize = kIntSize + kMatrixSize;
constexpr std::int64_t kWeightSize = kIntSize + 4;
constexpr std::int64_t kDependantSize = kIntSize + kMatrixSize;
// That is 80 bytes: node, two corners, a matrix and a dependant count, with no dependants.
constexpr std::int64_t kRagdollObjectSize = kIntSize + 2 * kVec3Size + kMatrixSize + kIntSize;
// That is 264 bytes: node; head, neck and pelvis objects; and five list counts with empty lists.
constexpr std::int64_t kRagdollSize = kIntSize + 3 * kRagdollObjectSize + 5 * kIntSize;

[[noreturn]] void Damaged(const char* What) {
  // Every format failure ends in this exception, which the caller sees from LoadStream or
  // ExportMesh.
  throw EVzReadError(std::string("Mesh file damaged: ") + What);
}

// Only A to Z are folded, independent of locale, so block tags compare case-insensitively.
char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameTag(const char* A, const char* B) {
  for (int i = 0; i < 4; ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

// The file stores 12 floats as four rows of three. Each row gets a fourth entry of 0, and the last
// row gets 1, giving a full 4x4 matrix.
TVzMat MatrixFromRows(const float* F) {
  return {F[0], F[1], F[2], 0.0f, F[3], F[4],  F[5],  0.0f,
          F[6], F[7], F[8], 0.0f, F[9], F[10], F[11], 1.0f};
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------------

// Field reads of one file. Every count is checked before anything is allocated for it, and every
// item, string byte and map entry is charged to a budget of 4 per byte of file, so that offsets
// pointing many map entries at one item cannot multiply the work.
class TVzMeshLoaderVzM::TReader {
 public:
  // Size is the whole stream's size and Budget is the number of items the file may cost; both come
  // from LoadStream.
  TReader(TVzStream& Stream, std::int64_t Size, std::int64_t Budget)
      : m_Stream(Stream), m_Size(Size), m_Budget(Budget) {}

  std::int64_t Size() const { return m_Size; }
  void Seek(std::int64_t Pos) { m_Stream.SetPosition(Pos); }

  void Bytes(void* Out, std::int64_t Count) { m_Stream.ReadBuffer(Out, Count); }
  std::int32_t Int() { return Get<std::int32_t>(); }
  float Float() { return Get<float>(); }
  std::uint8_t Byte() { return Get<std::uint8_t>(); }
  bool Bool() { return Byte() != 0; }
  TVzVec2 Vec2() { return Get<TVzVec2>(); }
  TVzVec3 Vec3() { return Get<TVzVec3>(); }
  // The three bytes become red, green and blue in 0xAARRGGBB, with alpha forced to 255; for
  // example, bytes 10, 20, 30 give 0xFF0A141E.
  std::uint32_t Rgb() {
    std::uint8_t c[3];
    Bytes(c, 3);
    return 0xFF000000u | static_cast<std::uint32_t>(c[0]) << 16 |
           static_cast<std::uint32_t>(c[1]) << 8 | c[2];
  }
  TVzMat Matrix() {
    float f[12];
    Bytes(f, sizeof f);
    return MatrixFromRows(f);
  }
  std::string String();

  // Count is the number of items of at least MinItemSize bytes each that follow.
  void CheckCount(std::int32_t Count, std::int64_t MinItemSize) {
    NotNegative(Count);
    // Dividing keeps the test free of overflow: with 100 bytes left and 12-byte items, at most 8
    // items are accepted. A MinItemSize of 0 skips this test and only charges the budget.
    if (MinItemSize > 0 && Count > Left() / MinItemSize) Damaged("a count exceeds the file");
    // The budget is charged before the items are read, so a count alone uses up allowance in
    // proportion to its size.
    Charge(Count);
  }
  static void NotNegative(std::int32_t Count) {
    if (Count < 0) Damaged("negative count");
  }
  void Charge(std::int64_t Items) {
    m_Budget -= Items;
    if (m_Budget < 0) Damaged("items read over and over");
  }

  template <class T>
  void Array(std::vector<T>& Out, std::int64_t Count) {
    static_assert(std::is_trivially_copyable_v<T>);
    // Every caller checks the count beforehand, so this resize is bounded by the bytes left in the
    // file.
    Out.resize(static_cast<std::size_t>(Count));
    Bytes(Out.data(), static_cast<std::int64_t>(Count) * static_cast<std::int64_t>(sizeof(T)));
  }

  void Node(TVzMeshNodeVzM& Out);
  void Geom(TVzGeomVzM& Out);
  void Anim(TVzAnimVzM& Out);
  void Skin(TVzSkinVzM& Out, const std::vector<TVzGeomVzM>& Geoms);
  void Material(TVzMaterialVzM& Out);
  void Light(TVzLightVzM& Out);
  void Ragdolls(TVzMeshDataVzM& Out);

 private:
  template <class T>
  T Get() {
    T value;
    Bytes(&value, sizeof value);
    return value;
  }
  // These are the bytes between the stream position and the end, so counts are checked against
  // what remains, not the whole file.
  std::int64_t Left() { return m_Size - m_Stream.Position(); }
  void Texture(bool& Enable, std::string& Map, float& Amount) {
    Enable = Bool();
    Map = String();
    Amount = Float();
  }
  void RagdollObject(TVzRagdollObject& Out);
  void RagdollList(std::int32_t& Count, std::vector<TVzRagdollObject>& Out);

  TVzStream& m_Stream;
  std::int64_t m_Size;
  std::int64_t m_Budget;
};

// Reads a zero-terminated string in chunks of 64 bytes rather than one byte at a time.
std::string TVzMeshLoaderVzM::TReader::String() {
  std::string text;
  char chunk[64];
  for (;;) {
    // Reaching the end of the stream before a terminator means the string runs past the file.
    const std::int64_t got = m_Stream.Read(chunk, sizeof chunk);
    if (got <= 0) throw EVzReadError("Stream read error");
    const auto* end =
        static_cast<const char*>(std::memchr(chunk, 0, static_cast<std::size_t>(got)));
    if (end == nullptr) {
      // Each byte of a long string costs one unit of budget, so strings cannot outgrow the file's
      // allowance.
      Charge(got);
      text.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    // For example, if 64 bytes are read with the zero at index 9, used is 10, the 9 text bytes are
    // kept, and the stream moves back 54 bytes.
    const std::int64_t used = end - chunk + 1;
    Charge(used);
    text.append(chunk, static_cast<std::size_t>(used - 1));
    // This leaves the stream just after the terminator; without it, the next field would start up
    // to 63 bytes too late.
    m_Stream.Seek(used - got, TVzSeekOrigin::soCurrent);
    return text;
  }
}

void TVzMeshLoaderVzM::TReader::Node(TVzMeshNodeVzM& Out) {
  Out.OwnerID = Int();
  Out.Name = String();
  Out.Transform = Matrix();
}

// Header counts come first, then vertices, colours, texture channels, the material list and faces,
// in that order. Each array's count is checked just before it is read.
void TVzMeshLoaderVzM::TReader::Geom(TVzGeomVzM& Out) {
  Out.NodeID = Int();
  Out.VCount = Int();
  Out.CCount = Int();
  Out.FCount = Int();
  Out.MCount = Int();
  Out.TCount = Int();

  CheckCount(Out.VCount, kVec3Size);
  Array(Out.Vertices, Out.VCount);

  CheckCount(Out.CCount, kRgbSize);
  std::vector<std::uint8_t> rgb;
  // Colours are read as one run of three bytes each, then repacked, with the three bytes passed to
  // TVzColor last first.
  Array(rgb, std::int64_t{Out.CCount} * 3);
  Out.Colors.resize(static_cast<std::size_t>(Out.CCount));
  for (std::size_t i = 0; i < Out.Colors.size(); ++i)
    Out.Colors[i] = TVzColor{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0xFF};

  // Each texture channel carries at least its own coordinate count, hence the 4-byte minimum.
  CheckCount(Out.TCount, kIntSize);
  Out.TexChannels.reserve(static_cast<std::size_t>(Out.TCount));
  for (std::int32_t k = 0; k < Out.TCount; ++k) {
    TVzTexChannelVzM& channel = Out.TexChannels.emplace_back();
    channel.TVCount = Int();
    CheckCount(channel.TVCount, kVec2Size);
    Array(channel.TexCoords, channel.TVCount);
  }

  CheckCount(Out.MCount, kIntSize);
  Array(Out.Materials, Out.MCount);

  // Face size grows with the channel count: with one texture channel a face is 32 + 12 = 44 bytes,
  // read as 11 ints.
  const std::int64_t faceSize = kFaceBaseSize + kFaceChannelSize * Out.TCount;
  CheckCount(Out.FCount, faceSize);
  std::vector<std::int32_t> ints;
  // All faces are read in one run, then split per face into three positions, three colours, three
  // indices per texture channel, the smoothing group and the material.
  Array(ints, Out.FCount * (faceSize / kIntSize));
  Out.Faces.resize(static_cast<std::size_t>(Out.FCount));
  const std::int32_t* at = ints.data();
  for (TVzFaceVzM& face : Out.Faces) {
    std::copy_n(at, 3, face.Vertices);
    std::copy_n(at + 3, 3, face.Colors);
    at += 6;
    face.TexChannels.resize(static_cast<std::size_t>(Out.TCount));
    for (auto& corners : face.TexChannels) {
      std::copy_n(at, 3, corners.begin());
      at += 3;
    }
    face.SmoothGroup = at[0];
    face.Material = at[1];
    at += 2;
  }
}

// FrameCount's sign is checked before it multiplies a size, and the node count's minimum size
// includes all of each node's frames.
void TVzMeshLoaderVzM::TReader::Anim(TVzAnimVzM& Out) {
  Out.Name = String();
  Out.FrameCount = Int();
  NotNegative(Out.FrameCount);
  Out.FrameRate = Int();
  Out.AnimNodeCount = Int();
  // With 10 frames a node needs at least 4 + 480 bytes, so a large frame count shrinks the number
  // of nodes allowed.
  CheckCount(Out.AnimNodeCount, kIntSize + kMatrixSize * Out.FrameCount);
  Out.AnimNodes.reserve(static_cast<std::size_t>(Out.AnimNodeCount));
  std::vector<float> floats;
  for (std::int32_t i = 0; i < Out.AnimNodeCount; ++i) {
    TVzAnimNodeVzM& node = Out.AnimNodes.emplace_back();
    node.NodeID = Int();
    // The frames are charged again for each node, so every node's matrices cost their own share of
    // the budget.
    CheckCount(Out.FrameCount, kMatrixSize);
    Array(floats, std::int64_t{Out.FrameCount} * 12);
    node.Frames.resize(static_cast<std::size_t>(Out.FrameCount));
    // Frame f takes floats 12f to 12f + 11 of the shared buffer, which is reused for every node.
    for (std::size_t f = 0; f < node.Frames.size(); ++f)
      node.Frames[f] = MatrixFromRows(&floats[12 * f]);
  }
}

// This needs the geometries already read, which is why ReadSections reads skins only after
// geometry.
void TVzMeshLoaderVzM::TReader::Skin(TVzSkinVzM& Out, const std::vector<TVzGeomVzM>& Geoms) {
  Out.GeomID = Int();
  Out.BoneCount = Int();
  CheckCount(Out.BoneCount, kBoneSize);
  Out.Bones.resize(static_cast<std::size_t>(Out.BoneCount));
  for (TVzMeshDataBone& bone : Out.Bones) {
    bone.NodeID = Int();
    bone.Bind = Matrix();
  }
  // One weight list per position of the skinned geometry: without it the lists cannot be counted.
  if (Out.GeomID < 0 || static_cast<std::size_t>(Out.GeomID) >= Geoms.size())
    Damaged("skin of no geometry");
  const std::int32_t positions = Geoms[static_cast<std::size_t>(Out.GeomID)].VCount;
  // Every weight list needs at least its own 4-byte count, so the position count is checked
  // against that.
  CheckCount(positions, kIntSize);
  Out.Vertices.reserve(static_cast<std::size_t>(positions));
  for (std::int32_t v = 0; v < positions; ++v) {
    TVzMeshDataWeightList& list = Out.Vertices.emplace_back();
    list.WeightCount = Int();
    CheckCount(list.WeightCount, kWeightSize);
    // Bone indices are not checked here; ExportSkin checks them against the skin's bones.
    list.Weights.resize(static_cast<std::size_t>(list.WeightCount));
    for (TVzMeshDataWeight& weight : list.Weights) {
      weight.BoneID = Int();
      weight.Weight = Float();
    }
  }
}

// The minimum channel size counts a one-byte empty name for each string. So the channel count is
// bounded by the bytes left, whatever the names' lengths.
void TVzMeshLoaderVzM::TReader::Material(TVzMaterialVzM& Out) {
  Out.ChannelCount = Int();
  CheckCount(Out.ChannelCount, kChannelSize);
  Out.Channels.reserve(static_cast<std::size_t>(Out.ChannelCount));
  for (std::int32_t i = 0; i < Out.ChannelCount; ++i) {
    TVzMaterialChannelVzM& c = Out.Channels.emplace_back();
    c.Name = String();
    c.TwoSided = Bool();
    c.AmbientColor = Rgb();
    c.DiffuseColor = Rgb();
    c.SpecularColor = Rgb();
    c.SpecularColorAmount = Float();
    c.SpecularPower = Float();
    c.EmmissiveColor = Rgb();
    c.EmmissiveColorAmount = Float();
    // The slots come in the order ambient, diffuse, specular, opacity, illumination, bump.
    // ExportChannel turns the last two into the light and normal maps.
    Texture(c.AmbientMapEnable, c.AmbientMap, c.AmbientMapAmount);
    Texture(c.DiffuseMapEnable, c.DiffuseMap, c.DiffuseMapAmount);
    Texture(c.SpecularMapEnable, c.SpecularMap, c.SpecularMapAmount);
    Texture(c.OpacityMapEnable, c.OpacityMap, c.OpacityMapAmount);
    Texture(c.IlluminationMapEnable, c.IlluminationMap, c.IlluminationMapAmount);
    Texture(c.BumpMapEnable, c.BumpMap, c.BumpMapAmount);
  }
}

// This is a fixed-size record with no counts, so there is nothing to check against the file.
void TVzMeshLoaderVzM::TReader::Light(TVzLightVzM& Out) {
  Out.NodeID = Int();
  Out.LightType = Byte();
  Out.Enabled = Bool();
  Out.Color = Rgb();
  Out.AttStart = Float();
  Out.AttEnd = Float();
  Out.SpotInner = Float();
  Out.SpotOutter = Float();
  Out.WidthInner = Float();
  Out.WidthOutter = Float();
  Out.HeightInner = Float();
  Out.HeightOutter = Float();
}

// Dependants are checked against 52 bytes each: a node index and a matrix.
void TVzMeshLoaderVzM::TReader::RagdollObject(TVzRagdollObject& Out) {
  Out.NodeID = Int();
  Out.MinV = Vec3();
  Out.MaxV = Vec3();
  Out.Transform = Matrix();
  Out.DependantCount = Int();
  CheckCount(Out.DependantCount, kDependantSize);
  Out.Dependants.resize(static_cast<std::size_t>(Out.DependantCount));
  for (TVzRagdollDependant& dependant : Out.Dependants) {
    dependant.NodeID = Int();
    dependant.Offset = Matrix();
  }
}

// Reads one of the five limb lists: its count, then that many objects, each with its own
// dependants.
void TVzMeshLoaderVzM::TReader::RagdollList(std::int32_t& Count,
                                            std::vector<TVzRagdollObject>& Out) {
  Count = Int();
  CheckCount(Count, kRagdollObjectSize);
  Out.reserve(static_cast<std::size_t>(Count));
  for (std::int32_t i = 0; i < Count; ++i) RagdollObject(Out.emplace_back());
}

void TVzMeshLoaderVzM::TReader::Ragdolls(TVzMeshDataVzM& Out) {
  Out.RagDollCount = Int();
  CheckCount(Out.RagDollCount, kRagdollSize);
  Out.RagDolls.reserve(static_cast<std::size_t>(Out.RagDollCount));
  for (std::int32_t i = 0; i < Out.RagDollCount; ++i) {
    TVzMeshDataRagdoll& r = Out.RagDolls.emplace_back();
    r.NodeID = Int();
    RagdollObject(r.Head);
    RagdollObject(r.Neck);
    RagdollObject(r.Pelvis);
    RagdollList(r.BodyNodeCount, r.BodyNodes);
    RagdollList(r.ArmRNodeCount, r.ArmRNodes);
    RagdollList(r.ArmLNodeCount, r.ArmLNodes);
    RagdollList(r.LegRNodeCount, r.LegRNodes);
    RagdollList(r.LegLNodeCount, r.LegLNodes);
  }
}

// Reads up to four bytes, accepting partial reads, and returns the stream to its starting
// position, as the base class requires. A stream shorter than four bytes is not recognised.
bool TVzMeshLoaderVzM::CanLoadStream(TVzStream& Stream) {
  const std::int64_t start = Stream.Position();
  char magic[4];
  std::int64_t got = 0;
  while (got < 4) {
    const std::int64_t n = Stream.Read(magic + got, 4 - got);
    if (n <= 0) break;
    got += n;
  }
  // The position is restored before comparing, so no outcome leaves the stream moved.
  Stream.SetPosition(start);
  return got == 4 && std::memcmp(magic, kMagic, 4) == 0;
}

void TVzMeshLoaderVzM::LoadStream(TVzStream& Stream) {
  // State from an earlier load is dropped first, so a stream without the magic exports an empty
  // mesh.
  m_MeshData = TVzMeshDataVzM();
  m_WorkLimit = 0;
  char magic[4];
  Stream.ReadBuffer(magic, 4);
  // A mismatched magic returns quietly with empty data and no budget, and ExportMesh then yields
  // an empty record rather than failing.
  if (std::memcmp(magic, kMagic, 4) != 0) return;

  // Clears m_Stream on every exit, including a thrown read error, so FindBlock never keeps a
  // pointer to a stream from an earlier call.
  struct TStreamScope {
    TVzStream*& Slot;
    ~TStreamScope() { Slot = nullptr; }
  } scope{m_Stream};
  m_Stream = &Stream;
  // This is the position after the magic, where block searches start. Item offsets, by contrast,
  // are positions in the stream itself.
  m_InitPos = Stream.Position();
  const std::int64_t size = Stream.Size();
  // Reading and export each get this allowance: a 2,000-byte file may cost up to 8,000 items in
  // each.
  m_WorkLimit = kItemsPerByte * size;
  TReader reader(Stream, size, m_WorkLimit);
  ReadSections(reader);
}

// A tail too short to hold more than a block header ends the blocks, so padded files load. A
// block that runs past the end of the file means it was cut short. One of negative size cannot
// be skipped, but its items are read at the offsets of its map, so it is found when searched.
bool TVzMeshLoaderVzM::FindBlock(const char* Tag) {
  // Each search rescans from the first block, so blocks may come in any order and a tag can be
  // found more than once.
  const std::int64_t size = m_Stream->Size();
  std::int64_t pos = m_InitPos;
  for (;;) {
    const std::int64_t left = size - pos;
    if (left <= kBlockHeader) return false;
    // Reading the header leaves the stream just after it, where the caller then reads the block's
    // contents.
    m_Stream->SetPosition(pos);
    char tag[4];
    std::int32_t blockSize;
    m_Stream->ReadBuffer(tag, 4);
    m_Stream->ReadBuffer(&blockSize, 4);
    // The size is compared with the bytes after the header: with 100 bytes left, any size above 92
    // is rejected.
    if (blockSize > left - kBlockHeader) Damaged("a block runs past the end");
    if (SameTag(tag, Tag)) return true;
    if (blockSize < 0) Damaged("a block of negative size");
    pos += kBlockHeader + blockSize;
  }
}

// The map block holds an item count and that many offsets. The data block is only looked up to
// confirm it exists, and each item is read at its own offset.
template <class TItem, class TReadItem>
void TVzMeshLoaderVzM::ReadMapSection(TReader& Reader, const char* DataTag, std::int32_t& Count,
                                      std::vector<TItem>& Items, TReadItem ReadItem) {
  // Reads from where FindBlock of the map tag left the stream, just after that block's header, so
  // this must follow that search directly.
  Count = Reader.Int();
  Reader.CheckCount(Count, kIntSize);
  std::vector<std::int32_t> offsets;
  Reader.Array(offsets, Count);
  if (!FindBlock(DataTag)) {
    // Without a data block each item stays default, which keeps the count and the array equal.
    Items.assign(static_cast<std::size_t>(Count), TItem());
    return;
  }
  Items.reserve(static_cast<std::size_t>(Count));
  for (const std::int32_t offset : offsets) {
    // Only the item's start is checked against the stream size; its fields are then read through
    // the same counted reader.
    if (offset < 0 || offset >= Reader.Size()) Damaged("an item offset outside the file");
    // Each offset costs one unit even when several name the same place, which bounds repeated
    // reads of one item.
    Reader.Charge(1);
    Reader.Seek(offset);
    ReadItem(Items.emplace_back());
  }
}

void TVzMeshLoaderVzM::ReadSections(TReader& Reader) {
  TVzMeshDataVzM& d = m_MeshData;
  // A file without a node map yields nothing at all, not even materials.
  if (!FindBlock("NMAP")) return;
  ReadMapSection(Reader, "NDAT", d.NodeCount, d.Nodes,
                 [&](TVzMeshNodeVzM& Item) { Reader.Node(Item); });
  // Animations are stored beside the geometry.
  if (FindBlock("AMAP"))
    ReadMapSection(Reader, "GDAT", d.AnimCount, d.Anims,
                   [&](TVzAnimVzM& Item) { Reader.Anim(Item); });
  if (FindBlock("GMAP")) {
    ReadMapSection(Reader, "GDAT", d.GeomCount, d.Geoms,
                   [&](TVzGeomVzM& Item) { Reader.Geom(Item); });
    // Skins are read inside the geometry branch because Skin looks up the geometries just read.
    if (FindBlock("SMAP"))
      ReadMapSection(Reader, "SDAT", d.SkinCount, d.Skins,
                     [&](TVzSkinVzM& Item) { Reader.Skin(Item, d.Geoms); });
  }
  if (FindBlock("MMAP"))
    ReadMapSection(Reader, "MDAT", d.MaterialCount, d.Materials,
                   [&](TVzMaterialVzM& Item) { Reader.Material(Item); });
  if (FindBlock("LMAP"))
    ReadMapSection(Reader, "LDAT", d.LightCount, d.Lights,
                   [&](TVzLightVzM& Item) { Reader.Light(Item); });
  // Ragdolls have no map; their data follows the RGDL header directly.
  if (FindBlock("RGDL")) Reader.Ragdolls(d);
}

// ---- Export -------------------------------------------------------------------------------------

namespace {

// Counts items produced against the same allowance as reading, so that many skins of one large
// geometry, or one long weight list shared by many welded vertices, cannot multiply the output.
class TExportBudget {
 public:
  // Starts with the same number of items as the reader's budget, but is spent separately.
  explicit TExportBudget(std::int64_t Items) : m_Left(Items) {}
  void Charge(std::int64_t Items) {
    m_Left -= Items;
    if (m_Left < 0) Damaged("export larger than the file allows");
  }

 private:
  std::int64_t m_Left;
};

// Every rejection of an inconsistent record shares this one message.
void Require(bool Whole) {
  if (!Whole) Damaged("the record is not a whole file");
}

template <class T>
bool Sized(std::int32_t Count, const std::vector<T>& Items) {
  return Count >= 0 && static_cast<std::size_t>(Count) == Items.size();
}

void RequireWhole(const TVzRagdollObject& O) { Require(Sized(O.DependantCount, O.Dependants)); }

void RequireWhole(std::int32_t Count, const std::vector<TVzRagdollObject>& List) {
  Require(Sized(Count, List));
  for (const TVzRagdollObject& o : List) RequireWhole(o);
}

// Counts that differ from their arrays are left by a load that failed part way.
void RequireWhole(const TVzMeshDataVzM& D) {
  // Every count in the record must match its array before export begins, down to each face's
  // channels and each weight list.
  Require(Sized(D.NodeCount, D.Nodes) && Sized(D.GeomCount, D.Geoms) &&
          Sized(D.AnimCount, D.Anims) && Sized(D.SkinCount, D.Skins) &&
          Sized(D.MaterialCount, D.Materials) && Sized(D.LightCount, D.Lights) &&
          Sized(D.RagDollCount, D.RagDolls));
  for (const TVzGeomVzM& g : D.Geoms) {
    Require(Sized(g.VCount, g.Vertices) && Sized(g.CCount, g.Colors) &&
            Sized(g.TCount, g.TexChannels) && Sized(g.MCount, g.Materials) &&
            Sized(g.FCount, g.Faces));
    for (const TVzTexChannelVzM& c : g.TexChannels) Require(Sized(c.TVCount, c.TexCoords));
    // CheckFace and Weld index each face's channels by the geometry's channel count, so every face
    // must carry exactly TCount.
    for (const TVzFaceVzM& f : g.Faces) Require(Sized(g.TCount, f.TexChannels));
  }
  for (const TVzAnimVzM& a : D.Anims) {
    Require(Sized(a.AnimNodeCount, a.AnimNodes));
    for (const TVzAnimNodeVzM& n : a.AnimNodes) Require(Sized(a.FrameCount, n.Frames));
  }
  for (const TVzSkinVzM& s : D.Skins) {
    Require(Sized(s.BoneCount, s.Bones));
    for (const TVzMeshDataWeightList& l : s.Vertices) Require(Sized(l.WeightCount, l.Weights));
  }
  for (const TVzMaterialVzM& m : D.Materials) Require(Sized(m.ChannelCount, m.Channels));
  for (const TVzMeshDataRagdoll& r : D.RagDolls) {
    RequireWhole(r.Head);
    RequireWhole(r.Neck);
    RequireWhole(r.Pelvis);
    RequireWhole(r.BodyNodeCount, r.BodyNodes);
    RequireWhole(r.ArmRNodeCount, r.ArmRNodes);
    RequireWhole(r.ArmLNodeCount, r.ArmLNodes);
    RequireWhole(r.LegRNodeCount, r.LegRNodes);
    RequireWhole(r.LegLNodeCount, r.LegLNodes);
  }
}

bool InRange(std::int32_t Index, std::size_t Size) {
  return Index >= 0 && static_cast<std::size_t>(Index) < Size;
}

// The platform mesh's vertex: position, tangent, binormal, normal, texture coordinate 0, colour.
struct TMeshVertex {
  TVzVec3 Position, Tangent, Binormal, Normal;
  TVzVec2 TexCoord;
  std::uint32_t Color;
};
// 4 x 12 + 8 + 4 = 60 bytes. The declaration's offsets and the copies in and out of the vertex
// buffer depend on this layout.
static_assert(sizeof(TMeshVertex) == 60);

// The offsets 0, 12, 24, 36, 48 and 56 follow TMeshVertex's fields in order.
constexpr gpu::VertexElement kMeshDeclaration[] = {
    {0, 0, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
    {0, 12, gpu::DeclType::Float3, 0, gpu::DeclUsage::Tangent, 0},
    {0, 24, gpu::DeclType::Float3, 0, gpu::DeclUsage::Binormal, 0},
    {0, 36, gpu::DeclType::Float3, 0, gpu::DeclUsage::Normal, 0},
    {0, 48, gpu::DeclType::Float2, 0, gpu::DeclUsage::TexCoord, 0},
    {0, 56, gpu::DeclType::D3DColor, 0, gpu::DeclUsage::Color, 0},
    gpu::DeclEnd(),
};

// Corners welded into vertices by position, colour, texture coordinates and smoothing group.
// Normal groups and vertices are unique by their keys (a vertex is only made when none matches),
// so finding them through hash tables gives the same first match as searching the lists in order.
struct TWeld {
  // The summed face normal of one position within one smoothing group, normalised once all faces
  // are added.
  struct TNormalGroup {
    TVzVec3 Normal;
  };
  // A welded vertex: indices into the geometry's positions, its colours and Normals, plus the
  // previous vertex with the same key hash.
  struct TGroupVertex {
    std::int32_t PosID, ColID;
    std::uint32_t NormalID;
    std::uint32_t NextSameHash;
  };
  // Ends a hash chain and also means no vertex has been chosen yet.
  static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

  std::vector<TNormalGroup> Normals;
  std::vector<TGroupVertex> Vertices;
  // This is flat storage: vertex v's channel k is at v * channels + k.
  std::vector<std::int32_t> TexIDs;  // TCount per vertex
  // Holds three entries per face, in face order.
  std::vector<std::uint16_t> Indices;
};

// Combines two values into a 64-bit hash. Collisions do no harm, because Weld compares the fields
// before reusing a vertex.
std::uint64_t Mix(std::uint64_t H, std::uint64_t V) {
  H ^= V + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2);
  H ^= H >> 31;
  H *= 0xBF58476D1CE4E5B9ull;
  return H ^ (H >> 29);
}

// Every index a face uses must name an existing item before Weld dereferences it.
void CheckFace(const TVzGeomVzM& G, const TVzFaceVzM& F) {
  for (int c = 0; c < 3; ++c) {
    if (!InRange(F.Vertices[c], G.Vertices.size())) Damaged("a face names no position");
    // Without colours the faces' colour indices name nothing and are not used.
    if (!G.Colors.empty() && !InRange(F.Colors[c], G.Colors.size()))
      Damaged("a face names no colour");
    for (std::size_t k = 0; k < G.TexChannels.size(); ++k)
      if (!InRange(F.TexChannels[k][c], G.TexChannels[k].TexCoords.size()))
        Damaged("a face names no texture coordinate");
  }
  // A geometry without a material list accepts any material index.
  if (!G.Materials.empty() && !InRange(F.Material, G.Materials.size()))
    Damaged("a face names no material");
}

// For each corner, finds or creates the normal group for its position and smoothing group, and
// adds the face normal to it. It then reuses a vertex with the same group, colour and texture
// indices, or makes a new one.
TWeld Weld(const TVzGeomVzM& G) {
  TWeld w;
  const std::size_t channels = G.TexChannels.size();
  std::unordered_map<std::uint64_t, std::uint32_t>
      groupOf;  // (position, smoothing group) -> normal group
  std::unordered_map<std::uint64_t, std::uint32_t> vertexOf;  // key hash -> last vertex with it
  w.Indices.reserve(G.Faces.size() * 3);
  for (const TVzFaceVzM& f : G.Faces) {
    CheckFace(G, f);
    // The face normal comes from the cross product of two edges. It is normalised so each face
    // weighs equally in a group's sum, whatever its area.
    const TVzVec3& p0 = G.Vertices[static_cast<std::size_t>(f.Vertices[0])];
    TVzVec3 e1, e2, n;
    VzVec3Subtract(e1, G.Vertices[static_cast<std::size_t>(f.Vertices[1])], p0);
    VzVec3Subtract(e2, G.Vertices[static_cast<std::size_t>(f.Vertices[2])], p0);
    VzVec3Cross(n, e1, e2);
    VzVec3Normalize(n, n);

    for (int c = 0; c < 3; ++c) {
      // The position goes in the upper 32 bits and the smoothing group in the lower, so two
      // corners share a normal only when both match.
      const std::uint64_t groupKey =
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(f.Vertices[c])) << 32 |
          static_cast<std::uint32_t>(f.SmoothGroup);
      const auto [groupIt, freshGroup] =
          groupOf.try_emplace(groupKey, static_cast<std::uint32_t>(w.Normals.size()));
      const std::uint32_t group = groupIt->second;
      // The first corner of a group stores the face normal; later corners add theirs.
      if (freshGroup)
        w.Normals.push_back({n});
      else
        VzVec3Add(w.Normals[group].Normal, w.Normals[group].Normal, n);

      // Hashes the group, the colour and every channel's texture index; the position is implied by
      // the group.
      std::uint64_t hash = Mix(group, static_cast<std::uint32_t>(f.Colors[c]));
      for (std::size_t k = 0; k < channels; ++k)
        hash = Mix(hash, static_cast<std::uint32_t>(f.TexChannels[k][c]));
      // The entry holds the newest vertex with this hash. Vertices point back through
      // NextSameHash, so the walk below visits them newest first.
      const auto vertexIt = vertexOf.try_emplace(hash, TWeld::kEnd).first;
      std::uint32_t vertex = TWeld::kEnd;
      // A new normal group always gets a new vertex.
      for (std::uint32_t v = freshGroup ? TWeld::kEnd : vertexIt->second; v != TWeld::kEnd;
           v = w.Vertices[v].NextSameHash) {
        // Fields are compared rather than hashes, so two different keys that hash alike stay
        // separate vertices.
        bool same = w.Vertices[v].NormalID == group && w.Vertices[v].ColID == f.Colors[c];
        for (std::size_t k = 0; same && k < channels; ++k)
          same = w.TexIDs[v * channels + k] == f.TexChannels[k][c];
        if (same) {
          vertex = v;
          break;
        }
      }
      if (vertex == TWeld::kEnd) {
        // At most 65,535 vertices are made, so every index fits the 16-bit face indices.
        if (w.Vertices.size() >= static_cast<std::size_t>(kMaxWeldedVertices))
          Damaged("a geometry welds into more than 65,535 vertices");
        vertex = static_cast<std::uint32_t>(w.Vertices.size());
        // The new vertex links to the chain's old head before the head is replaced by it.
        w.Vertices.push_back({f.Vertices[c], f.Colors[c], group, vertexIt->second});
        for (std::size_t k = 0; k < channels; ++k) w.TexIDs.push_back(f.TexChannels[k][c]);
        vertexIt->second = vertex;
      }
      w.Indices.push_back(static_cast<std::uint16_t>(vertex));
    }
  }
  // Normalising the sums gives each vertex the direction of its group's combined face normals.
  for (TWeld::TNormalGroup& g : w.Normals) VzVec3Normalize(g.Normal, g.Normal);
  return w;
}

// The welded vertices in a platform mesh, with tangent frames when they can be computed; Remap
// says which welded vertex each of its vertices came from.
std::unique_ptr<gpu::Mesh> TangentMesh(const TVzGeomVzM& G, const TWeld& W,
                                       std::vector<std::uint32_t>& Remap) {
  const auto vertexCount = static_cast<std::uint32_t>(W.Vertices.size());
  // One face per file face and one vertex per welded vertex, in system memory with the declared
  // layout.
  std::unique_ptr<gpu::Mesh> mesh =
      gpu::Mesh::Create(static_cast<std::uint32_t>(G.Faces.size()), vertexCount,
                        gpu::meshflags::SystemMem, kMeshDeclaration);
  // A null result from Create ends the load.
  if (!mesh) Damaged("a geometry too large for a mesh");
  std::span<std::uint8_t> bytes = mesh->Vertices();
  const std::size_t channels = G.TexChannels.size();
  for (std::uint32_t j = 0; j < vertexCount; ++j) {
    const TWeld::TGroupVertex& gv = W.Vertices[j];
    TMeshVertex v{};
    v.Position = G.Vertices[static_cast<std::size_t>(gv.PosID)];
    v.Normal = W.Normals[gv.NormalID].Normal;
    // Only channel 0 reaches the platform mesh; ExportGeom restores every channel through Remap.
    if (channels > 0) {
      v.TexCoord = G.TexChannels[0].TexCoords[static_cast<std::size_t>(W.TexIDs[j * channels])];
    } else {
      // Without texture channels each vertex gets a distinct coordinate on the diagonal: with 4
      // vertices, vertex 1 gets (0.25, 0.25).
      const float t = static_cast<float>(j) / static_cast<float>(vertexCount);
      v.TexCoord = {t, t};
    }
    // A geometry without colours gives opaque white.
    v.Color = G.Colors.empty() ? 0xFFFFFFFFu : G.Colors[static_cast<std::size_t>(gv.ColID)].ARGB();
    std::memcpy(bytes.data() + std::size_t{j} * sizeof v, &v, sizeof v);
  }
  // The welded indices go in unchanged, face by face.
  std::ranges::copy(W.Indices, mesh->Indices16().begin());

  std::vector<std::uint32_t> adjacency;
  // If adjacency fails, an empty list is used instead of ending the load.
  if (gpu::Failed(mesh->GenerateAdjacency(1e-7f, adjacency))) adjacency.clear();
  gpu::TangentFrameParams params;
  params.partialEdgeThreshold = 0.01f;
  params.singularPointThreshold = 0.25f;
  params.normalEdgeThreshold = 0.01f;
  std::unique_ptr<gpu::Mesh> framed;
  std::vector<std::uint32_t> remap;
  // The framed mesh is accepted only when every output vertex maps to a welded vertex that exists,
  // because ExportGeom indexes welded data through Remap.
  if (gpu::Succeeded(gpu::ComputeTangentFrame(*mesh, params, adjacency, framed, remap)) && framed &&
      remap.size() == framed->NumVertices() &&
      std::ranges::all_of(remap, [&](std::uint32_t r) { return r < vertexCount; })) {
    Remap = std::move(remap);
    return framed;
  }
  // The welded vertices stay, without tangent frames.
  Remap.resize(vertexCount);
  // This is the identity mapping: output vertex j is welded vertex j.
  for (std::uint32_t j = 0; j < vertexCount; ++j) Remap[j] = j;
  return mesh;
}

// Fills Out from G; Sources gets, for each output vertex, the file position it came from.
void ExportGeom(const TVzGeomVzM& G, TVzMeshDataGeom& Out, std::vector<std::int32_t>& Sources,
                TExportBudget& Budget) {
  Out.NodeID = G.NodeID;
  Out.SkinID = -1;
  Out.FCount = G.FCount;
  Out.TCount = G.TCount;
  Out.MCount = G.MCount;
  Out.Materials = G.Materials;
  // A geometry without faces exports no vertices: VCount stays 0 and Sources stays empty, so its
  // skin exports no weight lists.
  if (G.Faces.empty()) return;

  const TWeld weld = Weld(G);
  std::vector<std::uint32_t> remap;
  const std::unique_ptr<gpu::Mesh> mesh = TangentMesh(G, weld, remap);

  const std::size_t channels = G.TexChannels.size();
  // This count is taken after tangent computation, which can differ from the welded count.
  const std::uint32_t vertexCount = mesh->NumVertices();
  // For example, 100 vertices with 2 texture channels cost 300 items.
  Budget.Charge(static_cast<std::int64_t>(vertexCount) * static_cast<std::int64_t>(1 + channels));
  Out.VCount = static_cast<std::int32_t>(vertexCount);
  Out.Vertices.resize(vertexCount);
  Sources.resize(vertexCount);
  std::span<const std::uint8_t> bytes = std::as_const(*mesh).Vertices();
  for (std::uint32_t j = 0; j < vertexCount; ++j) {
    TMeshVertex v;
    std::memcpy(&v, bytes.data() + std::size_t{j} * sizeof v, sizeof v);
    TVzMeshDataVertex& o = Out.Vertices[j];
    o.Position = v.Position;
    o.Tangent = v.Tangent;
    o.Binormal = v.Binormal;
    o.Normal = v.Normal;
    o.Color = v.Color;
    // Maps the platform vertex back to its welded vertex, which gives all texture channels and the
    // original position index.
    const std::uint32_t from = remap[j];
    o.TexCoords.resize(channels);
    for (std::size_t k = 0; k < channels; ++k)
      o.TexCoords[k] =
          G.TexChannels[k].TexCoords[static_cast<std::size_t>(weld.TexIDs[from * channels + k])];
    // Lets ExportSkin fetch the weight list of the file position each output vertex came from.
    Sources[j] = weld.Vertices[from].PosID;
  }
  Out.Faces.resize(G.Faces.size());
  for (std::size_t f = 0; f < G.Faces.size(); ++f) {
    // Indices come from the platform mesh, since tangent computation may renumber vertices.
    for (std::uint32_t c = 0; c < 3; ++c)
      Out.Faces[f].Indices[c] =
          static_cast<std::uint16_t>(mesh->Index(static_cast<std::uint32_t>(f), c));
    // The material index stays as in the file, naming a slot in this geometry's Materials.
    Out.Faces[f].MaterialID = G.Faces[f].Material;
  }
}

// Gives each exported vertex of the skinned geometry a copy of the weight list of the file
// position it came from. A position split into several vertices gets one copy for each.
void ExportSkin(const TVzSkinVzM& S, std::int32_t SkinID, std::vector<TVzMeshDataGeom>& Geoms,
                const std::vector<std::vector<std::int32_t>>& Sources, TVzMeshDataSkin& Out,
                TExportBudget& Budget) {
  if (!InRange(S.GeomID, Geoms.size())) Damaged("skin of no geometry");
  const auto geom = static_cast<std::size_t>(S.GeomID);
  // Marks the geometry as skinned; a later skin of the same geometry replaces this ID.
  Geoms[geom].SkinID = SkinID;
  Out.GeomID = S.GeomID;
  Out.BoneCount = S.BoneCount;
  Out.Bones = S.Bones;
  Out.Vertices.reserve(Sources[geom].size());
  for (const std::int32_t position : Sources[geom]) {
    // Positions index the skin's own weight lists, of which the file holds one per geometry
    // position.
    if (!InRange(position, S.Vertices.size())) Damaged("a skin lacks the weights of a position");
    const TVzMeshDataWeightList& list = S.Vertices[static_cast<std::size_t>(position)];
    // Charged per copy, so a long list shared by many split vertices costs budget each time it is
    // copied.
    Budget.Charge(1 + static_cast<std::int64_t>(list.Weights.size()));
    for (const TVzMeshDataWeight& w : list.Weights)
      if (!InRange(w.BoneID, S.Bones.size())) Damaged("a weight names no bone");
    Out.Vertices.push_back(list);
    // Keeps the largest weight count among the copied lists.
    Out.MaxWeights = std::max(Out.MaxWeights, list.WeightCount);
  }
}

void ExportAnim(const TVzAnimVzM& A, TVzMeshDataAnim& Out, TExportBudget& Budget) {
  Out.Name = A.Name;
  Out.FrameRate = A.FrameRate;
  Out.FrameCount = A.FrameCount;
  Out.NodeCount = A.AnimNodeCount;
  Out.Nodes.resize(A.AnimNodes.size());
  for (std::size_t i = 0; i < A.AnimNodes.size(); ++i) {
    const TVzAnimNodeVzM& node = A.AnimNodes[i];
    // Each node costs one item per frame.
    Budget.Charge(static_cast<std::int64_t>(node.Frames.size()));
    Out.Nodes[i].NodeID = node.NodeID;
    Out.Nodes[i].Frames.resize(node.Frames.size());
    for (std::size_t f = 0; f < node.Frames.size(); ++f) {
      TVzMeshDataKey& key = Out.Nodes[i].Frames[f];
      VzQuatIdentity(key.Rotation);  // kept when a scale is zero
      // Splits each frame matrix into scale, rotation quaternion and translation.
      VzMatDecompose(key.Scaling, key.Rotation, key.Translation, node.Frames[f]);
    }
  }
}

// Copies field by field: the file's illumination map becomes the light map and its bump map the
// normal map.
TVzMeshDataChannel ExportChannel(const TVzMaterialChannelVzM& C) {
  TVzMeshDataChannel o;
  o.Name = C.Name;
  o.TwoSided = C.TwoSided;
  o.AmbientColor = C.AmbientColor;
  o.DiffuseColor = C.DiffuseColor;
  o.SpecularColor = C.SpecularColor;
  o.SpecularColorAmount = C.SpecularColorAmount;
  o.SpecularPower = C.SpecularPower;
  o.EmmissiveColor = C.EmmissiveColor;
  o.EmmissiveColorAmount = C.EmmissiveColorAmount;
  o.AmbientMapEnable = C.AmbientMapEnable;
  o.AmbientMap = C.AmbientMap;
  o.AmbientMapAmount = C.AmbientMapAmount;
  o.DiffuseMapEnable = C.DiffuseMapEnable;
  o.DiffuseMap = C.DiffuseMap;
  o.DiffuseMapAmount = C.DiffuseMapAmount;
  o.SpecularMapEnable = C.SpecularMapEnable;
  o.SpecularMap = C.SpecularMap;
  o.SpecularMapAmount = C.SpecularMapAmount;
  o.OpacityMapEnable = C.OpacityMapEnable;
  o.OpacityMap = C.OpacityMap;
  o.OpacityMapAmount = C.OpacityMapAmount;
  o.LightMapEnable = C.IlluminationMapEnable;
  o.LightMap = C.IlluminationMap;
  o.LightMapAmount = C.IlluminationMapAmount;
  o.NormalMapEnable = C.BumpMapEnable;
  o.NormalMap = C.BumpMap;
  o.NormalMapAmount = C.BumpMapAmount;
  return o;
}

}  // namespace

void TVzMeshLoaderVzM::ExportMesh(gpu::Device*, TVzMeshData& MeshData) {
  // The record is emptied before any check, so a thrown error leaves the caller with an empty
  // record.
  VzEmptyMeshData(MeshData);
  const TVzMeshDataVzM& d = m_MeshData;
  // Throws when a load stopped part way and left counts unequal to their arrays.
  RequireWhole(d);
  TExportBudget budget(m_WorkLimit);
  // The result is built apart and moved into MeshData only at the end.
  TVzMeshData out;

  out.NodeCount = d.NodeCount;
  out.Nodes.reserve(d.Nodes.size());
  for (const TVzMeshNodeVzM& n : d.Nodes) out.Nodes.push_back({n.OwnerID, n.Name, n.Transform});

  out.GeomCount = d.GeomCount;
  out.Geoms.resize(d.Geoms.size());
  // Holds one list per geometry, filled by ExportGeom and read by ExportSkin, so geometries must
  // be exported before skins.
  std::vector<std::vector<std::int32_t>> sources(d.Geoms.size());
  for (std::size_t g = 0; g < d.Geoms.size(); ++g)
    ExportGeom(d.Geoms[g], out.Geoms[g], sources[g], budget);

  out.SkinCount = d.SkinCount;
  out.Skins.resize(d.Skins.size());
  for (std::size_t s = 0; s < d.Skins.size(); ++s)
    ExportSkin(d.Skins[s], static_cast<std::int32_t>(s), out.Geoms, sources, out.Skins[s], budget);

  out.AnimCount = d.AnimCount;
  out.Anims.resize(d.Anims.size());
  for (std::size_t a = 0; a < d.Anims.size(); ++a) ExportAnim(d.Anims[a], out.Anims[a], budget);

  out.MaterialCount = d.MaterialCount;
  out.Materials.resize(d.Materials.size());
  for (std::size_t m = 0; m < d.Materials.size(); ++m) {
    out.Materials[m].ChannelCount = d.Materials[m].ChannelCount;
    for (const TVzMaterialChannelVzM& c : d.Materials[m].Channels)
      out.Materials[m].Channels.push_back(ExportChannel(c));
  }

  out.RagDollCount = d.RagDollCount;
  // Ragdolls already use the common record's types and are copied whole.
  out.RagDolls = d.RagDolls;

  // Each vertex keeps its four largest weights, rescaled to sum 1.
  VzLimitMeshWeights(out, 4);
  MeshData = std::move(out);
}
