/*
 * Reads video files through FFmpeg into BGRA frames stamped in ticks. Open restricts input to
 * local files and listed containers, picks the best video stream, opens its decoder and derives
 * the duration and frame interval. ReadFrame alternates between taking a decoded frame and feeding
 * the next packet. Once reading fails it drains the decoder until end of stream. SeekToStart
 * rewinds, flushes the decoder and clears the draining state, so reading can start over.
 */
#include "platform/video/VideoFile.h"

#include <mutex>

#include "platform/video/detail/FfmpegHandles.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace video {

namespace detail {

void QuietLibraryLog() {
  static std::once_flag Once;
  // call_once makes the level change happen once, even with several threads. The encoder and the
  // reader both call it.
  std::call_once(Once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace detail

namespace {

using namespace video::detail;

// Containers that hold their frames themselves. Playlists, concatenation lists and the like are
// left out: a file from outside must not make us open other files or network addresses.
constexpr const char* kContainerWhitelist =
    "avi,matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,mpeg,mpegts,flv,asf,ogg,nut,ivf,m4v,h264,hevc,"
    "mjpeg,gif,yuv4mpegpipe";

// Broken packets in a row that are skipped before the stream counts as undecodable.
constexpr int kMaxBadPacketsInARow = 64;

constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};

// Rejects zero and negative sides before the unsigned cast.
bool SideAcceptable(int Side) {
  return Side > 0 && static_cast<std::uint32_t>(Side) <= kMaxFrameSide;
}

}  // namespace

// Rows are packed with no padding: 640×480 gives a Pitch of 2560 and 1,228,800 bytes. Bytes
// already there are kept, not cleared.
void Frame::Resize(std::uint32_t NewWidth, std::uint32_t NewHeight) {
  Width = NewWidth;
  Height = NewHeight;
  Pitch = NewWidth * 4;
  Pixels.resize(static_cast<std::size_t>(Pitch) * NewHeight);
}

// Out-of-range coordinates give 0. Byte 0 becomes the lowest byte: bytes 0x10, 0x20, 0x30, 0xFF
// give 0xFF302010.
std::uint32_t Frame::PixelAt(std::uint32_t X, std::uint32_t Y) const {
  if (X >= Width || Y >= Height) return 0;
  const std::uint8_t* P = Pixels.data() + static_cast<std::size_t>(Y) * Pitch + X * 4;
  return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
         static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}

struct VideoFile::Impl {
  InputContextPtr Format;
  CodecContextPtr Codec;
  FramePtr Decoded;
  PacketPtr Packet;
  ScaleContextPtr Scaler;
  AVStream* Stream = nullptr;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::int64_t Duration = 0;
  // Duration and FrameInterval are in ticks, and stay 0 when the file gives no value.
  std::int64_t FrameInterval = 0;
  std::int64_t StartTime = 0;  // in the stream's time base
  std::int64_t LastTime = 0;
  // Set once reading fails and the decoder has been sent its flush; ReadFrame then ends at the
  // first empty receive.
  bool Draining = false;

  Status Open(const std::string& Path);
  Status FindVideoStream();
  Status OpenDecoder(const AVCodec* Decoder);
  void ReadTimes();
  Status ReceiveFrame(Frame& Out, bool& Received);
  Status SendNextPacket(int& BadPackets);
  Status Convert(Frame& Out);
};

Status VideoFile::Impl::Open(const std::string& Path) {
  AVDictionary* Options = nullptr;
  // Options the opener does not consume are left in the dictionary, which is freed right after.
  av_dict_set(&Options, "protocol_whitelist", "file", 0);
  av_dict_set(&Options, "format_whitelist", kContainerWhitelist, 0);
  AVFormatContext* Raw = nullptr;
  // The prefix keeps names with a colon from being read as another protocol.
  const std::string Url = "file:" + Path;
  const int Rc = avformat_open_input(&Raw, Url.c_str(), nullptr, &Options);
  av_dict_free(&Options);
  if (Rc < 0) return Status::OpenFailed;  // the library frees the context on failure
  Format.reset(Raw);
  if (avformat_find_stream_info(Raw, nullptr) < 0) return Status::OpenFailed;
  return FindVideoStream();
}

Status VideoFile::Impl::FindVideoStream() {
  const AVCodec* Decoder = nullptr;
  // Also reports the decoder for the chosen stream; a stream without one gives
  // AVERROR_DECODER_NOT_FOUND.
  const int Index = av_find_best_stream(Format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &Decoder, 0);
  if (Index == AVERROR_DECODER_NOT_FOUND) return Status::NoDecoder;
  if (Index < 0) return Status::NoVideoStream;
  Stream = Format->streams[Index];
  const AVCodecParameters* Params = Stream->codecpar;
  // Checked in order: a missing size, then an oversized one, then a missing decoder.
  if (Params->width <= 0 || Params->height <= 0) return Status::NoVideoStream;
  if (!SideAcceptable(Params->width) || !SideAcceptable(Params->height)) return Status::TooLarge;
  if (Decoder == nullptr) return Status::NoDecoder;
  Width = static_cast<std::uint32_t>(Params->width);
  Height = static_cast<std::uint32_t>(Params->height);
  const Status Opened = OpenDecoder(Decoder);
  if (Opened != Status::Ok) return Opened;
  ReadTimes();
  return Status::Ok;
}

Status VideoFile::Impl::OpenDecoder(const AVCodec* Decoder) {
  Codec.reset(avcodec_alloc_context3(Decoder));
  Decoded.reset(av_frame_alloc());
  Packet.reset(av_packet_alloc());
  if (!Codec || !Decoded || !Packet) return Status::NoDecoder;
  if (avcodec_parameters_to_context(Codec.get(), Stream->codecpar) < 0) return Status::NoDecoder;
  // Gives the decoder the stream's time base, so frame timestamps stay in it.
  Codec->pkt_timebase = Stream->time_base;
  if (avcodec_open2(Codec.get(), Decoder, nullptr) < 0) return Status::NoDecoder;
  return Status::Ok;
}

void VideoFile::Impl::ReadTimes() {
  // Convert subtracts this, so the first frame's time is near 0.
  StartTime = Stream->start_time != AV_NOPTS_VALUE ? Stream->start_time : 0;
  if (Format->duration != AV_NOPTS_VALUE && Format->duration > 0) {
    // The container duration is in microseconds: 2,000,000 becomes 2 s in ticks. The stream's own
    // duration is only the fallback.
    Duration = av_rescale_q(Format->duration, AV_TIME_BASE_Q, kTickBase);
  } else if (Stream->duration != AV_NOPTS_VALUE && Stream->duration > 0) {
    Duration = av_rescale_q(Stream->duration, Stream->time_base, kTickBase);
  }
  const AVRational Rate = av_guess_frame_rate(Format.get(), Stream, nullptr);
  // One frame period in ticks: at 25 fps, 1/25 s.
  if (Rate.num > 0 && Rate.den > 0) FrameInterval = av_rescale_q(1, av_inv_q(Rate), kTickBase);
}

Status VideoFile::Impl::ReceiveFrame(Frame& Out, bool& Received) {
  Received = false;
  const int Rc = avcodec_receive_frame(Codec.get(), Decoded.get());
  // Nothing ready yet: success with Received false tells ReadFrame to send another packet.
  if (Rc == AVERROR(EAGAIN)) return Status::Ok;
  if (Rc == AVERROR_EOF) return Status::EndOfStream;
  if (Rc < 0) return Status::DecodeFailed;
  Received = true;
  const Status Converted = Convert(Out);
  // Released after conversion so the same frame object receives the next picture.
  av_frame_unref(Decoded.get());
  return Converted;
}

Status VideoFile::Impl::SendNextPacket(int& BadPackets) {
  for (;;) {
    const int Rc = av_read_frame(Format.get(), Packet.get());
    if (Rc < 0) {
      // The end of the data, or a read error of a truncated file: hand out what is buffered.
      Draining = true;
      // A null packet puts the decoder into flushing, so it hands out the frames it still holds.
      avcodec_send_packet(Codec.get(), nullptr);
      return Status::Ok;
    }
    // Packets of other streams are dropped unread.
    if (Packet->stream_index != Stream->index) {
      av_packet_unref(Packet.get());
      continue;
    }
    const int Sent = avcodec_send_packet(Codec.get(), Packet.get());
    av_packet_unref(Packet.get());
    if (Sent >= 0) {
      BadPackets = 0;
      return Status::Ok;
    }
    // BadPackets is local to one ReadFrame call, and a packet the decoder accepts resets it; the
    // 65th refusal in a row fails the read.
    if (++BadPackets > kMaxBadPacketsInARow) return Status::DecodeFailed;
  }
}

Status VideoFile::Impl::Convert(Frame& Out) {
  // Checked per frame, since the size can change mid-stream.
  if (!SideAcceptable(Decoded->width) || !SideAcceptable(Decoded->height)) {
    return Status::DecodeFailed;
  }
  // Pictures whose size changes mid-stream are scaled to the size the stream was opened with, so
  // the consumer's buffers never change.
  Scaler.reset(sws_getCachedContext(Scaler.release(), Decoded->width, Decoded->height,
                                    static_cast<AVPixelFormat>(Decoded->format),
                                    static_cast<int>(Width), static_cast<int>(Height),
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!Scaler) return Status::DecodeFailed;
  Out.Resize(Width, Height);
  std::uint8_t* Planes[4] = {Out.Pixels.data(), nullptr, nullptr, nullptr};
  const int Strides[4] = {static_cast<int>(Out.Pitch), 0, 0, 0};
  // sws_scale returns the height of the output it wrote; 0 or less means nothing was converted.
  if (sws_scale(Scaler.get(), Decoded->data, Decoded->linesize, 0, Decoded->height, Planes,
                Strides) <= 0) {
    return Status::DecodeFailed;
  }
  const std::int64_t Stamp = Decoded->best_effort_timestamp;
  Out.HasTime = Stamp != AV_NOPTS_VALUE;
  // Stamps come from the file: the arithmetic saturates rather than overflow.
  Out.Time = Out.HasTime
                 ? av_rescale_q(av_sat_sub64(Stamp, StartTime), Stream->time_base, kTickBase)
                 : av_sat_add64(LastTime, FrameInterval);
  LastTime = Out.Time;
  return Status::Ok;
}

VideoFile::VideoFile() = default;
VideoFile::~VideoFile() = default;

Status VideoFile::Open(const std::string& Path) {
  detail::QuietLibraryLog();
  // Closed first, so a failed Open leaves the reader closed, not on the old file.
  Close();
  auto Opening = std::make_unique<Impl>();
  const Status Result = Opening->Open(Path);
  if (Result == Status::Ok) m_Impl = std::move(Opening);
  return Result;
}

void VideoFile::Close() { m_Impl.reset(); }
bool VideoFile::IsOpen() const { return m_Impl != nullptr; }
std::uint32_t VideoFile::Width() const { return m_Impl ? m_Impl->Width : 0; }
std::uint32_t VideoFile::Height() const { return m_Impl ? m_Impl->Height : 0; }
std::int64_t VideoFile::Duration() const { return m_Impl ? m_Impl->Duration : 0; }
std::int64_t VideoFile::FrameInterval() const { return m_Impl ? m_Impl->FrameInterval : 0; }

Status VideoFile::ReadFrame(Frame& Out) {
  if (!m_Impl) return Status::InvalidState;
  int BadPackets = 0;
  for (;;) {
    bool Received = false;
    const Status Got = m_Impl->ReceiveFrame(Out, Received);
    // Errors, end of stream and a delivered frame all return. Buffered frames come out before any
    // further packet is read.
    if (Got != Status::Ok || Received) return Got;
    if (m_Impl->Draining) return Status::EndOfStream;
    const Status Sent = m_Impl->SendNextPacket(BadPackets);
    if (Sent != Status::Ok) return Sent;
  }
}

Status VideoFile::SeekToStart() {
  if (!m_Impl) return Status::InvalidState;
  Impl& F = *m_Impl;
  // Seeks to the keyframe at or before StartTime in the stream's time base. If that fails, it
  // retries on any stream with a target of 0 and no lower bound.
  if (av_seek_frame(F.Format.get(), F.Stream->index, F.StartTime, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(F.Format.get(), -1, INT64_MIN, 0, 0, 0) < 0) {
    return Status::SeekFailed;
  }
  // The flush drops frames decoded before the seek, and clearing Draining lets reading resume.
  avcodec_flush_buffers(F.Codec.get());
  F.Draining = false;
  F.LastTime = 0;
  return Status::Ok;
}

}  // namespace video
