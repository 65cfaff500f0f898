/*
 * Builds the records of one family slot by asking its controllers for vendor mode pages and
 * INQUIRY data and decoding the replies. EngGetControllerInfo makes the adapters, channels and
 * array locations, EngReadConfiguration fills the drive and spare records under those channels,
 * and EngDiscoverDevicesAndArrays turns the locations into array records, taking member sizes from
 * the drives. They have to run in that order, because each step reads what the one before it left
 * in the slot. A step sends all its requests through one held buffer, so a reply must be decoded
 * before the next request goes out.
 */
#include "eng_discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_fields.h"
#include "eng_driver.h"
#include "eng_pages.h"
#include "eng_support.h"
#include "eng_tasks.h"
#include "family_table.h"
#include "object_manager.h"
#include "scheduler.h"

namespace {

using Packet = std::unique_ptr<FamilyCommandPacket>;

constexpr uint16_t kRequestTimeout = 60;
constexpr uint16_t kInquiryTimeout = 6;
constexpr uint8_t kInquiryBytes = 36;
constexpr uint8_t kFamilyNoRecord = 17;
constexpr uint8_t kFailedDetailId = 200;
// Compared with the second adapterWords value of a unit entry. A match keeps noteDrive from
// running for that entry, but the channel's unit list can still fill the same drive's record
// through readDrive.
constexpr uint16_t kSkippedUnit = 2;
constexpr uint8_t kUnassignedDrive = 1;
constexpr uint8_t kMemberOrSpareDrive = 7;
constexpr uint8_t kDriveStateUnassigned = 8;
constexpr uint8_t kDriveStateSpare = 4;
constexpr uint8_t kDriveStateMember = 2;
constexpr uint16_t kNoModePageTransfer = 15;
constexpr size_t kUnitWordAt = 6;  // device-record u16: the configuration entry's word 88

Packet copyOf(const FamilyCommandPacket* p) { return std::make_unique<FamilyCommandPacket>(*p); }

// One request into the copy's held buffer, addressed to an identity.
uint32_t request(FamilyCommandPacket* copy, const DeviceIdentity& id, std::initializer_list<uint8_t> cdb,
                 uint16_t length, uint16_t timeout) {
  uint8_t* buffer = EngPacketBuffer(copy);
  // The same buffer serves one request after another, so clearing it keeps bytes of the previous
  // reply from being decoded when a shorter one comes back.
  if (buffer != nullptr) std::memset(buffer, 0, kEngineBufferBytes);
  EngPrepareDataRequest(copy, cdb, EngBufferRef(copy), length, timeout);
  EngSetPacketIdentity(copy, packetfield::kDeviceIdentity, id);
  FamilyCommand(copy);
  return copy->status;
}

// The ten-byte MODE SENSE carries its allocation length high byte first in bytes 7 and 8: 2048 is
// 0x0800 and goes out as 8, 0.
uint32_t modeSense(FamilyCommandPacket* copy, const DeviceIdentity& id, uint8_t page, uint16_t length) {
  return request(copy, id, {0x5A, 0, page, 0, 0, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0},
                 length, kRequestTimeout);
}

uint32_t inquiry(FamilyCommandPacket* copy, const DeviceIdentity& id) {
  return request(copy, id, {0x12, 0, 0, 0, kInquiryBytes, 0}, kInquiryBytes, kInquiryTimeout);
}

// The adapter's own port: its identity with one path byte 0.
DeviceIdentity portOf(const AdapterRecord& a) {
  DeviceIdentity id = a.identity;
  EngAppendPathByte(&id, 0);
  return id;
}

FamilySlotRecord& slotOf(const FamilyCommandPacket* p) { return *CfgSlot(p->slot); }

// A list cut at the read still counts as far as it goes; the slot
// remembers that this discovery did not see all of its controller.
bool taken(FamilySlotRecord& s, int decoded) {
  if (decoded == kPageCut) s.partial = 1;
  return decoded != kPageDamaged;
}

// Publication keys: the family slot and the controller's own index in the
// driver's table (fixed for the life of the service), then the identity
// path after its first byte, which names "the controller" on every one of
// them; the last byte numbers a part of the object (a LUN, an array's
// member). Two controllers' paths are alike, so without the controller's
// own identity their objects would share keys and trade handles.
constexpr size_t kKeyPathAt = 2;
constexpr size_t kKeyPathBytes = kObjKeyBytes - kKeyPathAt - 1;

// The path is cut to kKeyPathBytes so that it cannot reach the last byte. Unused bytes stay 0, so
// the paths 0, 2 (a channel) and 0, 2, 0 (its target 0) give the same middle bytes; only the last
// byte, 0 for the channel and LUN + 1 for the drive, tells the two keys apart.
void keyFromIdentity(uint8_t* key, const AdapterRecord& owner, const DeviceIdentity& id, uint8_t extra = 0) {
  std::memset(key, 0, kObjKeyBytes);
  key[0] = owner.slot;
  key[1] = owner.controller;
  const uint32_t length = EngIdentityLength(id);
  const uint8_t* path = reinterpret_cast<const uint8_t*>(&id) + 4;
  if (length > 1) std::memcpy(key + kKeyPathAt, path + 1, std::min<size_t>(length - 1, kKeyPathBytes));
  key[kObjKeyBytes - 1] = extra;
}

const char* modelOf(uint32_t pciId) {
  for (const SupportedDevice* d = SupportedDeviceTable(); d->pciId != 0; ++d)
    if (d->pciId == pciId) return d->model;
  return "UNKNOWN";
}

// A failed inquiry is no error for the caller: the adapter stays listed and keeps the name and
// version text it had.
void adapterInquiry(FamilyCommandPacket* copy, AdapterRecord& a) {
  if (inquiry(copy, a.identity) != kFamilyOk) return;
  const uint8_t* q = EngPacketBuffer(copy);
  char vendor[9] = {}, revision[5] = {};
  // Both arrays are one byte longer than what is copied, which leaves the terminating zero that
  // the reply's fixed-width fields lack.
  std::memcpy(vendor, q + 8, 8);
  std::memcpy(revision, q + 32, 4);
  bytes::putText(a.name, sizeof a.name, vendor);
  bytes::putText(a.versionText, sizeof a.versionText, revision);
}

// Step 1, first part: the adapters of every controller's list.
uint32_t listAdapters(FamilyCommandPacket* p, FamilyCommandPacket* copy, uint8_t* count) {
  FamilySlotRecord& s = slotOf(p);
  DeviceIdentity controller;
  EngIdentityOf(&controller, {0});
  uint8_t k = 0;
  for (uint8_t c = 0; c < DriverControllerCount(); ++c) {
    copy->adapter = c;
    if (modeSense(copy, controller, kPageConfiguration, kPageRequestBytes) != kFamilyOk) return copy->status;
    std::vector<ConfigEntry> entries;
    if (!taken(s, DecodeConfigurationPage(EngPacketBuffer(copy), kEngineBufferBytes, entries)))
      return kFamilyDriverFailed;
    // The scan starts after the first entry, whatever its kind. Adapters beyond kAdaptersPerSlot
    // are passed over without an error.
    for (size_t i = 1; i < entries.size(); ++i) {
      const ConfigEntry& e = entries[i];
      if (e.kind != kEntryAdapter || k >= kAdaptersPerSlot) continue;
      if (CfgAllocAdapter(p->slot, k) != 0) return kFamilyNoRecord;
      AdapterRecord& a = *CfgGetAdapter(p->slot, k);
      a.recordKind = 2;
      a.slot = p->slot;
      a.index = k;
      a.familyId = s.familyId;
      a.controller = c;
      a.tag = e.tag;
      if (!EngAppendIdentity(&a.identity, controller, e.identity, sizeof e.identity)) continue;
      keyFromIdentity(a.key.data(), a, a.identity);
      a.adapterWords[0] = e.adapterWords[0];
      a.adapterWords[1] = e.adapterWords[1];
      a.driverKind = s.familyId == kOstrelFamilyId ? 1 : 2;
      // One PCI id feeds three fields: 0x71009005 is printed as 71009005, gives modelWord 0x7100
      // and finds the model RVK7100.
      std::snprintf(a.serialText, sizeof a.serialText, "%x", e.word92);
      a.modelWord = static_cast<uint16_t>(e.word92 >> 16);
      bytes::putText(a.model, sizeof a.model, modelOf(e.word92));
      a.present = 1;
      a.ready = 1;
      adapterInquiry(copy, a);
      ++k;
      EngAdapterHook(&a, copy);
      // readAdapterConfiguration later writes the page's own two bytes over the start of this
      // block, so the reset has to come before it.
      EngResetAdapterDefaults(&a);
    }
  }
  *count = k;
  return kFamilyOk;
}

// Channels are appended in page order, and the position in a.channels is the channel number by
// which drives and array members are looked up later. A channel beyond the limit, or one whose
// identity cannot be built, is left out.
void addChannel(AdapterRecord& a, const ConfigEntry& e) {
  if (a.channels.size() >= kMaxPageChannels) return;
  ChannelBlock c;
  if (!EngAppendIdentity(&c.identity, a.identity, e.identity, sizeof e.identity)) return;
  keyFromIdentity(c.key.data(), a, c.identity);
  c.word = e.header106;
  c.channelByte = e.header96;
  c.busType = static_cast<uint8_t>(e.word88);
  c.transferKind = e.header96;
  c.speed = EngSpeedOf(e.header106);
  std::memcpy(a.versionBytes, e.versionBytes, sizeof a.versionBytes);
  a.channelWords[0] = e.channelWords[0];
  a.channelWords[1] = e.channelWords[1];
  // featureBits ends as one of four values: 3 or 0x1f by the version bytes, or 0x23 or 0x3f when
  // header96 is not 15. versionBytes[1] plays no part in the test.
  const bool noVersion = e.versionBytes[2] == 0 && e.versionBytes[3] == 0 && e.versionBytes[0] == 0;
  a.featureBits = noVersion ? 3 : 0x1f;
  if (c.transferKind != kNoModePageTransfer) a.featureBits |= 0x20;
  a.channels.push_back(std::move(c));
}

// Step 1, second part: each adapter's channels and the arrays it names.
uint32_t readAdapterConfiguration(FamilyCommandPacket* p, FamilyCommandPacket* copy, uint8_t count) {
  FamilySlotRecord& s = slotOf(p);
  for (uint8_t ai = 0; ai < count; ++ai) {
    AdapterRecord& a = *CfgGetAdapter(p->slot, ai);
    copy->adapter = ai;
    a.channels.clear();
    a.arrayCount = 0;
    // A failed request ends the step with its status, while a damaged page only costs this adapter
    // its channels and arrays.
    if (modeSense(copy, portOf(a), kPageConfiguration, kPageRequestBytes) != kFamilyOk) {
      s.partial = 1;
      return copy->status;
    }
    std::vector<ConfigEntry> entries;
    if (!taken(s, DecodeConfigurationPage(EngPacketBuffer(copy), kEngineBufferBytes, entries))) {
      s.partial = 1;
      continue;
    }
    for (const ConfigEntry& e : entries) {
      // Unit types 2 to 6 become array locations here; the drives, types 1 and 7, are left for the
      // configuration step. The array record is allocated now and filled later by arrays().
      if (e.kind == kEntryUnit && e.unitType >= 2 && e.unitType <= 6) {
        if (s.arrayCount >= kArraySlotsPerSlot) continue;
        if (CfgAllocArray(p->slot, s.arrayCount) != 0) return kFamilyNoRecord;
        ArrayLocationEntry loc;
        loc.tag = a.tag;
        loc.adapter = ai;
        loc.key = e.arrayKey;
        loc.arrayId = ArrayIdMapLookup(e.arrayKey);
        if (!EngAppendIdentity(&loc.identity, a.identity, e.identity, sizeof e.identity)) continue;
        s.locations.push_back(loc);
        ++s.arrayCount;
        ++a.arrayCount;
      } else if (e.kind == kEntryAdapter) {
        a.adapterWords[0] = e.adapterWords[0];
        a.adapterWords[1] = e.adapterWords[1];
        a.defaults[0] = e.defaults[0];
        a.defaults[1] = e.defaults[1];
      } else if (e.kind == kEntryChannel && e.channelMark == kChannelMark) {
        addChannel(a, e);
      }
    }
  }
  return kFamilyOk;
}

void putInquiry(DeviceRecord& d, const uint8_t* reply) {
  std::memcpy(d.bytes + devfield::kInquiry, reply, kInquiryBytes);
  d.bytes[devfield::kPeripheralType] = reply[0] & 0x1f;
}

// Step 2 for one drive named by the configuration page.
void noteDrive(FamilySlotRecord& s, AdapterRecord& a, uint8_t ai, const ConfigEntry& e) {
  const uint32_t target = e.word92 & 0xffff;
  if (e.channel >= a.channels.size()) return;
  DeviceRecord& d = a.channels[e.channel].devices[target][e.lun];
  d.bytes[devfield::kAdapter] = ai;
  DeviceIdentity id;
  if (EngAppendIdentity(&id, a.identity, e.identity, sizeof e.identity))
    std::memcpy(d.bytes + devfield::kIdentity, &id, sizeof id);
  // Without an array key the drive is a pool spare. With one it gets the member state, even if it
  // is an array's own spare; fillMembers marks that difference in the flags.
  if (e.unitType == kMemberOrSpareDrive && e.arrayKey == kNoArrayKey) {
    if (a.spareCount < kMaxSpareEntries) {
      SpareEntry& sp = a.spares[a.spareCount++];
      sp = SpareEntry{};
      sp.used = 1;
      sp.state = 1;
      sp.channel = static_cast<uint8_t>(e.channel);
      sp.target = static_cast<uint8_t>(target);
      sp.lun = static_cast<uint8_t>(e.lun);
      sp.arrayId = kPoolSpareArray;
    }
    d.bytes[devfield::kDriveState] = kDriveStateSpare;
    d.bytes[devfield::kFlags] |= kDevicePoolSpare;
    ++s.spareCount;
  } else if (e.unitType == kMemberOrSpareDrive) {
    d.bytes[devfield::kDriveState] = kDriveStateMember;
    d.bytes[devfield::kRebuild] = 0;
  } else {
    d.bytes[devfield::kDriveState] = kDriveStateUnassigned;
  }
  bytes::putU16(d.bytes, kUnitWordAt, e.word88);
  a.channels[e.channel].occupied = e.word88 != 0 ? 1 : 0;
}

// Step 2 for one drive of a channel's unit list.
void readDrive(FamilyCommandPacket* copy, AdapterRecord& a, uint8_t ai, uint8_t m, const UnitEntry& u) {
  // The drive state and the flags are left alone here, since noteDrive has already set them from
  // the configuration page.
  ChannelBlock& ch = a.channels[m];
  DeviceRecord& d = ch.devices[u.target][u.lun];
  DeviceIdentity id = ch.identity;
  EngAppendPathByte(&id, u.target);
  d.bytes[devfield::kAdapter] = ai;
  d.bytes[devfield::kUnitKind] = static_cast<uint8_t>(u.unitKind);
  std::memcpy(d.bytes + devfield::kIdentity, &id, sizeof id);
  keyFromIdentity(d.bytes + devfield::kKey, a, id, static_cast<uint8_t>(u.lun + 1));
  d.bytes[devfield::kTag] = a.tag;
  d.bytes[devfield::kChannel] = m;
  d.bytes[devfield::kTarget] = u.target;
  d.bytes[devfield::kLun] = u.lun;
  // The list gives the address of the last block, so the count is one more, and a last block of 0
  // is kept as capacity 0. Shifting by 11 divides by the 2048 blocks of 512 bytes in a megabyte:
  // last block 4194303 gives 4194304 blocks and 2048 MB.
  const uint32_t blocks = u.lastBlock != 0 ? u.lastBlock + 1 : 0;
  bytes::putU32(d.bytes, devfield::kCapacityBlocks, blocks);
  bytes::putU32(d.bytes, devfield::kCapacityMb, blocks >> 11);
  d.bytes[devfield::kSpeed] = static_cast<uint8_t>(EngSpeedOf(u.speedCode));
  d.bytes[devfield::kUnitByte] = u.byte10;
  d.bytes[devfield::kPresent] = 1;
  copy->adapter = ai;
  // A drive that does not answer keeps its address and capacity but is marked neither present nor
  // usable. kNotResponding is laid out like an INQUIRY reply, so its words land in the product
  // field.
  if (inquiry(copy, id) != kFamilyOk) {
    putInquiry(d, reinterpret_cast<const uint8_t*>(kNotResponding));
    d.bytes[devfield::kPeripheralType] = 0;
    d.bytes[devfield::kPresent] = 0;
    d.bytes[devfield::kCheckResult] = 0;
    d.bytes[devfield::kUsable] = 0;
    return;
  }
  putInquiry(d, EngPacketBuffer(copy));
  // Only a unit of kind 0 can be declared unusable by the list; other kinds count as usable once
  // they answer.
  if (u.unitKind == 0) {
    d.bytes[devfield::kCheckResult] = 1;
    d.bytes[devfield::kUsable] = u.notUsable != 0 ? 0 : 1;
  } else {
    d.bytes[devfield::kUsable] = 1;
    if ((d.bytes[devfield::kInquiry + 1] & 0x80) != 0) a.unusualDrive = 1;
  }
  d.bytes[devfield::kState] = d.bytes[devfield::kUsable] != 0 ? kDeviceOnline : kDeviceFailed;
}

// The step works on a copy, so it may change the adapter, identity and command fields while the
// caller's packet receives only the status. The buffer is released whatever status the step
// returns. If no buffer can be had, the step does not run and the answer is kFamilyNoTaskSlot.
uint32_t withBuffer(FamilyCommandPacket* p, uint32_t (*step)(FamilyCommandPacket*, FamilyCommandPacket*)) {
  Packet copy = copyOf(p);
  if (EngTakeBuffer(copy.get()) == 0) return p->status = kFamilyNoTaskSlot;
  const uint32_t status = step(p, copy.get());
  EngReleaseBuffer(copy.get());
  return p->status = status;
}

uint32_t controllerInfo(FamilyCommandPacket* p, FamilyCommandPacket* copy) {
  uint8_t count = 0;
  uint32_t status = listAdapters(p, copy, &count);
  // listAdapters sets the count only after the last controller, so a failure part way leaves 0
  // here and the later steps have no adapter to visit.
  slotOf(p).adapterCount = count;
  if (status != kFamilyOk) return status;
  return readAdapterConfiguration(p, copy, count);
}

// The first pass takes each drive's role from the configuration page, the second its address, size
// and inquiry data from the channel's unit list. A failed or damaged page skips just that adapter
// or channel, and the step still answers kFamilyOk.
uint32_t configuration(FamilyCommandPacket* p, FamilyCommandPacket* copy) {
  FamilySlotRecord& s = slotOf(p);
  s.spareCount = 0;
  for (uint8_t ai = 0; ai < s.adapterCount; ++ai) {
    AdapterRecord& a = *CfgGetAdapter(p->slot, ai);
    a.spareCount = 0;
    copy->adapter = ai;
    if (modeSense(copy, portOf(a), kPageConfiguration, kPageRequestBytes) != kFamilyOk) continue;
    std::vector<ConfigEntry> entries;
    if (!taken(s, DecodeConfigurationPage(EngPacketBuffer(copy), kEngineBufferBytes, entries))) continue;
    for (const ConfigEntry& e : entries)
      if (e.kind == kEntryUnit && e.adapterWords[1] != kSkippedUnit &&
          (e.unitType == kUnassignedDrive || e.unitType == kMemberOrSpareDrive))
        noteDrive(s, a, ai, e);
  }
  for (uint8_t ai = 0; ai < s.adapterCount; ++ai) {
    AdapterRecord& a = *CfgGetAdapter(p->slot, ai);
    a.unusualDrive = 0;
    for (uint8_t m = 0; m < a.channels.size(); ++m) {
      copy->adapter = ai;
      if (modeSense(copy, a.channels[m].identity, kPageUnits, kPageRequestBytes) != kFamilyOk) continue;
      std::vector<UnitEntry> units;
      if (!taken(s, DecodeUnitList(EngPacketBuffer(copy), kEngineBufferBytes, units))) continue;
      a.channels[m].deviceCount = static_cast<uint16_t>(units.size());
      // readDrive sends its INQUIRY through the buffer that held the unit list, which is why the
      // list must already be decoded into its own vector.
      for (const UnitEntry& u : units) readDrive(copy, a, ai, m, u);
    }
  }
  return kFamilyOk;
}

// Array ids are kept in the order of their ids and made consecutive from
// the lowest; they never pass the last id an array may have.
void sortLocations(std::vector<ArrayLocationEntry>& loc) {
  std::stable_sort(loc.begin(), loc.end(),
                   [](const ArrayLocationEntry& a, const ArrayLocationEntry& b) { return a.arrayId < b.arrayId; });
  // Each id follows from the one before it, so 3, 3, 7 become 3, 4, 5. An id that would pass
  // kLastArrayId becomes kArrayIdFree, and entries at the end with an id above the limit are
  // dropped.
  for (size_t i = 1; i < loc.size(); ++i) {
    const uint32_t next = loc[i - 1].arrayId + 1u;
    loc[i].arrayId = static_cast<uint8_t>(next <= kLastArrayId ? next : kArrayIdFree);
  }
  while (!loc.empty() && loc.back().arrayId > kLastArrayId) loc.pop_back();
}

MemberEntry memberOf(const ArrayRecord& a, const ArrayDetailMember& m, uint8_t index, const AdapterRecord& ad) {
  MemberEntry e{};
  e.arrayId = a.arrayId;
  e.memberIndex = index;
  e.one = 1;
  e.rebuilding = m.rebuilding;
  e.address[0] = m.channel;
  e.address[1] = m.target;
  e.lun = m.lun;
  e.state = m.state;
  e.kind = m.kind == kMemberKindSpare ? kMemberKindSpare : 1;
  if (m.channel < ad.channels.size()) {
    // This needs the capacity that readDrive stored, so the configuration must have been read
    // before. The count is turned back into a last block address: 4194304 gives 4194303, and 0
    // stays 0.
    const uint32_t blocks = bytes::getU32(ad.channels[m.channel].devices[m.target][m.lun].bytes, devfield::kCapacityBlocks);
    e.lastBlock = blocks > 0 ? blocks - 1 : 0;
  }
  // All members share the array's path. The index plus one in the last byte tells them apart and
  // leaves 0 to the array's own key.
  keyFromIdentity(e.key, ad, a.identity, static_cast<uint8_t>(index + 1));
  return e;
}

// Two passes put the members ahead of the spares whatever the page's order: member, spare, member
// is stored as member, member, spare, with memberCount 2 and secondGroupCount 1. A member on an
// unknown channel is still listed, but no drive record gets its flag.
void fillMembers(ArrayRecord& a, const ArrayDetail& detail, AdapterRecord& ad) {
  a.members.clear();
  uint8_t index = 0;
  // The first group holds the members, the second the array's own spares.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ArrayDetailMember& m : detail.members) {
      const bool spare = m.kind == kMemberKindSpare;
      if (spare != (pass == 1)) continue;
      a.members.push_back(memberOf(a, m, index++, ad));
      if (m.channel < ad.channels.size()) {
        DeviceRecord& d = ad.channels[m.channel].devices[m.target][m.lun];
        d.bytes[devfield::kFlags] |= spare ? kDeviceDedicatedSpare : 0x01;
      }
    }
    if (pass == 0) a.memberCount = index;
  }
  a.secondGroupCount = static_cast<uint8_t>(index - a.memberCount);
}

uint32_t arrays(FamilyCommandPacket* p, FamilyCommandPacket* copy) {
  FamilySlotRecord& s = slotOf(p);
  // The controller's own number names an array the map meets first.
  for (ArrayLocationEntry& loc : s.locations) {
    copy->adapter = loc.adapter;
    ArrayDetail detail;
    // The detail page must decode whole; a cut page counts as a failure here, unlike in the lists
    // that go through taken().
    if (modeSense(copy, loc.identity, kPageUnits, kArrayDetailBytes) != kFamilyOk ||
        DecodeArrayDetail(EngPacketBuffer(copy), kEngineBufferBytes, detail) != kPageOk) {
      loc.arrayId = kFailedDetailId;
    } else if (loc.arrayId == kArrayIdFresh) {
      // A number past the limit falls back to 0, and sortLocations then separates any ids that are
      // equal.
      loc.arrayId = detail.number <= kLastArrayId ? detail.number : 0;
    }
  }
  // The ids have to be settled before a record is filled, because a location's place after the
  // sort is the array's slot k. The detail is then read again for each location that remains.
  sortLocations(s.locations);
  s.arrayCount = static_cast<uint16_t>(s.locations.size());
  for (uint32_t k = 0; k < s.locations.size(); ++k) {
    const ArrayLocationEntry& loc = s.locations[k];
    ArrayRecord& a = *CfgGetArraySlot(p->slot, k);
    AdapterRecord& ad = *CfgGetAdapter(p->slot, loc.adapter);
    a.tag = loc.tag;
    a.adapter = loc.adapter;
    a.identity = loc.identity;
    a.arrayId = loc.arrayId;
    a.identityWord = loc.key;
    keyFromIdentity(a.key.data(), ad, a.identity);
    copy->adapter = loc.adapter;
    ArrayDetail detail;
    // If this second read fails, the record has its new address and id, while state, name and
    // members stay as they were.
    if (modeSense(copy, a.identity, kPageUnits, kArrayDetailBytes) != kFamilyOk ||
        DecodeArrayDetail(EngPacketBuffer(copy), kEngineBufferBytes, detail) != kPageOk)
      continue;
    a.state = a.secondState = EngArrayStateOf(detail.state);
    a.inUse = 1;
    a.unitNumber = detail.unit;
    std::snprintf(a.name, sizeof a.name, "%s", detail.name);
    a.raidKind = detail.raidKind;
    a.subKind = detail.subKind;
    a.busy = detail.utility != 0 ? 1 : 0;
    a.taskExclusion = detail.utility;
    a.percent = detail.percent;
    a.capacityMb = detail.capacityMb;
    a.stripeKb = detail.stripeKb;
    fillMembers(a, detail, ad);
    // A utility the controller runs gets its task, so that clients see it
    // and its end finds it.
    EngKeepUtilityTask(p->slot, a, detail.utility);
  }
  for (uint32_t k = 0; k < s.arrayCount; ++k) SchedRelinkArrayTasks(p->slot, static_cast<uint16_t>(k));
  return kFamilyOk;
}

}  // namespace

// The block is filled with 0xff, then bytes 6 to 31 are written through a moving offset. The order
// of the put calls is therefore the layout, and adding or removing one shifts every value after
// it.
void EngResetAdapterDefaults(AdapterRecord* a) {
  uint8_t* d = a->defaults;
  std::memset(d, 0xff, kAdapterDefaultBytes);
  size_t at = 6;
  auto put32 = [&](uint32_t v) {
    bytes::putU32(d, at, v);
    at += 4;
  };
  auto put16 = [&](uint16_t v) {
    bytes::putU16(d, at, v);
    at += 2;
  };
  put32(0);
  put16(2);
  put16(0xffff);
  put16(10);
  put16(2);
  put32(0xffff0a);
  put16(0xffff);
  put16(33);
  put16(2);
  put32(0xffff21);
}

void EngAdapterHook(AdapterRecord*, FamilyCommandPacket*) {}

uint32_t EngGetControllerInfo(FamilyCommandPacket* packet) { return withBuffer(packet, controllerInfo); }

// A busy slot is turned away before a buffer is taken or a record is touched.
uint32_t EngReadConfiguration(FamilyCommandPacket* packet) {
  if (FamilyHasBusyChannel(1, packet->slot)) return packet->status = kFamilyBusy;
  return withBuffer(packet, configuration);
}

uint32_t EngDiscoverDevicesAndArrays(FamilyCommandPacket* packet) {
  if (FamilyHasBusyChannel(1, packet->slot)) return packet->status = kFamilyBusy;
  return withBuffer(packet, arrays);
}

// Reads fixed offsets up to byte 65, so the page must hold at least 66 bytes. featureBits is
// assigned, not added to, which replaces the value addChannel gave it.
void EngParseAdapterCapabilities(AdapterRecord* a, const uint8_t* page) {
  a->featureBits = (bytes::getU32(page, 0) & 0x00000eff) | 0x20000;
  // Seven bits are kept, one for each limit at bytes 48 to 54. A value of 5 has bits 0 and 2 set,
  // so maxMembers[0] and maxMembers[2] come from bytes 48 and 50, and entries 1 and 3 to 6 become
  // 0.
  a->secondFeatures = bytes::getU32(page, 4) & 0x7f;
  a->stripeLimits[0] = bytes::getU16(page, 10);
  a->stripeLimits[1] = bytes::getU16(page, 12);
  a->cacheKb = bytes::getU16(page, 14);
  uint32_t flags = 0x20;
  if (bytes::getU16(page, 64) != 0) flags |= 0x2000;
  static const struct {
    size_t at;
    uint32_t bit;
  } kFlagBytes[] = {{56, 8}, {57, 0x1000}, {58, 0x40}, {22, 0x40000}, {59, 0x100000}, {27, 0x80000},
                    {25, 1},  {26, 0x20000}, {61, 0x200000}, {62, 0x400000}};
  // These bytes count only when they are exactly 1, while byte 24 below counts for any value but
  // 0.
  for (const auto& f : kFlagBytes)
    if (page[f.at] == 1) flags |= f.bit;
  if (page[24] != 0) flags |= 2;
  if ((flags & 8) != 0) flags &= ~0x8004u;
  if (page[32] == 0 && (a->secondFeatures & 1) != 0) flags |= 0x80;
  a->capabilityFlags = flags;
  a->raidCapabilities = flags;
  // Member limits of each kind the adapter offers (bytes 45..47 always).
  for (int b = 0; b < 7; ++b) a->maxMembers[b] = (a->secondFeatures & (1u << b)) != 0 ? page[48 + b] : 0;
  a->maxMembers[7] = page[45];
  a->maxMembers[8] = page[46];
  a->capabilityWord = bytes::getU16(page, 64);
}

// No status is reported: without a buffer nothing is read, and an adapter whose request fails
// keeps its earlier values while the others are still asked.
void EngReadAdapterCapabilities(uint8_t slot) {
  Packet p = std::make_unique<FamilyCommandPacket>();
  p->slot = slot;
  if (EngTakeBuffer(p.get()) == 0) return;
  const FamilySlotRecord* s = CfgSlot(slot);
  for (uint8_t ai = 0; ai < s->adapterCount; ++ai) {
    AdapterRecord* a = CfgGetAdapter(slot, ai);
    if (a == nullptr) continue;
    p->adapter = ai;
    if (modeSense(p.get(), portOf(*a), kPageCapabilities, kPageRequestBytes) != kFamilyOk) continue;
    EngParseAdapterCapabilities(a, EngPacketBuffer(p.get()));
  }
  EngReleaseBuffer(p.get());
}
