// Shared fixture of the application tests: the real game on the real pack in a 1024 × 768
// window, its timer on a manual clock (one game update per Update call), the synthetic keyboard
// and mouse in place of the devices, and frames read back and saved beside the test program.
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

namespace game_app_test {

constexpr std::uint8_t kEscape = 1;
constexpr std::uint32_t kSeed = 1234;

class GameAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VZ_REQUIRE_GL_CONTEXT();
    os::SetMainThread();
    // The game reads "Data.vzpk" from the working directory, as it does when played.
    m_PreviousDir = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(VZ_DATA_PACK).parent_path());
    TGameOptions options;
    options.Windowed = true;
    options.Seed = kSeed;
    m_App = std::make_unique<TMyApp>(options);
    m_App->Tmr()->SetClock(m_Clock);
    m_App->Initialize();
    ASSERT_TRUE(m_App->vz()->Initialized());
    m_Synth.SetFocus(m_App->Handle(), true);
    Update();  // the devices are acquired by their first read
  }

  void TearDown() override {
    m_App.reset();
    os::Message message;
    while (os::PeekMessage(message, true)) os::DispatchMessage(message);
    if (!m_PreviousDir.empty()) std::filesystem::current_path(m_PreviousDir);
  }

  TMyApp& App() { return *m_App; }

  // Timer ticks of one game update each (20 ms of AppTime), each with its render.
  void Update(int Count = 1) {
    for (int i = 0; i < Count; ++i) {
      m_Clock->Advance(0.02);
      m_App->Tmr()->OnTimer();
    }
  }

  // Many updates in one tick: one render at the end.
  void Skip(std::uint32_t Milliseconds) {
    m_Clock->Advance(Milliseconds / 1000.0);
    m_App->Tmr()->OnTimer();
  }

  // The cursor at back-buffer pixel (X, Y) of the 1024 × 768 window, then a left click.
  void ClickAt(int X, int Y) {
    const os::Rect client = os::GetClientScreenRect(m_App->Handle());
    m_Synth.SetCursorPos(client.Left + X, client.Top + Y);
    m_Synth.PressButton(0);
    Update();
    m_Synth.ReleaseButton(0);
    Update();
  }

  void Tap(std::uint8_t Key) {
    m_Synth.PressKey(Key);
    Update();
    m_Synth.ReleaseKey(Key);
    Update();
  }

  // The current state's frame drawn as OnRender draws it, read back before it is presented, and
  // saved as Name beside the test program. False when it cannot be read or written.
  bool SaveFrame(const std::string& Name) {
    DrawFrame();
    return SaveBackBuffer(std::string(VZ_TEST_DATA_DIR) + "/" + Name);
  }

  // The frame last drawn, as 0xRRGGBB per pixel, top row first.
  struct TFrame {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int X, int Y) const {
      return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                    static_cast<std::size_t>(X)];
    }
  };
  TFrame GrabFrame() {
    TFrame frame;
    std::unique_ptr<gpu::Surface> copy = BackBufferCopy();
    gpu::LockedRect locked;
    if (!copy || gpu::Failed(copy->LockRect(locked, nullptr, gpu::LockFlags::ReadOnly)))
      return frame;
    const gpu::ConstSurfaceView view(copy->GetFormat(), copy->GetWidth(), copy->GetHeight(),
                                     static_cast<std::size_t>(locked.Pitch),
                                     static_cast<const std::uint8_t*>(locked.Bits));
    std::vector<gpu::Rgba> rgba;
    const bool read = gpu::ReadPixels(view, rgba);
    copy->UnlockRect();
    if (!read) return frame;
    const auto byte = [](float V) {
      return static_cast<std::uint32_t>(V <= 0 ? 0 : V >= 1 ? 255 : V * 255.0f + 0.5f);
    };
    frame.Width = static_cast<int>(copy->GetWidth());
    frame.Height = static_cast<int>(copy->GetHeight());
    for (const gpu::Rgba& p : rgba)
      frame.Pixels.push_back(byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b));
    return frame;
  }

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

  input::SyntheticInput m_Synth;
  std::shared_ptr<TVzManualClock> m_Clock = std::make_shared<TVzManualClock>();

 private:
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

  bool SaveBackBuffer(const std::string& FileName) {
    std::unique_ptr<gpu::Surface> copy = BackBufferCopy();
    return copy &&
           gpu::Succeeded(gpu::SaveSurfaceToFile(FileName, gpu::ImageFileFormat::Png, *copy));
  }

  std::filesystem::path m_PreviousDir;
  std::unique_ptr<TMyApp> m_App;
};

}  // namespace game_app_test
