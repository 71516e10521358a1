// "VzM " mesh files from untrusted bytes: the whole input is the file. Loading may fail only with
// the read error; exporting what was read fails the same way (leaving the record empty) or gives a
// record whose counts, indices and weights are all in range.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"

namespace {

// Traps on a false condition, so a broken invariant ends the run as a crash that the fuzzer
// records.
void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

// The sign test comes first and short-circuits, so a count of -1 fails here instead of being cast
// to the largest size_t and compared.
template <class T>
bool Sized(std::int32_t Count, const std::vector<T>& Items) {
  return Count >= 0 && static_cast<std::size_t>(Count) == Items.size();
}

void CheckExported(const TVzMeshData& D) {
  Check(Sized(D.NodeCount, D.Nodes) && Sized(D.GeomCount, D.Geoms) && Sized(D.SkinCount, D.Skins) &&
        Sized(D.AnimCount, D.Anims) && Sized(D.MaterialCount, D.Materials) &&
        Sized(D.RagDollCount, D.RagDolls));
  for (const TVzMeshDataGeom& g : D.Geoms) {
    Check(Sized(g.VCount, g.Vertices) && Sized(g.FCount, g.Faces) && Sized(g.MCount, g.Materials));
    // Caps the vertex count at 65535, within reach of the 16-bit face indices that the next loops
    // check.
    Check(g.VCount <= 65535);
    for (const TVzMeshDataVertex& v : g.Vertices) Check(Sized(g.TCount, v.TexCoords));
    for (const TVzMeshDataFace& f : g.Faces)
      for (const std::uint16_t i : f.Indices) Check(i < g.Vertices.size());
    // Accepts -1 as well as any index into Skins.
    Check(g.SkinID >= -1 && g.SkinID < D.SkinCount);
  }
  for (const TVzMeshDataSkin& s : D.Skins) {
    Check(s.GeomID >= 0 && s.GeomID < D.GeomCount && Sized(s.BoneCount, s.Bones));
    // Indexing Geoms is safe only because the check above has already trapped on an out-of-range
    // GeomID.
    Check(s.Vertices.size() == D.Geoms[static_cast<std::size_t>(s.GeomID)].Vertices.size());
    for (const TVzMeshDataWeightList& l : s.Vertices) {
      // Each vertex has at most four weights, and never more than its skin's MaxWeights.
      Check(Sized(l.WeightCount, l.Weights) && l.WeightCount <= 4 && l.WeightCount <= s.MaxWeights);
      for (const TVzMeshDataWeight& w : l.Weights) Check(w.BoneID >= 0 && w.BoneID < s.BoneCount);
    }
  }
  for (const TVzMeshDataAnim& a : D.Anims) {
    Check(Sized(a.NodeCount, a.Nodes));
    for (const TVzMeshDataAnimNode& n : a.Nodes) Check(Sized(a.FrameCount, n.Frames));
  }
  for (const TVzMeshDataMaterial& m : D.Materials) Check(Sized(m.ChannelCount, m.Channels));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TVzMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  // The probe has to leave the stream at position 0, or LoadStream would start partway into the
  // file.
  const bool recognised = TVzMeshLoaderVzM::CanLoadStream(stream);
  Check(stream.Position() == 0);

  TVzMeshLoaderVzM loader;
  try {
    // A read error is swallowed here; what is checked is what the loader holds afterwards.
    loader.LoadStream(stream);
  } catch (const EVzReadError&) {
  }
  // Bytes that the probe refuses must leave the loader with no nodes.
  if (!recognised)
    Check(loader.GetMeshData()->NodeCount == 0 && loader.GetMeshData()->Nodes.empty());

  TVzMeshData out;
  try {
    loader.ExportMesh(nullptr, out);
  } catch (const EVzReadError&) {
    // A failed export must leave the output record empty.
    Check(out.NodeCount == 0 && out.Nodes.empty() && out.Geoms.empty() && out.Skins.empty());
    return 0;
  }
  // Only an export that returns normally is checked for ranges.
  CheckExported(out);
  return 0;
}
