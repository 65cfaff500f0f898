// Adapter-initiated FIB receive channels: three slots per driver channel,
// opened, read one FIB at a time and closed through the driver, with a
// hand-shake that lets a closer end a reader's wait.
#include <cerrno>

#include "clock.h"
#include "os/driver_port.h"
#include "os/driver_records.h"
#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "qbx_context.h"

namespace {

constexpr uint32_t kAifPollMs = 50;  // pause between two driver polls, and after every fetch

QbxOsChannel* channelOf(QBXAPI_CONTEXT* context) { return context != nullptr ? context->driverChannel : nullptr; }

bool stopRequested(QbxOsChannel* channel, QbxAifReceiveSlot* slot) {
  QbxMutexHold hold(channel->mutex);
  return slot->stopRequest;
}

// Takes every post a semaphore still holds.
void drain(CSemaHandle* semaphore) {
  while (semaphore->count() > 0) semaphore->WaitForSemaphore(0);
}

}  // namespace

const char* qbos_AifSlotWaitingText(const QbxAifReceiveSlot* slot) {
  return slot != nullptr && slot->waiting != 0 ? "w" : "";
}

QbxAifReceiveSlot* qbos_OpenAIFReceiveChannel(QBXAPI_CONTEXT* context) {
  qbos_Trace(QBX_TRC_AIF, 3, "-> qbos_OpenAIFReceiveChannel\n");
  // 1. the simulator transport has no driver channels
  if (context->localTransport == QBX_LOCAL_SIMULATOR) QbxThrow("qbos_OpenAIFReceiveChannel", QBX_STS_NOT_IMPLEMENTED);
  QbxOsChannel* channel = channelOf(context);
  if (channel == nullptr) QbxThrow("qbos_OpenAIFReceiveChannel", QBX_STS_UX_IOCTL_FAILED);
  // 2. the first free slot
  QbxAifReceiveSlot* slot = nullptr;
  {
    QbxMutexHold hold(channel->mutex);
    for (auto& candidate : channel->slots) {
      if (!candidate.inUse) {
        candidate.inUse = true;
        // Posts left over from the last close of the slot must not end the
        // next reader's wait.
        drain(candidate.wake);
        drain(candidate.acknowledge);
        slot = &candidate;
        break;
      }
    }
  }
  if (slot == nullptr) {
    qbos_Trace(QBX_TRC_AIF, 3, "<- qbos_OpenAIFReceiveChannel: no free slot\n");
    return nullptr;
  }
  // 3. the driver's channel handle
  uint32_t handle = 0;
  int rc = drvport::port().ioctl(channel->descriptor, qbx::QBXCTL_OPEN_GET_ADAPTER_FIB, &handle, nullptr);
  QbxMutexHold hold(channel->mutex);
  if (rc < 0) {
    slot->inUse = false;
    qbux_RecordIoctlFailure(qbx::QBXCTL_OPEN_GET_ADAPTER_FIB, -rc);
    QbxThrow("qbos_OpenAIFReceiveChannel", QBX_STS_UX_IOCTL_FAILED);
  }
  // 4. owned by the caller
  slot->channelHandle = le32toh(handle);
  slot->owner = qbos_CurrentThreadId();
  qbos_Trace(QBX_TRC_AIF, 3, "<- qbos_OpenAIFReceiveChannel slot %u handle %u\n", slot->slotId, slot->channelHandle);
  return slot;
}

QBX_STATUS qbos_OpenAIFReceiveChannelStatus(QBXAPI_CONTEXT* context, QbxAifReceiveSlot** slot) {
  *slot = nullptr;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    *slot = qbos_OpenAIFReceiveChannel(context);
    return QBX_STS_OK;
  });
}

int qbos_GetAIF(QBXAPI_CONTEXT* context, QbxAifReceiveSlot* slot, uint32_t wait, uint8_t* buffer) {
  QbxOsChannel* channel = channelOf(context);
  if (channel == nullptr || slot == nullptr) return QBX_AIF_NO_SLOT;
  // 1. claim the slot for this call
  uint32_t handle;
  {
    QbxMutexHold hold(channel->mutex);
    if (!slot->inUse) return QBX_AIF_NO_SLOT;
    if (slot->stopRequest) return QBX_AIF_CLOSING;
    slot->busy = true;
    slot->waiting = wait;
    slot->owner = qbos_CurrentThreadId();
    handle = slot->channelHandle;
  }
  // 2. poll the driver; the API does its own waiting
  int result;
  for (;;) {
    qbx::QbxGetNextAifRequest request{htole32(handle), 0, 0};
    int rc = drvport::port().ioctl(channel->descriptor, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &request, buffer);
    if (rc >= 0) {
      result = QBX_AIF_STORED;
      break;
    }
    if (stopRequested(channel, slot)) {
      // The closer posts the wake semaphore once it has seen this call.
      qbos_WaitForSemaphore(slot->wake, kQbxWaitForever);
      result = QBX_AIF_NONE;
      break;
    }
    if (wait == 0) {
      result = QBX_AIF_NONE;
      break;
    }
    if (rc != -EAGAIN) clk::sleepMilliseconds(kAifPollMs);
    clk::sleepMilliseconds(kAifPollMs);
  }
  // 3. let a closer go on
  {
    QbxMutexHold hold(channel->mutex);
    if (slot->stopRequest) {
      qbos_SetSemaphore(slot->acknowledge);
      result = QBX_AIF_CLOSING;
    }
    slot->waiting = 0;
    slot->busy = false;
  }
  // 4. at most one FIB per slot every 50 ms
  clk::sleepMilliseconds(kAifPollMs);
  return result;
}

void qbos_CloseAIFReceiveChannel(QBXAPI_CONTEXT* context, QbxAifReceiveSlot* slot) {
  QbxOsChannel* channel = channelOf(context);
  if (channel == nullptr || slot == nullptr) {
    qbos_Trace(QBX_TRC_AIF, 3, "<> qbos_CloseAIFReceiveChannel: no slot\n");
    return;
  }
  qbos_Trace(QBX_TRC_AIF, 3, "-> qbos_CloseAIFReceiveChannel slot %u\n", slot->slotId);
  // 2. stop request, and whether a reader is inside, seen together so that
  // no reader can start in between
  bool busy;
  uint32_t handle;
  {
    QbxMutexHold hold(channel->mutex);
    slot->stopRequest = true;
    busy = slot->busy;
    handle = slot->channelHandle;
  }
  // 3. end the reader's wait and wait until it has left
  if (busy) {
    qbos_SetSemaphore(slot->wake);
    qbos_WaitForSemaphore(slot->acknowledge, kQbxWaitForever);
  }
  // 4. the driver's channel
  int rc = drvport::port().ioctl(channel->descriptor, qbx::QBXCTL_CLOSE_GET_ADAPTER_FIB,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(handle)), nullptr);
  // 5. the slot is free again
  {
    QbxMutexHold hold(channel->mutex);
    slot->channelHandle = 0;
    slot->stopRequest = false;
    slot->inUse = false;
  }
  // 6. a refused close is reported, the slot stays free
  if (rc < 0) {
    qbux_RecordIoctlFailure(qbx::QBXCTL_CLOSE_GET_ADAPTER_FIB, -rc);
    QbxThrow("qbos_CloseAIFReceiveChannel", QBX_STS_UX_IOCTL_FAILED);
  }
  qbos_Trace(QBX_TRC_AIF, 3, "<- qbos_CloseAIFReceiveChannel\n");
}
