// A framed window driven by the engine's frame loop; Escape or closing the window quits.
#include <iostream>
#include <string_view>

#include "engine/core/VzApp.h"
#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "platform/os/Keyboard.h"

namespace {

class TWindowApp : public TVzApp {
 public:
  void Initialize() override {
    SetHandle(WindowCreate(800, 600, "Vorz"));
    Tmr()->SetMode(tmManual);
    TVzApp::Initialize();
    Tmr()->SetEnabled(true);
  }

  void OnUpdate() override {
    if (os::IsKeyDown(os::vk::Escape)) SetRunning(false);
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
