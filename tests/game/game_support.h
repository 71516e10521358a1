// What the application and play-through tests share: the real game on a real pack in a
// 1024 × 768 window, its timer on a manual clock (one game update per tick), the synthetic
// keyboard and mouse in place of the devices, and frames drawn as OnRender draws them, read back
// and saved.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzClock.h"
#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/render/VzRender.h"
#include "game/MyApp.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Transfer.h"
#include "platform/input/SyntheticInput.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"
#include "platform/os/Window.h"
#include "tests/common/gl_requirement.h"

namespace game_test {

constexpr std::uint32_t kSeed = 1234;
constexpr int kWidth = 1024, kHeight = 768;

// A frame read back, as 0xRRGGBB per pixel, top row first.
struct TFrame {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int X, int Y) const {
    return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(X)];
  }
};

// Nothing of a level outlives it: no scene, no thread, no world.
inline void ExpectNoLevel(TMyApp& App, const char* When) {
  EXPECT_EQ(App.Scene, nullptr) << When;
  EXPECT_EQ(App.Player, nullptr) << When;
  EXPECT_EQ(App.PhysUpdater, nullptr) << When;
  EXPECT_EQ(App.PhysWorld.World, nullptr) << When;
  EXPECT_EQ(App.PhysWorld.LevelBody, nullptr) << When;
  EXPECT_EQ(App.Query, nullptr) << When;
}

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    VZ_REQUIRE_GL_CONTEXT();
    os::SetMainThread();
    // The game reads its pack from the working directory, as it does when played.
    m_PreviousDir = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(VZ_DATA_PACK).parent_path());
  }

  void TearDown() override {
    m_App.reset();
    os::Message message;
    while (os::PeekMessage(message, true)) os::DispatchMessage(message);
    if (!m_PreviousDir.empty()) std::filesystem::current_path(m_PreviousDir);
  }

  // The game as a player starts it, windowed, reading PackFile; its menu is up afterwards.
  void StartGame(const std::string& PackFile = "Data.vzpk") {
    TGameOptions options;
    options.Windowed = true;
    options.WindowWidth = kWidth;
    options.WindowHeight = kHeight;
    options.Seed = kSeed;
    options.PackFile = PackFile;
    options.SceneDetail = m_SceneDetail;
    m_App = std::make_unique<TMyApp>(options);
    m_App->Tmr()->SetClock(m_Clock);
    m_App->Initialize();
    ASSERT_TRUE(m_App->vz()->Initialized());
    m_Synth.SetFocus(m_App->Handle(), true);
    Update();  // the devices are acquired by their first read
    ASSERT_EQ(m_App->GameState, gsMenu);
  }

  TMyApp& App() { return *m_App; }

  // Timer ticks of one game update each (20 ms of AppTime), each rendering when the timer lets it.
  void Update(int Count = 1) {
    for (int i = 0; i < Count; ++i) {
      m_Clock->Advance(0.02);
      m_App->Tmr()->OnTimer();
    }
  }

  void Tap(std::uint8_t Key) {
    m_Synth.PressKey(Key);
    Update();
    m_Synth.ReleaseKey(Key);
    Update();
  }

  // The current state's frame drawn as OnRender draws it, without presenting.
  void DrawFrame() {
    TVzRender& render = *m_App->RenderModule();
    render.Clear(false, true, true, TVzColor::FromARGB(0xFFFFFFFF), 1.0f, 0);
    if (VzResFail(render.RenderStart())) return;
    switch (m_App->GameState) {
      case gsMenu: m_App->RenderMenu(); break;
      case gsGame: m_App->RenderGame(); break;
      case gsFinish: m_App->RenderFinish(); break;
      case gsInit: break;
    }
    render.TextureClear(0);
    render.RenderStop();
  }

  // The back buffer as it stands (the last frame drawn), without drawing; empty when it cannot
  // be read.
  TFrame GrabFrame() { return GrabSurface(m_App->Gfx()->Device()->GetRenderTarget(0)); }

  // A colour target's pixels; empty when it cannot be read.
  TFrame GrabSurface(gpu::Surface* Target) {
    TFrame frame;
    std::uint32_t width = 0, height = 0;
    if (Target == nullptr ||
        !gpu::ReadRenderTargetRgb(*m_App->Gfx()->Device(), *Target, width, height, frame.Pixels))
      return frame;
    frame.Width = static_cast<int>(width);
    frame.Height = static_cast<int>(height);
    return frame;
  }

  // A system-memory copy of the back buffer; null when it cannot be made.
  std::unique_ptr<gpu::Surface> BackBufferCopy() {
    gpu::Device& device = *m_App->Gfx()->Device();
    gpu::Surface* target = device.GetRenderTarget(0);
    std::unique_ptr<gpu::Surface> copy;
    if (target == nullptr ||
        gpu::Failed(gpu::Surface::CreateOffscreenPlain(device, target->GetWidth(),
                                                       target->GetHeight(), target->GetFormat(),
                                                       gpu::Pool::SystemMem, copy)) ||
        gpu::Failed(gpu::GetRenderTargetData(device, *target, *copy)))
      return nullptr;
    return copy;
  }

  // The back buffer as it stands, saved as a PNG file.
  bool SaveBackBuffer(const std::string& FileName) {
    std::unique_ptr<gpu::Surface> copy = BackBufferCopy();
    return copy &&
           gpu::Succeeded(gpu::SaveSurfaceToFile(FileName, gpu::ImageFileFormat::Png, *copy));
  }

  input::SyntheticInput m_Synth;
  std::shared_ptr<TVzManualClock> m_Clock = std::make_shared<TVzManualClock>();
  std::unique_ptr<TMyApp> m_App;
  TSceneDetail m_SceneDetail = TSceneDetail::Auto;  // what StartGame asks for

 private:
  std::filesystem::path m_PreviousDir;
};

}  // namespace game_test
