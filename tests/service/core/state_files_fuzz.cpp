// The service's own state files as found on disk: any bytes in torvn.log,
// torvn.sch and torvn.evt open, read and load without a fault.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_dir.h"
#include "object_manager.h"
#include "scheduler.h"
#include "service_events.h"
#include "service_log.h"

namespace {

void put(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzsupport::scratchDir();
  if (size == 0) return 0;
  // The first byte picks the file; the rest is its content.
  const uint8_t pick = data[0] % 3;
  ++data;
  --size;
  std::filesystem::remove(dir + "torvn.log");
  std::filesystem::remove(dir + "torvn.sch");
  std::filesystem::remove(dir + "torvn.evt");
  ServiceLogConfigure(dir, "fuzz", 64 * 1024);
  if (pick == 0) put(dir + "torvn.log", data, size);
  if (pick == 1) put(dir + "torvn.sch", data, size);
  if (pick == 2) put(dir + "torvn.evt", data, size);
  OpenServiceLog();
  if (pick == 0) {
    UISERVERLOG r;
    for (uint32_t n = 0; n < 4; ++n) ReadServiceLogRecord(kLogByNumber, n, &r);
    ReadServiceLogRecord(kLogByTime, 0, &r);
  }
  if (pick == 1) {
    SchedOpenTaskDatabase(dir, "YES, D, 02:00");
    RunDueTasks();
    SchedCloseTaskDatabase();
  }
  if (pick == 2) {
    EventQueueStart(dir);
    EventQueueStop();
  }
  return 0;
}
