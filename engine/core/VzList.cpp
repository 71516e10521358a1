/*
 * Implements the list over a vector of raw pointers: Add, Insert, Delete and Remove only move
 * pointers, and FreeItems is the one place that deletes objects.
 */
#include "engine/core/VzList.h"

#include <algorithm>

int TVzList::Add(TVzClass* Item) {
  m_Items.push_back(Item);
  return Count() - 1;
}

void TVzList::Insert(int Index, TVzClass* Item) { m_Items.insert(m_Items.begin() + Index, Item); }

void TVzList::Delete(int Index) { m_Items.erase(m_Items.begin() + Index); }

int TVzList::Remove(const TVzClass* Item) {
  const int index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

int TVzList::IndexOf(const TVzClass* Item) const {
  const auto it = std::find(m_Items.begin(), m_Items.end(), Item);
  // Compares pointers, not contents; -1 when absent.
  return it == m_Items.end() ? -1 : static_cast<int>(it - m_Items.begin());
}

void TVzList::FreeItems() {
  for (TVzClass* item : m_Items) delete item;
  m_Items.clear();
}
