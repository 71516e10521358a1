// Event handler types: callables bound to the subscribing object. A default-constructed handler is
// empty, and the engines skip empty slots.
#pragma once

#include <cstdint>
#include <functional>

// A relative pointer movement or a screen position.
struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

// A rectangle of whole pixels as window code passes it; each operation says whether Right and
// Bottom are inside.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

using TVzProcObj = std::function<void()>;
using TVzInputKeyDown = std::function<void(std::uint8_t Key)>;
using TVzInputKeyUp = std::function<void(std::uint8_t Key)>;
using TVzInputKeyPress = std::function<void(char Key)>;
using TVzInputMouseDown = std::function<void(std::uint8_t Button)>;
using TVzInputMouseUp = std::function<void(std::uint8_t Button)>;
using TVzInputMouseMove = std::function<void(const TPoint& Shift)>;
using TVzInputWheelMove = std::function<void(std::int32_t Shift)>;

// Binds a method to an object: Slot = VzBind(this, &TMyApp::OnRender).
template <class TObject, class TResult, class... TArgs>
auto VzBind(TObject* Object, TResult (TObject::*Method)(TArgs...)) {
  return [Object, Method](TArgs... Args) { return (Object->*Method)(Args...); };
}
