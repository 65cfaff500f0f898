// Discovery of the controller-API family: the adapters the API enumerates
// become AdapterRecords with their buses as channels and their disks as
// DeviceRecords; their containers become ArrayRecords whose members come
// from the container walk down to the disks, followed by the containers'
// own hot spares; the global hot spares become the adapters' spare lists. Container numbers are the array ids. Everything
// read from an adapter is checked against the list it fills.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "byte_fields.h"
#include "config_records.h"
#include "gkm_operation_parts.h"
#include "qbx_adapter_control.h"
#include "qbx_adapter_open.h"
#include "qbx_jobs.h"
#include "storage/qbx_device_commands.h"
#include "storage/qbx_storage.h"

namespace {

namespace gs = gkmstatus;

constexpr size_t kKeyBytes = 48;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMegabyte = 1024 * 1024;
// Every disk the adapter can hold, and one more call to see the end.
constexpr int kDeviceWalkLimit = kTargetsPerChannel * kLunsPerTarget * 10 + 1;
constexpr QBX_STATUS kStsNoMoreDevices = 10;
constexpr QBX_STATUS kStsNoContainer = 11;
constexpr QBX_STATUS kStsNoMoreContainers = 17;
// Member slots a container record of the full size holds.
constexpr size_t kMemberSlots = (kQbxContainerInfoBytes - sizeof(ContainerInfoHead)) / sizeof(DeviceExtent);
constexpr uint8_t kMissingBus = 255;
// Drive states of device-record byte 41.
constexpr uint8_t kDriveUnassigned = 8, kDriveSpare = 4, kDriveMember = 2;
constexpr uint8_t kDeviceInArray = 0x01;
constexpr uint8_t kDeviceBlinking = 0x80;
constexpr uint8_t kApiAdapterRecord = 3;  // record kind of an API adapter
// The RAID levels the family's creation builds (RAID-0, RAID-1, RAID-5,
// RAID-10, as the adapter component record carries them) and the most
// members of each: the clients offer a controller only the levels it
// publishes. RAID-10 counts its mirrors.
constexpr uint32_t kCreatedLevels = 0x1 | 0x2 | 0x10 | 0x20;
constexpr size_t kMostStripeAt = 3, kMostParityAt = 6, kMostMirroredStripeAt = 7;  // of maxMembers

// Publication keys: the kind of object, the adapter's node and what names
// the object on it.
void makeKey(uint8_t* key, char kind, uint32_t node, uint32_t a, uint32_t b = 0) {
  std::memset(key, 0, kKeyBytes);
  std::memcpy(key, "GKM", 3);
  key[3] = static_cast<uint8_t>(kind);
  bytes::putU32(key, 4, node);
  bytes::putU32(key, 8, a);
  bytes::putU32(key, 12, b);
}

void makeIdentity(DeviceIdentity& identity, std::initializer_list<uint8_t> path) {
  identity = DeviceIdentity{};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(identity.words) + 4;
  size_t n = 0;
  for (uint8_t b : path) bytes[n++] = b;
  identity.words[0] = static_cast<uint32_t>(n);
}

uint32_t packedOf(uint32_t bus, uint32_t target, uint32_t lun) { return (bus & 63) << 7 | (lun & 7) << 4 | (target & 15); }

// ---- adapters, channels, devices ----------------------------------------------

struct BusWalk {
  AdapterRecord* record;
  uint32_t node;
};

QBX_STATUS busFound(const QbxScsiBus* bus, void* user) {
  auto* walk = static_cast<BusWalk*>(user);
  AdapterRecord& r = *walk->record;
  // One channel per bus, as many as the records hold.
  if (r.channels.size() >= kQbxBusKindsMax) return QBX_STS_OK;
  r.channels.emplace_back();
  ChannelBlock& c = r.channels.back();
  c.busType = 1;
  c.channelByte = static_cast<uint8_t>(bus->bus);
  c.word = static_cast<uint16_t>(bus->owner);
  makeKey(c.key.data(), 'C', walk->node, bus->bus);
  makeIdentity(c.identity, {r.slot, r.index, static_cast<uint8_t>(bus->bus)});
  r.targetCount = static_cast<uint8_t>(std::min<uint32_t>(bus->highestTarget + 1, kTargetsPerChannel));
  return QBX_STS_OK;
}

void fillDevice(DeviceRecord& d, const AdapterRecord& r, uint32_t node, const StorageDeviceInfo& info) {
  std::memset(d.bytes, 0, sizeof d.bytes);
  uint8_t* b = d.bytes;
  const DeviceAddress& at = info.address;
  b[devfield::kPresent] = 1;
  b[devfield::kState] = kDeviceOnline;
  b[devfield::kUsable] = 1;
  // Enclosure processors are published as enclosures.
  b[devfield::kPeripheralType] = info.enclosureKind != 0 ? kPeripheralEnclosure : static_cast<uint8_t>(info.peripheral);
  b[devfield::kAdapter] = r.index;
  b[devfield::kChannel] = at.bus;
  b[devfield::kTarget] = at.target;
  b[devfield::kLun] = at.lun;
  b[devfield::kDriveState] = kDriveUnassigned;
  if (info.blink != 0) b[devfield::kBits] |= kDeviceBlinking;
  const uint64_t sectors = static_cast<uint64_t>(info.capacityHigh) << 32 | info.capacityLow;
  bytes::putU32(b, devfield::kCapacityBlocks, static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xffffffffu)));
  bytes::putU32(b, devfield::kCapacityMb, static_cast<uint32_t>(sectors * kSectorBytes / kMegabyte));
  b[devfield::kInquiry] = b[devfield::kPeripheralType];
  b[devfield::kInquiry + 1] = info.removable != 0 ? 0x80 : 0;
  std::memcpy(b + devfield::kVendor, info.vendor, sizeof info.vendor);
  std::memcpy(b + devfield::kProduct, info.product, sizeof info.product);
  std::memcpy(b + devfield::kRevision, info.revision, sizeof info.revision);
  DeviceIdentity identity;
  makeIdentity(identity, {r.slot, r.index, at.bus, at.target, at.lun});
  std::memcpy(b + devfield::kIdentity, &identity, sizeof identity);
  makeKey(b + devfield::kKey, 'D', node, packedOf(at.bus, at.target, at.lun));
  if (info.membershipCount != 0) {
    std::memcpy(b + devfield::kDiskSetName, info.membership.name,
                std::min(sizeof info.membership.name, size_t{32}));
  }
}

// The devices of the adapter's buses, first to last.
void walkDevices(GkmAdapterEntry& e, AdapterRecord& r) {
  StorageDeviceInfo info{};
  DeviceAddress previous{};
  const DeviceAddress* after = nullptr;
  for (int i = 0; i < kDeviceWalkLimit; ++i) {
    info = StorageDeviceInfo{};
    const QBX_STATUS s = QbxGetStorageDeviceInfo(e.sharedHandle, 1, after, &info);
    if (s != QBX_STS_OK) break;  // 10 at the end; a failure ends the walk too
    const DeviceAddress& at = info.address;
    if (at.bus < r.channels.size() && at.target < kTargetsPerChannel && at.lun < kLunsPerTarget) {
      fillDevice(r.channels[at.bus].devices[at.target][at.lun], r, e.nodeId, info);
      ++r.channels[at.bus].deviceCount;
    }
    previous = at;
    after = &previous;
  }
}

void fillAdapter(uint8_t slot, GkmAdapterEntry& e, AdapterRecord& r) {
  QbxSystemInfo info{};
  QbxGetAdapterSummary(e.sharedHandle, &info);
  e.nodeId = info.adapterId;
  e.pauseLimitSeconds = kQbxPauseLimitSeconds;
  r.recordKind = kApiAdapterRecord;
  r.slot = slot;
  r.index = e.index;
  r.familyId = CfgSlot(slot)->familyId;
  r.present = 1;
  r.ready = 1;
  // The arrays a secondary array joins at most (the core bounds its
  // request by this).
  r.extArrayMemberLimit = kGkmSecondarySources;
  makeIdentity(r.identity, {slot, e.index});
  makeKey(r.key.data(), 'A', e.nodeId, e.index);
  // The device name the adapter was enumerated by, as the scenario and the
  // node name it.
  std::memcpy(r.name, e.name, sizeof e.name);
  bytes::putText(r.model, sizeof r.model, e.typeName);
  // The adapter's memory, which clients show as the controller's memory size.
  r.cacheKb = e.memoryKib;
  const uint32_t version = info.revision[1];
  r.version[0] = static_cast<uint16_t>(version >> 24);
  r.version[1] = static_cast<uint16_t>(version >> 16 & 0xff);
  r.build = info.revision[2];
  std::snprintf(r.versionText, sizeof r.versionText, "%u.%u-%u", version >> 24, version >> 16 & 0xff, r.build);
  std::snprintf(r.serialText, sizeof r.serialText, "%08X", e.nodeId);
  if (e.clustered != 0) r.featureBits |= 1;  // high-availability capable
  r.raidCapabilities = kCreatedLevels;
  r.maxMembers[kMostStripeAt] = kGkmCreateMembers;
  r.maxMembers[kMostParityAt] = kGkmCreateMembers;
  r.maxMembers[kMostMirroredStripeAt] = kGkmCreateMembers / 2;
  QbxAlarmRecord alarm{};
  if (QbxAdapterAlarm(e.sharedHandle, QBX_ALARM_READ_ENABLED, &alarm) == QBX_STS_OK) {
    r.alarmBits |= kGkmAlarmPresentBit;
    if (alarm.state == 1) r.alarmBits |= kGkmAlarmEnabledBit;
  }
  uint32_t battery[kQbxBatteryBlockBytes1 / 4] = {};
  if (QbxGetBatteryInfo(e.sharedHandle, 1, battery) == QBX_STS_OK && battery[0] != 0) r.batteryState = 1;
  uint32_t nvram[8] = {};
  if (QbxNvram(e.sharedHandle, 0, nvram) == QBX_STS_OK) r.batteryBits = nvram[0];
  BusWalk walk{&r, e.nodeId};
  QbxEnumerateScsiBuses(e.sharedHandle, busFound, &walk);
  walkDevices(e, r);
  // A pause of the family that still holds keeps its channels marked.
  if (e.pauseHandle != 0) GkmMarkChannelsPaused(slot, e.index);
}

DeviceRecord* deviceAt(uint8_t slot, uint8_t adapter, const DeviceAddress& at) {
  return EngDeviceRecord(slot, adapter, at.bus, at.target, at.lun);
}

// ---- arrays ---------------------------------------------------------------------------

const ContainerInfoHead& headOf(const GkmContainer& c) {
  return *reinterpret_cast<const ContainerInfoHead*>(c.record.data());
}

const DeviceExtent* memberSlots(const GkmContainer& c) {
  return reinterpret_cast<const DeviceExtent*>(c.record.data() + sizeof(ContainerInfoHead));
}

// The member slots the record holds: its count, bounded by the record.
uint32_t memberSlotCount(const GkmContainer& c) {
  const size_t room = (c.record.size() - sizeof(ContainerInfoHead)) / sizeof(DeviceExtent);
  return static_cast<uint32_t>(std::min<size_t>(headOf(c).members, std::min(room, kMemberSlots)));
}

bool missingSlot(const DeviceExtent& e) { return e.device.bus == kMissingBus && e.device.target == kMissingBus; }

// The engine's RAID kind of an array level code.
uint8_t raidKindOfLevel(uint8_t level) {
  switch (level) {
    case 1: return kRaidStripe;
    case 3: return kRaidMirror;
    case 8: return kRaidParity;
    case 6: return kRaidMirrorStripe;
    case 7: return kRaidParityStripe;
    default: return kRaidVolume;
  }
}

bool redundant(uint32_t type) { return type == QBX_CT_MIRROR || type == QBX_CT_RAID5; }

// The array's state from its container record: missing members degrade a
// redundant container while it can still serve, else it is offline.
uint8_t stateOf(const GkmContainer& c) {
  uint32_t missing = 0;
  const uint32_t n = memberSlotCount(c);
  for (uint32_t i = 0; i < n; ++i) missing += missingSlot(memberSlots(c)[i]) ? 1 : 0;
  if (missing == 0) return kArrayOptimal;
  return redundant(headOf(c).type) && missing == 1 ? kArrayDegraded : kArrayOffline;
}

// The task type of a utility the adapter runs on a container (0 none).
uint8_t utilityOfJob(uint32_t jobType) {
  switch (jobType) {
    case 3: return 3;
    case 5: case 8: case 17: return 1;
    case 7: case 9: return 6;
    case 14: return 13;
    default: return 0;
  }
}

uint8_t runningUtility(GkmAdapterEntry& e, const QbxContainerId& id) {
  GkmJobList jobs;
  uint32_t count = 0;
  const QBX_STATUS s = QbxGetJobList(e.sharedHandle, nullptr, &id, &count, jobs.records, sizeof jobs.records);
  if (s != QBX_STS_OK && s != QBX_STS_BUFFER_TOO_SMALL) return 0;
  // The list names the jobs; each job's record tells whether it runs.
  for (uint32_t i = 0; i < count && i < kGkmJobListMax; ++i) {
    QbxJobInfo info{};
    if (QbxGetJobInfo(e.sharedHandle, jobs.records[i][0], &info) != QBX_STS_OK) continue;
    if (info.w[9] == QBX_JOB_RUNNING && utilityOfJob(info.w[1]) != 0) return utilityOfJob(info.w[1]);
  }
  return 0;
}

void fillArray(uint8_t slot, GkmAdapterEntry& e, const GkmContainer& c, ArrayRecord& a) {
  const ContainerInfoHead& h = headOf(c);
  uint8_t level = 0, subLevel = 0;
  GkmLevelsOf(h.type, h.extendedType, false, &level, &subLevel);
  a.inUse = 1;
  a.arrayId = static_cast<uint16_t>(c.number);
  a.adapter = e.index;
  a.unitNumber = static_cast<uint8_t>(c.number);
  a.identityWord = h.id.uniqueId;
  a.state = stateOf(c);
  a.raidKind = raidKindOfLevel(level);
  a.capacityMb = static_cast<uint32_t>(h.size / kMegabyte);
  a.stripeKb = h.chunk / 1024;
  char label[sizeof h.label + 1] = {};
  std::memcpy(label, h.label, sizeof h.label);
  bytes::putText(a.name, sizeof a.name, label);
  makeIdentity(a.identity, {slot, e.index, 0xA0, static_cast<uint8_t>(c.number)});
  makeKey(a.key.data(), 'R', e.nodeId, h.id.uniqueId, c.number);
  a.utility = runningUtility(e, h.id);
  a.busy = a.utility != 0 ? 1 : 0;
  GkmReadArrayCache(e, h.id, a);
}

// The walk of the containers into the entry's list: each record as the
// API filled it, at most the list's bound.
QBX_STATUS readContainers(GkmAdapterEntry& e) {
  e.containers.clear();
  QbxContainerId previous{};
  const QbxContainerId* after = nullptr;
  for (size_t i = 0; i <= kGkmMaxContainers; ++i) {
    std::vector<uint8_t> record(kQbxContainerInfoBytes);
    const QBX_STATUS s = QbxGetContainerInfo(e.sharedHandle, 1, after, record.data(), kQbxContainerInfoBytes);
    if (s == kStsNoMoreContainers || s == kStsNoContainer) return QBX_STS_OK;
    if (s != QBX_STS_OK) return s;
    if (e.containers.size() >= kGkmMaxContainers) return QBX_STS_OK;
    GkmContainer c;
    std::memcpy(&previous, record.data(), sizeof previous);
    c.number = previous.containerNumber;
    c.record = std::move(record);
    e.containers.push_back(std::move(c));
    after = &previous;
  }
  return QBX_STS_OK;
}

struct MemberWalk {
  uint8_t slot;
  ArrayRecord* array;
};

// The next member entry of the array, on the disk at that address.
MemberEntry memberOn(const ArrayRecord& a, const DeviceAddress& at) {
  MemberEntry m{};
  m.arrayId = a.arrayId;
  m.memberIndex = static_cast<uint8_t>(a.members.size());
  m.one = 1;
  m.address[0] = at.bus;
  m.address[1] = at.target;
  m.lun = at.lun;
  return m;
}

// One disk extent of the array: a member entry, and the disk marked as in
// use by an array.
QBX_STATUS memberFound(uint32_t reason, uint32_t, const QbxContainerId*, const DeviceExtent* element, void* user) {
  if (reason != kQbxElementFound || element == nullptr) return QBX_STS_OK;
  auto* walk = static_cast<MemberWalk*>(user);
  ArrayRecord& a = *walk->array;
  if (a.members.size() >= kMaxArrayMembers) return QBX_STS_OK;
  const DeviceAddress& at = element->device;
  MemberEntry m = memberOn(a, at);
  m.firstBlock = static_cast<uint32_t>(element->start / kSectorBytes);
  const uint64_t end = (element->start + element->length) / kSectorBytes;
  m.lastBlock = static_cast<uint32_t>(end > 0 ? end - 1 : 0);
  m.state = kMemberOnline;
  m.kind = 1;
  if (a.utility == 1) m.rebuilding = 1;
  makeKey(m.key, 'M', a.identityWord, packedOf(at.bus, at.target, at.lun), a.arrayId);
  a.members.push_back(m);
  ++a.memberCount;
  if (DeviceRecord* d = deviceAt(walk->slot, a.adapter, at)) {
    uint8_t& flags = d->bytes[devfield::kFlags];
    // A disk already in another array is in use twice.
    if ((flags & kDeviceInArray) != 0) bytes::putU32(d->bytes, devfield::kInUse, 1);
    flags = static_cast<uint8_t>((flags | kDeviceInArray) & ~kDeviceLogical);
    d->bytes[devfield::kDriveState] = kDriveMember;
  }
  return QBX_STS_OK;
}

// Members the container record reports without a disk are kept as missing
// entries, so that the array counts them.
void addMissingMembers(const GkmContainer& c, ArrayRecord& a) {
  const uint32_t n = memberSlotCount(c);
  for (uint32_t i = 0; i < n && a.members.size() < kMaxArrayMembers; ++i) {
    if (!missingSlot(memberSlots(c)[i])) continue;
    MemberEntry m{};
    m.arrayId = a.arrayId;
    m.memberIndex = static_cast<uint8_t>(a.members.size());
    m.one = 1;
    m.address[0] = m.address[1] = kMissingBus;
    m.lun = kMissingBus;
    m.state = kMemberMissing;
    m.kind = 1;
    makeKey(m.key, 'M', a.identityWord, 0xffff, i);
    a.members.push_back(m);
    ++a.memberCount;
  }
}

// The array's own hot spares follow its members as their second group:
// entries of kind 2 in the spare state, their disks marked dedicated spares.
void addDedicatedSpares(uint8_t slot, GkmAdapterEntry& e, const QbxContainerId& id, ArrayRecord& a) {
  DeviceAddress spares[kMaxSpareEntries];
  const uint32_t n = GkmListDedicatedSpares(e, id, spares, kMaxSpareEntries);
  for (uint32_t i = 0; n != kGkmNoList && i < n && a.members.size() < kMaxArrayMembers; ++i) {
    const DeviceAddress& at = spares[i];
    MemberEntry m = memberOn(a, at);
    m.state = kMemberSpare;
    m.kind = kMemberKindSpare;
    makeKey(m.key, 'S', a.identityWord, packedOf(at.bus, at.target, at.lun), a.arrayId);
    a.members.push_back(m);
    ++a.secondGroupCount;
    if (DeviceRecord* d = deviceAt(slot, a.adapter, at)) {
      d->bytes[devfield::kFlags] |= kDeviceDedicatedSpare;
      d->bytes[devfield::kDriveState] = kDriveSpare;
    }
  }
}

GkmContainer* containerOf(GkmAdapterEntry& e, uint32_t number) {
  for (GkmContainer& c : e.containers) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// Reads one container's record again into the list.
QBX_STATUS rereadContainer(GkmAdapterEntry& e, GkmContainer& c) {
  std::vector<uint8_t> record(kQbxContainerInfoBytes);
  QbxContainerId id;
  std::memcpy(&id, c.record.data(), sizeof id);
  const QBX_STATUS s = QbxGetContainerInfo(e.sharedHandle, 0, &id, record.data(), kQbxContainerInfoBytes);
  if (s == QBX_STS_OK) c.record = std::move(record);
  return s;
}

}  // namespace

void GkmOpReadArrays(GkmOperationBlock* b) {
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  FamilySlotRecord* s = CfgSlot(b->slot);
  if (e == nullptr || s == nullptr) return;
  const QBX_STATUS api = readContainers(*e);
  if (api != QBX_STS_OK) return gkmop::put(b, api);
  b->status = gs::kOk;
  for (const GkmContainer& c : e->containers) {
    if (!GkmIsArrayType(headOf(c).type)) continue;
    if (s->arrayCount >= kArraySlotsPerSlot || CfgAllocArray(b->slot, s->arrayCount) != 0) {
      b->status = gs::kNoMemory;
      return;
    }
    ArrayRecord* a = CfgGetArraySlot(b->slot, s->arrayCount);
    ++s->arrayCount;
    fillArray(b->slot, *e, c, *a);
    GkmRun(b->slot, b->adapter, kGkmOpReadMembers, a->arrayId, a);
  }
  if (AdapterRecord* r = CfgGetAdapter(b->slot, b->adapter)) r->arrayCount = s->arrayCount;
}

// The container of the array record an operation is given, with its
// adapter's entry; null (the status written) when either is missing.
GkmContainer* containerOfArgument(GkmOperationBlock* b, uint32_t missing, GkmAdapterEntry** entry) {
  auto* a = static_cast<ArrayRecord*>(b->argument);
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return nullptr;
  GkmContainer* c = a != nullptr ? containerOf(*e, a->arrayId) : nullptr;
  if (c == nullptr) b->status = missing;
  *entry = e;
  return c;
}

void GkmOpReadMembers(GkmOperationBlock* b) {
  GkmAdapterEntry* e = nullptr;
  GkmContainer* c = containerOfArgument(b, gs::kArrayNotFound, &e);
  if (c == nullptr) return;
  auto* a = static_cast<ArrayRecord*>(b->argument);
  a->members.clear();
  a->memberCount = 0;
  a->secondGroupCount = 0;
  QbxContainerId id;
  std::memcpy(&id, c->record.data(), sizeof id);
  MemberWalk walk{b->slot, a};
  // A container whose disks cannot be walked keeps the members found so
  // far and those its record reports missing.
  QbxEnumerateContainerElements(e->sharedHandle, 0, &id, memberFound, &walk);
  addMissingMembers(*c, *a);
  addDedicatedSpares(b->slot, *e, id, *a);
  b->status = gs::kOk;
}

void GkmOpArrayInfo(GkmOperationBlock* b) {
  GkmAdapterEntry* e = nullptr;
  GkmContainer* c = containerOfArgument(b, gs::kFailed, &e);
  if (c == nullptr) return;
  auto* a = static_cast<ArrayRecord*>(b->argument);
  const QBX_STATUS api = rereadContainer(*e, *c);
  if (api != QBX_STS_OK) {
    b->status = gs::kFailed;
    return;
  }
  a->state = stateOf(*c);
  b->status = gs::kOk;
}

// The members of the block's array that the container record now reports
// missing are marked failed; the argument (a u32) counts them.
void GkmOpMemberStates(GkmOperationBlock* b) {
  auto* changed = static_cast<uint32_t*>(b->argument);
  QbxContainerId id;
  ArrayRecord* a = gkmop::arrayOf(b, &id);
  GkmAdapterEntry* e = a != nullptr ? gkmop::sharedEntry(b) : nullptr;
  GkmContainer* c = e != nullptr ? containerOf(*e, a->arrayId) : nullptr;
  if (c == nullptr) {
    if (e != nullptr) b->status = gs::kArrayNotFound;
    return;
  }
  const QBX_STATUS api = rereadContainer(*e, *c);
  if (api != QBX_STS_OK) return gkmop::put(b, api);
  // The disks the container still uses.
  std::vector<uint32_t> present;
  const uint32_t n = memberSlotCount(*c);
  for (uint32_t i = 0; i < n; ++i) {
    const DeviceAddress& at = memberSlots(*c)[i].device;
    if (!missingSlot(memberSlots(*c)[i])) present.push_back(packedOf(at.bus, at.target, at.lun));
  }
  uint32_t count = 0;
  for (MemberEntry& m : a->members) {
    if (m.state != kMemberOnline && m.state != kMemberRebuilding) continue;
    const uint32_t id2 = packedOf(m.address[0], m.address[1], m.lun);
    if (std::find(present.begin(), present.end(), id2) != present.end()) continue;
    m.state = kMemberFailed;
    ++count;
  }
  if (changed != nullptr) *changed = count;
  b->status = gs::kOk;
}

void GkmAddSpare(uint8_t slot, AdapterRecord& r, const DeviceAddress& at) {
  if (r.spareCount >= kMaxSpareEntries) return;
  DeviceRecord* d = deviceAt(slot, r.index, at);
  SpareEntry& s = r.spares[r.spareCount++];
  s = SpareEntry{};
  s.used = 1;
  s.lun = at.lun;
  s.state = 1;
  s.kind = 1;
  s.arrayId = kPoolSpareArray;
  s.channel = at.bus;
  s.target = at.target;
  if (d != nullptr) {
    d->bytes[devfield::kFlags] |= kDevicePoolSpare;
    d->bytes[devfield::kDriveState] = kDriveSpare;
  }
}

uint32_t GkmContainerMembers(GkmAdapterEntry& e, uint32_t number, DeviceAddress* out, uint32_t room) {
  GkmContainer* c = containerOf(e, number);
  if (c == nullptr || rereadContainer(e, *c) != QBX_STS_OK) return kGkmNoList;
  uint32_t count = 0;
  const uint32_t n = memberSlotCount(*c);
  for (uint32_t i = 0; i < n && count < room; ++i) {
    if (!missingSlot(memberSlots(*c)[i])) out[count++] = memberSlots(*c)[i].device;
  }
  return count;
}

void GkmOpRediscover(GkmOperationBlock* b) {
  FamilySlotRecord* s = CfgSlot(b->slot);
  if (s == nullptr) {
    b->status = gs::kFailed;
    return;
  }
  s->arrayCount = 0;
  GkmRun(b->slot, 0, kGkmOpEnumerate);
  const uint32_t count = GkmAdapters().count;
  if (count != 0 && CfgAllocAdapters(b->slot, static_cast<uint8_t>(count)) != 0) {
    b->status = gs::kNoMemory;
    return;
  }
  s->adapterCount = static_cast<uint8_t>(count);
  b->status = gs::kOk;
  for (uint8_t i = 0; i < count; ++i) {
    GkmAdapterEntry* e = GkmAdapterAt(i);
    AdapterRecord* r = CfgGetAdapter(b->slot, i);
    if (e == nullptr || r == nullptr) continue;
    r->slot = b->slot;
    r->index = i;
    bytes::putText(r->name, sizeof r->name, e->name);
    // An adapter that cannot be opened stays listed, not present.
    if (GkmRun(b->slot, i, kGkmOpOpenShared) != gs::kOk) continue;
    fillAdapter(b->slot, *e, *r);
    const uint32_t arrays = GkmRun(b->slot, i, kGkmOpReadArrays);
    if (arrays == gs::kNoMemory) b->status = gs::kNoMemory;
    GkmReadSpares(b->slot, *e, *r);
  }
}
