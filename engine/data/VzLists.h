// The engine's small containers. The two records are embedded by value in their owners and exist
// so that per-frame work allocates nothing: they grow in steps of 32 slots, never shrink by
// themselves and keep their capacity across Clear. No operation checks indices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VzClass.h"

// Entries sorted by an integer rank; among equal ranks the most recently added comes first.
class TVzSortedList : public TVzClass {
 public:
  TVzSortedList() = default;
  ~TVzSortedList() override;

  void Add(void* Item, std::int32_t Order);
  void* Items(std::int32_t Index) const { return m_List[static_cast<std::size_t>(Index)]->Item; }
  std::int32_t Count() const { return static_cast<std::int32_t>(m_List.size()); }
  // Frees the entry records, never the items.
  void Clear();

 private:
  struct TEntry {
    void* Item;
    std::int32_t Order;
  };
  std::vector<std::unique_ptr<TEntry>> m_List;
};

// Growable array of borrowed pointers. Slots 0 .. m_ItemCount - 1 are in use.
struct TVzQuickList {
  std::vector<void*> m_Items;  // its length is the capacity
  std::int32_t m_ItemCount = 0;

  void SetCapacity(std::int32_t Size);
  std::int32_t Capacity() const { return static_cast<std::int32_t>(m_Items.size()); }
  std::int32_t Count() const { return m_ItemCount; }

  std::int32_t Add(void* Item);
  // An index at or past the end appends and returns the count.
  std::int32_t Insert(std::int32_t Index, void* Item);
  void Delete(std::int32_t Index);
  // Removes the first occurrence only; absence is no error.
  void Remove(void* Item);
  void Clear() { m_ItemCount = 0; }
  void* Items(std::int32_t Index) const { return m_Items[static_cast<std::size_t>(Index)]; }
};

struct TVzQuickSortListItem {
  void* Data;
  float Order;
};

// Growable array of borrowed pointers kept in ascending Order when only Add is used; among equal
// orders the most recently added comes first. Cleared and refilled every frame by its users.
struct TVzQuickSortList {
  std::vector<TVzQuickSortListItem> m_Items;  // its length is the capacity
  std::int32_t m_ItemCount = 0;

  void SetCapacity(std::int32_t Size);
  std::int32_t Capacity() const { return static_cast<std::int32_t>(m_Items.size()); }
  std::int32_t Count() const { return m_ItemCount; }

  std::int32_t Add(void* Data, float Order);
  std::int32_t AddUnsorted(void* Data);
  void Clear() { m_ItemCount = 0; }
  void* Items(std::int32_t Index) const { return m_Items[static_cast<std::size_t>(Index)].Data; }
};
