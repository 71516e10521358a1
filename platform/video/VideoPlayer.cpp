/*
 * Runs playback as a small state machine on one worker thread. The public calls only change flags
 * under m_Mutex and notify m_Wake; the worker loop reacts to those flags, reading and presenting
 * frames. The playback clock is m_BasePosition plus the steady-clock time since m_StartedAt while
 * playing. Each rewind bumps m_Generation so a frame decoded across it is dropped. m_File is used
 * by the worker with the lock released, and by Open and Close only when no worker runs.
 */
#include "platform/video/VideoPlayer.h"

#include <algorithm>
#include <limits>

namespace video {

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;

}  // namespace

VideoPlayer::~VideoPlayer() { Close(); }

Status VideoPlayer::Open(const std::string& Path, FramePresenter& Presenter) {
  // Closing first joins any running worker before the file, frame and presenter are replaced, so
  // Open can be called again on an open player.
  Close();
  const Status Opened = m_File.Open(Path);
  if (Opened != Status::Ok) return Opened;
  m_Width = m_File.Width();
  m_Height = m_File.Height();
  m_Duration = m_File.Duration();
  // Sized once here so every ReadFrame refills the same buffer.
  m_Frame.Resize(m_Width, m_Height);
  m_Presenter = &Presenter;
  {
    std::lock_guard Lock(m_Mutex);
    m_Quit = false;
    m_Playing = false;
    m_SeekPending = false;
    m_HaveFrame = false;
    m_AtEnd = false;
    m_EndTime = 0;
    m_BasePosition = 0;
  }
  // The worker starts paused with no seek pending, so it sleeps on m_Wake until Play or Rewind
  // changes a flag.
  m_Worker = std::thread(&VideoPlayer::Run, this);
  return Status::Ok;
}

void VideoPlayer::Close() {
  if (m_Worker.joinable()) {
    {
      std::lock_guard Lock(m_Mutex);
      m_Quit = true;
      m_Playing = false;
    }
    // The worker checks m_Quit once per loop turn, so a presenter call already running finishes
    // before join returns.
    m_Wake.notify_all();
    m_Worker.join();
  }
  m_File.Close();
  m_Presenter = nullptr;
  m_Width = m_Height = 0;
  m_Duration = 0;
}

void VideoPlayer::Play() {
  std::lock_guard Lock(m_Mutex);
  if (!m_Worker.joinable() || m_Playing) return;
  // A new clock origin; m_BasePosition keeps what was played before the pause, so resuming at a
  // base of 2 s continues from 2 s.
  m_StartedAt = Clock::now();
  m_Playing = true;
  m_Wake.notify_all();
}

void VideoPlayer::Pause() {
  std::lock_guard Lock(m_Mutex);
  if (!m_Playing) return;
  // The elapsed time is folded into the base before m_Playing is cleared, because PositionLocked
  // adds wall time only while playing.
  m_BasePosition = PositionLocked();
  m_Playing = false;
  m_Wake.notify_all();
}

void VideoPlayer::Stop() {
  std::lock_guard Lock(m_Mutex);
  if (!m_Worker.joinable()) return;
  m_Playing = false;
  RewindLocked();
  m_Wake.notify_all();
}

void VideoPlayer::Rewind() {
  std::lock_guard Lock(m_Mutex);
  if (!m_Worker.joinable()) return;
  RewindLocked();
  m_Wake.notify_all();
}

bool VideoPlayer::IsPlaying() const {
  std::lock_guard Lock(m_Mutex);
  return m_Playing;
}

std::int64_t VideoPlayer::Position() const {
  std::lock_guard Lock(m_Mutex);
  const std::int64_t Position = PositionLocked();
  // The raw clock can run past the duration, for example up to m_EndTime while the last frame is
  // held, so only this public value is clamped.
  return m_Duration > 0 ? std::min(Position, m_Duration) : Position;
}

std::int64_t VideoPlayer::PositionLocked() const {
  std::int64_t Position = m_BasePosition;
  if (m_Playing) {
    // With a base of 1.5 s and 0.25 s since m_StartedAt, this gives 15,000,000 + 2,500,000 =
    // 17,500,000 ticks.
    Position += std::chrono::duration_cast<Ticks>(Clock::now() - m_StartedAt).count();
  }
  return Position;
}

void VideoPlayer::RewindLocked() {
  m_BasePosition = 0;
  m_StartedAt = Clock::now();
  // The worker seeks before doing anything else, and clearing m_HaveFrame drops the picture that
  // was waiting to be shown.
  m_SeekPending = true;
  m_HaveFrame = false;
  m_AtEnd = false;
  m_EndTime = 0;
  ++m_Generation;
}

void VideoPlayer::FinishLocked() {
  m_Playing = false;
  RewindLocked();
}

void VideoPlayer::Run() {
  std::unique_lock Lock(m_Mutex);
  while (!m_Quit) {
    // Seeks are handled before the pause check, so a rewind while paused still brings the file
    // back to its start.
    if (m_SeekPending) {
      m_SeekPending = false;
      // The lock is dropped around file work so public calls never wait on decoding or seeking.
      Lock.unlock();
      const bool Sought = m_File.SeekToStart() == Status::Ok;
      Lock.lock();
      // A stream that cannot go back has nothing more to show.
      if (!Sought) m_AtEnd = true;
      continue;
    }
    if (!m_Playing) {
      m_Wake.wait(Lock);
      continue;
    }
    // The next picture is decoded as soon as the previous one is shown, and it then waits for its
    // time.
    if (!m_HaveFrame && !m_AtEnd) {
      ReadNext(Lock);
      continue;
    }
    if (m_AtEnd) {
      // After the last frame the clock still runs to m_EndTime: a last frame at 4.96 s with a 40
      // ms interval finishes at 50,000,000 ticks.
      if (PositionLocked() >= m_EndTime) {
        FinishLocked();
      } else {
        WaitUntil(Lock, m_EndTime);
      }
      continue;
    }
    // A frame without a time is due at once.
    const std::int64_t Due = m_Frame.HasTime ? m_Frame.Time : 0;
    if (PositionLocked() < Due) {
      WaitUntil(Lock, Due);
      continue;
    }
    // Cleared before presenting, so the next loop turn decodes the following picture into m_Frame
    // once the presenter returns.
    m_HaveFrame = false;
    Lock.unlock();
    m_Presenter->PresentFrame(m_Frame);
    Lock.lock();
  }
}

bool VideoPlayer::ReadNext(std::unique_lock<std::mutex>& Lock) {
  const std::uint64_t Generation = m_Generation;
  Lock.unlock();
  const Status Read = m_File.ReadFrame(m_Frame);
  Lock.lock();
  if (Generation != m_Generation) return false;  // rewound meanwhile: the picture is stale
  if (Read != Status::Ok) {
    // The end, or data broken beyond skipping: what was read is all there is.
    m_AtEnd = true;
    return false;
  }
  m_HaveFrame = true;
  // A saturating add, so a stamp near the int64 limit cannot overflow; an unknown interval of 0
  // makes the end equal to the frame's own time.
  const std::int64_t FrameEnd =
      m_Frame.Time > std::numeric_limits<std::int64_t>::max() - m_File.FrameInterval()
          ? std::numeric_limits<std::int64_t>::max()
          : m_Frame.Time + m_File.FrameInterval();
  // Taking the maximum keeps a later frame with an earlier stamp from pulling the end back.
  m_EndTime = std::max(m_EndTime, FrameEnd);
  return true;
}

void VideoPlayer::WaitUntil(std::unique_lock<std::mutex>& Lock, std::int64_t Time) {
  const std::int64_t Now = PositionLocked();
  if (Time <= Now) return;
  // Far-off times (a broken stamp) wait in slices; every state change wakes the worker anyway.
  const std::int64_t Left = std::min<std::int64_t>(Time - Now, 60 * kTicksPerSecond);
  m_Wake.wait_for(Lock, Ticks(Left));
}

}  // namespace video
