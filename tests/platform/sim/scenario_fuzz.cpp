// Scenario files come from people: the parser and the models must refuse
// any text cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  sim::Machine machine;
  std::string error;
  machine.load(text, error);
  std::string reply;
  machine.command(text.substr(0, text.find('\n')), reply);
  return 0;
}
