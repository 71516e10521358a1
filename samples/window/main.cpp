// A framed window driven by the engine's frame loop; Escape, closing the window or an interrupt
// from the terminal quits.
#include <csignal>
#include <iostream>
#include <string_view>

#include "engine/app/VzApp.h"
#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "platform/os/Keyboard.h"

namespace {

volatile std::sig_atomic_t g_Interrupted = 0;

void OnInterrupt(int) { g_Interrupted = 1; }

class TWindowApp : public TVzApp {
 public:
  void Initialize() override {
    SetHandle(WindowCreate(800, 600, "Vorz"));
    Tmr()->SetMode(tmManual);
    Tmr()->SetFullSpeed(false);  // nothing is drawn yet: no need to spin a core
    TVzApp::Initialize();
    // After the window system is up, which installs handlers of its own.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    Tmr()->SetEnabled(true);
  }

  void OnUpdate() override {
    if (g_Interrupted != 0 || os::IsKeyDown(os::vk::Escape)) SetRunning(false);
  }
};

}  // namespace

int main() {
  TVzLogSinkScope logToStderr([](std::string_view Text, std::string_view Source) {
    std::cerr << '[' << Source << "] " << Text << '\n';
  });
  TWindowApp app;
  app.Initialize();
  if (app.vz()->Initialized()) app.Loop();
  return 0;
}
