// Opens the engine's window and runs until it is closed.
#include "engine/core/VzCore.h"
#include "platform/os/Message.h"

int main() {
  TVzCore core;
  core.Initialize();
  os::Message message;
  while (message.Id != os::msg::Quit) {
    if (!os::PeekMessage(message, true)) continue;
    os::TranslateMessage(message);
    os::DispatchMessage(message);
  }
  return 0;
}
