// The common body of ByValArray_TC and ByRefArray_TC: fixed-size elements
// stored by value in one heap block that grows by a fixed step. Elements are
// copied as bytes; the array never owns what an element points to. Not
// thread-safe: holders lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "container-alloc.h"

template <typename DERIVED_T, typename OBJECT_T>
class ElementArray_TC {
  static_assert(std::is_trivially_copyable<OBJECT_T>::value, "elements are copied as bytes");
  static constexpr uint32_t kElementBytes = sizeof(OBJECT_T);

 public:
  ElementArray_TC(ElementArray_TC&& other) noexcept
      : bufferSize_(other.bufferSize_), growBy_(other.growBy_), count_(other.count_), buffer_(other.buffer_) {
    other.bufferSize_ = 0;
    other.count_ = 0;
    other.buffer_ = nullptr;
  }
  ElementArray_TC(const ElementArray_TC&) = delete;
  ElementArray_TC& operator=(const ElementArray_TC&) = delete;
  ~ElementArray_TC() { KestFreeBlock(buffer_); }

  // The step, rounded up to whole elements and at least one element.
  uint32_t SetGrowBy(unsigned long bytes) {
    growBy_ = KestRoundUp(bytes, kElementBytes, DERIVED_T::kSite, __PRETTY_FUNCTION__);
    if (growBy_ == 0) growBy_ = kElementBytes;
    return growBy_;
  }
  uint32_t GrowBy(unsigned long bytes) {
    return self().AllocTo(KestCheckedAdd(bufferSize_, bytes, DERIVED_T::kSite, __PRETTY_FUNCTION__));
  }

  uint32_t BufferSize() const { return bufferSize_; }
  uint32_t BytesUsed() const { return count_ * kElementBytes; }
  uint32_t BytesAvailable() const { return bufferSize_ - BytesUsed(); }
  uint32_t NumEntries() const { return count_; }
  long LastIndex() const { return static_cast<long>(count_) - 1; }
  bool IsEmpty() const { return count_ == 0; }
  bool IsValid(long index) const { return index >= 0 && index < static_cast<long>(count_); }

  // Checked: an index outside the elements throws InvalidParamException_C.
  OBJECT_T& operator[](long index) {
    checkIndex(index, __PRETTY_FUNCTION__);
    return buffer_[index];
  }
  const OBJECT_T& operator[](long index) const {
    checkIndex(index, __PRETTY_FUNCTION__);
    return buffer_[index];
  }

  // Overwrites a held element: 1, or 0 and no change for an invalid index.
  int Replace(long index, const OBJECT_T& element) {
    if (!IsValid(index)) return 0;
    std::memmove(&buffer_[index], &element, kElementBytes);
    return 1;
  }
  // Closes the gap of a held element: 1, or 0 for an invalid index.
  int Remove(long index) {
    if (!IsValid(index)) return 0;
    std::memmove(&buffer_[index], &buffer_[index + 1], (count_ - index - 1) * kElementBytes);
    --count_;
    return 1;
  }
  int RemoveBack() { return Remove(LastIndex()); }
  // Forgets every element; the block stays for reuse.
  void RemoveAll() { count_ = 0; }

 protected:
  ElementArray_TC() = default;

  // Sets the capacity to bytes (never below the bytes used) rounded up to
  // the step. A failed allocation keeps the old block and every element.
  uint32_t allocTo(unsigned long bytes, const char* function) {
    uint64_t wanted = bytes < BytesUsed() ? BytesUsed() : bytes;
    uint32_t target = KestRoundUp(wanted, growBy_, DERIVED_T::kSite, function);
    if (target == bufferSize_) return bufferSize_;
    if (target == 0) {
      release();
      return 0;
    }
    auto* block = static_cast<OBJECT_T*>(KestAllocBlock(target));
    if (block == nullptr) KestThrowAllocFailure(DERIVED_T::kSite, function);
    if (count_ > 0) std::memcpy(block, buffer_, BytesUsed());
    KestFreeBlock(buffer_);
    buffer_ = block;
    bufferSize_ = target;
    return bufferSize_;
  }

  // Inserts a copy before index; an invalid index appends. 1, or 0 when no
  // room could be made.
  int insertCopy(long index, const OBJECT_T& element) {
    OBJECT_T copy;  // the element may live in this array's block
    std::memcpy(static_cast<void*>(&copy), &element, kElementBytes);
    if (BytesAvailable() < kElementBytes) GrowBy(kElementBytes);
    if (BytesAvailable() < kElementBytes) return 0;
    if (IsValid(index)) {
      std::memmove(&buffer_[index + 1], &buffer_[index], (count_ - index) * kElementBytes);
    } else {
      index = count_;
    }
    std::memcpy(static_cast<void*>(&buffer_[index]), &copy, kElementBytes);
    ++count_;
    return 1;
  }

  void checkIndex(long index, const char* function) const {
    if (!IsValid(index)) KestThrowBadIndex(index, function);
  }

  uint32_t bufferSize_ = 0;
  uint32_t growBy_ = 0;
  uint32_t count_ = 0;
  OBJECT_T* buffer_ = nullptr;

 private:
  DERIVED_T& self() { return static_cast<DERIVED_T&>(*this); }
  void release() {
    KestFreeBlock(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
  }
};
