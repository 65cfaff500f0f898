// Arrays of pointers. They never own what they point to: destroying or
// emptying one releases the pointer block only.
#pragma once

#include "byval-array.h"

class PtrArray_C : public ByValArray_TC<void*> {
 public:
  PtrArray_C(unsigned long initialBytes, unsigned long growByBytes) : ByValArray_TC<void*>(initialBytes, growByBytes) {}
};

// The typed form: pointers to T.
template <typename T>
class PtrArray_TC : public PtrArray_C {
 public:
  PtrArray_TC(unsigned long initialBytes, unsigned long growByBytes) : PtrArray_C(initialBytes, growByBytes) {}

  T*& operator[](long index) { return reinterpret_cast<T*&>(PtrArray_C::operator[](index)); }
  T* const& operator[](long index) const { return reinterpret_cast<T* const&>(PtrArray_C::operator[](index)); }

  int Insert(long index, T* element) { return PtrArray_C::Insert(index, element); }
  int InsertBack(T* element) { return PtrArray_C::InsertBack(element); }
  int InsertFront(T* element) { return PtrArray_C::InsertFront(element); }
  int Replace(long index, T* element) {
    void* untyped = element;
    return PtrArray_C::Replace(index, untyped);
  }
};
