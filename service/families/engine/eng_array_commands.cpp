#include "eng_array_commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_config_change.h"
#include "eng_support.h"
#include "family_table.h"

namespace {

using Packet = std::unique_ptr<FamilyCommandPacket>;

constexpr uint16_t kCommandTimeout = 60;
constexpr uint16_t kPassThroughTimeout = 6;
constexpr uint16_t kVendorReadTimeout = 6;
constexpr uint16_t kVendorReadBytes = 512;
constexpr size_t kNameBytes = 32;
constexpr uint8_t kSpareFailed = 2;

// Where an array command goes and what it names, read from the packet
// before its request block is rebuilt.
struct Target {
  uint8_t slot, adapter;
  uint16_t arrayId;
  uint8_t channel, target, lun;
  DeviceIdentity identity;
};

Target targetOf(const FamilyCommandPacket* p) {
  Target t{p->slot, p->adapter, p->requestBlock[0], p->requestBlock[1], p->requestBlock[2], p->requestBlock[3], {}};
  std::memcpy(&t.identity, reinterpret_cast<const uint8_t*>(p) + packetfield::kDeviceIdentity, sizeof t.identity);
  return t;
}

bool arrayIdentity(const Target& t, DeviceIdentity* out) {
  const ArrayRecord* a = CfgFindArray(t.slot, t.adapter, t.arrayId);
  if (a == nullptr) return false;
  *out = a->identity;
  return true;
}

bool portIdentity(const Target& t, DeviceIdentity* out) {
  const AdapterRecord* a = CfgGetAdapter(t.slot, t.adapter);
  if (a == nullptr) return false;
  *out = a->identity;
  return EngAppendPathByte(out, 0);
}

// Sends one command in a copy; the status comes back into the packet. The
// vendor commands are 12-byte CDBs, the bytes not given zero.
uint32_t send(FamilyCommandPacket* p, const DeviceIdentity& to, std::initializer_list<uint8_t> cdb,
              uint32_t dataRef = 0, uint32_t dataLength = 0) {
  if (FamilyHasBusyChannel(1, p->slot)) return p->status = kFamilyBusy;
  Packet copy = std::make_unique<FamilyCommandPacket>(*p);
  uint8_t bytes12[12] = {};
  const bool vendor = cdb.size() > 0 && *cdb.begin() >= kCdbDeleteArray;
  std::memcpy(bytes12, cdb.begin(), std::min<size_t>(cdb.size(), sizeof bytes12));
  EngPrepareRequest(copy.get(), bytes12, vendor ? sizeof bytes12 : cdb.size(), kCommandTimeout);
  bytes::putU32(copy.get(), packetfield::kDataBuffer, dataRef);
  bytes::putU32(copy.get(), packetfield::kDataLength, dataLength);
  EngSetPacketIdentity(copy.get(), packetfield::kDeviceIdentity, to);
  FamilyCommand(copy.get());
  return p->status = copy->status;
}

void report(const Target& t, uint16_t kind) {
  ConfigChangeRecord c{};
  c.slot = t.slot;
  c.adapter = t.adapter;
  c.arrayId = t.arrayId;
  c.channel = t.channel;
  c.target = t.target;
  c.lun = t.lun;
  c.kind = kind;
  EngHandleConfigChange(&c, 0);
}

// An array command; a change of configuration when the controller took it.
uint32_t onArray(FamilyCommandPacket* p, std::initializer_list<uint8_t> cdb, uint16_t changeKind) {
  const Target t = targetOf(p);
  DeviceIdentity to;
  if (!arrayIdentity(t, &to)) return p->status = kFamilyNotSupported;
  if (send(p, to, cdb) == kFamilyOk && changeKind != 0) report(t, changeKind);
  return p->status;
}

uint8_t low(uint32_t v) { return static_cast<uint8_t>(v); }

uint32_t verifyArray(FamilyCommandPacket* p) { return onArray(p, {kCdbVerify, low(p->argument1 & 1)}, 0); }
uint32_t rebuildDrive(FamilyCommandPacket* p) { return onArray(p, {kCdbRebuild, p->requestBlock[2]}, 0); }
uint32_t deleteArray(FamilyCommandPacket* p) { return onArray(p, {kCdbDeleteArray}, kChangeArrayDeleted); }
uint32_t reactivateArray(FamilyCommandPacket* p) { return onArray(p, {kCdbReactivate}, kChangeArrayReady); }
uint32_t zeroArray(FamilyCommandPacket* p) { return onArray(p, {kCdbZero, low(p->argument1)}, 0); }

uint32_t downDrive(FamilyCommandPacket* p) {
  const Target t = targetOf(p);
  return onArray(p, {kCdbDownDrive, t.channel, t.target, t.lun}, kChangeArrayDrive);
}

uint32_t dedicatedSpare(FamilyCommandPacket* p) {
  const Target t = targetOf(p);
  const uint8_t op = p->code == CMD_DEDICATED_SPARE_11 ? kCdbAddDedicatedSpare : kCdbRemoveDedicatedSpare;
  return onArray(p, {op, t.channel, t.target, t.lun}, kChangeSpares);
}

uint32_t poolSpare(FamilyCommandPacket* p) {
  const Target t = targetOf(p);
  DeviceIdentity to;
  if (!portIdentity(t, &to)) return p->status = kFamilyNotSupported;
  const uint8_t op = p->code == CMD_POOL_SPARE_13 ? kCdbAddPoolSpare : kCdbRemovePoolSpare;
  if (send(p, to, {op, t.channel, t.target, t.lun}) == kFamilyOk) report(t, kChangeSpares);
  return p->status;
}

uint32_t changeAlias(FamilyCommandPacket* p) {
  const Target t = targetOf(p);
  DeviceIdentity to;
  if (!arrayIdentity(t, &to)) return p->status = kFamilyNotSupported;
  char name[kNameBytes] = {};
  std::memcpy(name, p->arguments, strnlen(reinterpret_cast<const char*>(p->arguments), kNameBytes - 1));
  const uint32_t ref = EngBindDataBuffer(name);
  if (send(p, to, {kCdbRename}, ref, kNameBytes) == kFamilyOk) report(t, kChangeArrayRenamed);
  EngUnbindDataBuffer(ref);
  return p->status;
}

// The controller's keys of the adapter's arrays.
std::vector<uint32_t> arrayKeys(uint8_t slot, uint8_t adapter) {
  std::vector<uint32_t> keys;
  const FamilySlotRecord* s = CfgSlot(slot);
  for (uint32_t i = 0; s != nullptr && i < s->arrayCount; ++i) {
    const ArrayRecord* a = CfgGetArraySlot(slot, i);
    if (a != nullptr && a->inUse != 0 && a->adapter == adapter) keys.push_back(a->identityWord);
  }
  return keys;
}

// The array a create made is the one whose key the adapter did not have
// before it; the announcement names that one ("UNKNOWN" when none came).
void reportCreated(const Target& t, const std::vector<uint32_t>& before) {
  ConfigChangeRecord c{};
  c.slot = t.slot;
  c.adapter = t.adapter;
  c.arrayId = kArrayIdFree;
  c.kind = kChangeArrayCreated;
  EngHandleConfigChange(&c, 0, [&before](ConfigChangeRecord& r) {
    const FamilySlotRecord* s = CfgSlot(r.slot);
    for (uint32_t i = 0; s != nullptr && i < s->arrayCount; ++i) {
      const ArrayRecord* a = CfgGetArraySlot(r.slot, i);
      if (a == nullptr || a->inUse == 0 || a->adapter != r.adapter) continue;
      if (std::find(before.begin(), before.end(), a->identityWord) != before.end()) continue;
      r.arrayId = a->arrayId;
      return;
    }
  });
}

uint32_t addArray(FamilyCommandPacket* p) {
  const Target t = targetOf(p);
  DeviceIdentity to;
  if (!portIdentity(t, &to)) return p->status = kFamilyNotSupported;
  // The create data is the packet's own argument area, bounded.
  if (p->arguments[1] > kCreateMaxMembers) return p->status = kFamilyNotSupported;
  const std::vector<uint32_t> before = arrayKeys(t.slot, t.adapter);
  const uint32_t ref = EngBindDataBuffer(p->arguments);
  if (send(p, to, {kCdbCreateArray}, ref, kCreateDataBytes) == kFamilyOk) reportCreated(t, before);
  EngUnbindDataBuffer(ref);
  return p->status;
}

// Each usable spare of the slot's adapters must answer TEST UNIT READY; one
// that does not is marked failed and is no longer taken.
uint32_t testAllSpares(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr || s->state != kSlotPresent) return p->status = kFamilyAbsent;
  for (uint8_t ai = 0; ai < s->adapterCount; ++ai) {
    AdapterRecord* a = CfgGetAdapter(p->slot, ai);
    for (uint8_t i = 0; a != nullptr && i < a->spareCount && i < kMaxSpareEntries; ++i) {
      SpareEntry& e = a->spares[i];
      const DeviceRecord* d = EngDeviceRecord(p->slot, ai, e.channel, e.target, e.lun);
      if (e.state != 1 || d == nullptr) continue;
      DeviceIdentity to;
      std::memcpy(&to, d->bytes + devfield::kIdentity, sizeof to);
      p->adapter = ai;
      if (send(p, to, {0x00, 0, 0, 0, 0, 0}) != kFamilyOk) e.state = kSpareFailed;
    }
  }
  return p->status = kFamilyOk;
}

// Code 34: a 512-byte vendor read of the device named at 40 into the buffer
// the sender holds, on the packet itself.
uint32_t vendorRead(FamilyCommandPacket* p) {
  DeviceIdentity id;
  std::memcpy(&id, p->requestBlock, sizeof id);
  EngPrepareDataRequest(p, {kCdbVendorRead, 0, 0, 0, 0, 0, 0, 0, 1, 0}, EngBufferRef(p), kVendorReadBytes,
                        kVendorReadTimeout);
  EngSetPacketIdentity(p, packetfield::kDeviceIdentity, id);
  FamilyCommand(p);
  return p->status;
}

// Code 52: the client's request as it is, with the service's time-out and
// no data phase: a client's packet cannot name the service's buffers.
uint32_t passThrough(FamilyCommandPacket* p) {
  p->code = CMD_SEND_TO_DRIVER;
  bytes::putU16(p, packetfield::kTimeout, kPassThroughTimeout);
  bytes::putU32(p, packetfield::kDataBuffer, 0);
  bytes::putU32(p, packetfield::kDataLength, 0);
  FamilyCommand(p);
  return p->status;
}

}  // namespace

uint32_t EngWriteMemberDown(uint8_t slot, const ArrayRecord& array, const MemberEntry& member) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->slot = slot;
  p->adapter = array.adapter;
  return send(p.get(), array.identity, {kCdbDownDrive, member.address[0], member.address[1], member.lun});
}

void EngAddArrayCommands(EngineCommandTable& t) {
  t[CMD_VERIFY_ARRAY] = verifyArray;
  t[CMD_RECREATE_DRIVE] = rebuildDrive;
  t[CMD_TEST_ALL_SPARES] = testAllSpares;
  t[CMD_DELETE_ARRAY] = deleteArray;
  t[CMD_ADD_ARRAY] = addArray;
  t[CMD_DEDICATED_SPARE_10] = dedicatedSpare;
  t[CMD_DEDICATED_SPARE_11] = dedicatedSpare;
  t[CMD_POOL_SPARE_12] = poolSpare;
  t[CMD_POOL_SPARE_13] = poolSpare;
  t[CMD_REACTIVATE_ARRAY] = reactivateArray;
  t[CMD_ZERO_ARRAY] = zeroArray;
  t[CMD_ENGINE_34] = vendorRead;
  t[CMD_CHANGE_ALIAS] = changeAlias;
  t[CMD_DOWN_DRIVE] = downDrive;
  t[CMD_SCSI_PASS_THROUGH] = passThrough;
}
