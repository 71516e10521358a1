/*
 * Wraps zlib so compressed data can be written to, or read from, another TVzStream. The compressor
 * feeds each Write through deflate and pushes every filled 64 KiB chunk to the destination. The
 * decompressor pulls 64 KiB chunks from the source into inflate and counts decompressed bytes,
 * which are the positions its Seek works in. Each keeps its z_stream in a TState whose destructor
 * ends zlib only if init succeeded. Finish is what completes the compressor's output and moves the
 * decompressor's source back to just after the consumed input.
 */
#include "engine/data/VzZStream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// zlib counts in uInt; larger transfers are fed in slices.
constexpr std::int64_t kMaxSlice = 1 << 30;

std::string ZlibText(const char* what, const z_stream& z, int rc) {
  std::string text = what;
  // zlib's own message is preferred; zError gives generic text for the code when msg is unset.
  text += z.msg ? z.msg : zError(rc);
  return text;
}

}  // namespace

// --- TVzCompressionStream ---

struct TVzCompressionStream::TState {
  z_stream Z{};
  // Guards deflateEnd so a failed deflateInit is never ended by the destructor.
  bool Live = false;
  std::int64_t TotalIn = 0;
  std::vector<Bytef> Out = std::vector<Bytef>(kChunk);
  ~TState() {
    if (Live) deflateEnd(&Z);
  }
};

TVzCompressionStream::TVzCompressionStream(TVzStream& Dest, int Level)
    : m_Dest(Dest), m_State(std::make_unique<TState>()) {
  const int rc = deflateInit(&m_State->Z, Level);
  if (rc != Z_OK) throw EVzCompressionError(ZlibText("Compression error: ", m_State->Z, rc));
  m_State->Live = true;
}

TVzCompressionStream::~TVzCompressionStream() {
  try {
    // Writes the trailer for owners that never called Finish; any error from that is swallowed.
    Finish();
  } catch (...) {
    // A destructor cannot report; owners that care call Finish themselves.
  }
}

std::int64_t TVzCompressionStream::Read(void*, std::int64_t) { return 0; }

std::int64_t TVzCompressionStream::Write(const void* Buffer, std::int64_t Count) {
  // After Finish deflate has been told the stream ended, so later writes are dropped and report 0.
  if (m_Finished || Count <= 0) return 0;
  z_stream& z = m_State->Z;
  const auto* in = static_cast<const Bytef*>(Buffer);
  for (std::int64_t done = 0; done < Count;) {
    const std::int64_t slice = std::min(Count - done, kMaxSlice);
    z.next_in = const_cast<Bytef*>(in + done);
    z.avail_in = static_cast<uInt>(slice);
    // Drain returns only once deflate has taken the whole slice, so next_in can point into the
    // caller's buffer without a copy.
    Drain(Z_NO_FLUSH);
    done += slice;
  }
  m_State->TotalIn += Count;
  return Count;
}

// Runs deflate until the input is taken (or, finishing, until the trailer is out), writing every
// filled output chunk to the destination.
void TVzCompressionStream::Drain(int Flush) {
  z_stream& z = m_State->Z;
  Bytef* out = m_State->Out.data();
  for (;;) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(kChunk);
    const int rc = deflate(&z, Flush);
    if (rc == Z_STREAM_ERROR) throw EVzCompressionError(ZlibText("Compression error: ", z, rc));
    const std::size_t have = kChunk - z.avail_out;
    if (have > 0) m_Dest.WriteBuffer(out, static_cast<std::int64_t>(have));
    // Without finishing, leftover output room means deflate consumed all input; when finishing,
    // only Z_STREAM_END means the trailer is out.
    const bool done = Flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0;
    if (done) return;
  }
}

std::int64_t TVzCompressionStream::Seek(std::int64_t Offset, TVzSeekOrigin Origin) {
  const std::int64_t pos = m_State->TotalIn;
  // Seeking to the current position is allowed so Position() works; e.g. after writing 500 bytes,
  // Seek(500, soBeginning) and Seek(0, soCurrent) both return 500.
  const bool stays = (Origin == TVzSeekOrigin::soBeginning && Offset == pos) ||
                     (Origin != TVzSeekOrigin::soBeginning && Offset == 0);
  if (!stays) throw EVzSeekError("A compression stream cannot seek");
  return pos;
}

std::int64_t TVzCompressionStream::Size() { return m_State->TotalIn; }

void TVzCompressionStream::Finish() {
  if (m_Finished) return;
  m_Finished = true;  // set first: a failed flush is not retried by the destructor
  // Input is cleared so deflate finishes with only the data it already holds.
  m_State->Z.next_in = nullptr;
  m_State->Z.avail_in = 0;
  Drain(Z_FINISH);
}

// --- TVzDecompressionStream ---

struct TVzDecompressionStream::TState {
  z_stream Z{};
  bool Live = false;
  std::int64_t TotalOut = 0;
  std::vector<Bytef> In = std::vector<Bytef>(kChunk);
  ~TState() {
    if (Live) inflateEnd(&Z);
  }
};

TVzDecompressionStream::TVzDecompressionStream(TVzStream& Source)
    : m_Source(Source), m_SourceStart(Source.Position()), m_State(std::make_unique<TState>()) {
  const int rc = inflateInit(&m_State->Z);
  if (rc != Z_OK) throw EVzDecompressionError(ZlibText("Decompression error: ", m_State->Z, rc));
  m_State->Live = true;
}

TVzDecompressionStream::~TVzDecompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; owners that care call Finish themselves.
  }
}

bool TVzDecompressionStream::Refill() {
  const std::int64_t n = m_Source.Read(m_State->In.data(), static_cast<std::int64_t>(kChunk));
  // At the source's end avail_in stays 0; Read ignores the result and lets inflate decide whether
  // it can still produce output.
  if (n <= 0) return false;
  m_State->Z.next_in = m_State->In.data();
  m_State->Z.avail_in = static_cast<uInt>(n);
  return true;
}

std::int64_t TVzDecompressionStream::Read(void* Buffer, std::int64_t Count) {
  if (m_Ended || Count <= 0) return 0;
  z_stream& z = m_State->Z;
  auto* out = static_cast<Bytef*>(Buffer);
  std::int64_t done = 0;
  while (done < Count && !m_Ended) {
    if (z.avail_in == 0) Refill();  // at the source's end inflate may still flush what it holds
    const std::int64_t slice = std::min(Count - done, kMaxSlice);
    z.next_out = out + done;
    z.avail_out = static_cast<uInt>(slice);
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Bytes produced are the slice minus the output room inflate left unused.
    done += slice - z.avail_out;
    if (rc == Z_STREAM_END) {
      m_Ended = true;
    } else if (rc == Z_BUF_ERROR) {
      break;  // no progress: the source ended inside the zlib data
    } else if (rc != Z_OK) {
      throw EVzDecompressionError(
          ZlibText("Decompression error: ", z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
    }
  }
  m_State->TotalOut += done;
  return done;
}

std::int64_t TVzDecompressionStream::Write(const void*, std::int64_t) { return 0; }

void TVzDecompressionStream::Restart() {
  m_Source.SetPosition(m_SourceStart);
  // inflateReset keeps the allocated state but starts a fresh zlib stream; zeroing avail_in
  // discards the input read before.
  inflateReset(&m_State->Z);
  m_State->Z.next_in = nullptr;
  m_State->Z.avail_in = 0;
  m_State->TotalOut = 0;
  m_Ended = false;
}

void TVzDecompressionStream::SkipTo(std::int64_t Target) {
  // Scratch is capped at one chunk; e.g. skipping 10 bytes allocates 10, skipping 1 MiB allocates
  // 64 KiB and reads 16 times.
  std::vector<Bytef> scratch(std::min<std::int64_t>(Target - m_State->TotalOut, kChunk));
  while (m_State->TotalOut < Target) {
    const std::int64_t want = std::min<std::int64_t>(Target - m_State->TotalOut,
                                                     static_cast<std::int64_t>(scratch.size()));
    // A zero read means the decompressed data ended before Target.
    if (Read(scratch.data(), want) == 0)
      throw EVzSeekError("Seek past the end of the compressed data");
  }
}

std::int64_t TVzDecompressionStream::Seek(std::int64_t Offset, TVzSeekOrigin Origin) {
  if (m_Finished) throw EVzSeekError("The decompression stream is finished");
  if (Origin == TVzSeekOrigin::soEnd) {
    // Decompressing everything makes TotalOut the full decompressed size, which then serves as the
    // base.
    std::vector<Bytef> scratch(kChunk);
    while (Read(scratch.data(), static_cast<std::int64_t>(scratch.size())) > 0) {
    }
  }
  const std::int64_t base = Origin == TVzSeekOrigin::soBeginning ? 0 : m_State->TotalOut;
  // Checks base plus Offset for overflow before adding, then rejects negative targets.
  if (Offset > std::numeric_limits<std::int64_t>::max() - base || base + Offset < 0)
    throw EVzSeekError("Stream seek error");
  const std::int64_t target = base + Offset;
  // Example: at position 100, Seek(40, soBeginning) restarts and decompresses 40 bytes again,
  // while Seek(40, soCurrent) decompresses 40 more and lands at 140.
  if (target < m_State->TotalOut) Restart();
  if (target > m_State->TotalOut) SkipTo(target);
  return m_State->TotalOut;
}

void TVzDecompressionStream::Finish() {
  if (m_Finished) return;
  m_Finished = true;
  m_Ended = true;
  // Input read ahead of what zlib consumed belongs to whatever follows the zlib stream.
  const uInt unused = m_State->Z.avail_in;
  m_State->Z.avail_in = 0;
  // Moving the source back by the unconsumed count leaves it just after the bytes inflate took;
  // e.g. 300 bytes still buffered move it back 300.
  if (unused > 0) m_Source.Seek(-static_cast<std::int64_t>(unused), TVzSeekOrigin::soCurrent);
}
