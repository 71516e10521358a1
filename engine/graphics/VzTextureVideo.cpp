/*
 * Streams a video file into a 2D texture. A worker in the player hands frames to PresentFrame,
 * which copies them into m_Latest under m_CS and marks a frame as waiting. A timer plug calls
 * CopyLatestFrame, which writes the latest frame into an offscreen surface and stretches it into
 * level 0 of a power-of-two render-target texture. Both device objects live in the default pool:
 * loss drops them, and reset makes them again and uploads the latest frame.
 */
#include "engine/graphics/VzTextureVideo.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "platform/gpu/Transfer.h"

namespace {

constexpr std::string_view kSource = "Textures";

// IDs start at 1 and stay unique across threads; each StreamFile call takes a new one.
std::uint32_t NextUserID() {
  static std::atomic<std::uint32_t> Counter{0};
  return ++Counter;
}

}  // namespace

TVzTexture2DVideo::~TVzTexture2DVideo() { TVzTexture2DVideo::Finalize(); }

TVzResult TVzTexture2DVideo::Finalize() { return TVzTexture2DBase::Finalize(); }

TVzResult TVzTexture2DVideo::StreamFile(const std::string& FileName) {
  Release();
  // The check runs after Release, so a rejected call still drops any earlier stream.
  if (m_Gfx == nullptr || m_Gfx->Params() == nullptr || !m_Gfx->Params()->m_MultiThreaded) {
    VzWriteLog("(E) Video Textures can only work with multithreaded device.", kSource);
    return grFail;
  }
  m_UserID = NextUserID();
  // On any failure from here on, Release closes the player and the timer again.
  if (m_Player.Open(FileName, *this) != video::Status::Ok) {
    Release();
    return grFail;
  }
  m_Loaded = true;
  TVzResult Result = MakeVideoTexture(m_Player.Width(), m_Player.Height());
  if (VzResOk(Result)) Result = RequestPlugTimer();
  if (VzResFail(Result)) Release();
  return Result;
}

TVzResult TVzTexture2DVideo::MakeVideoTexture(std::uint32_t VideoWidth, std::uint32_t VideoHeight) {
  {
    std::lock_guard Lock(m_CS);
    m_Latest.Resize(VideoWidth, VideoHeight);  // black until the first frame
    // Set so that the CopyLatestFrame call at the end uploads the black frame at once.
    m_FrameWaiting = true;
  }
  m_Width = static_cast<int>(VideoWidth);
  m_Height = static_cast<int>(VideoHeight);
  // The texture is sized to a power of two; the staging surface and the copied area keep the video
  // size.
  m_RealWidth = VzTexturePow2(m_Width, 1);
  m_RealHeight = VzTexturePow2(m_Height, 1);
  m_Format = gpu::Format::X8R8G8B8;
  if (!CreateDeviceObjects()) return grFail;
  if (m_Texture != nullptr) ReadDesc();
  m_Levels = 1;
  UpdateDrawRect();
  VzWriteLog("(>) Texture Video(" + LogName() + "): Texture2DVideo " + std::to_string(m_RealWidth) +
                 "x" + std::to_string(m_RealHeight),
             kSource);
  CopyLatestFrame();
  return grOk;
}

bool TVzTexture2DVideo::CreateDeviceObjects() {
  gpu::Device* Dev = Device();
  if (Dev == nullptr) return false;
  // This returns true with nothing made: OnDeviceReset then finds m_Texture null and builds both
  // objects.
  if (m_Gfx->DefersDefaultPool()) return true;  // the reset handler makes them
  if (gpu::Failed(gpu::Texture::Create(
          *Dev, static_cast<std::uint32_t>(m_RealWidth), static_cast<std::uint32_t>(m_RealHeight),
          1, gpu::TextureUsage::RenderTarget, m_Format, gpu::Pool::Default, m_Texture)) ||
      gpu::Failed(gpu::Surface::CreateOffscreenPlain(*Dev, static_cast<std::uint32_t>(m_Width),
                                                     static_cast<std::uint32_t>(m_Height), m_Format,
                                                     gpu::Pool::Default, m_Staging))) {
    // The texture and the staging surface exist together or not at all.
    ReleaseDeviceObjects();
    return false;
  }
  return true;
}

void TVzTexture2DVideo::ReleaseDeviceObjects() {
  m_Staging.reset();
  m_Texture.reset();
}

TVzResult TVzTexture2DVideo::RequestPlugTimer() {
  if (m_Core == nullptr) return grFail;
  const TVzResult Result = m_Core->RequestPlug(m_PlugTimer);
  if (VzResFail(Result) || m_PlugTimer == nullptr) return grFail;
  // Uploads run on timer ticks, not on the thread that fills m_Latest.
  m_PlugTimer->m_OnTimer = VzBind(this, &TVzTexture2DVideo::CopyLatestFrame);
  return grOk;
}

void TVzTexture2DVideo::ReleasePlugTimer() {
  if (m_PlugTimer == nullptr) return;
  // A finalised timer keeps the plug until it dies: its slot must stop pointing here.
  m_PlugTimer->m_OnTimer = nullptr;
  if (m_Core != nullptr) m_Core->ReleasePlug(m_PlugTimer);
  m_PlugTimer = nullptr;
}

void TVzTexture2DVideo::PresentFrame(const video::Frame& Due) {
  // Frames without a time are skipped; a frame whose byte size differs from the buffer is dropped
  // rather than copied.
  if (!Due.HasTime) return;
  std::lock_guard Lock(m_CS);
  if (Due.Pixels.size() != m_Latest.Pixels.size()) return;
  std::memcpy(m_Latest.Pixels.data(), Due.Pixels.data(), Due.Pixels.size());
  m_Latest.Time = Due.Time;
  m_Latest.HasTime = true;
  m_FrameWaiting = true;
}

void TVzTexture2DVideo::CopyLatestFrame() {
  if (m_Gfx == nullptr || m_Gfx->DeviceLost() || m_Texture == nullptr || m_Staging == nullptr) {
    return;
  }
  // The lock is held across the GPU copy, so PresentFrame cannot rewrite m_Latest while it is
  // being written.
  std::lock_guard Lock(m_CS);
  if (!m_FrameWaiting) return;
  // The flag is cleared before copying, so a failed write drops this frame and the next
  // PresentFrame sets the flag again.
  m_FrameWaiting = false;
  gpu::Surface* Level0 = m_Texture->GetSurfaceLevel(0);
  if (Level0 == nullptr ||
      gpu::Failed(m_Staging->WriteImage(m_Latest.Pixels.data(), m_Latest.Pitch))) {
    return;
  }
  // Only the video-sized top-left area of level 0 receives the frame, stretched with linear
  // filtering.
  const gpu::Rect Area{0, 0, m_Width, m_Height};
  gpu::StretchRect(*Device(), *m_Staging, nullptr, *Level0, &Area, gpu::StretchFilter::Linear);
}

void TVzTexture2DVideo::Play() { m_Player.Play(); }
void TVzTexture2DVideo::Pause() { m_Player.Pause(); }
void TVzTexture2DVideo::Stop() { m_Player.Stop(); }
void TVzTexture2DVideo::Rewind() { m_Player.Rewind(); }
bool TVzTexture2DVideo::IsPlaying() const { return m_Player.IsPlaying(); }
std::int64_t TVzTexture2DVideo::Position() const { return m_Player.Position(); }
std::int64_t TVzTexture2DVideo::Duration() const { return m_Player.Duration(); }

void TVzTexture2DVideo::Release() {
  // The worker goes first: it must not be inside PresentFrame while the frame is dropped.
  m_Player.Close();
  ReleasePlugTimer();
  m_Staging.reset();
  {
    std::lock_guard Lock(m_CS);
    m_FrameWaiting = false;
  }
  m_Loaded = false;
  TVzTexture2DBase::Release();
}

void TVzTexture2DVideo::OnDeviceLost() { ReleaseDeviceObjects(); }

void TVzTexture2DVideo::OnDeviceReset() {
  // Only a loaded stream whose texture was dropped is rebuilt; a texture that is still present
  // means the objects survived.
  if (!m_Loaded || m_Texture != nullptr || m_RealWidth <= 0 || m_RealHeight <= 0) return;
  // A failure leaves the texture empty until the next reset, as with other default-pool textures.
  if (!CreateDeviceObjects()) return;
  {
    std::lock_guard Lock(m_CS);
    m_FrameWaiting = true;  // the new texture starts with the latest frame, even while paused
  }
  CopyLatestFrame();
}

TVzTexture2DVideo* TVzTextureMgr::CreateTexture2DVideo(std::string_view Name,
                                                       const std::string& FileName) {
  return CreateResource<TVzTexture2DVideo>(
      Name, [&](TVzTexture2DVideo& Texture) { return Texture.StreamFile(FileName); });
}
