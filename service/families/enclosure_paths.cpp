#include "enclosure_paths.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_driver.h"
#include "eng_support.h"
#include "family_table.h"
#include "gkm_operations.h"
#include "object_manager.h"
#include "storage/enclosure_records.h"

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

// Sends a packet to its family with `data` bound as the packet's data
// buffer for the command; the family's status.
uint32_t sendWithData(FamilyCommandPacket* p, void* data, uint32_t length) {
  const uint32_t ref = length != 0 ? EngBindDataBuffer(data) : 0;
  if (length != 0 && ref == 0) return 1;
  bytes::putU32(p, packetfield::kDataBuffer, ref);
  bytes::putU32(p, packetfield::kDataLength, length);
  FamilyCommand(p);
  EngUnbindDataBuffer(ref);
  return p->status;
}

std::unique_ptr<FamilyCommandPacket> packetFor(const EngHandleRecord& h, uint16_t code) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = code;
  p->slot = static_cast<uint8_t>(h.slot);
  p->adapter = static_cast<uint8_t>(h.adapter);
  return p;
}

// One SCSI request as CMD_SEND_TO_DRIVER of the family's slot, addressed by
// the processor's identity; the caller's buffer is bound for the request.
uint32_t hostRaidSend(EnclosureDevice* d, SafteScsiRequest* r) {
  const EngHandleRecord* h = enclosureObject(d->targetHandle);
  if (h == nullptr || r->cdb == nullptr || r->cdbLength == 0 || r->cdbLength > 12) return 1;
  auto p = packetFor(*h, 0);
  EngPrepareRequest(p.get(), r->cdb, r->cdbLength, kEnclosureTimeout);
  DeviceIdentity id;
  std::memcpy(&id, static_cast<const DeviceRecord*>(h->engineRecord)->bytes + devfield::kIdentity, sizeof id);
  EngSetPacketIdentity(p.get(), packetfield::kDeviceIdentity, id);
  return sendWithData(p.get(), r->data, r->dataLength);
}

uint32_t openHostRaid(EnclosureDevice& d, const EngHandleRecord& object) {
  d.targetHandle = ObjFindHandleByRecord(object.owner, kObjEnclosure, &object);
  d.lun = static_cast<uint8_t>(object.lun);
  d.send = hostRaidSend;
  return d.targetHandle != 0 ? safte::kOk : safte::kMissingArgument;
}

// ---- the controller-API family: enclosure-management requests -------------------------------------

// One enclosure-management request as CMD_SCSI_PASS_THROUGH of the object's
// slot and adapter: the record in the argument area, answered there; the
// caller's buffer is bound for the transfer the request moves.
uint32_t adapterRequest(const EngHandleRecord& h, EnclosureMgtRequest* r, void* buffer, uint32_t bufferBytes) {
  auto p = packetFor(h, CMD_SCSI_PASS_THROUGH);
  std::memcpy(p->arguments, r, sizeof *r);
  const uint32_t status = sendWithData(p.get(), buffer, bufferBytes);
  std::memcpy(r, p->arguments, sizeof *r);
  return status;
}

// The device's target handle is the index the adapter gives its processor;
// the object is looked up again at every request, as its address may move.
uint32_t adapterPassThrough(EnclosureDevice* d, EnclosureMgtRequest* r, void* buffer, uint32_t bufferBytes) {
  const EngHandleRecord* h = enclosureObject(d->handle);
  return h != nullptr ? adapterRequest(*h, r, buffer, bufferBytes) : 1;
}

constexpr int kNoProcessor = -1, kNoAnswer = -2;

// The index of the processor the adapter reports at the object's bus,
// target and LUN; kNoProcessor when it reports none there, kNoAnswer when
// it does not say how many it has.
int processorIndex(const EngHandleRecord& object) {
  EnclosureMgtRequest count{};
  count.command = kEnclosureCountCommand;
  if (adapterRequest(object, &count, nullptr, 0) != 0) return kNoAnswer;
  const uint32_t processors = std::min(bytes::getU32(count.data, 0), kEnclosureProcessorsMax);
  const uint8_t want[3] = {static_cast<uint8_t>(object.channel), static_cast<uint8_t>(object.target),
                           static_cast<uint8_t>(object.lun)};
  for (uint32_t i = 0; i < processors; ++i) {
    EnclosureMgtRequest where{};
    where.command = kEnclosureAddressCommand;
    where.subCommand = kEnclosureAddressSub;
    where.target = i;
    if (adapterRequest(object, &where, nullptr, 0) != 0) continue;
    if (std::memcmp(reinterpret_cast<const uint8_t*>(&where) + kEnclosureAddressAt, want, sizeof want) == 0)
      return static_cast<int>(i);
  }
  return kNoProcessor;
}

uint32_t openArrayAdapter(EnclosureDevice& d, const EngHandleRecord& object) {
  if (enclosureObject(d.handle) != &object) return safte::kMissingArgument;
  const int index = processorIndex(object);
  if (index == kNoAnswer) return safte::kScsiFailed;
  if (index < 0) return safte::kMissingArgument;
  d.targetHandle = static_cast<uint32_t>(index);
  d.lun = static_cast<uint8_t>(object.lun);
  d.passThrough = adapterPassThrough;
  return safte::kOk;
}

constexpr EnclosurePath kPaths[] = {
    {kOstrelFamilyId, SafteExecuteLibraryCommand, openHostRaid},
    {kLindorFamilyId, SafteExecuteLibraryCommand, openHostRaid},
    {kGkmFamilyId, ApiSafteExecuteLibraryCommand, openArrayAdapter},
};

}  // namespace

const EnclosurePath* EncBuiltInPath(uint8_t familyId) {
  for (const EnclosurePath& p : kPaths)
    if (p.familyId == familyId) return &p;
  return nullptr;
}
