// Typed little-endian binary files. Any stretch from a chosen point to the end may be one zlib
// stream: switching Compression on routes the following reads or writes through a zlib layer.
// Without an open file every operation warns and returns a neutral value; the two behaviours are
// two sets of bindings swapped on open and close, so no call tests the state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/VzClass.h"
#include "engine/data/VzColor.h"
#include "engine/data/VzStream.h"
#include "engine/data/VzZStream.h"
#include "engine/math/VzMath.h"

// This is the mode the private Open receives. m_Op starts at rwIdle, and Op() reports it.
enum TFileRWOp { rwIdle, rwRead, rwWrite };

// Every reader, writer, Position, SetPosition and Seek call forwards through one m_Proc
// member-function pointer, so open and closed behaviour differ only in which functions BindIdle or
// BindActive last stored. Stream, Size, Compression, IsOpen and Op read fields directly instead.
class TVzFileRW : public TVzClass {
 public:
  // The m_Proc members have no default initializers, so a set must be bound before any forwarding
  // call can be made; calling through an unset pointer is undefined.
  TVzFileRW();
  ~TVzFileRW() override;

  // Close any open file first. A file that cannot be opened or created raises EVzOpenError or
  // EVzCreateError and leaves the object idle.
  void OpenRead(const std::string& FileName);
  void OpenWrite(const std::string& FileName);
  // The same over any stream, which the object then owns.
  void OpenRead(std::unique_ptr<TVzStream> Source);
  // Both stream overloads take the unique_ptr by value, so a caller passing std::move(p) has an
  // empty p once the call starts, even if opening then throws.
  void OpenWrite(std::unique_ptr<TVzStream> Dest);
  // Ends a compressed stretch first; its write errors reach the caller, the object is idle anyway.
  void Close();

  // The working stream: the zlib layer while compression is on, else the file; nil while idle.
  TVzStream* Stream() const { return m_ws; }
  // Position and size of the file itself, also while compression is on.
  std::int64_t Position() { return (this->*m_ProcGetPosition)(); }
  // Like Position, this goes through a bound slot, so while idle it reaches the idle set rather
  // than m_fs.
  void SetPosition(std::int64_t Value) { (this->*m_ProcSetPosition)(Value); }
  // This checks m_Open directly instead of dispatching, and it reads m_fs rather than m_ws. When
  // closed it returns 0 without calling any idle function.
  std::int64_t Size() { return m_Open ? m_fs->Size() : 0; }
  bool Compression() const { return m_Compression; }
  void SetCompression(bool Value);
  bool IsOpen() const { return m_Open; }
  TFileRWOp Op() const { return m_Op; }

  // Seeks the working stream; a zlib layer moves only forward or back to its start.
  std::int64_t Seek(std::int64_t Offset, TVzSeekOrigin Origin) {
    return (this->*m_ProcSeek)(Offset, Origin);
  }

  // Size is a signed 32-bit count, so one call moves at most 2147483647 bytes; larger blocks need
  // several calls.
  void ReadBuffer(void* Buffer, std::int32_t Size) { (this->*m_ProcReadBuffer)(Buffer, Size); }
  bool ReadBool() { return (this->*m_ProcReadBool)(); }
  std::uint8_t ReadUInt1() { return (this->*m_ProcReadUInt1)(); }
  std::int8_t ReadSInt1() { return (this->*m_ProcReadSInt1)(); }
  std::uint16_t ReadUInt2() { return (this->*m_ProcReadUInt2)(); }
  std::int16_t ReadSInt2() { return (this->*m_ProcReadSInt2)(); }
  std::uint32_t ReadUInt4() { return (this->*m_ProcReadUInt4)(); }
  std::int32_t ReadSInt4() { return (this->*m_ProcReadSInt4)(); }
  std::int64_t ReadSInt8() { return (this->*m_ProcReadSInt8)(); }
  float ReadFloat4() { return (this->*m_ProcReadFloat4)(); }
  double ReadFloat8() { return (this->*m_ProcReadFloat8)(); }
  std::string ReadStringNT() { return (this->*m_ProcReadStringNT)(); }
  std::string ReadString() { return (this->*m_ProcReadString)(); }
  std::u16string ReadWideStringNT() { return (this->*m_ProcReadWideStringNT)(); }
  std::u16string ReadWideString() { return (this->*m_ProcReadWideString)(); }
  TVzVec2 ReadVec2() { return (this->*m_ProcReadVec2)(); }
  TVzVec3 ReadVec3() { return (this->*m_ProcReadVec3)(); }
  TVzVec4 ReadVec4() { return (this->*m_ProcReadVec4)(); }
  TVzQuat ReadQuat() { return (this->*m_ProcReadQuat)(); }
  TVzMat ReadMat4x4() { return (this->*m_ProcReadMat4x4)(); }
  // Rows of three; the last column comes back as (0, 0, 0, 1).
  TVzMat ReadMat4x3() { return (this->*m_ProcReadMat4x3)(); }
  TVzColor ReadColor() { return (this->*m_ProcReadColor)(); }

  void WriteBuffer(const void* Buffer, std::int32_t Size) {
    (this->*m_ProcWriteBuffer)(Buffer, Size);
  }
  void WriteBool(bool Value) { (this->*m_ProcWriteBool)(Value); }
  void WriteUInt1(std::uint8_t Value) { (this->*m_ProcWriteUInt1)(Value); }
  void WriteSInt1(std::int8_t Value) { (this->*m_ProcWriteSInt1)(Value); }
  void WriteUInt2(std::uint16_t Value) { (this->*m_ProcWriteUInt2)(Value); }
  void WriteSInt2(std::int16_t Value) { (this->*m_ProcWriteSInt2)(Value); }
  void WriteUInt4(std::uint32_t Value) { (this->*m_ProcWriteUInt4)(Value); }
  void WriteSInt4(std::int32_t Value) { (this->*m_ProcWriteSInt4)(Value); }
  void WriteSInt8(std::int64_t Value) { (this->*m_ProcWriteSInt8)(Value); }
  void WriteFloat4(float Value) { (this->*m_ProcWriteFloat4)(Value); }
  void WriteFloat8(double Value) { (this->*m_ProcWriteFloat8)(Value); }
  void WriteStringNT(const std::string& Value) { (this->*m_ProcWriteStringNT)(Value); }
  void WriteString(const std::string& Value) { (this->*m_ProcWriteString)(Value); }
  void WriteWideStringNT(const std::u16string& Value) { (this->*m_ProcWriteWideStringNT)(Value); }
  void WriteWideString(const std::u16string& Value) { (this->*m_ProcWriteWideString)(Value); }
  void WriteVec2(const TVzVec2& Value) { (this->*m_ProcWriteVec2)(Value); }
  void WriteVec3(const TVzVec3& Value) { (this->*m_ProcWriteVec3)(Value); }
  void WriteVec4(const TVzVec4& Value) { (this->*m_ProcWriteVec4)(Value); }
  void WriteQuat(const TVzQuat& Value) { (this->*m_ProcWriteQuat)(Value); }
  void WriteMat4x4(const TVzMat& Value) { (this->*m_ProcWriteMat4x4)(Value); }
  void WriteMat4x3(const TVzMat& Value) { (this->*m_ProcWriteMat4x3)(Value); }
  void WriteColor(const TVzColor& Value) { (this->*m_ProcWriteColor)(Value); }

  // Overload resolution on the argument's static type picks the encoding. For example, Write(1.0f)
  // goes through WriteFloat4, Write(1.0) through WriteFloat8 and Write(std::uint16_t(7)) through
  // WriteUInt2, so a literal's type decides how many bytes are written.
  void Write(bool Value) { WriteBool(Value); }
  void Write(std::uint8_t Value) { WriteUInt1(Value); }
  void Write(std::int8_t Value) { WriteSInt1(Value); }
  void Write(std::uint16_t Value) { WriteUInt2(Value); }
  void Write(std::int16_t Value) { WriteSInt2(Value); }
  void Write(std::uint32_t Value) { WriteUInt4(Value); }
  void Write(std::int32_t Value) { WriteSInt4(Value); }
  void Write(std::int64_t Value) { WriteSInt8(Value); }
  void Write(float Value) { WriteFloat4(Value); }
  void Write(double Value) { WriteFloat8(Value); }
  // Strings always go to the NT writers; WriteString and WriteWideString can be reached only by
  // name.
  void Write(const std::string& Value) { WriteStringNT(Value); }
  // Without this overload, a string literal decays to const char*, and the standard
  // pointer-to-bool conversion outranks the user-defined conversion to std::string, so
  // Write("abc") would write one Boolean.
  void Write(const char* Value) { WriteStringNT(Value); }  // not the Boolean overload
  void Write(const std::u16string& Value) { WriteWideStringNT(Value); }
  // This is the same guard for char16_t literals against the Boolean overload.
  void Write(const char16_t* Value) { WriteWideStringNT(Value); }
  void Write(const TVzVec2& Value) { WriteVec2(Value); }
  void Write(const TVzVec3& Value) { WriteVec3(Value); }
  void Write(const TVzVec4& Value) { WriteVec4(Value); }
  void Write(const TVzQuat& Value) { WriteQuat(Value); }
  // A matrix passed to Write always takes the 4x4 form; the 4x3 form is reached only through
  // WriteMat4x3.
  void Write(const TVzMat& Value) { WriteMat4x4(Value); }
  void Write(const TVzColor& Value) { WriteColor(Value); }
  // Without the deletion, a char argument would be promoted to int and so pick the std::int32_t
  // overload where that type is int, writing four bytes for Write('a'); with it, such a call fails
  // to compile.
  void Write(char) = delete;  // plain char is neither signed nor unsigned byte: say which

 private:
  // Points to a non-static member of this class with result R and arguments A. Each m_Proc field's
  // type fixes the exact signature that both its idle and its active function must match.
  template <class R, class... A>
  using TProc = R (TVzFileRW::*)(A...);

  void Open(std::unique_ptr<TVzStream> File, TFileRWOp Op);
  void BindIdle();
  void BindActive();
  void EndCompression();

  // Idle set.
  std::int64_t IdleGetPosition();
  void IdleSetPosition(std::int64_t Value);
  std::int64_t IdleSeek(std::int64_t Offset, TVzSeekOrigin Origin);
  void IdleReadBuffer(void* Buffer, std::int32_t Size);
  // Matches any argument-less slot whose result is T, such as m_ProcReadVec3 with T = TVzVec3.
  template <class T>
  T IdleRead();
  void IdleWriteBuffer(const void* Buffer, std::int32_t Size);
  // Takes T by value, so filling a const-reference slot such as m_ProcWriteStringNT needs T to be
  // the reference type itself, const std::string&.
  template <class T>
  void IdleWrite(T Value);

  // Active set.
  std::int64_t FileGetPosition();
  void FileSetPosition(std::int64_t Value);
  std::int64_t StreamSeek(std::int64_t Offset, TVzSeekOrigin Origin);
  void StreamReadBuffer(void* Buffer, std::int32_t Size);
  void StreamWriteBuffer(const void* Buffer, std::int32_t Size);
  template <class T>
  T ReadScalar();
  bool ReadBoolByte();
  template <class T>
  T ReadFloatRecord();
  TVzMat ReadAffine();
  TVzColor ReadColorBytes();
  std::string ReadTerminated();
  std::string ReadCounted();
  std::u16string ReadWideTerminated();
  std::u16string ReadWideCounted();
  std::int32_t ReadCount();
  template <class T>
  void WriteScalar(T Value);
  void WriteBoolByte(bool Value);
  template <class T>
  void WriteFloatRecord(const T& Value);
  void WriteAffine(const TVzMat& Value);
  void WriteColorBytes(const TVzColor& Value);
  void WriteTerminated(const std::string& Value);
  void WriteCounted(const std::string& Value);
  void WriteWideTerminated(const std::u16string& Value);
  void WriteWideCounted(const std::u16string& Value);
  void WriteUnits(const std::u16string& Value);
  void WriteCount(std::size_t Count);

  // Owns the stream that the opens hand over; Size reads it directly whether or not compression is
  // on.
  std::unique_ptr<TVzStream> m_fs;
  // Declared after m_fs, so reverse-order member destruction tears it down before m_fs.
  std::unique_ptr<TVzZStream> m_cds;
  // Borrowed pointer to whichever of m_cds or m_fs is the working stream, as Stream() returns it;
  // it owns nothing.
  TVzStream* m_ws = nullptr;
  // Only Size and IsOpen read this directly. Every other call learns the same state from the bound
  // m_Proc set, so the flag and the bindings must change together.
  bool m_Open = false;
  TFileRWOp m_Op = rwIdle;
  bool m_Compression = false;

  // There is one slot for each forwarding accessor above, named after it, and each slot holds
  // either the idle or the active function for that call.
  TProc<std::int64_t> m_ProcGetPosition;
  TProc<void, std::int64_t> m_ProcSetPosition;
  TProc<std::int64_t, std::int64_t, TVzSeekOrigin> m_ProcSeek;
  TProc<void, void*, std::int32_t> m_ProcReadBuffer;
  TProc<bool> m_ProcReadBool;
  TProc<std::uint8_t> m_ProcReadUInt1;
  TProc<std::int8_t> m_ProcReadSInt1;
  TProc<std::uint16_t> m_ProcReadUInt2;
  TProc<std::int16_t> m_ProcReadSInt2;
  TProc<std::uint32_t> m_ProcReadUInt4;
  TProc<std::int32_t> m_ProcReadSInt4;
  TProc<std::int64_t> m_ProcReadSInt8;
  TProc<float> m_ProcReadFloat4;
  TProc<double> m_ProcReadFloat8;
  TProc<std::string> m_ProcReadStringNT;
  TProc<std::string> m_ProcReadString;
  TProc<std::u16string> m_ProcReadWideStringNT;
  TProc<std::u16string> m_ProcReadWideString;
  TProc<TVzVec2> m_ProcReadVec2;
  TProc<TVzVec3> m_ProcReadVec3;
  TProc<TVzVec4> m_ProcReadVec4;
  TProc<TVzQuat> m_ProcReadQuat;
  TProc<TVzMat> m_ProcReadMat4x4;
  TProc<TVzMat> m_ProcReadMat4x3;
  TProc<TVzColor> m_ProcReadColor;
  TProc<void, const void*, std::int32_t> m_ProcWriteBuffer;
  TProc<void, bool> m_ProcWriteBool;
  TProc<void, std::uint8_t> m_ProcWriteUInt1;
  TProc<void, std::int8_t> m_ProcWriteSInt1;
  TProc<void, std::uint16_t> m_ProcWriteUInt2;
  TProc<void, std::int16_t> m_ProcWriteSInt2;
  TProc<void, std::uint32_t> m_ProcWriteUInt4;
  TProc<void, std::int32_t> m_ProcWriteSInt4;
  TProc<void, std::int64_t> m_ProcWriteSInt8;
  TProc<void, float> m_ProcWriteFloat4;
  TProc<void, double> m_ProcWriteFloat8;
  TProc<void, const std::string&> m_ProcWriteStringNT;
  TProc<void, const std::string&> m_ProcWriteString;
  TProc<void, const std::u16string&> m_ProcWriteWideStringNT;
  TProc<void, const std::u16string&> m_ProcWriteWideString;
  TProc<void, const TVzVec2&> m_ProcWriteVec2;
  TProc<void, const TVzVec3&> m_ProcWriteVec3;
  TProc<void, const TVzVec4&> m_ProcWriteVec4;
  TProc<void, const TVzQuat&> m_ProcWriteQuat;
  TProc<void, const TVzMat&> m_ProcWriteMat4x4;
  TProc<void, const TVzMat&> m_ProcWriteMat4x3;
  TProc<void, const TVzColor&> m_ProcWriteColor;
};
