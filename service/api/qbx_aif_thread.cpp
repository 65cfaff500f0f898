#include "qbx_aif_thread.h"

#include <cstring>

#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "os/qbux_threads.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_events.h"
#include "qbx_handles.h"
#include "qbx_jobs.h"
#include "qbx_unavailable.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

constexpr uint32_t kReadyWaitMs = 180000;  // the semaphore layer cuts it to 5 s

QBXAPI_CONTEXT* partnerOf(QBXAPI_CONTEXT* context) {
  if (context->adapterListCount < 2) return nullptr;
  return QbxLookupHandle(context->adapterList[1].handle);
}

bool isLocalDriver(const QBXAPI_CONTEXT* context) {
  return context->connectionKind == QBX_CONN_LOCAL && context->localTransport == QBX_LOCAL_DRIVER;
}

void* threadMain(void* argument) {
  QbxAifThread(static_cast<QBXAPI_CONTEXT*>(argument));
  return nullptr;
}

void destroySema(CSemaHandle*& sema) {
  if (sema == nullptr) return;
  try {
    qbos_DestroySemaphore(sema);
  } catch (QBX_STATUS) {
  }
  sema = nullptr;
}

// The thread's slot, read and written under the AIF queue's mutex so that
// a stop either sees the slot or the thread sees the stop before it opens one.
QbxAifReceiveSlot* takeThreadSlot(QBXAPI_CONTEXT* context) {
  QbxMutexHold hold(context->aifQueue.mutex);
  context->aif.stopRequest.store(1);
  QbxAifReceiveSlot* slot = context->aif.threadSlot;
  context->aif.threadSlot = nullptr;
  return slot;
}

}  // namespace

QBX_STATUS QbxStartAifThread(QBXAPI_CONTEXT* context) {
  QbxAifThreadState& aif = context->aif;
  // 1. running already
  if (aif.started.load() != 0) return QBX_STS_OK;
  qbos_Trace(QBX_TRC_AIF, 3, "-> QbxStartAifThread\n");
  // 2. a new slot is opened on the first fetch
  if (isLocalDriver(context)) aif.threadSlot = nullptr;
  aif.hostOsType = qbos_GetHostOsType();
  // 3. started, with the wake and ended semaphores
  aif.stopRequest.store(0);
  aif.started.store(1);
  try {
    aif.wake = qbos_CreateSemaphore();
    aif.ended = qbos_CreateSemaphore();
    // 4. polling mode: no thread
    if (aif.pollingMode != 0) return QBX_STS_OK;
    // 5. the thread
    aif.ready = qbos_CreateSemaphore();
  } catch (QBX_STATUS) {
    destroySema(aif.wake);
    destroySema(aif.ended);
    aif.started.store(0);
    throw;
  }
  int rc = qbos_CreateThread(&aif.thread, threadMain, context);
  if (rc != 0) {
    qbos_Trace(QBX_TRC_THREAD, 1, "-- Failed QBUX_THREAD_CREATE, thread errno=%d\n", rc);
    destroySema(aif.ready);
    destroySema(aif.wake);
    destroySema(aif.ended);
    aif.started.store(0);
    QbxThrow("QbxStartAifThread", QBX_STS_UX_THREAD_CREATE);
  }
  aif.threadCreated = true;
  // 6. the first fetch posts ready
  try {
    qbos_WaitForSemaphore(aif.ready, kReadyWaitMs);
  } catch (QBX_STATUS status) {
    // The thread must not outlive a context whose open fails.
    QbxStopAifThread(context);
    QbxThrow("QbxStartAifThread", status);
  }
  qbos_Trace(QBX_TRC_AIF, 3, "<- QbxStartAifThread\n");
  return QBX_STS_OK;
}

void QbxAifThread(QBXAPI_CONTEXT* context) {
  uint8_t fib[qbx::kFibBytes];
  for (;;) {
    // Nothing thrown leaves the thread: a failed fetch ends it, a failed
    // AIF is skipped.
    uint32_t fetched = 0;
    try {
      fetched = QbxFetchAif(context, fib);
    } catch (...) {
      fetched = 0;
    }
    if (fetched == 0) break;
    // Applied without the adapter locks: an entry may hold them for long (a
    // resume waits up to two minutes for the adapter), and the paused flag,
    // the configuration age and the job table must follow the adapter
    // meanwhile. What the AIF changes has locking of its own (atomic flags,
    // the job table's and the event registration's mutexes).
    try {
      if (QBXAPI_CONTEXT* partner = partnerOf(context)) AIF_FibThreadProcessing(partner, context, fib);
      AIF_FibThreadProcessing(context, nullptr, fib);
    } catch (...) {
      qbos_Trace(QBX_TRC_AIF, 2, "-- QbxAifThread: AIF skipped\n");
    }
  }
  if (context->aif.ended != nullptr) qbos_SetSemaphore(context->aif.ended);
}

uint32_t QbxFetchAif(QBXAPI_CONTEXT* context, uint8_t* fib) {
  if (context->connectionKind == QBX_CONN_REMOTE) {
    if (context->aif.stopRequest.load() != 0) return 0;
    NetworkFetchAif(context);
    return 0;
  }
  if (context->localTransport == QBX_LOCAL_SIMULATOR) {
    SimFetchAif(context);
    return 0;
  }
  if (context->localTransport == QBX_LOCAL_DRIVER) return QbxFetchDriverAif(context, fib);
  return 0;
}

uint32_t QbxFetchDriverAif(QBXAPI_CONTEXT* context, uint8_t* fib) {
  QbxAifThreadState& aif = context->aif;
  // 1. stopping
  if (aif.stopRequest.load() != 0 || aif.started.load() == 0) return 0;
  // 2. the thread's slot
  aif.inFetch.store(1);
  QbxAifReceiveSlot* slot;
  {
    QbxMutexHold hold(context->aifQueue.mutex);
    if (aif.stopRequest.load() != 0) {
      aif.inFetch.store(0);
      return 0;
    }
    if (aif.threadSlot == nullptr) {
      QBX_STATUS status = qbos_OpenAIFReceiveChannelStatus(context, &aif.threadSlot);
      if (status != QBX_STS_OK || aif.threadSlot == nullptr) {
        aif.inFetch.store(0);
        return 0;
      }
    }
    slot = aif.threadSlot;
  }
  // 3. ready (only the first post matters)
  if (aif.pollingMode == 0 && aif.ready != nullptr) qbos_SetSemaphore(aif.ready);
  // 4. hosts that need it drain the channel into the queue first
  if (!QbxHostOsNeedsExpose(aif.hostOsType)) {
    while (qbos_GetAIF(context, slot, 0, fib) == QBX_AIF_STORED) {
      aif.inFetch.store(0);
      QbxAifQueuePushDriverAif(*context, fib);
    }
    aif.inFetch.store(0);
  }
  // 5. the oldest queued AIF
  if (QbxAifQueuePop(*context, fib)) return 1;
  // 6. wait for the next one
  int result = qbos_GetAIF(context, slot, 1, fib);
  aif.inFetch.store(0);
  return result == QBX_AIF_STORED ? 1 : 0;
}

void AIF_FibThreadProcessing(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const uint8_t* fib) {
  uint32_t command;
  std::memcpy(&command, fib + qbx::kFibHeaderBytes, 4);
  switch (le32toh(command)) {
    case QBX_AIF_EVENT: {
      uint32_t words[kQbxAdapterEventWords];
      QbxAdapterEventWords(fib, words);
      QbxTranslateAndDeliverEvent(context, source, words, kQbxAdapterEventWords);
      break;
    }
    case QBX_AIF_JOB_PROGRESS: {
      uint16_t size;
      std::memcpy(&size, fib + offsetof(qbx::QbxFibHeader, size), 2);
      size = le16toh(size);
      size_t entries = size > kQbxAifDataOffset ? (size - kQbxAifDataOffset) / kQbxAifJobEntryBytes : 0;
      size_t room = (qbx::kFibBytes - kQbxAifDataOffset) / kQbxAifJobEntryBytes;
      if (entries > room) entries = room;
      for (size_t i = 0; i < entries; ++i) {
        QbxAifJobEntry entry;
        std::memcpy(&entry, fib + kQbxAifDataOffset + i * kQbxAifJobEntryBytes, sizeof entry);
        for (uint32_t& w : entry.j) w = le32toh(w);
        QbxJobTableProgress(context->jobTable, context, source, entry);
      }
      break;
    }
    case QBX_AIF_API_REPORT_CMD: {
      uint32_t bit;
      uint32_t record[kQbxApiEventRecordWords];
      std::memcpy(&bit, fib + kQbxAifDataOffset, 4);
      std::memcpy(record, fib + kQbxAifDataOffset + 4, sizeof record);
      QbxDeliverApiEvent(context, source, le32toh(bit), record);
      break;
    }
    default:
      // Driver notices (4) and unknown commands are not for the API.
      break;
  }
}

void QbxTranslateAndDeliverEvent(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const uint32_t* event,
                                 uint32_t words) {
  uint32_t bit = 0;
  uint32_t record[kQbxApiEventRecordWords];
  if (QbxTranslateAdapterEvent(context, source, event, words, &bit, record) == 0) return;
  QbxDeliverApiEvent(context, source, bit, record);
}

uint32_t QbxDeliverApiEvent(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, uint32_t bit, uint32_t* record) {
  // Effects inside the API.
  if (QbxOneOf(bit, {QBX_EV_CONFIG_CHANGED, QBX_EV_CONTAINER_4, QBX_EV_CONTAINER_15, QBX_EV_CONTAINER_16}))
    CT_MarkConfigChanged(context);
  if (bit == QBX_EV_CONTAINER && QbxOneOf(record[3], {0, 4, 9, 10, 11, 12, 19})) CT_MarkConfigChanged(context);
  if (bit == QBX_EV_JOB_STATUS && QbxOneOf(record[8], {3, 4, 15})) CT_MarkConfigChanged(context);
  if (bit == QBX_EV_PAUSED && source == nullptr) context->paused.store(1);
  if (bit == QBX_EV_RESUMED && source == nullptr) context->paused.store(0);
  if (bit == QBX_EV_PARTNER_STATE) {
    if (record[0] != 2 || context->adapterListCount > 1) return bit;
    context->partnerCameOnline.store(1);
  }
  // Events of the partner adapter.
  if (source != nullptr) {
    if (QbxOneOf(bit, {QBX_EV_REGISTERED, QBX_EV_CLOSING, QBX_EV_RAW, QBX_EV_ENCLOSURE, QBX_EV_ENCLOSURE_DEVICE,
                    QBX_EV_PARTNER_STATE}))
      return bit;
    if (bit == QBX_EV_DEVICE) {
      DeviceAddress address;
      std::memcpy(&address, record, sizeof address);
      if (QbxClusterToLocalDeviceAddress(context, &address) != 1) return bit;
      std::memcpy(record, &address, sizeof address);
    }
    if (QbxOneOf(bit, {QBX_EV_CONTAINER_4, QBX_EV_CONTAINER_REPORT, QBX_EV_CONTAINER_8, QBX_EV_CONTAINER,
                    QBX_EV_CONTAINER_15, QBX_EV_CONTAINER_16, QBX_EV_CONTAINER_REPORT_2})) {
      if (CT_ContainerHasPartition(source, record[0]) == 0) return bit;
      record[2] = source->adapterId();
    }
  }
  QbxEventDispatch(*context, bit, record);
  return bit;
}

void QbxStopAifThread(QBXAPI_CONTEXT* context) {
  QbxAifThreadState& aif = context->aif;
  // 1. a remote thread that never ran
  if (context->connectionKind == QBX_CONN_REMOTE && aif.started.load() == 0 && aif.stopRequest.load() == 0) return;
  qbos_Trace(QBX_TRC_AIF, 3, "-> QbxStopAifThread\n");
  // 2-3. stop, and wake the fetch
  QbxAifReceiveSlot* slot = takeThreadSlot(context);
  bool woken = true;
  if (context->connectionKind == QBX_CONN_REMOTE) {
    woken = QbxCatchStatus([&] { return NetworkFetchAif(context); }) == QBX_STS_OK;
  } else if (context->localTransport == QBX_LOCAL_SIMULATOR) {
    if (aif.wake != nullptr) qbos_SetSemaphore(aif.wake);
  } else if (slot != nullptr) {
    woken = QbxCatchStatus([&]() -> QBX_STATUS {
      qbos_CloseAIFReceiveChannel(context, slot);
      return QBX_STS_OK;
    }) == QBX_STS_OK;
  }
  // 4. the thread has left
  if (aif.threadCreated) {
    if (woken && aif.ended != nullptr) {
      QbxCatchStatus([&] { return qbos_WaitForSemaphore(aif.ended, kQbxWaitForever); });
    }
    pthread_join(aif.thread, nullptr);
    aif.threadCreated = false;
  }
  // 5. semaphores and flags
  if (aif.pollingMode == 0) destroySema(aif.ready);
  destroySema(aif.wake);
  destroySema(aif.ended);
  aif.started.store(0);
  aif.stopRequest.store(0);
  qbos_Trace(QBX_TRC_AIF, 3, "<- QbxStopAifThread\n");
}

QBX_STATUS QbxRunAifThread(uint32_t handle) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  QbxAifThread(context);
  return QBX_STS_OK;
}

QBX_STATUS QbxStopAifThreadByHandle(uint32_t handle) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    QbxStopAifThread(context);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxStopAifReception(uint32_t handle) {
  return QbxPublicEntry(handle, QbxEntryClass::L, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    QbxAifReceiveSlot* slot = takeThreadSlot(&context);
    if (slot != nullptr) qbos_CloseAIFReceiveChannel(&context, slot);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxAifThreadStartStep(QBXAPI_CONTEXT& context) { return QbxStartAifThread(&context); }
void QbxAifThreadStopStep(QBXAPI_CONTEXT& context) { QbxStopAifThread(&context); }
