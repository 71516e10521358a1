#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTextureVideo.h"
#include "engine/graphics/VzTextures.h"
#include "platform/gpu/Device.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"
#include "tests/video/video_support.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kHalfSecond = 5'000'000;

// The graphics fixture with the texture manager, and the timer in manual mode so that each Tick()
// is one timer event.
class VideoTextureTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_Gfx = Gfx();
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Textures)));
    Core()->Timer()->SetMode(tmManual);
    Core()->Timer()->SetEnabled(true);
    m_Clip.ColourPerSecond = {video_test::kRed, video_test::kGreen};
    m_Path = video_test::TestFilePath("texture_clip.mkv");
    ASSERT_NO_FATAL_FAILURE(video_test::WriteClip(m_Path, m_Clip));
  }

  void TearDown() override {
    if (m_Textures != nullptr) Core()->ReleaseMod(m_Textures);
    m_Textures = nullptr;
    GraphicsTest::TearDown();
  }

  void Tick() { Core()->Timer()->OnTimer(); }

  // Ticks about every 5 ms until the condition holds; false after the limit.
  bool TickUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = 5000ms) {
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    for (;;) {
      Tick();
      if (Condition()) return true;
      if (std::chrono::steady_clock::now() > Deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // The texel at the centre of the video's part of level 0, 0xRRGGBB.
  static std::uint32_t CentreTexel(TVzTexture2DVideo& Texture) {
    gpu::Surface* Level0 = Texture.Texture2D()->GetSurfaceLevel(0);
    std::vector<std::uint32_t> Pixels(std::size_t{Level0->GetWidth()} * Level0->GetHeight());
    EXPECT_EQ(Level0->ReadImage(reinterpret_cast<std::uint8_t*>(Pixels.data()),
                                std::size_t{Level0->GetWidth()} * 4),
              gpu::Result::Ok);
    const std::size_t X = static_cast<std::size_t>(Texture.Width() / 2);
    const std::size_t Y = static_cast<std::size_t>(Texture.Height() / 2);
    return Pixels[Y * Level0->GetWidth() + X] & 0xFFFFFF;
  }

  bool Shows(TVzTexture2DVideo& Texture, std::uint32_t Colour) {
    return Texture.Texture2D() != nullptr && CentreTexel(Texture) == Colour;
  }

  TVzGraphics* m_Gfx = nullptr;
  TVzTextureMgr* m_Textures = nullptr;
  video_test::SolidClip m_Clip;
  std::string m_Path;
};

TEST_F(VideoTextureTest, StreamFileMakesThePowerOfTwoTextureAndLogsIt) {
  TVzLogCapture Log;
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(m_Textures->FindTexture("movie"), Texture);
  EXPECT_TRUE(Texture->Loaded());
  EXPECT_FALSE(Texture->IsPlaying());
  EXPECT_EQ(Texture->Width(), 48);
  EXPECT_EQ(Texture->Height(), 32);
  EXPECT_EQ(Texture->RealWidth(), 64);
  EXPECT_EQ(Texture->RealHeight(), 32);
  EXPECT_EQ(Texture->Levels(), 1);
  EXPECT_EQ(Texture->Format(), gpu::Format::X8R8G8B8);
  EXPECT_FLOAT_EQ(Texture->DrawRect()->Right, 0.75f);
  EXPECT_FLOAT_EQ(Texture->DrawRect()->Bottom, 1.0f);
  ASSERT_NE(Texture->Texture2D(), nullptr);
  EXPECT_TRUE(Texture->Texture2D()->IsRenderTarget());
  EXPECT_EQ(Texture->Texture2D()->GetPool(), gpu::Pool::Default);
  EXPECT_NEAR(static_cast<double>(Texture->Duration()), 1.5e7, 1.1e6);
  EXPECT_EQ(Texture->Position(), 0);
  EXPECT_TRUE(Log.Contains("(>) Texture Video(Movie): Texture2DVideo 64x32", "Textures"));
  // Nothing has played yet: the picture is black, not whatever the memory held.
  EXPECT_EQ(CentreTexel(*Texture), 0u);

  Log.Clear();
  delete Texture;
  EXPECT_EQ(m_Textures->FindTexture("Movie"), nullptr);
  EXPECT_TRUE(Log.Contains("(<) Texture Released (Movie).", "Textures"));
}

// Frames reach the texture from the very start: the first second's red shows while the clock is
// still below half a second, then the green, and the finished stream stops rewound.
TEST_F(VideoTextureTest, PlaysFramesIntoTheTextureThenStops) {
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  Texture->Play();
  EXPECT_TRUE(Texture->IsPlaying());
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kRed); }));
  EXPECT_LT(Texture->Position(), kHalfSecond);

  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kGreen); }));
  EXPECT_GE(Texture->Position(), video::kTicksPerSecond);
  EXPECT_TRUE(Texture->IsPlaying());

  ASSERT_TRUE(TickUntil([&] { return !Texture->IsPlaying(); }));
  EXPECT_EQ(Texture->Position(), 0);
  EXPECT_TRUE(Texture->Loaded());
}

TEST_F(VideoTextureTest, StopRewindsAndPlayStartsOver) {
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  Texture->Play();
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kGreen); }));
  Texture->Stop();
  EXPECT_FALSE(Texture->IsPlaying());
  EXPECT_EQ(Texture->Position(), 0);
  Texture->Play();
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kRed); }));

  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kGreen); }));
  Texture->Rewind();
  EXPECT_TRUE(Texture->IsPlaying());
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kRed); }));

  Texture->Pause();
  const std::int64_t Held = Texture->Position();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Texture->Position(), Held);
  EXPECT_FALSE(Texture->IsPlaying());
}

TEST_F(VideoTextureTest, NeedsAMultithreadedDevice) {
  TVzLogCapture Log;
  m_Gfx->Params()->m_MultiThreaded = false;
  EXPECT_EQ(m_Textures->CreateTexture2DVideo("Movie", m_Path), nullptr);
  EXPECT_TRUE(
      Log.Contains("(E) Video Textures can only work with multithreaded device.", "Textures"));
  EXPECT_EQ(m_Textures->Count(), 0);
  m_Gfx->Params()->m_MultiThreaded = true;
}

TEST_F(VideoTextureTest, FilesThatDoNotPlayGiveNil) {
  const std::string Garbage = video_test::TestFilePath("texture_garbage.mkv");
  {
    std::vector<char> Bytes(2048, '\x1A');
    std::FILE* File = std::fopen(Garbage.c_str(), "wb");
    ASSERT_NE(File, nullptr);
    std::fwrite(Bytes.data(), 1, Bytes.size(), File);
    std::fclose(File);
  }
  EXPECT_EQ(m_Textures->CreateTexture2DVideo("Missing", video_test::TestFilePath("none.mkv")),
            nullptr);
  EXPECT_EQ(m_Textures->CreateTexture2DVideo("Garbage", Garbage), nullptr);
  EXPECT_EQ(m_Textures->Count(), 0);

  // A failed StreamFile leaves a texture that was playing released, not half loaded.
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  Texture->Play();
  EXPECT_EQ(Texture->StreamFile(Garbage), grFail);
  EXPECT_FALSE(Texture->Loaded());
  EXPECT_FALSE(Texture->IsPlaying());
  EXPECT_EQ(Texture->Texture2D(), nullptr);
  Tick();
}

TEST_F(VideoTextureTest, EveryStreamFileTakesTheNextUserID) {
  TVzTexture2DVideo* First = m_Textures->CreateTexture2DVideo("First", m_Path);
  TVzTexture2DVideo* Second = m_Textures->CreateTexture2DVideo("Second", m_Path);
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_GT(First->UserID(), 0u);
  EXPECT_GT(Second->UserID(), First->UserID());
  const std::uint32_t Before = Second->UserID();
  ASSERT_EQ(First->StreamFile(m_Path), grOk);
  EXPECT_GT(First->UserID(), Before);
}

// The loss drops the default-pool objects (else the reset is refused), ticks while lost copy
// nothing, and the reset brings the texture back with the latest frame, still paused.
TEST_F(VideoTextureTest, SurvivesDeviceLossAndReset) {
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  Texture->Play();
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kRed); }));
  Texture->Pause();

  for (int Cycle = 0; Cycle < 3; ++Cycle) {
    SCOPED_TRACE(Cycle);
    m_Gfx->Device()->ForceDeviceLost();
    m_Gfx->CheckDevice();
    ASSERT_TRUE(m_Gfx->DeviceLost());
    EXPECT_EQ(Texture->Texture2D(), nullptr);
    Tick();
    m_Gfx->CheckDevice();
    ASSERT_FALSE(m_Gfx->DeviceLost()) << "the reset was refused: a default-pool object lives";
    ASSERT_NE(Texture->Texture2D(), nullptr);
    EXPECT_EQ(Texture->RealWidth(), 64);
    EXPECT_EQ(Texture->RealHeight(), 32);
    EXPECT_TRUE(Shows(*Texture, video_test::kRed));
  }

  Texture->Play();
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kGreen); }));
}

// Playing while the device is lost: the worker keeps decoding, and after the reset the texture
// catches up with the stream.
TEST_F(VideoTextureTest, PlaysOnAcrossALoss) {
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  Texture->Play();
  ASSERT_TRUE(TickUntil([&] { return Shows(*Texture, video_test::kRed); }));
  m_Gfx->Device()->ForceDeviceLost();
  m_Gfx->CheckDevice();
  ASSERT_TRUE(m_Gfx->DeviceLost());
  while (Texture->Position() < video::kTicksPerSecond + 1'000'000 && Texture->IsPlaying()) {
    Tick();
    std::this_thread::sleep_for(5ms);
  }
  m_Gfx->CheckDevice();
  ASSERT_FALSE(m_Gfx->DeviceLost());
  Tick();
  EXPECT_TRUE(Shows(*Texture, video_test::kGreen));
}

// A manager left for the core frees its video texture after the timer was finalised, so the
// texture's plug stays listed; the next timer events after the core comes back must not reach it.
TEST_F(VideoTextureTest, ATextureLeftToTheCoreIsNotCalledWhenTheCoreComesBack) {
  TVzTexture2DVideo* Texture = m_Textures->CreateTexture2DVideo("Movie", m_Path);
  ASSERT_NE(Texture, nullptr);
  Texture->Play();
  ASSERT_EQ(Core()->Finalize(), grOk);
  m_Textures = nullptr;  // freed with the texture by the core

  ASSERT_EQ(Core()->Initialize(), grOk);
  const TVzList& plugs = Core()->Timer()->Plugs();
  int bound = 0;
  for (int I = 0; I < plugs.Count(); ++I)
    if (static_cast<TVzPlugTimer*>(plugs[I])->m_OnTimer) ++bound;
  EXPECT_EQ(bound, 2) << "the graphics and input engines' plugs, nothing left over";
  Core()->Timer()->SetMode(tmManual);
  Core()->Timer()->SetEnabled(true);
  Tick();
  Tick();
}

}  // namespace
