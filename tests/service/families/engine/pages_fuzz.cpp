// The decoders of the controller's vendor pages on any reply bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "eng_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ConfigEntry> entries;
  DecodeConfigurationPage(data, size, entries);
  std::vector<UnitEntry> units;
  DecodeUnitList(data, size, units);
  ArrayDetail detail;
  DecodeArrayDetail(data, size, detail);
  return 0;
}
