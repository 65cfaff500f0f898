// Random and truncated request records through the dispatcher.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IpcRequestRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
  DispatchRequest(record);
  return 0;
}
