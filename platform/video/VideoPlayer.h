// Plays a video file on a worker thread: frames are decoded in order and each is handed to the
// presenter when the playback clock reaches its time. The clock runs while playing, holds while
// paused, and a finished stream stops and rewinds as Stop does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/video/VideoFile.h"

namespace video {

// Receives due frames on the worker thread. It copies what it needs under its own lock and
// returns quickly; the frame is reused for the next picture once the call returns.
class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  virtual void PresentFrame(const Frame& Due) = 0;
};

class VideoPlayer {
 public:
  VideoPlayer() = default;
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // Opens the file paused at its start and starts the worker. The presenter must outlive Close.
  Status Open(const std::string& Path, FramePresenter& Presenter);
  // Stops the worker; no presenter call runs once this returns.
  void Close();
  bool IsOpen() const { return m_Worker.joinable(); }

  std::uint32_t Width() const { return m_Width; }
  std::uint32_t Height() const { return m_Height; }
  std::int64_t Duration() const { return m_Duration; }  // 100-ns units, 0 when unknown

  void Play();
  void Pause();
  void Stop();    // pauses and rewinds
  void Rewind();  // back to the start, playing on if it was playing
  bool IsPlaying() const;
  std::int64_t Position() const;  // 100-ns units, never past the duration

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  std::int64_t PositionLocked() const;  // the clock itself, unclamped, for scheduling
  void RewindLocked();
  void FinishLocked();
  bool ReadNext(std::unique_lock<std::mutex>& Lock);
  void WaitUntil(std::unique_lock<std::mutex>& Lock, std::int64_t Time);

  VideoFile m_File;  // the worker's alone while it runs
  Frame m_Frame;
  FramePresenter* m_Presenter = nullptr;
  std::uint32_t m_Width = 0;
  std::uint32_t m_Height = 0;
  std::int64_t m_Duration = 0;
  std::int64_t m_EndTime = 0;  // the clock value at which a fully read stream finishes

  mutable std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_Quit = false;
  bool m_Playing = false;
  bool m_SeekPending = false;
  bool m_HaveFrame = false;  // m_Frame holds a decoded picture not yet presented
  bool m_AtEnd = false;      // every frame has been read
  // Bumped by every rewind, so that a frame decoded before it is dropped.
  std::uint64_t m_Generation = 0;
  std::int64_t m_BasePosition = 0;
  Clock::time_point m_StartedAt;
  std::thread m_Worker;
};

}  // namespace video
