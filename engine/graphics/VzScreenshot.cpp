// Screen shots of render target 0 and the AVI recorder that the device check feeds.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "engine/core/VzClock.h"
#include "engine/graphics/VzGraphics.h"
#include "platform/avi/AviFile.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Transfer.h"
#include "platform/os/Clock.h"

namespace {

// Frame rate of the stream: Rate 30 over Scale 1. RecStart's interval is 1000 / 30 = 33 ms by
// integer division.
constexpr std::uint32_t kRecFrameRate = 30;
// Sizes of the standard BMP file header and info header. The info header's first field must equal
// 40.
constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr std::size_t kBmpInfoHeaderSize = 40;

std::uint32_t ReadLe32(const std::uint8_t* Bytes) {
  // Reads little-endian: bytes 28 00 00 00 give 0x28 = 40.
  return static_cast<std::uint32_t>(Bytes[0]) | static_cast<std::uint32_t>(Bytes[1]) << 8 |
         static_cast<std::uint32_t>(Bytes[2]) << 16 | static_cast<std::uint32_t>(Bytes[3]) << 24;
}

// The headers of a BMP as the recorder writes it: 'BM', a 40-byte info header, pixels inside.
bool IsFrameBmp(const std::vector<std::uint8_t>& Bmp) {
  if (Bmp.size() < kBmpFileHeaderSize + kBmpInfoHeaderSize || Bmp[0] != 'B' || Bmp[1] != 'M')
    return false;
  if (ReadLe32(&Bmp[kBmpFileHeaderSize]) != kBmpInfoHeaderSize) return false;
  // Bytes 10..13 of the file header hold the pixel offset, and bytes 20..23 of the info header
  // hold the image size. The sum is 64-bit, so the fit check cannot wrap.
  const std::uint64_t offBits = ReadLe32(&Bmp[10]);
  const std::uint64_t imageSize = ReadLe32(&Bmp[kBmpFileHeaderSize + 20]);
  return imageSize > 0 && offBits + imageSize <= Bmp.size();
}

// The caller's quality where the writer takes it, else the writer's default.
std::int32_t RecQuality(int Quality) { return Quality >= 0 && Quality <= 10000 ? Quality : -1; }

// Writes the pixels of a grabbed frame (located by the first frame's headers) at Position.
bool WriteFrame(avi::AviFile& File, const std::array<std::uint8_t, 14>& BmpFile,
                const std::array<std::uint8_t, 40>& BmpInfo, const std::vector<std::uint8_t>& Frame,
                std::int32_t Position) {
  // The offsets come from the first frame's headers, so every later frame is taken to share that
  // layout. A frame too short for that layout is not written.
  const std::uint32_t offBits = ReadLe32(&BmpFile[10]);
  const std::uint32_t imageSize = ReadLe32(&BmpInfo[20]);
  if (std::uint64_t{offBits} + imageSize > Frame.size()) return false;
  return avi::Succeeded(
      File.Write(Position, std::as_bytes(std::span(Frame)).subspan(offBits, imageSize)));
}

std::uint32_t TickCount(const std::shared_ptr<TVzClock>& Clock) {
  // Uses the recorder's clock when one is set, otherwise the OS tick count.
  return Clock != nullptr ? Clock->TickCount() : os::GetTickCount();
}

std::uint32_t RecSide(int Requested, std::uint16_t RunTime) {
  // An out-of-range request falls back to the parameter side: 0 or 1000 on an 800-wide buffer both
  // give 800.
  return Requested >= 1 && Requested <= RunTime ? static_cast<std::uint32_t>(Requested) : RunTime;
}

}  // namespace

TVzResult TVzGraphics::SaveScreenshot(const std::string& FileName) {
  if (m_Device == nullptr) return grFail;
  // Copies render target 0 into a system-memory surface of the same size and format, then saves it
  // in the file format chosen from the path.
  gpu::Surface* target = m_Device->GetRenderTarget(0);
  if (target == nullptr) return grFail;
  std::unique_ptr<gpu::Surface> copy;
  if (gpu::Failed(gpu::Surface::CreateOffscreenPlain(*m_Device, target->GetWidth(),
                                                     target->GetHeight(), target->GetFormat(),
                                                     gpu::Pool::SystemMem, copy)) ||
      gpu::Failed(gpu::GetRenderTargetData(*m_Device, *target, *copy)))
    return grFail;
  return gpu::Succeeded(
             gpu::SaveSurfaceToFile(FileName, gpu::ImageFileFormatFromPath(FileName), *copy))
             ? grOk
             : grFail;
}

void TVzGraphics::RecStart(const std::string& FileName, int RecWidth, int RecHeight, int Quality) {
  // Does nothing while already recording or when there is no device.
  if (m_Rec || m_Device == nullptr) return;
  gpu::Surface* target = m_Device->GetRenderTarget(0);
  if (target == nullptr) return;
  m_RecWidth = RecSide(RecWidth, m_Params->m_Width);
  m_RecHeight = RecSide(RecHeight, m_Params->m_Height);

  std::error_code ignored;
  // Any old file is deleted first; a missing file is not an error.
  std::filesystem::remove(FileName, ignored);
  m_RecAVIFile = std::make_unique<avi::AviFile>();
  // Order matters: GrabFrame needs m_RecSurfaceOff, and && stops at the first failure.
  bool ok = avi::Succeeded(m_RecAVIFile->Open(FileName)) &&
            gpu::Succeeded(gpu::Surface::CreateOffscreenPlain(
                *m_Device, m_RecWidth, m_RecHeight, target->GetFormat(), gpu::Pool::SystemMem,
                m_RecSurfaceOff)) &&
            GrabFrame(m_RecFrame);
  if (ok) {
    // The first grabbed BMP's headers become the stream format and the layout that WriteFrame
    // relies on.
    std::memcpy(m_RecBMPFile.data(), m_RecFrame.data(), kBmpFileHeaderSize);
    std::memcpy(m_RecBMPInfo.data(), m_RecFrame.data() + kBmpFileHeaderSize, kBmpInfoHeaderSize);
    avi::StreamInfo info;
    info.Type = avi::StreamTypeVideo;
    info.Handler = avi::MakeFourCC('m', 's', 'v', 'c');
    info.Scale = 1;
    info.Rate = kRecFrameRate;
    // The buffer size is the image size of one frame, read from the info header.
    info.SuggestedBufferSize = ReadLe32(&m_RecBMPInfo[20]);
    info.Quality = RecQuality(Quality);
    info.Frame = {0, 0, static_cast<std::int32_t>(m_RecWidth),
                  static_cast<std::int32_t>(m_RecHeight)};
    ok = avi::Succeeded(m_RecAVIFile->CreateStream(info)) &&
         avi::Succeeded(m_RecAVIFile->SetFormat(std::as_bytes(std::span(m_RecBMPInfo))));
  }
  if (!ok) {
    // Releases whatever was made so far; m_Rec stays false.
    RecStop();
    return;
  }
  m_Rec = true;
  m_RecFramesRecorded = 0;
  m_RecTimeStart = TickCount(m_RecClock);
  m_RecTimerInterval = 1000 / kRecFrameRate;
  // The frame grabbed for the headers is the first one.
  if (WriteFrame(*m_RecAVIFile, m_RecBMPFile, m_RecBMPInfo, m_RecFrame, 0)) m_RecFramesRecorded = 1;
}

void TVzGraphics::RecStop() {
  m_RecSurfaceOff.reset();
  if (m_RecAVIFile != nullptr) m_RecAVIFile->Close();
  m_RecAVIFile.reset();
  m_Rec = false;
}

void TVzGraphics::RecordFrame() {
  if (!m_Rec) return;
  // Unsigned subtraction keeps elapsed correct across a tick counter wrap.
  const std::uint32_t elapsed = TickCount(m_RecClock) - m_RecTimeStart;
  // This is the frame slot the current time falls in. At 100 ms elapsed it gives 3.0, so with 1
  // frame recorded the frame is written at position 1 and the count becomes 3.
  const double target = std::nearbyint(elapsed / 1000.0 * kRecFrameRate);
  if (target <= m_RecFramesRecorded || !GrabFrame(m_RecFrame)) return;
  // Missed slots stay empty: the counter jumps to the target.
  if (WriteFrame(*m_RecAVIFile, m_RecBMPFile, m_RecBMPInfo, m_RecFrame, m_RecFramesRecorded))
    m_RecFramesRecorded = static_cast<std::int32_t>(target);
}

bool TVzGraphics::GrabFrame(std::vector<std::uint8_t>& Bmp) {
  if (m_Device == nullptr || m_RecSurfaceOff == nullptr) return false;
  gpu::Surface* target = m_Device->GetRenderTarget(0);
  if (target == nullptr) return false;
  gpu::Surface* source = target;
  std::unique_ptr<gpu::Surface> scaled;
  // A render target of another size is first stretched, unfiltered, into a temporary render target
  // of the recording size. The temporary surface is freed on return.
  if (target->GetWidth() != m_RecWidth || target->GetHeight() != m_RecHeight) {
    if (gpu::Failed(gpu::Surface::CreateRenderTarget(*m_Device, m_RecWidth, m_RecHeight,
                                                     target->GetFormat(), 0, 0, false, scaled)) ||
        gpu::Failed(gpu::StretchRect(*m_Device, *target, nullptr, *scaled, nullptr,
                                     gpu::StretchFilter::None)))
      return false;
    source = scaled.get();
  }
  // The system-memory surface is encoded to BMP in memory, and IsFrameBmp rejects output whose
  // headers do not fit the bytes.
  return gpu::Succeeded(gpu::GetRenderTargetData(*m_Device, *source, *m_RecSurfaceOff)) &&
         gpu::Succeeded(
             gpu::SaveSurfaceToFileInMemory(Bmp, gpu::ImageFileFormat::Bmp, *m_RecSurfaceOff)) &&
         IsFrameBmp(Bmp);
}
