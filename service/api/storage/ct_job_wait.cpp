// Waiting for the end of one job. The adapter mutex is let go while the
// caller waits, so that the AIF thread that reports the end can reach the
// adapter meanwhile.
#include <algorithm>
#include <cstring>

#include "clock.h"
#include "os/qbos_trace.h"
#include "qbx_fib_transport.h"
#include "qbx_jobs.h"
#include "storage/ct_storage.h"

namespace {

// How long one wait for the end lasts before the job is asked for again;
// an end that never arrives as an AIF is then still seen.
constexpr uint32_t kWaitSliceMs = kQbxSemaWaitMs;

bool jobGone(QBXAPI_CONTEXT* context, uint32_t jobId) {
  uint32_t payload[kQbxAifRequestBytes / 4] = {htole32(QBX_AIF_GET_JOB), htole32(jobId)};
  qbx::QbxFib reply;
  QbxSendAifRequest(context, payload, kQbxAifRequestBytes, reinterpret_cast<uint8_t*>(&reply), true);
  uint32_t kind = qbx::fibWord(reply, 1);
  if (kind == 4 || kind == 5) return true;
  QbxAifJobEntry entry;
  std::memcpy(&entry, reinterpret_cast<const uint8_t*>(&reply) + qbx::kFibHeaderBytes + 8, sizeof entry);
  return le32toh(entry.j[4]) <= 99;
}

// Releases every hold this thread has on the mutex; answers how many.
uint32_t releaseAll(CMutexHandle* mutex) {
  if (mutex == nullptr || mutex->owner() != qbos_CurrentThreadId()) return 0;
  uint32_t held = mutex->lockCount();
  for (uint32_t i = 0; i < held; ++i) mutex->releaseMutex();
  return held;
}

}  // namespace

QBX_STATUS CT_WaitForJobCompletion(QBXAPI_CONTEXT* context, uint32_t jobId) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    QbxJobTable& table = context->jobTable;
    {
      QbxMutexHold hold(table.mutex);
      table.awaitedJob = jobId;
      qbos_ResetSemaphore(table.jobWait);
    }
    // While the mutex is let go, another thread's entry must take it as an
    // outer entry, not as a nested one.
    uint32_t inside = context->insideFlag.exchange(0);
    uint32_t held = releaseAll(context->adapterMutex);
    int64_t until = clk::monotonicMilliseconds() + context->storage.jobWaitLimitMs;
    QBX_STATUS status = QbxCatchStatus([&]() -> QBX_STATUS {
      while (!jobGone(context, jobId)) {
        int64_t left = until - clk::monotonicMilliseconds();
        if (left <= 0) return kQbxStsJobStillRunning;
        try {
          table.jobWait->WaitForSemaphore(static_cast<uint32_t>(std::min<int64_t>(kWaitSliceMs, left)));
          break;
        } catch (QBX_STATUS) {
          // Not ended yet: ask the adapter again.
        }
      }
      return QBX_STS_OK;
    });
    for (uint32_t i = 0; i < held; ++i) context->adapterMutex->waitForAndGetMutex();
    context->insideFlag.store(inside);
    QbxMutexHold hold(table.mutex);
    if (table.awaitedJob == jobId) table.awaitedJob = 0;
    return status;
  });
}
