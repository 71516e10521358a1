// The level: a scene-graph file whose object names give the roles. Names are split at "_" and each
// piece is a marker: "[r]" drawn, "[c]" solid (characters, rays, physics), "Trap" deadly, and on
// nodes "Enemy" and "Boss" where those characters start. "Player_01" is the player's start.
#include <numbers>

#include "engine/data/VzPack.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/render/VzCamera.h"
#include "game/Characters.h"
#include "game/Lights.h"
#include "game/MyApp.h"

namespace {

constexpr float kCameraFov = 1.1780972f;
constexpr float kCameraNear = 0.01f;
constexpr float kCameraFar = 100.0f;
constexpr float kCameraSpeed = 0.1f;
constexpr float kPlayerScale = 0.01f;
constexpr TVzVec3 kPlayerStep = {0, -1.5f, 0};
constexpr TVzVec3 kCameraBehind = {0, 4, -4};
constexpr TVzVec3 kUp = {0, 1, 0};

TVzVec3 Translation(const TVzMat& M) { return {M.e30, M.e31, M.e32}; }

TVzVec3 Plus(const TVzVec3& A, const TVzVec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }

}  // namespace

// The stored levels are authored against this exact rule, the odd last piece included: a piece
// not closed by a separator loses its last character ("Box_[c]" gives "Box" and "[c").
TStrArr StrSplit(const std::string& Str, char Separator) {
  TStrArr pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Str.size(); ++i)
    if (Str[i] == Separator) {
      pieces.push_back(Str.substr(start, i - start));
      start = i + 1;
    }
  if (Str.size() > start + 1) pieces.push_back(Str.substr(start, Str.size() - start - 1));
  return pieces;
}

void TMyApp::LevelBegin() {
  Scene = std::make_unique<TVzSceneGraph>(vz());
  Scene->SearchPathAdd("Textures");
  UseGameLights(Scene->DataFormats);
  Query = Scene->QueryCreate();
  Query->m_DistanceSortEnable = true;
  Query->m_OcclusionCull = ocObjects;
  Query->m_OcclusionCheckTimeBias = 200;
  QueryUpdate = Scene->QueryCreate();
  QueryLight = Scene->QueryCreate();

  const std::uint8_t* level = nullptr;
  std::uint32_t levelSize = 0;
  vz()->PackLinker()->GetFileData("Meshes", "Level01", level, levelSize);
  if (level != nullptr) Scene->LoadVzM(level, static_cast<std::int32_t>(levelSize));
  for (const char16_t* name : {u"Player", u"Jason", u"Patient", u"Venom"}) {
    const std::u16string wide(name);
    Scene->MgrCharMeshes->CreateMeshFromPack(wide, "Meshes", std::string(wide.begin(), wide.end()));
  }
  TrapGeoms.Clear();
  MarkGeometries();
  PlaceCharacters();

  PhysWorldCreate(PhysWorld, *Scene, GameLock);
  if (PhysWorld.World) {
    PhysUpdater = std::make_unique<TPhysUpdateThread>(*PhysWorld.World, GameLock);
    PhysUpdater->Start();
  }
  RagdollCount = 0;

  const TVzSGNode* start = Scene->FindNode("Player_01");
  const TVzVec3 playerStart = start != nullptr ? Translation(start->Transform) : TVzVec3{};
  SetUpCamera();
  Player = new TPlayer(Scene.get());
  Player->Radius = 0.5f;
  Player->Step = kPlayerStep;
  VzMatScaling(Player->Transform, kPlayerScale);
  VzMatTranslateInPlace(Player->Transform, playerStart);
  Player->SetCollide(true);
  Player->SetMesh(Scene->MgrCharMeshes->FindMesh(std::string_view("Player")));
  // Above the head until the player's update starts circling it.
  VzMatTranslation(Player->Light->Transform,
                   Plus(playerStart, {0, -kPlayerStep.y + Player->Radius + 0.3f, 0}));
  const TVzVec3 target = {playerStart.x - kPlayerStep.x, playerStart.y - kPlayerStep.y,
                          playerStart.z - kPlayerStep.z};
  Cam()->SetView(Plus(target, kCameraBehind), target, kUp);

  GameFinished = false;
  Win = false;
}

void TMyApp::MarkGeometries() {
  for (TVzSGGeom* geom : Scene->Geoms)
    for (const std::string& piece : StrSplit(geom->Name, '_')) {
      if (piece == "[r]") geom->SetRender(true);
      if (piece == "[c]") geom->SetCollide(true);
      if (piece == "Trap") TrapGeoms.Add(geom);
    }
}

// Characters add themselves to the scene's node list: only the loaded nodes are read.
void TMyApp::PlaceCharacters() {
  const std::size_t loaded = Scene->Nodes.size();
  for (std::size_t i = 0; i < loaded; ++i) {
    const TVzSGNode& node = *Scene->Nodes[i];
    for (const std::string& piece : StrSplit(node.Name, '_')) {
      const TVzVec3 position = Translation(node.Transform);
      if (piece == "Enemy") {
        const std::uint32_t kind = RandomInt(2);
        CreateEnemy(*Scene, kind, RandomAngle(), position);
      }
      if (piece == "Boss") CreateBoss(*Scene, RandomAngle(), position);
    }
  }
}

void TMyApp::SetUpCamera() {
  TVzCamera& cam = *Cam();
  cam.SetPerspective(kCameraFov,
                     static_cast<float>(ScreenWidth()) / static_cast<float>(ScreenHeight()),
                     kCameraNear, kCameraFar);
  cam.SetSpeed(kCameraSpeed);
  cam.SetMode(cmHorizontal);
  cam.SetDragMode(cdDragPos);
  cam.SetMinAngV(-std::numbers::pi_v<float> / 4);
  cam.SetMaxAngV(std::numbers::pi_v<float> / 4);
}

// The thread goes first: nothing it steps may be freed while it runs. The scene frees the
// characters and with them their ragdolls, before the world they live in.
void TMyApp::LevelEnd() {
  if (PhysUpdater) {
    PhysUpdater->Terminate();
    PhysUpdater->WaitFor();
    PhysUpdater.reset();
  }
  if (Scene) {
    Scene->QueryDestroy(QueryLight);
    Scene->QueryDestroy(QueryUpdate);
    Scene->QueryDestroy(Query);
  }
  QueryLight = QueryUpdate = Query = nullptr;
  Player = nullptr;
  TrapGeoms.Clear();
  Scene.reset();
  PhysWorldDestroy(PhysWorld);
  RagdollCount = 0;
}
