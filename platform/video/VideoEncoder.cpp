/*
 * Encodes BGRA pictures into a video file with FFmpeg. Create builds an Impl that guesses the
 * container from the path, opens the encoder, opens the file and writes the header, and keeps it
 * only if every step succeeds. WriteFrame converts each picture into the encoder's pixel format,
 * stamps it with a running frame counter and sends it; Send drains every packet the encoder has
 * ready into the muxer. Finish flushes with a null frame and writes the trailer; the destructor
 * calls Finish for an encoder still open.
 */
#include "platform/video/VideoEncoder.h"

#include "platform/video/detail/FfmpegHandles.h"

namespace video {

using namespace video::detail;

struct VideoEncoder::Impl {
  OutputContextPtr Format;
  CodecContextPtr Context;
  FramePtr Picture;
  PacketPtr Packet;
  ScaleContextPtr Scaler;
  AVStream* Stream = nullptr;
  // Frame counter in the codec time base 1/Fps: at 25 fps, pts 50 is the picture at 2 s.
  std::int64_t NextPts = 0;

  Status Create(const std::string& Path, std::uint32_t Width, std::uint32_t Height, int Fps,
                Codec Kind);
  Status OpenEncoder(std::uint32_t Width, std::uint32_t Height, int Fps, Codec Kind);
  Status Send(const AVFrame* Source);
};

Status VideoEncoder::Impl::Create(const std::string& Path, std::uint32_t Width,
                                  std::uint32_t Height, int Fps, Codec Kind) {
  AVFormatContext* Raw = nullptr;
  // The output format is chosen from the file name alone, so the extension decides the container.
  if (avformat_alloc_output_context2(&Raw, nullptr, nullptr, Path.c_str()) < 0 || !Raw) {
    return Status::OpenFailed;
  }
  Format.reset(Raw);
  // The stream and codec parameters must exist before the header is written, so the encoder is
  // opened before the file.
  const Status Opened = OpenEncoder(Width, Height, Fps, Kind);
  if (Opened != Status::Ok) return Opened;
  const std::string Url = "file:" + Path;
  if (avio_open(&Format->pb, Url.c_str(), AVIO_FLAG_WRITE) < 0) return Status::OpenFailed;
  if (avformat_write_header(Format.get(), nullptr) < 0) return Status::WriteFailed;
  return Status::Ok;
}

Status VideoEncoder::Impl::OpenEncoder(std::uint32_t Width, std::uint32_t Height, int Fps,
                                       Codec Kind) {
  const AVCodec* Encoder =
      avcodec_find_encoder(Kind == Codec::Mpeg4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_FFV1);
  // An unknown encoder, a non-positive rate, or a side of 0 or above kMaxFrameSide fails before
  // anything is allocated.
  if (!Encoder || Fps <= 0 || Width == 0 || Height == 0 || Width > kMaxFrameSide ||
      Height > kMaxFrameSide) {
    return Status::NoDecoder;
  }
  Stream = avformat_new_stream(Format.get(), nullptr);
  Context.reset(avcodec_alloc_context3(Encoder));
  Picture.reset(av_frame_alloc());
  Packet.reset(av_packet_alloc());
  if (!Stream || !Context || !Picture || !Packet) return Status::NoDecoder;
  Context->width = static_cast<int>(Width);
  Context->height = static_cast<int>(Height);
  Context->time_base = AVRational{1, Fps};
  Context->framerate = AVRational{Fps, 1};
  // BGR0 matches the input's B, G, R byte order, so for FFV1 the scaler only drops the fourth
  // byte.
  Context->pix_fmt = Kind == Codec::Mpeg4 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
  if (Kind == Codec::Mpeg4) {
    // One keyframe per second of video, at 4 Mbit/s.
    Context->gop_size = Fps;
    Context->bit_rate = 4'000'000;
  }
  // Containers that want global headers get codec extradata in the stream parameters instead of in
  // the packets.
  if (Format->oformat->flags & AVFMT_GLOBALHEADER) Context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(Context.get(), Encoder, nullptr) < 0) return Status::NoDecoder;
  // Copied after opening so the parameters include what avcodec_open2 filled in.
  if (avcodec_parameters_from_context(Stream->codecpar, Context.get()) < 0) {
    return Status::NoDecoder;
  }
  // Writing the header may change the stream's time base, which is why Send rescales every packet.
  Stream->time_base = Context->time_base;
  Picture->format = Context->pix_fmt;
  Picture->width = Context->width;
  Picture->height = Context->height;
  if (av_frame_get_buffer(Picture.get(), 0) < 0) return Status::NoDecoder;
  // Same size in and out: the scaler only converts BGRA into the encoder's pixel format.
  Scaler.reset(sws_getContext(Context->width, Context->height, AV_PIX_FMT_BGRA, Context->width,
                              Context->height, Context->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                              nullptr));
  return Scaler ? Status::Ok : Status::NoDecoder;
}

Status VideoEncoder::Impl::Send(const AVFrame* Source) {
  // A null Source starts the flush. EAGAIN means the encoder needs more input, and EOF means it is
  // fully flushed; both end the loop with success.
  if (avcodec_send_frame(Context.get(), Source) < 0) return Status::WriteFailed;
  for (;;) {
    const int Rc = avcodec_receive_packet(Context.get(), Packet.get());
    if (Rc == AVERROR(EAGAIN) || Rc == AVERROR_EOF) return Status::Ok;
    if (Rc < 0) return Status::WriteFailed;
    // From 1/Fps to whatever time base the muxer settled on.
    av_packet_rescale_ts(Packet.get(), Context->time_base, Stream->time_base);
    Packet->stream_index = Stream->index;
    const int Written = av_interleaved_write_frame(Format.get(), Packet.get());
    av_packet_unref(Packet.get());
    if (Written < 0) return Status::WriteFailed;
  }
}

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() { Finish(); }

Status VideoEncoder::Create(const std::string& Path, std::uint32_t Width, std::uint32_t Height,
                            int FramesPerSecond, Codec Kind) {
  detail::QuietLibraryLog();
  // Any earlier encoder is dropped first. On failure m_Impl stays empty, so WriteFrame and Finish
  // return InvalidState.
  m_Impl.reset();
  auto Creating = std::make_unique<Impl>();
  const Status Created = Creating->Create(Path, Width, Height, FramesPerSecond, Kind);
  if (Created == Status::Ok) m_Impl = std::move(Creating);
  return Created;
}

Status VideoEncoder::WriteFrame(const std::uint8_t* Pixels, std::uint32_t Pitch) {
  if (!m_Impl) return Status::InvalidState;
  Impl& E = *m_Impl;
  // The encoder may still reference the last picture, in which case this gives the frame a fresh
  // buffer.
  if (av_frame_make_writable(E.Picture.get()) < 0) return Status::WriteFailed;
  // One packed plane, Pitch bytes per row.
  const std::uint8_t* Planes[4] = {Pixels, nullptr, nullptr, nullptr};
  const int Strides[4] = {static_cast<int>(Pitch), 0, 0, 0};
  sws_scale(E.Scaler.get(), Planes, Strides, 0, E.Context->height, E.Picture->data,
            E.Picture->linesize);
  E.Picture->pts = E.NextPts++;
  return E.Send(E.Picture.get());
}

Status VideoEncoder::Finish() {
  if (!m_Impl) return Status::InvalidState;
  // m_Impl is moved out first, so the encoder is closed whatever happens next. A second Finish,
  // such as the destructor's, returns InvalidState.
  std::unique_ptr<Impl> E = std::move(m_Impl);
  const Status Flushed = E->Send(nullptr);
  // The trailer is written even after a failed flush; a trailer failure takes precedence in the
  // result.
  if (av_write_trailer(E->Format.get()) < 0) return Status::WriteFailed;
  return Flushed;
}

}  // namespace video
