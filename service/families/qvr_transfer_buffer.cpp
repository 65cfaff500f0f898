/*
 * Implements a bounded byte queue whose header and data share one allocation, with every copy cut
 * to what the header's indexes allow.
 */
#include "qvr_transfer_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

QvrTransferBuffer* QvrTransferBuffer::Create(uint32_t n) {
  if (n == 0) return nullptr;
  void* storage = std::calloc(1, StorageBytes(n));
  if (storage == nullptr) return nullptr;
  auto* buffer = new (storage) QvrTransferBuffer();
  buffer->header_ = QvrTransferHeader{0, n, 0, 0};
  return buffer;
}

// Matches the calloc in Create; buffers must not be released with delete.
void QvrTransferBuffer::Destroy(QvrTransferBuffer* buffer) { std::free(buffer); }

uint32_t QvrTransferBuffer::readable() const { return std::min(header_.writeIndex, header_.allocated); }

bool QvrTransferBuffer::Write(const void* source, uint32_t n) {
  // A write index beyond the allocated size gives no room instead of wrapping. With 16 allocated
  // and 12 written, a 10-byte write stores 4 and returns false.
  uint32_t room = header_.allocated - std::min(header_.writeIndex, header_.allocated);
  uint32_t count = std::min(n, room);
  if (count > 0) std::memcpy(data() + header_.writeIndex, source, count);
  header_.writeIndex += count;
  return count == n;
}

bool QvrTransferBuffer::Read(void* destination, uint32_t n) {
  uint32_t left = readable() - std::min(header_.readIndex, readable());
  uint32_t count = std::min(n, left);
  // A null destination only moves the read index, which is how Skip works.
  if (count > 0 && destination != nullptr) std::memcpy(destination, data() + header_.readIndex, count);
  header_.readIndex += count;
  return count == n;
}

bool QvrTransferBuffer::Skip(uint32_t n) { return Read(nullptr, n); }

uint32_t QvrTransferBuffer::SetWriteIndex(uint32_t n) {
  header_.writeIndex = std::min(header_.allocated, n);
  return header_.writeIndex;
}
