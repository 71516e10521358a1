// The showcase: one frame that exercises the rendering helpers, drawn again on every render
// until Escape, a closed window or an optional frame limit ends the loop.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/app/VzApp.h"
#include "engine/core/VzTypes.h"

class TVzFont;
class TVzSkyBox;
class TVzTexture2D;
class TVzTextureCube;
class TVzTextureMgr;

class TShowcaseApp : public TVzApp {
 public:
  // FrameLimit 0 runs until Escape or the window closes; otherwise the loop ends after that many
  // frames.
  explicit TShowcaseApp(std::uint32_t FrameLimit = 0);
  ~TShowcaseApp() override;

  void Initialize() override;
  void Finalize() override;
  void OnRender() override;
  void OnKeyDown(std::uint8_t Key) override;

  // Draws the frame into render target 0 without presenting it.
  TVzResult RenderFrame();

  std::uint32_t FramesRendered() const { return m_FramesRendered; }
  // Nil when no face could be made into a font: the frame is then drawn without its title.
  TVzFont* Font() const { return m_Font; }
  TVzTexture2D* Checker() const { return m_Checker; }
  TVzTextureCube* SkyCube() const { return m_SkyCube; }

 private:
  void PrepareWindow();
  void MakeResources();
  void MakeChecker();
  void MakeSkyCube();
  void PlaceCameraAndLight();
  void ReleaseResources();

  void DrawScene();
  void DrawSky();
  void DrawShapes3D();
  void DrawPanel();
  void DrawBands();
  void DrawShapes2D();
  void DrawShape2D(int Index);
  void DrawTitle();

  std::uint32_t m_FrameLimit;
  std::uint32_t m_FramesRendered = 0;
  TVzTextureMgr* m_Textures = nullptr;
  TVzTexture2D* m_Checker = nullptr;
  TVzTextureCube* m_SkyCube = nullptr;
  TVzFont* m_Font = nullptr;
  std::unique_ptr<TVzSkyBox> m_Sky;
};
