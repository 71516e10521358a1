// Light slots on the device and their hand-over to a lighting effect in view space.
#include <array>
#include <string>

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "tests/common/estimate_bound.h"
#include "tests/graphics/graphics_support.h"

namespace {

using graphics_test::GraphicsTest;

// The parameters the light hand-over sets; arrays start with a sentinel so that entries beyond
// the counted ones show they were left alone.
constexpr const char* kLightEffect = R"(
float4 LightAmbient = {9, 9, 9, 9};
int    LightCountPoint = 99;
float4 LightPosPoint[4] = {{9,9,9,9}, {9,9,9,9}, {9,9,9,9}, {9,9,9,9}};
float4 LightColorPoint[4] = {{9,9,9,9}, {9,9,9,9}, {9,9,9,9}, {9,9,9,9}};
float  LightRangePoint[4] = {9, 9, 9, 9};
int    LightCountDirectional = 99;
float4 LightDirDirectional[4] = {{9,9,9,9}, {9,9,9,9}, {9,9,9,9}, {9,9,9,9}};
float4 LightColorDirectional[4] = {{9,9,9,9}, {9,9,9,9}, {9,9,9,9}, {9,9,9,9}};
technique Lit { pass P0 { } }
)";

// A thin effect wrapper that compiles kLightEffect and reads its parameters back, so the tests can
// see exactly what the lights store wrote.
class TestEffect : public TVzEffect {
 public:
  // Compiler messages land in Errors, and the load counts as successful only when Create returned
  // an effect.
  bool Load(gpu::Device& Device, std::string& Errors) {
    m_Effect = gpu::Effect::Create(Device, kLightEffect, Errors);
    return m_Effect != nullptr;
  }
  std::array<float, 4> Vector(const char* Name) const {
    std::array<float, 4> V{};
    m_Effect->GetVector(Name, V.data());
    return V;
  }
  // Reads the whole four-entry float4 array and picks one entry, so Index 1 returns All[4] to
  // All[7].
  std::array<float, 4> Element(const char* Name, std::uint32_t Index) const {
    std::array<float, 16> All{};
    m_Effect->GetVectorArray(Name, All.data(), 4);
    return {All[Index * 4], All[Index * 4 + 1], All[Index * 4 + 2], All[Index * 4 + 3]};
  }
  // Reads all four floats of the array and returns the one at Index.
  float FloatElement(const char* Name, std::uint32_t Index) const {
    std::array<float, 4> All{};
    m_Effect->GetFloatArray(Name, All.data(), 4);
    return All[Index];
  }
  // V starts at -1, a value that none of the count checks here expects.
  std::int32_t Int(const char* Name) const {
    std::int32_t V = -1;
    m_Effect->GetInt(Name, V);
    return V;
  }
};

// Matches every initialiser in kLightEffect, so a component still equal to 9 was never written by
// the hand-over.
constexpr std::array<float, 4> kSentinel = {9, 9, 9, 9};

void ExpectNear4(const std::array<float, 4>& Expected, const std::array<float, 4>& Actual,
                 float Tolerance = 1e-4f) {
  for (int I = 0; I < 4; ++I) EXPECT_NEAR(Expected[I], Actual[I], Tolerance) << "component " << I;
}

class LightsTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // The effect is loaded only when the base setup neither skipped nor failed, since otherwise
    // there is no usable device to compile it on.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string Errors;
    ASSERT_TRUE(m_Effect.Load(Device(), Errors)) << Errors;
  }
  TVzLights& Lights() const { return *Gfx()->Lights(); }
  TestEffect m_Effect;
};

// Every slot starts as a disabled, ambient-kind entry whose Index() equals its position. Its
// directional light data has a zero Z direction.
TEST_F(LightsTest, SlotsStartEmptyAndDisabled) {
  for (std::uint32_t I = 0; I < Lights().LightCount(); ++I) {
    const TVzLight& Slot = Lights().Light(I);
    EXPECT_EQ(I, Slot.Index());
    EXPECT_EQ(lkAmbient, Slot.Kind);
    EXPECT_FALSE(Slot.Enabled);
    EXPECT_EQ(gpu::LightType::Directional, Slot.Light.Type);
    EXPECT_EQ(0.0f, Slot.Light.Direction.Z);
  }
}

// Apply sends the slot to the device and also into the buffer that a reset replays. Buffered and
// BufferedEnabled expose that buffer.
TEST_F(LightsTest, AppliedSlotsReachTheDeviceAndComeBackAfterAReset) {
  TVzLight& Point = Lights().Light(2);
  Point.SetPoint({1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}, 10.0f);
  Point.Enabled = true;
  EXPECT_EQ(gpu::Result::Ok, Point.Apply());
  TVzLight& Sun = Lights().Light(5);
  Sun.SetDirectional({0, -1, 0}, {1, 1, 1, 1});
  Sun.Enabled = true;
  Sun.Apply();

  EXPECT_TRUE(Device().GetLightEnable(2));
  EXPECT_EQ(gpu::LightType::Point, Device().GetLight(2).Type);
  EXPECT_EQ(3.0f, Device().GetLight(2).Position.Z);
  EXPECT_EQ(10.0f, Device().GetLight(2).Range);
  EXPECT_EQ(10.0f, Lights().Buffered(2).Range);
  EXPECT_TRUE(Lights().BufferedEnabled(2));

  // A slot edited but not applied is not what a reset sends.
  Point.Light.Range = 99.0f;
  ASSERT_TRUE(LoseAndReset());
  EXPECT_TRUE(Device().GetLightEnable(2));
  EXPECT_EQ(10.0f, Device().GetLight(2).Range);
  EXPECT_TRUE(Device().GetLightEnable(5));
  EXPECT_EQ(-1.0f, Device().GetLight(5).Direction.Y);
  // Slot 0 was never applied and stays disabled through the reset.
  EXPECT_FALSE(Device().GetLightEnable(0));

  // DisableLights clears both the device's enable flag and each slot's Enabled field, for every
  // slot.
  Lights().DisableLights();
  for (std::uint32_t I = 0; I < Lights().LightCount(); ++I) {
    EXPECT_FALSE(Device().GetLightEnable(I)) << "slot " << I;
    EXPECT_FALSE(Lights().Light(I).Enabled) << "slot " << I;
  }
}

// The packed ambient value 0x80402010 unpacks as A 0x80, R 0x40, G 0x20 and B 0x10. Each byte is
// divided by 255, giving the RGBA vector expected below.
TEST_F(LightsTest, NoEnabledSlotsGiveZeroCountsAndTheAmbientState) {
  Gfx()->RenderStates()->SetAmbient(0x80402010);
  TVzLight& Off = Lights().Light(0);
  Off.SetPoint({1, 1, 1}, {1, 1, 1, 1}, 5.0f);  // filled but disabled: ignored
  Off.Apply();

  // Only enabled slots are counted. Slot 0 is filled and applied but disabled, so both counts come
  // out 0 and every array keeps its sentinel.
  Lights().SetToEffect(&m_Effect);

  ExpectNear4({0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f},
              m_Effect.Vector("LightAmbient"));
  EXPECT_EQ(0, m_Effect.Int("LightCountPoint"));
  EXPECT_EQ(0, m_Effect.Int("LightCountDirectional"));
  ExpectNear4(kSentinel, m_Effect.Element("LightPosPoint", 0));
  ExpectNear4(kSentinel, m_Effect.Element("LightDirDirectional", 0));
  EXPECT_EQ(9.0f, m_Effect.FloatElement("LightRangePoint", 0));
}

// View: a quarter turn about y (x → −z, z → x) then 10 along z, so p × V = (z, y, 10 − x).
TEST_F(LightsTest, EnabledSlotsAreHandedOverInViewSpace) {
  // Row-vector product: (1, 2, 3, 1) × View = (3, 2, 10 − 1, 1) = (3, 2, 9, 1), which is the point
  // position expected below.
  const TVzMat View = {0, 0, -1, 0,  //
                       0, 1, 0,  0,  //
                       1, 0, 0,  0,  //
                       0, 0, 10, 1};
  Gfx()->Transforms()->SetV(View);
  // The ambient render state is zeroed, and the expected LightAmbient then equals the enabled
  // ambient slot 5's colour.
  Gfx()->RenderStates()->SetAmbient(0x00000000);

  Lights().Light(0).SetPoint({7, 7, 7}, {1, 1, 1, 1}, 3.0f);  // disabled
  TVzLight& Point = Lights().Light(1);
  Point.SetPoint({1, 2, 3}, {0.2f, 0.4f, 0.6f, 0.8f}, 5.0f);
  Point.Enabled = true;
  TVzLight& Sun = Lights().Light(3);
  Sun.SetDirectional({0, -3, 4}, {1.0f, 0.5f, 0.25f, 1.0f});
  Sun.Enabled = true;
  TVzLight& Fill = Lights().Light(5);
  Fill.SetAmbient({0.1f, 0.2f, 0.3f, 0.0f});
  Fill.Enabled = true;

  Lights().SetToEffect(&m_Effect);

  ExpectNear4({0.1f, 0.2f, 0.3f, 0.0f}, m_Effect.Vector("LightAmbient"));
  ASSERT_EQ(1, m_Effect.Int("LightCountPoint"));
  ExpectNear4({3, 2, 9, 1}, m_Effect.Element("LightPosPoint", 0));
  ExpectNear4({0.2f, 0.4f, 0.6f, 0.8f}, m_Effect.Element("LightColorPoint", 0));
  // Range 5 arrives as 25, its square.
  EXPECT_NEAR(25.0f, m_Effect.FloatElement("LightRangePoint", 0), 1e-4f);
  // Only one point slot is enabled, so entry 1 of each point array keeps its sentinel.
  ExpectNear4(kSentinel, m_Effect.Element("LightPosPoint", 1));
  ExpectNear4(kSentinel, m_Effect.Element("LightColorPoint", 1));
  EXPECT_EQ(9.0f, m_Effect.FloatElement("LightRangePoint", 1));

  // (0, −3, 4) in view space is (4, −3, 0); towards the light, normalised (one estimate):
  // (−0.8, 0.6, 0).
  ASSERT_EQ(1, m_Effect.Int("LightCountDirectional"));
  // EstimateTol(1.0) allows for the estimate's error on a unit-length result, and the w component
  // is handed over as 1.
  ExpectNear4({-0.8f, 0.6f, 0.0f, 1.0f}, m_Effect.Element("LightDirDirectional", 0),
              EstimateTol(1.0));
  ExpectNear4({1.0f, 0.5f, 0.25f, 1.0f}, m_Effect.Element("LightColorDirectional", 0));
  ExpectNear4(kSentinel, m_Effect.Element("LightDirDirectional", 1));
  ExpectNear4(kSentinel, m_Effect.Element("LightColorDirectional", 1));
}

}  // namespace
