// The game's 2D screens drawn from the pack's pictures as the game lays them out: the lava ground
// repeated at its natural size, the dark band across the middle, the title, the menu buttons and
// the finish banners.
#pragma once

#include "tools/vzcontent/preview/VzPreviewStage.h"

class TVzTexture2D;

// The pictures as the game loads them (folder "gfx", the game's mip levels, default format);
// a missing one stays null.
struct TVzScreenPictures {
  TVzTexture2D* Lava = nullptr;
  TVzTexture2D* Title = nullptr;
  TVzTexture2D* Buttons[2] = {nullptr, nullptr};
  TVzTexture2D* GameOver = nullptr;
  TVzTexture2D* Congrats = nullptr;
  TVzTexture2D* HealthLine = nullptr;
  TVzTexture2D* Flare = nullptr;
};
TVzScreenPictures VzLoadScreenPictures(TVzPreviewStage& Stage);

// Where the game puts things on a W × H screen.
struct TVzMenuLayout {
  static constexpr int kButtonWidth = 512;
  static constexpr int kButtonHeight = 128;
  static constexpr int kButtonsTop = 220;
  static constexpr int kTitleTop = -50;
  static constexpr int kBandHeight = 400;
  static int ButtonLeft(int W) { return (W - kButtonWidth) / 2; }
  static int ButtonTop(int Index) { return kButtonsTop + kButtonHeight * Index; }
  static float BandTop(int H) { return static_cast<float>(H) * 0.5f - 200.0f; }
};

// The menu screen with button Hovered (-1: none) lit; inside Begin/End of the stage.
void VzDrawMenu(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, int Hovered);
// The finish screen, won or lost.
void VzDrawFinish(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, bool Win);
// The health bar at a health of 0 to 100, at the game's place on a dark ground.
void VzDrawHealth(TVzPreviewStage& Stage, const TVzScreenPictures& Pictures, float Health);
