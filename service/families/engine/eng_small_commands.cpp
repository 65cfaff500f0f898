#include "eng_small_commands.h"

#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "clock.h"
#include "eng_config_change.h"
#include "eng_events.h"
#include "eng_publication.h"
#include "eng_support.h"
#include "event_bus.h"
#include "family_table.h"
#include "object_manager.h"
#include "service_event_record.h"

namespace {

using Packet = std::unique_ptr<FamilyCommandPacket>;

constexpr uint16_t kShortTimeout = 6;  // raised to 60 by the driver functions
constexpr uint16_t kTimeout = 60;
constexpr uint8_t kLogSense = 0x4D;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint16_t kEventReply = kEventReplyBytes;  // 0x0584
constexpr uint8_t kPageDriverInfo = 0x10;
constexpr uint16_t kDriverInfoBytes = 128;
constexpr uint16_t kArrayStatusBytes = 36;
constexpr uint8_t kPageStatistics = 0x30;
constexpr uint16_t kStatisticsBytes = 16;
constexpr size_t kIdentityAt42 = 42;
constexpr size_t kPriorityAt = 96;
constexpr size_t kRecordRefAt = 100;
constexpr size_t kFlagAt = 92;
constexpr size_t kStatisticsListAt = 40;
constexpr size_t kStatisticsEntryBytes = 24;
constexpr uint32_t kMaxStatisticsEntries = 64;
constexpr uint32_t kMsgDriveLost = 184;
constexpr uint16_t kLocationCode = 64;

Packet copyOf(const FamilyCommandPacket* p) { return std::make_unique<FamilyCommandPacket>(*p); }

// One request of `cdbLength` CDB bytes in the copy to an identity; the
// copy's status comes back.
uint32_t sendCdb(FamilyCommandPacket* copy, const DeviceIdentity& to, std::initializer_list<uint8_t> cdb,
                 size_t cdbLength, uint16_t timeout, uint32_t dataRef = 0, uint32_t length = 0, uint8_t location = 0) {
  uint8_t bytes12[12] = {};
  std::memcpy(bytes12, cdb.begin(), cdb.size() < 12 ? cdb.size() : 12);
  EngPrepareRequest(copy, bytes12, cdbLength < 12 ? cdbLength : 12, timeout);
  bytes::putU32(copy, packetfield::kDataBuffer, dataRef);
  bytes::putU32(copy, packetfield::kDataLength, length);
  copy->requestBlock[0] = location;
  EngSetPacketIdentity(copy, packetfield::kDeviceIdentity, to);
  FamilyCommand(copy);
  return copy->status;
}

// The same for a CDB of the bytes given; the vendor commands of our own
// (0xA0 and above) are 12-byte CDBs, the bytes not given zero.
uint32_t sendTo(FamilyCommandPacket* copy, const DeviceIdentity& to, std::initializer_list<uint8_t> cdb,
                uint16_t timeout, uint32_t dataRef = 0, uint32_t length = 0, uint8_t location = 0) {
  const bool vendor = cdb.size() > 0 && *cdb.begin() >= 0xA0;
  return sendCdb(copy, to, cdb, vendor ? 12 : cdb.size(), timeout, dataRef, length, location);
}

// Deactivation (0xA0), utility abort (0x17) and priority (0xA4) are
// 10-byte CDBs.
constexpr size_t kCdb10 = 10;

DeviceIdentity portOf(const AdapterRecord& a) {
  DeviceIdentity id = a.identity;
  EngAppendPathByte(&id, 0);
  return id;
}

bool busy(FamilyCommandPacket* p) {
  if (!FamilyHasBusyChannel(1, p->slot)) return false;
  p->status = kFamilyBusy;
  return true;
}

// Holds a pool buffer on a copy for the length of a command.
struct HeldCopy {
  Packet copy;
  bool held;
  explicit HeldCopy(const FamilyCommandPacket* p) : copy(copyOf(p)), held(EngTakeBuffer(copy.get()) == 1) {}
  ~HeldCopy() {
    if (held) EngReleaseBuffer(copy.get());
  }
  uint8_t* buffer() const { return EngPacketBuffer(copy.get()); }
  uint32_t ref() const { return EngBufferRef(copy.get()); }
};

// ---- 4.105's handlers -------------------------------------------------------

uint32_t getDriverEvent(FamilyCommandPacket* p) {
  const FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr || s->state != kSlotPresent) return p->status = kFamilyAbsent;
  if (busy(p)) return p->status;
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  uint32_t first = kFamilyOk;
  // Every adapter is asked; the first failure is the command's status.
  for (uint8_t ai = 0; ai < CfgSlot(p->slot)->adapterCount; ++ai) {
    AdapterRecord* a = CfgGetAdapter(p->slot, ai);
    if (a == nullptr) continue;
    h.copy->adapter = ai;
    const uint32_t status = sendTo(h.copy.get(), portOf(*a),
                                   {kLogSense, 0, 0, 0, 0, 0, 0, kEventReply >> 8, kEventReply & 0xff, 0, 0, 0},
                                   kShortTimeout, h.ref(), kEventReply);
    if (status != kFamilyOk) {
      if (first == kFamilyOk) first = status;
      continue;
    }
    if (bytes::getU16(h.buffer(), 0) != 0) DecodeControllerEvents(a, h.buffer(), kEventReply);
  }
  return p->status = first;
}

uint32_t getDriverVersion(FamilyCommandPacket* p) {
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  h.copy->adapter = 0;
  DeviceIdentity controller;
  EngIdentityOf(&controller, {0});
  if (sendTo(h.copy.get(), controller, {kModeSense10, 0, kPageDriverInfo, 0, 0, 0, 0, 0, kDriverInfoBytes, 0},
             kTimeout, h.ref(), kDriverInfoBytes) == kFamilyOk) {
    p->requestBlock[0] = h.buffer()[66];
    p->requestBlock[1] = h.buffer()[68];
  }
  return p->status = h.copy->status;
}

// Deactivation is CMD_ENGINE_21 on a copy that carries what 21 reads: the
// array's identity at 40, the flag at 92, the value at 16 and the array
// named by its slot at 100.
uint32_t deactivateArray(FamilyCommandPacket* p) {
  if (busy(p)) return p->status;
  const uint8_t arraySlot = p->requestBlock[0];
  const ArrayRecord* a = CfgGetArraySlot(p->slot, arraySlot);
  if (a == nullptr) return p->status = kFamilyNoArray;
  Packet copy = copyOf(p);
  copy->code = CMD_ENGINE_21;
  std::memset(copy->requestBlock, 0, 64);
  EngSetPacketIdentity(copy.get(), packetfield::kLocation0, a->identity);
  bytes::putU32(copy.get(), kFlagAt, 1);
  bytes::putU32(copy.get(), kRecordRefAt, arraySlot + 1u);
  FamilyCommand(copy.get());
  return p->status = copy->status;
}

uint32_t engine21(FamilyCommandPacket* p) {
  const DeviceIdentity id = EngPacketIdentity(p, packetfield::kLocation0);
  const uint32_t flag = bytes::getU32(p, kFlagAt);
  const uint32_t ref = bytes::getU32(p, kRecordRefAt);
  const uint32_t value = p->argument2;
  Packet copy = copyOf(p);
  sendCdb(copy.get(), id, {0xA0, 0, 0, 0, static_cast<uint8_t>(flag == 0 ? 1 : 0)}, kCdb10, kShortTimeout, 0, 0, 1);
  p->status = copy->status;
  if (ArrayRecord* a = ref != 0 ? CfgGetArraySlot(p->slot, ref - 1) : nullptr) {
    a->deactivated = flag != 0 ? 1 : 0;
    a->deactivateWord = flag != 0 ? value : 0;
    if (flag != 0) a->deactivatedAt = static_cast<uint32_t>(clk::now());
  }
  return p->status;
}

// The switch turns collection on and off as asked; asking for what is
// already so answers 2.
uint32_t statisticsToggle(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr) return p->status = kFamilyAbsent;
  const bool on = (p->requestBlock[0] & ~0x02) != 0;
  if (on == (s->statistics != 0)) return p->status = kFamilyNotSupported;
  s->statistics = on ? 1 : 0;
  return p->status;
}

uint32_t scanForNewDevices(FamilyCommandPacket* p) {
  if (busy(p)) return p->status;
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent || s->presence != 1 || s->busyCheck != 1 || s->adapterCount == 0) continue;
    p->slot = slot;
    for (uint8_t ai = 0; ai < CfgSlot(slot)->adapterCount; ++ai) {
      AdapterRecord* a = CfgGetAdapter(slot, ai);
      if (a == nullptr) continue;
      Packet copy = copyOf(p);
      copy->adapter = ai;
      a->scanByte = 3;
      if (sendTo(copy.get(), a->identity, {0xA2}, kShortTimeout, 0, 0, 1) != kFamilyOk) continue;
      // What the rescan found is reported without waiting for the poll.
      Packet poll = std::make_unique<FamilyCommandPacket>();
      poll->code = CMD_GET_DRIVER_EVENT;
      poll->slot = slot;
      FamilyCommand(poll.get());
    }
  }
  FamilyClearRescanPending(p->slot);
  return p->status;
}

uint32_t changeUnitNumber(FamilyCommandPacket* p) {
  if (busy(p)) return p->status;
  ArrayRecord* a = CfgGetArraySlot(p->slot, p->requestBlock[0]);
  if (a == nullptr) return p->status = kFamilyNoArray;
  if (a->state == kArrayOffline && (a->secondState == 7 || a->secondState == 1 || a->secondState == 11))
    return p->status = kFamilyZeroRefused;
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  const uint8_t unit = p->requestBlock[2];
  ConfigChangeRecord c{};
  c.slot = p->slot;
  c.adapter = a->adapter;
  c.arrayId = a->arrayId;
  c.kind = kChangeArrayProgress;
  c.values[0] = unit;
  c.values[1] = a->unitNumber;
  a->unitNumber = unit;
  sendTo(h.copy.get(), a->identity, {0xCE, unit}, kTimeout);
  if (p->requestBlock[3] != 0) EngHandleConfigChange(&c, 0);
  return p->status;
}

// The array's status from the controller: state, utility, percent.
uint32_t updateArrayStatus(FamilyCommandPacket* p) {
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  ArrayRecord* a = CfgGetArraySlot(p->slot, bytes::getU16(p, packetfield::kLocation0));
  if (a == nullptr) return p->status = kFamilyNoArray;
  h.copy->adapter = a->adapter;
  if (sendTo(h.copy.get(), a->identity, {kModeSense10, 0, 0, 0, 0, 0, 0, 0, kArrayStatusBytes, 0}, kTimeout, h.ref(),
             kArrayStatusBytes) == kFamilyOk) {
    const uint8_t* s = h.buffer();
    a->state = a->secondState = EngArrayStateOf(s[0]);
    a->taskExclusion = s[1];
    a->busy = s[1] != 0 ? 1 : 0;
    a->percent = s[2];
  }
  return p->status = h.copy->status;
}

// Abort and priority name the object whose utility runs by its identity at
// 42; the priority is at 96.
uint32_t utilityCommand(FamilyCommandPacket* p, std::initializer_list<uint8_t> cdb) {
  const DeviceIdentity id = EngPacketIdentity(p, kIdentityAt42);
  Packet copy = copyOf(p);
  sendCdb(copy.get(), id, cdb, kCdb10, kShortTimeout, 0, 0, 1);
  return p->status = copy->status;
}
uint32_t abortUtility(FamilyCommandPacket* p) { return utilityCommand(p, {0x17}); }
uint32_t changePriority(FamilyCommandPacket* p) {
  const uint8_t priority = reinterpret_cast<const uint8_t*>(p)[kPriorityAt];
  return utilityCommand(p, {0xA4, 0x19, 0, 0, 0, 0, 0, 0, priority});
}

uint32_t testDrive(FamilyCommandPacket* p) {
  const DeviceIdentity id = EngPacketIdentity(p, packetfield::kLocation0);
  {
    Packet ready = copyOf(p);
    if (sendTo(ready.get(), id, {0x00, 0, 0, 0, 0, 0}, kShortTimeout) != kFamilyOk) return p->status = ready->status;
  }
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  h.copy->code = CMD_ENGINE_34;
  EngSetPacketIdentity(h.copy.get(), packetfield::kLocation0, id);
  FamilyCommand(h.copy.get());
  return p->status = h.copy->status;
}

// ---- the other commands on arrays and drives ---------------------------------------

const ArrayRecord* arrayOfPacket(const FamilyCommandPacket* p) {
  return CfgFindArray(p->slot, p->adapter, p->requestBlock[0]);
}

uint32_t onArray(FamilyCommandPacket* p, std::initializer_list<uint8_t> cdb, uint16_t changeKind) {
  if (busy(p)) return p->status;
  const ArrayRecord* a = arrayOfPacket(p);
  if (a == nullptr) return p->status = kFamilyNotSupported;
  ConfigChangeRecord c{};
  c.slot = p->slot;
  c.adapter = p->adapter;
  c.arrayId = a->arrayId;
  c.kind = changeKind;
  Packet copy = copyOf(p);
  if (sendTo(copy.get(), a->identity, cdb, kTimeout) == kFamilyOk && changeKind != 0) EngHandleConfigChange(&c, 0);
  return p->status = copy->status;
}

uint32_t arrayChange(FamilyCommandPacket* p) { return onArray(p, {0xCF}, kChangeArrayReady); }
uint32_t formatArray(FamilyCommandPacket* p) { return onArray(p, {0xD0}, 0); }
uint32_t checkPartition(FamilyCommandPacket* p) { return onArray(p, {0xD3}, 0); }

uint32_t percentComplete(FamilyCommandPacket* p) {
  const ArrayRecord* a = arrayOfPacket(p);
  if (a == nullptr) return p->status = kFamilyUtilityFailed;
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  if (sendTo(h.copy.get(), a->identity, {kModeSense10, 0, 0, 0, 0, 0, 0, 0, kArrayStatusBytes, 0}, kTimeout, h.ref(),
             kArrayStatusBytes) != kFamilyOk)
    return p->status = h.copy->status;
  // No utility runs: there is no percentage to give.
  if (h.buffer()[1] == 0) return p->status = kFamilyUtilityFailed;
  p->argument1 = h.buffer()[2];
  return p->status = kFamilyOk;
}

uint32_t pauseResume(FamilyCommandPacket* p) {
  if (busy(p)) return p->status;
  const AdapterRecord* a = CfgGetAdapter(p->slot, p->adapter);
  if (a == nullptr) return p->status = kFamilyNotSupported;
  Packet copy = copyOf(p);
  sendTo(copy.get(), portOf(*a), {0xD1, static_cast<uint8_t>(p->argument1 & 1), p->requestBlock[1]}, kTimeout);
  return p->status = copy->status;
}

// Every usable disk of the packet's adapter turns its light off: the
// family keeps no list of the lights it turned on.
uint32_t allLightsOff(FamilyCommandPacket* p) {
  const AdapterRecord* a = CfgGetAdapter(p->slot, p->adapter);
  if (a == nullptr) return p->status = kFamilyNotSupported;
  uint32_t status = kFamilyOk;
  for (const auto& channel : a->channels) {
    for (const auto& target : channel.devices) {
      for (const DeviceRecord& d : target) {
        if (d.bytes[devfield::kPresent] == 0 || d.bytes[devfield::kUsable] == 0 ||
            d.bytes[devfield::kPeripheralType] != kPeripheralDisk)
          continue;
        DeviceIdentity id;
        std::memcpy(&id, d.bytes + devfield::kIdentity, sizeof id);
        Packet copy = copyOf(p);
        sendTo(copy.get(), id, {0xD2, 0}, kTimeout);
        if (copy->status != kFamilyOk && status == kFamilyOk) status = copy->status;
      }
    }
  }
  return p->status = status;
}

// With a device's identity, its light goes on (or off, argument 2 set);
// without one every light of the adapter goes off.
uint32_t blinkDrive(FamilyCommandPacket* p) {
  const DeviceIdentity id = EngPacketIdentity(p, packetfield::kDeviceIdentity);
  if (id.words[0] == 0) return allLightsOff(p);
  Packet copy = copyOf(p);
  sendTo(copy.get(), id, {0xD2, static_cast<uint8_t>(p->argument2 != 0 ? 0 : 1)}, kTimeout);
  return p->status = copy->status;
}

// Commands 17 and 31: a vendor command the family's own code builds. 31
// sends the request block it is given; 17 one byte of vendor command to the
// identity at 302.
uint32_t vendorDevice(FamilyCommandPacket* p) {
  const DeviceIdentity id = EngPacketIdentity(p, packetfield::kDeviceIdentity);
  Packet copy = copyOf(p);
  sendTo(copy.get(), id, {0xD5, static_cast<uint8_t>(p->argument1)}, kTimeout);
  return p->status = copy->status;
}
uint32_t vendorRequest(FamilyCommandPacket* p) {
  p->code = CMD_SEND_TO_DRIVER;
  FamilyCommand(p);
  return p->status;
}

uint32_t memberUpdate(FamilyCommandPacket* p, bool pool) {
  const ArrayRecord* a = arrayOfPacket(p);
  if (a == nullptr) return p->status = kFamilyNotSupported;
  const uint8_t member = static_cast<uint8_t>(p->argument1);
  const uint8_t channel = p->arguments[memberupdate::kChannel];
  const uint8_t target = p->arguments[memberupdate::kTarget];
  const uint8_t lun = p->arguments[memberupdate::kLun];
  ConfigChangeRecord c{};
  c.slot = p->slot;
  c.adapter = p->adapter;
  c.arrayId = a->arrayId;
  c.channel = channel;
  c.target = target;
  c.lun = lun;
  // The member replaced, or for a pool spare the spare's own entry, which
  // the announcement names.
  c.index = pool ? static_cast<uint8_t>(CfgSpareIndexAt(p->slot, p->adapter, channel, target, lun)) : member;
  c.kind = pool ? kChangeSpareTaken : kChangeMemberReplaced;
  Packet copy = copyOf(p);
  if (!pool) {
    sendTo(copy.get(), a->identity, {0xCD, member, channel, target, lun, 0}, kTimeout);
  } else {
    // A pool spare goes through the vendor command of code 31.
    uint8_t cdb[12] = {0xCD, member, channel, target, lun, 1};
    EngPrepareRequest(copy.get(), cdb, sizeof cdb, kTimeout);
    EngSetPacketIdentity(copy.get(), packetfield::kDeviceIdentity, a->identity);
    copy->code = CMD_ENGINE_31;
    FamilyCommand(copy.get());
  }
  p->status = copy->status;
  if (p->status == kFamilyOk) EngHandleConfigChange(&c, 0);
  return p->status;
}
uint32_t engine48(FamilyCommandPacket* p) { return memberUpdate(p, false); }
uint32_t engine49(FamilyCommandPacket* p) { return memberUpdate(p, true); }

// The identity of an object by its handle, for statistics.
bool identityOfObject(uint32_t kind, uint32_t handle, DeviceIdentity* out) {
  void* r = EngRecordOfObject(kind, handle);
  if (r == nullptr) return false;
  switch (kind) {
    case kObjAdapter: *out = portOf(*static_cast<AdapterRecord*>(r)); return true;
    case kObjChannel: *out = static_cast<ChannelBlock*>(r)->identity; return true;
    case kObjDevice: std::memcpy(out, static_cast<DeviceRecord*>(r)->bytes + devfield::kIdentity, sizeof *out); return true;
    case kObjArray: *out = static_cast<ArrayRecord*>(r)->identity; return true;
    default: return false;
  }
}

// Each entry of the list (u32 count at 40, 24-byte entries from 44: handle,
// reserved, kind 2/3/4/6, then three words of answer) is read.
uint32_t statistics(FamilyCommandPacket* p) {
  uint8_t* base = reinterpret_cast<uint8_t*>(p);
  const uint32_t count = bytes::getU32(base, kStatisticsListAt);
  const uint32_t room = static_cast<uint32_t>((sizeof *p - kStatisticsListAt - 4) / kStatisticsEntryBytes);
  if (count > kMaxStatisticsEntries || count > room) return p->status = kFamilyNotSupported;
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = base + kStatisticsListAt + 4 + i * kStatisticsEntryBytes;
    const uint32_t kind = bytes::getU32(e, 8);
    DeviceIdentity id;
    if (bytes::getU32(e, 0) == 0 || (kind != 2 && kind != 3 && kind != 4 && kind != 6) ||
        !identityOfObject(kind, bytes::getU32(e, 0), &id))
      return p->status = kFamilyNotSupported;
    if (sendTo(h.copy.get(), id, {kLogSense, 0, kPageStatistics, 0, 0, 0, 0, 0, kStatisticsBytes, 0}, kTimeout,
               h.ref(), kStatisticsBytes) != kFamilyOk)
      return p->status = h.copy->status;
    std::memcpy(e + 12, h.buffer(), 12);
  }
  return p->status = kFamilyOk;
}

// Collection while the switch is on: each adapter's counters.
uint32_t collectStatistics(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr || s->statistics == 0) return p->status;
  HeldCopy h(p);
  if (!h.held) return p->status = kFamilyNoTaskSlot;
  for (uint8_t ai = 0; ai < s->adapterCount; ++ai) {
    AdapterRecord* a = CfgGetAdapter(p->slot, ai);
    if (a == nullptr) continue;
    h.copy->adapter = ai;
    if (sendTo(h.copy.get(), portOf(*a), {kLogSense, 0, kPageStatistics, 0, 0, 0, 0, 0, kStatisticsBytes, 0}, kTimeout,
               h.ref(), kStatisticsBytes) == kFamilyOk)
      std::memcpy(a->statistics, h.buffer(), sizeof a->statistics);
  }
  return p->status = kFamilyOk;
}

}  // namespace

void EngAddSmallCommands(EngineCommandTable& t) {
  t[CMD_GET_DRIVER_VERSION] = getDriverVersion;
  t[CMD_ENGINE_17] = vendorDevice;
  t[CMD_ARRAY_CHANGE_18] = arrayChange;
  t[CMD_FORMAT_ARRAY] = formatArray;
  t[CMD_ENGINE_21] = engine21;
  t[CMD_DEACTIVATE_ARRAY] = deactivateArray;
  t[CMD_GET_DRIVER_EVENT] = getDriverEvent;
  t[CMD_ABORT_UTILITY] = abortUtility;
  t[CMD_CHANGE_PRIORITY] = changePriority;
  t[CMD_GET_PERCENT_COMPLETE] = percentComplete;
  t[CMD_ENGINE_31] = vendorRequest;
  t[CMD_TEST_DRIVE] = testDrive;
  t[CMD_PAUSE_RESUME_IO] = pauseResume;
  t[CMD_UPDATE_ARRAY_STATUS] = updateArrayStatus;
  t[CMD_GET_STATISTICS] = statistics;
  t[CMD_CHANGE_ARRAY_UNIT_NUMBER] = changeUnitNumber;
  t[CMD_BLINK_DRIVE_LIGHT] = blinkDrive;
  t[CMD_SCAN_FOR_NEW_DEVICES] = scanForNewDevices;
  t[CMD_CHECK_PARTITION] = checkPartition;
  t[CMD_ENGINE_48] = engine48;
  t[CMD_ENGINE_49] = engine49;
  t[CMD_STATISTICS_COLLECTION_TOGGLE] = statisticsToggle;
  t[CMD_GET_SPECIFIED_CACHE_STATISTICS] = statistics;
  t[CMD_DO_STATISTICS_COLLECTION_FOR_MODEL] = collectStatistics;
}

uint32_t EngTestDrive(uint8_t slot, uint8_t adapter, const DeviceIdentity& drive) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = CMD_TEST_DRIVE;
  p->slot = slot;
  p->adapter = adapter;
  EngSetPacketIdentity(p.get(), packetfield::kLocation0, drive);
  FamilyCommand(p.get());
  return p->status;
}

uint32_t EngReplaceMember(uint8_t slot, const ArrayRecord& array, uint8_t member, EngDriveAddress spare, bool pool) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = pool ? CMD_ENGINE_49 : CMD_ENGINE_48;
  p->slot = slot;
  p->adapter = array.adapter;
  p->requestBlock[0] = static_cast<uint8_t>(array.arrayId);
  p->argument1 = member;
  p->arguments[memberupdate::kChannel] = spare.channel;
  p->arguments[memberupdate::kTarget] = spare.target;
  p->arguments[memberupdate::kLun] = spare.lun;
  FamilyCommand(p.get());
  return p->status == kFamilyOk ? 0 : 1;
}

void EngSendArrayStatusUpdate(uint8_t slot, uint8_t adapter, uint32_t arraySlot) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = CMD_UPDATE_ARRAY_STATUS;
  p->slot = slot;
  p->adapter = adapter;
  bytes::putU16(p.get(), packetfield::kLocation0, static_cast<uint16_t>(arraySlot));
  FamilyCommand(p.get());
}

void PostDeviceLocationEvent(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  InternalEvent e{};
  InternalEventDetail d{};
  e.eventType = 6;
  e.severity = 2;
  e.postFlag = 1;
  EvtSetFamilySource(e.source, slot);
  e.messageNumber = kMsgDriveLost;
  EvtAddParameter(&e, kParamUnsigned, adapter);
  EvtAddParameter(&e, kParamCharacter, static_cast<uint32_t>('0' + channel));
  EvtAddParameter(&e, kParamUnsigned, target);
  EvtAddParameter(&e, kParamUnsigned, lun);
  d.familySlot = slot;
  d.adapter = adapter;
  d.channel = channel;
  d.target = target;
  d.lun = lun;
  d.eventCode = kLocationCode;
  EventBusPublish(e, &d);
}
