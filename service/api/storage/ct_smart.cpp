// SMART (informational exceptions) settings of a device: mode page 0x1C
// read through the device-control path, its changeable values, the SMART
// status word, and the test and request that the adapter reports back as
// an API event.
#include <cstring>

#include "qbx_entry.h"
#include "qbx_events.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsDeviceNotFound = 12;
constexpr QBX_STATUS kStsNoSmart = 383;
constexpr QBX_STATUS kStsMrieNot6 = 468;
constexpr uint32_t kMrieReporting = 6;
constexpr uint32_t kSmartReportBit = QBX_EV_ENCLOSURE_DEVICE;
constexpr uint32_t kSmartReportWord = 5;
constexpr uint32_t kSmartReportValue = 5;
constexpr uint32_t kOwnerPlain = 1, kOwnerShared = 2;

// Mode page numbers are big-endian. The casts come before the shifts so that a high first byte
// does not shift into the sign bit of an int.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Replies outside the mode page are little-endian, hence a second reader; memcpy allows an offset
// of any alignment.
uint32_t wordAt(const uint8_t* bytes, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes + offset, 4);
  return le32toh(v);
}

// Mode page 0x1C, current values (control 0) or changeable ones.
QBX_STATUS modePage(QBXAPI_CONTEXT* context, uint32_t device, uint8_t pageControl, uint8_t page[12]) {
  // The same buffer carries the request out and the page back, so the header bytes are set anew
  // for every call. On failure the caller's page stays unchanged.
  uint8_t request[kModeSenseBytes] = {};
  request[0] = static_cast<uint8_t>(kPageInformational | pageControl);
  request[kModeSenseLengthByte] = kModeSenseLength;
  QBX_STATUS status = CT_SendScsiCommand(context, device, kDcModeSense, request, sizeof request, false);
  if (status == QBX_STS_OK) std::memcpy(page, request + kModeSensePage, 12);
  return status;
}

// Drops half-gathered values when a later query fails. The address is saved first because the
// reset would wipe it.
void keepAddressOnly(QbxSmartInfo* info) {
  DeviceAddress address = info->address;
  *info = QbxSmartInfo{};
  info->address = address;
}

// Byte 2 holds single-bit flags, the low half of byte 3 the method, bytes 4 to 7 the interval and
// 8 to 11 the count. A byte 2 of 0x0C gives dexcpt 1 and test 1, with perf and logerr 0; interval
// bytes 00 00 02 58 give 600.
void fillCurrent(QbxSmartInfo* info, const uint8_t* page) {
  info->supported = 1;
  info->mrie = page[3] & 0x0F;
  info->dexcpt = (page[2] >> 3) & 1;
  info->logerr = page[2] & 1;
  info->perf = (page[2] >> 7) & 1;
  info->reportCount = be32(page + 8);
  info->intervalTimer = be32(page + 4);
  info->test = (page[2] >> 2) & 1;
}

// Here set bits mean "may be changed", not values. The array follows the order of the assignments
// in fillCurrent, and the two 32-bit fields are judged by their first byte.
void fillChangeable(QbxSmartInfo* info, const uint8_t* page) {
  const uint32_t flags[7] = {
      (page[3] & 0x0Fu) != 0, ((page[2] >> 3) & 1u) != 0, (page[2] & 1u) != 0, ((page[2] >> 7) & 1u) != 0,
      page[8] != 0,           page[4] != 0,               ((page[2] >> 2) & 1u) != 0,
  };
  for (int i = 0; i < 7; ++i) info->changeable[i] = flags[i];
}

// The SMART record of one device (the walk's step when next is set).
QBX_STATUS smartOfDevice(QBXAPI_CONTEXT* context, uint32_t next, const DeviceAddress* address, QbxSmartInfo* info,
                         CtWalkSeen& seen) {
  if (context->connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
  uint32_t device = 0;
  QBX_STATUS step = CT_DeviceWalkStep(context, next, address, &device, &seen);
  if (step != QBX_STS_OK) return step;
  uint8_t reply[kDeviceInfoBytes];
  QBX_STATUS status = QbxReadDeviceInformation(context, device, reply);
  if (status != QBX_STS_OK) {
    // In a walk the read error goes back as it is. For a single device the record keeps just the
    // requested address, and the error becomes kStsDeviceNotFound.
    if (next != 0) return status;
    *info = QbxSmartInfo{};
    info->address = *address;
    QbxThrow("QbxGetDeviceSmartInfo", kStsDeviceNotFound);
  }
  *info = QbxSmartInfo{};
  info->address = QbxDeviceInfoAddress(reply, context->adapterId());
  // A device without a slice is still a success: its record holds the address, and supported stays
  // 0.
  if (CT_GetSliceFromDevt(context, device, false, nullptr) < 0) return QBX_STS_OK;
  uint8_t page[12];
  status = modePage(context, device, 0, page);
  if (status != QBX_STS_OK) QbxThrow("QbxGetDeviceSmartInfo", status);
  // Type 0 in the low five bits is a direct-access device in SCSI terms; the managed bit must be
  // set as well.
  bool disk = (reply[kDiPeripheral] & 0x1F) == 0 && (reply[kDiManaged] & 0x2) != 0;
  if (!disk) return QBX_STS_OK;
  fillCurrent(info, page);
  uint8_t status67[8] = {};
  // From here on a failed query no longer fails the call. It yields a record with the address
  // alone, so a walk can go on to the next device.
  if (CT_SendScsiCommand(context, device, kDcSmartStatus, status67, sizeof status67, false) != QBX_STS_OK) {
    keepAddressOnly(info);
    return QBX_STS_OK;
  }
  info->status = wordAt(status67, 0);
  if (modePage(context, device, kPageChangeable, page) != QBX_STS_OK) {
    keepAddressOnly(info);
    return QBX_STS_OK;
  }
  fillChangeable(info, page);
  return QBX_STS_OK;
}

QBX_STATUS smartWalk(uint32_t handle, uint32_t next, const DeviceAddress* address, QbxSmartInfo* info, uint32_t owner) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    // A direct request is checked against the bus owner up front, because the loop below filters
    // only during a walk.
    if (next == 0) {
      QBX_STATUS check = CT_CheckDeviceBus(context, address, owner);
      if (check != QBX_STS_OK) return check;
    }
    // Devices of buses with another owner are passed over, each once.
    CtWalkSeen seen = CT_DeviceWalkStart(&context, next, address);
    QBX_STATUS status = smartOfDevice(&context, next, address, info, seen);
    while (status == QBX_STS_OK && next != 0 && CT_BusOwner(context, info->address.bus) != owner) {
      // The address is copied because smartOfDevice resets and refills info while it still needs
      // the starting address.
      DeviceAddress from = info->address;
      status = smartOfDevice(&context, next, &from, info, seen);
    }
    return status;
  });
}

// Sends a SMART control for the device and reports it to every client of
// the adapter.
void smartControl(QBXAPI_CONTEXT& context, const DeviceAddress* address, uint32_t control, const uint32_t* words,
                  uint32_t count) {
  // Room for two words, so count must not exceed 2.
  uint32_t data[2] = {};
  for (uint32_t i = 0; i < count; ++i) data[i] = htole32(words[i]);
  int32_t id = CT_DeviceAddressToId(&context, address);
  CT_SendScsiCommand(&context, static_cast<uint32_t>(id), control, data, count * 4, true);
  uint32_t record[kQbxApiEventRecordWords] = {};
  std::memcpy(record, address, sizeof *address);
  record[kSmartReportWord] = kSmartReportValue;
  // Conversion comes last, once the address and the report word are in place, so each word is
  // converted exactly once.
  for (uint32_t& w : record) w = htole32(w);
  QbxAifPostApiReport(&context, kSmartReportBit, record);
}

}  // namespace

QBX_STATUS QbxGetDeviceSmartInfo(uint32_t handle, uint32_t next, const DeviceAddress* address, QbxSmartInfo* info) {
  return smartWalk(handle, next, address, info, kOwnerPlain);
}

QBX_STATUS QbxGetDeviceSmartInfoOwner2(uint32_t handle, uint32_t next, const DeviceAddress* address,
                                       QbxSmartInfo* info) {
  return smartWalk(handle, next, address, info, kOwnerShared);
}

// Demands more than a request does: SMART must be supported and the method must be 6, otherwise no
// test is sent and no event posted. A record reduced to its address also ends in kStsNoSmart.
QBX_STATUS QbxTestDeviceSmart(uint32_t handle, const DeviceAddress* address) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    QbxSmartInfo info;
    QBX_STATUS status = QbxGetDeviceSmartInfo(handle, 0, address, &info);
    if (status != QBX_STS_OK) QbxThrow("QbxTestDeviceSmart", status);
    if (info.supported == 0) QbxThrow("QbxTestDeviceSmart", kStsNoSmart);
    if (info.mrie != kMrieReporting) QbxThrow("QbxTestDeviceSmart", kStsMrieNot6);
    const uint32_t test[2] = {7, 0};
    smartControl(context, address, kDcSmartTest, test, 2);
    return QBX_STS_OK;
  });
}

// The lookup serves only to confirm that the device can be read; neither support nor the method is
// tested. Lookup errors are returned as they are.
QBX_STATUS QbxRequestDeviceSmart(uint32_t handle, const DeviceAddress* address) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
    QbxSmartInfo info;
    QBX_STATUS status = QbxGetDeviceSmartInfo(handle, 0, address, &info);
    if (status != QBX_STS_OK) return status;
    const uint32_t request[1] = {1};
    smartControl(context, address, kDcSmartRequest, request, 1);
    return QBX_STS_OK;
  });
}
