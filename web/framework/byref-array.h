// A growable array of fixed-size elements taken by reference and copied in.
#pragma once

#include "element-array.h"

template <typename OBJECT_T>
class ByRefArray_TC : public ElementArray_TC<ByRefArray_TC<OBJECT_T>, OBJECT_T> {
 public:
  static constexpr KestAllocSite kSite = KestAllocSite::byRefArray;

  ByRefArray_TC(unsigned long initialBytes, unsigned long growByBytes) {
    this->SetGrowBy(growByBytes);
    AllocTo(initialBytes);
  }

  uint32_t AllocTo(unsigned long bytes) { return this->allocTo(bytes, __PRETTY_FUNCTION__); }

  // The element, or nullptr while no block is allocated; an index outside
  // the elements throws.
  OBJECT_T* Obj_P(long index) {
    if (this->buffer_ == nullptr) return nullptr;
    this->checkIndex(index, __PRETTY_FUNCTION__);
    return &this->buffer_[index];
  }

  int Insert(long index, const OBJECT_T& element) { return this->insertCopy(index, element); }
  int InsertBack(const OBJECT_T& element) { return this->insertCopy(this->NumEntries(), element); }
  int InsertFront(const OBJECT_T& element) { return this->insertCopy(0, element); }
};
