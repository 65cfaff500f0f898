// The PPI table cache and the missing-disk list built from it.
#include <algorithm>
#include <cstring>
#include <new>

#include "qbx_entry.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNothingToRead = QBX_STS_GENERAL_FAILURE;
constexpr uint32_t kDeviceRecordBytes = 384;  // the device information record of one device
constexpr uint8_t kKindReported = 1;

QbxPpiTable* ensureTable(QBXAPI_CONTEXT* context) {
  if (context->ppiTable == nullptr) {
    auto* table = new (std::nothrow) QbxPpiTable;
    if (table == nullptr) return nullptr;
    table->mutex = qbos_CreateMutex(nullptr);
    context->ppiTable = table;
  }
  return context->ppiTable;
}

// Reads count entries; false when the adapter did not answer them.
bool readEntries(QBXAPI_CONTEXT* context, uint32_t count, std::vector<PpiEntry>& out) {
  std::vector<uint8_t> raw(static_cast<size_t>(count) * sizeof(PpiEntry));
  CtCall call;
  call.out = raw.data();
  call.outSize = static_cast<uint32_t>(raw.size());
  QBX_STATUS status =
      QbxCatchStatus([&] { return CT_RunWrapper(context, CT_WrapperRow(CTW_GET_PPI_TABLE), call); });
  if (status != QBX_STS_OK || call.p[0] != kPpiAnswerOk) return false;
  out.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    PpiEntry e;
    std::memcpy(&e, raw.data() + static_cast<size_t>(i) * sizeof e, sizeof e);
    out[i] = PpiEntry{le32toh(e.first), le32toh(e.second), le16toh(e.device), e.group, e.flags};
  }
  return true;
}

bool reportedKind(const PpiEntry& e) {
  uint8_t kind = e.flags & kPpiKindMask;
  return kind == kKindReported || kind == kPpiKindHotSpare;
}

// A disk that answers again is present.
bool deviceAnswers(QBXAPI_CONTEXT* context, uint16_t device) {
  DeviceAddress address{0, QbxScsiIdToBus(device), QbxScsiIdToTarget(device), QbxScsiIdToLun(device), 0,
                        context->adapterId()};
  uint8_t record[kDeviceRecordBytes] = {};
  QBX_STATUS status = QbxGetStorageDeviceInfo(context->apiHandle, 0, &address, record);
  QbxDebugPrint("CT_GetMissingDiskList, QbxGetStorageDeviceInfo returns %d for device %hhd:%hhd:%hhd\n", status,
                address.bus, address.target, address.lun);
  return status == QBX_STS_OK;
}

}  // namespace

QBX_STATUS CT_GetPpiHeader(QBXAPI_CONTEXT* context, uint32_t words[kPpiHeaderWords]) {
  uint32_t raw[kPpiHeaderWords] = {};
  CtCall call;
  call.out = raw;
  call.outSize = sizeof raw;
  QBX_STATUS status =
      QbxCatchStatus([&] { return CT_RunWrapper(context, CT_WrapperRow(CTW_GET_PPI_HEADER), call); });
  if (status == QBX_STS_OK && call.p[0] == kPpiAnswerOk) {
    for (uint32_t i = 0; i < kPpiHeaderWords; ++i) words[i] = le32toh(raw[i]);
  }
  return status;
}

QBX_STATUS CT_GetPpiTable(QBXAPI_CONTEXT* context) {
  if (CT_PartnerBusy(*context)) return kQbxStsPartnerBusy;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    CAdapterMutexGuard guard(context->adapterMutex, context->insideFlag, QbxAdapterLockWanted(*context));
    QbxPpiTable* table = ensureTable(context);
    if (table == nullptr) return QBX_STS_OUT_OF_MEMORY;
    QbxMutexHold hold(table->mutex);
    uint32_t header[kPpiHeaderWords] = {};
    CT_GetPpiHeader(context, header);
    std::memcpy(table->header, header, sizeof header);
    uint32_t count = header[kPpiHeaderCountWord];
    std::vector<PpiEntry> entries;
    // A count beyond what any configuration expects is not read: entries
    // and count always agree.
    if (count == 0 || count > kPpiEntriesMax || !readEntries(context, count, entries)) {
      table->entries.clear();
      table->header[kPpiHeaderCountWord] = 0;
      table->valid = false;
      return kStsNothingToRead;
    }
    table->entries = std::move(entries);
    table->valid = true;
    return QBX_STS_OK;
  });
}

void CT_CollectMissingPpiEntries(QBXAPI_CONTEXT* context, std::vector<PpiEntry>& out) {
  out.clear();
  QbxPpiTable* table = context->ppiTable;
  if (table == nullptr) return;
  QbxMutexHold hold(table->mutex);
  for (const PpiEntry& e : table->entries) {
    if ((e.flags & kPpiMissing) != 0) out.push_back(e);
  }
}

void CT_FilterMissingDisks(QBXAPI_CONTEXT* context, const std::vector<PpiEntry>& in, std::vector<PpiEntry>& out) {
  out.clear();
  for (const PpiEntry& e : in) {
    if (e.device == kQbxNoDevice) continue;
    bool repeated = std::any_of(out.begin(), out.end(), [&](const PpiEntry& k) { return k.device == e.device; });
    if (repeated || deviceAnswers(context, e.device)) continue;
    out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(), [](const PpiEntry& a, const PpiEntry& b) { return a.device < b.device; });
}

QBX_STATUS CT_GetMissingDiskList(QBXAPI_CONTEXT* context) {
  if (context->missingDisks == nullptr) {
    context->missingDisks = new (std::nothrow) QbxMissingDiskList;
    if (context->missingDisks == nullptr) return QBX_STS_OUT_OF_MEMORY;
  }
  return QbxCatchStatus([&]() -> QBX_STATUS {
    uint32_t header[kPpiHeaderWords] = {};
    CT_GetPpiHeader(context, header);
    QbxPpiTable* table = context->ppiTable;
    uint32_t cachedAge = table != nullptr ? table->header[kPpiHeaderAgeWord] : 0;
    QbxDebugPrint("Current PPI Age: %u, in memory: %u\n", header[kPpiHeaderAgeWord], cachedAge);
    if (table == nullptr || header[kPpiHeaderAgeWord] != cachedAge) CT_GetPpiTable(context);
    std::vector<PpiEntry>& list = context->missingDisks->entries;
    list.clear();
    std::vector<PpiEntry> missing;
    CT_CollectMissingPpiEntries(context, missing);
    // Entries of the kinds reported stay; any other skips its whole group.
    std::vector<PpiEntry> kept;
    for (size_t i = 0; i < missing.size();) {
      const PpiEntry& e = missing[i];
      if (reportedKind(e) && e.group != 0) {
        kept.push_back(e);
        ++i;
      } else {
        i += std::max<size_t>(e.group, 1);
      }
    }
    try {
      CT_FilterMissingDisks(context, kept, list);
      list.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      list.clear();
      return QBX_STS_OUT_OF_MEMORY;
    }
    return QBX_STS_OK;
  });
}

std::vector<PpiEntry> CT_MissingDisks(QBXAPI_CONTEXT* context) {
  return context->missingDisks != nullptr ? context->missingDisks->entries : std::vector<PpiEntry>{};
}

void CT_FreePpiCaches(QBXAPI_CONTEXT* context) {
  if (context->ppiTable != nullptr) {
    qbos_DestroyMutex(context->ppiTable->mutex);
    delete context->ppiTable;
    context->ppiTable = nullptr;
  }
  delete context->missingDisks;
  context->missingDisks = nullptr;
}
