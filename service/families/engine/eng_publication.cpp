/*
 * Publishes the configuration records as objects of the object manager and answers its requests
 * for information on them. Each published object gets a handle record in gRecords, which ties its
 * type and location to the engine record behind it; the manager is given a pointer to that handle
 * record and passes it back to the callbacks. Adapters, channels and devices must be published
 * before the logical objects, because linkDevice joins these to device objects that already exist.
 * Look-ups scan gRecords, and the callbacks read the engine records live, so those records must
 * stay in place while published.
 */
#include "eng_publication.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <new>

#include "byte_fields.h"
#include "family_services.h"
#include "family_table.h"
#include "object_manager.h"
#include "service_events.h"
#include "service_status.h"

namespace {

using bytes::putU16;
using bytes::putU32;
using bytes::putU8;

// The object manager is handed pointers to these elements, so the container must be one that does
// not move them when others are added or erased.
std::list<EngHandleRecord> gRecords;  // creation order; addresses stay put
// 0 means that nothing has been published since the start or the last EngPublicationReset;
// PublishEngineObjects then draws a new id.
uint32_t gOwner = 0;

// The families whose slots are never published (none of the built-in rows).
constexpr uint8_t kUnpublishedFamilyId = 8;

uint8_t u8of(uint32_t v) { return static_cast<uint8_t>(v); }

// ---- condition and RAID code of an array ---------------------------------

struct ArrayCondition {
  uint8_t state;
  uint32_t buildState;
  uint32_t health;
};
constexpr ArrayCondition kConditions[] = {
    {kArrayOptimal, 3, 0},
    {kArrayDegraded, 1, 6},
    {kArrayOffline, 0, 1},
    {kArrayBuilding, 7, 0},
};
// Splits one controller state into the two values clients see: a degraded array gives build state
// 1 and health 6, a building one 7 and 0.
ArrayCondition conditionOf(uint8_t state) {
  for (const ArrayCondition& c : kConditions)
    if (c.state == state) return c;
  return {state, 0, 1};  // an unknown state reads as failed
}

struct RaidCode {
  uint8_t kind;
  uint32_t code;
};
constexpr RaidCode kRaidCodes[] = {
    {kRaidStripe, 1}, {kRaidMirror, 3}, {kRaidParity, 8}, {kRaidVolume, 9},
    {kRaidMirrorStripe, 6}, {kRaidParityStripe, 7},
};
constexpr uint32_t kRaidCodeOther = 0xfe;
uint32_t raidCodeOf(uint8_t kind) {
  for (const RaidCode& r : kRaidCodes)
    if (r.kind == kind) return r.code;
  return kRaidCodeOther;
}

// ---- handle records ----------------------------------------------------

EngHandleRecord* handleRecordOf(void* record) {
  // The magic is tested before any other field is used, so a record without it reads as no record
  // at all.
  auto* h = static_cast<EngHandleRecord*>(record);
  return h != nullptr && h->magic == kEngHandleMagic ? h : nullptr;
}

const std::array<uint8_t, 48>* keyOfDevice(const DeviceRecord& d) {
  return reinterpret_cast<const std::array<uint8_t, 48>*>(d.bytes + devfield::kKey);
}

// ---- the two passes ----------------------------------------------------

bool publishedSlot(const FamilySlotRecord& s) {
  // Both passes go through this check, so a slot is either open to the physical and the logical
  // pass or closed to both.
  return s.familyName != nullptr && !(s.familyId == kUnpublishedFamilyId && s.state == kSlotPresent);
}

// Creates the handle record, then the object that points to it, then the relation to the parent. A
// result of 0 means one of the steps failed; nothing is rolled back, and the handle record stays
// in gRecords until the next purge.
uint32_t physicalObject(uint32_t type, const EngLocation& where, void* record, const uint8_t* key, uint32_t parent,
                        ObjInfoCallback callback) {
  EngHandleRecord* h = EngNewHandleRecord(where, type, gOwner, record);
  if (h == nullptr) return 0;
  uint32_t handle = ObjCreatePhysicalObject(callback, 0, type, key, kObjKeyBytes, h, gOwner, ServiceNamedOperationTable());
  if (handle == 0 || ObjAddPhysicalRelation(parent, handle, gOwner) == 0) return 0;
  return handle;
}

// Takes the same three steps as physicalObject, but through the logical calls and with one
// callback for every type; EngLogicalObjectInfo tells the types apart itself.
uint32_t logicalObject(uint32_t type, const EngLocation& where, void* record, const uint8_t* key, uint32_t parent) {
  EngHandleRecord* h = EngNewHandleRecord(where, type, gOwner, record);
  if (h == nullptr) return 0;
  uint32_t handle =
      ObjCreateLogicalObject(EngLogicalObjectInfo, 0, type, key, kObjKeyBytes, h, gOwner, ServiceNamedOperationTable());
  if (handle == 0 || ObjAddLogicalRelation(parent, handle, gOwner) == 0) return 0;
  return handle;
}

// Relates the device object to a logical object built on it; the device's
// handle record remembers the array it serves.
bool linkDevice(DeviceRecord* device, uint32_t logical, uint32_t arrayWord) {
  const uint32_t type = device->bytes[devfield::kPeripheralType] == kPeripheralEnclosure ? kObjEnclosure : kObjDevice;
  // Both look-ups find something only if the physical pass has already published this device under
  // the same type; otherwise the link fails and ends the publication.
  EngHandleRecord* h = EngFindHandleRecord(device, type);
  const uint32_t physical = EngObjectHandleOfRecord(type, device);
  if (h == nullptr || physical == 0) return false;
  // kNotApplicable leaves an earlier word alone, so the link of a logical device, made after the
  // arrays, does not wipe out the array noted here. A device linked to several arrays keeps the
  // last word.
  if (arrayWord != kNotApplicable) h->arrayId = arrayWord;
  return ObjAddPhysicalLogicalRelation(physical, logical, gOwner) != 0;
}

// Walks adapter, channel and device, each object created under the handle of the one above it. The
// first failure ends the walk with 1, and objects made so far remain.
int publishPhysicalSlot(uint8_t slot, FamilySlotRecord& s) {
  for (uint8_t a = 0; a < s.adapterCount && a < kAdaptersPerSlot; ++a) {
    AdapterRecord* ad = s.adapters[a].get();
    if (ad == nullptr) continue;
    EngLocation where;
    where.slot = slot;
    where.adapter = a;
    const uint32_t adapter = physicalObject(kObjAdapter, where, ad, ad->key.data(), 1, EngPhysicalObjectInfo);
    if (adapter == 0) return 1;
    for (uint32_t c = 0; c < ad->channels.size(); ++c) {
      // One location serves all channels of the adapter, so target and LUN are reset for each
      // channel; without that, channel 1 would carry the place of the last device found on channel
      // 0.
      ChannelBlock& ch = ad->channels[c];
      where.channel = c;
      where.target = where.lun = kNotApplicable;
      const uint32_t channel = physicalObject(kObjChannel, where, &ch, ch.key.data(), adapter, EngPhysicalObjectInfo);
      if (channel == 0) return 1;
      // The target count is a value of the adapter record, so the loop is also bounded by the
      // constant size of the device table.
      for (uint32_t t = 0; t < ad->targetCount && t < kTargetsPerChannel; ++t) {
        for (uint32_t l = 0; l < kLunsPerTarget; ++l) {
          DeviceRecord& d = ch.devices[t][l];
          if (d.bytes[devfield::kPresent] == 0) continue;
          where.target = t;
          where.lun = l;
          // linkDevice and deviceHandleOf make this same choice between the two types; if one of
          // them changed alone, enclosures would no longer be found by their record.
          const bool enclosure = d.bytes[devfield::kPeripheralType] == kPeripheralEnclosure;
          if (physicalObject(enclosure ? kObjEnclosure : kObjDevice, where, &d, keyOfDevice(d)->data(), channel,
                             enclosure ? EncObjectInfo : EngPhysicalObjectInfo) == 0)
            return 1;
        }
      }
    }
  }
  return 0;
}

// Of the two numbers, index is the member's place in the array's whole member list, and arrayWord
// is the array slot for a plain array but an object handle for members of a partitioned one.
EngLocation memberLocation(uint8_t slot, const ArrayRecord& a, const MemberEntry& m, uint32_t index,
                           uint32_t arrayWord) {
  EngLocation where;
  where.slot = slot;
  where.adapter = a.adapter;
  where.channel = m.address[0];
  where.target = m.address[1];
  where.lun = m.lun;
  where.memberIndex = index;
  where.arrayId = arrayWord;
  return where;
}

DeviceRecord* memberDevice(uint8_t slot, const ArrayRecord& a, const MemberEntry& m) {
  return EngDeviceRecord(slot, a.adapter, m.address[0], m.address[1], m.lun);
}

// Publishes the members of `a` whose array id is `id` under `parent`:
// kind-2 members as spares (10), the others as members (7) unless onlySpares.
int publishMembers(uint8_t slot, ArrayRecord& a, uint16_t id, uint32_t parent, uint32_t arrayWord, bool onlySpares) {
  // The index i counts skipped members too: if member 0 has failed, the first one published still
  // carries memberIndex 1.
  for (uint32_t i = 0; i < a.members.size(); ++i) {
    MemberEntry& m = a.members[i];
    if (m.arrayId != id || m.state == kMemberFailed) continue;
    const bool spare = m.kind == kMemberKindSpare;
    if (onlySpares && !spare) continue;
    DeviceRecord* d = memberDevice(slot, a, m);
    if (d == nullptr) continue;
    // The handle record keeps the address of m, so the member list must not grow or be reordered
    // while its objects are published.
    const uint32_t h = logicalObject(spare ? kObjSpare : kObjMember, memberLocation(slot, a, m, i, arrayWord), &m,
                                     m.key, parent);
    // A missing device record only skips the member above, but a device that exists and cannot be
    // linked stops the publication.
    if (h == 0 || !linkDevice(d, h, arrayWord)) return 1;
  }
  return 0;
}

// An array without partitions becomes one array object with its members below it. A partitioned
// one becomes a partition object on top, one array object per partition below it, and the members
// below the partition whose id they carry.
int publishArray(uint8_t slot, uint32_t arraySlot, ArrayRecord& a) {
  EngLocation where;
  where.slot = slot;
  where.adapter = a.adapter;
  where.arrayId = arraySlot;
  if (a.partitions.empty()) {
    const uint32_t h = logicalObject(kObjArray, where, &a, a.key.data(), 1);
    if (h == 0) return 1;
    // Members are chosen by the controller's array id but labelled with the array slot: an array
    // with id 5 in slot 2 takes the members marked 5 and gives them the word 2.
    return publishMembers(slot, a, a.arrayId, h, arraySlot, false);
  }
  const uint32_t top = logicalObject(kObjPartition, where, &a, a.key.data(), 1);
  if (top == 0) return 1;
  for (PartitionEntry& p : a.partitions) {
    where.arrayId = p.arrayId;
    // Here the location holds the partition's id, not an array slot. isTopLevelArrayRecord later
    // uses this difference to tell a PartitionEntry from an ArrayRecord.
    const uint32_t sub = logicalObject(kObjArray, where, &p, p.key, top);
    if (sub == 0 || publishMembers(slot, a, p.arrayId, sub, sub, false) != 0) return 1;
  }
  // Spares that carry the id of the whole array belong to no single partition, so they hang under
  // the top object.
  return publishMembers(slot, a, a.arrayId, top, top, true);
}

// Goes through pool spares, then arrays, then devices flagged as logical. The physical objects of
// the slot must exist by then, since each of the three steps links to a device.
int publishLogicalSlot(uint8_t slot, FamilySlotRecord& s) {
  for (uint8_t a = 0; a < s.adapterCount && a < kAdaptersPerSlot; ++a) {
    AdapterRecord* ad = s.adapters[a].get();
    if (ad == nullptr) continue;
    for (uint32_t i = 0; i < ad->spareCount && i < kMaxSpareEntries; ++i) {
      SpareEntry& e = ad->spares[i];
      DeviceRecord* d = EngDeviceRecord(slot, a, e.channel, e.target, e.lun);
      if (d == nullptr) continue;
      EngLocation where;
      where.slot = slot;
      where.adapter = a;
      where.channel = e.channel;
      where.target = e.target;
      where.lun = e.lun;
      where.spareIndex = i;
      // The spare object takes its key from the device, and hangs under the spare pool root rather
      // than under an array.
      const uint32_t h = logicalObject(kObjSpare, where, &e, keyOfDevice(*d)->data(), ObjSparePoolRootHandle());
      if (h == 0 || !linkDevice(d, h, kNotApplicable)) return 1;
    }
  }
  for (uint32_t i = 0; i < s.arrayCount && i < s.arrays.size(); ++i) {
    ArrayRecord* a = s.arrays[i].get();
    // Array slots may be empty, unused or hidden; they are passed over, but i still counts them,
    // so the published array slot is the true place in the table.
    if (a == nullptr || a->inUse == 0 || a->subKind == kSubKindHidden) continue;
    if (publishArray(slot, i, *a) != 0) return 1;
  }
  for (uint8_t a = 0; a < s.adapterCount && a < kAdaptersPerSlot; ++a) {
    AdapterRecord* ad = s.adapters[a].get();
    if (ad == nullptr) continue;
    for (uint32_t c = 0; c < ad->channels.size(); ++c) {
      for (uint32_t t = 0; t < kTargetsPerChannel; ++t) {
        for (uint32_t l = 0; l < kLunsPerTarget; ++l) {
          DeviceRecord& d = ad->channels[c].devices[t][l];
          if (d.bytes[devfield::kPresent] == 0 || (d.bytes[devfield::kFlags] & kDeviceLogical) == 0) continue;
          EngLocation where;
          where.slot = slot;
          where.adapter = a;
          where.channel = c;
          where.target = t;
          where.lun = l;
          // This handle record points to the same DeviceRecord as the physical device object; only
          // the object type keeps the two apart in look-ups.
          const uint32_t h = logicalObject(kObjLogical5, where, &d, keyOfDevice(d)->data(), 1);
          if (h == 0 || !linkDevice(&d, h, kNotApplicable)) return 1;
        }
      }
    }
  }
  return 0;
}

// Two full rounds over the slots: the second may rely on every physical object of the first. Any
// failure returns 1 at once and leaves what was published in place.
uint32_t publishAll() {
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    FamilySlotRecord* s = CfgSlot(slot);
    if (publishedSlot(*s) && s->adapterCount != 0 && publishPhysicalSlot(slot, *s) != 0) return 1;
  }
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    FamilySlotRecord* s = CfgSlot(slot);
    if (publishedSlot(*s) && publishLogicalSlot(slot, *s) != 0) return 1;
  }
  return 0;
}

void purge() {
  for (auto it = gRecords.begin(); it != gRecords.end();) {
    // What survives is an adapter record that belongs to another owner; everything of this owner
    // goes, and so do the non-adapter records of any owner.
    if (it->owner == gOwner || it->objectType != kObjAdapter) {
      it->magic = 0;
      it = gRecords.erase(it);
    } else {
      ++it;
    }
  }
  ObjPurgeOwner(gOwner);
}

// ---- the event locator ---------------------------------------------------

uint32_t locateObject(uint8_t kind, uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  if (kind == kObjDevice) return EngDeviceObjectHandle(kObjDevice, slot, adapter, channel, target, lun);
  for (const EngHandleRecord& h : gRecords) {
    if (h.objectType != kind || h.slot != slot || h.adapter != adapter || h.channel != channel ||
        h.target != target || h.lun != lun)
      continue;
    return EngObjectHandleOfRecord(kind, h.engineRecord);
  }
  return 0;
}
uint32_t locateArray(uint8_t slot, uint8_t adapter, uint8_t array) {
  return EngArrayObjectHandle(kObjArray, slot, adapter, array);
}

void installLocator() { EventQueueSetLocator({locateObject, locateArray, EngAdapterObjectHandle}); }

// ---- information records -----------------------------------------------

void head(ComponentRecord* info, uint32_t type, uint32_t handle) {
  std::memset(info, 0, sizeof *info);
  info->type = static_cast<uint16_t>(type);
  putU32(info, compfield::kHandle, handle);
}

// Copies a text of a record field into an information field of `size`
// bytes: at most size - 1 characters, NUL-padded.
template <size_t N>
void copyText(ComponentRecord* info, size_t at, const char (&text)[N], size_t size) {
  // The size N comes from the array type, so the scan stops at the end of the source even without
  // a NUL. With size 16, a text of 20 characters is cut to 15 and a NUL.
  char* out = reinterpret_cast<char*>(info) + at;
  std::memset(out, 0, size);
  std::memcpy(out, text, std::min(strnlen(text, N), size - 1));
}
// Writes no NUL of its own; the text is ended by the zeroes that head left behind it.
void copyLiteral(ComponentRecord* info, size_t at, const char* text) {
  std::memcpy(reinterpret_cast<char*>(info) + at, text, std::strlen(text));
}
void copyBytes(ComponentRecord* info, size_t at, const void* from, size_t n) {
  std::memcpy(reinterpret_cast<uint8_t*>(info) + at, from, n);
}

void adapterInfo(ComponentRecord* info, const AdapterRecord& a) {
  namespace f = adapterinfo;
  putU8(info, f::kFamilyId, a.familyId);
  if (a.kind != 8) copyText(info, f::kName, a.name, 16);
  putU8(info, f::kPresent, a.present);
  // Fields inside this block stay 0 for an adapter that is not present, the signature among them;
  // those after it are filled in either way.
  if (a.present != 0) {
    putU16(info, f::kVersionMajor, a.version[0]);
    putU16(info, f::kVersionMinor, a.version[1]);
    putU32(info, f::kBuild, a.build);
    // Model word 15 makes the tag stand in for the kind: with tag 4 and kind 2 the field reads 4,
    // with any other model word it reads 2.
    putU32(info, f::kModelByte, a.modelWord == 15 ? a.tag : a.kind);
    putU32(info, f::kCacheKb, a.cacheKb);
    putU8(info, f::kChannelCount, static_cast<uint8_t>(a.channels.size()));
    putU8(info, f::kTargetCount, a.targetCount);
    copyText(info, f::kModel, a.model, 21);
    putU8(info, f::kDriverKind, a.driverKind);
    copyText(info, f::kVersionText, a.versionText, 32);
    copyText(info, f::kSerialText, a.serialText, 32);
    putU8(info, f::kBatteryState, a.batteryState);
    putU32(info, f::kAlarmBits, a.alarmBits);
    putU16(info, f::kSignature, 0x55aa);
  }
  putU32(info, f::kOptionBits, a.optionBits);
  putU32(info, f::kFeatureBits, a.featureBits);
  putU32(info, f::kRaidCapabilities, a.raidCapabilities);
  putU16(info, f::kChannelWords, a.channelWords[0]);
  putU16(info, f::kChannelWords + 2, a.channelWords[1]);
  copyBytes(info, f::kVersionBytes, a.versionBytes, 3);
  putU16(info, f::kAdapterWords, a.adapterWords[0]);
  putU16(info, f::kAdapterWords + 2, a.adapterWords[1]);
  putU16(info, f::kStripeMin, a.stripeLimits[0]);
  putU16(info, f::kStripeMax, a.stripeLimits[1]);
  putU32(info, f::kBatteryBits, a.batteryBits);
  copyBytes(info, f::kMaxMembers, a.maxMembers, sizeof a.maxMembers);
  putU8(info, f::kUnusualDrive, a.unusualDrive);
  // Asked of the family at each request rather than taken from the record, so two reads of the
  // same adapter may differ.
  putU32(info, f::kRescanPending, FamilyRescanPending(a.slot) ? 1 : 0);
}

// The channel number is passed in from the handle record's location; the other fields come from
// the block. Bus class is 1 for bus type 1 and 2 for every other type, 0 included.
void channelInfo(ComponentRecord* info, const ChannelBlock& c, uint32_t number) {
  namespace f = channelinfo;
  putU16(info, f::kBusType, c.busType);
  putU32(info, f::kWord, c.word);
  putU32(info, f::kBusClass, c.busType == 1 ? 1 : 2);
  putU32(info, f::kTransferKind, c.transferKind);
  putU32(info, f::kSpeed, c.speed);
  putU16(info, f::kDeviceCount, c.channelByte);
  putU8(info, f::kNumber, static_cast<uint8_t>(number));
}

// Device information: each client offset takes one device-record position.
struct DeviceField {
  size_t info;
  size_t record;
  uint8_t width;  // bytes read; the info field is as wide unless widened
  uint8_t infoWidth;
};
// The widths are record bytes first, then information bytes: the state row reads one byte and
// writes four, so a state of 5 arrives as 05 00 00 00 in a little-endian field.
constexpr DeviceField kDeviceFields[] = {
    {deviceinfo::kClass, devfield::kPeripheralType, 1, 2},
    {deviceinfo::kInUse, devfield::kInUse, 4, 4},
    {deviceinfo::kTarget, devfield::kTarget, 1, 2},
    {deviceinfo::kLun, devfield::kLun, 1, 2},
    {deviceinfo::kDriveState, devfield::kDriveState, 1, 2},
    {deviceinfo::kPartition, devfield::kPartition, 1, 1},
    {deviceinfo::kSizeMb, devfield::kCapacityMb, 4, 4},
    {deviceinfo::kUnitKind, devfield::kUnitKind, 1, 1},
    {deviceinfo::kUnitByte, devfield::kUnitByte, 1, 1},
    {deviceinfo::kSizeBlocks, devfield::kCapacityBlocks, 4, 4},
    {deviceinfo::kState, devfield::kState, 1, 4},
    {deviceinfo::kBits, devfield::kBits, 1, 1},
    {deviceinfo::kSpeed, devfield::kSpeed, 1, 1},
    {deviceinfo::kFlags, devfield::kFlags, 1, 1},
    {deviceinfo::kTag, devfield::kTag, 1, 1},
    {deviceinfo::kChannel, devfield::kChannel, 1, 1},
    {deviceinfo::kSmartWarning, devfield::kSmartWarning, 4, 4},
    {deviceinfo::kCheckResult, devfield::kCheckResult, 1, 1},
    {deviceinfo::kReservedStart, devfield::kReservedStart, 4, 4},
    {deviceinfo::kReservedEnd, devfield::kReservedEnd, 4, 4},
    {deviceinfo::kByte204, 204, 1, 1},
    {deviceinfo::kByte216, 216, 1, 1},
    {deviceinfo::kClusterOwner, devfield::kClusterOwner, 1, 1},
    {deviceinfo::kModePage, devfield::kModePage, 4, 4},
    {deviceinfo::kByte250, 250, 1, 1},
};

uint32_t readField(const DeviceRecord& d, size_t at, uint8_t width) {
  // Any width other than 4 reads a single byte, so a row with a two-byte record field would need a
  // new case here.
  return width == 4 ? bytes::getU32(d.bytes, at) : d.bytes[at];
}

void deviceInfo(ComponentRecord* info, const DeviceRecord& d) {
  for (const DeviceField& f : kDeviceFields) {
    const uint32_t v = readField(d, f.record, f.width);
    if (f.infoWidth == 4) putU32(info, f.info, v);
    else if (f.infoWidth == 2) putU16(info, f.info, static_cast<uint16_t>(v));
    else putU8(info, f.info, static_cast<uint8_t>(v));
  }
  // These three are fixed-width INQUIRY texts, copied whole with no NUL added.
  copyBytes(info, deviceinfo::kVendor, d.bytes + devfield::kVendor, 8);
  copyBytes(info, deviceinfo::kProduct, d.bytes + devfield::kProduct, 16);
  copyBytes(info, deviceinfo::kRevision, d.bytes + devfield::kRevision, 4);
  char name[32];
  // The name may fill all 32 bytes with no NUL. The local array gives copyText its limit of 32,
  // and the size of 33 leaves room for every character and the end.
  std::memcpy(name, d.bytes + devfield::kDiskSetName, sizeof name);
  copyText(info, deviceinfo::kDiskSetName, name, sizeof name + 1);
  // Bit 7 of the second INQUIRY byte marks removable media; clients get 1 for removable and 2 for
  // fixed, so 0 never means fixed.
  const bool removable = (d.bytes[devfield::kInquiry + 1] & 0x80) != 0;
  putU8(info, deviceinfo::kRemovable, removable ? 1 : 2);
}

// The raw state goes out beside the values derived from it. The array number is the controller's
// id, not the array slot, which may differ.
void arrayInfo(ComponentRecord* info, uint8_t slot, const ArrayRecord& a) {
  namespace f = arrayinfo;
  const ArrayCondition c = conditionOf(a.state);
  copyText(info, f::kName, a.name, 32);
  putU32(info, f::kFamilyId, CfgSlot(slot)->familyId);
  putU32(info, f::kMemberCount, a.memberCount);
  putU32(info, f::kSecondCount, a.secondGroupCount);
  putU32(info, f::kRaidCode, raidCodeOf(a.raidKind));
  putU32(info, f::kBuildState, c.buildState);
  putU32(info, f::kHealth, c.health);
  putU8(info, f::kSubKind, a.subKind);
  putU8(info, f::kState, a.state);
  putU8(info, f::kBusy, a.busy);
  putU32(info, f::kUnitNumber, a.unitNumber);
  putU8(info, f::kOwner, a.owner);
  putU8(info, f::kSlot, slot);
  putU8(info, f::kAdapter, a.adapter);
  putU32(info, f::kCapacityMb, a.capacityMb);
  putU32(info, f::kStripeKb, a.stripeKb);
  putU32(info, f::kControllerKey, a.identityWord);
  putU32(info, f::kArrayNumber, a.arrayId);
  copyLiteral(info, f::kKindText, "Array");
  putU8(info, f::kPercent, a.percent);
  // The count is cut to one byte, as the field is that wide.
  putU8(info, f::kMissingMembers, static_cast<uint8_t>(CfgCountAbsentMembers(&a)));
  putU32(info, f::kWriteCache, a.writeCache);
}

// State, RAID kind, sizes and member count are the partition's own; busy, owner, percent and write
// cache are those of the array around it. No name is written, and the partition flag tells clients
// which sort of array object this is.
void partitionInfo(ComponentRecord* info, uint8_t slot, const ArrayRecord& a, const PartitionEntry& p) {
  namespace f = arrayinfo;
  const ArrayCondition c = conditionOf(p.state);
  putU32(info, f::kFamilyId, CfgSlot(slot)->familyId);
  putU32(info, f::kMemberCount, p.memberCount);
  putU32(info, f::kRaidCode, raidCodeOf(p.raidKind));
  putU32(info, f::kBuildState, c.buildState);
  putU32(info, f::kHealth, c.health);
  putU8(info, f::kSubKind, p.subKind);
  putU8(info, f::kBusy, a.busy);
  putU8(info, f::kOwner, a.owner);
  // The partition size is a fraction of megabytes, rounded to the nearest whole one: 1023.6
  // becomes 1024.
  putU32(info, f::kCapacityMb, static_cast<uint32_t>(std::lround(p.sizeMb)));
  putU32(info, f::kStripeKb, p.stripeKb);
  putU32(info, f::kArrayNumber, p.arrayId);
  putU32(info, f::kPartitionFlag, 1);
  putU8(info, f::kPercent, a.percent);
  putU32(info, f::kWriteCache, a.writeCache);
}

// Uses the offsets of extarrayinfo, not arrayinfo; the short name f is the same in both functions,
// so a line moved from one to the other compiles yet may write elsewhere.
void partitionedInfo(ComponentRecord* info, uint8_t slot, const ArrayRecord& a) {
  namespace f = extarrayinfo;
  const ArrayCondition c = conditionOf(a.state);
  copyText(info, f::kName, a.name, 32);
  putU32(info, f::kFamilyId, CfgSlot(slot)->familyId);
  putU32(info, f::kPartitionCount, static_cast<uint32_t>(a.partitions.size()));
  putU32(info, f::kMemberCount, a.memberCount);
  putU32(info, f::kBuildState, c.buildState);
  putU32(info, f::kHealth, c.health);
  putU8(info, f::kSubKind, a.subKind);
  putU8(info, f::kBusy, a.busy);
  putU32(info, f::kCapacityMb, a.capacityMb);
  putU32(info, f::kStripeKb, a.stripeKb);
  putU32(info, f::kArrayNumber, a.arrayId);
  copyLiteral(info, f::kKindText, "Array");
  putU32(info, f::kRaidCode, raidCodeOf(a.raidKind));
  putU8(info, f::kPercent, a.percent);
  putU8(info, f::kMissingMembers, static_cast<uint8_t>(CfgCountAbsentMembers(&a)));
  putU32(info, f::kWriteCache, a.writeCache);
}

DeviceRecord* deviceAt(const EngHandleRecord& h) {
  return EngDeviceRecord(u8of(h.slot), u8of(h.adapter), u8of(h.channel), u8of(h.target), u8of(h.lun));
}
// Gives 0 both for no device and for a device that has no published object, so callers need a
// single test.
uint32_t deviceHandleOf(DeviceRecord* d) {
  if (d == nullptr) return 0;
  const uint32_t type = d->bytes[devfield::kPeripheralType] == kPeripheralEnclosure ? kObjEnclosure : kObjDevice;
  return EngObjectHandleOfRecord(type, d);
}

uint32_t memberInfo(ComponentRecord* info, const EngHandleRecord& h) {
  const auto* m = static_cast<const MemberEntry*>(h.engineRecord);
  const uint32_t device = deviceHandleOf(deviceAt(h));
  // The member is read live: one that has failed or become a spare since publication is refused
  // here, though its object still exists.
  if (device == 0 || m->state == kMemberFailed || m->kind == kMemberKindSpare) return svcstatus::kWrongObject;
  putU32(info, memberinfo::kDeviceHandle, device);
  putU8(info, memberinfo::kSlot, u8of(h.slot));
  putU8(info, memberinfo::kAdapter, u8of(h.adapter));
  putU32(info, memberinfo::kFirstBlock, m->firstBlock);
  // Both block numbers are inclusive: 128 to 1127 gives 1127 - 128 + 1 = 1000 blocks.
  putU32(info, memberinfo::kBlockCount, m->lastBlock - m->firstBlock + 1);
  putU16(info, memberinfo::kSegmentBits, m->segmentBits);
  return svcstatus::kOk;
}

// Serves spares of the pool and spares of an array alike, although their engine records are of
// different types. The flags come from the device record, which both have.
uint32_t spareInfo(ComponentRecord* info, const EngHandleRecord& h) {
  DeviceRecord* d = deviceAt(h);
  const uint32_t device = deviceHandleOf(d);
  if (device == 0) return svcstatus::kWrongObject;
  putU32(info, spareinfo::kDeviceHandle, device);
  putU8(info, spareinfo::kSlot, u8of(h.slot));
  putU8(info, spareinfo::kAdapter, u8of(h.adapter));
  const uint8_t bits = d->bytes[devfield::kFlags];
  uint32_t flags = 0;
  // The two flags are independent. If both are set, both go into the flag word, and the array word
  // is written twice with the same value.
  if ((bits & kDeviceDedicatedSpare) != 0) {
    flags |= kDeviceDedicatedSpare;
    putU32(info, spareinfo::kArrayWord, h.arrayId);
  }
  if ((bits & kDevicePoolSpare) != 0) {
    flags |= kDevicePoolSpare;
    // Reads four bytes at offset 8 of the engine record by position, not by field name, so a
    // change to that record's layout changes this value.
    putU32(info, spareinfo::kArrayNumber, bytes::getU32(h.engineRecord, 8));
    putU32(info, spareinfo::kArrayWord, h.arrayId);
  }
  putU32(info, spareinfo::kFlags, flags);
  return svcstatus::kOk;
}

bool isTopLevelArrayRecord(const EngHandleRecord& h) {
  // The location word is an array slot for a whole array but a partition id for an inner one, so
  // only an ArrayRecord can be found again at its own slot. Null is refused first, or it would
  // match an empty array slot.
  return h.engineRecord != nullptr && CfgGetArraySlot(u8of(h.slot), h.arrayId) == h.engineRecord;
}

}  // namespace

// ---- publication -----------------------------------------------------------

uint32_t PublishEngineObjects(uint8_t flag) {
  // Runs on the first publication and on the first after a reset, so the event locator is
  // installed once per owner id.
  if (gOwner == 0) {
    gOwner = ObjNewOwnerId();
    installLocator();
  }
  // The old objects must go before the new ones are made, since publishing never checks for an
  // existing handle record. If publishAll then fails, the old set is gone and only part of the new
  // one stands.
  purge();
  if (flag != kPublishKeepStamp) ObjNewGeneration();
  return publishAll();
}

// Publishes without a purge, a new owner id or a new generation. Called on top of a published set,
// it would add a second handle record for each object.
uint32_t EngPublishAll() { return publishAll(); }

// Forgets the handle records of all owners and the owner id, but makes no call to the object
// manager.
void EngPublicationReset() {
  for (EngHandleRecord& h : gRecords) h.magic = 0;
  gRecords.clear();
  gOwner = 0;
}

uint32_t EngOwnerId() { return gOwner; }

EngHandleRecord* EngNewHandleRecord(const EngLocation& where, uint32_t type, uint32_t owner, void* record) {
  EngHandleRecord h;
  h.slot = where.slot;
  h.adapter = where.adapter;
  h.channel = where.channel;
  h.arrayId = where.arrayId;
  h.target = where.target;
  h.spareIndex = where.spareIndex;
  h.memberIndex = where.memberIndex;
  h.lun = where.lun;
  h.objectType = type;
  h.owner = owner;
  h.engineRecord = record;
  // Running out of memory becomes a null result here, which the callers turn into a failed
  // publication instead of an exception.
  try {
    gRecords.push_back(h);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &gRecords.back();
}

// Removes only the handle records of one slot under the present owner; the objects in the object
// manager are not touched here.
void EngDropSlotHandleRecords(uint8_t slot) {
  for (auto it = gRecords.begin(); it != gRecords.end();) {
    if (it->slot == slot && it->owner == gOwner) {
      it->magic = 0;
      it = gRecords.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- look-ups --------------------------------------------------------------

EngHandleRecord* EngFindHandleRecord(const void* record, uint32_t type) {
  for (EngHandleRecord& h : gRecords)
    if (h.engineRecord == record && h.objectType == type) return &h;
  return nullptr;
}

uint32_t EngObjectHandleOfRecord(uint32_t type, const void* record) {
  const EngHandleRecord* h = EngFindHandleRecord(record, type);
  // The search uses the owner kept in the handle record, so an adapter that survived a purge under
  // another owner is still found.
  return h != nullptr ? ObjFindHandleByRecord(h->owner, type, h) : 0;
}

// Takes the place in the array table, not the controller's id: an array with id 5 in slot 2 is
// asked for with 2. Partitioned arrays have another object type and are not matched as a whole.
uint32_t EngArrayHandleBySlot(uint8_t slot, uint8_t adapter, uint32_t arraySlot) {
  for (const EngHandleRecord& h : gRecords)
    if (h.objectType == kObjArray && h.slot == slot && h.adapter == adapter && h.arrayId == arraySlot)
      return ObjFindHandleByRecord(h.owner, kObjArray, &h);
  return 0;
}

// Goes from object handle to handle record to engine record. Callers cast the result, so the type
// they pass must be the one under which that record was published.
void* EngRecordOfObject(uint32_t type, uint32_t handle) {
  const EngHandleRecord* h = handleRecordOf(ObjGetTypedRecord(0, type, handle));
  return h != nullptr ? h->engineRecord : nullptr;
}
ArrayRecord* EngArrayOfObject(uint32_t handle) {
  const EngHandleRecord* h = handleRecordOf(ObjGetTypedRecord(0, kObjArray, handle));
  // An array handle may also name a partition, whose engine record is a PartitionEntry; without
  // this test the cast would give it the wrong type.
  return h != nullptr && isTopLevelArrayRecord(*h) ? static_cast<ArrayRecord*>(h->engineRecord) : nullptr;
}
MemberEntry* EngMemberOfObject(uint32_t handle) { return static_cast<MemberEntry*>(EngRecordOfObject(kObjMember, handle)); }
DeviceRecord* EngDeviceOfObject(uint32_t handle) { return static_cast<DeviceRecord*>(EngRecordOfObject(kObjDevice, handle)); }

// Follows the relation that linkDevice made, from the logical object back to its device. It asks
// for devices only, not enclosures.
DeviceRecord* EngDeviceOfLogical(uint32_t handle) {
  const EngHandleRecord* h = handleRecordOf(ObjGetLinkedPhysicalRecord(handle, kObjDevice));
  return h != nullptr ? static_cast<DeviceRecord*>(h->engineRecord) : nullptr;
}

uint32_t EngArrayObjectHandle(uint32_t type, uint8_t slot, uint8_t adapter, uint16_t arrayId) {
  const FamilySlotRecord* s = CfgSlot(slot);
  if ((type != kObjArray && type != kObjPartition) || s == nullptr || s->state != kSlotPresent) return 0;
  // The array by its id, whatever its place among the array slots: ids are
  // the controller's and need not run below the array count.
  const ArrayRecord* a = CfgFindArray(slot, adapter, arrayId);
  // CfgFindArray also serves to find the array around a partition id, as EngLogicalObjectInfo uses
  // it, so the id is compared again to be sure the whole array is meant.
  if (a != nullptr && a->arrayId == arrayId) {
    // A partitioned array is published as a partition object and a plain one as an array object;
    // asking with the other type gives 0.
    const uint32_t wanted = a->partitions.empty() ? kObjArray : kObjPartition;
    return wanted == type ? EngObjectHandleOfRecord(type, a) : 0;
  }
  if (type != kObjArray) return 0;
  // An array inside a partitioned one: its handle record holds the id.
  for (const EngHandleRecord& h : gRecords)
    if (h.objectType == kObjArray && h.slot == slot && h.adapter == adapter && h.arrayId == arrayId &&
        !isTopLevelArrayRecord(h))
      return ObjFindHandleByRecord(h.owner, kObjArray, &h);
  return 0;
}

uint32_t EngAdapterObjectHandle(uint8_t slot, uint8_t adapter) {
  const FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->state != kSlotPresent || adapter >= s->adapterCount) return 0;
  const AdapterRecord* a = CfgGetAdapter(slot, adapter);
  return a != nullptr ? EngObjectHandleOfRecord(kObjAdapter, a) : 0;
}

// Turns the location word back into the controller's id: a plain array with id 5 in slot 2 holds 2
// and answers 5, while an inner array already holds its own id. For other types the low 16 bits of
// the word come back.
uint16_t EngArrayIdOf(const EngHandleRecord& h) {
  if ((h.objectType == kObjArray || h.objectType == kObjPartition) && isTopLevelArrayRecord(h))
    return static_cast<const ArrayRecord*>(h.engineRecord)->arrayId;
  return static_cast<uint16_t>(h.arrayId);
}

uint32_t EngChannelObjectHandle(uint32_t type, uint8_t slot, uint8_t adapter, uint8_t channel) {
  // This check also proves that the adapter record exists, so the pointer fetched next is used
  // without a null test.
  if (EngAdapterObjectHandle(slot, adapter) == 0) return 0;
  AdapterRecord* a = CfgGetAdapter(slot, adapter);
  if (channel >= a->channels.size()) return 0;
  return EngObjectHandleOfRecord(type, &a->channels[channel]);
}

// The type selects among the objects that share this device record, so an enclosure must be asked
// for as one.
uint32_t EngDeviceObjectHandle(uint32_t type, uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target,
                               uint8_t lun) {
  const DeviceRecord* d = EngDeviceRecord(slot, adapter, channel, target, lun);
  return d != nullptr ? EngObjectHandleOfRecord(type, d) : 0;
}

// ---- information callbacks -------------------------------------------------

uint32_t EngPhysicalObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle) {
  const EngHandleRecord* h = handleRecordOf(record);
  // All checks come before head, so a refused request leaves the caller's record as it was.
  // Enclosures have a callback of their own and are not served here.
  if (h == nullptr || h->objectType != type || info == nullptr) return svcstatus::kNotServed;
  switch (type) {
    case kObjAdapter:
      head(info, type, handle);
      adapterInfo(info, *static_cast<const AdapterRecord*>(h->engineRecord));
      return svcstatus::kOk;
    case kObjChannel:
      head(info, type, handle);
      channelInfo(info, *static_cast<const ChannelBlock*>(h->engineRecord), h->channel);
      return svcstatus::kOk;
    case kObjDevice:
      head(info, type, handle);
      deviceInfo(info, *static_cast<const DeviceRecord*>(h->engineRecord));
      return svcstatus::kOk;
    default:
      return svcstatus::kNotServed;
  }
}

uint32_t EngLogicalObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle) {
  if (info == nullptr) return svcstatus::kNotServed;
  // The two roots are passed on before their record is taken for a handle record, since they are
  // not published from here.
  if (type == kObjSparePoolRoot || type == kObjArrayGroupRoot) return ObjRootInfo(info, type, record, handle);
  const EngHandleRecord* h = handleRecordOf(record);
  if (h == nullptr || h->objectType != type) return svcstatus::kNotServed;
  const uint8_t slot = u8of(h->slot);
  // The record is cleared before the checks of each type, so an answer of kWrongObject still
  // leaves the type and handle in it and zeroes elsewhere.
  head(info, type, handle);
  switch (type) {
    case kObjLogical5: {
      const uint32_t device = deviceHandleOf(static_cast<DeviceRecord*>(h->engineRecord));
      if (device == 0) return svcstatus::kWrongObject;
      putU32(info, logicaldeviceinfo::kDeviceHandle, device);
      putU32(info, logicaldeviceinfo::kZero, 0);
      return svcstatus::kOk;
    }
    case kObjArray:
      if (isTopLevelArrayRecord(*h)) {
        arrayInfo(info, slot, *static_cast<const ArrayRecord*>(h->engineRecord));
      } else {
        // The partition entry alone lacks the shared values, so the array around it is looked up
        // by the partition id held in the location.
        const ArrayRecord* a = CfgFindArray(slot, u8of(h->adapter), static_cast<uint16_t>(h->arrayId));
        if (a == nullptr) return svcstatus::kNotServed;
        partitionInfo(info, slot, *a, *static_cast<const PartitionEntry*>(h->engineRecord));
      }
      return svcstatus::kOk;
    case kObjPartition:
      partitionedInfo(info, slot, *static_cast<const ArrayRecord*>(h->engineRecord));
      return svcstatus::kOk;
    case kObjMember:
      return memberInfo(info, *h);
    case kObjSpare:
      return spareInfo(info, *h);
    default:
      return svcstatus::kNotServed;
  }
}
