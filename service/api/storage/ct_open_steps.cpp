// What the adapter open reads of the storage side, and what the open and
// close set up and free for it.
#include <algorithm>
#include <cstring>

#include "qbx_adapter_open.h"
#include "storage/ct_storage.h"

namespace {

constexpr uint32_t kCapAlarm = 0x800;   // the adapter has an alarm
constexpr uint32_t kNoAlarm = 2;
constexpr uint8_t kAlarmEnabledBit = 0x2;

uint32_t wordAt(const uint8_t* reply, uint32_t index) {
  uint32_t v;
  std::memcpy(&v, reply + 4 * index, 4);
  return le32toh(v);
}

// The limits of new containers; an adapter that does not answer them
// keeps the usual ones.
void readContainerOptions(QBXAPI_CONTEXT& context) {
  constexpr uint32_t kSectorBytes = 512;
  uint8_t options[288] = {};
  if (QbxCatchStatus([&]() -> QBX_STATUS {
        CT_GetContainerOptions(&context, options);
        return QBX_STS_OK;
      }) != QBX_STS_OK)
    return;
  QbxStorageFacts& s = context.storage;
  uint32_t words[4];
  for (uint32_t i = 0; i < 4; ++i) words[i] = wordAt(options, i) * kSectorBytes;
  if (words[0] == 0 || words[1] == 0 || words[2] < words[0]) return;
  s.chunkMinimum = words[0];
  s.chunkStep = words[1];
  s.chunkMaximum = words[2];
  s.minimumContainerBytes = words[3];
}

}  // namespace

QBX_STATUS CT_ReadScsiMethodStep(QBXAPI_CONTEXT& context) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    context.scsiMethod = CT_GetScsiMethod(&context);
    return QBX_STS_OK;
  });
}

QBX_STATUS CT_ReadStorageFactsStep(QBXAPI_CONTEXT& context) {
  QbxSystemInfo& info = context.systemInfo;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    // The OEM id; an adapter that does not answer it keeps 0.
    uint32_t oemId = 0;
    QbxCatchStatus([&]() -> QBX_STATUS {
      CT_GetOemId(&context, &oemId);
      return QBX_STS_OK;
    });
    info.oemId = oemId;
    info.alarmState = kNoAlarm;
    if ((info.capabilityFlags & kCapAlarm) != 0) {
      uint8_t block[8] = {};
      CT_GetOptionBlock(&context, qbx::CT_GET_OPTION_BLOCK, block);
      info.alarmState = (block[0] & kAlarmEnabledBit) != 0 ? 1 : 0;
    }
    uint8_t bus[qbx::kBusInfoBytes];
    QBX_STATUS status = CT_GetBusInfo(&context, bus);
    if (status != QBX_STS_OK) return status;
    info.busCount = std::min(wordAt(bus, 0), kQbxBusesMax);
    context.storage.highestTargetId = wordAt(bus, 1);
    readContainerOptions(context);
    uint32_t hostLimit = 0, third = 0;
    uint32_t count = CT_GetContainerCount(&context, &hostLimit, &third);
    context.storage.highestContainer = count > 0 ? count - 1 : 0;
    context.storage.hostContainerLimit = hostLimit;
    return QBX_STS_OK;
  });
}

QBX_STATUS CT_LoadStorageCachesStep(QBXAPI_CONTEXT& context) {
  // An adapter without a table of expected disks opens all the same.
  CT_GetPpiTable(&context);
  CT_GetMissingDiskList(&context);
  return QBX_STS_OK;
}

void CT_FreeStorageCachesStep(QBXAPI_CONTEXT& context) {
  CT_FreePartitionCache(&context);
  CT_FreePpiCaches(&context);
}
