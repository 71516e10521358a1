// Byte streams under the binary reader/writer and the packs. Failures are thrown as
// EVzStreamError subclasses and pass through to the caller.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/File.h"

class EVzStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EVzOpenError : public EVzStreamError {  // a file that cannot be opened
 public:
  using EVzStreamError::EVzStreamError;
};
class EVzCreateError : public EVzStreamError {  // a file that cannot be created
 public:
  using EVzStreamError::EVzStreamError;
};
class EVzReadError : public EVzStreamError {  // fewer bytes than asked for
 public:
  using EVzStreamError::EVzStreamError;
};
class EVzWriteError : public EVzStreamError {
 public:
  using EVzStreamError::EVzStreamError;
};
class EVzSeekError : public EVzStreamError {
 public:
  using EVzStreamError::EVzStreamError;
};

enum class TVzSeekOrigin { soBeginning, soCurrent, soEnd };

class TVzStream {
 public:
  virtual ~TVzStream() = default;
  TVzStream() = default;
  TVzStream(const TVzStream&) = delete;
  TVzStream& operator=(const TVzStream&) = delete;

  // Transfer up to Count bytes; return how many moved (0 at the end).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, TVzSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, TVzSeekOrigin::soBeginning); }

  // Exact-count transfers: anything short throws EVzReadError / EVzWriteError.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
};

enum class TVzFileMode { fmOpenRead, fmCreate };

// A file on disk; closed on destruction.
class TVzFileStream final : public TVzStream {
 public:
  // Throws EVzOpenError (read) or EVzCreateError (create, truncating an existing file).
  TVzFileStream(const std::string& FileName, TVzFileMode Mode);
  ~TVzFileStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) override;
  std::int64_t Size() override;

 private:
  os::File m_File;
};

// Bytes in memory, growing on write.
class TVzMemoryStream final : public TVzStream {
 public:
  TVzMemoryStream() = default;
  explicit TVzMemoryStream(std::vector<std::uint8_t> Bytes) : m_Bytes(std::move(Bytes)) {}

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(m_Bytes.size()); }

  const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<std::uint8_t> m_Bytes;
  std::int64_t m_Pos = 0;
};

bool VzFileExists(const std::string& FileName);
