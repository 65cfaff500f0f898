// The application's readers of outside text: the options file's grammar and
// the browser's agent text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const KestDisplayOptions_S options = KestParseOptions(text.c_str());
  if (options.popupTips > KestDisplayOptions_S::kMaxPopupTips || options.bkgdFreq == 0) __builtin_trap();
  const KestBrowserFacts_S facts = KestReadAgent(text.c_str());
  if (facts.mozilla < 0 || facts.mozilla >= 100 || facts.msie < 0 || facts.msie >= 100) __builtin_trap();
  return 0;
}
