// Effect parameter values: set/get round trips by name, semantic and element, conversions,
// transposes and the refusals that keep a bad call from touching memory.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/gpu/Effect.h"

namespace gpu {
namespace {

// Declaration order puts Scale third (index 2) and gives 15 parameters in all. The refusal cases
// rely on this: index 99 lies past the end, and index 2 is a non-array.
constexpr const char* kParams = R"(
bool   Enabled = true;
int    Index = 2;
float  Scale = 0.5;
float2 Offset;
float3 LightPos : LIGHTPOSITION;
float4 Tint : Color0 = {1, 0.5, 0.25, 1};
float4x4 WVP : WORLDVIEWPROJECTION;
float4x4 Palette[3];
float4 Colours[4];
float  Ranges[4];
int    Counts[2];
bool   Flags[3];
texture Diffuse;
textureCube Env;
string Title = "hello";
technique T { pass { } }
)";

// Parses kParams once per test and keeps only its parameter block. Every test starts from the
// declared defaults.
class EffectParams : public ::testing::Test {
 protected:
  void SetUp() override {
    EffectDesc desc;
    std::string error;
    ASSERT_TRUE(ParseEffect(kParams, desc, error)) << error;
    // Only desc.Params is moved out; the technique in the text is dropped.
    m_Params = std::make_unique<EffectParameters>(std::move(desc.Params));
  }
  EffectParameters& P() { return *m_Params; }
  std::unique_ptr<EffectParameters> m_Params;
};

using Mat = std::array<float, 16>;
// Sequence(1) fills 1 through 16. All sixteen values differ, so any transposed or misplaced
// element shows in a comparison.
Mat Sequence(float Start) {
  Mat m;
  for (int i = 0; i < 16; ++i) m[i] = Start + static_cast<float>(i);
  return m;
}
// Reads M row-major (row r, column c at r * 4 + c) and writes each value to the mirrored position.
Mat Transposed(const Mat& M) {
  Mat t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c * 4 + r] = M[r * 4 + c];
  return t;
}

TEST_F(EffectParams, DefaultsReadBack) {
  bool b = false;
  std::int32_t i = 0;
  float f = 0, v[4];
  EXPECT_EQ(P().GetBool("Enabled", b), Result::Ok);
  EXPECT_TRUE(b);
  EXPECT_EQ(P().GetInt("Index", i), Result::Ok);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(P().GetFloat("Scale", f), Result::Ok);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(P().GetVector("Tint", v), Result::Ok);
  EXPECT_EQ(v[1], 0.5f);
  const char* s = nullptr;
  EXPECT_EQ(P().GetString("Title", s), Result::Ok);
  EXPECT_STREQ(s, "hello");
}

TEST_F(EffectParams, ScalarsAndVectorsRoundTripByNameAndHandle) {
  EXPECT_EQ(P().SetBool("Enabled", false), Result::Ok);
  EXPECT_EQ(P().SetInt("Index", -7), Result::Ok);
  EXPECT_EQ(P().SetFloat("Scale", 3.25f), Result::Ok);
  const float two[4] = {1, 2, 99, 99};
  // Offset is a float2, so the two 99s are dropped rather than stored.
  EXPECT_EQ(P().SetVector("Offset", two), Result::Ok);  // a float2 keeps x and y
  const EffectHandle light = P().GetParameterBySemantic("lightposition");
  ASSERT_TRUE(light);
  const float pos[3] = {4, 5, 6};
  // Three floats, 12 bytes, exactly fill the float3 found by its semantic.
  EXPECT_EQ(P().SetValue(light, pos, sizeof pos), Result::Ok);  // the engine's SetVec3

  bool b = true;
  std::int32_t i = 0;
  float f = 0, v[4] = {};
  P().GetBool(P().GetParameterByName("Enabled"), b);
  EXPECT_FALSE(b);
  P().GetInt("Index", i);
  EXPECT_EQ(i, -7);
  P().GetFloat("Scale", f);
  EXPECT_EQ(f, 3.25f);
  P().GetVector("Offset", v);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 0.0f);  // missing components read as zero
  P().GetVector("LightPos", v);
  EXPECT_EQ(v[2], 6.0f);
  EXPECT_EQ(P().SetString("Title", "changed"), Result::Ok);
  const char* s = nullptr;
  P().GetString("Title", s);
  EXPECT_STREQ(s, "changed");
}

TEST_F(EffectParams, SemanticsLookUpWithoutCase) {
  // Semantic lookup ignores case: "COLOR0" finds Tint, which was declared with Color0.
  EXPECT_EQ(P().GetParameterBySemantic("WorldViewProjection"), P().GetParameterByName("WVP"));
  EXPECT_EQ(P().GetParameterBySemantic("COLOR0"), P().GetParameterByName("Tint"));
  EXPECT_FALSE(P().GetParameterBySemantic("NOSUCH"));
  EXPECT_FALSE(P().GetParameterBySemantic(""));
  EXPECT_FALSE(P().GetParameterByName("wvp"));  // names keep their case
  ASSERT_NE(P().GetParameterDesc("Palette"), nullptr);
  EXPECT_EQ(P().GetParameterDesc("Palette")->Elements, 3u);
}

TEST_F(EffectParams, MatricesAndTheirTransposes) {
  const Mat m = Sequence(1);
  Mat out{};
  ASSERT_EQ(P().SetMatrix("WVP", m.data()), Result::Ok);
  P().GetMatrix("WVP", out.data());
  EXPECT_EQ(out, m);
  P().GetMatrixTranspose("WVP", out.data());
  EXPECT_EQ(out, Transposed(m));
  // SetMatrixTranspose stores the transpose, so a plain GetMatrix now returns Transposed(m).
  ASSERT_EQ(P().SetMatrixTranspose("WVP", m.data()), Result::Ok);
  P().GetMatrix("WVP", out.data());
  EXPECT_EQ(out, Transposed(m));

  std::array<Mat, 3> palette = {Sequence(0), Sequence(100), Sequence(200)};
  ASSERT_EQ(P().SetMatrixArray("Palette", palette[0].data(), 3), Result::Ok);
  std::array<Mat, 3> back{};
  P().GetMatrixArray("Palette", back[0].data(), 3);
  EXPECT_EQ(back, palette);

  // Element 0 receives the transpose of palette[2] and element 1 the transpose of palette[0].
  // Element 2 keeps the value written by SetMatrixArray.
  const float* pointers[2] = {palette[2].data(), palette[0].data()};
  ASSERT_EQ(P().SetMatrixTransposePointerArray("Palette", pointers, 2), Result::Ok);
  float* outPointers[2] = {back[0].data(), back[1].data()};
  P().GetMatrixPointerArray("Palette", outPointers, 2);
  EXPECT_EQ(back[0], Transposed(palette[2]));
  EXPECT_EQ(back[1], Transposed(palette[0]));

  // One element through its handle.
  const EffectHandle second = P().GetParameterElement("Palette", 1);
  ASSERT_TRUE(second);
  ASSERT_EQ(P().SetMatrix(second, palette[1].data()), Result::Ok);
  P().GetMatrixArray("Palette", back[0].data(), 3);
  EXPECT_EQ(back[1], palette[1]);
  EXPECT_EQ(back[2], palette[2]);  // untouched by the earlier two-element write
}

TEST_F(EffectParams, ArraysTakeFewerEntriesAndConvertTypes) {
  const float colours[2][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  // Only two of the four vectors are written, and the other two stay zero.
  ASSERT_EQ(P().SetVectorArray("Colours", colours[0], 2), Result::Ok);
  float back[4][4] = {};
  P().GetVectorArray("Colours", back[0], 4);
  EXPECT_EQ(back[1][1], 1.0f);
  EXPECT_EQ(back[2][0], 0.0f);

  const float ranges[3] = {1.5f, 2.5f, 3.5f};
  ASSERT_EQ(P().SetFloatArray("Ranges", ranges, 3), Result::Ok);
  std::int32_t asInts[3];
  // The float array reads back as ints by truncation: 3.5 gives 3.
  ASSERT_EQ(P().GetIntArray("Ranges", asInts, 3), Result::Ok);
  EXPECT_EQ(asInts[2], 3);

  const std::int32_t counts[2] = {5, -6};
  ASSERT_EQ(P().SetIntArray("Counts", counts, 2), Result::Ok);
  float asFloats[2];
  P().GetFloatArray("Counts", asFloats, 2);
  EXPECT_EQ(asFloats[1], -6.0f);
  ASSERT_EQ(P().SetFloat("Index", 4.9f), Result::Ok);  // float into int truncates
  std::int32_t index;
  P().GetInt("Index", index);
  EXPECT_EQ(index, 4);

  const bool flags[3] = {true, false, true};
  ASSERT_EQ(P().SetBoolArray("Flags", flags, 3), Result::Ok);
  bool flagsBack[3] = {};
  P().GetBoolArray("Flags", flagsBack, 3);
  EXPECT_TRUE(flagsBack[0] && !flagsBack[1] && flagsBack[2]);
  // An int written into a bool parameter is stored as 0 or 1.
  ASSERT_EQ(P().SetInt("Enabled", 42), Result::Ok);
  std::int32_t stored;
  P().GetInt("Enabled", stored);
  EXPECT_EQ(stored, 1);  // a bool stores 0 or 1
}

TEST_F(EffectParams, RefusedCallsChangeNothing) {
  const Mat m = Sequence(1);
  const float v[4] = {9, 9, 9, 9};
  float many[8] = {};
  const float* nullPointers[1] = {nullptr};
  struct Case {
    const char* What;
    Result Got;
  };
  // Each call runs while the table is built, and its result is checked in the loop below. The Tint
  // read that follows then shows that the refused writes to Tint left it unchanged.
  const Case cases[] = {
      {"unknown name", P().SetFloat("NoSuch", 1)},
      {"empty handle", P().SetFloat(EffectHandle(), 1)},
      {"index past the end", P().SetFloat(EffectHandle::FromIndex(99), 1)},
      {"element of a non-array", P().SetFloat(EffectHandle::FromIndex(2, 0), 1)},
      {"matrix into a vector", P().SetMatrix("Tint", m.data())},
      {"vector into a matrix", P().SetVector("WVP", v)},
      {"too many vectors", P().SetVectorArray("Colours", v, 5)},
      {"too many floats", P().SetFloatArray("Scale", many, 2)},
      {"too many bytes", P().SetValue("Tint", many, 20)},
      {"null matrix pointer", P().SetMatrixPointerArray("Palette", nullPointers, 1)},
      {"float into a texture", P().SetFloat("Diffuse", 1)},
      {"texture into a float", P().SetTexture("Scale", nullptr)},
      {"string into a float", P().SetString("Scale", "x")},
      {"read past the end", P().GetFloatArray("Ranges", many, 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, Result::InvalidCall) << c.What;
  float tint[4];
  P().GetVector("Tint", tint);
  EXPECT_EQ(tint[0], 1.0f);
  // Palette has three elements, so element 3 is past the end, and Scale has no elements at all.
  EXPECT_FALSE(P().GetParameterElement("Palette", 3));
  EXPECT_FALSE(P().GetParameterElement("Scale", 0));
  // A non-null sentinel shows that GetTexture really writes nullptr for a texture that was never
  // set.
  BaseTexture* texture = reinterpret_cast<BaseTexture*>(1);
  EXPECT_EQ(P().GetTexture("Env", texture), Result::Ok);
  EXPECT_EQ(texture, nullptr);
}

}  // namespace
}  // namespace gpu
