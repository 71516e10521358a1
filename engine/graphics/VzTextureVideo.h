// Video textures: a file played on a worker thread into a 2D texture. The worker decodes and
// hands each due frame over under the texture's own lock; the main thread, which owns the device,
// copies the latest frame into level 0 once per timer tick while the device is not lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics/VzTextures.h"
#include "platform/gpu/Surface.h"
#include "platform/os/Thread.h"
#include "platform/video/VideoPlayer.h"

class TVzPlugTimer;

class TVzTexture2DVideo : public TVzTexture2DBase, private video::FramePresenter {
 public:
  TVzTexture2DVideo() = default;
  ~TVzTexture2DVideo() override;
  TVzResult Finalize() override;

  // Releases what was loaded, then opens the file paused at its start and makes the texture at
  // the video's size. grFail unless the device is multithreaded and the file plays.
  TVzResult StreamFile(const std::string& FileName);

  void Play();
  void Pause();
  void Stop();    // also rewinds
  void Rewind();  // to position 0
  // A finished stream stops (and rewinds).
  bool IsPlaying() const;
  // 100-ns units.
  std::int64_t Position() const;
  std::int64_t Duration() const;
  bool Loaded() const { return m_Loaded; }
  // Taken from a counter shared by all video textures at every StreamFile; 0 before.
  std::uint32_t UserID() const { return m_UserID; }
  // Guards the frame handed over by the worker.
  os::CriticalSection& CS() { return m_CS; }

  void Release() override;
  void OnDeviceLost() override;
  void OnDeviceReset() override;

 private:
  // Worker thread.
  void PresentFrame(const video::Frame& Due) override;
  // Main thread, once per timer tick.
  void CopyLatestFrame();

  TVzResult MakeVideoTexture(std::uint32_t VideoWidth, std::uint32_t VideoHeight);
  bool CreateDeviceObjects();
  void ReleaseDeviceObjects();
  TVzResult RequestPlugTimer();
  void ReleasePlugTimer();

  os::CriticalSection m_CS;
  video::Frame m_Latest;        // under m_CS
  bool m_FrameWaiting = false;  // under m_CS: m_Latest is newer than level 0
  // The frame's way into the texture: a GL image of the video's size stretched into level 0.
  std::unique_ptr<gpu::Surface> m_Staging;
  TVzPlugTimer* m_PlugTimer = nullptr;
  bool m_Loaded = false;
  std::uint32_t m_UserID = 0;
  // Last, so the worker is gone before anything it presents into.
  video::VideoPlayer m_Player;
};
