// The engine's owning object list: a growable list of object pointers that frees what it still
// holds when it is destroyed. Removing an item hands ownership back to the caller.
#pragma once

#include <vector>

#include "engine/core/VzClass.h"

class TVzList : public TVzClass {
 public:
  TVzList() = default;
  ~TVzList() override { FreeItems(); }

  int Count() const { return static_cast<int>(m_Items.size()); }
  TVzClass* operator[](int Index) const { return m_Items[static_cast<std::size_t>(Index)]; }
  TVzClass* Items(int Index) const { return (*this)[Index]; }

  int Add(TVzClass* Item);
  void Insert(int Index, TVzClass* Item);
  // Removes without freeing.
  void Delete(int Index);
  // Removes the first occurrence without freeing; returns its former index or -1.
  int Remove(const TVzClass* Item);
  int IndexOf(const TVzClass* Item) const;
  // Empties the list without freeing; the capacity stays.
  void Clear() { m_Items.clear(); }

  // Frees every item, first to last, then empties the list.
  void FreeItems();

 private:
  std::vector<TVzClass*> m_Items;
};
