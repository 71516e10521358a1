// Shared fixture of the input tests: a core whose timer ticks by hand, the synthetic keyboard
// and mouse in place of the devices, and one input plug that writes every event it receives
// into a short text ("D30 U30 B0 b0 M5,-2 W120 P233").
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/VzClock.h"
#include "engine/core/VzCore.h"
#include "engine/core/VzTimer.h"
#include "engine/io/VzInput.h"
#include "platform/input/SyntheticInput.h"
#include "platform/os/Keyboard.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"

namespace input_test {

inline void DispatchMessages() {
  os::Message message;
  while (os::PeekMessage(message, true)) os::DispatchMessage(message);
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetMainThread();
    m_Core->Timer()->SetClock(m_Clock);
    m_Core->Timer()->SetMode(tmManual);
  }

  void TearDown() override {
    m_Core.reset();
    DispatchMessages();
  }

  // Initialises the core, subscribes the recording plug and starts the timer.
  void Start() {
    ASSERT_EQ(m_Core->Initialize(), grOk);
    ASSERT_TRUE(Input()->Initialized());
    ASSERT_EQ(m_Core->RequestPlug(m_Plug), grOk);
    Record(*m_Plug);
    m_Core->Timer()->SetEnabled(true);
    // The devices are acquired by their first read; what happened before is not theirs.
    ASSERT_EQ(Tick(), "");
  }

  void Record(TVzPlugInput& Plug) {
    Plug.m_OnKeyDown = [this](std::uint8_t Key) { Add("D" + std::to_string(Key)); };
    Plug.m_OnKeyUp = [this](std::uint8_t Key) { Add("U" + std::to_string(Key)); };
    Plug.m_OnKeyPress = [this](char Key) {
      Add("P" + std::to_string(static_cast<unsigned char>(Key)));
    };
    Plug.m_OnMouseDown = [this](std::uint8_t Button) { Add("B" + std::to_string(Button)); };
    Plug.m_OnMouseUp = [this](std::uint8_t Button) { Add("b" + std::to_string(Button)); };
    Plug.m_OnMouseMove = [this](const TPoint& Shift) {
      Add("M" + std::to_string(Shift.X) + "," + std::to_string(Shift.Y));
    };
    Plug.m_OnWheelMove = [this](std::int32_t Shift) { Add("W" + std::to_string(Shift)); };
  }

  // One timer tick; returns the events it raised.
  std::string Tick() {
    m_Events.clear();
    m_Clock->Advance(0.001);
    m_Core->Timer()->OnTimer();
    return m_Events;
  }

  // Events raised while the window's messages are dispatched.
  std::string Dispatch() {
    m_Events.clear();
    DispatchMessages();
    return m_Events;
  }

  TVzInput* Input() const { return m_Core->Input(); }

  input::SyntheticInput m_Synth;
  std::shared_ptr<TVzManualClock> m_Clock = std::make_shared<TVzManualClock>();
  std::unique_ptr<TVzCore> m_Core = std::make_unique<TVzCore>();
  TVzPlugInput* m_Plug = nullptr;
  std::string m_Events;

 private:
  void Add(const std::string& Event) {
    if (!m_Events.empty()) m_Events += ' ';
    m_Events += Event;
  }
};

}  // namespace input_test
