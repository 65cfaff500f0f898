// AIFs come from the adapter: any 512 bytes must queue, split and pop
// without reading or writing outside the FIB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qbx_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QBXAPI_CONTEXT* context = new QBXAPI_CONTEXT();
  for (size_t at = 0; at < size; at += kQbxAifFibBytes) {
    uint8_t fib[kQbxAifFibBytes] = {};
    size_t n = size - at < kQbxAifFibBytes ? size - at : kQbxAifFibBytes;
    std::memcpy(fib, data + at, n);
    QbxAifQueuePushDriverAif(*context, fib);
  }
  uint8_t out[kQbxAifFibBytes];
  size_t popped = 0;
  while (QbxAifQueuePop(*context, out)) ++popped;
  // One batch never splits into more entries than a FIB holds.
  if (popped > (size / kQbxAifFibBytes + 1) * ((kQbxAifFibBytes - 40) / 36)) std::abort();
  return 0;
}
