// Event-log blocks from a controller: the reader walks and converts them,
// and every entry is translated into an event record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kyrrin_events.h"
#include "qvr_event_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the conversion and the array the snapshot holds.
  int convert = data[0] & 1;
  std::vector<uint8_t> block(data + 1, data + size);
  QvrEngineSnapshot snapshot;
  QvrSnapAdapter adapter;
  adapter.info.tag = 0x1001;
  QvrSnapArray array;
  std::memcpy(array.info.address, "\x00\x07\x00\x00", 4);
  array.info.kind = (data[0] & 2) != 0 ? 0xFE : 0;
  array.info.parentTag = (data[0] & 4) != 0 ? 1 : 0;
  std::memcpy(array.info.name, "fuzzed-array-nam", 16);  // no terminator inside the record
  adapter.arrays.push_back(array);
  snapshot.adapters.push_back(adapter);

  qvrHBAlogPlusOffset_C log;
  log.Attach(block.data(), block.size(), convert);
  for (int guard = 0; log.HasEntry() && guard < 5000; ++guard) {
    KyrrinLogEventRecord record;
    QvrTranslateLogEntry(snapshot, 0, log, record);
    if (record.paramCount > kKyrrinLogParameters || record.textUsed > sizeof record.text) __builtin_trap();
    log.Next();
  }
  log.Find(static_cast<uint16_t>(size), true);
  return 0;
}
