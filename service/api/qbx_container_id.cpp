// Container ids: the number-to-uid cache first, then the adapter.
#include <cstring>

#include "qbx_context.h"
#include "qbx_events.h"
#include "storage/ct_storage.h"

namespace {
// API event bit of a configuration report.
constexpr uint32_t kConfigReportBit = 128;
}  // namespace

// Builds container ids and posts configuration reports that carry one. The uid cache is scanned
// under its mutex for a row matching both number and adapter. A unique id of 0 means no match, so
// the storage layer is asked, with the mutex already released.
QBX_STATUS QbxMakeContainerId(QBXAPI_CONTEXT& context, QbxContainerId* record, uint32_t containerNumber) {
  record->containerNumber = containerNumber;
  record->uniqueId = 0;
  record->adapterId = context.adapterId();
  {
    QbxMutexHold hold(context.uidCache.mutex);
    for (const QbxUidCacheRow& row : context.uidCache.rows) {
      if (row.containerNumber == containerNumber && row.adapterId == record->adapterId) {
        record->uniqueId = row.uniqueId;
        break;
      }
    }
  }
  if (record->uniqueId == 0) return CT_LookupContainerUid(&context, containerNumber, &record->uniqueId);
  return QBX_STS_OK;
}

QBX_STATUS QbxPostConfigReport(QBXAPI_CONTEXT& context, uint32_t containerNumber) {
  uint8_t record[kQbxApiEventRecordBytes] = {};
  QbxContainerId id{};
  QbxMakeContainerId(context, &id, containerNumber);
  // The id takes the first 12 bytes; the rest of the record stays zero.
  std::memcpy(record, &id, sizeof id);
  return QbxAifPostApiReport(&context, kConfigReportBit, record);
}
