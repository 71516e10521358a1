/*
 * Loads the game's screen pictures from the pack's gfx folder and draws the menu, finish and
 * health-bar screens with the engine's 2D renderer at the places TVzMenuLayout gives. Each of the
 * three draw functions calls Set2DStates first, so callers only bracket it with the stage's Begin
 * and End. A picture that failed to load is null and is left out of the drawing.
 */
#include "tools/vzcontent/preview/VzPreviewScreens.h"

#include <cmath>

#include "engine/core/VzHandlers.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzPrimitives2D.h"
#include "engine/render/VzRender.h"

namespace {

TVzTexture2D* Load(TVzPreviewStage& Stage, const char* Name, const char* File, int MipLevels) {
  return Stage.Textures()->CreateTexture2DFromPack(Name, "gfx", File, MipLevels,
                                                   gpu::Format::Unknown);
}

void DrawLavaGround(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures) {
  if (Pictures.Lava == nullptr) return;
  const int w = Stage.Width(), h = Stage.Height();
  // With the wrap addressing Set2DStates sets, a source rectangle the size of the screen repeats
  // the picture instead of stretching it.
  Stage.Render2D()->DrawRect(0, 0, static_cast<float>(w), static_cast<float>(h), TRect{0, 0, w, h},
                             Pictures.Lava);
}

void DrawBand(TVzPreviewStage& Stage) {
  const float w = static_cast<float>(Stage.Width());
  const float y0 = TVzMenuLayout::BandTop(Stage.Height());
  constexpr TVzColor kClear = TVzColor::FromARGB(0x00000000);
  constexpr TVzColor kDark = TVzColor::FromARGB(0x88000000);
  TVzPrimitives2D& prim = *Stage.Prim2D();
  // With the texture unbound the band is flat translucent black, and the 8-pixel strips above and
  // below fade it in from clear; on a 768-high screen the band spans 184 to 584.
  Stage.Render()->TextureClear(0);
  prim.DrawRect4Col(0, y0 - 8, w, 8, kClear, kClear, kDark, kDark);
  prim.DrawRect(0, y0, w, TVzMenuLayout::kBandHeight, kDark);
  prim.DrawRect4Col(0, y0 + TVzMenuLayout::kBandHeight, w, 8, kDark, kDark, kClear, kClear);
}

void DrawCentred(TVzPreviewStage& Stage, const TVzTexture2D* Picture) {
  if (Picture == nullptr) return;
  Stage.Render2D()->DrawRect(static_cast<float>(Stage.Width() - Picture->Width()) * 0.5f,
                             static_cast<float>(Stage.Height() - Picture->Height()) * 0.5f,
                             Picture);
}

}  // namespace

TVzScreenPictures VzLoadScreenPictures(TVzPreviewStage& Stage) {
  TVzScreenPictures p;
  p.Lava = Load(Stage, "Lava", "Lava", 8);
  p.Flare = Load(Stage, "Flare", "Flare", 8);
  p.HealthLine = Load(Stage, "Health", "HealthLine", 1);
  p.Title = Load(Stage, "Title", "Title", 1);
  p.GameOver = Load(Stage, "GameOver", "GameOver", 1);
  p.Congrats = Load(Stage, "Congrats", "Congratulations", 1);
  p.Buttons[0] = Load(Stage, "Btn01", "Btn01", 1);
  p.Buttons[1] = Load(Stage, "Btn02", "Btn02", 1);
  return p;
}

void VzDrawMenu(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, int Hovered) {
  Stage.Set2DStates();
  DrawLavaGround(Stage, Pictures);
  DrawBand(Stage);
  TVzRender2D& r2d = *Stage.Render2D();
  // kTitleTop puts the title's top 50 pixels above the screen edge, centred across.
  if (Pictures.Title != nullptr)
    r2d.DrawRect(static_cast<float>(Stage.Width() - Pictures.Title->Width()) * 0.5f,
                 TVzMenuLayout::kTitleTop, Pictures.Title);
  for (int i = 0; i < 2; ++i) {
    if (Pictures.Buttons[i] == nullptr) continue;
    // On a 1024-wide screen both buttons start at x 256, the first at y 220 and the second 128
    // below it at 348.
    const auto x = static_cast<float>(TVzMenuLayout::ButtonLeft(Stage.Width()));
    const auto y = static_cast<float>(TVzMenuLayout::ButtonTop(i));
    r2d.DrawRect(x, y, Pictures.Buttons[i]);
    if (i != Hovered) continue;
    // The hovered button is drawn a second time additively to brighten it, then blending goes back
    // to normal for the next button.
    Stage.Modes()->BlendModeAdd();
    r2d.DrawRect(x, y, Pictures.Buttons[i]);
    Stage.Modes()->BlendModeNormal();
  }
}

void VzDrawFinish(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, bool Win) {
  Stage.Set2DStates();
  DrawLavaGround(Stage, Pictures);
  DrawBand(Stage);
  DrawCentred(Stage, Win ? Pictures.Congrats : Pictures.GameOver);
}

void VzDrawHealth(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, float Health) {
  Stage.Set2DStates();
  const TVzTexture2D* bar = Pictures.HealthLine;
  if (bar == nullptr) return;
  TVzRender2D& r2d = *Stage.Render2D();
  const float h = static_cast<float>(bar->Height());
  // A black copy of the whole bar at (10, 10) lies under the coloured one, which is drawn two
  // pixels up and left.
  r2d.DrawRect(10, 10, static_cast<float>(bar->Width()), h, TVzColor::FromARGB(0xFF000000), bar);
  if (Health <= 0) return;
  // The source rectangle is cut to the same width, so the bar is cropped, not squeezed: a bar 200
  // wide at health 75 shows 150 pixels.
  const int w =
      static_cast<int>(std::nearbyint(static_cast<float>(bar->Width()) * Health / 100.0f));
  r2d.DrawRect(8, 8, static_cast<float>(w), h, TRect{0, 0, w, bar->Height()}, bar);
}
