// QvrTransferBuffer: the request and reply buffers of engine commands. One
// allocation: the 16-byte transfer header (qvr_protocol.h), then the data.
// Header and data cross the process boundary unchanged; values in the data
// are in host byte order.
#pragma once

#include <cstdint>
#include <cstring>

#include "qvr_protocol.h"

// Failure of an allocation in the engine I/O layer.
constexpr uint32_t kQvrNoMemory = 0x80000000;

class QvrTransferBuffer {
 public:
  // A zeroed buffer for n data bytes; null for n = 0 or no memory. The
  // storage is ((n + 16) & ~15) + 16 bytes, so at least one byte follows
  // the last writable one.
  static QvrTransferBuffer* Create(uint32_t n);
  static void Destroy(QvrTransferBuffer* buffer);
  static uint32_t StorageBytes(uint32_t n) { return ((n + 16u) & ~15u) + 16u; }

  QvrTransferHeader& header() { return header_; }
  const QvrTransferHeader& header() const { return header_; }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint32_t allocated() const { return header_.allocated; }
  uint32_t writeIndex() const { return header_.writeIndex; }
  uint32_t readIndex() const { return header_.readIndex; }

  // Copies what fits; true when all n bytes were written (read).
  bool Write(const void* source, uint32_t n);
  bool Read(void* destination, uint32_t n);
  bool Skip(uint32_t n);
  uint32_t SetWriteIndex(uint32_t n);
  void Clear() { header_.writeIndex = header_.readIndex = 0; }
  void Rewind() { header_.readIndex = 0; }

  template <typename T>
  bool Put(T value) {
    return Write(&value, sizeof value);
  }
  template <typename T>
  bool Get(T& value) {
    return Read(&value, sizeof value);
  }

 private:
  QvrTransferBuffer() = default;
  // Bytes readable: the write index, never past the allocated size.
  uint32_t readable() const;

  QvrTransferHeader header_;
};
static_assert(sizeof(QvrTransferBuffer) == sizeof(QvrTransferHeader), "the buffer is its header, then data");
