// The standard core: the engines and the pack linker of the layers below the application frame.
#include "engine/core/VzCore.h"
#include "engine/data/VzPack.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzShared.h"
#include "engine/io/VzAudio.h"
#include "engine/io/VzInput.h"
#include "engine/io/VzNetwork.h"
#include "engine/render/VzFont.h"

namespace {

TVzCoreParts StandardParts() {
  TVzCoreParts parts;
  parts.Graphics = TVzCorePart<TVzGraphics, TVzEngine>::Make();
  // The shared resources hand out fonts, which live in the layer above graphics.
  parts.Graphics.Get()->Shared()->SetFontMgrClass(VzModClass<TVzFontMgr>());
  parts.Audio = TVzCorePart<TVzAudio, TVzEngine>::Make();
  parts.Input = TVzCorePart<TVzInput, TVzEngine>::Make();
  parts.Network = TVzCorePart<TVzNetwork, TVzEngine>::Make();
  parts.PackLinker = TVzCorePart<TVzPackLinker, TVzClass>::Make();
  return parts;
}

}  // namespace

TVzCore::TVzCore() : TVzCore(StandardParts()) {}
