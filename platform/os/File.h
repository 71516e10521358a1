// Files on disk, as the engine's streams use them: opened for reading or created, read and
// written in runs of bytes, positioned and measured; closed with the object.
#pragma once

#include <cstdint>
#include <string>

namespace os {

enum class FileMode : std::uint8_t {
  OpenRead,  // an existing file, read only; a folder is refused
  Create,    // read and write, created or emptied
};

enum class FileOrigin : std::uint8_t { Begin, Current, End };

class File {
 public:
  File() = default;  // closed
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // False when the file cannot be opened; Reason then receives the system's words for it
  // ("No such file or directory", "Is a directory", …). An open file is closed first.
  bool Open(const std::string& Path, FileMode Mode, std::string& Reason);
  void Close();
  bool IsOpen() const { return m_Fd >= 0; }

  // Moves up to Count bytes and returns how many moved: 0 at the end of the file, on errors and
  // for Count <= 0. Interrupted transfers are retried.
  std::int64_t Read(void* Buffer, std::int64_t Count);
  std::int64_t Write(const void* Buffer, std::int64_t Count);
  // The new position, or -1 where there can be none (before the start, a closed file).
  std::int64_t Seek(std::int64_t Offset, FileOrigin Origin);
  // Bytes in the file; 0 when the system cannot tell.
  std::int64_t Size() const;

 private:
  int m_Fd = -1;
};

// True for an existing regular file (folders and devices are not).
bool FileExists(const std::string& Path);
// The folder of the running program, without a trailing separator; empty when the system cannot
// tell.
std::string ProgramFolder();

}  // namespace os
