#include "tools/vzcontent/preview/VzPreview.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/data/VzPack.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "engine/render/VzPrimitives2D.h"
#include "scene/VzSceneGraph.h"
#include "tools/vzcontent/preview/VzPreviewScreens.h"
#include "tools/vzcontent/preview/VzPreviewStage.h"
#include "tools/vzcontent/preview/VzPreviewWorld.h"

namespace {

constexpr int kScreenWidth = 1024, kScreenHeight = 768;
constexpr int kPortraitWidth = 320, kPortraitHeight = 400;
constexpr int kSheetReduction = 3;  // contact sheet cells are a third of a portrait
constexpr float kPi = std::numbers::pi_v<float>;

struct TRun {
  std::filesystem::path OutDir;
  std::FILE* Log;
  int Written = 0;
  std::vector<TVzPreviewFrame> Overview;  // a quarter-size copy of the screens worth a glance

  void Save(const TVzPreviewFrame& Frame, const std::string& Name) {
    const std::string path = (OutDir / Name).string();
    if (Frame.Pixels.empty() || !VzPreviewSavePng(Frame, path)) {
      std::fprintf(Log, "  %s could not be written\n", Name.c_str());
      return;
    }
    ++Written;
    std::fprintf(Log, "  %s\n", Name.c_str());
  }
};

// Frames side by side (all of one size) on one picture.
TVzPreviewFrame SideBySide(const std::vector<TVzPreviewFrame>& Frames, int Columns) {
  TVzPreviewFrame sheet;
  if (Frames.empty()) return sheet;
  const int w = Frames.front().Width, h = Frames.front().Height;
  const int rows = (static_cast<int>(Frames.size()) + Columns - 1) / Columns;
  sheet.Width = w * Columns;
  sheet.Height = h * rows;
  sheet.Pixels.assign(
      static_cast<std::size_t>(sheet.Width) * static_cast<std::size_t>(sheet.Height), 0xFF202020u);
  for (std::size_t i = 0; i < Frames.size(); ++i) {
    const int ox = static_cast<int>(i) % Columns * w, oy = static_cast<int>(i) / Columns * h;
    for (int y = 0; y < h && y < Frames[i].Height; ++y)
      for (int x = 0; x < w && x < Frames[i].Width; ++x)
        sheet.Pixels[static_cast<std::size_t>(oy + y) * static_cast<std::size_t>(sheet.Width) +
                     static_cast<std::size_t>(ox + x)] = Frames[i].At(x, y);
  }
  return sheet;
}

void PreviewScreens(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, TRun& Run) {
  const auto shot = [&](auto Draw, const char* Name) {
    if (!Stage.Begin(0xFF000000)) return;
    Draw();
    Stage.End();
    Run.Save(Stage.Grab(), Name);
  };
  shot([&] { VzDrawMenu(Stage, Pictures, 0); }, "menu.png");
  Run.Overview.push_back(VzPreviewReduced(Stage.Grab(), 4));
  shot([&] { VzDrawFinish(Stage, Pictures, false); }, "finish_lost.png");
  shot([&] { VzDrawFinish(Stage, Pictures, true); }, "finish_won.png");
}

void PreviewSky(TVzPreviewStage& Stage, TVzPreviewWorld& World, TRun& Run) {
  if (!World.LoadSky()) {
    std::fprintf(Run.Log, "  no sky cube gfx/Des in the pack\n");
    return;
  }
  // Four points of the compass a little above the horizon, then straight up.
  std::vector<TVzPreviewFrame> views;
  for (int i = 0; i < 5; ++i) {
    const float yaw = static_cast<float>(i) * kPi * 0.5f;
    const TVzVec3 look =
        i < 4 ? TVzVec3{std::sin(yaw), 0.25f, std::cos(yaw)} : TVzVec3{0.0f, 1.0f, 0.001f};
    if (!Stage.Begin(0xFF000000)) return;
    World.SetCamera({{0, 0, 0}, look, kPi * 0.5f, 100.0f});
    World.DrawSky();
    Stage.End();
    views.push_back(VzPreviewReduced(Stage.Grab(), 4));
  }
  Run.Save(SideBySide(views, 5), "sky.png");
}

// The characters the level places: the player at its start, enemies at "Enemy" nodes (the two
// kinds in turn) and the boss at its node, all standing in their first pose. A model faces -z;
// turned by a about +y it faces (-sin a, -cos a).
void PlaceCast(TVzPreviewWorld& World, const std::vector<TVzMesh*>& Meshes) {
  TVzVec3 at{};
  const auto place = [&](int Character, const TVzVec3& Feet, float Yaw) {
    if (Meshes[static_cast<std::size_t>(Character)] == nullptr) return;
    TVzSGChar* c = World.Place(Meshes[static_cast<std::size_t>(Character)],
                               kVzPreviewCharacters[Character].Scale, Feet, Yaw);
    TVzPreviewWorld::Pose(*c, "Stand", 0);
  };
  if (World.NodePosition("Player_01", at)) place(0, at, kPi);
  // Placing adds nodes to the scene: the spots are gathered first.
  std::vector<std::pair<int, TVzVec3>> spots;
  int enemy = 0;
  for (const TVzSGNode* node : World.Scene().Nodes) {
    const TVzVec3 p{node->Transform.e30, node->Transform.e31, node->Transform.e32};
    if (node->Name.rfind("Enemy", 0) == 0) spots.emplace_back(1 + (enemy++ % 2), p);
    if (node->Name.rfind("Boss", 0) == 0) spots.emplace_back(3, p);
  }
  // The player looks away from the game's camera (along +z), the others toward the player.
  for (const auto& [character, feet] : spots)
    place(character, feet, std::atan2(feet.x - at.x, feet.z - at.z));
}

// Two views as the game's camera sees them (behind the player at the start, and behind the boss)
// and two overviews of the whole level from opposite corners.
std::vector<TVzPreviewCamera> LevelViewpoints(TVzPreviewWorld& World) {
  std::vector<TVzPreviewCamera> cams;
  const auto gameView = [&](const TVzVec3& Feet, float Side) {
    const TVzVec3 target{Feet.x, Feet.y + 1.5f, Feet.z};
    const TVzVec3 eye = World.PulledIn(target, {target.x + Side, target.y + 4, target.z - 4});
    cams.push_back({eye, target});
  };
  TVzVec3 at{};
  if (World.NodePosition("Player_01", at)) gameView(at, 0);
  const TVzAABox box = World.DrawnBounds();
  const TVzVec3 mid{(box.MinV.x + box.MaxV.x) * 0.5f, box.MinV.y, (box.MinV.z + box.MaxV.z) * 0.5f};
  const float span = std::max(box.MaxV.x - box.MinV.x, box.MaxV.z - box.MinV.z);
  const float fov = 0.9f, reach = span * 0.5f / std::tan(fov * 0.5f);
  for (const float side : {-1.0f, 1.0f})
    cams.push_back(
        {{mid.x + side * reach * 0.5f, mid.y + reach * 0.75f, mid.z + side * reach * 0.5f},
         mid,
         fov,
         reach * 4});
  for (const TVzSGNode* node : World.Scene().Nodes)
    if (node->Name.rfind("Boss", 0) == 0) {
      gameView({node->Transform.e30, node->Transform.e31, node->Transform.e32}, 2.0f);
      break;
    }
  return cams;
}

void PreviewLevel(TVzPreviewStage& Stage, TVzPreviewWorld& World, const TVzScreenPictures& Pictures,
                  TRun& Run) {
  if (!World.LoadLevel()) {
    std::fprintf(Run.Log, "  no level Meshes/Level01 in the pack (or it has no geometry)\n");
    return;
  }
  std::vector<TVzMesh*> meshes;
  for (const auto& c : kVzPreviewCharacters) meshes.push_back(World.LoadCharacter(c));
  PlaceCast(World, meshes);
  int index = 0;
  for (const TVzPreviewCamera& cam : LevelViewpoints(World)) {
    if (!Stage.Begin(0xFF000000)) return;
    World.SetCamera(cam);
    World.SetLights({0.4f, -0.8f, 0.5f});
    World.DrawSky();
    World.DrawLevel();
    for (const TVzSGChar* c : World.Scene().Chars) World.DrawCharacter(*c);
    // The first view is the game's own: its health bar on top, at three quarters.
    if (index == 0) VzDrawHealth(Stage, Pictures, 75.0f);
    Stage.End();
    const TVzPreviewFrame frame = Stage.Grab();
    Run.Save(frame, "level_" + std::to_string(++index) + ".png");
    if (index <= 2) Run.Overview.push_back(VzPreviewReduced(frame, 4));
  }
}

// The portrait stage's ground: a soft vertical gradient, a neutral grey-blue.
void Backdrop(TVzPreviewStage& Stage) {
  Stage.Set2DStates();
  const float w = static_cast<float>(Stage.Width()), h = static_cast<float>(Stage.Height());
  Stage.Prim2D()->DrawRect4Col(0, 0, w, h, TVzColor::FromARGB(0xFF5E6670),
                               TVzColor::FromARGB(0xFF5E6670), TVzColor::FromARGB(0xFF2C3036),
                               TVzColor::FromARGB(0xFF2C3036));
}

// A camera that frames the character's standing pose from the front, a little from the side.
TVzPreviewCamera Framing(const TVzSGChar& Character, float Scale) {
  const TVzBox b = Character.MeshInst()->BBox();
  const float height = std::max({2.0f * b.vy.y, 2.0f * b.vx.x * 0.8f, 0.2f}) * Scale;
  // A little above the middle, so the character stands low and the caption clears its head.
  const TVzVec3 target{b.C.x * Scale, b.C.y * Scale + height * 0.06f, b.C.z * Scale};
  const float fov = 0.7f;
  const float distance = height * 0.64f / std::tan(fov * 0.5f);
  const float yaw = 0.45f, pitch = 0.12f;
  return {
      {target.x + distance * std::sin(yaw) * std::cos(pitch), target.y + distance * std::sin(pitch),
       target.z - distance * std::cos(yaw) * std::cos(pitch)},
      target,
      fov,
      distance * 4};
}

// One row of the contact sheet per character, its animations' middle frames.
void PreviewCharacters(TVzPreviewStage& Stage, TRun& Run) {
  TVzPreviewWorld world(Stage);
  std::vector<std::vector<TVzPreviewFrame>> rows;
  for (const TVzPreviewCharacter& info : kVzPreviewCharacters) {
    TVzMesh* mesh = world.LoadCharacter(info);
    if (mesh == nullptr) {
      std::fprintf(Run.Log, "  no character Meshes/%s in the pack\n", info.Name);
      continue;
    }
    TVzSGChar* character = world.Place(mesh, info.Scale, {0, 0, 0}, 0);
    TVzPreviewWorld::Pose(*character, "Stand", 0);
    const TVzPreviewCamera cam = Framing(*character, info.Scale);
    std::vector<TVzPreviewFrame> row;
    for (const TVzMeshAnim& anim : mesh->Anims) {
      std::vector<TVzPreviewFrame> strip;
      const float last = static_cast<float>(std::max(anim.FrameCount - 1, 0));
      for (const float frame : {0.0f, last * 0.5f, last}) {
        if (!Stage.Begin(0xFF404850)) return;
        Backdrop(Stage);
        world.SetCamera(cam);
        world.SetLights({0.5f, -0.6f, 0.6f});
        TVzPreviewWorld::Pose(*character, anim.Name, frame);
        world.DrawCharacter(*character);
        Stage.End();
        strip.push_back(Stage.Grab());
      }
      TVzPreviewFrame cell = VzPreviewReduced(strip[1], kSheetReduction);
      const std::string label = std::string(info.Name) + " " + anim.Name;
      VzPreviewLabel(cell, 4, 2, label, 8);
      for (std::size_t i = 0; i < strip.size(); ++i)
        VzPreviewLabel(strip[i], 8, 6,
                       label + (i == 0   ? " (first)"
                                : i == 1 ? " (middle)"
                                         : " (last)"),
                       12);
      Run.Save(SideBySide(strip, 3), std::string(info.Name) + "_" + anim.Name + ".png");
      row.push_back(std::move(cell));
    }
    std::fprintf(Run.Log, "  %s: %zu animations\n", info.Name, mesh->Anims.size());
    if (!row.empty()) rows.push_back(std::move(row));
  }
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  std::vector<TVzPreviewFrame> cells;
  for (auto& row : rows) {
    const TVzPreviewFrame blank{row.front().Width, row.front().Height,
                                std::vector<std::uint32_t>(row.front().Pixels.size(), 0xFF202020u)};
    row.resize(columns, blank);
    for (auto& cell : row) cells.push_back(std::move(cell));
  }
  if (!cells.empty()) Run.Save(SideBySide(cells, static_cast<int>(columns)), "characters.png");
}

}  // namespace

int VzRunPreview(const std::string& PackFile, const std::string& PackKey,
                 const std::filesystem::path& OutDir, std::FILE* Log) {
  // The pack first: a wrong path or key is told before any device is asked for.
  if (TVzPackLinker probe; probe.LinkPack(PackFile, PackKey) == nullptr) {
    std::fprintf(Log, "vzcontent preview: the pack %s cannot be opened\n", PackFile.c_str());
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(OutDir, error);
  TRun run{OutDir, Log, 0, {}};
  {
    TVzPreviewStage stage(kScreenWidth, kScreenHeight, PackFile, PackKey);
    if (!stage.Ready()) {
      std::fprintf(Log, "vzcontent preview: %s\n", stage.Failure().c_str());
      return 1;
    }
    std::fputs("screens:\n", Log);
    const TVzScreenPictures pictures = VzLoadScreenPictures(stage);
    PreviewScreens(stage, pictures, run);
    TVzPreviewWorld world(stage);
    std::fputs("sky:\n", Log);
    PreviewSky(stage, world, run);
    std::fputs("level:\n", Log);
    PreviewLevel(stage, world, pictures, run);
    if (!run.Overview.empty()) run.Save(SideBySide(run.Overview, 3), "overview.png");
  }
  {
    TVzPreviewStage stage(kPortraitWidth, kPortraitHeight, PackFile, PackKey);
    if (!stage.Ready()) {
      std::fprintf(Log, "vzcontent preview: %s\n", stage.Failure().c_str());
      return 1;
    }
    std::fputs("characters:\n", Log);
    PreviewCharacters(stage, run);
  }
  std::fprintf(Log, "%d pictures written to %s\n", run.Written, OutDir.string().c_str());
  return run.Written > 0 ? 0 : 1;
}
