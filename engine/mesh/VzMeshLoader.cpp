/*
 * Keeps the engine's common mesh record and the set of mesh readers that fill it. Loading goes
 * through the registry. Each registered loader class is asked, in registration order, whether it
 * recognises the file or stream, and the first that does makes an instance. That instance reads
 * the data and exports it into the caller's record. The registry is built on first use with the
 * engine's two readers, and weight limiting and copying work on the finished record.
 */
#include "engine/mesh/VzMeshLoader.h"

#include <cstddef>

#include "engine/core/VzLog.h"
#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "engine/mesh/VzMeshLoaderVzMO.h"

// ---- Mesh data -------------------------------------------------------------------------------

void VzEmptyMeshData(TVzMeshData& Data) { Data = TVzMeshData(); }

void VzCopyMeshData(const TVzMeshData& Source, TVzMeshData& Dest) {
  // Assigning a record to itself is skipped, so the call does nothing then.
  if (&Source == &Dest) return;
  Dest = Source;  // every member is a value or a container of values: the copy shares nothing
}

namespace {

// Largest first; a weight goes before the first entry it strictly exceeds, so equal weights keep
// their order of appearance.
std::vector<TVzMeshDataWeight> SortedByWeight(const std::vector<TVzMeshDataWeight>& Weights) {
  std::vector<TVzMeshDataWeight> sorted;
  sorted.reserve(Weights.size());
  for (const TVzMeshDataWeight& w : Weights) {
    // This is an insertion sort: the scan passes every kept entry whose weight is equal or larger.
    // So 0.2, 0.5, 0.2, 0.1 becomes 0.5, the first 0.2, the second 0.2, 0.1.
    std::size_t at = 0;
    while (at < sorted.size() && !(w.Weight > sorted[at].Weight)) ++at;
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(at), w);
  }
  return sorted;
}

void LimitWeightList(TVzMeshDataWeightList& List, std::size_t MaxCount) {
  std::vector<TVzMeshDataWeight> kept = SortedByWeight(List.Weights);
  // This is only called when the list is longer than MaxCount, so it truncates to the MaxCount
  // largest weights.
  kept.resize(MaxCount);
  float sum = 0;
  for (const TVzMeshDataWeight& w : kept) sum += w.Weight;
  // Weights that cancel out cannot be scaled to 1; they stay as they are rather than become NaN.
  if (sum != 0) {
    // With MaxCount 2 and weights 0.5, 0.2, 0.2, 0.1, the kept pair sums to 0.7 and becomes about
    // 0.714 and 0.286.
    const float scale = 1 / sum;
    for (TVzMeshDataWeight& w : kept) w.Weight *= scale;
  }
  List.Weights = std::move(kept);
  // This keeps the count equal to the array length, as the record requires.
  List.WeightCount = static_cast<std::int32_t>(MaxCount);
}

}  // namespace

void VzLimitMeshWeights(TVzMeshData& Data, std::int32_t MaxCount) {
  // A zero or negative limit becomes 0, which empties every non-empty weight list.
  const std::size_t limit = MaxCount > 0 ? static_cast<std::size_t>(MaxCount) : 0;
  for (TVzMeshDataSkin& skin : Data.Skins)
    for (TVzMeshDataWeightList& list : skin.Vertices)
      if (list.Weights.size() > limit) LimitWeightList(list, limit);
}

// ---- Loaders ---------------------------------------------------------------------------------

bool TVzMeshLoader::CanLoadStream(TVzStream&) { return false; }

void TVzMeshLoader::LoadFile(const std::string& FileName) {
  // The stream lives only for this call, so the file is closed again when LoadStream returns or
  // throws.
  TVzFileStream stream(FileName, TVzFileMode::fmOpenRead);
  LoadStream(stream);
}

void TVzMeshLoader::LoadStream(TVzStream&) {}

void TVzMeshLoader::ExportMesh(gpu::Device*, TVzMeshData& MeshData) { VzEmptyMeshData(MeshData); }

bool CVzMeshLoaderClass::CanLoadFile(const std::string& FileName) const {
  TVzFileStream stream(FileName, TVzFileMode::fmOpenRead);
  return CanLoadStream(stream);
}

// ---- Registry --------------------------------------------------------------------------------

void TVzMeshLoaderRegistry::Register(const CVzMeshLoaderClass& LoaderClass) {
  m_Classes.push_back(LoaderClass);
  VzWriteLog("Mesh Loader Registered (" + LoaderClass.GetDifinition() + ")", "Globals");
}

const CVzMeshLoaderClass* TVzMeshLoaderRegistry::FindForFile(const std::string& FileName) const {
  // Registration order decides ties: the first class that recognises the file wins, even if a
  // later one would too.
  for (const CVzMeshLoaderClass& loader : m_Classes)
    if (loader.CanLoadFile(FileName)) return &loader;
  return nullptr;
}

const CVzMeshLoaderClass* TVzMeshLoaderRegistry::FindForStream(TVzStream& Stream) const {
  for (const CVzMeshLoaderClass& loader : m_Classes)
    if (loader.CanLoadStream(Stream)) return &loader;
  return nullptr;
}

TVzMeshLoaderRegistry& VzMeshLoaders() {
  // A function-local static is initialised once, on the first call, even with concurrent callers,
  // so the engine readers are registered once.
  static TVzMeshLoaderRegistry registry = [] {
    TVzMeshLoaderRegistry engineLoaders;
    engineLoaders.Register(CVzMeshLoaderClass::Of<TVzMeshLoaderVzM>());
    engineLoaders.Register(CVzMeshLoaderClass::Of<TVzMeshLoaderVzMO>());
    return engineLoaders;
  }();
  return registry;
}

bool VzLoadMeshData(TVzStream& Stream, gpu::Device* Device, TVzMeshData& MeshData) {
  const CVzMeshLoaderClass* loaderClass = VzMeshLoaders().FindForStream(Stream);
  if (!loaderClass) return false;
  std::unique_ptr<TVzMeshLoader> loader = loaderClass->Create();
  // The instance is used once and released on return. True means a loader was chosen, not that it
  // found anything to read.
  loader->LoadStream(Stream);
  loader->ExportMesh(Device, MeshData);
  return true;
}

bool VzLoadMeshDataFromFile(const std::string& FileName, gpu::Device* Device,
                            TVzMeshData& MeshData) {
  const CVzMeshLoaderClass* loaderClass = VzMeshLoaders().FindForFile(FileName);
  if (!loaderClass) return false;
  // This follows the same path as VzLoadMeshData, except the file is opened once for recognition
  // and again for loading.
  std::unique_ptr<TVzMeshLoader> loader = loaderClass->Create();
  loader->LoadFile(FileName);
  loader->ExportMesh(Device, MeshData);
  return true;
}
