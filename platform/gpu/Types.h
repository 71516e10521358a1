// Basic vocabulary of the gpu layer. Enumerators carry the numbers the engine's graphics code
// quotes, so engine code reads like the device interface it was written for.
#pragma once

#include <cstdint>

namespace gpu {

// Results of device calls. Callers test success or failure; loss is told apart where it matters.
enum class Result : std::uint8_t {
  Ok,
  Fail,
  InvalidCall,
  NotAvailable,
  OutOfVideoMemory,
  DeviceLost,       // the device is lost and cannot be reset yet
  DeviceNotReset,   // the device is lost and can be reset now
  WasStillDrawing,  // a query's answer is not ready
};
constexpr bool Succeeded(Result r) { return r == Result::Ok; }
constexpr bool Failed(Result r) { return r != Result::Ok; }

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

enum class Format : std::uint32_t {
  Unknown = 0,
  R8G8B8 = 20,
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  R3G3B2 = 27,
  A8 = 28,
  A8R3G3B2 = 29,
  X4R4G4B4 = 30,
  A2B10G10R10 = 31,
  A8B8G8R8 = 32,
  X8B8G8R8 = 33,
  G16R16 = 34,
  A2R10G10B10 = 35,
  A16B16G16R16 = 36,
  A8P8 = 40,
  P8 = 41,
  L8 = 50,
  A8L8 = 51,
  A4L4 = 52,
  V8U8 = 60,
  L6V5U5 = 61,
  X8L8V8U8 = 62,
  Q8W8V8U8 = 63,
  V16U16 = 64,
  A2W10V10U10 = 67,
  D16Lockable = 70,
  D32 = 71,
  D15S1 = 73,
  D24S8 = 75,
  D24X8 = 77,
  D24X4S4 = 79,
  D16 = 80,
  L16 = 81,
  D32FLockable = 82,
  D24FS8 = 83,
  Index16 = 101,
  Index32 = 102,
  Q16W16V16U16 = 110,
  R16F = 111,
  G16R16F = 112,
  A16B16G16R16F = 113,
  R32F = 114,
  G32R32F = 115,
  A32B32G32R32F = 116,
  Dxt1 = MakeFourCC('D', 'X', 'T', '1'),
  Dxt2 = MakeFourCC('D', 'X', 'T', '2'),
  Dxt3 = MakeFourCC('D', 'X', 'T', '3'),
  Dxt4 = MakeFourCC('D', 'X', 'T', '4'),
  Dxt5 = MakeFourCC('D', 'X', 'T', '5'),
};

// Pixel rectangle: left and top inclusive, right and bottom exclusive.
struct Rect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

enum class Pool : std::uint8_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

enum class ResourceType : std::uint8_t {
  Surface = 1,
  Volume = 2,
  Texture = 3,
  VolumeTexture = 4,
  CubeTexture = 5,
  VertexBuffer = 6,
  IndexBuffer = 7,
};

enum class CubeFace : std::uint8_t {
  PositiveX,
  NegativeX,
  PositiveY,
  NegativeY,
  PositiveZ,
  NegativeZ
};

}  // namespace gpu
