// Arbitrary torvn.ini texts through the line search and every key.
#include <cstddef>
#include <cstdint>

#include "service_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSettings();
  ReadServiceConfigurationText(reinterpret_cast<const char*>(data), size);
  return 0;
}
