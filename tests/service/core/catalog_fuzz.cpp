// Message catalog files from outside: any bytes load or are refused, and
// every loaded text expands within its buffer.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_dir.h"
#include "message_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzsupport::scratchDir() + "CATALOG.MSG";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int catalog = LoadMessageCatalog(path);
  if (catalog > 0) {
    char out[512];
    size_t length = 0;
    for (int32_t n = -1; n < 16; ++n)
      ExpandMessageText(LookupCatalogText(catalog, n), out, sizeof out, &length, {"a", "bb", "ccc"});
  }
  FreeMessageCatalogs();
  return 0;
}
