/*
 * Tests video::VideoPlayer by playing a short clip, written in SetUp, into a RecordingPresenter.
 * The presenter keeps each shown frame's time and corner colour under a mutex. The tests poll it
 * with WaitFor while the player runs, since frames arrive while the test thread sleeps. They check
 * the opening state, playback timing and order, pause and resume, stop, rewind while playing,
 * close, and a missing file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/video/VideoPlayer.h"
#include "tests/video/video_support.h"

namespace {

using namespace std::chrono_literals;
using video::Status;

// Records what reaches it, as a texture's presenter would: copied under its own lock.
class RecordingPresenter : public video::FramePresenter {
 public:
  // Time and the 0xRRGGBB of pixel (0, 0); alpha is masked off so the colour compares directly
  // with kRed and the others.
  struct Shown {
    std::int64_t Time;
    std::uint32_t Colour;
  };

  void PresentFrame(const video::Frame& Due) override {
    std::lock_guard Lock(m_Mutex);
    m_Shown.push_back({Due.Time, Due.PixelAt(0, 0) & 0xFFFFFF});
  }
  // Returns a copy, so callers can inspect it without holding the lock while frames keep arriving.
  std::vector<Shown> Frames() const {
    std::lock_guard Lock(m_Mutex);
    return m_Shown;
  }
  std::size_t Count() const {
    std::lock_guard Lock(m_Mutex);
    return m_Shown.size();
  }
  void Clear() {
    std::lock_guard Lock(m_Mutex);
    m_Shown.clear();
  }

 private:
  mutable std::mutex m_Mutex;
  std::vector<Shown> m_Shown;
};

// Polls every 5 ms until Condition holds, or returns false once Limit (5 s by default) has passed,
// so callers can assert on the result.
bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = 5000ms) {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class VideoPlayerTest : public ::testing::Test {
 protected:
  // Each test starts with a freshly written default clip (15 frames at 10 fps, red then green)
  // already open in the player.
  void SetUp() override {
    m_Path = video_test::TestFilePath("player_clip.mkv");
    ASSERT_NO_FATAL_FAILURE(video_test::WriteClip(m_Path, m_Clip));
    ASSERT_EQ(m_Player.Open(m_Path, m_Presenter), Status::Ok);
  }

  video_test::SolidClip m_Clip;
  std::string m_Path;
  RecordingPresenter m_Presenter;
  // Declared after m_Presenter, so the player is destroyed before the presenter it was given.
  video::VideoPlayer m_Player;
};

TEST_F(VideoPlayerTest, OpensPausedAtTheStart) {
  EXPECT_EQ(m_Player.Width(), m_Clip.Width);
  EXPECT_EQ(m_Player.Height(), m_Clip.Height);
  EXPECT_NEAR(static_cast<double>(m_Player.Duration()), 1.5e7, 1.1e6);
  EXPECT_FALSE(m_Player.IsPlaying());
  // An open player must neither advance nor present on its own, even after 100 ms.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(m_Player.Position(), 0);
  EXPECT_EQ(m_Presenter.Count(), 0u);
}

TEST_F(VideoPlayerTest, PlaysEveryFrameInOrderThenStopsRewound) {
  const auto Started = std::chrono::steady_clock::now();
  m_Player.Play();
  EXPECT_TRUE(m_Player.IsPlaying());
  ASSERT_TRUE(WaitFor([&] { return !m_Player.IsPlaying(); }));
  const auto Elapsed = std::chrono::steady_clock::now() - Started;
  // Frames are shown when due, so the clip takes its own length.
  EXPECT_GE(Elapsed, 1400ms);
  EXPECT_EQ(m_Player.Position(), 0);

  const auto Shown = m_Presenter.Frames();
  ASSERT_EQ(Shown.size(), static_cast<std::size_t>(m_Clip.Frames));
  for (std::size_t I = 0; I < Shown.size(); ++I) {
    EXPECT_EQ(Shown[I].Time, static_cast<std::int64_t>(I) * video::kTicksPerSecond / m_Clip.Fps);
    EXPECT_EQ(Shown[I].Colour, m_Clip.ColourOfFrame(static_cast<int>(I)));
  }

  // Finished means rewound: playing again starts from the first frame.
  m_Presenter.Clear();
  m_Player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_Presenter.Count() > 0; }));
  EXPECT_EQ(m_Presenter.Frames().front().Time, 0);
}

TEST_F(VideoPlayerTest, PauseHoldsClockAndFramesPlayResumes) {
  m_Player.Play();
  // Waits until the clip is well under way before pausing.
  ASSERT_TRUE(WaitFor([&] { return m_Player.Position() >= 3'000'000; }));
  m_Player.Pause();
  EXPECT_FALSE(m_Player.IsPlaying());
  const std::int64_t Held = m_Player.Position();
  EXPECT_GE(Held, 3'000'000);
  std::this_thread::sleep_for(50ms);  // a frame already due may still land
  // The count is taken after the settling wait, so only frames presented during the pause would
  // change it.
  const std::size_t Count = m_Presenter.Count();
  std::this_thread::sleep_for(300ms);
  // Neither position nor count may change over 300 ms, which shows that both the clock and
  // presenting are held.
  EXPECT_EQ(m_Player.Position(), Held);
  EXPECT_EQ(m_Presenter.Count(), Count);

  m_Player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_Player.Position() > Held + 1'000'000; }));
  // The clock runs ahead of a decoder that a loaded machine holds back: a frame follows.
  EXPECT_TRUE(WaitFor([&] { return m_Presenter.Count() > Count; }));
  // Resumed where it was: no frame was shown twice.
  const auto Shown = m_Presenter.Frames();
  // Times must strictly increase across the pause, which would fail if any frame had been
  // repeated.
  for (std::size_t I = 1; I < Shown.size(); ++I) EXPECT_GT(Shown[I].Time, Shown[I - 1].Time);
}

TEST_F(VideoPlayerTest, StopRewindsAndHolds) {
  m_Player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_Presenter.Count() >= 5; }));
  m_Player.Stop();
  EXPECT_FALSE(m_Player.IsPlaying());
  EXPECT_EQ(m_Player.Position(), 0);
  // Lets any frame already in flight at Stop arrive, then clears, so only frames presented after
  // the stop are counted.
  std::this_thread::sleep_for(50ms);
  m_Presenter.Clear();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(m_Presenter.Count(), 0u);

  m_Player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_Presenter.Count() > 0; }));
  EXPECT_EQ(m_Presenter.Frames().front().Time, 0);
  // The first frame after a stop is frame 0, which is red in the default clip.
  EXPECT_EQ(m_Presenter.Frames().front().Colour, video_test::kRed);
}

TEST_F(VideoPlayerTest, RewindWhilePlayingStartsOverAndKeepsPlaying) {
  m_Player.Play();
  // Into the second second: green frames are showing.
  ASSERT_TRUE(WaitFor([&] {
    const auto Shown = m_Presenter.Frames();
    return !Shown.empty() && Shown.back().Colour == video_test::kGreen;
  }));
  m_Player.Rewind();
  EXPECT_TRUE(m_Player.IsPlaying());
  // Rewinding keeps playing and moves the position back near the start.
  EXPECT_LT(m_Player.Position(), 5'000'000);
  ASSERT_TRUE(WaitFor([&] {
    const auto Shown = m_Presenter.Frames();
    // Shown cannot be empty here, since a green frame was already recorded and nothing has cleared
    // the list.
    return Shown.back().Time == 0;
  }));
  EXPECT_EQ(m_Presenter.Frames().back().Colour, video_test::kRed);
  EXPECT_TRUE(m_Player.IsPlaying());
}

TEST_F(VideoPlayerTest, CloseWhilePlayingEndsPresenting) {
  m_Player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_Presenter.Count() > 0; }));
  m_Player.Close();
  EXPECT_FALSE(m_Player.IsOpen());
  const std::size_t Count = m_Presenter.Count();
  std::this_thread::sleep_for(200ms);
  // No frame may arrive in the 200 ms after Close.
  EXPECT_EQ(m_Presenter.Count(), Count);
  // Calls on a closed player do nothing.
  m_Player.Play();
  EXPECT_FALSE(m_Player.IsPlaying());
  // A closed player reports a zero duration.
  EXPECT_EQ(m_Player.Duration(), 0);
}

TEST(VideoPlayerOpen, MissingFileLeavesItClosed) {
  RecordingPresenter Presenter;
  video::VideoPlayer Player;
  // Open reports OpenFailed, and Play afterwards does nothing.
  EXPECT_EQ(Player.Open(video_test::TestFilePath("missing.mkv"), Presenter), Status::OpenFailed);
  EXPECT_FALSE(Player.IsOpen());
  Player.Play();
  EXPECT_FALSE(Player.IsPlaying());
}

}  // namespace
