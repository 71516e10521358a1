// Owning handles of FFmpeg objects; each frees its object the way the library requires.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace video::detail {

struct InputContextDeleter {
  void operator()(AVFormatContext* Context) const { avformat_close_input(&Context); }
};
struct OutputContextDeleter {
  void operator()(AVFormatContext* Context) const {
    if (Context->pb != nullptr && (Context->oformat->flags & AVFMT_NOFILE) == 0) {
      avio_closep(&Context->pb);
    }
    avformat_free_context(Context);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* Context) const { avcodec_free_context(&Context); }
};
struct FrameDeleter {
  void operator()(AVFrame* Frame) const { av_frame_free(&Frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* Packet) const { av_packet_free(&Packet); }
};
struct ScaleContextDeleter {
  void operator()(SwsContext* Context) const { sws_freeContext(Context); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;

// The library's own diagnostics go nowhere: callers get results, and broken files from outside
// would otherwise fill the console.
void QuietLibraryLog();

}  // namespace video::detail
