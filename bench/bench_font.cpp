// Printing against drawing the same glyphs one quad at a time, in one run on the same device:
// TVzFont::Print of 1,000 characters (one buffer lock, one texture bind, one draw call) and 1,000
// immediate one-quad draws through the gpu layer (a lock, a bind and a draw per character).
// Prints the ratio print/immediate (target < 1).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzFont.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderState.h"
#include "platform/os/Thread.h"

namespace {

// Times the engine font's Print against a loop that draws each glyph by hand, on the same device
// with the same 1,000 characters. TScene sets up SDL and the core, then creates the font, a
// four-vertex dynamic buffer for the hand-drawn quads, the text in 20 lines of 50, and blend
// states both benchmarks share. It lives in a function-local static rather than main's setup, so
// it is made on first use and outlives the benchmarks. Both loops end every frame with glFinish so
// the GPU's work is counted.
constexpr int kChars = 1000;
constexpr int kPerLine = 50;
constexpr std::uint16_t kWidth = 640, kHeight = 480;
constexpr TVzColor kWhite{255, 255, 255, 255};

// One vertex of a hand-drawn quad: screen position with Rhw, a packed colour and texture
// coordinates. Its size is the stream stride passed to SetStreamSource.
struct TVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Diffuse;
  float U, V;
};

struct TScene {
  std::unique_ptr<TVzCore> Core;
  TVzFontMgr* Fonts = nullptr;
  TVzFont* Font = nullptr;
  std::unique_ptr<gpu::VertexBuffer> QuadVB;
  std::string Lines[kChars / kPerLine];
  bool Ok = false;

  TScene() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
    os::SetMainThread();
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // These attributes are set before the core initialises the device.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    Core = std::make_unique<TVzCore>();
    TVzGraphicsInitParams& params = *Core->Graphics()->InitParams();
    params.m_Width = kWidth;
    params.m_Height = kHeight;
    params.m_FullScreen = false;
    if (Core->Initialize() != grOk || Core->Graphics()->Device() == nullptr) return;
    if (VzResFail(Core->RequestMod(Fonts))) return;
    Font = Fonts->CreateFont("Bench", "Times New Roman", 16);
    gpu::Device& device = *Core->Graphics()->Device();
    gpu::VertexBuffer::Create(device, 4 * sizeof(TVertex),
                              gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly, 0x144,
                              gpu::Pool::Default, QuadVB);
    for (int line = 0; line < kChars / kPerLine; ++line)
      for (int i = 0; i < kPerLine; ++i)
        Lines[line] += static_cast<char>('!' + (line * kPerLine + i) % 94);
    // Blending is turned on and depth testing off, once, for both benchmarks.
    device.SetRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(gpu::RenderState::SrcBlend, gpu::blend::SrcAlpha);
    device.SetRenderState(gpu::RenderState::DestBlend, gpu::blend::InvSrcAlpha);
    device.SetRenderState(gpu::RenderState::ZEnable, 0);
    Ok = Font != nullptr && QuadVB != nullptr;
  }
  ~TScene() {
    // Device objects go before the device: the core would release its leftover modules only
    // after the graphics engine has finalised.
    QuadVB.reset();
    if (Fonts != nullptr) Core->ReleaseMod(Fonts);
    Core.reset();
  }
  gpu::Device& Device() const { return *Core->Graphics()->Device(); }
};

TScene& Scene() {
  // Made on the first call and destroyed at program exit.
  static TScene Instance;
  return Instance;
}

// The 1,000 characters in lines of 50, as one string each would be printed: the print path gets
// one string of all of them on one line (one strip), the immediate path the same glyphs.
const std::string& AllText() {
  // Built once by joining the 20 lines into a single 1,000-character string.
  static const std::string Text = [] {
    std::string all;
    for (const std::string& line : Scene().Lines) all += line;
    return all;
  }();
  return Text;
}

void BM_FontPrint(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or font");
  const std::string& text = AllText();
  for (auto _ : State) {
    scene.Device().BeginScene();
    scene.Font->Print(0.0f, 10.0f, kWhite, text);
    scene.Device().EndScene();
    glFinish();
  }
}

void BM_ImmediateQuads(benchmark::State& State) {
  TScene& scene = Scene();
  if (!scene.Ok) return State.SkipWithError("no device or font");
  const std::string& text = AllText();
  TVzFont& font = *scene.Font;
  gpu::Device& device = scene.Device();
  // tu and tv are the size of one glyph cell in the font texture, read once outside timing.
  const float tu = font.CharTU(), tv = font.CharTV();
  for (auto _ : State) {
    device.BeginScene();
    float pen = 0.0f;
    for (const char byte : text) {
      const std::uint8_t c = static_cast<std::uint8_t>(byte);
      const TVzFontCharProps& p = font.Props(c);
      const float x0 = pen + p.OffsetX, y0 = 10.0f + p.OffsetY;
      const float x1 = x0 + font.CharWidth(), y1 = y0 + font.CharHeight();
      // The texture is read as a 16 × 16 grid indexed by character code: 'A' (65) is column 1, row
      // 4, giving uL = tu and vT = 4 × tv.
      const float uL = (c % 16) * tu, vT = (c / 16) * tv;
      void* data = nullptr;
      // Every glyph locks with Discard and writes a strip ordered bottom-left, top-left,
      // bottom-right, top-right. It then rebinds texture, format and stream before its own
      // two-triangle draw.
      scene.QuadVB->Lock(0, 4 * sizeof(TVertex), &data, gpu::buffer_lock::Discard);
      TVertex* v = static_cast<TVertex*>(data);
      v[0] = {x0, y1, 0, 1, 0xFFFFFFFFu, uL, vT + tv};
      v[1] = {x0, y0, 0, 1, 0xFFFFFFFFu, uL, vT};
      v[2] = {x1, y1, 0, 1, 0xFFFFFFFFu, uL + tu, vT + tv};
      v[3] = {x1, y0, 0, 1, 0xFFFFFFFFu, uL + tu, vT};
      scene.QuadVB->Unlock();
      device.SetTexture(0, font.Texture()->Texture());
      device.SetFVF(0x144);
      device.SetStreamSource(0, scene.QuadVB.get(), 0, sizeof(TVertex));
      device.DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2);
      // The pen advances by the glyph's own width, not by the fixed cell width used for the quad.
      pen += p.Width;
    }
    device.EndScene();
    glFinish();
  }
}

BENCHMARK(BM_FontPrint)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ImmediateQuads)->Unit(benchmark::kMillisecond)->Repetitions(5);

void PrintRatio(const TVzBenchReporter& Reporter) {
  const double print = Reporter.Best("BM_FontPrint");
  const double immediate = Reporter.Best("BM_ImmediateQuads");
  if (print > 0 && immediate > 0)
    std::printf(
        "\nPrint of %d characters against %d one-quad draws of the same glyphs "
        "(fastest repetition, CPU time)\n  print %8.3f ms  immediate %8.3f ms  "
        "ratio print/immediate = %.3f  (target < 1)\n",
        kChars, kChars, print * 1e3, immediate * 1e3, print / immediate);
}

}  // namespace

// No scene factory is passed, because Scene() makes its static on first use.
int main(int argc, char** argv) { return VzBenchMain(argc, argv, PrintRatio); }
