// A headless stage for looking at the game's content with the engine's own renderers: a core
// with a windowed device of a given size (offscreen under SDL's "offscreen" video driver), the
// texture manager and the 2D modules, the game's pack linked, and the drawn frame read back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzCore.h"

class TVzGraphics;
class TVzPrimitives2D;
class TVzRender;
class TVzRender2D;
class TVzRenderModes;
class TVzTextureMgr;

// One frame's pixels, 0xAARRGGBB, rows top first.
struct TVzPreviewFrame {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int X, int Y) const {
    return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(X)];
  }
};

class TVzPreviewStage {
 public:
  // Ready() tells whether the device, the modules and the pack all came up; Failure() says why not.
  TVzPreviewStage(int Width, int Height, const std::string& PackFile, const std::string& PackKey);
  ~TVzPreviewStage();
  TVzPreviewStage(const TVzPreviewStage&) = delete;
  TVzPreviewStage& operator=(const TVzPreviewStage&) = delete;

  bool Ready() const { return m_Failure.empty(); }
  const std::string& Failure() const { return m_Failure; }

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  TVzCore* Core() const { return m_Core.get(); }
  TVzGraphics* Gfx() const;
  TVzTextureMgr* Textures() const { return m_Textures; }
  TVzRender* Render() const { return m_Render; }
  TVzRender2D* Render2D() const { return m_Render2D; }
  TVzRenderModes* Modes() const { return m_Modes; }
  TVzPrimitives2D* Prim2D() const { return m_Prim2D; }

  // Clears colour and depth and begins the frame; End finishes it. Between the two, draw.
  bool Begin(std::uint32_t ClearColor);
  void End();
  // States for screen-space pictures: no depth, no lighting, no culling, normal alpha blending.
  void Set2DStates();

  // Render target 0 as it is now.
  TVzPreviewFrame Grab() const;

 private:
  int m_Width = 0;
  int m_Height = 0;
  std::string m_Failure;
  std::unique_ptr<TVzCore> m_Core;
  TVzTextureMgr* m_Textures = nullptr;
  TVzRender* m_Render = nullptr;
  TVzRender2D* m_Render2D = nullptr;
  TVzRenderModes* m_Modes = nullptr;
  TVzPrimitives2D* m_Prim2D = nullptr;
};

// A PNG file of a frame (alpha dropped); false if it could not be written.
bool VzPreviewSavePng(const TVzPreviewFrame& Frame, const std::string& FileName);
// A caption drawn into a frame: white letters with a dark rim, from a system face through the
// platform's font layer, so that it reads the same on a reduced frame.
void VzPreviewLabel(TVzPreviewFrame& Frame, int X, int Y, const std::string& Text, int Points);
// A frame reduced by an integer factor (box average).
TVzPreviewFrame VzPreviewReduced(const TVzPreviewFrame& Frame, int Factor);
