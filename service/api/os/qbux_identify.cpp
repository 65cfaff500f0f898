#include "os/qbux_identify.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "os/qbos_trace.h"
#include "os/qbux_threads.h"
#include "qbx_context.h"
#include "qbx_transport_hold.h"

namespace {

struct WorkerArgument {
  QbxIdentifyJobs* list;
  QbxIdentifyJob* job;
};

bool sameDisk(const DeviceAddress& a, const DeviceAddress& b) {
  return a.bus == b.bus && a.target == b.target && a.lun == b.lun;
}

QbxIdentifyJob* findLocked(QbxIdentifyJobs* list, const DeviceAddress& address) {
  for (QbxIdentifyJob* job = list->jobs; job != nullptr; job = job->next) {
    if (sameDisk(job->address, address)) return job;
  }
  return nullptr;
}

void unlinkLocked(QbxIdentifyJobs* list, QbxIdentifyJob* job) {
  if (job->previous != nullptr) job->previous->next = job->next;
  if (job->next != nullptr) job->next->previous = job->previous;
  if (list->jobs == job) list->jobs = job->next;
  delete job;
}

bool closingOf(QbxIdentifyJobs* list) {
  QbxMutexHold hold(list->mutex);
  return list->closing;
}

// The worker's last step: the job leaves the list and the running count.
void endWorker(QbxIdentifyJobs* list, QbxIdentifyJob* job) {
  QbxMutexHold hold(list->mutex);
  unlinkLocked(list, job);
  --list->running;
}

// While the list is being stopped (the close may hold the adapter mutex),
// a worker gives the transport lock up rather than wait for it. A job only
// told to end after its current cycle still waits: that cycle, the first one
// included, does its reads.
auto closing(QbxIdentifyJobs* list) {
  return [list] { return closingOf(list); };
}

void runWorker(QbxIdentifyJobs* list, QbxIdentifyJob* job) {
  QBXAPI_CONTEXT* context = list->context;
  // 1. the disk and its size
  int32_t slice = -1;
  uint32_t size = 0;
  {
    QbxTransportHold hold(list->context->adapterMutex, closing(list));
    if (hold.held()) {
      uint32_t id = CT_DeviceAddressToId(context, &job->address);
      slice = CT_GetSliceFromDevt(context, id, false, nullptr);
      uint32_t reply[3] = {};
      if (CT_SendScsiMethodCommand(context, kQbxIdentifySizeMethod, id, 0, reply, sizeof reply, false) == QBX_STS_OK)
        size = le32toh(reply[0]);
    }
  }
  // 2. nothing to read
  if (size == 0) return;
  uint8_t block[kQbxIdentifyReadBytes];
  for (;;) {
    // 3. one cycle of reads; a failed read does not end the cycle
    for (uint32_t i = 0; i < kQbxIdentifyReadsPerCycle; ++i) {
      qbos_Pause(kQbxIdentifyReadPauseMs);
      QbxTransportHold hold(list->context->adapterMutex, closing(list));
      if (hold.held()) {
        CT_ReadData(context, static_cast<uint32_t>(slice), static_cast<uint32_t>(::random()) % size, block,
                    sizeof block);
      }
    }
    // 4. the next cycle, or the end
    QbxMutexHold hold(list->mutex);
    if (job->cycles == 0) return;
    if (job->cycles != kQbxIdentifyForever) --job->cycles;
  }
}

}  // namespace

QBX_STATUS QbxBlinkCreateList(QBXAPI_CONTEXT& context) {
  if (context.identifyJobObject != nullptr) return QBX_STS_OK;
  auto* list = new QbxIdentifyJobs;
  try {
    list->mutex = qbos_CreateMutex(nullptr);
  } catch (QBX_STATUS) {
    delete list;
    throw;
  }
  context.identifyJobObject = list;
  return QBX_STS_OK;
}

void QbxBlinkDeleteList(QBXAPI_CONTEXT& context) {
  QbxIdentifyJobs* list = context.identifyJobObject;
  context.identifyJobObject = nullptr;
  if (list != nullptr) QbxBlinkStopAll(list);
}

void QbxBlinkAddJob(QbxIdentifyJobs* list, QbxIdentifyJob* job) {
  QbxMutexHold hold(list->mutex);
  job->previous = nullptr;
  job->next = list->jobs;
  if (list->jobs != nullptr) list->jobs->previous = job;
  list->jobs = job;
}

void QbxBlinkRemoveJob(QbxIdentifyJobs* list, QbxIdentifyJob* job) {
  QbxMutexHold hold(list->mutex);
  unlinkLocked(list, job);
}

QBX_STATUS qbos_StartDeviceBlink(QbxIdentifyJobs* list, QBXAPI_CONTEXT* context, const DeviceAddress* address,
                                 uint32_t cycles) {
  // 1. the list's adapter
  if (list->context == nullptr) list->context = context;
  // 2. the device must exist
  QBX_STATUS status = QbxGetStorageDeviceInfo(context->apiHandle, 0, address, nullptr);
  if (status != QBX_STS_OK) QbxThrow("qbos_StartDeviceBlink", status);
  // 3-6. extend, stop or start the disk's job
  QbxMutexHold hold(list->mutex);
  if (QbxIdentifyJob* job = findLocked(list, *address)) {
    job->cycles = cycles;
    return QBX_STS_OK;
  }
  if (cycles == 0) return QBX_STS_OK;
  auto* job = new QbxIdentifyJob;
  job->cycles = cycles;
  job->address = *address;
  job->next = list->jobs;
  if (list->jobs != nullptr) list->jobs->previous = job;
  list->jobs = job;
  auto* argument = new WorkerArgument{list, job};
  ++list->running;
  pthread_t thread;
  if (qbos_CreateThread(&thread, QbxBlinkWorker, argument) != 0) {
    delete argument;
    unlinkLocked(list, job);
    --list->running;
    QbxThrow("qbos_StartDeviceBlink", QBX_STS_UX_THREAD_CREATE);
  }
  // The stop-all waits for the running count, not for the thread.
  pthread_detach(thread);
  return QBX_STS_OK;
}

uint32_t qbos_IsDeviceBlinking(QbxIdentifyJobs* list, const DeviceAddress* address) {
  // Under the mutex: a worker may be freeing a job meanwhile.
  QbxMutexHold hold(list->mutex);
  return findLocked(list, *address) != nullptr ? 1 : 0;
}

void* QbxBlinkWorker(void* argument) {
  WorkerArgument a = *static_cast<WorkerArgument*>(argument);
  delete static_cast<WorkerArgument*>(argument);
  // Nothing thrown leaves the thread; the job always leaves the list.
  try {
    runWorker(a.list, a.job);
  } catch (...) {
    qbos_Trace(QBX_TRC_THREAD, 2, "-- QbxBlinkWorker: ended by a failure\n");
  }
  for (;;) {
    try {
      endWorker(a.list, a.job);
      return nullptr;
    } catch (QBX_STATUS) {
      // The list mutex was busy for its whole wait: the count must still drop.
    }
  }
}

void QbxBlinkStopAll(QbxIdentifyJobs* list) {
  // 1. every job ends after its current cycle
  {
    QbxMutexHold hold(list->mutex);
    list->closing = true;
    for (QbxIdentifyJob* job = list->jobs; job != nullptr; job = job->next) job->cycles = 0;
  }
  // 2. until every worker has ended
  for (;;) {
    {
      QbxMutexHold hold(list->mutex);
      if (list->running == 0) break;
    }
    qbos_Pause(kQbxIdentifyStopPollMs);
  }
  // 3. the list goes
  try {
    qbos_DestroyMutex(list->mutex);
  } catch (QBX_STATUS) {
  }
  delete list;
}
