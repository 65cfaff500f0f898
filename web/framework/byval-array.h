// A growable array of fixed-size elements taken by value.
#pragma once

#include "element-array.h"

template <typename OBJECT_T>
class ByValArray_TC : public ElementArray_TC<ByValArray_TC<OBJECT_T>, OBJECT_T> {
 public:
  static constexpr KestAllocSite kSite = KestAllocSite::byValArray;

  // initialBytes are allocated at once (none when 0); growth is by growByBytes.
  ByValArray_TC(unsigned long initialBytes, unsigned long growByBytes) {
    this->SetGrowBy(growByBytes);
    AllocTo(initialBytes);
  }

  uint32_t AllocTo(unsigned long bytes) { return this->allocTo(bytes, __PRETTY_FUNCTION__); }

  int Insert(long index, OBJECT_T element) { return this->insertCopy(index, element); }
  int InsertBack(OBJECT_T element) { return this->insertCopy(this->NumEntries(), element); }
  int InsertFront(OBJECT_T element) { return this->insertCopy(0, element); }
};
