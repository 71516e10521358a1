/*
 * Runs the game as a state machine: Initialize picks the screen, links the pack, loads the
 * textures, the effect and the sky box, makes the scene targets and the renderer, adds the two
 * menu buttons and only then leaves gsInit for gsMenu. Each frame, OnUpdate and OnRender dispatch
 * on GameState. The menu's Start button begins a level; Escape, or the finish delay after a death,
 * ends it. UpdateGame steps the scene, then pulls the camera in front of walls, pushes overlapping
 * living characters apart and moves to the finish screen. Finalize ends a running level and
 * releases the renderer, the sky box and the buttons before the base class finalizes.
 */
#include "game/MyApp.h"

#include <algorithm>
#include <cmath>

#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "engine/data/VzPack.h"
#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTextures.h"
#include "engine/io/VzInput.h"
#include "engine/render/VzCamera.h"
#include "engine/render/VzRender.h"
#include "engine/render/VzSkyBox.h"
#include "game/Characters.h"
#include "platform/gpu/Types.h"
#include "platform/os/Window.h"

#ifndef VZ_PACK_KEY
#error "VZ_PACK_KEY: the pack key the content build uses"
#endif

// Set by the constructor; the destructor clears it only while it still points at that instance.
TMyApp* MyApp = nullptr;
std::mutex GameLock;

namespace {

constexpr float kSkyBoxEdge = 110.0f;

constexpr std::uint8_t kKeyEscape = 1;
constexpr std::uint8_t kKeyEnter = 28;
constexpr std::uint8_t kKeyAltLeft = 56;
constexpr std::uint8_t kKeyAltRight = 184;
// Compared with differences of AppTime, so it is in AppTime's units.
constexpr std::uint32_t kFinishDelay = 4000;
constexpr float kCameraDistance = 3.0f;
// Subtracted from the capped hit distance, so the eye stays this far short of the wall the ray
// hit.
constexpr float kCameraWallGap = 0.2f;
constexpr TVzColor kClearColor = TVzColor::FromARGB(0xFFFFFFFF);

}  // namespace

// ---------------------------------------------------------------------------------------------
// The menu

void TMenu::AddButton(TVzTexture2D* Texture, TVzProcObj Proc) {
  // A button's index in the vector is also its row on screen, since ButtonRect stacks buttons by
  // index.
  Buttons.push_back({Texture, std::move(Proc)});
}

TRect TMenu::ButtonRect(std::int32_t Index, std::int32_t BackBufferWidth) {
  // Example: on a 1024-wide back buffer, left = (1024 - 512) / 2 = 256, and button 1 gets top =
  // 220 + 128 = 348, giving the rectangle 256, 348, 768, 476.
  const std::int32_t left = (BackBufferWidth - kButtonWidth) / 2;
  const std::int32_t top = kButtonsTop + kButtonHeight * Index;
  return {left, top, left + kButtonWidth, top + kButtonHeight};
}

bool TMenu::IsOver(std::int32_t Index) const {
  const TRect r = ButtonRect(Index, BackBufferWidth());
  const TPoint p = MousePos();
  // Half-open test: a point on the right or bottom edge belongs to the next button or to none.
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

void TMenu::OnMouseDown() {
  for (std::size_t i = 0; i < Buttons.size(); ++i) {
    if (!IsOver(static_cast<std::int32_t>(i))) continue;
    // The call may change the menu (quitting, starting a level); nothing here runs after it.
    if (TVzProcObj proc = Buttons[i].Proc) proc();
    return;
  }
}

TPoint TMenu::MousePos() const {
  // Without a core or input the mouse reads as (0, 0), which lies above kButtonsTop, so no button
  // counts as under it.
  return Core != nullptr && Core->Input() != nullptr ? Core->Input()->MousePos() : TPoint{};
}

std::int32_t TMenu::BackBufferWidth() const {
  const TVzGraphics* gfx = Core != nullptr ? Core->Graphics() : nullptr;
  // A width of 0 puts every button's left edge at -256, partly off screen.
  return gfx != nullptr && gfx->Params() != nullptr ? gfx->Params()->m_Width : 0;
}

// Example: {800 × 600, 1024 × 768, 1280 × 1024} gives 1024 × 768, while {640 × 480, 800 × 600} has
// none wide enough and gives the last, 800 × 600.
TPoint ChooseScreenSize(const std::vector<TVzGraphicsSpecs::TResolution>& Compatible) {
  if (Compatible.empty()) return {800, 600};
  for (const TVzGraphicsSpecs::TResolution& r : Compatible)
    if (r.Width >= 1024)
      return {static_cast<std::int32_t>(r.Width), static_cast<std::int32_t>(r.Height)};
  return {static_cast<std::int32_t>(Compatible.back().Width),
          static_cast<std::int32_t>(Compatible.back().Height)};
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TMyApp::TMyApp(const TGameOptions& Options) : m_Options(Options), m_Random(Options.Seed) {
  MyApp = this;
}

// Destroy here, while this class's Finalize is still the one that runs.
TMyApp::~TMyApp() {
  Destroy();
  if (MyApp == this) MyApp = nullptr;
}

void TMyApp::Initialize() {
  // Must run first: the window below is created from the width and height it writes into the init
  // params.
  ChooseScreen();
  TVzGraphicsInitParams& params = *Gfx()->InitParams();
  params.m_FormatBackBuffer = gpu::Format::A8R8G8B8;
  params.m_FormatSurfaceRT = gpu::Format::A8R8G8B8;
  params.m_FormatSurfaceDS = gpu::Format::D24S8;
  if (m_Options.Windowed)
    SetHandle(WindowCreate(params.m_Width, params.m_Height, "Vorz"));
  else
    SetHandle(WindowCreate(0, 0, "Vorz"));
  // The timer runs in manual mode and is only enabled at the end of Initialize, once every
  // resource is loaded.
  Tmr()->SetMode(tmManual);
  os::ShowCursor(false);
  TVzApp::Initialize();
  // If the core failed to start, GameState stays gsInit and both OnUpdate and OnRender do nothing
  // for it.
  if (!vz()->Initialized()) return;

  GameState = gsInit;
  // The code below checks each manager pointer for null before it uses that manager.
  vz()->RequestMod(MgrTextures);
  vz()->RequestMod(MgrEffects);
  vz()->RequestMod(MgrSurfaces);
  Menu.Core = vz();
  // The pack has to be linked before any FromPack call below can find its data.
  vz()->PackLinker()->LinkPack(m_Options.PackFile, VZ_PACK_KEY);
  if (MgrTextures != nullptr)
    TexLava = MgrTextures->CreateTexture2DFromPack("Lava", "gfx", "Lava", 8, gpu::Format::Unknown);
  Font1 = Gfx()->Shared()->RequestFont("Times New Roman", 16);
  RenderLoading();
  LoadPictures();
  if (MgrEffects != nullptr)
    Shaders = MgrEffects->CreateEffectFromPack(u"Shaders", "Other", "Shaders");
  SkyBox = std::make_unique<TVzSkyBox>(vz());
  // The sky is drawn against the scene's depth: its cube must lie beyond the level yet inside the
  // camera's far plane (100) even at its corners, which a half edge of 55 does (55 * sqrt(3) =
  // 95.3). The engine's default edge of 10 would hide every wall more than 5 units away.
  SkyBox->SetScale(kSkyBoxEdge);
  if (MgrTextures != nullptr)
    SkyBox->SetTexture(
        MgrTextures->CreateTextureCubeFromPack("SkyBox", "gfx", "Des", 1, gpu::Format::Unknown));
  // Runs after Shaders and SkyBox exist, because the renderer it makes is handed both.
  MakeSceneTargets();
  // The player adds this to its velocity on every update, so it is a per-update change of speed.
  Gravity = {0, -0.02f, 0};
  TVzTexture2D* start = nullptr;
  TVzTexture2D* quit = nullptr;
  if (MgrTextures != nullptr) {
    start = MgrTextures->CreateTexture2DFromPack("Btn01", "gfx", "Btn01", 1, gpu::Format::Unknown);
    quit = MgrTextures->CreateTexture2DFromPack("Btn02", "gfx", "Btn02", 1, gpu::Format::Unknown);
  }
  // Start is added first, so it sits on the top row and Quit below it. A button whose texture
  // could not be made is still added and can still be clicked.
  Menu.AddButton(start, [this] { MenuBtnStart(); });
  Menu.AddButton(quit, [this] { MenuBtnQuit(); });

  GameState = gsMenu;
  Tmr()->SetEnabled(true);
  // Set only after everything else is loaded.
  Gfx()->RenderStates()->SetAmbient(0xFFFFFF);
}

// Full screen at the adapter's chosen mode, or a window of the size the player asked for.
void TMyApp::ChooseScreen() {
  TVzGraphicsInitParams& params = *Gfx()->InitParams();
  TPoint size{m_Options.WindowWidth, m_Options.WindowHeight};
  if (!m_Options.Windowed) {
    std::vector<TVzGraphicsSpecs::TResolution> compatible;
    if (const TVzGraphicsSpecs* specs = Gfx()->Specs())
      for (int i = 0; i < specs->CompatiableResolutionCount(); ++i)
        compatible.push_back(specs->CompatiableResolutions(i));
    size = ChooseScreenSize(compatible);
  }
  // The size is narrowed to 16 bits here, as the init params store it.
  params.m_Width = static_cast<std::uint16_t>(size.X);
  params.m_Height = static_cast<std::uint16_t>(size.Y);
  params.m_FullScreen = !m_Options.Windowed;
}

void TMyApp::LoadPictures() {
  if (MgrTextures == nullptr) return;
  const auto load = [this](const char* Name, const char* File, int MipLevels) {
    return MgrTextures->CreateTexture2DFromPack(Name, "gfx", File, MipLevels, gpu::Format::Unknown);
  };
  TexFlare = load("Flare", "Flare", 8);
  TexHealthLine = load("Health", "HealthLine", 1);
  TexTitle = load("Title", "Title", 1);
  TexGameOver = load("GameOver", "GameOver", 1);
  TexCongrats = load("Congrats", "Congratulations", 1);
}

// With Auto, the size follows the device: software rasterising gives half-size scene targets and a
// hardware device full size.
bool TMyApp::HalfScene() const {
  if (m_Options.SceneDetail != TSceneDetail::Auto)
    return m_Options.SceneDetail == TSceneDetail::Half;
  const gpu::Device* device = Gfx() != nullptr ? Gfx()->Device() : nullptr;
  return device != nullptr && device->RastersInSoftware();
}

// The renderer makes and owns the shadow depth buffer, which lives outside the managers.
void TMyApp::MakeSceneTargets() {
  const bool half = HalfScene();
  // Example: with Half, each scene target gets half of kSceneSurfWidth and half of
  // kSceneSurfHeight, a quarter of the pixels.
  SceneSurfWidth = half ? kSceneSurfWidth / 2 : kSceneSurfWidth;
  SceneSurfHeight = half ? kSceneSurfHeight / 2 : kSceneSurfHeight;
  LightSurfSize = kLightSurfSize;
  // Logged only when Auto chose half size, not when the player asked for it.
  if (half && m_Options.SceneDetail == TSceneDetail::Auto)
    VzWriteLog("(>) The scene is drawn at " + std::to_string(SceneSurfWidth) + " x " +
                   std::to_string(SceneSurfHeight) +
                   ": the graphics run on the processor (--detail full draws it at full size).",
               "Game");
  // Without both managers no targets or renderer are made, and SceneRenderer() then returns null.
  if (MgrTextures == nullptr || MgrSurfaces == nullptr) return;
  // A target that fails to be made stays null, and the renderer's Ready check then stops every
  // draw.
  CreateSceneTargets(*MgrTextures, *MgrSurfaces, Targets, SceneSurfWidth, SceneSurfHeight);
  const TSceneRendererModules modules = {RenderModule(), Render2D(), RenderModes(), Prim3D()};
  m_SceneRenderer = std::make_unique<TSceneRenderer>(vz(), modules, Targets, Shaders);
  m_SceneRenderer->SetSkyBox(SkyBox.get());
}

// The managers keep their resources until the core releases them.
void TMyApp::Finalize() {
  if (vz() != nullptr && vz()->Initialized()) {
    // A level still running at shutdown is ended first, so its scene and physics go before the
    // shared resources.
    if (GameState == gsGame) LevelEnd();
    ReleaseGameResources();
    os::ShowCursor(true);
  }
  TVzApp::Finalize();
}

void TMyApp::ReleaseGameResources() {
  // The renderer is reset before the sky box because it holds a raw pointer to the sky box.
  m_SceneRenderer.reset();
  SkyBox.reset();
  Menu.Buttons.clear();
}

// ---------------------------------------------------------------------------------------------
// Events

void TMyApp::OnRender() {
  TVzRender& render = *RenderModule();
  // Clears before RenderStart, and Present still runs when RenderStart fails.
  render.Clear(false, true, true, kClearColor, 1.0f, 0);
  if (VzResOk(render.RenderStart())) {
    switch (GameState) {
      case gsMenu: RenderMenu(); break;
      case gsGame: RenderGame(); break;
      case gsFinish: RenderFinish(); break;
      case gsInit: break;
    }
    // Texture stage 0 is unbound before the frame ends.
    render.TextureClear(0);
    render.RenderStop();
  }
  render.Present();
}

void TMyApp::OnUpdate() {
  switch (GameState) {
    case gsMenu: UpdateMenu(); break;
    case gsGame: UpdateGame(); break;
    case gsFinish: UpdateFinish(); break;
    case gsInit: break;
  }
}

// Alt+Enter belongs to the window: neither it nor Alt alone counts as the finish screen's key.
void TMyApp::OnKeyDown(std::uint8_t Key) {
  // The held Alt keys are read first, since the key being pressed is never Alt in the checks that
  // follow.
  const bool alt = Inp()->KeyDown(kKeyAltLeft) || Inp()->KeyDown(kKeyAltRight);
  if (Key == kKeyAltLeft || Key == kKeyAltRight) return;
  if (Key == kKeyEnter && alt) {
    ToggleFullScreen();
    return;
  }
  switch (GameState) {
    case gsMenu:
      if (Key == kKeyEscape) SetRunning(false);
      break;
    case gsGame:
      // The state becomes gsMenu before LevelEnd, so nothing runs the game state while the level
      // is torn down.
      if (Key == kKeyEscape) {
        GameState = gsMenu;
        LevelEnd();
      }
      break;
    // Any key other than Alt and Alt+Enter leaves the finish screen.
    case gsFinish: GameState = gsMenu; break;
    case gsInit: break;
  }
}

void TMyApp::OnMouseDown(std::uint8_t /*Button*/) {
  if (GameState == gsMenu) Menu.OnMouseDown();
}

void TMyApp::MenuBtnStart() {
  // GameState and Win are set before the loading screen and the level are made, so the new level
  // starts with no win carried over.
  GameState = gsGame;
  Win = false;
  RenderLoading();
  LevelBegin();
}

void TMyApp::MenuBtnQuit() { SetRunning(false); }

void TMyApp::ToggleFullScreen() {
  TVzGraphicsRunTimeParams* params = Gfx()->Params();
  if (params == nullptr) return;
  params->m_FullScreen = !params->m_FullScreen;
  // The flipped flag takes effect only when Apply runs.
  params->Apply();
}

std::int32_t TMyApp::ScreenWidth() const {
  return Gfx()->Params() != nullptr ? Gfx()->Params()->m_Width : 0;
}

std::int32_t TMyApp::ScreenHeight() const {
  return Gfx()->Params() != nullptr ? Gfx()->Params()->m_Height : 0;
}

std::uint32_t TMyApp::RandomInt(std::uint32_t Count) {
  // With Count 0, Count - 1 wraps to the largest value, so the range would be every 32-bit number,
  // hence the Count > 0 rule.
  return std::uniform_int_distribution<std::uint32_t>(0, Count - 1)(m_Random);
}

// RandomInt(6283) gives 0 to 6282, so the angle runs from 0 to 6.282 in steps of 0.001.
float TMyApp::RandomAngle() { return static_cast<float>(RandomInt(6283)) * 0.001f; }

// ---------------------------------------------------------------------------------------------
// One game update

void TMyApp::UpdateGame() {
  // Outside a level there is no scene, and no update work happens.
  if (!Scene) return;
  Scene->Update(QueryUpdate);
  // Runs after the scene's update, so the camera is pulled in from the position the player's
  // update left it at.
  PullCameraIn();
  CollideLivingChars();
  // While ragdolls exist the physics thread is asked for more updates.
  if (RagdollCount > 0 && PhysUpdater) PhysUpdater->IncreaseUpdates();
  if (Player != nullptr && Player->Dead()) FinishGame(false);
  // The unsigned difference stays right even if AppTime wraps between the death and now.
  if (GameFinished && AppTime() - GameFinishedTime > kFinishDelay) {
    GameState = gsFinish;
    LevelEnd();
  }
}

void TMyApp::FinishGame(bool Won) {
  // Only the first call counts; Win and the finish time cannot be changed later.
  if (GameFinished) return;
  GameFinished = true;
  Win = Won;
  GameFinishedTime = AppTime();
}

// Any hit pulls the camera in to at most 2.8 units, also one beyond the usual 3.
void TMyApp::PullCameraIn() {
  const TVzVec3 target = *Cam()->Target();
  TVzVec3 dir;
  VzVec3Subtract(dir, *Cam()->Pos(), target);
  VzVec3Normalize(dir, dir);
  float hit = 0;
  float distance = kCameraDistance;
  // The ray starts at the target and points toward the eye. Example: a wall hit at 1.5 gives
  // distance 1.3; with no hit the eye sits at 3.
  if (Scene->CollideRay({target, dir}, nullptr, nullptr, nullptr, nullptr, &hit))
    distance = std::min(hit, kCameraDistance) - kCameraWallGap;
  const TVzVec3 eye = {target.x + dir.x * distance, target.y + dir.y * distance,
                       target.z + dir.z * distance};
  Cam()->SetView(eye, target, *Cam()->Up());
}

void TMyApp::CollideLivingChars() {
  // Characters of any class other than TMyChar always count as living.
  const auto living = [](const TVzSGChar* Char) {
    const auto* fighter = dynamic_cast<const TMyChar*>(Char);
    return fighter == nullptr || (!fighter->Dieing() && !fighter->Dead());
  };
  std::vector<TVzSGChar*>& chars = Scene->Chars;
  // Each unordered pair is collided once: j starts past i.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!living(chars[i])) continue;
    for (std::size_t j = i + 1; j < chars.size(); ++j)
      if (living(chars[j])) CollideChars(*chars[i], *chars[j]);
  }
}

void TMyApp::CollideChars(TVzSGChar& Char0, TVzSGChar& Char1) {
  const float y0 = Char0.Transform.e31, y1 = Char1.Transform.e31;
  // e31 is the height. The pair is skipped when one stands higher than the other's height plus its
  // step length and radius. Example: y1 = 0, step length 0.1, radius 0.5 skips y0 above 0.6.
  if (y0 > y1 + VzVec3Length(Char1.Step) + Char1.Radius ||
      y1 > y0 + VzVec3Length(Char0.Step) + Char0.Radius)
    return;
  const TVzVec2 a = {Char0.Transform.e30, Char0.Transform.e32};
  const TVzVec2 b = {Char1.Transform.e30, Char1.Transform.e32};
  const TVzVec2 d = {b.x - a.x, b.y - a.y};
  const float dist = VzVec2Length(d);
  const float reach = Char0.Radius + Char1.Radius;
  // Circles that only touch, with reach equal to dist, are still pushed, with push 0.
  if (reach < dist) return;
  // Characters at the same spot get a zero normal: neither moves, but an enemy is still told of
  // the touch.
  const TVzVec2 n = dist > 0 ? TVzVec2{d.x / dist, d.y / dist} : TVzVec2{0, 0};
  // Each character moves half the overlap. Example: radii 0.5 and 0.5 at 0.6 apart give push 0.2
  // each, leaving them 1.0 apart.
  const float push = (reach - dist) * 0.5f;
  Char0.Transform.e30 = a.x - n.x * push;
  Char0.Transform.e32 = a.y - n.y * push;
  Char1.Transform.e30 = b.x + n.x * push;
  Char1.Transform.e32 = b.y + n.y * push;
  TEnemy* enemy = nullptr;
  // An enemy is told of the touch only when the other character of the pair is the player.
  if (dynamic_cast<TPlayer*>(&Char0) != nullptr) enemy = dynamic_cast<TEnemy*>(&Char1);
  if (dynamic_cast<TPlayer*>(&Char1) != nullptr) enemy = dynamic_cast<TEnemy*>(&Char0);
  if (enemy != nullptr) enemy->PlayerSpotTime = AppTime();
}
