// The next-event call and the API reports.
#include <cstring>

#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "qbx_entry.h"
#include "qbx_events.h"
#include "qbx_fib_transport.h"
#include "qbx_unavailable.h"
#include "storage/ct_storage.h"

namespace {

constexpr size_t kReportRecordBytes = 60;  // what an API report carries of the record

// Turns one AIF into an API event; false when it yields none.
bool eventOfAif(QBXAPI_CONTEXT& context, const uint8_t* fib, uint8_t* out) {
  uint32_t command;
  std::memcpy(&command, fib + qbx::kFibHeaderBytes, 4);
  uint32_t bit = 0;
  uint32_t record[kQbxApiEventRecordWords] = {};
  switch (le32toh(command)) {
    case QBX_AIF_EVENT: {
      uint32_t words[kQbxAdapterEventWords];
      QbxAdapterEventWords(fib, words);
      if (QbxTranslateAdapterEvent(&context, nullptr, words, kQbxAdapterEventWords, &bit, record) == 0) return false;
      break;
    }
    case QBX_AIF_JOB_PROGRESS: {
      QbxAifJobEntry entry;
      std::memcpy(&entry, fib + kQbxAifDataOffset, sizeof entry);
      for (uint32_t& w : entry.j) w = le32toh(w);
      QbxTranslateJobProgress(&context, entry, &bit, record);
      break;
    }
    case QBX_AIF_API_REPORT_CMD:
      std::memcpy(&bit, fib + kQbxAifDataOffset, 4);
      bit = le32toh(bit);
      std::memcpy(record, fib + kQbxAifDataOffset + 4, kQbxApiEventRecordBytes);
      break;
    default:
      return false;
  }
  uint32_t head[2] = {htole32(bit), 0};
  std::memcpy(out, head, sizeof head);
  std::memcpy(out + sizeof head, record, kQbxApiEventRecordBytes);
  return true;
}

}  // namespace

QBX_STATUS QbxAifPostApiReport(QBXAPI_CONTEXT* context, uint32_t bit, const void* record) {
  uint8_t payload[kQbxAifRequestBytes] = {};
  uint32_t head[2] = {htole32(QBX_AIF_API_REPORT), htole32(bit)};
  std::memcpy(payload, head, sizeof head);
  if (record != nullptr) std::memcpy(payload + sizeof head, record, kReportRecordBytes);
  return QbxSendAifRequest(context, payload, kQbxAifRequestBytes, nullptr, true);
}

QBX_STATUS QbxGetNextEvent(uint32_t handle, uint32_t bufferSize, void* buffer) {
  return QbxPublicEntry(handle, QbxEntryClass::RN, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    // An event kept from a call whose buffer was too small comes first.
    if (!context.pendingNextEvent.empty()) {
      if (bufferSize < kQbxNextEventBytes || buffer == nullptr) return QBX_STS_BUFFER_TOO_SMALL;
      std::memcpy(buffer, context.pendingNextEvent.data(), kQbxNextEventBytes);
      context.pendingNextEvent.clear();
      return QBX_STS_OK;
    }
    // 2. the context's own receive slot, held until the adapter closes
    if (context.aif.pollingSlot == nullptr) context.aif.pollingSlot = qbos_OpenAIFReceiveChannel(&context);
    // 3. one AIF, without waiting
    uint8_t fib[qbx::kFibBytes] = {};
    if (qbos_GetAIF(&context, context.aif.pollingSlot, 0, fib) != QBX_AIF_STORED) return QBX_STS_NO_NEW_EVENT;
    // 4. the event it carries
    uint8_t event[kQbxNextEventBytes];
    if (!eventOfAif(context, fib, event)) return QBX_STS_NO_NEW_EVENT;
    // 5. a buffer too small keeps the event for the next call
    if (bufferSize < kQbxNextEventBytes || buffer == nullptr) {
      context.pendingNextEvent.assign(event, event + kQbxNextEventBytes);
      return QBX_STS_BUFFER_TOO_SMALL;
    }
    // 6. {bit, 0, record}
    std::memcpy(buffer, event, kQbxNextEventBytes);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxPostApiReport(uint32_t handle, uint32_t bit, const void* record) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return QbxAifPostApiReport(&context, bit, record); });
}

QBX_STATUS QbxRegisterEventCallback(uint32_t handle, uint32_t mask, QbxEventCallback function, uintptr_t user) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    QbxSetEventRegistration(context, QbxEventRegistration{function, mask, user});
    QbxEventDispatch(context, QBX_EV_REGISTERED, nullptr);
    CT_OpenReadWrite(&context);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxPostContainerReport(uint32_t handle, uint32_t containerNumber) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return QbxPostConfigReport(context, containerNumber); });
}

QBX_STATUS QbxSetOsEventOption(uint32_t handle, uint8_t option) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) -> QBX_STATUS {
    // This OS has no event option: the byte is only traced.
    qbos_Trace(QBX_TRC_MISSED, 3, "%s:%s %u\n", kQbxModMisc, "qbos_SetOsEventOption", option);
    return QBX_STS_OK;
  });
}
