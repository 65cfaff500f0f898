// Enclosure-management pass-through: a 368-byte request record sent as a
// container-command packet of class 12 and answered in the same record,
// or through the caller's buffer for the data transfers.
#include <cstring>
#include <vector>

#include "qbx_entry.h"
#include "qbx_util.h"
#include "qbx_handles.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsBadCommand = 264;
constexpr QBX_STATUS kStsBadSubCommand = 265;
constexpr QBX_STATUS kStsNoProcessor = 262;
constexpr uint32_t kCommandLimit = 102;
constexpr uint32_t kSubCommandLimit = 32771;
constexpr uint32_t kTransferBits = 0xC0C0;
constexpr uint32_t kReadOnlyBits = 0x40E0;
constexpr uint32_t kSlotCommand = 3, kSlotOwnerSub = 1025, kSlotListSub = 1155;
constexpr uint32_t kSlotListAt = 144;  // record byte of the first 8-byte slot entry
constexpr uint32_t kSlotEntryBytes = 8;

struct StatusRow {
  uint32_t enclosure;
  QBX_STATUS status;
};
constexpr StatusRow kStatuses[] = {{16, 262}, {17, 263}, {18, 264}, {19, 265},
                                   {20, 266}, {21, 257}, {22, 369}, {23, 515}};
constexpr QBX_STATUS kStsEnclosureFailed = 257;

uint32_t transferBytes(uint32_t kind) {
  switch (kind) {
    case kEnclosureTransferNone: return 4;
    case kEnclosureTransferShort: return 132;
    case kEnclosureTransferLong: return kEnclosureDataBytes;
    default: return 0;
  }
}

EnclosureMgtRequest request(uint32_t command, uint32_t sub, uint32_t target) {
  EnclosureMgtRequest r{};
  r.command = command;
  r.subCommand = sub;
  r.target = target;
  return r;
}

// The processor's bus, target and LUN (record bytes 68-70) on an adapter.
bool processorAddress(uint32_t handle, uint32_t target, uint8_t address[3]) {
  EnclosureMgtRequest r = request(kEnclosureAddressCommand, kEnclosureAddressSub, target);
  if (QbxEnclosureManagement(handle, &r, nullptr, 0) != QBX_STS_OK) return false;
  std::memcpy(address, reinterpret_cast<uint8_t*>(&r) + kEnclosureAddressAt, 3);
  return true;
}

QBX_STATUS send(QBXAPI_CONTEXT& context, EnclosureMgtRequest* r, void* buffer) {
  uint32_t code = r->command << 16 | r->subCommand;
  uint32_t p[3] = {r->target, r->param1, r->param2};
  const void* in = r->data;
  uint32_t inSize = transferBytes(r->transferKind);
  void* out = r->data;
  uint32_t outSize = inSize;
  if (r->transferKind == kEnclosureTransferIn) {
    in = nullptr;
    inSize = 0;
    out = buffer;
    outSize = r->dataSize;
  } else if (r->transferKind == kEnclosureTransferOut) {
    in = buffer;
    inSize = r->dataSize;
    out = nullptr;
    outSize = 0;
  }
  return CT_SendEnclosureCommand(context.apiHandle, code, &p[0], &p[1], &p[2], in, inSize, out, outSize, true);
}

QBX_STATUS management(QBXAPI_CONTEXT& context, uint32_t handle, EnclosureMgtRequest* r, void* buffer,
                      uint32_t bufferBytes) {
  if (r->command >= kCommandLimit) {
    QbxDebugPrint("Error: invalid enclosure management command: %d\n", r->command);
    return kStsBadCommand;
  }
  if (r->subCommand >= kSubCommandLimit) {
    QbxDebugPrint("Error: invalid enclosure management sub-command: %d\n", r->subCommand);
    return kStsBadSubCommand;
  }
  r->transferKind = r->subCommand & kTransferBits;
  bool throughBuffer = r->transferKind == kEnclosureTransferIn || r->transferKind == kEnclosureTransferOut;
  // The transfers move the caller's buffer, never an address in the record.
  if (throughBuffer && (buffer == nullptr || r->dataSize > bufferBytes)) return QBX_STS_BAD_PARAMETER;
  if (r->command == kSlotCommand && r->subCommand == kSlotOwnerSub) {
    uint32_t owner = CT_EnclosureOwnerHandle(&context, r->target, r->param1);
    if (owner != 0 && owner != handle) {
      int32_t there = CT_EnclosureTargetOnAdapter(&context, owner, r->target);
      if (there < 0) return kStsNoProcessor;
      EnclosureMgtRequest copy = *r;
      copy.target = static_cast<uint32_t>(there);
      QBX_STATUS status = QbxEnclosureManagement(owner, &copy, buffer, bufferBytes);
      std::memcpy(r->data, copy.data, sizeof r->data);
      return status;
    }
  }
  bool writes = r->command != kEnclosureCountCommand && (r->subCommand & kReadOnlyBits) == 0;
  if (writes && !QbxOneOf(context.accessMode, {QBX_ACC_READ_WRITE, QBX_ACC_UTILITY, QBX_ACC_LL_READ_WRITE}))
    return QBX_STS_NEEDS_READ_WRITE;
  QBX_STATUS status = send(context, r, buffer);
  if (status == QBX_STS_OK && r->transferKind == kEnclosureTransferShort) {
    uint32_t node = htole32(context.adapterId());
    std::memcpy(reinterpret_cast<uint8_t*>(r) + kEnclosureNodeAt, &node, 4);
  }
  // Settings every node of the cluster keeps are repeated on the partners.
  bool repeated = (r->command == 6 && r->subCommand == 4096) || (r->command == 2 && r->subCommand == 279);
  for (uint32_t i = 1; repeated && status == QBX_STS_OK && i < context.adapterListCount && i < kQbxAdapterListMax; ++i) {
    uint32_t partner = context.adapterList[i].handle;
    int32_t there = CT_EnclosureTargetOnAdapter(&context, partner, r->target);
    if (there < 0) continue;
    EnclosureMgtRequest copy = *r;
    copy.target = static_cast<uint32_t>(there);
    status = QbxEnclosureManagement(partner, &copy, buffer, bufferBytes);
  }
  return status;
}

}  // namespace

QBX_STATUS CT_MapEnclosureStatus(uint32_t enclosureStatus, bool throwIt) {
  if (enclosureStatus == 0) return 0;
  QBX_STATUS status = kStsEnclosureFailed;
  for (const StatusRow& row : kStatuses) {
    if (row.enclosure == enclosureStatus) status = row.status;
  }
  if (throwIt) QbxThrow("CT_MapEnclosureStatus", status);
  return status;
}

QBX_STATUS CT_SendEnclosureCommand(uint32_t handle, uint32_t code, uint32_t* p0, uint32_t* p1, uint32_t* p2,
                                   const void* in, uint32_t inSize, void* out, uint32_t outSize, bool throwOnFailure) {
  // Enclosure commands work while the adapter is paused, like the entry
  // that sends them.
  QBX_STATUS status = QbxPublicEntry(handle, QbxEntryClass::RN, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t vm = 0;
    QBX_STATUS sent = CT_SendClassCommand(&context, VM_EnclosureMgt, code, p0, p1, p2, in, inSize, out, outSize,
                                          false, &vm);
    if (sent != QBX_STS_OK) return sent;
    return vm != 0 ? CT_MapEnclosureStatus(vm, false) : QBX_STS_OK;
  });
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("CT_SendEnclosureCommand", status);
  return status;
}

int32_t CT_EnclosureTargetOnAdapter(QBXAPI_CONTEXT* context, uint32_t otherHandle, uint32_t target) {
  uint8_t here[3];
  if (!processorAddress(context->apiHandle, target, here)) QbxThrow("CT_EnclosureTargetOnAdapter", kStsNoProcessor);
  DeviceAddress address{0, here[0], here[1], here[2], 0, context->adapterId()};
  if (QbxLocalToClusterDeviceAddress(context, &address) != QBX_STS_OK || address.bus >= 255) return -1;
  EnclosureMgtRequest count = request(kEnclosureCountCommand, 0, 0);
  if (QbxEnclosureManagement(otherHandle, &count, nullptr, 0) != QBX_STS_OK) return -1;
  uint32_t processors;
  std::memcpy(&processors, count.data, 4);
  for (uint32_t i = 0; i < le32toh(processors) && i < kEnclosureProcessorsMax; ++i) {
    uint8_t there[3];
    if (processorAddress(otherHandle, i, there) && there[0] == address.bus && there[1] == address.target &&
        there[2] == address.lun)
      return static_cast<int32_t>(i);
  }
  return -1;
}

uint32_t CT_EnclosureOwnerHandle(QBXAPI_CONTEXT* context, uint32_t target, uint32_t slot) {
  if (context->adapterListCount <= 1) return context->apiHandle;
  EnclosureMgtRequest slots = request(kSlotCommand, kSlotListSub, target);
  if (QbxEnclosureManagement(context->apiHandle, &slots, nullptr, 0) != QBX_STS_OK) return context->apiHandle;
  uint32_t at = kSlotListAt + slot * kSlotEntryBytes;
  if (at + kSlotEntryBytes > sizeof slots) return context->apiHandle;
  uint64_t owner;
  std::memcpy(&owner, reinterpret_cast<uint8_t*>(&slots) + at, sizeof owner);
  for (uint32_t i = 1; i < context->adapterListCount && i < kQbxAdapterListMax; ++i) {
    if (owner == DS_GetNodeId(context->adapterList[i].handle)) return context->adapterList[i].handle;
  }
  return context->apiHandle;
}

QBX_STATUS QbxEnclosureManagement(uint32_t handle, EnclosureMgtRequest* request, void* buffer, uint32_t bufferBytes) {
  return QbxPublicEntry(handle, QbxEntryClass::RN, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (request == nullptr) return QBX_STS_BAD_PARAMETER;
    return management(context, handle, request, buffer, bufferBytes);
  });
}
