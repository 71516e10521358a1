// Shared fixture of the os tests: a clean queue before and after each test, and windows that are
// destroyed with the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Message.h"
#include "platform/os/Thread.h"
#include "platform/os/Window.h"

namespace os_test {

inline os::Rect R(int Left, int Top, int Right, int Bottom) { return {Left, Top, Right, Bottom}; }

// A procedure that records what it receives and passes it on to the default handling.
struct Recorder {
  std::vector<os::Message> Seen;
  os::WindowProc Proc() {
    return [this](os::WindowHandle W, std::uint32_t Id, std::uintptr_t WP, std::intptr_t LP) {
      Seen.push_back({W, Id, WP, LP});
      return os::DefWindowProc(W, Id, WP, LP);
    };
  }
  int Count(std::uint32_t Id) const {
    int n = 0;
    for (const os::Message& m : Seen) n += m.Id == Id ? 1 : 0;
    return n;
  }
};

class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetMainThread();
    m_SavedIdle = os::SetIdleHandler(nullptr);
    Drain();
  }
  void TearDown() override {
    for (os::WindowHandle w : m_Windows) os::DestroyWindow(w);
    for (const std::string& c : m_Classes) os::UnregisterWindowClass(c);
    Drain();
    os::SetIdleHandler(m_SavedIdle);
  }

  // Removes and returns every waiting message.
  static std::vector<os::Message> Drain() {
    std::vector<os::Message> out;
    os::Message m;
    while (os::PeekMessage(m, true)) out.push_back(m);
    return out;
  }

  // Pumps (removing messages) until Done holds for the messages seen so far, or a generous
  // deadline passes.
  template <typename DoneFn>
  static std::vector<os::Message> PumpUntil(
      DoneFn Done, std::chrono::milliseconds Limit = std::chrono::seconds(5)) {
    std::vector<os::Message> seen;
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done(seen) && std::chrono::steady_clock::now() < deadline) {
      os::Message m;
      if (os::PeekMessage(m, true)) seen.push_back(m);
    }
    return seen;
  }

  os::WindowHandle Own(os::WindowHandle W) {
    if (W != os::kNoWindow) m_Windows.push_back(W);
    return W;
  }

  // A recorder that outlives the test's windows.
  Recorder& NewRecorder() { return m_Recorders.emplace_back(); }

  // Registers a class for the length of the test.
  bool OwnClass(const std::string& Name, os::WindowProc Proc) {
    os::WindowClass c;
    c.Name = Name;
    c.Proc = std::move(Proc);
    if (!os::RegisterWindowClass(c)) return false;
    m_Classes.push_back(Name);
    return true;
  }

  // A window of a class of its own whose procedure is the recorder's.
  os::WindowHandle RecordedWindow(Recorder& R, std::uint32_t Style = 0, os::Rect Outer = {}) {
    const std::string name = "Recorded" + std::to_string(m_Classes.size());
    EXPECT_TRUE(OwnClass(name, R.Proc()));
    return Own(
        os::CreateWindow(0, name, "", Style, Outer.Left, Outer.Top, Outer.Width(), Outer.Height()));
  }

 private:
  std::deque<Recorder> m_Recorders;
  std::vector<os::WindowHandle> m_Windows;
  std::vector<std::string> m_Classes;
  os::IdleHandler m_SavedIdle;
};

}  // namespace os_test
