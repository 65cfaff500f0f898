// One byte block, either allocated and released by this object (owned) or
// attached from outside and never released by it.
#pragma once

#include <cstdint>

class DynamicBuffer_C {
 public:
  // Allocates bytes at once when not 0.
  explicit DynamicBuffer_C(unsigned long bytes = 0);
  // Attaches block when block and bytes are both non-zero.
  DynamicBuffer_C(char* block, unsigned long bytes);
  ~DynamicBuffer_C() { Free(); }
  DynamicBuffer_C(const DynamicBuffer_C&) = delete;
  DynamicBuffer_C& operator=(const DynamicBuffer_C&) = delete;

  // A new block of bytes (contents undefined), nothing preserved; 0 frees.
  // A failure leaves no block and throws MemAllocException_C.
  char* Alloc(unsigned long bytes);
  // A new block of bytes keeping the first keep bytes; nullptr and no
  // change when bytes is 0 or keep (limited to the size) exceeds it. A
  // failure keeps the old block and throws.
  char* AllocAndPreserve(unsigned long bytes, unsigned long keep);
  // Takes block (not owned); a null block or 0 bytes frees.
  char* Attach(char* block, unsigned long bytes);
  // Takes block (not owned) after moving the first keep bytes into it.
  char* AttachAndPreserve(char* block, unsigned long bytes, unsigned long keep);
  void Free();

  uint32_t Size() const { return size_; }
  char* Buffer_P() const { return buffer_; }

 private:
  void take(char* block, uint32_t bytes, uint32_t owned);

  uint32_t size_ = 0;
  char* buffer_ = nullptr;
  uint32_t owned_ = 0;
};
