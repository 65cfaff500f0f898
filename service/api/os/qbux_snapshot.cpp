// Splitting a mirror for a snapshot: the file systems are flushed twice
// first, so the split half holds what was written before it.
#include <unistd.h>

#include "os/qbos_trace.h"
#include "os/qbux_ctrprep.h"
#include "storage/ct_storage.h"

namespace {
constexpr uint32_t kSplitPrimary = 2;
constexpr uint32_t kSplitSecondary = 3;
}  // namespace

void qbux_snapshot(QBXAPI_CONTEXT* context, uint32_t mode, uint32_t, uint32_t first, uint32_t second) {
  if (mode != kSplitPrimary && mode != kSplitSecondary) QbxThrow("qbux_snapshot", QBX_STS_NOT_SUPPORTED);
  qbos_Trace(QBX_TRC_MISC, 3, "-- qbux_snapshot: %s\n", mode == kSplitPrimary ? "QB_SPLIT_PRIMARY" : "QB_SPLIT_SECONDARY");
  ::sync();
  ::sync();
  if (mode == kSplitPrimary) {
    CT_Split(context, first, second);
  } else {
    CT_Split2(context, first, second);
  }
}
