#include "engine/data/VzStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::int64_t TVzStream::Size() {
  const std::int64_t pos = Position();
  const std::int64_t size = Seek(0, TVzSeekOrigin::soEnd);
  SetPosition(pos);
  return size;
}

void TVzStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t done = 0;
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

int WhenceOf(TVzSeekOrigin origin) {
  switch (origin) {
    case TVzSeekOrigin::soBeginning: return SEEK_SET;
    case TVzSeekOrigin::soCurrent: return SEEK_CUR;
    case TVzSeekOrigin::soEnd: return SEEK_END;
  }
  return SEEK_SET;
}

std::string ErrnoText(const std::string& what, const std::string& name) {
  return what + " \"" + name + "\". " + std::strerror(errno);
}

}  // namespace

TVzFileStream::TVzFileStream(const std::string& FileName, TVzFileMode Mode) {
  if (Mode == TVzFileMode::fmOpenRead) {
    m_Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_Fd < 0) throw EVzOpenError(ErrnoText("Cannot open file", FileName));
    struct stat st {};
    if (::fstat(m_Fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(m_Fd);
      m_Fd = -1;
      throw EVzOpenError("Cannot open file \"" + FileName + "\". Is a directory");
    }
  } else {
    m_Fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_Fd < 0) throw EVzCreateError(ErrnoText("Cannot create file", FileName));
  }
}

TVzFileStream::~TVzFileStream() {
  if (m_Fd >= 0) ::close(m_Fd);
}

std::int64_t TVzFileStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(m_Fd, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

std::int64_t TVzFileStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(m_Fd, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

std::int64_t TVzFileStream::Seek(std::int64_t Offset, TVzSeekOrigin Origin) {
  const off_t pos = ::lseek(m_Fd, static_cast<off_t>(Offset), WhenceOf(Origin));
  if (pos < 0) throw EVzSeekError("Stream seek error");
  return pos;
}

std::int64_t TVzFileStream::Size() {
  struct stat st {};
  if (::fstat(m_Fd, &st) != 0) return 0;
  return st.st_size;
}

std::int64_t TVzMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t avail = std::max<std::int64_t>(0, Size() - m_Pos);
  const std::int64_t n = std::clamp<std::int64_t>(Count, 0, avail);
  if (n > 0) std::memcpy(Buffer, m_Bytes.data() + m_Pos, static_cast<size_t>(n));
  m_Pos += n;
  return n;
}

std::int64_t TVzMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t end = m_Pos + Count;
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
  if (pos < 0) throw EVzSeekError("Stream seek error");
  m_Pos = pos;
  return m_Pos;
}

bool VzFileExists(const std::string& FileName) {
  struct stat st {};
  return ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
