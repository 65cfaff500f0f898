// Request records from clients: any payload given to any state request or
// named operation is answered with a status, against a small published
// configuration.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_dir.h"
#include "object_manager.h"
#include "request_handlers.h"
#include "scheduler.h"
#include "service_log.h"
#include "test_family.h"

namespace {

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string& dir = fuzzsupport::scratchDir();
  ServiceLogConfigure(dir, "fuzz", 64 * 1024);
  OpenServiceLog();
  ObjManagerStart();
  SchedOpenTaskDatabase(dir, nullptr);
  testfamily::Install();
  testfamily::InstallOperations();
}

const NamedOperationFn kNamed[] = {NamedOpBlinkDevices, NamedOpCheckPartition, NamedOpProfilerStatistics,
                                   NamedOpPassThrough, NamedOpHaControl};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size < 1) return 0;
  static uint8_t record[kRequestRecordBytes];
  std::memset(record, 0, sizeof record);
  std::memcpy(record, data + 1, size - 1 < sizeof record ? size - 1 : sizeof record);
  const uint8_t pick = data[0];
  if (pick < 64) {
    if (RequestHandlerFn fn = FindStateRequestHandler(pick)) fn(record);
  } else {
    kNamed[pick % 5](record + kRequestPayloadOffset);
  }
  testfamily::calls().clear();
  return 0;
}
