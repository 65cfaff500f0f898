/*
 * Manages a single byte block together with its size and an ownership flag. Every new block,
 * allocated or attached, is installed through take, which releases an owned predecessor, so
 * contents to be preserved must be copied before that call.
 */
#include "dynbuff.h"

#include <cstring>

#include "container-alloc.h"

DynamicBuffer_C::DynamicBuffer_C(unsigned long bytes) {
  if (bytes != 0) Alloc(bytes);
}

DynamicBuffer_C::DynamicBuffer_C(char* block, unsigned long bytes) {
  if (block != nullptr && bytes != 0) Attach(block, bytes);
}

void DynamicBuffer_C::take(char* block, uint32_t bytes, uint32_t owned) {
  if (owned_ != 0 && buffer_ != block) KestFreeBlock(buffer_);
  buffer_ = block;
  size_ = bytes;
  owned_ = owned;
}

char* DynamicBuffer_C::Alloc(unsigned long bytes) {
  if (bytes == 0) {
    Free();
    return nullptr;
  }
  // An oversized request throws here, before Free, and so leaves the old block in place; a failed
  // allocation further down leaves the object empty.
  uint32_t size = KestCheckedSize(bytes, KestAllocSite::dynBuffAlloc, __PRETTY_FUNCTION__);
  Free();
  auto* block = static_cast<char*>(KestAllocBlock(size));
  if (block == nullptr) KestThrowAllocFailure(KestAllocSite::dynBuffAlloc, __PRETTY_FUNCTION__);
  take(block, size, 1);
  return buffer_;
}

char* DynamicBuffer_C::AllocAndPreserve(unsigned long bytes, unsigned long keep) {
  // Limiting keep comes first: with 100 bytes held and keep 500, a request for 200 keeps 100,
  // while a request for 50 is refused.
  if (keep > size_) keep = size_;
  if (bytes == 0 || keep > bytes) return nullptr;
  uint32_t size = KestCheckedSize(bytes, KestAllocSite::dynBuffPreserve, __PRETTY_FUNCTION__);
  auto* block = static_cast<char*>(KestAllocBlock(size));
  if (block == nullptr) KestThrowAllocFailure(KestAllocSite::dynBuffPreserve, __PRETTY_FUNCTION__);
  if (buffer_ != nullptr && keep != 0) std::memcpy(block, buffer_, keep);
  take(block, size, 1);
  return buffer_;
}

char* DynamicBuffer_C::Attach(char* block, unsigned long bytes) {
  if (block == nullptr || bytes == 0) {
    Free();
    return nullptr;
  }
  take(block, KestCheckedSize(bytes, KestAllocSite::dynBuffAlloc, __PRETTY_FUNCTION__), 0);
  return buffer_;
}

char* DynamicBuffer_C::AttachAndPreserve(char* block, unsigned long bytes, unsigned long keep) {
  if (block == nullptr || bytes == 0) return nullptr;
  if (keep > size_) keep = size_;
  if (keep > bytes) return nullptr;
  uint32_t size = KestCheckedSize(bytes, KestAllocSite::dynBuffPreserve, __PRETTY_FUNCTION__);
  // memmove, because the given block may overlap the current one.
  if (buffer_ != nullptr && keep != 0) std::memmove(block, buffer_, keep);
  take(block, size, 0);
  return buffer_;
}

void DynamicBuffer_C::Free() {
  // An attached block is only forgotten. Clearing the fields makes a second call, such as the
  // destructor's, harmless.
  if (owned_ != 0) KestFreeBlock(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  owned_ = 0;
}
