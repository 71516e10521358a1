// Collision calls allocate nothing once the scene's scratch lists have grown: this program's
// operator new counts the requests a thread makes while it asks to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "tests/scene/collide/collide_support.h"

namespace {
thread_local bool t_CountNew = false;
thread_local std::size_t t_NewCount = 0;
}  // namespace

void* operator new(std::size_t Size) {
  if (t_CountNew) ++t_NewCount;
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // this operator new is malloc
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
#pragma GCC diagnostic pop

namespace {

using collide_test::CollideTest;
using collide_test::HeightField;
using collide_test::Waves;

// Requests of this thread while it lives.
class TNewCounter {
 public:
  TNewCounter() {
    t_NewCount = 0;
    t_CountNew = true;
  }
  ~TNewCounter() { t_CountNew = false; }
  TNewCounter(const TNewCounter&) = delete;
  TNewCounter& operator=(const TNewCounter&) = delete;
  std::size_t Count() const { return t_NewCount; }
};

TEST_F(CollideTest, CollisionCallsAllocateNothing) {
  std::vector<TVzVec3> positions;
  std::vector<std::uint16_t> faces;
  HeightField(40, Waves, positions, faces);
  TVzSGGeom* field = Solid(AddGeom(positions, faces));
  field->SetOcTree(true);
  SolidFloor(-10, -10, 50, 50, -3);
  SolidWall(-5, 20);
  std::vector<TVzSGChar*> characters;
  for (int c = 0; c < 5; ++c) characters.push_back(CharAt({5.0f + 6 * c, 3, 10}));
  BuildOcTree();
  const auto oneRound = [&](int Round) {
    for (std::size_t c = 0; c < characters.size(); ++c)
      characters[c]->Vel = {0.2f * static_cast<float>(c % 2 ? 1 : -1), -0.05f, 0.1f};
    Scene().Update(Query());
    TVzSphere sphere = {{-4.5f, 0, 10}, 1};
    Scene().CollideSphere(sphere, Query());
    const TVzRay ray = {{static_cast<float>(Round % 40), 10, 7}, {0.1f, -1, 0.2f}};
    Scene().CollideRay(ray, nullptr, nullptr, nullptr, nullptr, nullptr);
    Scene().CollideRay(ray, Query(), 20, nullptr, nullptr, nullptr, nullptr, nullptr);
    field->IntersectRay(ray);
  };
  for (int round = 0; round < 20; ++round) oneRound(round);  // the scratch lists grow
  TNewCounter counter;
  for (int round = 0; round < 100; ++round) oneRound(round);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
