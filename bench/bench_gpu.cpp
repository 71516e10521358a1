// The gpu layer against direct OpenGL on the same context, same workload, in one run:
// 10,000 pre-transformed textured quads drawn one by one with a texture change every four quads
// (the 2D renderer's immediate path), and 2,000 indexed draws with program and uniform changes.
// The direct path is the least GL that draws them: vertex arrays specified once, each quad's
// vertices replaced in one call, a texture bound when it changes. Prints the layer/direct ratio
// of each with its goal.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexFormat.h"
#include "platform/os/Thread.h"
#include "platform/os/Window.h"

namespace {

constexpr int kQuads = 10000;
// Quad Q uses texture Q / 4 % 8, so quads 0–3 use texture 0, 4–7 texture 1, and quads 32–35 wrap
// back to texture 0; that makes 2,500 texture changes per 10,000 quads.
constexpr int kQuadsPerTexture = 4;
constexpr int kTextures = 8;
constexpr int kIndexedDraws = 2000;
constexpr int kDrawsPerProgram = 8;
constexpr std::uint32_t kWidth = 640, kHeight = 480;

// 28 bytes: position at offset 0, colour at 16 and UV at 20, the offsets the direct path gives
// glVertexAttribPointer.
struct ScreenVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Color;
  float U, V;
};
// 16 bytes: position at offset 0 and colour at 12, matching both the layer's declaration and the
// direct attribute pointers.
struct MeshVertex {
  float X, Y, Z;
  std::uint32_t Color;
};

// Quad q of the run: a small square somewhere on the screen.
void FillQuad(int Q, ScreenVertex* V) {
  // The modulo keeps the 8-pixel square on screen. For example, Q = 20 gives 740 % 632 = 108, so X
  // = 107.5. The -0.5 cancels the +0.5 that the quad vertex shader adds.
  const float X = static_cast<float>((Q * 37) % (kWidth - 8)) - 0.5f;
  const float Y = static_cast<float>((Q * 53) % (kHeight - 8)) - 0.5f;
  // Alpha is forced opaque; the other 24 bits come from the wrapped product shifted right by 8, so
  // neighbouring quads differ in colour.
  const std::uint32_t C = 0xFF000000u | static_cast<std::uint32_t>(Q * 2654435761u >> 8);
  // The corners are in triangle-strip order (top-left, top-right, bottom-left, bottom-right), so
  // the two triangles cover the square with the whole texture.
  V[0] = {X, Y, 0, 1, C, 0, 0};
  V[1] = {X + 8, Y, 0, 1, C, 1, 0};
  V[2] = {X, Y + 8, 0, 1, C, 0, 1};
  V[3] = {X + 8, Y + 8, 0, 1, C, 1, 1};
}

// Locations 0 and 2 are the attribute indices that BM_IndexedDirect enables. uTint, which changes
// on every draw, scales the vertex colour.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec4 aColor0;
uniform mat4 uWorldViewProj;
uniform vec4 uTint;
out vec4 vColor;
void main() { gl_Position = uWorldViewProj * vec4(aPosition, 1.0); vColor = aColor0 * uTint; }
)";
// The two fragment shaders differ only in their swizzle, which gives two distinct programs to
// switch between.
const char* kMeshFsA = R"(#version 330 core
in vec4 vColor;
out vec4 oColor;
void main() { oColor = vColor; }
)";
const char* kMeshFsB = R"(#version 330 core
in vec4 vColor;
out vec4 oColor;
void main() { oColor = vColor.bgra; }
)";

// What the layer's generated program does for pre-transformed, textured, modulated quads.
const char* kQuadVs = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 2) in vec4 aColor0;
layout(location = 4) in vec2 aTex0;
uniform vec4 uViewport;
out vec4 vColor;
out vec2 vTex;
void main() {
  vec2 ndc = vec2((aPosition.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0,
                  1.0 - (aPosition.y + 0.5 - uViewport.y) / uViewport.w * 2.0);
  gl_Position = vec4(ndc, aPosition.z, 1.0);
  vColor = aColor0;
  vTex = aTex0;
}
)";
// Samples unit 0, since BuildDirect sets uTex to 0, and modulates the result by the vertex colour.
const char* kQuadFs = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTex;
out vec4 oColor;
void main() { oColor = texture(uTex, vTex) * vColor; }
)";

// The shaders are deleted after linking; they stay attached to the program, so the returned
// program name keeps working.
GLuint Compile(const char* Vs, const char* Fs) {
  auto Stage = [](GLenum Type, const char* Src) {
    GLuint S = glCreateShader(Type);
    glShaderSource(S, 1, &Src, nullptr);
    glCompileShader(S);
    return S;
  };
  GLuint V = Stage(GL_VERTEX_SHADER, Vs), F = Stage(GL_FRAGMENT_SHADER, Fs);
  GLuint P = glCreateProgram();
  glAttachShader(P, V);
  glAttachShader(P, F);
  glLinkProgram(P);
  glDeleteShader(V);
  glDeleteShader(F);
  return P;
}

// Both paths share one context and the same data: the direct path draws from the layer's textures
// and mesh buffers through their GL names.
struct Scene {
  std::unique_ptr<gpu::Adapter> Adapter;
  os::WindowHandle Window = os::kNoWindow;
  std::unique_ptr<gpu::Device> Device;
  std::vector<std::unique_ptr<gpu::Texture>> Textures;
  std::unique_ptr<gpu::VertexBuffer> QuadVB;
  // indexed workload
  std::unique_ptr<gpu::VertexBuffer> MeshVB;
  std::unique_ptr<gpu::IndexBuffer> MeshIB;
  std::unique_ptr<gpu::VertexDeclaration> MeshDecl;
  std::unique_ptr<gpu::Program> Programs[2];
  std::int32_t WvpLoc[2] = {}, TintLoc[2] = {};
  std::uint32_t MeshVertices = 0, MeshIndices = 0;
  // direct GL objects
  GLuint Vao = 0, QuadBuffer = 0, QuadProgram = 0, Fbo = 0, MeshPrograms[2] = {};
  GLint GlWvp[2] = {}, GlTint[2] = {};
  // Set only at the end of the constructor, so an early return leaves it false and every benchmark
  // skips.
  bool Ok = false;

  Scene() {
    // With no display, SDL uses its offscreen driver; an overwrite argument of 0 keeps any driver
    // already chosen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
    os::SetMainThread();
    Adapter = gpu::Adapter::Create();
    if (!Adapter) return;
    Window = os::CreateWindow(0, "Static", "bench", os::style::Popup | os::style::Visible, 0, 0,
                              kWidth, kHeight);
    gpu::PresentParameters P;
    P.BackBufferWidth = kWidth;
    P.BackBufferHeight = kHeight;
    P.DeviceWindow = Window;
    P.EnableAutoDepthStencil = true;
    if (gpu::Device::Create(*Adapter, gpu::DeviceType::Hal, Window, 0, P, Device) !=
        gpu::Result::Ok)
      return;
    gpu::Device& D = *Device;
    for (int T = 0; T < kTextures; ++T) {
      std::unique_ptr<gpu::Texture> Tex;
      // Each texel depends on T, X and Y, so the eight 16 × 16 textures all differ.
      gpu::Texture::Create(D, 16, 16, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, Tex);
      gpu::LockedRect L;
      Tex->LockRect(0, L, nullptr, 0);
      for (int Y = 0; Y < 16; ++Y) {
        auto* Row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(L.Bits) + Y * L.Pitch);
        for (int X = 0; X < 16; ++X)
          Row[X] = 0xFF000000u | static_cast<std::uint32_t>(T * 0x1F3D5B + X * 0x0F0F + Y);
      }
      Tex->UnlockRect(0);
      Textures.push_back(std::move(Tex));
    }
    // Holds a single quad (4 × 28 = 112 bytes), which is refilled through a Discard lock before
    // each draw.
    gpu::VertexBuffer::Create(D, 4 * sizeof(ScreenVertex),
                              gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly, 0x144,
                              gpu::Pool::Default, QuadVB);
    BuildMesh(D);
    D.SetRenderState(gpu::RenderState::Lighting, 0);
    D.SetRenderState(gpu::RenderState::ZEnable, 0);
    // Depth testing and culling are off here and in BindBackBufferDirect, so both paths do the
    // same pixel work.
    D.SetRenderState(gpu::RenderState::CullMode, gpu::cull::None);  // as the direct path draws
    BuildDirect();
    // Checks the layer's quad buffer, mesh buffers, declaration and both programs.
    Ok = QuadVB && MeshVB && MeshIB && MeshDecl && Programs[0] && Programs[1];
  }

  void BuildMesh(gpu::Device& D) {
    // A 16×16 grid, drawn as many small meshes through the base vertex.
    std::vector<MeshVertex> V;
    std::vector<std::uint16_t> I;
    // 5 × 5 vertices spanning -0.1…0.1 at z = 0.5, so MeshVertices is 25. The low byte X × 40
    // (0…160) varies the colour across the grid.
    for (int Y = 0; Y <= 4; ++Y) {
      for (int X = 0; X <= 4; ++X) {
        V.push_back({X * 0.05f - 0.1f, Y * 0.05f - 0.1f, 0.5f,
                     0xFF808080u | static_cast<std::uint32_t>(X * 40)});
      }
    }
    for (int Y = 0; Y < 4; ++Y) {
      for (int X = 0; X < 4; ++X) {
        // A is a cell's top-left vertex; its two triangles are (A, A+1, A+5) and (A+5, A+1, A+6).
        // For cell (1, 2), A = 11, giving 11,12,16 and 16,12,17. The 16 cells give 96 indices.
        const auto A = static_cast<std::uint16_t>(Y * 5 + X);
        for (std::uint16_t K :
             {A, static_cast<std::uint16_t>(A + 1), static_cast<std::uint16_t>(A + 5),
              static_cast<std::uint16_t>(A + 5), static_cast<std::uint16_t>(A + 1),
              static_cast<std::uint16_t>(A + 6)}) {
          I.push_back(K);
        }
      }
    }
    // The vertex buffer holds 16 copies, 400 vertices, while the index buffer holds one copy's 96
    // indices; a draw picks copy I % 16 through a base vertex of (I % 16) × 25.
    const std::size_t Copies = 16;
    std::vector<MeshVertex> All;
    for (std::size_t C = 0; C < Copies; ++C) All.insert(All.end(), V.begin(), V.end());
    MeshVertices = static_cast<std::uint32_t>(V.size());
    MeshIndices = static_cast<std::uint32_t>(I.size());
    gpu::VertexBuffer::Create(D, static_cast<std::uint32_t>(All.size() * sizeof(MeshVertex)), 0, 0,
                              gpu::Pool::Managed, MeshVB);
    gpu::IndexBuffer::Create(D, static_cast<std::uint32_t>(I.size() * 2), 0, gpu::Format::Index16,
                             gpu::Pool::Managed, MeshIB);
    void* Data;
    MeshVB->Lock(0, 0, &Data, 0);
    std::memcpy(Data, All.data(), All.size() * sizeof(MeshVertex));
    MeshVB->Unlock();
    MeshIB->Lock(0, 0, &Data, 0);
    std::memcpy(Data, I.data(), I.size() * 2);
    MeshIB->Unlock();
    // Stream 0 with a Float3 position at offset 0 and a colour at offset 12: the layout the direct
    // path gives attributes 0 and 2.
    const gpu::VertexElement E[] = {{0, 0, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
                                    {0, 12, gpu::DeclType::D3DColor, 0, gpu::DeclUsage::Color, 0},
                                    gpu::DeclEnd()};
    gpu::VertexDeclaration::Create(D, E, MeshDecl);
    std::string Errors;
    // A program that fails to build stays null, which leaves Ok false.
    Programs[0] = gpu::Program::Create(D, kMeshVs, kMeshFsA, Errors);
    Programs[1] = gpu::Program::Create(D, kMeshVs, kMeshFsB, Errors);
    // The loop stops at the first null program, so a later program's locations stay 0.
    for (int P = 0; P < 2 && Programs[P]; ++P) {
      WvpLoc[P] = Programs[P]->UniformLocation("uWorldViewProj");
      TintLoc[P] = Programs[P]->UniformLocation("uTint");
    }
  }

  void BuildDirect() {
    glGenVertexArrays(1, &Vao);
    glGenBuffers(1, &QuadBuffer);
    QuadProgram = Compile(kQuadVs, kQuadFs);
    // Uniform values persist in a program, so these are set once. uViewport (0, 0, 640, 480) maps
    // x = -0.5 to -1 and x = 639.5 to +1 in NDC.
    glUseProgram(QuadProgram);
    glUniform1i(glGetUniformLocation(QuadProgram, "uTex"), 0);
    glUniform4f(glGetUniformLocation(QuadProgram, "uViewport"), 0, 0, kWidth, kHeight);
    for (int P = 0; P < 2; ++P) {
      // Built from the same sources as the layer's mesh programs, so both paths run the same
      // shaders.
      MeshPrograms[P] = Compile(kMeshVs, P ? kMeshFsB : kMeshFsA);
      GlWvp[P] = glGetUniformLocation(MeshPrograms[P], "uWorldViewProj");
      GlTint[P] = glGetUniformLocation(MeshPrograms[P], "uTint");
    }
    // BindBackBufferDirect attaches the device's back buffer and depth-stencil to this
    // framebuffer.
    glGenFramebuffers(1, &Fbo);
    // glUseProgram above changed GL state outside the device, so the device must drop its cached
    // bindings.
    Device->InvalidateGlBindings();
  }
};

// A function-local static: the scene is built on the first benchmark call and lives until exit.
Scene& S() {
  static Scene Instance;
  return Instance;
}

void Finish(gpu::Device& D) {
  // Waits for the rasteriser, so each timed iteration includes its drawing.
  glFinish();
  D.InvalidateGlBindings();  // the next run may be the other path
}

void BM_QuadsLayer(benchmark::State& State) {
  Scene& Sc = S();
  if (!Sc.Ok) return State.SkipWithError("no device");
  gpu::Device& D = *Sc.Device;
  // The direct path binds its own framebuffer, so the layer's target has to be set again for every
  // run.
  D.SetRenderTarget(0, D.GetBackBuffer());
  for (auto _ : State) {
    for (int Q = 0; Q < kQuads; ++Q) {
      void* Data = nullptr;
      // Each quad goes through the full call sequence (lock, fill, unlock, texture, FVF, stream,
      // draw), as the 2D renderer's immediate path issues it.
      Sc.QuadVB->Lock(0, 4 * sizeof(ScreenVertex), &Data, gpu::buffer_lock::Discard);
      FillQuad(Q, static_cast<ScreenVertex*>(Data));
      Sc.QuadVB->Unlock();
      D.SetTexture(0,
                   Sc.Textures[static_cast<std::size_t>(Q / kQuadsPerTexture % kTextures)].get());
      D.SetFVF(0x144);
      D.SetStreamSource(0, Sc.QuadVB.get(), 0, sizeof(ScreenVertex));
      D.DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2);
    }
    Finish(D);
  }
}

void BindBackBufferDirect(Scene& Sc) {
  const gpu::GlAttachment A = Sc.Device->GetBackBuffer()->GetGlAttachment();
  // Attaches whichever kind of storage the device uses, renderbuffer or texture.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Sc.Fbo);
  if (A.Renderbuffer)
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              A.Renderbuffer);
  else
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, A.Target, A.Texture, A.Level);
  // The same depth-stencil buffer as the device's, so both paths draw into the same framebuffer.
  const gpu::GlAttachment Z = Sc.Device->GetAutoDepthStencil()->GetGlAttachment();
  if (Z.Renderbuffer)
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              Z.Renderbuffer);
  else
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, Z.Target, Z.Texture,
                           Z.Level);
  // State is set on every iteration because layer runs, interleaved with direct runs, may have
  // left GL state changed.
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
}

void BM_QuadsDirect(benchmark::State& State) {
  Scene& Sc = S();
  if (!Sc.Ok) return State.SkipWithError("no device");
  for (auto _ : State) {
    BindBackBufferDirect(Sc);
    glBindVertexArray(Sc.Vao);
    glUseProgram(Sc.QuadProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, Sc.QuadBuffer);
    ScreenVertex V[4];
    // Allocates the 112-byte store once, so each later glBufferData in the loop replaces contents
    // of the same size.
    glBufferData(GL_ARRAY_BUFFER, sizeof V, nullptr, GL_DYNAMIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(ScreenVertex), nullptr);
    // A size of GL_BGRA reads four normalised bytes in BGRA order, which matches the packed colour
    // word on little-endian machines.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ScreenVertex),
                          reinterpret_cast<void*>(16));
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(ScreenVertex),
                          reinterpret_cast<void*>(20));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(4);
    // Starting at 0 forces a bind for the first quad; after that, binds happen only on the 2,500
    // texture changes.
    GLuint Bound = 0;
    for (int Q = 0; Q < kQuads; ++Q) {
      FillQuad(Q, V);
      // Whole contents of the same size: Mesa renames the store in place; orphaning with nullptr
      // first would build a new store and, in llvmpipe, the fragment state again at every draw.
      glBufferData(GL_ARRAY_BUFFER, sizeof V, V, GL_DYNAMIC_DRAW);
      const GLuint Tex =
          Sc.Textures[static_cast<std::size_t>(Q / kQuadsPerTexture % kTextures)]->GetGlName();
      if (Tex != Bound) {
        glBindTexture(GL_TEXTURE_2D, Tex);
        Bound = Tex;
      }
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    Finish(*Sc.Device);
  }
}

// The identity matrix plus a translation in elements 12 and 13, passed untransposed. For draw 20:
// 20 % 17 = 3 gives -0.5, and 20 % 13 = 7 gives 0.14.
void MeshMatrix(int Draw, float* M) {
  std::memset(M, 0, 16 * sizeof(float));
  M[0] = M[5] = M[10] = M[15] = 1.0f;
  M[12] = static_cast<float>(Draw % 17) * 0.1f - 0.8f;  // translation row
  M[13] = static_cast<float>(Draw % 13) * 0.12f - 0.7f;
}

void BM_IndexedLayer(benchmark::State& State) {
  Scene& Sc = S();
  if (!Sc.Ok) return State.SkipWithError("no device");
  gpu::Device& D = *Sc.Device;
  for (auto _ : State) {
    D.SetVertexDeclaration(Sc.MeshDecl.get());
    D.SetIndices(Sc.MeshIB.get());
    D.SetStreamSource(0, Sc.MeshVB.get(), 0, sizeof(MeshVertex));
    float M[16], Tint[4] = {1, 1, 1, 1};
    for (int I = 0; I < kIndexedDraws; ++I) {
      // The program is set on every draw; the direct path instead issues glUseProgram only when
      // the program changes.
      const int P = I / kDrawsPerProgram % 2;
      const gpu::Program& Prog = *Sc.Programs[P];
      D.SetProgram(&Prog);
      MeshMatrix(I, M);
      Prog.SetMatrix4(Sc.WvpLoc[P], M);
      Tint[0] = static_cast<float>(I % 7) / 7.0f;
      Prog.SetVec4(Sc.TintLoc[P], Tint);
      // The base vertex selects the copy, then 25 vertices from index 0 and 96 / 3 = 32 triangles.
      D.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList,
                             static_cast<std::int32_t>((I % 16) * Sc.MeshVertices), 0,
                             Sc.MeshVertices, 0, Sc.MeshIndices / 3);
    }
    D.SetProgram(nullptr);
    Finish(D);
  }
}

void BM_IndexedDirect(benchmark::State& State) {
  Scene& Sc = S();
  if (!Sc.Ok) return State.SkipWithError("no device");
  for (auto _ : State) {
    BindBackBufferDirect(Sc);
    glBindVertexArray(Sc.Vao);
    glBindBuffer(GL_ARRAY_BUFFER, Sc.MeshVB->GetGlName());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Sc.MeshIB->GetGlName());
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);
    // Attribute 4 may still be enabled on the shared vertex array from the quad path, so it is
    // disabled here.
    glDisableVertexAttribArray(4);
    float M[16], Tint[4] = {1, 1, 1, 1};
    // Starting at 0 forces glUseProgram on the first draw.
    GLuint Current = 0;
    for (int I = 0; I < kIndexedDraws; ++I) {
      const int P = I / kDrawsPerProgram % 2;
      if (Current != Sc.MeshPrograms[P]) {
        glUseProgram(Sc.MeshPrograms[P]);
        Current = Sc.MeshPrograms[P];
      }
      MeshMatrix(I, M);
      glUniformMatrix4fv(Sc.GlWvp[P], 1, GL_FALSE, M);
      Tint[0] = static_cast<float>(I % 7) / 7.0f;
      glUniform4fv(Sc.GlTint[P], 1, Tint);
      // Draws the 96 indices at offset 0 of the bound index buffer, with the same base vertex the
      // layer uses.
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(Sc.MeshIndices),
                               GL_UNSIGNED_SHORT, nullptr,
                               static_cast<GLint>((I % 16) * Sc.MeshVertices));
    }
    Finish(*Sc.Device);
  }
}

// The warm-up keeps program generation and the driver's shader compiles out of the first
// repetition, which a loaded machine may run with one iteration only.
BENCHMARK(BM_QuadsLayer)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->Repetitions(5);
BENCHMARK(BM_QuadsDirect)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->Repetitions(5);
BENCHMARK(BM_IndexedLayer)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->Repetitions(5);
BENCHMARK(BM_IndexedDirect)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->Repetitions(5);

// Best gives the fastest repetition. A pair is skipped when either side reports 0, as a skipped
// benchmark does.
void PrintRatios(const TVzBenchReporter& Reporter) {
  std::printf("\ngpu layer against direct OpenGL (fastest repetition, CPU time)\n");
  const struct {
    const char* What;
    const char* Layer;
    const char* Direct;
    double Goal;
  } Pairs[] = {{"10,000 pre-transformed textured quads", "BM_QuadsLayer", "BM_QuadsDirect", 1.10},
               {"2,000 indexed draws with program/uniform changes", "BM_IndexedLayer",
                "BM_IndexedDirect", 1.05}};
  for (const auto& P : Pairs) {
    const double Layer = Reporter.Best(P.Layer), Direct = Reporter.Best(P.Direct);
    if (Layer <= 0 || Direct <= 0) continue;
    std::printf(
        "  %-50s layer %8.2f ms  direct %8.2f ms  ratio layer/direct = %.3f  (goal <= %.2f)\n",
        P.What, Layer * 1e3, Direct * 1e3, Layer / Direct, P.Goal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Layer and direct repetitions run interleaved in random order, so a change of load on a shared
  // machine falls on both sides of a ratio; the command line may still turn it off.
  std::string Interleave = "--benchmark_enable_random_interleaving=true";
  // Interleave must outlive the call, since Args keeps a pointer into its data.
  std::vector<char*> Args(argv, argv + argc);
  // Inserted right after the program name, so a user's own flag later on the line takes
  // precedence.
  Args.insert(Args.begin() + (Args.empty() ? 0 : 1), Interleave.data());
  // Keeps the argument array null-terminated; Count leaves the terminator out.
  Args.push_back(nullptr);
  int Count = static_cast<int>(Args.size()) - 1;
  return VzBenchMain(Count, Args.data(), PrintRatios);
}
