/*
 * Reads and writes little-endian binary data through a table of member-function pointers that is
 * switched wholesale: the idle set, bound while closed, logs a warning and returns neutral values,
 * and the active set, bound by Open, does the real encoding. While open, m_fs owns the underlying
 * stream and m_ws points at whichever stream the data passes through, which is the zlib layer in
 * m_cds between SetCompression(true) and SetCompression(false). Positions always use m_fs; seeks,
 * reads and writes use m_ws. Strings are either ended by a zero unit or preceded by a signed
 * 32-bit count, and wide strings travel as 16-bit units.
 */
#include "engine/data/VzFileRW.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/core/VzLog.h"

namespace {

constexpr const char* kLogSource = "FileRW";
constexpr const char* kIdleRead = "(W) Attempt to read an uninitialized stream";
constexpr const char* kIdleWrite = "(W) Attempt to write an uninitialized stream";
constexpr const char* kIdleSeek = "(W) Attempt to seek an uninitialized stream";

constexpr int kCompressionLevel = 9;
// Counted strings grow by at most this many bytes per read, so a count the data cannot back
// fails with the read error before it costs more than one chunk.
constexpr std::int64_t kStringChunkBytes = 64 * 1024;

// Same-size unsigned integer used to move a value's bits; any size other than 1, 2 or 4 maps to 64
// bits, which suits the 8-byte scalars.
template <class T>
using TBits = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <class T>
void PutLE(std::uint8_t* Dest, T Value) {
  const auto bits = std::bit_cast<TBits<T>>(Value);
  // Lowest byte first whatever the host order: 0x11223344 as uint32 becomes 44 33 22 11.
  for (std::size_t i = 0; i < sizeof(T); ++i) Dest[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <class T>
T GetLE(const std::uint8_t* Source) {
  TBits<T> bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bits |= static_cast<TBits<T>>(TBits<T>(Source[i]) << (8 * i));
  return std::bit_cast<T>(bits);
}

// Math records are plain float records (layout-compatible with the platform's types).
template <class T>
constexpr std::size_t FloatsIn() {
  // Rejects a type that bit_cast cannot copy or whose size is not a whole number of floats.
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(float) == 0);
  return sizeof(T) / sizeof(float);
}

// Identity matrix; ReadAffine starts from it so the column the file omits becomes 0, 0, 0, 1.
constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TVzMat MatFrom(const std::array<float, 16>& Elements) {
  static_assert(FloatsIn<TVzMat>() == 16);
  return std::bit_cast<TVzMat>(Elements);
}

template <class T>
T Neutral() {
  // Idle reads return these: the identity quaternion and matrix, otherwise a value-initialised T
  // (zero, false, empty string).
  if constexpr (std::is_same_v<T, TVzQuat>) {
    TVzQuat q{};
    q.w = 1.0f;
    return q;
  } else if constexpr (std::is_same_v<T, TVzMat>) {
    return MatFrom(kIdentity);
  } else {
    return T{};
  }
}

}  // namespace

TVzFileRW::TVzFileRW() { BindIdle(); }

TVzFileRW::~TVzFileRW() {
  try {
    Close();
  } catch (const EVzStreamError&) {
    // A destructor cannot report; callers that care call Close themselves.
  }
}

// --- Life cycle ---

void TVzFileRW::OpenRead(const std::string& FileName) {
  // Closing first finishes any compression layer of the previous stream; if the new file stream
  // cannot be constructed, the object stays closed and idle.
  Close();
  Open(std::make_unique<TVzFileStream>(FileName, TVzFileMode::fmOpenRead), rwRead);
}

void TVzFileRW::OpenWrite(const std::string& FileName) {
  Close();
  Open(std::make_unique<TVzFileStream>(FileName, TVzFileMode::fmCreate), rwWrite);
}

void TVzFileRW::OpenRead(std::unique_ptr<TVzStream> Source) {
  Close();
  Open(std::move(Source), rwRead);
}

void TVzFileRW::OpenWrite(std::unique_ptr<TVzStream> Dest) {
  Close();
  Open(std::move(Dest), rwWrite);
}

void TVzFileRW::Open(std::unique_ptr<TVzStream> File, TFileRWOp Op) {
  // Takes ownership; compression always starts off for a new stream.
  m_fs = std::move(File);
  m_ws = m_fs.get();
  m_Open = true;
  m_Op = Op;
  m_Compression = false;
  BindActive();
}

void TVzFileRW::Close() {
  if (!m_Open) return;
  // Declared in this order so that the layer dies before the file it writes into.
  std::unique_ptr<TVzStream> file = std::move(m_fs);
  std::unique_ptr<TVzZStream> layer = std::move(m_cds);
  // State and bindings are reset before Finish, so a Finish that throws still leaves the object
  // closed while the locals free both streams.
  m_ws = nullptr;
  m_Open = false;
  m_Op = rwIdle;
  m_Compression = false;
  BindIdle();
  if (layer) layer->Finish();
}

void TVzFileRW::SetCompression(bool Value) {
  // Repeating the current setting does nothing.
  if (Value == m_Compression) return;
  if (!Value) {
    EndCompression();
    return;
  }
  // The layer wraps the file stream from its current position, so data already passed stays plain;
  // while idle nothing changes and the setting stays off.
  if (m_Op == rwRead)
    m_cds = std::make_unique<TVzDecompressionStream>(*m_fs);
  else if (m_Op == rwWrite)
    m_cds = std::make_unique<TVzCompressionStream>(*m_fs, kCompressionLevel);
  else
    return;
  // From here on seeks, reads and writes pass through the layer.
  m_ws = m_cds.get();
  m_Compression = true;
}

void TVzFileRW::EndCompression() {
  // The layer leaves m_cds and m_ws points back at the file before Finish, so a throwing Finish
  // does not leave m_ws aimed at a destroyed layer.
  std::unique_ptr<TVzZStream> layer = std::move(m_cds);
  m_ws = m_fs.get();
  m_Compression = false;
  // The compressor writes its trailer; the decompressor hands back what it read ahead, so the
  // next plain read starts right after the zlib stream.
  layer->Finish();
}

// --- Bindings ---

void TVzFileRW::BindIdle() {
  // Every slot gets its warning version; only the two position accessors stay silent.
  m_ProcGetPosition = &TVzFileRW::IdleGetPosition;
  m_ProcSetPosition = &TVzFileRW::IdleSetPosition;
  m_ProcSeek = &TVzFileRW::IdleSeek;
  m_ProcReadBuffer = &TVzFileRW::IdleReadBuffer;
  m_ProcReadBool = &TVzFileRW::IdleRead<bool>;
  m_ProcReadUInt1 = &TVzFileRW::IdleRead<std::uint8_t>;
  m_ProcReadSInt1 = &TVzFileRW::IdleRead<std::int8_t>;
  m_ProcReadUInt2 = &TVzFileRW::IdleRead<std::uint16_t>;
  m_ProcReadSInt2 = &TVzFileRW::IdleRead<std::int16_t>;
  m_ProcReadUInt4 = &TVzFileRW::IdleRead<std::uint32_t>;
  m_ProcReadSInt4 = &TVzFileRW::IdleRead<std::int32_t>;
  m_ProcReadSInt8 = &TVzFileRW::IdleRead<std::int64_t>;
  m_ProcReadFloat4 = &TVzFileRW::IdleRead<float>;
  m_ProcReadFloat8 = &TVzFileRW::IdleRead<double>;
  // Terminated and counted forms share one idle function, as do both matrix forms.
  m_ProcReadStringNT = &TVzFileRW::IdleRead<std::string>;
  m_ProcReadString = &TVzFileRW::IdleRead<std::string>;
  m_ProcReadWideStringNT = &TVzFileRW::IdleRead<std::u16string>;
  m_ProcReadWideString = &TVzFileRW::IdleRead<std::u16string>;
  m_ProcReadVec2 = &TVzFileRW::IdleRead<TVzVec2>;
  m_ProcReadVec3 = &TVzFileRW::IdleRead<TVzVec3>;
  m_ProcReadVec4 = &TVzFileRW::IdleRead<TVzVec4>;
  m_ProcReadQuat = &TVzFileRW::IdleRead<TVzQuat>;
  m_ProcReadMat4x4 = &TVzFileRW::IdleRead<TVzMat>;
  m_ProcReadMat4x3 = &TVzFileRW::IdleRead<TVzMat>;
  m_ProcReadColor = &TVzFileRW::IdleRead<TVzColor>;
  m_ProcWriteBuffer = &TVzFileRW::IdleWriteBuffer;
  m_ProcWriteBool = &TVzFileRW::IdleWrite<bool>;
  m_ProcWriteUInt1 = &TVzFileRW::IdleWrite<std::uint8_t>;
  m_ProcWriteSInt1 = &TVzFileRW::IdleWrite<std::int8_t>;
  m_ProcWriteUInt2 = &TVzFileRW::IdleWrite<std::uint16_t>;
  m_ProcWriteSInt2 = &TVzFileRW::IdleWrite<std::int16_t>;
  m_ProcWriteUInt4 = &TVzFileRW::IdleWrite<std::uint32_t>;
  m_ProcWriteSInt4 = &TVzFileRW::IdleWrite<std::int32_t>;
  m_ProcWriteSInt8 = &TVzFileRW::IdleWrite<std::int64_t>;
  m_ProcWriteFloat4 = &TVzFileRW::IdleWrite<float>;
  m_ProcWriteFloat8 = &TVzFileRW::IdleWrite<double>;
  m_ProcWriteStringNT = &TVzFileRW::IdleWrite<const std::string&>;
  m_ProcWriteString = &TVzFileRW::IdleWrite<const std::string&>;
  m_ProcWriteWideStringNT = &TVzFileRW::IdleWrite<const std::u16string&>;
  m_ProcWriteWideString = &TVzFileRW::IdleWrite<const std::u16string&>;
  m_ProcWriteVec2 = &TVzFileRW::IdleWrite<const TVzVec2&>;
  m_ProcWriteVec3 = &TVzFileRW::IdleWrite<const TVzVec3&>;
  m_ProcWriteVec4 = &TVzFileRW::IdleWrite<const TVzVec4&>;
  m_ProcWriteQuat = &TVzFileRW::IdleWrite<const TVzQuat&>;
  m_ProcWriteMat4x4 = &TVzFileRW::IdleWrite<const TVzMat&>;
  m_ProcWriteMat4x3 = &TVzFileRW::IdleWrite<const TVzMat&>;
  m_ProcWriteColor = &TVzFileRW::IdleWrite<const TVzColor&>;
}

void TVzFileRW::BindActive() {
  // Positions go to the file stream, even under compression; seeks and buffers go to m_ws.
  m_ProcGetPosition = &TVzFileRW::FileGetPosition;
  m_ProcSetPosition = &TVzFileRW::FileSetPosition;
  m_ProcSeek = &TVzFileRW::StreamSeek;
  m_ProcReadBuffer = &TVzFileRW::StreamReadBuffer;
  m_ProcReadBool = &TVzFileRW::ReadBoolByte;
  m_ProcReadUInt1 = &TVzFileRW::ReadScalar<std::uint8_t>;
  m_ProcReadSInt1 = &TVzFileRW::ReadScalar<std::int8_t>;
  m_ProcReadUInt2 = &TVzFileRW::ReadScalar<std::uint16_t>;
  m_ProcReadSInt2 = &TVzFileRW::ReadScalar<std::int16_t>;
  m_ProcReadUInt4 = &TVzFileRW::ReadScalar<std::uint32_t>;
  m_ProcReadSInt4 = &TVzFileRW::ReadScalar<std::int32_t>;
  m_ProcReadSInt8 = &TVzFileRW::ReadScalar<std::int64_t>;
  m_ProcReadFloat4 = &TVzFileRW::ReadScalar<float>;
  m_ProcReadFloat8 = &TVzFileRW::ReadScalar<double>;
  m_ProcReadStringNT = &TVzFileRW::ReadTerminated;
  m_ProcReadString = &TVzFileRW::ReadCounted;
  m_ProcReadWideStringNT = &TVzFileRW::ReadWideTerminated;
  m_ProcReadWideString = &TVzFileRW::ReadWideCounted;
  m_ProcReadVec2 = &TVzFileRW::ReadFloatRecord<TVzVec2>;
  m_ProcReadVec3 = &TVzFileRW::ReadFloatRecord<TVzVec3>;
  m_ProcReadVec4 = &TVzFileRW::ReadFloatRecord<TVzVec4>;
  m_ProcReadQuat = &TVzFileRW::ReadFloatRecord<TVzQuat>;
  m_ProcReadMat4x4 = &TVzFileRW::ReadFloatRecord<TVzMat>;
  // 4x3 matrices use the 48-byte affine form, 4x4 ones the full 64 bytes.
  m_ProcReadMat4x3 = &TVzFileRW::ReadAffine;
  m_ProcReadColor = &TVzFileRW::ReadColorBytes;
  m_ProcWriteBuffer = &TVzFileRW::StreamWriteBuffer;
  m_ProcWriteBool = &TVzFileRW::WriteBoolByte;
  m_ProcWriteUInt1 = &TVzFileRW::WriteScalar<std::uint8_t>;
  m_ProcWriteSInt1 = &TVzFileRW::WriteScalar<std::int8_t>;
  m_ProcWriteUInt2 = &TVzFileRW::WriteScalar<std::uint16_t>;
  m_ProcWriteSInt2 = &TVzFileRW::WriteScalar<std::int16_t>;
  m_ProcWriteUInt4 = &TVzFileRW::WriteScalar<std::uint32_t>;
  m_ProcWriteSInt4 = &TVzFileRW::WriteScalar<std::int32_t>;
  m_ProcWriteSInt8 = &TVzFileRW::WriteScalar<std::int64_t>;
  m_ProcWriteFloat4 = &TVzFileRW::WriteScalar<float>;
  m_ProcWriteFloat8 = &TVzFileRW::WriteScalar<double>;
  m_ProcWriteStringNT = &TVzFileRW::WriteTerminated;
  m_ProcWriteString = &TVzFileRW::WriteCounted;
  m_ProcWriteWideStringNT = &TVzFileRW::WriteWideTerminated;
  m_ProcWriteWideString = &TVzFileRW::WriteWideCounted;
  m_ProcWriteVec2 = &TVzFileRW::WriteFloatRecord<TVzVec2>;
  m_ProcWriteVec3 = &TVzFileRW::WriteFloatRecord<TVzVec3>;
  m_ProcWriteVec4 = &TVzFileRW::WriteFloatRecord<TVzVec4>;
  m_ProcWriteQuat = &TVzFileRW::WriteFloatRecord<TVzQuat>;
  m_ProcWriteMat4x4 = &TVzFileRW::WriteFloatRecord<TVzMat>;
  m_ProcWriteMat4x3 = &TVzFileRW::WriteAffine;
  m_ProcWriteColor = &TVzFileRW::WriteColorBytes;
}

// --- Idle set ---

std::int64_t TVzFileRW::IdleGetPosition() { return 0; }

void TVzFileRW::IdleSetPosition(std::int64_t) {}

std::int64_t TVzFileRW::IdleSeek(std::int64_t, TVzSeekOrigin) {
  VzWriteLog(kIdleSeek, kLogSource);
  return 0;
}

void TVzFileRW::IdleReadBuffer(void*, std::int32_t) { VzWriteLog(kIdleRead, kLogSource); }

template <class T>
T TVzFileRW::IdleRead() {
  VzWriteLog(kIdleRead, kLogSource);
  return Neutral<T>();
}

void TVzFileRW::IdleWriteBuffer(const void*, std::int32_t) { VzWriteLog(kIdleWrite, kLogSource); }

template <class T>
void TVzFileRW::IdleWrite(T) {
  VzWriteLog(kIdleWrite, kLogSource);
}

// --- Active set: positions and raw bytes ---

std::int64_t TVzFileRW::FileGetPosition() { return m_fs->Position(); }

// Sets the file position directly, bypassing any compression layer.
void TVzFileRW::FileSetPosition(std::int64_t Value) { m_fs->SetPosition(Value); }

std::int64_t TVzFileRW::StreamSeek(std::int64_t Offset, TVzSeekOrigin Origin) {
  return m_ws->Seek(Offset, Origin);
}

void TVzFileRW::StreamReadBuffer(void* Buffer, std::int32_t Size) {
  m_ws->ReadBuffer(Buffer, Size);
}

void TVzFileRW::StreamWriteBuffer(const void* Buffer, std::int32_t Size) {
  m_ws->WriteBuffer(Buffer, Size);
}

// --- Active set: reads ---

template <class T>
T TVzFileRW::ReadScalar() {
  std::uint8_t bytes[sizeof(T)];
  // Example: the int32 bytes FE FF FF FF give -2.
  m_ws->ReadBuffer(bytes, sizeof(T));
  return GetLE<T>(bytes);
}

// Any non-zero byte counts as true; writes produce 1.
bool TVzFileRW::ReadBoolByte() { return ReadScalar<std::uint8_t>() != 0; }

template <class T>
T TVzFileRW::ReadFloatRecord() {
  constexpr std::size_t count = FloatsIn<T>();
  // A Vec3, for example, is 12 bytes: three floats, each little-endian.
  std::uint8_t bytes[count * 4];
  m_ws->ReadBuffer(bytes, sizeof(bytes));
  std::array<float, count> floats;
  for (std::size_t i = 0; i < count; ++i) floats[i] = GetLE<float>(bytes + 4 * i);
  return std::bit_cast<T>(floats);
}

TVzMat TVzFileRW::ReadAffine() {
  std::uint8_t bytes[48];
  m_ws->ReadBuffer(bytes, sizeof(bytes));
  std::array<float, 16> e = kIdentity;
  // The file holds three floats per row for four rows; the fifth stored float (row 1, column 1)
  // lands in e[5], and the fourth column keeps the identity values.
  for (std::size_t row = 0; row < 4; ++row)
    for (std::size_t col = 0; col < 3; ++col)
      e[row * 4 + col] = GetLE<float>(bytes + 4 * (row * 3 + col));
  return MatFrom(e);
}

TVzColor TVzFileRW::ReadColorBytes() {
  std::uint8_t bytes[4];
  m_ws->ReadBuffer(bytes, sizeof(bytes));
  // Byte order b, g, r, a, so ARGB 0x80FF0000 is stored as 00 00 FF 80.
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string TVzFileRW::ReadTerminated() {
  std::string text;
  // Reads a byte at a time up to a zero byte, which is consumed but not stored; there is no length
  // limit.
  for (std::uint8_t c = ReadScalar<std::uint8_t>(); c != 0; c = ReadScalar<std::uint8_t>())
    text.push_back(static_cast<char>(c));
  return text;
}

std::u16string TVzFileRW::ReadWideTerminated() {
  std::u16string text;
  // Same scheme with 16-bit little-endian units; a zero unit ends the string.
  for (char16_t c = ReadScalar<std::uint16_t>(); c != 0; c = ReadScalar<std::uint16_t>())
    text.push_back(c);
  return text;
}

std::int32_t TVzFileRW::ReadCount() {
  const std::int32_t count = ReadScalar<std::int32_t>();
  // Counts are signed 32-bit on disk, so at most INT32_MAX; a negative one is rejected before any
  // allocation.
  if (count < 0) throw EVzReadError("Negative string length");
  return count;
}

std::string TVzFileRW::ReadCounted() {
  const std::int64_t count = ReadCount();
  std::string text;
  while (static_cast<std::int64_t>(text.size()) < count) {
    const std::size_t have = text.size();
    // Example: a count of 150000 is read as 65536, 65536 and 18928 bytes, so memory grows only as
    // the data turns up.
    const std::int64_t chunk = std::min(count - static_cast<std::int64_t>(have), kStringChunkBytes);
    text.resize(have + static_cast<std::size_t>(chunk));
    m_ws->ReadBuffer(text.data() + have, chunk);
  }
  return text;
}

std::u16string TVzFileRW::ReadWideCounted() {
  const std::int64_t count = ReadCount();
  std::u16string text;
  // Staging buffer of 64 KiB, holding 32768 units per step.
  std::array<std::uint8_t, kStringChunkBytes> bytes;
  while (static_cast<std::int64_t>(text.size()) < count) {
    // The count is in 16-bit units, not bytes: 40000 units are read as 32768, then 7232.
    const std::int64_t units =
        std::min(count - static_cast<std::int64_t>(text.size()), kStringChunkBytes / 2);
    m_ws->ReadBuffer(bytes.data(), units * 2);
    for (std::int64_t i = 0; i < units; ++i) text.push_back(GetLE<char16_t>(bytes.data() + 2 * i));
  }
  return text;
}

// --- Active set: writes ---

template <class T>
void TVzFileRW::WriteScalar(T Value) {
  std::uint8_t bytes[sizeof(T)];
  // Encodes lowest byte first, mirroring ReadScalar.
  PutLE(bytes, Value);
  m_ws->WriteBuffer(bytes, sizeof(T));
}

void TVzFileRW::WriteBoolByte(bool Value) { WriteScalar<std::uint8_t>(Value ? 1 : 0); }

template <class T>
void TVzFileRW::WriteFloatRecord(const T& Value) {
  constexpr std::size_t count = FloatsIn<T>();
  // Copies the record's floats in memory order, each then stored little-endian.
  const auto floats = std::bit_cast<std::array<float, count>>(Value);
  std::uint8_t bytes[count * 4];
  for (std::size_t i = 0; i < count; ++i) PutLE(bytes + 4 * i, floats[i]);
  m_ws->WriteBuffer(bytes, sizeof(bytes));
}

void TVzFileRW::WriteAffine(const TVzMat& Value) {
  const auto e = std::bit_cast<std::array<float, 16>>(Value);
  std::uint8_t bytes[48];
  for (std::size_t row = 0; row < 4; ++row)
    for (std::size_t col = 0; col < 3; ++col) PutLE(bytes + 4 * (row * 3 + col), e[row * 4 + col]);
  m_ws->WriteBuffer(bytes, sizeof(bytes));
}

void TVzFileRW::WriteColorBytes(const TVzColor& Value) {
  // Same b, g, r, a order that ReadColorBytes expects.
  const std::uint8_t bytes[4] = {Value.b, Value.g, Value.r, Value.a};
  m_ws->WriteBuffer(bytes, sizeof(bytes));
}

void TVzFileRW::WriteTerminated(const std::string& Value) {
  // The content bytes, then one zero byte; a zero byte inside Value ends the string early when
  // ReadTerminated reads it back.
  m_ws->WriteBuffer(Value.data(), static_cast<std::int64_t>(Value.size()));
  WriteScalar<std::uint8_t>(0);
}

void TVzFileRW::WriteCount(std::size_t Count) {
  // Keeps the count within what ReadCount accepts; anything larger would turn negative in 32 bits.
  if (Count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EVzWriteError("String too long for its 32-bit count");
  WriteScalar(static_cast<std::int32_t>(Count));
}

void TVzFileRW::WriteCounted(const std::string& Value) {
  WriteCount(Value.size());
  // Count first, then the raw bytes, with no terminator.
  m_ws->WriteBuffer(Value.data(), static_cast<std::int64_t>(Value.size()));
}

void TVzFileRW::WriteUnits(const std::u16string& Value) {
  std::array<std::uint8_t, kStringChunkBytes> bytes;
  for (std::size_t done = 0; done < Value.size();) {
    // Up to 32768 units per chunk through the 64 KiB buffer; an empty string writes nothing.
    const std::size_t units = std::min(Value.size() - done, bytes.size() / 2);
    for (std::size_t i = 0; i < units; ++i) PutLE(bytes.data() + 2 * i, Value[done + i]);
    m_ws->WriteBuffer(bytes.data(), static_cast<std::int64_t>(units * 2));
    done += units;
  }
}

void TVzFileRW::WriteWideTerminated(const std::u16string& Value) {
  WriteUnits(Value);
  // A single zero unit ends the string.
  WriteScalar<std::uint16_t>(0);
}

void TVzFileRW::WriteWideCounted(const std::u16string& Value) {
  // The count is in 16-bit units, matching ReadWideCounted.
  WriteCount(Value.size());
  WriteUnits(Value);
}
