// The passes as the GL layer sees them: every draw the device sends is recorded with the target it
// lands in and the shadow map bound for the light volumes, so the shadow passes and volumes are
// counted and ordered from what reached GL. A shadow map that already holds its view is not drawn
// again, and every change a map could show draws it again. And a device lost and reset between
// passes, with the lights' depth targets alive, gives the same frame again.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/game/render/render_support.h"

namespace render_test {
namespace {

// One draw: the colour attachment 0 it lands in (texture name) and the 2D texture of stage 4,
// where the effect binds a spot or directional light's shadow map.
struct TDraw {
  GLuint Target = 0;
  GLuint ShadowMap = 0;
  bool operator==(const TDraw&) const = default;
};

std::vector<TDraw>* g_Draws = nullptr;

TDraw CurrentDraw() {
  TDraw draw;
  GLint name = 0;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  draw.Target = static_cast<GLuint>(name);
  GLint active = 0, bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE4);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glActiveTexture(static_cast<GLenum>(active));
  draw.ShadowMap = static_cast<GLuint>(bound);
  return draw;
}

PFNGLDRAWARRAYSPROC g_DrawArrays = nullptr;
PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC g_DrawRangeElementsBaseVertex = nullptr;

void EPOXY_CALLSPEC RecordDrawArrays(GLenum Mode, GLint First, GLsizei Count) {
  g_Draws->push_back(CurrentDraw());
  g_DrawArrays(Mode, First, Count);
}

void EPOXY_CALLSPEC RecordDrawRangeElementsBaseVertex(GLenum Mode, GLuint Start, GLuint End,
                                                      GLsizei Count, GLenum Type,
                                                      const void* Indices, GLint BaseVertex) {
  g_Draws->push_back(CurrentDraw());
  g_DrawRangeElementsBaseVertex(Mode, Start, End, Count, Type, Indices, BaseVertex);
}

// Swaps the GL entry points the device draws through for recorders while it lives. The entry
// points must have been resolved already (one frame drawn), or the first call would resolve
// them over the recorder.
class TDrawRecorder {
 public:
  explicit TDrawRecorder(std::vector<TDraw>& Draws) {
    g_Draws = &Draws;
    g_DrawArrays = epoxy_glDrawArrays;
    g_DrawRangeElementsBaseVertex = epoxy_glDrawRangeElementsBaseVertex;
    epoxy_glDrawArrays = RecordDrawArrays;
    epoxy_glDrawRangeElementsBaseVertex = RecordDrawRangeElementsBaseVertex;
  }
  ~TDrawRecorder() {
    epoxy_glDrawArrays = g_DrawArrays;
    epoxy_glDrawRangeElementsBaseVertex = g_DrawRangeElementsBaseVertex;
    g_Draws = nullptr;
  }
  TDrawRecorder(const TDrawRecorder&) = delete;
  TDrawRecorder& operator=(const TDrawRecorder&) = delete;
};

GLuint GlName(const TVzTexture2DRT* Target) {
  return Target->SurfaceRT()->Surface()->GetGlAttachment().Texture;
}

class PassesTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    AddFloor(-12, -12, 12, 14, m_Grey);
    m_Box = AddBox({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, m_Grey);
    LookAt({0, 14, -10}, {0, 0, 1});
  }

  // The next frame draws every shadow map of the lights the last one fetched, as at the start.
  void ForgetShadows() {
    for (std::int32_t i = 0; i < m_Query->FetchedLightCount(); ++i) {
      TVzSGFrame* light = m_Query->FetchedLight(i);
      if (auto* point = dynamic_cast<TLightPoint*>(light))
        for (TShadowFace& face : point->ShadowFaces) face.Forget();
      if (auto* spot = dynamic_cast<TLightSpot*>(light)) spot->Shadow.Forget();
      if (auto* dir = dynamic_cast<TLightDir*>(light)) dir->Shadow.Forget();
    }
  }

  TVzSGGeom* m_Box = nullptr;
};

GLuint CubeName(const TLightPoint& Light) {
  return Light.DepthRT->SurfacesRT(gpu::CubeFace::PositiveX)->Surface()->GetGlAttachment().Texture;
}

std::size_t DrawsInto(const std::vector<TDraw>& Draws, GLuint Target) {
  return static_cast<std::size_t>(std::count_if(
      Draws.begin(), Draws.end(), [&](const TDraw& d) { return d.Target == Target; }));
}

TEST_F(PassesTest, TwoSpotsAndADirectionalLightGiveThreeShadowPassesAndThreeVolumesInQueryOrder) {
  AddSpot({-3, 3, 0}, {0, -1, 0}, 60, 90, 6, 8);
  AddSpot({3, 3, 2}, {0, -1, 0}, 60, 90, 6, 8);
  AddDir({-6, 6, 0}, {1, -1, 0}, 3, 4, 15, 20);
  FileFrames();
  Render();  // resolves the GL entry points
  ForgetShadows();
  std::vector<TDraw> draws;
  {
    TDrawRecorder recorder(draws);
    Render();
  }
  ASSERT_EQ(m_Query->FetchedLightCount(), 3);
  std::vector<GLuint> lightOrder;
  for (std::int32_t i = 0; i < m_Query->FetchedLightCount(); ++i) {
    TVzSGFrame* light = m_Query->FetchedLight(i);
    const TVzTexture2DRT* depth = nullptr;
    if (auto* spot = dynamic_cast<TLightSpot*>(light)) depth = spot->DepthRT.get();
    if (auto* dir = dynamic_cast<TLightDir*>(light)) depth = dir->DepthRT.get();
    ASSERT_NE(depth, nullptr);
    lightOrder.push_back(GlName(depth));
  }

  // Runs of draws into the shadow maps, in the order they came.
  std::vector<GLuint> shadowRuns;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const bool intoShadowMap =
        std::find(lightOrder.begin(), lightOrder.end(), draws[i].Target) != lightOrder.end();
    if (intoShadowMap && (i == 0 || draws[i - 1].Target != draws[i].Target))
      shadowRuns.push_back(draws[i].Target);
  }
  EXPECT_EQ(shadowRuns, lightOrder);

  // Into RTAccum: the colour and baked-light quads, then one volume per light with its map.
  std::vector<GLuint> volumeMaps;
  const GLuint accum = GlName(m_Targets.RTAccum);
  std::size_t accumDraws = 0;
  for (const TDraw& draw : draws) {
    if (draw.Target != accum) continue;
    if (++accumDraws > 2) volumeMaps.push_back(draw.ShadowMap);
  }
  EXPECT_EQ(volumeMaps, lightOrder);
}

TEST_F(PassesTest, APointLightRendersSixShadowFacesWithAFetchEach) {
  TLightPoint* light = AddPoint({-3, 3, 0}, 6, 8);
  FileFrames();
  Render();
  ForgetShadows();
  const std::uint32_t fetchesBefore = m_QueryLight->FetchID;
  std::vector<TDraw> draws;
  {
    TDrawRecorder recorder(draws);
    Render();
  }
  EXPECT_EQ(m_QueryLight->FetchID - fetchesBefore, 6u);
  // Every face is one texture: count the draws into it.
  const std::size_t intoCube = DrawsInto(draws, CubeName(*light));
  // The floor and the box from each face that sees them: the floor from five, the box from two
  // at least; never more than one draw per object and face.
  EXPECT_GE(intoCube, 5u);
  EXPECT_LE(intoCube, 12u);
}

TEST_F(PassesTest, AStillSceneKeepsEveryShadowMapAndGivesTheSameFrame) {
  const TLightPoint* point = AddPoint({-3, 3, 0}, 6, 8);
  const TLightSpot* spot = AddSpot({3, 3, 2}, {0, -1, 0}, 60, 90, 6, 8);
  const TLightDir* dir = AddDir({-6, 6, 0}, {1, -1, 0}, 3, 4, 15, 20);
  FileFrames();
  const std::vector<std::uint32_t> first = Render();
  ASSERT_NE(At(first, {-3, 0, 4.3f}), kBlack);
  const std::uint32_t fetchesBefore = m_QueryLight->FetchID;
  std::vector<TDraw> draws;
  std::vector<std::uint32_t> second;
  {
    TDrawRecorder recorder(draws);
    second = Render();
  }
  EXPECT_EQ(m_QueryLight->FetchID - fetchesBefore, 8u) << "each view is still fetched";
  EXPECT_EQ(DrawsInto(draws, CubeName(*point)), 0u);
  EXPECT_EQ(DrawsInto(draws, GlName(spot->DepthRT.get())), 0u);
  EXPECT_EQ(DrawsInto(draws, GlName(dir->DepthRT.get())), 0u);
  EXPECT_TRUE(second == first);
}

// What a shadow map shows changes; the next frame must be the frame of maps drawn afresh.
struct TShadowChange {
  const char* Name;
  void (*Apply)(TVzSGGeom& Box, TLightPoint& Point, TLightSpot& Spot, TLightDir& Dir);
};

class ShadowChangeTest : public PassesTest, public testing::WithParamInterface<TShadowChange> {};

TEST_P(ShadowChangeTest, TheNextFrameIsTheFrameOfFreshMaps) {
  TLightPoint* point = AddPoint({-3, 3, 0}, 6, 8);
  TLightSpot* spot = AddSpot({3, 3, 2}, {0, -1, 0}, 60, 90, 6, 8);
  TLightDir* dir = AddDir({-6, 6, 0}, {1, -1, 0}, 3, 4, 15, 20);
  FileFrames();
  const std::vector<std::uint32_t> before = Render();
  GetParam().Apply(*m_Box, *point, *spot, *dir);
  FileFrames();
  const std::vector<std::uint32_t> after = Render();
  ForgetShadows();
  EXPECT_TRUE(after == Render()) << "a shadow map kept what it showed before the change";
  EXPECT_TRUE(after != before) << "the change does not show: the case proves nothing";
}

void Translate(TVzMat& Transform, const TVzVec3& By) {
  Transform.e30 += By.x;
  Transform.e31 += By.y;
  Transform.e32 += By.z;
}

INSTANTIATE_TEST_SUITE_P(
    PassesTest, ShadowChangeTest,
    testing::Values(TShadowChange{"BoxMoves",
                                  [](TVzSGGeom& Box, TLightPoint&, TLightSpot&, TLightDir&) {
                                    Translate(Box.Transform, {1.5f, 0, 1});
                                  }},
                    TShadowChange{"BoxBuffersMadeAgainTaller",
                                  [](TVzSGGeom& Box, TLightPoint&, TLightSpot&, TLightDir&) {
                                    Box.SetRender(false);
                                    for (TVzSGVertexGeom& v : Box.Vertices) v.Position.y *= 2;
                                    Box.SetRender(true);
                                  }},
                    TShadowChange{"BoxStopsRendering", [](TVzSGGeom& Box, TLightPoint&, TLightSpot&,
                                                          TLightDir&) { Box.SetRender(false); }},
                    TShadowChange{"PointLightMoves",
                                  [](TVzSGGeom&, TLightPoint& Point, TLightSpot&, TLightDir&) {
                                    Translate(Point.Transform, {1, 0, 0});
                                  }},
                    TShadowChange{"SpotReachesLess",
                                  [](TVzSGGeom&, TLightPoint&, TLightSpot& Spot, TLightDir&) {
                                    Spot.AttStart = 2;
                                    Spot.AttEnd = 4.5f;
                                  }},
                    TShadowChange{"DirectionalLightTurns",
                                  [](TVzSGGeom&, TLightPoint&, TLightSpot&, TLightDir& Dir) {
                                    Dir.Transform = LightTransform({-6, 6, 0}, {1, -1.5f, 0.5f});
                                  }}),
    [](const testing::TestParamInfo<TShadowChange>& Info) { return Info.param.Name; });

TEST_F(PassesTest, ADeviceLostAndResetBetweenPassesGivesTheSameFrameAgain) {
  TLightPoint* point = AddPoint({-3, 3, 0}, 6, 8);
  AddSpot({3, 3, 2}, {0, -1, 0}, 60, 90, 6, 8);
  AddDir({-6, 6, 0}, {1, -1, 0}, 3, 4, 15, 20);
  FileFrames();
  const std::vector<std::uint32_t> before = Render();
  ASSERT_NE(At(before, {-3, 0, 4.3f}), kBlack);

  // Mid-frame: the scene targets and the shadow maps are drawn, then the device goes.
  m_Modules.Render->RenderStart();
  m_Renderer->GeometryPass(Scene(), m_Query);
  m_Renderer->OcclusionPass(m_Query);
  m_Renderer->ShadowPass(Scene(), m_Query, m_QueryLight);
  m_Modules.Render->RenderStop();
  Gfx()->SetRenderTargetDefault();
  Gfx()->SetDepthStencilDefault();
  ASSERT_TRUE(LoseAndReset()) << "a default-pool object kept the device from its reset";
  ASSERT_NE(point->DepthRT->Texture(), nullptr) << "the light's depth target was not made again";
  ASSERT_NE(m_Renderer->LightDepthDS()->Surface(), nullptr);

  EXPECT_EQ(Render(), before);
}

}  // namespace
}  // namespace render_test
