/*
 * Tests for three pointer lists. TVzQuickList grows in 32-slot steps and supports Insert, Remove,
 * Delete and Clear without giving up capacity. TVzQuickSortList keeps items ascending by a float
 * order and puts a new item before equal orders. TVzSortedList does the same with int orders. Each
 * test builds a fresh list and compares its whole contents through ItemsOf, using addresses inside
 * g_Cells as distinct item pointers.
 */
#include "engine/data/VzLists.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Reads only the first m_ItemCount slots through Items, so spare capacity never reaches the
// comparison.
std::vector<void*> ItemsOf(const TVzQuickList& list) {
  std::vector<void*> items;
  for (std::int32_t i = 0; i < list.m_ItemCount; ++i) items.push_back(list.Items(i));
  return items;
}

// Gives eight distinct, stable addresses to store; Cell(i) needs i in 0..7, which is why the loops
// pass i % 8.
std::array<int, 8> g_Cells{};
void* Cell(int i) { return &g_Cells[static_cast<std::size_t>(i)]; }

TEST(QuickList, GrowsByThirtyTwoSlotsFromEmpty) {
  TVzQuickList list;
  EXPECT_EQ(list.Capacity(), 0);
  // Add returns the new item's index, which is the count before adding; 32 adds exactly fill the
  // first 32-slot block.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(list.Add(Cell(i % 8)), i);
  EXPECT_EQ(list.Capacity(), 32);
  // The 33rd add finds 32 of 32 slots used, so capacity grows by one step from 32 to 64 and the
  // item lands at index 32.
  EXPECT_EQ(list.Add(Cell(0)), 32);
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.m_Items.capacity(), 64u) << "growth allocates exactly the new slots";
}

TEST(QuickList, SetCapacityIsExactAndKeepsLeadingSlots) {
  TVzQuickList list;
  list.SetCapacity(32);
  list.Add(Cell(1));
  list.Add(Cell(2));
  // 40 is not a multiple of 32, so this shows SetCapacity takes the value as given rather than
  // rounding it up.
  list.SetCapacity(40);
  EXPECT_EQ(list.Capacity(), 40);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(1), Cell(2)}));
}

TEST(QuickList, InsertAtOrPastTheEndAppendsAndReturnsTheCount) {
  struct TCase {
    std::int32_t Index;
    std::int32_t Expected;
    std::vector<void*> After;
  };
  // Each case inserts Cell(7) into [0, 1, 2]; index 100 lies past the count of 3, so it appends
  // and returns 3, not 100.
  const TCase cases[] = {
      {0, 0, {Cell(7), Cell(0), Cell(1), Cell(2)}},
      {1, 1, {Cell(0), Cell(7), Cell(1), Cell(2)}},
      {3, 3, {Cell(0), Cell(1), Cell(2), Cell(7)}},
      {100, 3, {Cell(0), Cell(1), Cell(2), Cell(7)}},
  };
  for (const TCase& c : cases) {
    TVzQuickList list;
    for (int i = 0; i < 3; ++i) list.Add(Cell(i));
    EXPECT_EQ(list.Insert(c.Index, Cell(7)), c.Expected) << "index " << c.Index;
    EXPECT_EQ(ItemsOf(list), c.After) << "index " << c.Index;
  }
}

TEST(QuickList, InsertIntoAFullListGrows) {
  TVzQuickList list;
  // 32 adds leave the list exactly full, so Insert must grow before shifting; Items(32) holding
  // Cell(1) shows the last item moved up.
  for (int i = 0; i < 32; ++i) list.Add(Cell(1));
  EXPECT_EQ(list.Insert(0, Cell(2)), 0);
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.m_ItemCount, 33);
  EXPECT_EQ(list.Items(0), Cell(2));
  EXPECT_EQ(list.Items(32), Cell(1));
}

TEST(QuickList, RemoveTakesOnlyTheFirstOccurrence) {
  TVzQuickList list;
  for (int i : {0, 1, 2, 1}) list.Add(Cell(i));
  // A pointer that is not in the list leaves it unchanged.
  list.Remove(Cell(5));
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(0), Cell(1), Cell(2), Cell(1)}));
  // Only the Cell(1) at index 1 goes; the later duplicate moves from index 3 to index 2.
  list.Remove(Cell(1));
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(0), Cell(2), Cell(1)}));
}

TEST(QuickList, DeleteMovesTheTailDownAndKeepsCapacity) {
  TVzQuickList list;
  for (int i = 0; i < 4; ++i) list.Add(Cell(i));
  // Deleting the last index shifts nothing; Delete(0) then moves both remaining items down one
  // slot.
  list.Delete(3);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(0), Cell(1), Cell(2)}));
  list.Delete(0);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(1), Cell(2)}));
  EXPECT_EQ(list.Capacity(), 32);
}

TEST(QuickList, ClearKeepsCapacityAndRestartsAtZero) {
  TVzQuickList list;
  for (int i = 0; i < 40; ++i) list.Add(Cell(0));
  // Keeping the buffer address lets the final check prove that Clear freed nothing and the later
  // Add reused it.
  const void* slots = list.m_Items.data();
  list.Clear();
  EXPECT_EQ(list.m_ItemCount, 0);
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.Add(Cell(3)), 0);
  EXPECT_EQ(list.m_Items.data(), slots) << "refilling within capacity reallocates nothing";
}

std::vector<void*> ItemsOf(const TVzQuickSortList& list) {
  std::vector<void*> items;
  for (std::int32_t i = 0; i < list.m_ItemCount; ++i) items.push_back(list.Items(i));
  return items;
}

// Add(Cell(0), 5) goes to 0, Add(Cell(1), 3) goes to 0 in front of it, and Add(Cell(2), 5) goes to
// 1, ahead of the older 5.
TEST(QuickSortList, EqualOrdersPutTheNewestFirst) {
  TVzQuickSortList list;
  EXPECT_EQ(list.Add(Cell(0), 5.0f), 0);
  EXPECT_EQ(list.Add(Cell(1), 3.0f), 0);
  EXPECT_EQ(list.Add(Cell(2), 5.0f), 1);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(1), Cell(2), Cell(0)}));
}

TEST(QuickSortList, KeepsAscendingOrderAcrossGrowth) {
  TVzQuickSortList list;
  for (int i = 0; i < 100; ++i) {
    // 37 and 101 share no factor, so i from 0 to 99 gives 100 distinct orders from -50 to 50 in
    // scrambled sequence.
    const float order = static_cast<float>((i * 37) % 101) - 50.0f;
    list.Add(Cell(i % 8), order);
  }
  ASSERT_EQ(list.m_ItemCount, 100);
  // 100 items need four 32-slot growth steps: 32, 64, 96, 128.
  EXPECT_EQ(list.Capacity(), 128);
  for (int i = 1; i < 100; ++i) EXPECT_LE(list.m_Items[i - 1].Order, list.m_Items[i].Order);
}

TEST(QuickSortList, AddUnsortedAppendsWithOrderZero) {
  TVzQuickSortList list;
  list.Add(Cell(0), 9.0f);
  // The item goes at the end with order 0 although 9 sits before it, so the list is no longer
  // ascending.
  EXPECT_EQ(list.AddUnsorted(Cell(1)), 1);
  EXPECT_EQ(list.m_Items[1].Order, 0.0f);
  EXPECT_EQ(list.Items(1), Cell(1));
}

TEST(QuickSortList, ClearKeepsCapacity) {
  TVzQuickSortList list;
  list.SetCapacity(32);
  // 33 unsorted adds push capacity from 32 to 64, which Clear keeps while a sorted Add starts
  // again at index 0.
  for (int i = 0; i < 33; ++i) list.AddUnsorted(Cell(0));
  list.Clear();
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.Add(Cell(1), 1.0f), 0);
}

std::vector<void*> ItemsOf(const TVzSortedList& list) {
  std::vector<void*> items;
  for (std::int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

TEST(SortedList, EqualOrdersPutTheNewestFirst) {
  TVzSortedList list;
  list.Add(Cell(0), 5);
  list.Add(Cell(1), 3);
  list.Add(Cell(2), 5);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(1), Cell(2), Cell(0)}));
}

TEST(SortedList, ExtremeOrdersStaySorted) {
  // A comparison by the sign of the wrapped difference would misplace these.
  TVzSortedList list;
  // Expected order is plain numeric ascending (INT32_MIN, -1, 0, INT32_MAX), whatever the
  // insertion sequence.
  list.Add(Cell(0), INT32_MAX);
  list.Add(Cell(1), -1);
  list.Add(Cell(2), INT32_MIN);
  list.Add(Cell(3), 0);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Cell(2), Cell(1), Cell(3), Cell(0)}));
}

TEST(SortedList, ClearAndDestructionLeaveTheItemsAlone) {
  // The items live on the stack: freeing one would be caught by the sanitizer runs.
  int a = 1, b = 2;
  {
    TVzSortedList list;
    list.Add(&a, 1);
    list.Add(&b, 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Adding again after Clear means the list still holds an item when it is destroyed, so the
    // destructor is also checked with content present.
    list.Add(&a, 1);
  }
  EXPECT_EQ(a + b, 3);
}

}  // namespace
