// The effect text format: what a file declares, and the errors a broken file gets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gpu/EffectParser.h"

namespace gpu {
namespace {

// Reads a file from the test effects folder in binary mode, so the text reaches the parser byte
// for byte.
std::string ReadEffectFile(const char* Name) {
  const auto path = std::filesystem::path(VZ_SOURCE_DIR) / "tests/gpu/effects" / Name;
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Defaults and float state values are kept as 32-bit words. memcpy turns those bits back into a
// float without breaking aliasing rules.
float AsFloat(std::uint32_t Bits) {
  float f;
  std::memcpy(&f, &Bits, sizeof f);
  return f;
}

// Returns the first parameter with that name. On a miss it records a non-fatal failure and returns
// a shared default-constructed ParamDesc, so the test carries on.
const ParamDesc& Param(const EffectDesc& Desc, const std::string& Name) {
  for (const ParamDesc& p : Desc.Params)
    if (p.Name == Name) return p;
  ADD_FAILURE() << "no parameter " << Name;
  static ParamDesc none;
  return none;
}

// Returns -1 when the name is absent, the same value the descriptors use for "no parameter".
int ParamIndex(const EffectDesc& Desc, const std::string& Name) {
  for (std::size_t i = 0; i < Desc.Params.size(); ++i)
    if (Desc.Params[i].Name == Name) return static_cast<int>(i);
  return -1;
}

class EffectParserFile : public ::testing::Test {
 protected:
  // Every test in this fixture checks the parse of params.fx.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ParseEffect(ReadEffectFile("params.fx"), m_Desc, error)) << error;
  }
  EffectDesc m_Desc;
};

// The table must follow the file's declaration order, because the loop compares Params[i] with
// table[i].
TEST_F(EffectParserFile, ParametersKeepTypeArraySemanticAndDefault) {
  struct Expect {
    const char* Name;
    ParamType Type;
    std::uint32_t Elements;
    const char* Semantic;
  };
  // clang-format off
  const Expect table[] = {
      {"Enabled", ParamType::Bool, 0, ""},        {"VS_Index", ParamType::Int, 0, ""},
      {"PS_Index", ParamType::Int, 0, "VARIANT_INDEX"}, {"Scale", ParamType::Float, 0, ""},
      {"Offset", ParamType::Float2, 0, ""},       {"LightPosW", ParamType::Float3, 0, "LIGHTPOSITION"},
      {"Tint", ParamType::Float4, 0, "COLOR0"},   {"WVP", ParamType::Float4x4, 0, "WORLDVIEWPROJECTION"},
      {"Palette", ParamType::Float4x4, 4, ""},    {"LightColors", ParamType::Float4, 3, ""},
      {"Weights", ParamType::Float, 2, ""},       {"Counts", ParamType::Int, 2, ""},
      {"Flags", ParamType::Bool, 2, ""},          {"DiffuseMap", ParamType::Texture, 0, "DIFFUSE"},
      {"EnvMap", ParamType::TextureCube, 0, ""},  {"Name", ParamType::String, 0, ""},
  };
  // clang-format on
  ASSERT_EQ(m_Desc.Params.size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE(table[i].Name);
    const ParamDesc& p = m_Desc.Params[i];
    EXPECT_EQ(p.Name, table[i].Name);
    EXPECT_EQ(p.Type, table[i].Type);
    EXPECT_EQ(p.Elements, table[i].Elements);
    EXPECT_EQ(p.Semantic, table[i].Semantic);
    // A non-array counts as one element. For example, Palette's default holds four elements' worth
    // of slots, while WVP holds one.
    EXPECT_EQ(p.Default.size(), std::max(1u, table[i].Elements) * ParamSlots(table[i].Type));
  }
  EXPECT_EQ(Param(m_Desc, "Enabled").Default[0], 1u);
  EXPECT_EQ(Param(m_Desc, "PS_Index").Default[0], 2u);
  EXPECT_EQ(AsFloat(Param(m_Desc, "Scale").Default[0]), 0.5f);
  EXPECT_EQ(AsFloat(Param(m_Desc, "Offset").Default[1]), -2.0f);
  EXPECT_EQ(AsFloat(Param(m_Desc, "LightPosW").Default[2]), 3.5f);
  EXPECT_EQ(AsFloat(Param(m_Desc, "Tint").Default[3]), 1.0f);
  EXPECT_EQ(AsFloat(Param(m_Desc, "WVP").Default[15]), 1.0f);
  EXPECT_EQ(AsFloat(Param(m_Desc, "WVP").Default[14]), 0.0f);
  EXPECT_EQ(AsFloat(Param(m_Desc, "LightColors").Default[9]), 0.0f);
  // LightColors has three float4 elements, so word 10 falls in the third element (words 8 to 11).
  EXPECT_EQ(AsFloat(Param(m_Desc, "LightColors").Default[10]), 1.0f);  // nested braces flatten
  // Int defaults are stored as words, and the cast recovers the sign.
  EXPECT_EQ(static_cast<std::int32_t>(Param(m_Desc, "Counts").Default[1]), -4);
  EXPECT_EQ(Param(m_Desc, "Flags").Default[1], 1u);
  EXPECT_EQ(AsFloat(Param(m_Desc, "Palette").Default[63]), 0.0f);  // no default: zero
  EXPECT_EQ(Param(m_Desc, "Name").DefaultString, "params \"test\"");
}

TEST_F(EffectParserFile, CodeBlocksAndVariantArrays) {
  ASSERT_EQ(m_Desc.Shared.size(), 1u);
  EXPECT_NE(m_Desc.Shared[0].Code.find("vec4 Lit(vec4 Colour)"), std::string::npos);
  EXPECT_EQ(m_Desc.Shared[0].Line, 19);  // the line of the opening brace
  ASSERT_EQ(m_Desc.Shaders.size(), 2u);
  const ShaderDesc& vs = m_Desc.Shaders[0];
  EXPECT_EQ(vs.Name, "VS_Main");
  EXPECT_EQ(vs.Stage, ShaderStage::Vertex);
  EXPECT_TRUE(vs.IsArray);
  EXPECT_EQ(vs.Count, 2u);
  // VS_Main is a two-element array with no define names, while the fragment array names one define
  // per element.
  EXPECT_TRUE(vs.ElementDefines.empty());
  EXPECT_NE(vs.Code.find("#if VARIANT == 1"), std::string::npos);
  const ShaderDesc& fs = m_Desc.Shaders[1];
  EXPECT_EQ(fs.Stage, ShaderStage::Fragment);
  EXPECT_EQ(fs.Count, 3u);
  EXPECT_EQ(fs.ElementDefines,
            (std::vector<std::string>{"LIGHT_POINT", "LIGHT_SPOT", "LIGHT_DIR"}));
  // The braces inside the GLSL are the code's own, not the block's end.
  EXPECT_NE(fs.Code.find("Colour = Lit(c)"), std::string::npos);
}

TEST_F(EffectParserFile, TechniquesPassesAndStates) {
  ASSERT_EQ(m_Desc.Techniques.size(), 2u);
  const TechniqueDesc& standard = m_Desc.Techniques[0];
  EXPECT_EQ(standard.Name, "Standard");
  ASSERT_EQ(standard.Passes.size(), 2u);
  const PassDesc& p0 = standard.Passes[0];
  EXPECT_EQ(p0.Name, "P0");
  const std::vector<std::pair<RenderState, std::uint32_t>> render = {
      {RenderState::ZEnable, 1},
      {RenderState::ZWriteEnable, 0},
      {RenderState::ZFunc, cmp::LessEqual},
      {RenderState::AlphaBlendEnable, 1},
      {RenderState::SrcBlend, blend::SrcAlpha},
      {RenderState::DestBlend, blend::InvSrcAlpha},
      {RenderState::CullMode, cull::None},
      {RenderState::ColorWriteEnable, 7},
  };
  // After the eight listed states come two more: DepthBias at 8 and a ninth entry checked only by
  // its value.
  ASSERT_EQ(p0.RenderStates.size(), render.size() + 2);
  for (std::size_t i = 0; i < render.size(); ++i) {
    EXPECT_EQ(p0.RenderStates[i].State, render[i].first) << i;
    EXPECT_EQ(p0.RenderStates[i].Value, render[i].second) << i;
  }
  EXPECT_EQ(p0.RenderStates[8].State, RenderState::DepthBias);
  EXPECT_EQ(AsFloat(p0.RenderStates[8].Value), -0.0005f);  // float states carry their bits
  EXPECT_EQ(p0.RenderStates[9].Value, 0x80u);

  ASSERT_EQ(p0.SamplerStates.size(), 4u);
  EXPECT_EQ(p0.SamplerStates[0].Sampler, 0u);
  EXPECT_EQ(p0.SamplerStates[0].State, SamplerState::AddressU);
  EXPECT_EQ(p0.SamplerStates[0].Value, address::Clamp);
  EXPECT_EQ(p0.SamplerStates[1].Value, address::Wrap);
  EXPECT_EQ(p0.SamplerStates[2].Sampler, 1u);
  EXPECT_EQ(p0.SamplerStates[2].State, SamplerState::MinFilter);
  EXPECT_EQ(p0.SamplerStates[2].Value, filter::Linear);
  // The fourth sampler state takes a float, carried as its bits like DepthBias.
  EXPECT_EQ(AsFloat(p0.SamplerStates[3].Value), 1.0f);

  ASSERT_EQ(p0.Textures.size(), 2u);
  EXPECT_EQ(p0.Textures[0].Stage, 0u);
  // Texture bindings refer to parameters by their position in Params.
  EXPECT_EQ(p0.Textures[0].Param, ParamIndex(m_Desc, "DiffuseMap"));
  EXPECT_EQ(p0.Textures[1].Stage, 3u);
  EXPECT_EQ(p0.Textures[1].Param, ParamIndex(m_Desc, "EnvMap"));

  // Shader indices are positions in Shaders: 0 is VS_Main and 1 the fragment array.
  EXPECT_EQ(p0.Vertex.Shader, 0);
  // A variant chosen through a parameter stores that parameter's position in Params.
  EXPECT_EQ(p0.Vertex.SelectorParam, ParamIndex(m_Desc, "VS_Index"));
  EXPECT_EQ(p0.Fragment.Shader, 1);
  EXPECT_EQ(p0.Fragment.SelectorParam, ParamIndex(m_Desc, "PS_Index"));

  const PassDesc& p1 = standard.Passes[1];
  EXPECT_EQ(p1.Name, "");
  EXPECT_EQ(p1.RenderStates[0].Value, cull::CCW);  // by number
  // An element chosen by a number has no selector (-1) and keeps the number in Index.
  EXPECT_EQ(p1.Vertex.SelectorParam, -1);
  EXPECT_EQ(p1.Vertex.Index, 1u);
  EXPECT_EQ(p1.Fragment.Index, 2u);

  const PassDesc& fixed = m_Desc.Techniques[1].Passes[0];
  // The fixed-function technique has no shaders, recorded as -1.
  EXPECT_EQ(fixed.Vertex.Shader, -1);
  EXPECT_EQ(fixed.Fragment.Shader, -1);
  EXPECT_EQ(fixed.RenderStates[1].Value, 2u);  // ZEnable = UseW
}

// Looked-up names must give the same numbers the device uses. Sampler-state names are not accepted
// as render states.
TEST(EffectParser, StateNamesMatchTheDeviceNumbers) {
  RenderState render;
  ASSERT_TRUE(FindRenderState("SrcBlendAlpha", render));
  EXPECT_EQ(static_cast<std::uint32_t>(render), 207u);
  ASSERT_TRUE(FindRenderState("cullmode", render));  // names are case-insensitive
  EXPECT_EQ(render, RenderState::CullMode);
  SamplerState sampler;
  ASSERT_TRUE(FindSamplerState("MaxAnisotropy", sampler));
  EXPECT_EQ(static_cast<std::uint32_t>(sampler), 10u);
  EXPECT_FALSE(FindRenderState("AddressU", render));
}

// One broken input, with the location its error must start with and text its error must contain.
struct BrokenCase {
  const char* Text;
  const char* Where;    // "line L, column C"
  const char* Message;  // part of the message
};

// The leading newline puts the appended technique on its own line, so line and column positions
// inside a case's text are unchanged.
constexpr const char* kTail = "\ntechnique T { pass { ZEnable = true; } }";

// Each case must fail with an error that starts with its exact location and leaves the descriptor
// empty. In the first case, column 25 is the fifth value of the four-component initialiser.
TEST(EffectParser, BrokenInputsReportLineAndColumn) {
  const BrokenCase cases[] = {
      {"float4 a = {1, 2, 3, 4, 5};", "line 1, column 25", "too many initial values"},
      {"float a\n = 1", "line 2, column 5", "expected ';'"},
      {"vec4 a;", "line 1, column 1", "unknown type or keyword 'vec4'"},
      {"int i = 1.5;", "line 1, column 9", "whole numbers"},
      {"float f = true;", "line 1, column 11", "bool parameters only"},
      {"float a;\nint a;", "line 2, column 5", "already declared at line 1"},
      {"float a[0];", "line 1, column 9", "at least one element"},
      {"float a[100000];", "line 1, column 9", "larger than 4096"},
      {"texture t = 1;", "line 1, column 13", "takes no initial value"},
      {"string s = \"abc;", "line 1, column 12", "unterminated string"},
      {"/* never closed", "line 1, column 1", "unterminated comment"},
      {"float gl_Thing;", "line 1, column 7", "reserved by GLSL"},
      {"vertex V {\n void main() {\n", "line 1, column 10", "never closes"},
      {"vertex V[2] (A) { }", "line 1, column 13", "2 elements but 1 define names"},
      {"vertex V[300] { }", "line 1, column 10", "larger than 256"},
      {"technique T { }", "line 1, column 11", "has no pass"},
      {"technique T { pass { ZEnable = maybe; } }", "line 1, column 32", "unknown value 'maybe'"},
      {"technique T { pass { CullMode = SrcAlpha; } }", "line 1, column 33",
       "expected None, CW, CCW"},
      {"technique T { pass { Fog = 1; } }", "line 1, column 22", "unknown state 'Fog'"},
      {"technique T { pass { AddressU = Clamp; } }", "line 1, column 22", "needs a sampler"},
      {"technique T { pass { AddressU[16] = Clamp; } }", "line 1, column 31", "larger than 15"},
      {"technique T { pass { ZEnable[1] = true; } }", "line 1, column 22", "takes no index"},
      {"technique T { pass { ZFunc = 1.5; } }", "line 1, column 30", "whole number"},
      {"technique T { pass { VertexShader = Missing; } }", "line 1, column 37",
       "unknown shader 'Missing'"},
      {"vertex V { }\ntechnique T { pass { VertexShader = V; } }", "line 2, column 15",
       "no fragment shader"},
      {"fragment F { }\ntechnique T { pass { VertexShader = F; } }", "line 2, column 37",
       "is a fragment shader"},
      {"vertex V[2] { }\ntechnique T { pass { VertexShader = V; } }", "line 2, column 37",
       "is a shader array"},
      {"float s;\nvertex V[2] { }\ntechnique T { pass { VertexShader = V[s]; } }",
       "line 3, column 39", "must be an int"},
      {"vertex V[2] { }\ntechnique T { pass { VertexShader = V[2]; } }", "line 2, column 39",
       "larger than 1"},
      {"float f;\ntechnique T { pass { Texture[0] = f; } }", "line 2, column 35",
       "not a texture parameter"},
      {"technique T { pass A { } pass A { } }", "line 1, column 31", "already declared"},
      {"technique T { pass { } }\ntechnique T { pass { } }", "line 2, column 11",
       "already declared at line 1"},
      {"float a;", "line 1, column 9", "no technique"},
      {"float4x4 m = {1, {2, {3, {4, {5, {6, {7, {8, {9}}}}}}}}};", "line 1, column 46",
       "nest too deep"},
      {"technique T { pass { ZEnable = true } }", "line 1, column 36", "expected ';'"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EffectDesc desc;
    std::string error;
    // Cases that concern declarations get a valid technique appended so only their fault shows.
    std::string text = c.Text;
    // A technique is appended only when the case has none and is not the case for a missing
    // technique.
    const bool needsTechnique =
        text.find("technique") == std::string::npos && std::string(c.Message) != "no technique";
    if (needsTechnique) text += kTail;
    EXPECT_FALSE(ParseEffect(text, desc, error));
    // rfind with position 0 finds the location only at the start of the error, so this checks that
    // the error begins with it.
    EXPECT_EQ(error.rfind(c.Where, 0), 0u) << error;
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    // A failed parse must leave no partial parameters or techniques behind.
    EXPECT_TRUE(desc.Params.empty() && desc.Techniques.empty());
  }
}

// The three UTF-8 byte-order-mark bytes are skipped. Suffix f, a leading dot, an exponent and
// hexadecimal all read as numbers.
TEST(EffectParser, ByteOrderMarkAndNumberSpellings) {
  EffectDesc desc;
  std::string error;
  ASSERT_TRUE(
      ParseEffect("\xEF\xBB\xBF"
                  "float4 v = {1.5f, .25, 2e1, 0x10};\n"
                  "technique T { pass { } }",
                  desc, error))
      << error;
  const std::vector<std::uint32_t>& v = desc.Params[0].Default;
  EXPECT_EQ(AsFloat(v[0]), 1.5f);
  EXPECT_EQ(AsFloat(v[1]), 0.25f);
  EXPECT_EQ(AsFloat(v[2]), 20.0f);
  EXPECT_EQ(AsFloat(v[3]), 16.0f);
  // Each of these bad spellings is refused as a number. For example, 0x123456789 has nine hex
  // digits, 36 bits, too many for a 32-bit int, and 1e999 does not fit a float.
  for (const char* bad : {"float f = 1.2.3;", "float f = 1e999;", "int i = 0x123456789;",
                          "int i = 99999999999;", "float f = 2D;"}) {
    EXPECT_FALSE(ParseEffect(std::string(bad) + kTail, desc, error)) << bad;
    EXPECT_NE(error.find("expected a number"), std::string::npos) << error;
  }
}

TEST(EffectParser, EveryPrefixOfAValidFileFailsCleanlyOrParses) {
  const std::string text = ReadEffectFile("params.fx");
  ASSERT_FALSE(text.empty());
  // Every seventh prefix (n = 0, 7, 14, ...) must either parse or fail with an error that starts
  // with "line ".
  for (std::size_t n = 0; n < text.size(); n += 7) {
    EffectDesc desc;
    std::string error;
    if (!ParseEffect(std::string_view(text).substr(0, n), desc, error)) {
      EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
  }
}

// Seventy float4x4 arrays of 4096 elements each pass the per-array limit of 4096 from the
// broken-input table. Together they are refused with the effect-wide storage error.
TEST(EffectParser, StorageIsBoundedWhateverTheDeclarations) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "float4x4 m" + std::to_string(i) + "[4096];\n";
  text += kTail;
  EffectDesc desc;
  std::string error;
  EXPECT_FALSE(ParseEffect(text, desc, error));
  EXPECT_NE(error.find("more storage than an effect may have"), std::string::npos) << error;
}

}  // namespace
}  // namespace gpu
