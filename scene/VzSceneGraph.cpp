/*
 * Sets up and tears down the scene graph, finds textures and keeps the node and material lists.
 * The constructor hooks the scene's device-lost and device-reset handlers to the graphics plug. It
 * then builds the vertex format and the unit cube, and creates the texture manager before the
 * solid default textures that live in it. FindTexture tries, in order: the manager's cache, files
 * under each search path, and pack entries named without extension. The typed finders fall back to
 * a default texture. The destructor releases these parts and clears the plug's handler slots
 * before releasing the plug.
 */
#include "scene/VzSceneGraph.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VzLog.h"
#include "engine/graphics/VzGraphics.h"
#include "platform/os/Clock.h"
#include "platform/os/File.h"

namespace {

constexpr const char* kSource = "SceneGraph";
// Only the starting reserve of the scene's lists; they still grow past it.
constexpr std::size_t kListCapacity = 32;

struct TSolidTexture {
  const char* Name;
  std::uint32_t Color;
};
// The names here are the defaults that FindTextureOrDefault looks up, so they must match the
// strings passed by the typed finders.
constexpr TSolidTexture kDefaultTextures[] = {{"NULL_DIFFUSE", 0xFFFFFFFFu},
                                              {"NULL_SPECULAR", 0xFF808080u},
                                              {"NULL_NORMALS", 0xFF8080FFu},
                                              {"NULL_LIGHT", 0xFFFFFFFFu}};

// The file name without its extension: pack entries are named so.
std::string WithoutExtension(std::string_view Name) {
  // Example: "maps/wall.png" gives "maps/wall". "dir.v2/wall" is returned whole, because its last
  // dot comes before the last slash.
  const std::size_t dot = Name.rfind('.');
  const std::size_t slash = Name.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string(Name);
  return std::string(Name.substr(0, dot));
}

}  // namespace

TVzSceneGraph::TVzSceneGraph(TVzCore* VzCore) : Core(VzCore) {
  Nodes.reserve(kListCapacity);
  Frames.reserve(kListCapacity);
  Geoms.reserve(kListCapacity);
  Chars.reserve(kListCapacity);
  Lights.reserve(kListCapacity);
  Queries.reserve(kListCapacity);
  Materials.reserve(kListCapacity);
  m_OcTreeNodeFetch.reserve(kListCapacity);
  m_GeomCollideList.reserve(kListCapacity);
  // When no graphics plug is granted, the pointer is reset to null. The destructor then skips the
  // release, and device loss is not reported to this scene.
  if (VzResOk(Core->RequestPlug(m_PlugGraphics))) {
    m_PlugGraphics->m_OnDeviceLost = VzBind(this, &TVzSceneGraph::OnDeviceLost);
    m_PlugGraphics->m_OnDeviceReset = VzBind(this, &TVzSceneGraph::OnDeviceReset);
  } else {
    m_PlugGraphics = nullptr;
  }
  // The texture manager must exist before CreateDefaultTextures, which fills it.
  CreateDataFormats();
  CreateUnitCube();
  MgrTextures = std::make_unique<TVzTextureMgr>();
  MgrTextures->Initialize(Core);
  CreateDefaultTextures();
  MgrCharMeshes = std::make_unique<TVzMeshMgr>();
  MgrCharMeshes->Initialize(Core);
  m_Prim3D = std::make_unique<TVzPrimitives3D>();
  m_Prim3D->Initialize(Core);
  // The program folder becomes the first search path, so it is searched before any folder added
  // later.
  SearchPathAdd(os::ProgramFolder());
}

TVzSceneGraph::~TVzSceneGraph() {
  while (!Queries.empty()) QueryDestroy(Queries.front());
  Clear();
  MaterialsClear();
  OcTreeDestroy();
  IB.reset();
  VB.reset();
  if (m_Prim3D) m_Prim3D->Finalize();
  m_Prim3D.reset();
  DataFormats.DeclGeom.reset();
  if (m_PlugGraphics != nullptr) {
    // The engine may keep the plug after this: its slots must stop pointing here.
    m_PlugGraphics->m_OnDeviceLost = nullptr;
    m_PlugGraphics->m_OnDeviceReset = nullptr;
    TVzPlug* plug = m_PlugGraphics;
    Core->ReleasePlug(plug);
    m_PlugGraphics = nullptr;
  }
  if (MgrCharMeshes) MgrCharMeshes->Finalize();
  MgrCharMeshes.reset();
  if (MgrTextures) MgrTextures->Finalize();
  MgrTextures.reset();
}

gpu::Device* TVzSceneGraph::Device() const {
  // Null when the core or its graphics are missing; CreateDataFormats then builds no declaration.
  return Core != nullptr && Core->Graphics() != nullptr ? Core->Graphics()->Device() : nullptr;
}

std::uint32_t TVzSceneGraph::TickCount() { return os::GetTickCount(); }

void TVzSceneGraph::CreateDataFormats() {
  using gpu::DeclType;
  using gpu::DeclUsage;
  // Four Float3 elements take 12 bytes each (offsets 0, 12, 24, 36), then two Float2 at 48 and 56,
  // then the colour at 64. The vertex is therefore 68 bytes.
  DataFormats.FVFGeom = {
      {0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
      {0, 12, DeclType::Float3, 0, DeclUsage::Tangent, 0},
      {0, 24, DeclType::Float3, 0, DeclUsage::Binormal, 0},
      {0, 36, DeclType::Float3, 0, DeclUsage::Normal, 0},
      {0, 48, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
      {0, 56, DeclType::Float2, 0, DeclUsage::TexCoord, 1},
      {0, 64, DeclType::D3DColor, 0, DeclUsage::Color, 0},
      gpu::DeclEnd(),
  };
  if (gpu::Device* device = Device())
    gpu::VertexDeclaration::Create(*device, DataFormats.FVFGeom.data(), DataFormats.DeclGeom);
}

void TVzSceneGraph::CreateUnitCube() {
  // Corners of a cube from 0 to 1 on each axis; the 36 indices make 12 triangles, two per face.
  static constexpr float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                           {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
  static constexpr std::uint16_t kIndices[36] = {1, 0, 3, 1, 3, 2, 0, 4, 7, 0, 7, 3,
                                                 1, 5, 4, 1, 4, 0, 3, 7, 6, 3, 6, 2,
                                                 2, 6, 5, 2, 5, 1, 4, 5, 6, 4, 6, 7};
  VB = std::make_unique<TVzVB>();
  IB = std::make_unique<TVzIB>();
  VB->Initialize(Core);
  IB->Initialize(Core);
  void* data = nullptr;
  // Eight 12-byte positions. If Verify or Lock fails, the buffer stays unfilled and no error is
  // reported.
  if (VB->Verify(sizeof kCorners[0], 8, gpu::buffer_usage::WriteOnly, 0x002 /* position */,
                 gpu::Pool::Managed) &&
      gpu::Succeeded(VB->Lock(0, 0, data, 0))) {
    std::memcpy(data, kCorners, sizeof kCorners);
    VB->UnLock();
  }
  if (IB->Verify(36, gpu::buffer_usage::WriteOnly, gpu::Format::Index16, gpu::Pool::Managed) &&
      gpu::Succeeded(IB->Lock(0, 0, data, 0))) {
    std::memcpy(data, kIndices, sizeof kIndices);
    IB->UnLock();
  }
}

void TVzSceneGraph::CreateDefaultTextures() {
  for (const TSolidTexture& solid : kDefaultTextures) {
    TVzTexture2D* texture = MgrTextures->CreateTexture2D(solid.Name, 1, 1, 1, 0,
                                                         gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    // A default that cannot be created is skipped silently, and its later lookups return null.
    if (texture == nullptr || texture->Texture2D() == nullptr) continue;
    // The texture is larger than asked (sides of at least 4): every texel gets the colour.
    gpu::LockedRect locked;
    if (gpu::Succeeded(texture->Texture2D()->LockRect(0, locked, nullptr, 0))) {
      auto* rows = static_cast<std::uint8_t*>(locked.Bits);
      // Rows are stepped by Pitch, not by width times 4, since a locked row may be longer than its
      // texels.
      for (int y = 0; y < texture->RealHeight(); ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * locked.Pitch);
        std::fill_n(row, texture->RealWidth(), solid.Color);
      }
      texture->Texture2D()->UnlockRect(0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Search paths and textures

void TVzSceneGraph::SearchPathAdd(std::string Dir) {
  // Empty folders are ignored. One trailing separator is dropped ("data/" becomes "data") because
  // FindTexture adds "/" itself.
  if (Dir.empty()) return;
  if (Dir.back() == '\\' || Dir.back() == '/') Dir.pop_back();
  SearchPaths.push_back(std::move(Dir));
}

TVzTexture2D* TVzSceneGraph::FindTexture(std::string_view Name, std::int32_t MipLevels,
                                         gpu::Format Format) {
  // Names already loaded are reused without touching the disk.
  if (TVzTexture2D* known = dynamic_cast<TVzTexture2D*>(MgrTextures->FindResource(Name)))
    return known;
  // A name that climbs out of the search folder is not looked up on disk.
  const bool plainName = Name.find("..") == std::string_view::npos && !Name.empty() &&
                         Name.front() != '/' && Name.front() != '\\';
  if (plainName) {
    // Folders are tried in the order they were added. A file that exists but fails to load moves
    // the search on to the next folder.
    for (const std::string& dir : SearchPaths) {
      const std::string path = dir + "/" + std::string(Name);
      if (!os::FileExists(path)) continue;
      if (TVzTexture2D* loaded =
              MgrTextures->CreateTexture2DFromFile(Name, path, MipLevels, Format))
        return loaded;
    }
  }
  // The pack lookup runs for every name that reached this point, with the entry name stripped of
  // its extension: "wall.png" is looked up as "wall".
  const std::string entry = WithoutExtension(Name);
  for (const std::string& dir : SearchPaths) {
    if (TVzTexture2D* packed =
            MgrTextures->CreateTexture2DFromPack(Name, dir, entry, MipLevels, Format))
      return packed;
  }
  return nullptr;
}

TVzTexture2D* TVzSceneGraph::FindTextureOrDefault(std::string_view Name, const char* Default,
                                                  std::int32_t MipLevels, gpu::Format Format) {
  // An empty name goes straight to the default, with no warning logged.
  if (!Name.empty()) {
    if (TVzTexture2D* found = FindTexture(Name, MipLevels, Format)) return found;
    VzWriteLog("(W) Missing texture: " + std::string(Name), kSource);
  }
  return dynamic_cast<TVzTexture2D*>(MgrTextures->FindResource(Default));
}

TVzTexture2D* TVzSceneGraph::FindTextureDiffuse(std::string_view Name) {
  return FindTextureOrDefault(Name, "NULL_DIFFUSE", 8, gpu::Format::Unknown);
}
TVzTexture2D* TVzSceneGraph::FindTextureSpecular(std::string_view Name) {
  return FindTextureOrDefault(Name, "NULL_SPECULAR", 8, gpu::Format::Unknown);
}
TVzTexture2D* TVzSceneGraph::FindTextureNormals(std::string_view Name) {
  return FindTextureOrDefault(Name, "NULL_NORMALS", 8, gpu::Format::Unknown);
}
TVzTexture2D* TVzSceneGraph::FindTextureLightMap(std::string_view Name) {
  // Light maps ask for 4 mip levels in Dxt1; the other kinds ask for 8 with Format::Unknown.
  return FindTextureOrDefault(Name, "NULL_LIGHT", 4, gpu::Format::Dxt1);
}

// ---------------------------------------------------------------------------------------------
// Nodes and materials

TVzSGNode* TVzSceneGraph::FindNode(std::string_view Name) const {
  // A linear search returning the first match, so a later node with the same name is never found
  // here.
  const auto found =
      std::find_if(Nodes.begin(), Nodes.end(), [&](const TVzSGNode* N) { return N->Name == Name; });
  return found == Nodes.end() ? nullptr : *found;
}

PVzSGMaterial TVzSceneGraph::MaterialAdd() {
  // The scene owns each material. The pointer returned stays valid only until MaterialsClear
  // deletes it.
  Materials.push_back(new TVzSGMaterial());
  return Materials.back();
}

void TVzSceneGraph::MaterialsClear() {
  for (PVzSGMaterial material : Materials) delete material;
  Materials.clear();
}

// Relies on each node's destruction removing it from Nodes; otherwise the loop never ends.
void TVzSceneGraph::Clear() {
  while (!Nodes.empty()) delete Nodes.front();
}
