// zlib (RFC 1950) layers over another stream: a compressor that writes a zlib stream into it and
// a decompressor that reads one from its current position. Neither owns the underlying stream.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/data/VzStream.h"

class EVzCompressionError : public EVzStreamError {
 public:
  using EVzStreamError::EVzStreamError;
};
class EVzDecompressionError : public EVzStreamError {  // corrupt zlib data
 public:
  using EVzStreamError::EVzStreamError;
};

// Common base so an owner can end either layer explicitly and see its errors; the destructors
// end the layer too, but silently.
class TVzZStream : public TVzStream {
 public:
  // Compressor: writes the pending data and the trailer. Decompressor: hands the input it read
  // ahead back to the underlying stream. Calling it again does nothing.
  virtual void Finish() = 0;
};

class TVzCompressionStream final : public TVzZStream {
 public:
  // Level 0 (store) .. 9 (best).
  TVzCompressionStream(TVzStream& Dest, int Level);
  ~TVzCompressionStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;  // always 0: write-only
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // Only reports the position (the count of bytes taken in); any move throws EVzSeekError.
  std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) override;
  std::int64_t Size() override;
  void Finish() override;

 private:
  struct TState;
  void Drain(int Flush);

  TVzStream& m_Dest;
  std::unique_ptr<TState> m_State;
  bool m_Finished = false;
};

class TVzDecompressionStream final : public TVzZStream {
 public:
  explicit TVzDecompressionStream(TVzStream& Source);
  ~TVzDecompressionStream() override;

  // Returns fewer bytes than asked (0 at last) once the zlib data ends. Throws
  // EVzDecompressionError on corrupt data.
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;  // always 0: read-only
  // Positions are in the decompressed data. Forward moves decompress and discard; backward moves
  // rewind to the start of the zlib stream first. soEnd decompresses to the end.
  std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) override;
  void Finish() override;

 private:
  struct TState;
  void Restart();
  void SkipTo(std::int64_t Target);
  bool Refill();

  TVzStream& m_Source;
  std::int64_t m_SourceStart;
  std::unique_ptr<TState> m_State;
  bool m_Ended = false;
  bool m_Finished = false;
};
