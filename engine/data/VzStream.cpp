/*
 * Implements the stream base's exact-count transfers and size query, plus a disk stream over
 * os::File and a growable in-memory stream. The concrete Read and Write may move fewer bytes than
 * asked. ReadBuffer and WriteBuffer loop over them and turn a stalled transfer into an exception.
 * Open, create and seek failures are thrown as EVzStreamError subclasses; open and create errors
 * carry the file name and the platform's reason.
 */
#include "engine/data/VzStream.h"

#include <algorithm>
#include <cstring>

// Finds the size by seeking to the end and back, so the position is unchanged afterwards; streams
// that know their size override this.
std::int64_t TVzStream::Size() {
  const std::int64_t pos = Position();
  const std::int64_t size = Seek(0, TVzSeekOrigin::soEnd);
  SetPosition(pos);
  return size;
}

void TVzStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  // Loops because Read may return a partial count; a return of 0 or less means no progress, so it
  // throws instead of spinning.
  while (done < Count) {
    const std::int64_t n = Read(out + done, Count - done);
    if (n <= 0) throw EVzReadError("Stream read error");
    done += n;
  }
}

void TVzStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    const std::int64_t n = Write(in + done, Count - done);
    if (n <= 0) throw EVzWriteError("Stream write error");
    done += n;
  }
}

namespace {

os::FileOrigin OriginOf(TVzSeekOrigin Origin) {
  switch (Origin) {
    case TVzSeekOrigin::soBeginning: return os::FileOrigin::Begin;
    case TVzSeekOrigin::soCurrent: return os::FileOrigin::Current;
    case TVzSeekOrigin::soEnd: return os::FileOrigin::End;
  }
  // Reached only for an enum value outside the three named origins.
  return os::FileOrigin::Begin;
}

std::string FailureText(const std::string& What, const std::string& Name,
                        const std::string& Reason) {
  return What + " \"" + Name + "\". " + Reason;
}

}  // namespace

TVzFileStream::TVzFileStream(const std::string& FileName, TVzFileMode Mode) {
  std::string reason;
  // Read mode opens an existing file; any other mode creates one, and its failure is reported as a
  // create error.
  if (Mode == TVzFileMode::fmOpenRead) {
    if (!m_File.Open(FileName, os::FileMode::OpenRead, reason))
      throw EVzOpenError(FailureText("Cannot open file", FileName, reason));
  } else if (!m_File.Open(FileName, os::FileMode::Create, reason)) {
    throw EVzCreateError(FailureText("Cannot create file", FileName, reason));
  }
}

TVzFileStream::~TVzFileStream() = default;

std::int64_t TVzFileStream::Read(void* Buffer, std::int64_t Count) {
  return m_File.Read(Buffer, Count);
}

std::int64_t TVzFileStream::Write(const void* Buffer, std::int64_t Count) {
  return m_File.Write(Buffer, Count);
}

std::int64_t TVzFileStream::Seek(std::int64_t Offset, TVzSeekOrigin Origin) {
  const std::int64_t pos = m_File.Seek(Offset, OriginOf(Origin));
  if (pos < 0) throw EVzSeekError("Stream seek error");
  return pos;
}

std::int64_t TVzFileStream::Size() { return m_File.Size(); }

std::int64_t TVzMemoryStream::Read(void* Buffer, std::int64_t Count) {
  // The position may lie past the end after a forward Seek; avail is then 0 and the read copies
  // nothing and returns 0.
  const std::int64_t avail = std::max<std::int64_t>(0, Size() - m_Pos);
  const std::int64_t n = std::clamp<std::int64_t>(Count, 0, avail);
  if (n > 0) std::memcpy(Buffer, m_Bytes.data() + m_Pos, static_cast<size_t>(n));
  m_Pos += n;
  return n;
}

std::int64_t TVzMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t end = m_Pos + Count;
  // Writing past the end grows the vector; any gap left by seeking beyond the end is filled with
  // zero bytes by resize.
  if (end > Size()) m_Bytes.resize(static_cast<size_t>(end));
  std::memcpy(m_Bytes.data() + m_Pos, Buffer, static_cast<size_t>(Count));
  m_Pos = end;
  return Count;
}

std::int64_t TVzMemoryStream::Seek(std::int64_t Offset, TVzSeekOrigin Origin) {
  std::int64_t base = 0;
  if (Origin == TVzSeekOrigin::soCurrent) base = m_Pos;
  if (Origin == TVzSeekOrigin::soEnd) base = Size();
  const std::int64_t pos = base + Offset;
  // Only negative positions are rejected; a position past the end is kept and takes effect on the
  // next Write.
  if (pos < 0) throw EVzSeekError("Stream seek error");
  m_Pos = pos;
  return m_Pos;
}

bool VzFileExists(const std::string& FileName) { return os::FileExists(FileName); }
