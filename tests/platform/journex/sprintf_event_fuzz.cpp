// Message parts from outside (events and log records arrive from the
// service through the network): any bytes give a text within its bound or
// one of the library's failures, and both forms of sprintf_event agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "event_message.h"
#include "fuzz_dir.h"
#include "language_db.h"

namespace {

// A small database whose texts use every parameter and run long.
const EventMessage_C& database() {
  static const EventMessage_C* db = [] {
    const std::string path = fuzzsupport::scratchDir() + "torvnDB";
    LanguageDB_C texts;
    const Language_C english("en", "US"), german("de", "DE");
    texts.AddString(english, 1000000, "%1 %2 %3 %4 %5 %6 %7 %8 %9 %0 %% %");
    texts.AddString(english, 1000001, std::string(2000, 'x') + "%1");
    texts.AddString(german, 1000001, "\r%9\r");
    texts.AddString(english, 3000002, "%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1");
    if (!texts.Store(path.c_str())) std::abort();
    return new EventMessage_C(path.c_str());
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const EventMessage_C& db = database();
  _LMSG_ part{};
  std::memcpy(&part, data + 2, std::min(size - 2, sizeof part));
  // Mostly a message the database has, so that the texts are expanded.
  if ((data[0] & 1) != 0) {
    std::memset(part.catalog, 0, sizeof part.catalog);
    std::strcpy(part.catalog, (data[0] & 2) != 0 ? "KYRRIN.MSG" : "TORVN.MSG");
    part.messageNumber = data[1] % 3 == 2 ? 2 : data[1] % 3;
  }
  const Language_C language((data[0] & 4) != 0 ? "de" : "en", (data[0] & 4) != 0 ? "DE" : "US");
  std::string byValue, byPointer;
  int failures = 0;
  try {
    db.sprintf_event(byValue, &part, language);
  } catch (const EventMessageError_C&) {
    ++failures;
  }
  try {
    db(byPointer, &part, &language);
  } catch (const ResourceError&) {
    ++failures;
  }
  if (failures == 1 || byValue != byPointer || byValue.size() >= EventMessage_C::kMaxTextBytes) std::abort();
  int catalog = 0, number = 0;
  db.DecodeResNum(&part, catalog, number);
  return 0;
}
