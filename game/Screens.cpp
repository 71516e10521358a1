// What the player sees around and over the 3D scene, in back-buffer pixels from the top left.
#include <algorithm>
#include <cmath>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/io/VzInput.h"
#include "engine/render/VzCamera.h"
#include "engine/render/VzFont.h"
#include "engine/render/VzPrimitives2D.h"
#include "engine/render/VzRender.h"
#include "engine/render/VzRender3D.h"
#include "game/Characters.h"
#include "game/Lights.h"
#include "game/MyApp.h"
#include "platform/gpu/RenderState.h"

namespace {

// Opaque black, used for the text outline, the loading screen's top edge and the fade-out's
// colour.
constexpr TVzColor kBlack = TVzColor::FromARGB(0xFF000000);
constexpr TVzColor kWhite = TVzColor::FromARGB(0xFFFFFFFF);
// Black with alpha 0x88 of 0xFF, so the lava stays visible through the band, the loading gradient
// and the menu's shade.
constexpr TVzColor kShade = TVzColor::FromARGB(0x88000000);
// Transparent black: the band's edges fade from this to kShade, so the band has no hard border.
constexpr TVzColor kClear = TVzColor::FromARGB(0x00000000);
constexpr TVzColor kCursorColor = TVzColor::FromARGB(0xFFAAAAAA);
// The band is centred vertically: on a 768-pixel screen it runs from 184 to 584, with the edges
// over 176–184 and 584–592.
constexpr float kBandHeight = 400;
constexpr float kBandEdge = 8;
// Negative, so the top 50 pixels of the title texture are drawn above the screen and cut off.
constexpr float kTitleTop = -50;
constexpr float kTextMargin = 10;
constexpr float kFlareHalf = 0.3f;
// In AppTime units; DrawFadeOut divides the elapsed time by it.
constexpr float kFadeTime = 3000;
constexpr char kLoadingText[] = "Loading...";
constexpr char kCaption[] = "Vorz - click Start to play, Escape quits";

}  // namespace

// The 2D passes draw unlit, untested quads blended over what is there; the lava repeats. Z
// writes stay on: the scene renderer's geometry pass relies on them, as it leaves them.
void TMyApp::Set2DStates() {
  TVzRenderStates& states = *Gfx()->RenderStates();
  states.SetZEnable(false);
  states.SetLighting(false);
  states.SetCullMode(gpu::cull::None);
  states.SetAlphaBlendEnable(true);
  RenderModes()->BlendModeNormal();
  RenderModes()->FilteringPoint(0);
  RenderModes()->TexAddressWrap(0);
}

void TMyApp::DrawLava() {
  if (TexLava == nullptr) return;
  // The source rectangle is as large as the screen, so with the wrap addressing from Set2DStates a
  // smaller lava texture tiles across the screen.
  const std::int32_t w = ScreenWidth(), h = ScreenHeight();
  Render2D()->DrawRect(0, 0, static_cast<float>(w), static_cast<float>(h), TRect{0, 0, w, h},
                       TexLava);
}

void TMyApp::DrawBand() {
  const float w = static_cast<float>(ScreenWidth());
  const float y0 = static_cast<float>(ScreenHeight()) * 0.5f - kBandHeight * 0.5f;
  // Unbinds stage 0 so the band's rectangles draw in their vertex colours and not with the last
  // texture drawn.
  RenderModule()->TextureClear(0);
  Prim2D()->DrawRect4Col(0, y0 - kBandEdge, w, kBandEdge, kClear, kClear, kShade, kShade);
  Prim2D()->DrawRect4Col(0, y0, w, kBandHeight, kShade, kShade, kShade, kShade);
  Prim2D()->DrawRect4Col(0, y0 + kBandHeight, w, kBandEdge, kShade, kShade, kClear, kClear);
}

// A printed string is one strip whose joining triangles face away: they are culled.
void TMyApp::PrintOutlined(float X, float Y, const std::string& Text) {
  if (Font1 == nullptr) return;
  // Two black copies offset one pixel up-left and down-right, with white on top, make the outline;
  // culling goes back to None because the other 2D draws rely on it.
  Gfx()->RenderStates()->SetCullMode(gpu::cull::CCW);
  Font1->Print(X - 1, Y - 1, kBlack, Text);
  Font1->Print(X + 1, Y + 1, kBlack, Text);
  Font1->Print(X, Y, kWhite, Text);
  Gfx()->RenderStates()->SetCullMode(gpu::cull::None);
}

void TMyApp::PrintBottomRight(const std::string& Text) {
  if (Font1 == nullptr) return;
  // Example: on 1024 × 768, text 100 × 16 is printed at (914, 742), ten pixels in from the corner.
  PrintOutlined(static_cast<float>(ScreenWidth() - Font1->GetTextWidth(Text)) - kTextMargin,
                static_cast<float>(ScreenHeight() - Font1->GetTextHeight(Text)) - kTextMargin,
                Text);
}

void TMyApp::RenderLoading() {
  TVzRender& render = *RenderModule();
  render.Clear(false, false, true, kBlack, 1.0f, 0);
  if (VzResOk(render.RenderStart())) {
    Set2DStates();
    DrawLava();
    RenderModule()->TextureClear(0);
    // Darkens the lava, from black at the top to kShade at the bottom, before the text goes over
    // it.
    Prim2D()->DrawRect4Col(0, 0, static_cast<float>(ScreenWidth()),
                           static_cast<float>(ScreenHeight()), kBlack, kBlack, kShade, kShade);
    PrintBottomRight(kLoadingText);
    render.TextureClear(0);
    render.RenderStop();
  }
  // Presented even when RenderStart fails, so the screen still shows what Clear left.
  render.Present();
}

void TMyApp::RenderMenu() {
  Set2DStates();
  DrawLava();
  DrawBand();
  if (TexTitle != nullptr)
    Render2D()->DrawRect(static_cast<float>(ScreenWidth() - TexTitle->Width()) * 0.5f, kTitleTop,
                         TexTitle);
  // Buttons go over the band; the cursor is drawn last so that it is over everything.
  Menu.Render();
  PrintBottomRight(kCaption);
  DrawCursor();
}

void TMenu::Render() const {
  auto* app = MyApp;
  if (app == nullptr) return;
  for (std::size_t i = 0; i < Buttons.size(); ++i) {
    const TVzTexture2D* texture = Buttons[i].Texture;
    if (texture == nullptr) continue;
    const TRect r = ButtonRect(static_cast<std::int32_t>(i), BackBufferWidth());
    const auto x = static_cast<float>(r.Left), y = static_cast<float>(r.Top);
    app->Render2D()->DrawRect(x, y, texture);
    // A hovered button is drawn a second time additively, which brightens it; normal blending is
    // restored before the next button.
    if (!IsOver(static_cast<std::int32_t>(i))) continue;
    app->RenderModes()->BlendModeAdd();
    app->Render2D()->DrawRect(x, y, texture);
    app->RenderModes()->BlendModeNormal();
  }
}

// The system cursor is hidden: the menu draws its own.
void TMyApp::DrawCursor() {
  RenderModule()->TextureClear(0);
  const TPoint m = Inp()->MousePos();
  const TVzVec2 p = {static_cast<float>(m.X), static_cast<float>(m.Y)};
  // The tip is at the mouse position and the triangle fits in a 32 × 32 box below and to the
  // right.
  Prim2D()->DrawTriangle(p, {p.x + 32, p.y + 16}, {p.x + 8, p.y + 32}, kCursorColor);
}

void TMyApp::RenderGame() {
  Cam()->ApplyTransforms();
  TVzMat identity;
  VzMatIdentity(identity);
  // The world matrix is identity, so level geometry is placed by the camera's view and projection
  // alone, as RenderScene expects.
  Gfx()->Transforms()->SetW(identity);
  Gfx()->Transforms()->ApplyW();
  Gfx()->RenderStates()->SetZWriteEnable(true);
  RenderScene();

  Set2DStates();
  // Linear filtering smooths the stretched scene image; clamping stops the edges from sampling the
  // opposite side of the texture.
  RenderModes()->FilteringLinear(0);
  RenderModes()->TexAddressClamp(0);
  // Only the SceneSurfWidth × SceneSurfHeight part of RTAccum holds the frame; it is stretched
  // over the whole screen.
  if (Targets.RTAccum != nullptr)
    Render2D()->DrawRect(0, 0, static_cast<float>(ScreenWidth()),
                         static_cast<float>(ScreenHeight()),
                         TRect{0, 0, SceneSurfWidth, SceneSurfHeight}, kWhite, Targets.RTAccum);
  DrawFlare();
  // DrawFlare leaves additive blending on, so normal blending is restored here for the health bar.
  RenderModes()->BlendModeNormal();
  RenderModes()->FilteringPoint(0);
  DrawHealthBar();
  RenderModule()->TextureClear(0);
  DrawFadeOut();
}

void TMyApp::RenderScene() {
  if (m_SceneRenderer && Scene) m_SceneRenderer->RenderScene(*Scene, Query, QueryLight);
}

// A camera-facing quad at the player's light.
void TMyApp::DrawFlare() {
  if (Player == nullptr || Player->Light == nullptr) return;
  RenderModes()->BlendModeAdd();
  TVzTransforms& transforms = *Gfx()->Transforms();
  TVzMat world = transforms.Vb();
  const TVzMat& light = Player->Light->Transform;
  // The light's position is the translation row of its transform, e30 to e32.
  VzMatTranslateInPlace(world, {light.e30, light.e31, light.e32});
  transforms.SetW(world);
  transforms.ApplyW();
  const float s = kFlareHalf;
  Render3D()->DrawQuad({-s, s, 0}, {s, s, 0}, {-s, -s, 0}, {s, -s, 0}, kWhite, TexFlare);
}

void TMyApp::DrawHealthBar() {
  if (TexHealthLine == nullptr || Player == nullptr) return;
  const std::int32_t tw = TexHealthLine->Width(), th = TexHealthLine->Height();
  // The full-length line is drawn in black at (10, 10), so its part beyond the health fill shows
  // as empty.
  Render2D()->DrawRect(10, 10, static_cast<float>(tw), static_cast<float>(th), kBlack,
                       TexHealthLine);
  if (Player->Health <= 0) return;
  // Health is out of 100: with a 200-pixel line and 37 health the fill is 74 pixels. It sits two
  // pixels up-left of the black line, which therefore also shows as a shadow.
  const auto w =
      static_cast<std::int32_t>(std::nearbyint(static_cast<double>(tw) * Player->Health / 100.0));
  Render2D()->DrawRect(8, 8, static_cast<float>(w), static_cast<float>(th), TRect{0, 0, w, th},
                       TexHealthLine);
}

// Black over the screen from the first death, opaque after three seconds.
void TMyApp::DrawFadeOut() {
  if (!GameFinished) return;
  // Example: 1500 after GameFinishedTime gives a = 0.5, alpha 128, colour 0x80000000; from 3000 on
  // it stays 255.
  const float a = std::min(1.0f, static_cast<float>(AppTime() - GameFinishedTime) / kFadeTime);
  const auto alpha = static_cast<std::uint32_t>(std::nearbyint(a * 255.0f));
  Prim2D()->DrawRect(0, 0, static_cast<float>(ScreenWidth()), static_cast<float>(ScreenHeight()),
                     TVzColor::FromARGB(alpha << 24));
}

void TMyApp::RenderFinish() {
  Set2DStates();
  DrawLava();
  DrawBand();
  const TVzTexture2D* picture = Win ? TexCongrats : TexGameOver;
  // A missing picture skips only the picture; the lava and the band are already drawn.
  if (picture == nullptr) return;
  Render2D()->DrawRect(static_cast<float>(ScreenWidth() - picture->Width()) * 0.5f,
                       static_cast<float>(ScreenHeight() - picture->Height()) * 0.5f, picture);
}
