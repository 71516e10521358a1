/*
 * Builds one showcase frame with the engine's rendering helpers and redraws it on every render
 * event. Initialize fills the window and graphics parameters, runs the base start-up, then makes
 * the checker texture, the sky cube, the font and the sky box and places the camera and sun. Each
 * frame clears and draws the sky, the lit 3D shapes, the textured panel, the gradient bands, the
 * 2D shapes and the outlined title, in that order. Each drawing step sets the render states it
 * needs and leaves texture stage 0 cleared for the next step. Finalize and the destructor release
 * everything while the device still exists.
 */
#include "samples/showcase/Showcase.h"

#include <array>
#include <cmath>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzBitmap.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextureSurface.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/render/VzCamera.h"
#include "engine/render/VzFont.h"
#include "engine/render/VzPrimitives2D.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender.h"
#include "engine/render/VzSkyBox.h"
#include "platform/gpu/RenderState.h"
#include "samples/showcase/ShowcaseLayout.h"

using namespace showcase;

namespace {

constexpr TVzColor kClearColor = TVzColor::FromARGB(0xFF000000);

// Offsets from a cell's centre, in pixels, of the shapes drawn from point lists.
constexpr float R = kShapeReach;
// Each point is offset by kShapeReach at most, 28 px, so the shape stays inside its 64 px cell,
// whose centre is 32 px from each edge.
constexpr std::array<TVzVec2, 5> kZigZag = {{{-R, R}, {-R / 2, -R}, {0, R}, {R / 2, -R}, {R, R}}};
constexpr std::array<TVzVec2, 6> kHexagon = {
    {{-R, 0}, {-R / 2, -R}, {R / 2, -R}, {R, 0}, {R / 2, R}, {-R / 2, R}}};

TVzVec2 Offset(const TVzVec2& Centre, float X, float Y) { return {Centre.x + X, Centre.y + Y}; }

template <std::size_t N>
std::array<TVzVec2, N> Placed(const std::array<TVzVec2, N>& Offsets, const TVzVec2& Centre) {
  std::array<TVzVec2, N> points;
  // For example, the line strip's cell has its left edge at 18 + 70 = 88 and its centre at (120,
  // 372), so the first zig-zag point (-28, 28) lands at (92, 400).
  for (std::size_t i = 0; i < N; ++i) points[i] = Offset(Centre, Offsets[i].x, Offsets[i].y);
  return points;
}

// The torus's world matrix: turned about x towards the eye, then moved to its place.
void TiltedAt(TVzMat& Out, const TVzVec3& Centre) {
  // A quaternion in half-angle form: an x part of sin(θ/2) and a w part of cos(θ/2) turn by θ =
  // kTorusTilt, -1.3 rad, about the x axis.
  const TVzQuat tilt = {std::sin(kTorusTilt * 0.5f), 0.0f, 0.0f, std::cos(kTorusTilt * 0.5f)};
  TVzMat rotation, translation;
  VzMatRotationQuat(rotation, tilt);
  VzMatTranslation(translation, Centre);
  VzMatMultiply(Out, rotation, translation);
}

}  // namespace

TShowcaseApp::TShowcaseApp(std::uint32_t FrameLimit) : m_FrameLimit(FrameLimit) {}

// Destroy here, while this class's Finalize is still the one that runs.
TShowcaseApp::~TShowcaseApp() { Destroy(); }

// ---------------------------------------------------------------------------------------------
// Life cycle

void TShowcaseApp::Initialize() {
  // The window and the graphics parameters are set before the base start-up. When that start-up
  // fails, nothing else is made, and Finalize sees the uninitialised state and releases nothing.
  PrepareWindow();
  TVzApp::Initialize();
  if (!vz()->Initialized()) return;
  MakeResources();
  PlaceCameraAndLight();
  // The timer, in manual mode, is enabled only once every resource exists.
  Tmr()->SetEnabled(true);
}

void TShowcaseApp::PrepareWindow() {
  SetHandle(WindowCreate(kScreenWidth, kScreenHeight, kCaption));
  TVzGraphicsInitParams& params = *Gfx()->InitParams();
  params.m_Width = kScreenWidth;
  params.m_Height = kScreenHeight;
  params.m_FullScreen = false;
  Tmr()->SetMode(tmManual);
}

void TShowcaseApp::Finalize() {
  if (vz() != nullptr && vz()->Initialized()) {
    Tmr()->SetEnabled(false);
    ReleaseResources();
  }
  TVzApp::Finalize();
}

void TShowcaseApp::MakeResources() {
  vz()->RequestMod(m_Textures);
  // Without the texture module the checker and sky cube stay null; DrawPanel then skips the panel,
  // and the sky box is given a null texture.
  if (m_Textures != nullptr) {
    MakeChecker();
    MakeSkyCube();
  }
  // The game's way: one font per face and size, shared through the graphics engine.
  m_Font = Gfx()->Shared()->RequestFont(kFontFace, kFontSize);
  m_Sky = std::make_unique<TVzSkyBox>(vz());
  m_Sky->SetTexture(m_SkyCube);
}

void TShowcaseApp::MakeChecker() {
  TVzBitmap tiles(kCheckerSize, kCheckerSize);
  for (int y = 0; y < kCheckerSize; ++y)
    for (int x = 0; x < kCheckerSize; ++x)
      tiles.SetPixel(x, y, TileColorAt(kPanel.Left + x, kPanel.Top + y));
  m_Checker =
      m_Textures->CreateTexture2DFromGraphic("ShowcaseChecker", tiles, 1, gpu::Format::A8R8G8B8);
}

void TShowcaseApp::MakeSkyCube() {
  m_SkyCube = m_Textures->CreateTextureCube("ShowcaseSky", kSkyEdge, 1, 0, gpu::Format::A8R8G8B8,
                                            gpu::Pool::Managed);
  if (m_SkyCube == nullptr) return;
  // The face index follows the cube-face order of kSkyColors: +x, -x, +y, -y, +z, -z.
  for (int face = 0; face < 6; ++face) {
    TVzTextureSurface* level = m_SkyCube->Surfaces(static_cast<gpu::CubeFace>(face), 0);
    // A face that cannot be locked is skipped and keeps whatever the new texture held, while the
    // remaining faces are still filled.
    if (level == nullptr || VzResFail(level->Lock(0))) continue;
    for (int y = 0; y < level->Height(); ++y)
      for (int x = 0; x < level->Width(); ++x) level->SetPixel(x, y, kSkyColors[face]);
    level->UnLock();
  }
}

void TShowcaseApp::PlaceCameraAndLight() {
  Cam()->SetView(kEye, kLookAt, kUp);
  TVzLight& sun = Gfx()->Lights()->Light(0);
  TVzVec3 direction;
  // The layout's direction is not unit length (about 1.151 long), so it is normalised before the
  // sun is set.
  VzVec3Normalize(direction, kLightDirection);
  sun.SetDirectional(direction, {1.0f, 1.0f, 1.0f, 1.0f});
  sun.Enabled = true;
  sun.Apply();
  Gfx()->SetMaterialDefault();
}

// Everything made here belongs to the managers; only the sky box is ours, and its buffers must
// go while the device still exists.
void TShowcaseApp::ReleaseResources() {
  // The sky box goes first, while the texture module it was given is still held.
  m_Sky.reset();
  m_Font = nullptr;
  m_Checker = nullptr;
  m_SkyCube = nullptr;
  // The font, the checker and the sky cube belong to their managers, so only the pointers are
  // cleared; the texture module is handed back once.
  if (m_Textures != nullptr) vz()->ReleaseMod(m_Textures);
  m_Textures = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Events

// The limit counts render events whatever became of them, so that a limited run always ends.
void TShowcaseApp::OnRender() {
  RenderFrame();
  RenderModule()->Present();
  ++m_FramesRendered;
  if (m_FrameLimit != 0 && m_FramesRendered >= m_FrameLimit) SetRunning(false);
}

void TShowcaseApp::OnKeyDown(std::uint8_t Key) {
  if (Key == kEscapeKey) SetRunning(false);
}

TVzResult TShowcaseApp::RenderFrame() {
  TVzRender& render = *RenderModule();
  render.Clear(false, true, true, kClearColor, 1.0f, 0);
  // When the frame cannot be started, nothing is drawn and the failure is returned; OnRender still
  // presents and counts the frame.
  if (VzResFail(render.RenderStart())) return grFail;
  DrawScene();
  return render.RenderStop();
}

// ---------------------------------------------------------------------------------------------
// Drawing

// Back to front: the sky, the lit shapes, then the 2D layers over the panel and the title.
void TShowcaseApp::DrawScene() {
  DrawSky();
  DrawShapes3D();
  DrawPanel();
  DrawBands();
  DrawShapes2D();
  DrawTitle();
}

void TShowcaseApp::DrawSky() {
  TVzRenderStates& states = *Gfx()->RenderStates();
  // With depth test and depth write both off, the sky never hides or clips anything drawn later.
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  states.SetLighting(false);
  states.SetAlphaBlendEnable(false);
  states.SetCullMode(gpu::cull::None);
  RenderModes()->FilteringPoint(0);
  // Clamp addressing keeps each cube face's edge texels from wrapping onto the opposite edge.
  RenderModes()->TexAddressClamp(0);
  Cam()->ApplyTransforms();
  if (m_Sky) m_Sky->Render();
  // Stage 0 is emptied so the untextured shapes that follow do not pick up the cube.
  RenderModule()->TextureClear(0);
}

void TShowcaseApp::DrawShapes3D() {
  TVzRenderStates& states = *Gfx()->RenderStates();
  states.SetZEnable(true);
  states.SetZWriteEnable(true);
  states.SetLighting(true);
  states.SetAmbient(kAmbient);
  states.SetCullMode(gpu::cull::CCW);
  TVzTransforms& transforms = *Gfx()->Transforms();
  TVzMat identity;
  VzMatIdentity(identity);
  transforms.SetW(identity);
  transforms.ApplyW();

  TVzPrimitives3D& prims = *Prim3D();
  const float r = kShapeRadius;
  const auto at = [](TShape3D Shape) { return ShapeCentre(Shape); };
  TVzVec3 c = at(TShape3D::Box);
  // The box is given by its corner and its size. ShapeCentre puts the box at x = (0 - 2.5) × 2.1 =
  // -5.25, so it spans -6.05 to -4.45.
  prims.DrawBox(c.x - r, c.y - r, c.z - r, 2 * r, 2 * r, 2 * r, Shape3DColor(TShape3D::Box));
  c = at(TShape3D::Sphere);
  prims.DrawSphere(c.x, c.y, c.z, r, Shape3DColor(TShape3D::Sphere), 24, 24);
  c = at(TShape3D::Cylinder);
  // The cylinder and the cone start at their base, c.y - r, and rise 2r, so they are centred on c
  // like the box and the sphere.
  prims.DrawCylinder(c.x, c.y - r, c.z, 2 * r, r, Shape3DColor(TShape3D::Cylinder), 24);
  c = at(TShape3D::Cone);
  prims.DrawCone(c.x, c.y - r, c.z, 2 * r, 0.0f, r, Shape3DColor(TShape3D::Cone), 24);
  c = at(TShape3D::Capsule);
  prims.DrawCapsule(c.x, c.y, c.z, r, r * 0.6f, Shape3DColor(TShape3D::Capsule), 8, 24);
  TVzMat placed;
  // The torus alone needs a turned world matrix, so it is drawn at the origin of that matrix and
  // the identity is put back straight after.
  TiltedAt(placed, at(TShape3D::Torus));
  transforms.SetW(placed);
  transforms.ApplyW();
  prims.DrawTorus(0, 0, 0, r * 0.35f, r * 1.1f, Shape3DColor(TShape3D::Torus), 16, 32);
  transforms.SetW(identity);
  transforms.ApplyW();

  // Lighting and depth are switched off so the 2D layers that follow draw over everything without
  // depth tests.
  states.SetLighting(false);
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
}

void TShowcaseApp::DrawPanel() {
  if (m_Checker == nullptr) return;
  Gfx()->RenderStates()->SetCullMode(gpu::cull::None);
  RenderModes()->FilteringPoint(0);
  RenderModes()->TexAddressWrap(0);
  // The texel rectangle is 800 × 300 over a 64-texel texture, so wrap addressing repeats it 12.5
  // times across and about 4.7 times down. Point filtering keeps the tile edges sharp.
  const TRect texels = {0, 0, PanelWidth(), PanelHeight()};
  Render2D()->DrawRect(static_cast<float>(kPanel.Left), static_cast<float>(kPanel.Top),
                       static_cast<float>(PanelWidth()), static_cast<float>(PanelHeight()), texels,
                       m_Checker);
  // Clamp is put back so later textured draws do not wrap.
  RenderModes()->TexAddressClamp(0);
}

void TShowcaseApp::DrawBands() {
  RenderModule()->TextureClear(0);
  // Blending matters for the shadow band: its top corners have alpha 0 and its bottom corners
  // 0xC0, so it fades from clear to dark. The hue band is opaque and simply covers the panel.
  Gfx()->RenderStates()->SetAlphaBlendEnable(true);
  RenderModes()->BlendModeNormal();
  for (const TBand& band : {kHueBand, kShadowBand}) {
    Prim2D()->DrawRect4Col(static_cast<float>(band.X), static_cast<float>(band.Y),
                           static_cast<float>(band.Width), static_cast<float>(band.Height),
                           band.TopLeft, band.TopRight, band.BottomLeft, band.BottomRight);
  }
}

void TShowcaseApp::DrawShapes2D() {
  RenderModule()->TextureClear(0);
  // The loop stops before kShapeCount, so the Count case of DrawShape2D is never reached from
  // here.
  for (int shape = 0; shape < kShapeCount; ++shape) DrawShape2D(shape);
}

void TShowcaseApp::DrawShape2D(int Index) {
  const TShape2D shape = static_cast<TShape2D>(Index);
  const TVzVec2 o = CellCentre(shape);
  const TVzColor color = ShapeColor(shape);
  TVzPrimitives2D& prims = *Prim2D();
  switch (shape) {
    // Both ends are 28 px from the centre along a diagonal, so the line crosses the cell corner to
    // corner without leaving it.
    case TShape2D::Line: prims.DrawLine(Offset(o, -R, R), Offset(o, R, -R), color); break;
    case TShape2D::LineStrip: {
      const auto points = Placed(kZigZag, o);
      prims.DrawLineStrip(points.data(), points.size(), color);
      break;
    }
    case TShape2D::Triangle:
      prims.DrawTriangle(Offset(o, 0, -R), Offset(o, R, R), Offset(o, -R, R), color);
      break;
    case TShape2D::Quad:  // a diamond: top, right, left, bottom in strip order
      prims.DrawQuad(Offset(o, 0, -R), Offset(o, R, 0), Offset(o, -R, 0), Offset(o, 0, R), color);
      break;
    case TShape2D::QuadHollow:
      prims.DrawQuadHollow(Offset(o, 0, -R), Offset(o, R, 0), Offset(o, -R, 0), Offset(o, 0, R),
                           color);
      break;
    case TShape2D::Rect: prims.DrawRect(o.x - R, o.y - R, 2 * R, 2 * R, color); break;
    case TShape2D::RectHollow: prims.DrawRectHollow(o.x - R, o.y - R, 2 * R, 2 * R, color); break;
    case TShape2D::Circle: prims.DrawCircle(o, R, color, kRoundSegments); break;
    case TShape2D::Ring: prims.DrawCircleHollow(o, kRingInner, R, color, kRoundSegments); break;
    case TShape2D::PolyConvex: {
      const auto points = Placed(kHexagon, o);
      prims.DrawPolyConvex(points.data(), points.size(), color);
      break;
    }
    case TShape2D::Arrow: prims.DrawArrow(Offset(o, -R, R), Offset(o, R, -R), color); break;
    // Listed so the switch covers every enumerator.
    case TShape2D::Count: break;
  }
}

// The outline pattern of the game's screens: dark copies up-left and down-right, then the text.
// A printed string is one strip: the triangles joining its characters face away and must be
// culled.
void TShowcaseApp::DrawTitle() {
  if (m_Font == nullptr) return;
  Gfx()->RenderStates()->SetCullMode(gpu::cull::CCW);
  Gfx()->RenderStates()->SetAlphaBlendEnable(true);
  RenderModes()->BlendModeNormal();
  RenderModes()->FilteringPoint(0);
  m_Font->Print(kTitleX - 1, kTitleY - 1, kTextOutline, kTitle);
  m_Font->Print(kTitleX + 1, kTitleY + 1, kTextOutline, kTitle);
  m_Font->Print(kTitleX, kTitleY, kTextColor, kTitle);
  // Stage 0 is emptied so the font's texture does not carry into the next frame's drawing.
  RenderModule()->TextureClear(0);
}
