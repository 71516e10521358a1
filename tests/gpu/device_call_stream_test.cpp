// The GL calls of a draw whose states did not change: the layer sends what the draw needs and
// nothing it already sent (the 2D renderer draws its screens one quad at a time this way).
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexFormat.h"
#include "tests/gpu/gpu_support.h"

namespace gpu_test {
namespace {

using gpu::Result;
using CallCounts = std::map<std::string, int>;

// A counting stand-in for one of libepoxy's dispatch pointers.
template <auto* Slot, typename Fn = std::remove_pointer_t<decltype(Slot)>>
struct Counted;
template <auto* Slot, typename R, typename... A>
struct Counted<Slot, R (*)(A...)> {
  static inline R (*Real)(A...) = nullptr;
  static inline int* Count = nullptr;
  static R Call(A... Args) {
    ++*Count;
    return Real(Args...);
  }
};

// Counts, while it lives, the calls of the GL functions the device uses to draw. Functions must
// have been called once before (epoxy resolves a pointer on its first call and rewrites it).
class GlCallCounter {
 public:
  GlCallCounter() {
    Hook<&epoxy_glActiveTexture>("glActiveTexture");
    Hook<&epoxy_glBindBuffer>("glBindBuffer");
    Hook<&epoxy_glBindFramebuffer>("glBindFramebuffer");
    Hook<&epoxy_glBindSampler>("glBindSampler");
    Hook<&epoxy_glBindTexture>("glBindTexture");
    Hook<&epoxy_glBindVertexArray>("glBindVertexArray");
    Hook<&epoxy_glBlendFuncSeparate>("glBlendFuncSeparate");
    Hook<&epoxy_glBufferData>("glBufferData");
    Hook<&epoxy_glBufferSubData>("glBufferSubData");
    Hook<&epoxy_glDepthMask>("glDepthMask");
    Hook<&epoxy_glDisable>("glDisable");
    Hook<&epoxy_glDisableVertexAttribArray>("glDisableVertexAttribArray");
    Hook<&epoxy_glDrawArrays>("glDrawArrays");
    Hook<&epoxy_glDrawRangeElementsBaseVertex>("glDrawRangeElementsBaseVertex");
    Hook<&epoxy_glEnable>("glEnable");
    Hook<&epoxy_glEnableVertexAttribArray>("glEnableVertexAttribArray");
    Hook<&epoxy_glSamplerParameteri>("glSamplerParameteri");
    Hook<&epoxy_glUniform1f>("glUniform1f");
    Hook<&epoxy_glUniform4f>("glUniform4f");
    Hook<&epoxy_glUniform4fv>("glUniform4fv");
    Hook<&epoxy_glUniformMatrix3fv>("glUniformMatrix3fv");
    Hook<&epoxy_glUniformMatrix4fv>("glUniformMatrix4fv");
    Hook<&epoxy_glUseProgram>("glUseProgram");
    Hook<&epoxy_glVertexAttribIPointer>("glVertexAttribIPointer");
    Hook<&epoxy_glVertexAttribPointer>("glVertexAttribPointer");
    Hook<&epoxy_glViewport>("glViewport");
  }
  ~GlCallCounter() {
    for (auto Restore : m_Restore) Restore();
  }
  GlCallCounter(const GlCallCounter&) = delete;
  GlCallCounter& operator=(const GlCallCounter&) = delete;

  // The functions called since the last Take, with their counts.
  CallCounts Take() {
    CallCounts Called;
    for (auto& [Name, Count] : m_Counts) {
      if (Count) Called[Name] = Count;
      Count = 0;
    }
    return Called;
  }

 private:
  template <auto* Slot>
  void Hook(const char* Name) {
    using C = Counted<Slot>;
    C::Real = *Slot;
    C::Count = &m_Counts[Name];
    *Slot = &C::Call;
    m_Restore.push_back([] { *Slot = C::Real; });
  }

  CallCounts m_Counts;  // std::map: the counters stay where they are
  std::vector<void (*)()> m_Restore;
};

std::string Describe(const CallCounts& Calls) {
  std::string Text;
  for (const auto& [Name, Count] : Calls) Text += Name + " x" + std::to_string(Count) + "; ";
  return Text.empty() ? "no calls" : Text;
}

class CallStreamTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(gpu::VertexBuffer::Create(D(), 8 * sizeof(ScreenVertex),
                                        gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly,
                                        kScreenFvf, gpu::Pool::Default, m_Quads),
              Result::Ok);
    m_Red = SolidTexture(D(), 0xFFFF0000u);
    m_Blue = SolidTexture(D(), 0xFF0000FFu);
  }
  void TearDown() override {
    m_Quads.reset();
    m_Red.reset();
    m_Blue.reset();
    GpuTest::TearDown();
  }

  // One quad of the 2D renderer's immediate path: its vertices written with a discard lock of
  // Vertices vertices (4: part of the buffer, 8: all of it), its texture, its format and stream.
  void DrawQuad(gpu::Texture* Texture, std::uint32_t Vertices = 8) {
    void* Data = nullptr;
    ASSERT_EQ(m_Quads->Lock(0, Vertices * sizeof(ScreenVertex), &Data, gpu::buffer_lock::Discard),
              Result::Ok);
    auto* V = static_cast<ScreenVertex*>(Data);
    for (std::uint32_t I = 0; I < Vertices; ++I) {
      V[I] = {static_cast<float>(I % 2) * 20.0f,
              static_cast<float>(I / 2 % 2) * 20.0f,
              0,
              1,
              0xFFFFFFFFu,
              0,
              0};
    }
    ASSERT_EQ(m_Quads->Unlock(), Result::Ok);
    ASSERT_EQ(D().SetTexture(0, Texture), Result::Ok);
    ASSERT_EQ(D().SetFVF(kScreenFvf), Result::Ok);
    ASSERT_EQ(D().SetStreamSource(0, m_Quads.get(), 0, sizeof(ScreenVertex)), Result::Ok);
    ASSERT_EQ(D().DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2), Result::Ok);
  }

  std::unique_ptr<gpu::VertexBuffer> m_Quads;
  std::unique_ptr<gpu::Texture> m_Red, m_Blue;
};

TEST_F(CallStreamTest, RepeatedQuadSendsItsVerticesItsTextureAndTheDrawOnly) {
  // Every path below drawn once, so programs exist and every GL function has been resolved.
  DrawQuad(m_Red.get());
  DrawQuad(nullptr);
  DrawQuad(m_Blue.get(), 4);
  DrawQuad(m_Blue.get());

  const CallCounts WholeUpload = {{"glBindBuffer", 1}, {"glBufferData", 1}, {"glDrawArrays", 1}};
  const CallCounts PartUpload = {{"glBindBuffer", 1}, {"glBufferSubData", 1}, {"glDrawArrays", 1}};
  const CallCounts NewTexture = {
      {"glBindBuffer", 1}, {"glBufferData", 1}, {"glBindTexture", 1}, {"glDrawArrays", 1}};
  // Texturing on or off selects another generated program.
  const CallCounts OtherProgram = {{"glBindBuffer", 1},
                                   {"glBufferData", 1},
                                   {"glBindTexture", 1},
                                   {"glUseProgram", 1},
                                   {"glDrawArrays", 1}};
  const struct {
    const char* Name;
    gpu::Texture* Texture;
    std::uint32_t Vertices;
    CallCounts Expected;
  } Cases[] = {
      {"same texture, whole buffer written", m_Blue.get(), 8, WholeUpload},
      {"same texture, part of the buffer written", m_Blue.get(), 4, PartUpload},
      {"another texture", m_Red.get(), 8, NewTexture},
      {"no texture", nullptr, 8, OtherProgram},
      {"a texture again", m_Blue.get(), 8, OtherProgram},
  };
  GlCallCounter Counter;
  for (const auto& C : Cases) {
    DrawQuad(C.Texture, C.Vertices);
    const CallCounts Calls = Counter.Take();
    EXPECT_EQ(Calls, C.Expected) << C.Name << ": " << Describe(Calls);
  }
}

TEST_F(CallStreamTest, IndexedDrawOfTheBoundProgramSendsTheDrawAlone) {
  const char* Vs =
      "#version 330 core\nlayout(location = 0) in vec3 aPosition;\n"
      "uniform vec4 uOffset;\n"
      "void main() { gl_Position = vec4(aPosition, 1.0) + uOffset; }\n";
  const char* Fs = "#version 330 core\nout vec4 oColor;\nvoid main() { oColor = vec4(1.0); }\n";
  std::string Errors;
  auto Program = gpu::Program::Create(D(), Vs, Fs, Errors);
  ASSERT_TRUE(Program) << Errors;
  const float Vertices[] = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f};
  const std::uint16_t Indices[] = {0, 1, 2};
  std::unique_ptr<gpu::VertexBuffer> VB;
  std::unique_ptr<gpu::IndexBuffer> IB;
  ASSERT_EQ(gpu::VertexBuffer::Create(D(), sizeof Vertices, 0, 0, gpu::Pool::Managed, VB),
            Result::Ok);
  ASSERT_EQ(gpu::IndexBuffer::Create(D(), sizeof Indices, 0, gpu::Format::Index16,
                                     gpu::Pool::Managed, IB),
            Result::Ok);
  void* Data = nullptr;
  VB->Lock(0, 0, &Data, 0);
  std::memcpy(Data, Vertices, sizeof Vertices);
  VB->Unlock();
  IB->Lock(0, 0, &Data, 0);
  std::memcpy(Data, Indices, sizeof Indices);
  IB->Unlock();
  const gpu::VertexElement E[] = {{0, 0, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
                                  gpu::DeclEnd()};
  std::unique_ptr<gpu::VertexDeclaration> Decl;
  ASSERT_EQ(gpu::VertexDeclaration::Create(D(), E, Decl), Result::Ok);
  D().SetVertexDeclaration(Decl.get());
  D().SetStreamSource(0, VB.get(), 0, 12);
  D().SetIndices(IB.get());
  D().SetProgram(Program.get());
  const std::int32_t Offset = Program->UniformLocation("uOffset");
  auto Draw = [&](float X) {
    const float Value[4] = {X, 0, 0, 0};
    Program->SetVec4(Offset, Value);  // the program's own uniform: not the device's to send
    ASSERT_EQ(D().DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, 3, 0, 1),
              Result::Ok);
  };
  Draw(0.0f);
  GlCallCounter Counter;
  Draw(0.25f);
  const CallCounts Calls = Counter.Take();
  EXPECT_EQ(Calls, (CallCounts{{"glDrawRangeElementsBaseVertex", 1}})) << Describe(Calls);
}

}  // namespace
}  // namespace gpu_test
