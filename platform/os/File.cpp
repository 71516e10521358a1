/*
 * Wraps a POSIX descriptor in File, which opens for reading or for a truncating write, and offers
 * read, write, seek and size. Helpers test for regular files and find the folder of the running
 * program.
 */
#include "platform/os/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace os {

namespace {

int FlagsOf(FileMode Mode) {
  // Any mode other than OpenRead creates or truncates the file for reading and writing; new files
  // get mode 0644.
  return Mode == FileMode::OpenRead ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
}

int WhenceOf(FileOrigin Origin) {
  switch (Origin) {
    case FileOrigin::Begin: return SEEK_SET;
    case FileOrigin::Current: return SEEK_CUR;
    case FileOrigin::End: return SEEK_END;
  }
  return SEEK_SET;
}

bool IsFolder(int Fd) {
  struct stat st {};
  return ::fstat(Fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// read(2) and write(2) with the retry on interruption both need.
template <typename Transfer>
std::int64_t Retrying(Transfer Call) {
  for (;;) {
    const ssize_t n = Call();
    if (n >= 0) return n;
    // Any other error returns 0, so a failed transfer and end of file look the same to callers.
    if (errno != EINTR) return 0;
  }
}

}  // namespace

bool File::Open(const std::string& Path, FileMode Mode, std::string& Reason) {
  // Reopening releases the previous descriptor first.
  Close();
  m_Fd = ::open(Path.c_str(), FlagsOf(Mode), 0644);
  if (m_Fd < 0) {
    Reason = std::strerror(errno);
    return false;
  }
  // open(2) grants a folder read-only; reading it would fail later with a less useful error.
  if (Mode == FileMode::OpenRead && IsFolder(m_Fd)) {
    Close();
    Reason = "Is a directory";
    return false;
  }
  return true;
}

void File::Close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Fd = -1;
}

std::int64_t File::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  return Retrying([&] { return ::read(m_Fd, Buffer, static_cast<size_t>(Count)); });
}

std::int64_t File::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  return Retrying([&] { return ::write(m_Fd, Buffer, static_cast<size_t>(Count)); });
}

std::int64_t File::Seek(std::int64_t Offset, FileOrigin Origin) {
  const off_t Position = ::lseek(m_Fd, static_cast<off_t>(Offset), WhenceOf(Origin));
  return Position < 0 ? -1 : Position;
}

std::int64_t File::Size() const {
  struct stat st {};
  // A failed fstat, as on a closed file, reads as size 0.
  if (::fstat(m_Fd, &st) != 0) return 0;
  return st.st_size;
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  // Only regular files count; folders and devices give false.
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // On Linux, /proc/self/exe links to the running executable; an empty string means the link could
  // not be read.
  return error ? std::string() : program.parent_path().string();
}

}  // namespace os
