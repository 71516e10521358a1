// The 3D renderer: immediate mode, quads with one and two texture layers, beams, textured shapes
// and a device loss.
#include <functional>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTextureSurface.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzRender3D.h"
#include "tests/common/estimate_bound.h"
#include "tests/render/render3d_support.h"

namespace {

using render3d_test::ExpectClosedAndConsistent;
using render3d_test::ExpectNormalsOutward;
using render3d_test::ExpectWindingFollowsNormals;
using render3d_test::ReadShape;
using render3d_test::Render3DTest;
using render3d_test::TShape;
using TVertex = TVzRender3D::TVertex;

// These are built from ARGB values, so kRed is 0xFFFF0000 here, matching the raw ARGB that PixelAt
// reads.
constexpr TVzColor kWhite = {255, 255, 255, 255};
constexpr TVzColor kRed = TVzColor::FromARGB(0xFFFF0000);
constexpr TVzColor kGreen = TVzColor::FromARGB(0xFF00FF00);
constexpr TVzColor kBlue = TVzColor::FromARGB(0xFF0000FF);
constexpr TVzColor kYellow = TVzColor::FromARGB(0xFFFFFF00);

// Adds the 3D render module and the texture manager to the camera fixture; every test starts on a
// black target.
class Render3DDrawTest : public Render3DTest {
 protected:
  void SetUp() override {
    Render3DTest::SetUp();
    // Stops when the base skipped or failed fatally, so no module is requested on a fixture that
    // is not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Render), grOk);
    ASSERT_EQ(Core()->RequestMod(m_Textures), grOk);
    ClearTarget(0xFF000000);
  }
  // Releases only the modules that were obtained, in the reverse order of the requests.
  void TearDown() override {
    if (m_Render != nullptr) Core()->ReleaseMod(m_Render);
    if (m_Textures != nullptr) Core()->ReleaseMod(m_Textures);
    Render3DTest::TearDown();
  }

  // Reads the vertex buffer's memory as TVertex records. This is the layout written by DrawEnd,
  // DrawQuad and the shape calls, and it is meaningful only up to the last draw's vertex count.
  const TVertex* Vertices() const {
    return reinterpret_cast<const TVertex*>(m_Render->VB().Buffer()->Data());
  }

  // 4 × 4 texels: red, green / blue, yellow quadrants.
  TVzTexture2D* Quadrants() {
    TVzTexture2D* texture = m_Textures->CreateTexture2D("Quadrants", 4, 4, 1, 0,
                                                        gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    EXPECT_NE(texture, nullptr);
    if (texture == nullptr) return nullptr;
    TVzTextureSurface& level = *texture->Surfaces(0);
    EXPECT_EQ(level.Lock(0), grOk);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x)
        level.SetPixel(x, y, y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kYellow));
    }
    EXPECT_EQ(level.UnLock(), grOk);
    return texture;
  }

  TVzRender3D* m_Render = nullptr;
  TVzTextureMgr* m_Textures = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Immediate mode

TEST_F(Render3DDrawTest, BeginWhileDrawingAndEndWhileIdleAreInvalidAndChangeNothing) {
  // Ending with no batch open is refused.
  EXPECT_EQ(m_Render->DrawEnd(), grInvalidCall);
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleList), grOk);
  m_Render->AddPos(1, 2, 3);
  // A second DrawBegin inside a batch is refused, and the open batch keeps its one position.
  EXPECT_EQ(m_Render->DrawBegin(ptLineList), grInvalidCall);
  EXPECT_TRUE(m_Render->Drawing());
  EXPECT_EQ(m_Render->CurPos(), 1u);
  EXPECT_EQ(m_Render->DrawEnd(), grOk);  // too few for a triangle: nothing drawn
  EXPECT_FALSE(m_Render->Drawing());
  // Once the batch has closed, a further end is refused again.
  EXPECT_EQ(m_Render->DrawEnd(), grInvalidCall);
}

TEST_F(Render3DDrawTest, EndWithoutPositionsDrawsNothing) {
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleStrip), grOk);
  EXPECT_EQ(m_Render->DrawEnd(), grOk);
  // The centre stays at the clear colour.
  EXPECT_EQ(PixelAt(kWidth / 2, kHeight / 2), 0xFF000000u);
}

TEST_F(Render3DDrawTest, PositionsAloneDrawAnOpaqueWhiteTriangle) {
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleList), grOk);
  m_Render->AddPos(-1, -1, 0);
  m_Render->AddPos(0, 1, 0);
  m_Render->AddPos(1, -1, 0);
  ASSERT_EQ(m_Render->DrawEnd(), grOk);
  // Five rows below the centre lies inside the triangle, which spans y from −1 up to its apex at
  // 1.
  EXPECT_EQ(PixelAt(kWidth / 2, kHeight / 2 + 5), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(5, 5), 0xFF000000u);
  for (int i = 0; i < 3; ++i) {
    // Without AddCol, AddTex or AddNrm, each vertex gets white, zero coordinates and a zero
    // normal.
    EXPECT_EQ(Vertices()[i].Color, kWhite);
    EXPECT_EQ(Vertices()[i].tu + Vertices()[i].tv, 0.0f);
    EXPECT_EQ(Vertices()[i].nx + Vertices()[i].ny + Vertices()[i].nz, 0.0f);
  }
}

TEST_F(Render3DDrawTest, MissingAttributesAreFilledPerVertex) {
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleList), grOk);
  // There are three positions but only one colour, two coordinates and one normal, so the later
  // vertices lack some attributes.
  for (int i = 0; i < 3; ++i) m_Render->AddPos(static_cast<float>(i), 0, 0);
  m_Render->AddCol(kRed);
  m_Render->AddTex(0.25f, 0.75f);
  m_Render->AddTex(0.5f, 0.5f);
  m_Render->AddNrm(0, 0, -1);
  ASSERT_EQ(m_Render->DrawEnd(), grOk);
  const TVertex* v = Vertices();
  EXPECT_EQ(v[0].Color, kRed);
  // A missing attribute takes its default, not the last value given: vertex 1 is white, not red,
  // and vertex 2 gets u 0.
  EXPECT_EQ(v[1].Color, kWhite);
  EXPECT_EQ(v[1].tu, 0.5f);
  EXPECT_EQ(v[2].tu, 0.0f);
  EXPECT_EQ(v[0].nz, -1.0f);
  EXPECT_EQ(v[1].nz, 0.0f);
}

TEST_F(Render3DDrawTest, IndicesTakeTheBaseVertexIndexAndBeginResetsIt) {
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleList), grOk);
  // AddInd adds the base index current at the call, so 2 is stored as 12, and 3, added after the
  // reset, stays 3.
  m_Render->SetBaseVertexIndex(10);
  m_Render->AddInd(2);
  m_Render->SetBaseVertexIndex(0);
  m_Render->AddInd(3);
  EXPECT_EQ(m_Render->IndArr()[0], 12);
  EXPECT_EQ(m_Render->IndArr()[1], 3);
  // The count argument appends 5 copies.
  m_Render->AddCol(kRed, 5);
  EXPECT_EQ(m_Render->CurCol(), 5u);
  ASSERT_EQ(m_Render->DrawEnd(), grOk);
  // Set between batches. DrawBegin must reset it to 0, along with the index, colour and position
  // counts.
  m_Render->SetBaseVertexIndex(7);
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleList), grOk);
  EXPECT_EQ(m_Render->BaseVertexIndex(), 0u);
  EXPECT_EQ(m_Render->CurInd() + m_Render->CurCol() + m_Render->CurPos(), 0u);
  ASSERT_EQ(m_Render->DrawEnd(), grOk);
}

TEST_F(Render3DDrawTest, IndexedImmediateQuadFillsItsSquare) {
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleList), grOk);
  // Many vertices first, so that the arrays double several times; the quad uses the last four.
  for (int i = 0; i < 96; ++i) {
    m_Render->AddPos(9, 9, 9);
    m_Render->AddCol(kWhite);
  }
  const TVzVec3 corners[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  for (const TVzVec3& c : corners) m_Render->AddPos(c);
  // One call colours all four corners green.
  m_Render->AddCol(kGreen, 4);
  // Through the base index, indices 0 … 3 name vertices 96 … 99, which are the corners.
  m_Render->SetBaseVertexIndex(96);
  // These are two triangles over the top-left, top-right, bottom-left and bottom-right corners.
  for (TVzIndex i : {0, 1, 2, 2, 1, 3}) m_Render->AddInd(i);
  ASSERT_EQ(m_Render->DrawEnd(), grOk);
  // The position count stays at 100 after DrawEnd; only DrawBegin clears it.
  EXPECT_EQ(m_Render->CurPos(), 100u);
  // 20 pixels off the centre lies inside the quad: the textured quad test finds world ±0.5 already
  // 29 pixels out.
  EXPECT_EQ(PixelAt(kWidth / 2 - 20, kHeight / 2 - 20), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(kWidth / 2 + 20, kHeight / 2 + 20), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(5, 5), 0xFF000000u);
}

// ---------------------------------------------------------------------------------------------
// Quads and beams

TEST_F(Render3DDrawTest, TexturedQuadShowsItsTextureOrItsRectangle) {
  TVzTexture2D* texture = Quadrants();
  ASSERT_NE(texture, nullptr);
  // The whole texture maps onto the quad, whose corners are given top-left, top-right,
  // bottom-left, bottom-right.
  ASSERT_EQ(m_Render->DrawQuad({-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, kWhite, texture),
            grOk);
  // World (±0.5, ±0.5) at the fixture's camera.
  EXPECT_EQ(PixelAt(131, 91), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(189, 91), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(131, 149), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(189, 149), 0xFFFFFF00u);

  // u 0.5 … 1 and v 0 … 0.5 select the green quadrant, which is stretched over the whole quad.
  const TVzRect greenPart = {0.5f, 0.0f, 1.0f, 0.5f};
  ASSERT_EQ(m_Render->DrawQuad({-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, kWhite, texture,
                               &greenPart),
            grOk);
  for (auto [x, y] : {std::pair{131, 91}, {189, 91}, {131, 149}, {189, 149}}) {
    EXPECT_EQ(PixelAt(x, y), 0xFF00FF00u) << x << ", " << y;
  }
  // Unbinds the texture so it does not stay on stage 0 after the test.
  Device().SetTexture(0, nullptr);
}

TEST_F(Render3DDrawTest, QuadCoordinatesDefaultToTheDrawRectangleOrTheUnitSquare) {
  ASSERT_EQ(m_Render->DrawQuad({0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, kWhite), grOk);
  const TVertex* v = Vertices();
  // Without a texture, the corners get the unit square in vertex order.
  EXPECT_EQ(std::tuple(v[0].tu, v[0].tv, v[3].tu, v[3].tv), std::tuple(0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_EQ(std::tuple(v[1].tu, v[1].tv, v[2].tu, v[2].tv), std::tuple(1.0f, 0.0f, 0.0f, 1.0f));

  TVzTexture2D* texture = Quadrants();
  ASSERT_NE(texture, nullptr);
  *texture->DrawRect() = {0.25f, 0.125f, 0.75f, 0.5f};
  // With a texture, the corners take its DrawRect.
  ASSERT_EQ(m_Render->DrawQuad({0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, kWhite, texture), grOk);
  // v still points at the buffer's start; the check relies on the second quad being written there
  // as well.
  EXPECT_EQ(std::tuple(v[0].tu, v[0].tv, v[3].tu, v[3].tv), std::tuple(0.25f, 0.125f, 0.75f, 0.5f));
  Device().SetTexture(0, nullptr);
}

TEST_F(Render3DDrawTest, TwoLayerQuadTakesEachLayersRectangle) {
  EXPECT_EQ(m_Render->VB2().Buffer(), nullptr) << "made on first use";
  TVzTexture2D* texture = Quadrants();
  ASSERT_NE(texture, nullptr);
  const TVzRect second = {0.5f, 0.5f, 1.0f, 1.0f};
  // The first layer's rectangle is null and takes the whole texture; the second layer's rectangle
  // is the bottom-right quarter.
  ASSERT_EQ(m_Render->DrawQuad2({-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, kWhite, texture,
                                nullptr, nullptr, &second),
            grOk);
  ASSERT_NE(m_Render->VB2().Buffer(), nullptr);
  const auto* v = reinterpret_cast<const TVzRender3D::TVertex2*>(m_Render->VB2().Buffer()->Data());
  // Top-right corner: (1, 0) in layer 0 and (1, 0.5) in layer 1, the right end of the second
  // rectangle's top edge.
  EXPECT_EQ(std::tuple(v[1].tu0, v[1].tv0, v[1].tu1, v[1].tv1), std::tuple(1.0f, 0.0f, 1.0f, 0.5f));
  EXPECT_EQ(std::tuple(v[2].tu0, v[2].tv0, v[2].tu1, v[2].tv1), std::tuple(0.0f, 1.0f, 0.5f, 1.0f));
  // Layer 0's texture is bound at stage 0.
  EXPECT_EQ(Device().GetTexture(0), texture->Texture());
  EXPECT_EQ(PixelAt(131, 91), 0xFFFF0000u);  // stage 1 is disabled by default
  Device().SetTexture(0, nullptr);
}

TEST_F(Render3DDrawTest, BeamTurnsTowardsTheCamera) {
  // The camera moves off the axis to (3, 0, −4), so the beam has to turn to face it.
  LookFrom({3.0f, 0.0f, -4.0f}, {0.0f, 0.0f, 0.0f});
  // The two widths, 0.25 and 0.5, give sides of 0.5 and 1.0 between vertices 0 and 1 and between 2
  // and 3.
  ASSERT_EQ(m_Render->DrawAxisRect({0, -1, 0}, {0, 1, 0}, 0.25f, 0.5f, kRed), grOk);
  const TVertex* v = Vertices();
  const TVzVec3 eye = {3.0f, 0.0f, -4.0f};
  // Width 2 × Rad across the axis, at right angles to the direction of the camera; the side is
  // normalised through one estimate.
  const TVzVec3 across0 = render3d_test::Sub({v[1].x, v[1].y, v[1].z}, {v[0].x, v[0].y, v[0].z});
  const TVzVec3 across1 = render3d_test::Sub({v[3].x, v[3].y, v[3].z}, {v[2].x, v[2].y, v[2].z});
  EXPECT_NEAR(VzVec3Length(across0), 0.5f, EstimateTol(0.5));
  EXPECT_NEAR(VzVec3Length(across1), 1.0f, EstimateTol(1.0));
  // The axis passes through the origin, so eye is also the direction to the camera, and a zero dot
  // product puts the side at right angles to it.
  EXPECT_NEAR(VzVec3Dot(across0, eye), 0.0f, 1e-3f);
  // A zero y keeps the side at right angles to the vertical axis.
  EXPECT_NEAR(across0.y, 0.0f, 1e-6f);
  const TVzVec3 normal = {v[0].nx, v[0].ny, v[0].nz};
  // The eye is 5 from the origin, so a dot product above 4.9 means a unit normal within about 11
  // degrees of pointing at the camera.
  EXPECT_GT(VzVec3Dot(normal, eye), 4.9f) << "faces the camera";
  EXPECT_EQ(PixelAt(kWidth / 2, kHeight / 2), 0xFFFF0000u) << "and is not culled";
}

// ---------------------------------------------------------------------------------------------
// Textured shapes

struct TTexturedCase {
  const char* Name;
  // Draws one shape with the given texture; the render is passed in because the table is built
  // before any fixture exists.
  std::function<TVzResult(TVzRender3D&, const TVzTexture2DBase*)> Draw;
  // The expected CurV; CurI must hold three indices per triangle.
  std::uint32_t Vertices;
  std::uint32_t Triangles;
};

const TTexturedCase kTextured[] = {
    {"box", [](TVzRender3D& R, auto* T) { return R.DrawBox(-1, -1, -1, 2, 2, 2, kWhite, T); }, 24,
     12},
    {"sphere 32x32",
     [](TVzRender3D& R, auto* T) { return R.DrawSphere(0, 0, 0, 1, kWhite, T, 32, 32); }, 1056,
     1984},
    {"cylinder of 16",
     [](TVzRender3D& R, auto* T) { return R.DrawCylinder(0, -1, 0, 2, 1, kWhite, T, 16); }, 68, 64},
    {"capsule 4x16",
     [](TVzRender3D& R, auto* T) { return R.DrawCapsule(0, 0, 0, 1, 0.5f, kWhite, T, 4, 16); }, 170,
     288},
    {"torus 8x16",
     [](TVzRender3D& R, auto* T) { return R.DrawTorus(0, 0, 0, 1, 2, kWhite, T, 8, 16); }, 153,
     256},
};

TEST_F(Render3DDrawTest, TexturedShapesAreClosedAndWrapTheDrawRectangleOnce) {
  TVzTexture2D* texture = Quadrants();
  ASSERT_NE(texture, nullptr);
  *texture->DrawRect() = {0.0f, 0.0f, 0.5f, 0.25f};
  for (const TTexturedCase& c : kTextured) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(c.Draw(*m_Render, texture), grOk);
    EXPECT_EQ(m_Render->CurV(), c.Vertices);
    EXPECT_EQ(m_Render->CurI(), c.Triangles * 3);
    const TShape shape = ReadShape(m_Render->VB(), sizeof(TVertex), m_Render->CurV(),
                                   m_Render->IB(), m_Render->CurI());
    // Every index must name one of this shape's vertices.
    for (std::uint16_t index : shape.Indices) ASSERT_LT(index, c.Vertices);
    ExpectClosedAndConsistent(shape);
    ExpectWindingFollowsNormals(shape);
    // Bounds start inverted, so the first vertex sets all four.
    float minU = 1, maxU = 0, minV = 1, maxV = 0;
    for (std::uint32_t i = 0; i < m_Render->CurV(); ++i) {
      minU = std::min(minU, Vertices()[i].tu);
      maxU = std::max(maxU, Vertices()[i].tu);
      minV = std::min(minV, Vertices()[i].tv);
      maxV = std::max(maxV, Vertices()[i].tv);
    }
    // The coordinates span exactly the DrawRect, 0 … 0.5 by 0 … 0.25, so the rectangle is covered
    // once and never exceeded.
    EXPECT_EQ(std::tuple(minU, minV, maxU, maxV), std::tuple(0.0f, 0.0f, 0.5f, 0.25f));
    // A textured shape with a null texture fails with grFail.
    EXPECT_EQ(m_Render->DrawBox(0, 0, 0, 1, 1, 1, kWhite, nullptr), grFail) << "needs a texture";
  }
  EXPECT_EQ(Device().GetTexture(0), nullptr) << "textured shapes bind nothing";
}

TEST_F(Render3DDrawTest, TexturedSphereNormalsPointOutward) {
  TVzTexture2D* texture = Quadrants();
  ASSERT_NE(texture, nullptr);
  // The centre (1, 2, 3) is off the origin, so the normals are checked about that centre.
  ASSERT_EQ(m_Render->DrawSphere(1, 2, 3, 2, kWhite, texture, 9, 12), grOk);
  ExpectNormalsOutward(ReadShape(m_Render->VB(), sizeof(TVertex), m_Render->CurV(), m_Render->IB(),
                                 m_Render->CurI()),
                       {1, 2, 3});
  // With 1 in place of 9 as the first count, the sphere is refused.
  EXPECT_EQ(m_Render->DrawSphere(0, 0, 0, 1, kWhite, texture, 1, 12), grFail);
  // A refused draw leaves no vertices counted.
  EXPECT_EQ(m_Render->CurV(), 0u);
}

TEST_F(Render3DDrawTest, EveryBufferComesBackAfterADeviceLossAndReset) {
  TVzTexture2D* texture = Quadrants();
  ASSERT_NE(texture, nullptr);
  // A 32 × 32 sphere grows VB to 1056 vertices.
  ASSERT_EQ(m_Render->DrawSphere(0, 0, 0, 1, kWhite, texture, 32, 32), grOk);
  // A two-layer quad without textures is enough to create VB2.
  ASSERT_EQ(m_Render->DrawQuad2({0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, kWhite, nullptr,
                                nullptr, nullptr, nullptr),
            grOk);
  ASSERT_TRUE(LoseAndReset());
  ASSERT_NE(m_Render->VB().Buffer(), nullptr);
  ASSERT_NE(m_Render->VB2().Buffer(), nullptr);
  ASSERT_NE(m_Render->IB().Buffer(), nullptr);
  // The recreated buffer keeps the 1056-vertex size it had grown to before the loss.
  EXPECT_EQ(m_Render->VB().Size(), 1056u);
  // Cleared, so the blue below can only come from the draw through the recreated buffers.
  ClearTarget(0xFF000000);
  ASSERT_EQ(m_Render->DrawBegin(ptTriangleStrip), grOk);
  for (const TVzVec3& c : {TVzVec3{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}})
    m_Render->AddPos(c);
  m_Render->AddCol(kBlue, 4);
  ASSERT_EQ(m_Render->DrawEnd(), grOk);
  EXPECT_EQ(PixelAt(kWidth / 2, kHeight / 2), 0xFF0000FFu);
  // A second loss and reset, after the buffers have been used again, must also succeed.
  EXPECT_TRUE(LoseAndReset());
}

}  // namespace
