// Variable-size elements packed in one heap block: the data grows upward
// from the start of the block and an index of 32-bit offsets grows downward
// from its end, so a whole list costs one allocation.
//
// Index slot k lies k words below the last word of the block and holds the
// offset of element k; slot count holds the end offset, the first free data
// byte. Slot 0 is always 0. The free space lies between the end offset and
// the lowest slot. Not thread-safe: holders lock.
#pragma once

#include <cstdint>

class IndexedVarArray_C {
 public:
  // alignment 0 or 1 packs elements exactly; the block is allocated at once
  // (at least one word, for slot 0).
  IndexedVarArray_C(unsigned long initialBytes, unsigned long growByBytes, unsigned long alignment);
  ~IndexedVarArray_C();
  IndexedVarArray_C(const IndexedVarArray_C&) = delete;
  IndexedVarArray_C& operator=(const IndexedVarArray_C&) = delete;

  // The step, rounded up to a multiple of 4 and at least 4.
  uint32_t SetGrowBy(unsigned long bytes);
  uint32_t AllocTo(unsigned long bytes);
  uint32_t GrowBy(unsigned long bytes);

  uint32_t BufferSize() const { return bufferSize_; }
  uint32_t BytesUsed() const { return EndOffset() + IndexSize(); }
  uint32_t BytesAvailable() const { return bufferSize_ - BytesUsed(); }
  uint32_t IndexSize() const { return (static_cast<uint32_t>(count_) + 1) * 4; }
  uint32_t EndOffset() const { return slot(count_); }
  // The address of index slot k (0 <= k <= count).
  uint32_t* offset(long k);
  // The bytes reserved for a held element.
  uint32_t Size(long index) const;
  long NumEntries() const { return count_; }
  long LastIndex() const { return static_cast<long>(count_) - 1; }
  bool IsValid(long index) const { return index >= 0 && index < count_; }
  void RemoveAll() { count_ = 0; }

  // Start of a held element; nullptr while there is no block; an index
  // outside the elements throws.
  char* Obj_P(long index);

  // Each returns the start of the element concerned, or nullptr when
  // nothing was done. A null data pointer reserves the space unwritten.
  char* Insert(long index, const void* data, unsigned long length);
  char* InsertBack(const void* data, unsigned long length) { return Insert(count_, data, length); }
  char* Replace(long index, const void* data, unsigned long length);
  // The element that now holds the index, or nullptr when none does.
  char* Remove(long index);
  char* RemoveBack() { return Remove(LastIndex()); }

 protected:
  uint32_t slot(long k) const { return indexEnd_[-k]; }
  uint32_t& slotRef(long k) { return indexEnd_[-k]; }

 private:
  uint32_t aligned(uint64_t bytes) const;
  bool ensureAvailable(uint32_t bytes, uint32_t growth);

  char* buffer_ = nullptr;
  uint32_t bufferSize_ = 0;
  uint32_t growBy_ = 0;
  uint32_t alignMask_ = 0;
  int32_t count_ = 0;
  uint32_t* indexEnd_ = nullptr;
};

// The typed form.
template <typename OBJECT_T>
class IndexedVarArray_TC : public IndexedVarArray_C {
 public:
  IndexedVarArray_TC(unsigned long initialBytes, unsigned long growByBytes, unsigned long alignment)
      : IndexedVarArray_C(initialBytes, growByBytes, alignment) {}

  OBJECT_T* operator[](long index) { return reinterpret_cast<OBJECT_T*>(IndexedVarArray_C::Obj_P(index)); }
  OBJECT_T* Obj_P(long index) { return reinterpret_cast<OBJECT_T*>(IndexedVarArray_C::Obj_P(index)); }
  OBJECT_T* InsertBack(const OBJECT_T* data, unsigned long length) {
    return reinterpret_cast<OBJECT_T*>(IndexedVarArray_C::InsertBack(data, length));
  }
  OBJECT_T* Replace(long index, const OBJECT_T* data, unsigned long length) {
    return reinterpret_cast<OBJECT_T*>(IndexedVarArray_C::Replace(index, data, length));
  }
  OBJECT_T* RemoveBack() { return reinterpret_cast<OBJECT_T*>(IndexedVarArray_C::RemoveBack()); }
};
