// The game's application: one TVzApp with a four-state machine (start-up, menu, one level, finish
// screen), the game's shared resources made once at start-up, and the level between LevelBegin
// and LevelEnd (game/Level.cpp). The screens are drawn by game/Screens.cpp and the 3D scene by
// TSceneRenderer.
//
// Program-wide objects: MyApp, the one application (set while it exists), and GameLock, which
// guards the physics world, the ragdoll bodies and the physics thread's step counter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/app/VzApp.h"
#include "engine/core/VzHandlers.h"
#include "engine/data/VzLists.h"
#include "engine/graphics/VzGraphicsSpecs.h"
#include "engine/math/VzMath.h"
#include "game/SceneRenderer.h"
#include "physics/VzNewton.h"
#include "scene/VzSceneGraph.h"

class TVzEffect;
class TVzEffectMgr;
class TVzFont;
class TVzSkyBox;
class TVzSurfaceMgr;
class TVzTexture2D;
class TVzTextureMgr;
class TPlayer;

enum TGameState : std::uint8_t { gsInit, gsMenu, gsGame, gsFinish };

struct TMenuButton {
  TVzTexture2D* Texture = nullptr;
  TVzProcObj Proc;
};

// The main menu: buttons stacked from y = 220, 512 × 128 pixels each, centred horizontally on the
// back buffer. The mouse position is in back-buffer pixels.
struct TMenu {
  static constexpr std::int32_t kButtonWidth = 512;
  static constexpr std::int32_t kButtonHeight = 128;
  static constexpr std::int32_t kButtonsTop = 220;

  std::vector<TMenuButton> Buttons;
  TVzCore* Core = nullptr;  // where the mouse and the back-buffer width are read

  void AddButton(TVzTexture2D* Texture, TVzProcObj Proc);
  // Left, top, right and bottom, the right and bottom edges outside the button.
  static TRect ButtonRect(std::int32_t Index, std::int32_t BackBufferWidth);
  bool IsOver(std::int32_t Index) const;
  void Render() const;
  void Update() {}
  // Clicks the first button under the mouse.
  void OnMouseDown();

 private:
  TPoint MousePos() const;
  std::int32_t BackBufferWidth() const;
};

// The screen size from the adapter's compatible resolutions, in their order: the first at least
// 1024 wide, else the last; 800 × 600 when there are none.
TPoint ChooseScreenSize(const std::vector<TVzGraphicsSpecs::TResolution>& Compatible);

// How the program was started. The defaults are the game's own: full screen, random play.
struct TGameOptions {
  bool Windowed = false;
  std::int32_t WindowWidth = 1024;  // used when Windowed
  std::int32_t WindowHeight = 768;
  std::uint32_t Seed = 0;  // of the game's random generator
  std::string PackFile = "Data.vzpk";
  TSceneDetail SceneDetail = TSceneDetail::Auto;
};

class TMyApp : public TVzApp {
 public:
  explicit TMyApp(const TGameOptions& Options = {});
  ~TMyApp() override;

  void Initialize() override;
  void Finalize() override;
  void OnRender() override;
  void OnUpdate() override;
  void OnKeyDown(std::uint8_t Key) override;
  void OnMouseDown(std::uint8_t Button) override;

  void LevelBegin();
  void LevelEnd();
  void RenderScene();
  void RenderLoading();
  void RenderMenu();
  void RenderGame();
  void RenderFinish();
  void UpdateMenu() { Menu.Update(); }
  void UpdateGame();
  void UpdateFinish() {}
  void MenuBtnStart();
  void MenuBtnQuit();
  // Keeps two living characters apart and tells an enemy that the player touched it.
  void CollideChars(TVzSGChar& Char0, TVzSGChar& Char1);
  // The first death of the player (Won false) or the boss (Won true) ends the game; later ones
  // change nothing.
  void FinishGame(bool Won);

  // Uniform in [0, Count); Count > 0.
  std::uint32_t RandomInt(std::uint32_t Count);
  // Uniform in [0, 6.283) in steps of 0.001.
  float RandomAngle();
  // Full screen ⇄ window at the current size.
  void ToggleFullScreen();

  std::int32_t ScreenWidth() const;
  std::int32_t ScreenHeight() const;
  const TGameOptions& Options() const { return m_Options; }
  TSceneRenderer* SceneRenderer() const { return m_SceneRenderer.get(); }

  TGameState GameState = gsInit;
  TVzTextureMgr* MgrTextures = nullptr;
  TVzEffectMgr* MgrEffects = nullptr;
  TVzSurfaceMgr* MgrSurfaces = nullptr;
  TVzTexture2D* TexFlare = nullptr;
  TVzTexture2D* TexHealthLine = nullptr;
  TVzTexture2D* TexLava = nullptr;
  TVzTexture2D* TexTitle = nullptr;
  TVzTexture2D* TexCongrats = nullptr;
  TVzTexture2D* TexGameOver = nullptr;
  TVzFont* Font1 = nullptr;
  std::unique_ptr<TVzSceneGraph> Scene;
  PVzSGQuery Query = nullptr;
  PVzSGQuery QueryUpdate = nullptr;
  PVzSGQuery QueryLight = nullptr;
  std::int32_t SceneSurfWidth = 0, SceneSurfHeight = 0;
  std::int32_t LightSurfSize = 0;
  TSceneTargets Targets;  // RTDiffuse … RTAccum and "DSScene", owned by the managers
  TVzEffect* Shaders = nullptr;
  std::unique_ptr<TVzSkyBox> SkyBox;
  TPlayer* Player = nullptr;  // the scene owns it
  TVzVec3 Gravity = {0, 0, 0};
  TPhysWorld PhysWorld;
  std::unique_ptr<TPhysUpdateThread> PhysUpdater;
  std::int32_t RagdollCount = 0;
  TVzQuickList TrapGeoms;
  TMenu Menu;
  bool Win = false;
  bool GameFinished = false;
  std::uint32_t GameFinishedTime = 0;

 private:
  void ChooseScreen();
  void LoadPictures();
  // Half-size scene targets: asked for, or left to the device and it rasterises in software.
  bool HalfScene() const;
  void MakeSceneTargets();
  void ReleaseGameResources();
  void PullCameraIn();
  void CollideLivingChars();
  void SetUpCamera();
  void PlaceCharacters();
  void MarkGeometries();
  void Set2DStates();
  void DrawLava();
  void DrawBand();
  void PrintOutlined(float X, float Y, const std::string& Text);
  void PrintBottomRight(const std::string& Text);
  void DrawCursor();
  void DrawFlare();
  void DrawHealthBar();
  void DrawFadeOut();

  TGameOptions m_Options;
  std::unique_ptr<TSceneRenderer> m_SceneRenderer;
  std::mt19937 m_Random;
};

extern TMyApp* MyApp;
extern std::mutex GameLock;

// Name pieces between separators, as the level's names are authored: see game/Level.cpp.
using TStrArr = std::vector<std::string>;
TStrArr StrSplit(const std::string& Str, char Separator);
