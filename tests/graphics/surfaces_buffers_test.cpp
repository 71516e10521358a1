/*
 * Checks the shared buffer and font pool, the vertex and index buffer managers and the shared 2D
 * vertex buffer through their public calls on the SurfacesTest fixture. RequestVB, RequestIB and
 * RequestFont hand back an existing shared object when its properties match and make a new,
 * numbered one otherwise. A matching vertex or index buffer is grown in place when more is asked.
 * Verify keeps or remakes a buffer according to its properties, and Lock and UnLock return the
 * device's result code. Managers requested through RequestModule are released by the fixture's
 * TearDown before the graphics engine goes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/render/VzFont.h"
#include "tests/graphics/surfaces_support.h"

namespace surfaces_test {
namespace {

// Every buffer here takes this usage, so a case differs from the others only where it sets another
// value.
constexpr std::uint32_t kWriteOnly = gpu::buffer_usage::WriteOnly;

using BuffersTest = SurfacesTest;

TEST_F(BuffersTest, SharedBuffersAreFoundByPropertiesAndGrowOnRequest) {
  TVzShared* shared = m_Gfx->Shared();
  ASSERT_NE(shared, nullptr);

  // The first request makes a new buffer, and shared vertex buffers are numbered from 0 in the
  // order they are made.
  TVzVB* vb = shared->RequestVB(24, 100, kWriteOnly, 0x112, gpu::Pool::Default);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->Name(), u"SharedVertexBuffer0");
  // Stride, usage, FVF and pool all match, so the same object comes back, raised to 500 vertices:
  // 24 × 500 = 12000 bytes.
  EXPECT_EQ(shared->RequestVB(24, 500, kWriteOnly, 0x112, gpu::Pool::Default), vb);
  EXPECT_EQ(vb->Count(), 500u);
  EXPECT_EQ(vb->VB()->GetLength(), 24u * 500);
  // A smaller request takes the enlarged buffer as it is.
  EXPECT_EQ(shared->RequestVB(24, 50, kWriteOnly, 0x112, gpu::Pool::Default), vb);
  EXPECT_EQ(vb->Count(), 500u);

  // Only the pool differs, so this is a second buffer and takes the next number, 1.
  TVzVB* managed = shared->RequestVB(24, 100, kWriteOnly, 0x112, gpu::Pool::Managed);
  ASSERT_NE(managed, nullptr);
  EXPECT_NE(managed, vb);
  EXPECT_EQ(managed->Name(), u"SharedVertexBuffer1");
  // The lower-case name still finds it, so FindVB matches names regardless of case.
  EXPECT_EQ(shared->VBMgr()->FindVB("sharedvertexbuffer1"), managed);

  // Index buffers have their own numbering, which starts again at 0.
  TVzIB* ib = shared->RequestIB(300, kWriteOnly, gpu::Format::Index16, gpu::Pool::Default);
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(ib->Name(), u"SharedIndexBuffer0");
  EXPECT_EQ(shared->RequestIB(600, kWriteOnly, gpu::Format::Index16, gpu::Pool::Default), ib);
  // 16-bit indices take 2 bytes each: 600 indices give 1200 bytes.
  EXPECT_EQ(ib->IB()->GetLength(), 2u * 600);
  // Another index format counts as another buffer; 32-bit indices take 4 bytes each, so 10 give
  // 40.
  TVzIB* ib32 = shared->RequestIB(10, kWriteOnly, gpu::Format::Index32, gpu::Pool::Default);
  ASSERT_NE(ib32, nullptr);
  EXPECT_EQ(ib32->Name(), u"SharedIndexBuffer1");
  EXPECT_EQ(ib32->IB()->GetLength(), 4u * 10);
}

// Fonts match on the exact face string and size. A lower-case face and a larger size each make a
// new font, so three fonts are counted at the end.
TEST_F(BuffersTest, SharedFontsAreFoundByExactFaceAndSize) {
  TVzShared* shared = m_Gfx->Shared();
  TVzFont* first = shared->RequestFont("Times New Roman", 16);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), u"SharedFont0");
  EXPECT_EQ(shared->RequestFont("Times New Roman", 16), first);
  TVzFont* other = shared->RequestFont("times new roman", 16);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first) << "the face name is compared case-sensitively";
  EXPECT_EQ(other->Name(), u"SharedFont1");
  TVzFont* larger = shared->RequestFont("Times New Roman", 20);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(larger->Name(), u"SharedFont2");
  EXPECT_EQ(shared->FontMgr()->Count(), 3);
}

// Each case starts from a fresh 16-byte, 100-vertex buffer and calls Verify with the case's
// values. The buffer is kept when stride, usage and FVF are equal and the count is not larger, and
// the pool is not compared. A remade buffer takes the asked count, so "larger count" ends at 101
// while "smaller count" keeps 100.
TEST_F(BuffersTest, VertexBufferVerifyKeepsWhatFitsAndRemakesTheRest) {
  struct TCase {
    const char* What;
    std::uint32_t Stride, Count, Usage, FVF;
    gpu::Pool Pool;
    bool Kept;
    std::uint32_t CountAfter;
  };
  const TCase cases[] = {
      {"same", 16, 100, kWriteOnly, 0x42, gpu::Pool::Default, true, 100},
      {"smaller count", 16, 10, kWriteOnly, 0x42, gpu::Pool::Default, true, 100},
      {"other pool", 16, 100, kWriteOnly, 0x42, gpu::Pool::Managed, true, 100},
      {"larger count", 16, 101, kWriteOnly, 0x42, gpu::Pool::Default, false, 101},
      {"other stride", 20, 100, kWriteOnly, 0x42, gpu::Pool::Default, false, 100},
      {"other usage", 16, 100, 0x208, 0x42, gpu::Pool::Default, false, 100},
      {"other FVF", 16, 100, kWriteOnly, 0x142, gpu::Pool::Default, false, 100},
  };
  TVzVBMgr* mgr = RequestModule<TVzVBMgr>();
  ASSERT_NE(mgr, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case makes its own buffer and deletes it at the end of the loop.
    TVzVB* vb = mgr->CreateVertexBuffer("VB", 16, 100, kWriteOnly, 0x42, gpu::Pool::Default);
    ASSERT_NE(vb, nullptr);
    const gpu::VertexBuffer* before = vb->VB();
    void* data = nullptr;
    // The marker in the first four bytes tells a kept buffer from a remade one: a remade buffer
    // must differ in object or in content.
    ASSERT_EQ(vb->Lock(0, 4, data, 0), gpu::Result::Ok);
    std::memcpy(data, "keep", 4);
    ASSERT_EQ(vb->UnLock(), gpu::Result::Ok);

    // Verify reports success whether it keeps the buffer or remakes it.
    EXPECT_TRUE(vb->Verify(c.Stride, c.Count, c.Usage, c.FVF, c.Pool));
    ASSERT_NE(vb->VB(), nullptr);
    EXPECT_EQ(vb->Count(), c.CountAfter);
    // After Verify the length is always stride × count, e.g. 20 × 100 = 2000 bytes for "other
    // stride".
    EXPECT_EQ(vb->VB()->GetLength(), vb->Stride() * vb->Count());
    // A kept buffer is the same object with its content.
    EXPECT_EQ(c.Kept, before == vb->VB() && std::memcmp(vb->VB()->Data(), "keep", 4) == 0);
    delete vb;
  }
}

// Unlike vertex buffers, index buffers are remade when the pool differs. Bytes are count × index
// size: the kept buffer stays at 100 × 2 = 200, and 32-bit indices give 100 × 4 = 400.
TEST_F(BuffersTest, IndexBufferVerifyComparesUsageFormatAndPool) {
  struct TCase {
    const char* What;
    std::uint32_t Count, Usage;
    gpu::Format Format;
    gpu::Pool Pool;
    bool Kept;
    std::uint32_t Bytes;
  };
  const TCase cases[] = {
      {"smaller count", 50, kWriteOnly, gpu::Format::Index16, gpu::Pool::Default, true, 200},
      {"other pool", 100, kWriteOnly, gpu::Format::Index16, gpu::Pool::Managed, false, 200},
      {"32-bit indices", 100, kWriteOnly, gpu::Format::Index32, gpu::Pool::Default, false, 400},
      {"other usage", 100, 0x208, gpu::Format::Index16, gpu::Pool::Default, false, 200},
  };
  TVzIBMgr* mgr = RequestModule<TVzIBMgr>();
  ASSERT_NE(mgr, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TVzIB* ib =
        mgr->CreateIndexBuffer("IB", 100, kWriteOnly, gpu::Format::Index16, gpu::Pool::Default);
    ASSERT_NE(ib, nullptr);
    const gpu::IndexBuffer* before = ib->IB();
    EXPECT_TRUE(ib->Verify(c.Count, c.Usage, c.Format, c.Pool));
    ASSERT_NE(ib->IB(), nullptr);
    EXPECT_EQ(ib->IB()->GetLength(), c.Bytes);
    // Whether kept or remade, the device buffer's format agrees with the wrapper's.
    EXPECT_EQ(ib->IB()->GetFormat(), ib->Format());
    if (c.Kept) {
      EXPECT_EQ(ib->IB(), before);
    }
    delete ib;
  }
}

TEST_F(BuffersTest, LocksReturnTheDeviceResultAndFailedMakingGivesNil) {
  TVzVBMgr* vbs = RequestModule<TVzVBMgr>();
  TVzIBMgr* ibs = RequestModule<TVzIBMgr>();
  ASSERT_TRUE(vbs != nullptr && ibs != nullptr);
  TVzVB* vb = vbs->CreateVertexBuffer("Quad", 16, 10, kWriteOnly, 0, gpu::Pool::Managed);
  ASSERT_NE(vb, nullptr);
  void* data = nullptr;
  // 16 × 10 = 160 bytes, the whole buffer.
  EXPECT_EQ(vb->Lock(0, 160, data, 0), gpu::Result::Ok);
  EXPECT_NE(data, nullptr);
  // A second Lock while the buffer is locked is refused.
  EXPECT_EQ(vb->Lock(0, 16, data, 0), gpu::Result::InvalidCall) << "already locked";
  EXPECT_EQ(vb->UnLock(), gpu::Result::Ok);
  // 150 + 20 = 170 runs past the 160 bytes, so the lock is refused.
  EXPECT_EQ(vb->Lock(150, 20, data, 0), gpu::Result::InvalidCall) << "past the end";
  // Once released, Lock fails and sets the pointer to null, and UnLock fails too.
  vb->Release();
  EXPECT_EQ(vb->Lock(0, 16, data, 0), gpu::Result::InvalidCall);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(vb->UnLock(), gpu::Result::InvalidCall);

  // A zero count gives no buffer, and nothing is registered under the name.
  EXPECT_EQ(vbs->CreateVertexBuffer("Empty", 16, 0, kWriteOnly, 0, gpu::Pool::Default), nullptr);
  EXPECT_EQ(vbs->FindVB("Empty"), nullptr);
  // A depth format is refused as an index format, and the name is left unregistered.
  EXPECT_EQ(ibs->CreateIndexBuffer("Odd", 10, kWriteOnly, gpu::Format::D16, gpu::Pool::Default),
            nullptr);
  EXPECT_EQ(ibs->FindIB("Odd"), nullptr);
  // Stride × count beyond 32 bits is refused, not wrapped into a small buffer.
  EXPECT_EQ(vbs->CreateVertexBuffer("Huge", 0x10000, 0x10001, kWriteOnly, 0, gpu::Pool::Managed),
            nullptr);
}

// The shared 2D buffer starts at 256 vertices of 28 bytes, 7168 bytes in all. Sizes of 256 or
// less, 0 included, keep the same buffer. 1000 grows it, and a later 500 leaves it at 1000.
TEST_F(BuffersTest, SharedVB2DStartsAt256VerticesAndNeverShrinks) {
  TVzSharedVB2D* vb2d = m_Gfx->SharedVB2D();
  ASSERT_NE(vb2d->VB(), nullptr);
  EXPECT_EQ(vb2d->Size(), 256u);
  EXPECT_EQ(vb2d->VB()->GetLength(), 28u * 256);
  EXPECT_EQ(vb2d->VB()->GetUsage(), 0x208u);
  EXPECT_EQ(vb2d->VB()->GetFVF(), 0x144u);
  EXPECT_EQ(vb2d->VB()->GetPool(), gpu::Pool::Default);

  const gpu::VertexBuffer* first = vb2d->VB();
  for (std::uint32_t size : {256u, 100u, 0u}) {
    EXPECT_EQ(vb2d->VerifySize(size), grOk);
    EXPECT_EQ(vb2d->VB(), first) << size;
  }
  EXPECT_EQ(vb2d->VerifySize(1000), grOk);
  EXPECT_EQ(vb2d->Size(), 1000u);
  EXPECT_EQ(vb2d->VB()->GetLength(), 28u * 1000);
  EXPECT_EQ(vb2d->VerifySize(500), grOk);
  EXPECT_EQ(vb2d->Size(), 1000u);

  // SetToDevice binds the buffer to stream 0 and sets its FVF on the device.
  vb2d->SetToDevice();
  EXPECT_EQ(Device().GetFVF(), 0x144u);
  EXPECT_EQ(Device().GetStreamSource(0), vb2d->VB());
}

// The buffer with an FVF is bound first, so that binding the one with FVF 0 afterwards shows
// whether the device's FVF is left alone.
TEST_F(BuffersTest, SetToDeviceBindsStreamFormatAndIndices) {
  TVzShared* shared = m_Gfx->Shared();
  TVzVB* plain = shared->RequestVB(12, 3, kWriteOnly, 0, gpu::Pool::Managed);
  TVzVB* fvf = shared->RequestVB(16, 3, kWriteOnly, 0x42, gpu::Pool::Managed);
  TVzIB* ib = shared->RequestIB(3, kWriteOnly, gpu::Format::Index16, gpu::Pool::Managed);
  ASSERT_TRUE(plain != nullptr && fvf != nullptr && ib != nullptr);

  fvf->SetToDevice();
  EXPECT_EQ(Device().GetStreamSource(0), fvf->VB());
  EXPECT_EQ(Device().GetFVF(), 0x42u);
  // No FVF of its own: the device keeps the one it has.
  plain->SetToDevice();
  EXPECT_EQ(Device().GetStreamSource(0), plain->VB());
  EXPECT_EQ(Device().GetFVF(), 0x42u);
  // Binding an index buffer sets it as the device's indices.
  ib->SetToDevice();
  EXPECT_EQ(Device().GetIndices(), ib->IB());
}

}  // namespace
}  // namespace surfaces_test
