#include "indexed-var-array.h"

#include <cstring>

#include "container-alloc.h"

namespace {

constexpr KestAllocSite kSite = KestAllocSite::indexedVarArray;
constexpr uint32_t kSlotBytes = 4;

}  // namespace

IndexedVarArray_C::IndexedVarArray_C(unsigned long initialBytes, unsigned long growByBytes, unsigned long alignment) {
  alignMask_ = alignment == 0 ? 0 : KestCheckedSize(alignment - 1, kSite, __PRETTY_FUNCTION__);
  SetGrowBy(growByBytes);
  AllocTo(initialBytes);
}

IndexedVarArray_C::~IndexedVarArray_C() { KestFreeBlock(buffer_); }

uint32_t IndexedVarArray_C::SetGrowBy(unsigned long bytes) {
  growBy_ = KestRoundUp(bytes, kSlotBytes, kSite, __PRETTY_FUNCTION__);
  if (growBy_ == 0) growBy_ = kSlotBytes;
  return growBy_;
}

// A failed allocation keeps the old block, its elements and its index.
uint32_t IndexedVarArray_C::AllocTo(unsigned long bytes) {
  uint64_t floor = buffer_ != nullptr ? BytesUsed() : kSlotBytes;
  uint64_t wanted = bytes < floor ? floor : bytes;
  uint32_t target = KestRoundUp(wanted, growBy_, kSite, __PRETTY_FUNCTION__);
  if (target == bufferSize_) return bufferSize_;
  auto* block = static_cast<char*>(KestAllocBlock(target));
  if (block == nullptr) KestThrowAllocFailure(kSite, __PRETTY_FUNCTION__);
  auto* newIndexEnd = reinterpret_cast<uint32_t*>(block + target - kSlotBytes);
  if (buffer_ != nullptr && count_ > 0) {
    std::memcpy(block, buffer_, EndOffset());
    uint32_t indexBytes = IndexSize();
    std::memcpy(block + target - indexBytes, buffer_ + bufferSize_ - indexBytes, indexBytes);
  }
  KestFreeBlock(buffer_);
  buffer_ = block;
  bufferSize_ = target;
  indexEnd_ = newIndexEnd;
  slotRef(0) = 0;
  return bufferSize_;
}

uint32_t IndexedVarArray_C::GrowBy(unsigned long bytes) {
  return AllocTo(KestCheckedAdd(bufferSize_, bytes, kSite, __PRETTY_FUNCTION__));
}

uint32_t* IndexedVarArray_C::offset(long k) {
  if (k < 0 || k > count_) KestThrowBadIndex(k, __PRETTY_FUNCTION__);
  return &slotRef(k);
}

uint32_t IndexedVarArray_C::Size(long index) const {
  if (!IsValid(index)) KestThrowBadIndex(index, __PRETTY_FUNCTION__);
  return slot(index + 1) - slot(index);
}

char* IndexedVarArray_C::Obj_P(long index) {
  if (buffer_ == nullptr) return nullptr;
  if (!IsValid(index)) KestThrowBadIndex(index, __PRETTY_FUNCTION__);
  return buffer_ + slot(index);
}

// bytes rounded up to the element alignment.
uint32_t IndexedVarArray_C::aligned(uint64_t bytes) const {
  if (alignMask_ == 0) return KestCheckedSize(bytes, kSite, __PRETTY_FUNCTION__);
  return KestRoundUp(bytes, alignMask_ + 1, kSite, __PRETTY_FUNCTION__);
}

// When fewer than bytes are free, grows the block by growth; false when
// bytes are still not free.
bool IndexedVarArray_C::ensureAvailable(uint32_t bytes, uint32_t growth) {
  if (BytesAvailable() < bytes) GrowBy(growth);
  return BytesAvailable() >= bytes;
}

char* IndexedVarArray_C::Insert(long index, const void* data, unsigned long length) {
  if (length == 0) return nullptr;
  uint32_t len = KestCheckedSize(length, kSite, __PRETTY_FUNCTION__);
  uint32_t need = aligned(uint64_t{len} + kSlotBytes);
  KestSafeSource_C source(data, len, buffer_, bufferSize_, kSite, __PRETTY_FUNCTION__);
  if (!ensureAvailable(need, need - BytesAvailable())) return nullptr;
  uint32_t reserved = need - kSlotBytes;
  if (!IsValid(index)) index = count_;
  uint32_t position = slot(index);
  std::memmove(buffer_ + position + reserved, buffer_ + position, EndOffset() - position);
  ++count_;
  for (long k = count_; k > index; --k) slotRef(k) = slot(k - 1) + reserved;
  if (source.get() != nullptr) std::memcpy(buffer_ + position, source.get(), len);
  return buffer_ + position;
}

char* IndexedVarArray_C::Replace(long index, const void* data, unsigned long length) {
  if (length == 0 || !IsValid(index)) return nullptr;
  uint32_t len = KestCheckedSize(length, kSite, __PRETTY_FUNCTION__);
  uint32_t need = aligned(len);
  uint32_t old = Size(index);
  KestSafeSource_C source(data, len, buffer_, bufferSize_, kSite, __PRETTY_FUNCTION__);
  if (need > old && !ensureAvailable(need - old, need - old)) return nullptr;
  uint32_t start = slot(index);
  uint32_t tail = EndOffset() - start - old;
  if (tail > 0 && need != old) std::memmove(buffer_ + start + need, buffer_ + start + old, tail);
  for (long k = index + 1; k <= count_; ++k) slotRef(k) = slot(k) + need - old;
  if (source.get() != nullptr) std::memmove(buffer_ + start, source.get(), len);
  return buffer_ + start;
}

char* IndexedVarArray_C::Remove(long index) {
  if (!IsValid(index)) return nullptr;
  uint32_t start = slot(index);
  uint32_t size = Size(index);
  std::memmove(buffer_ + start, buffer_ + start + size, EndOffset() - start - size);
  for (long k = index + 1; k < count_; ++k) slotRef(k) = slot(k + 1) - size;
  --count_;
  return IsValid(index) ? buffer_ + slot(index) : nullptr;
}
