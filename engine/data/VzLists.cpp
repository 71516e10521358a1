/*
 * TVzSortedList keeps one heap-allocated entry per item in a vector sorted by rank. The two quick
 * lists use the vector's length as their capacity and keep a separate count of used slots. The
 * quick lists grow by kGrowStep only when full and shift slots with memmove, which suits their
 * trivially copyable slots of raw pointers and pointer/float records. Both sorted adds share one
 * lower-bound search, so a new entry lands before any equal ones.
 */
#include "engine/data/VzLists.h"

#include <algorithm>
#include <cstring>

namespace {

// For example, Add on a full list of capacity 32 resizes it to 64.
constexpr std::size_t kGrowStep = 32;

// Resizes to exactly Size slots, allocating no more than that.
template <class T>
void ResizeExactly(std::vector<T>& Slots, std::size_t Size) {
  if (Size < Slots.size()) {
    Slots.resize(Size);
    Slots.shrink_to_fit();
  } else {
    Slots.reserve(Size);
    Slots.resize(Size);
  }
}

template <class T>
void GrowWhenFull(std::vector<T>& Slots, std::int32_t Count) {
  // Growth happens only when every slot is in use; an empty list with no capacity gets 32 slots.
  if (static_cast<std::size_t>(Count) >= Slots.size())
    ResizeExactly(Slots, Slots.size() + kGrowStep);
}

// Opens a hole at Index by moving slots Index .. Count - 1 up by one; capacity must suffice.
template <class T>
void OpenSlot(std::vector<T>& Slots, std::int32_t Index, std::int32_t Count) {
  T* base = Slots.data();
  // memmove is used because source and destination overlap; at Index == Count nothing moves.
  // GrowWhenFull runs first in every caller, which guarantees that the slot past Count exists.
  std::memmove(base + Index + 1, base + Index, static_cast<std::size_t>(Count - Index) * sizeof(T));
}

// Lower bound: the first index whose order is not below Order, so a new equal order goes first.
template <class Slot, class OrderOf, class Key>
std::int32_t InsertionIndex(const Slot* Slots, std::int32_t Count, Key Order, OrderOf orderOf) {
  std::int32_t lo = 0;
  std::int32_t hi = Count - 1;
  while (hi >= lo) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    // True means the slot is at or above Order, so the search goes left. For orders 1, 3, 3, 5 and
    // a new 3, this returns index 1, before both existing 3s.
    if (orderOf(Slots[mid], Order))
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

// --- TVzSortedList ---

TVzSortedList::~TVzSortedList() { Clear(); }

void TVzSortedList::Add(void* Item, std::int32_t Order) {
  // Compared directly rather than by the sign of a difference, which would wrap for far-apart
  // ranks and break the order.
  const std::int32_t at = InsertionIndex(
      m_List.data(), Count(), Order,
      [](const std::unique_ptr<TEntry>& e, std::int32_t order) { return e->Order >= order; });
  m_List.insert(m_List.begin() + at, std::make_unique<TEntry>(TEntry{Item, Order}));
}

void TVzSortedList::Clear() { m_List.clear(); }

// --- TVzQuickList ---

void TVzQuickList::SetCapacity(std::int32_t Size) {
  ResizeExactly(m_Items, static_cast<std::size_t>(std::max<std::int32_t>(Size, 0)));
  // Shrinking the capacity below the count also truncates the count.
  m_ItemCount = std::min(m_ItemCount, Capacity());
}

std::int32_t TVzQuickList::Add(void* Item) {
  GrowWhenFull(m_Items, m_ItemCount);
  m_Items[static_cast<std::size_t>(m_ItemCount)] = Item;
  return m_ItemCount++;
}

std::int32_t TVzQuickList::Insert(std::int32_t Index, void* Item) {
  GrowWhenFull(m_Items, m_ItemCount);
  // Only indices past the end are clamped; a negative index is used as given.
  const std::int32_t at = Index < m_ItemCount ? Index : m_ItemCount;
  OpenSlot(m_Items, at, m_ItemCount);
  m_Items[static_cast<std::size_t>(at)] = Item;
  ++m_ItemCount;
  return at;
}

void TVzQuickList::Delete(std::int32_t Index) {
  void** base = m_Items.data();
  // Later slots move down by one. The capacity stays, and the vacated last slot keeps a stale
  // copy.
  std::memmove(base + Index, base + Index + 1,
               static_cast<std::size_t>(m_ItemCount - Index - 1) * sizeof(void*));
  --m_ItemCount;
}

void TVzQuickList::Remove(void* Item) {
  for (std::int32_t i = 0; i < m_ItemCount; ++i) {
    if (m_Items[static_cast<std::size_t>(i)] == Item) {
      Delete(i);
      return;
    }
  }
}

// --- TVzQuickSortList ---

void TVzQuickSortList::SetCapacity(std::int32_t Size) {
  ResizeExactly(m_Items, static_cast<std::size_t>(std::max<std::int32_t>(Size, 0)));
  m_ItemCount = std::min(m_ItemCount, Capacity());
}

std::int32_t TVzQuickSortList::Add(void* Data, float Order) {
  GrowWhenFull(m_Items, m_ItemCount);
  const std::int32_t at = InsertionIndex(
      m_Items.data(), m_ItemCount, Order,
      [](const TVzQuickSortListItem& item, float order) { return item.Order - order >= 0.0f; });
  OpenSlot(m_Items, at, m_ItemCount);
  m_Items[static_cast<std::size_t>(at)] = {Data, Order};
  ++m_ItemCount;
  return at;
}

std::int32_t TVzQuickSortList::AddUnsorted(void* Data) {
  GrowWhenFull(m_Items, m_ItemCount);
  // The slot is stored with order 0, so later Add calls search as if it had that order.
  m_Items[static_cast<std::size_t>(m_ItemCount)] = {Data, 0.0f};
  return m_ItemCount++;
}
