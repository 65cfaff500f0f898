// Small walks over the model's pointer lists, shared by its modules.
// Objects are found by identity or by object id; a list that owns its
// elements deletes them with KestDeleteAll.
#pragma once

#include <cstdint>

#include "ptr-array.h"

template <typename T, typename OP>
void KestForEach(const PtrArray_TC<T>& list, OP op) {
  for (long i = 0; i < static_cast<long>(list.NumEntries()); ++i) op(list[i]);
}

template <typename T>
void KestDeleteAll(PtrArray_TC<T>& list) {
  for (long i = 0; i < static_cast<long>(list.NumEntries()); ++i) delete list[i];
  list.RemoveAll();
}

// Index of the entry, or -1.
template <typename T>
long KestIndexOf(const PtrArray_TC<T>& list, const T* item) {
  for (long i = 0; i < static_cast<long>(list.NumEntries()); ++i) {
    if (list[i] == item) return i;
  }
  return -1;
}

// Index of the first entry with that object id, or -1.
template <typename T>
long KestIndexById(const PtrArray_TC<T>& list, uint32_t objectId) {
  for (long i = 0; i < static_cast<long>(list.NumEntries()); ++i) {
    if (list[i]->ObjectId() == objectId) return i;
  }
  return -1;
}

// Removes every entry with that object id.
template <typename T>
void KestRemoveById(PtrArray_TC<T>& list, uint32_t objectId) {
  for (long i = static_cast<long>(list.NumEntries()) - 1; i >= 0; --i) {
    if (list[i]->ObjectId() == objectId) list.Remove(i);
  }
}
