#include "enclosure_paths.h"

#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_driver.h"
#include "eng_support.h"
#include "family_table.h"
#include "object_manager.h"

namespace {

constexpr uint16_t kEnclosureTimeout = 60;  // seconds; the driver takes no less

// ---- the host-RAID families: SCSI commands through the driver ------------------------------------

// The enclosure object's handle record, looked up at every request: its
// device record moves with each discovery.
const EngHandleRecord* enclosureObject(uint32_t handle) {
  const auto* h = static_cast<const EngHandleRecord*>(ObjGetPhysicalRecord(handle));
  if (h == nullptr || h->magic != kEngHandleMagic || h->objectType != kObjEnclosure || h->engineRecord == nullptr)
    return nullptr;
  return h;
}

// One SCSI request as CMD_SEND_TO_DRIVER of the family's slot, addressed by
// the processor's identity; the caller's buffer is bound for the request.
uint32_t hostRaidSend(EnclosureDevice* d, SafteScsiRequest* r) {
  const EngHandleRecord* h = enclosureObject(d->targetHandle);
  if (h == nullptr || r->cdb == nullptr || r->cdbLength == 0 || r->cdbLength > 12) return 1;
  const uint32_t ref = r->dataLength != 0 ? EngBindDataBuffer(r->data) : 0;
  if (r->dataLength != 0 && ref == 0) return 1;
  auto p = std::make_unique<FamilyCommandPacket>();
  p->slot = static_cast<uint8_t>(h->slot);
  p->adapter = static_cast<uint8_t>(h->adapter);
  EngPrepareRequest(p.get(), r->cdb, r->cdbLength, kEnclosureTimeout);
  bytes::putU32(p.get(), packetfield::kDataBuffer, ref);
  bytes::putU32(p.get(), packetfield::kDataLength, r->dataLength);
  DeviceIdentity id;
  std::memcpy(&id, static_cast<const DeviceRecord*>(h->engineRecord)->bytes + devfield::kIdentity, sizeof id);
  EngSetPacketIdentity(p.get(), packetfield::kDeviceIdentity, id);
  FamilyCommand(p.get());
  EngUnbindDataBuffer(ref);
  return p->status;
}

uint32_t openHostRaid(EnclosureDevice& d, const EngHandleRecord& object) {
  d.targetHandle = ObjFindHandleByRecord(object.owner, kObjEnclosure, &object);
  d.lun = static_cast<uint8_t>(object.lun);
  d.send = hostRaidSend;
  return d.targetHandle != 0 ? safte::kOk : safte::kMissingArgument;
}

constexpr EnclosurePath kPaths[] = {
    {kOstrelFamilyId, SafteExecuteLibraryCommand, openHostRaid},
    {kLindorFamilyId, SafteExecuteLibraryCommand, openHostRaid},
};

}  // namespace

const EnclosurePath* EncBuiltInPath(uint8_t familyId) {
  for (const EnclosurePath& p : kPaths)
    if (p.familyId == familyId) return &p;
  return nullptr;
}
