#include "eng_config_change.h"

#include <cstring>

#include "eng_publication.h"
#include "event_bus.h"
#include "family_table.h"
#include "scheduler.h"
#include "service_event_record.h"

namespace {

constexpr uint8_t kLevelCritical = 1;
constexpr uint8_t kLevelInformational = 3;
constexpr uint16_t kAdapterStartCode = 37;
constexpr uint32_t kMsgNotice = 82;

bool gNoticeArmed = false;

// What an event names after the array: the location of the change, or of
// the member or spare device it names.
enum class Names { Nothing, Array, ArrayAndLocation, Location, ArrayAndMember, Spare, ArrayAndValues };

struct ChangeRow {
  uint16_t kind;
  uint32_t message;
  Names names;
};

constexpr ChangeRow kChanges[] = {
    {kChangeMemberReplaced, 28, Names::ArrayAndMember},
    {kChangeSpareTaken, 29, Names::Spare},
    {kChangeArrayDrive, 27, Names::ArrayAndLocation},
    {kChangeDrive, 30, Names::Location},
    {kChangeDriveAdded, 40, Names::ArrayAndLocation},
    {kChangeDriveRemoved, 41, Names::ArrayAndLocation},
    {kChangeArrayCreated, 36, Names::Array},
    {kChangeArrayDeleted, 31, Names::Array},
    {kChangeArrayFailed, 15, Names::Array},
    {kChangeArrayRenamed, 83, Names::Array},
    {kChangeArrayProgress, 7, Names::ArrayAndValues},
    {kChangeRescan, 69, Names::Nothing},
    {kChangeSpares, 69, Names::Nothing},
    {kChangeNotice, 69, Names::Nothing},
    {kChangeArrayReady, 48, Names::Array},
    {kChangeArrayState, 92, Names::Array},
};

const ChangeRow* rowOf(uint16_t kind) {
  for (const ChangeRow& r : kChanges)
    if (r.kind == kind) return &r;
  return nullptr;
}

// These kinds name what the rediscovery may take away (an array, or the
// spare that left the spare list for an array): the event is built first,
// the rediscovery runs before it is published.
bool rediscoverAfterBuild(uint16_t kind) {
  return kind == kChangeArrayDrive || kind == kChangeDrive || kind == kChangeDriveAdded ||
         kind == kChangeDriveRemoved || kind == kChangeArrayDeleted || kind == kChangeArrayFailed ||
         kind == kChangeSpareTaken;
}

void refresh(const ConfigChangeRecord& c, uint8_t publicationArgument) {
  FamilyRediscover(c.slot);
  PublishEngineObjects(publicationArgument);
  SchedStampGeneration();
}

const ArrayRecord* arrayOf(const ConfigChangeRecord& c) { return CfgFindArray(c.slot, c.adapter, c.arrayId); }

void addArrayName(InternalEvent* e, const ConfigChangeRecord& c) {
  const ArrayRecord* a = arrayOf(c);
  EvtAddTextParameter(e, a != nullptr ? a->name : "UNKNOWN");
}

void addLocation(InternalEvent* e, uint8_t channel, uint8_t target, uint8_t lun) {
  EvtAddParameter(e, kParamUnsigned, target);
  EvtAddParameter(e, kParamCharacter, static_cast<uint32_t>('0' + channel));
  EvtAddParameter(e, kParamUnsigned, lun);
}

void addDevice(InternalEvent* e, const DeviceRecord* d, const ConfigChangeRecord& c) {
  if (d == nullptr) {
    addLocation(e, c.channel, c.target, c.lun);
    return;
  }
  addLocation(e, d->bytes[devfield::kChannel], d->bytes[devfield::kTarget], d->bytes[devfield::kLun]);
}

void addNames(InternalEvent* e, const ChangeRow& row, const ConfigChangeRecord& c) {
  switch (row.names) {
    case Names::Nothing:
      return;
    case Names::Array:
      addArrayName(e, c);
      return;
    case Names::ArrayAndLocation:
      addArrayName(e, c);
      addLocation(e, c.channel, c.target, c.lun);
      return;
    case Names::Location:
      addLocation(e, c.channel, c.target, c.lun);
      return;
    case Names::ArrayAndMember:
      addArrayName(e, c);
      addDevice(e, EngMemberDeviceRecord(c), c);
      return;
    case Names::Spare:
      addDevice(e, EngSpareDeviceRecord(c), c);
      return;
    case Names::ArrayAndValues:
      addArrayName(e, c);
      EvtAddParameter(e, kParamUnsigned, c.values[0]);
      EvtAddParameter(e, kParamUnsigned, c.values[1]);
      return;
  }
}

InternalEventDetail detailOf(const ConfigChangeRecord& c) {
  InternalEventDetail d{};
  d.familySlot = c.slot;
  d.adapter = c.adapter;
  d.array = static_cast<uint8_t>(c.arrayId);
  d.channel = c.channel;
  d.target = c.target;
  d.lun = c.lun;
  d.eventCode = c.kind;
  static_assert(sizeof c <= sizeof d.backEnd, "the change record travels in the detail");
  std::memcpy(d.backEnd, &c, sizeof c);
  return d;
}

}  // namespace

void FamilyRediscover(uint8_t slot) {
  static FamilyCommandPacket packet;  // large; the main thread only
  std::memset(&packet, 0, sizeof packet);
  packet.code = CMD_DISCOVER;
  packet.slot = slot;
  FamilyCommand(&packet);
}

void EngHandleConfigChange(const ConfigChangeRecord* change, uint8_t publicationArgument,
                           const std::function<void(ConfigChangeRecord&)>& named) {
  if (change == nullptr) return;
  ConfigChangeRecord c = *change;  // the caller's record may live in what rediscovery frees
  const bool later = rediscoverAfterBuild(c.kind);
  if (!later) refresh(c, publicationArgument);
  if (named) named(c);
  // Built on a cleared record: a kind without a row posts message 0.
  InternalEvent e{};
  e.eventType = kEventClassConfigChange;
  e.severity = c.kind == kChangeArrayFailed ? kLevelCritical : kLevelInformational;
  e.postFlag = 1;
  EvtSetFamilySource(e.source, c.slot);
  bool post = true;
  if (const ChangeRow* row = rowOf(c.kind)) {
    e.messageNumber = row->message;
    if (c.kind == kChangeNotice && gNoticeArmed) {
      e.messageNumber = kMsgNotice;
      gNoticeArmed = false;
    }
    if (c.kind == kChangeArrayState) {
      const ArrayRecord* a = arrayOf(c);
      post = a != nullptr && a->flagByte != 0;
    }
    addNames(&e, *row, c);
  }
  if (later) refresh(c, publicationArgument);
  if (!post) return;
  const InternalEventDetail d = detailOf(c);
  EventBusPublish(e, &d);
}

void PostAdapterStartEvents() {
  InternalEvent e{};
  e.eventType = kEventClassAdapter;
  e.severity = kLevelCritical;
  e.postFlag = 1;
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent) continue;
    EvtSetFamilySource(e.source, slot);
    for (uint8_t a = 0; a < s->adapterCount && a < kAdaptersPerSlot; ++a) {
      const AdapterRecord* ad = CfgGetAdapter(slot, a);
      if (ad == nullptr || ad->startValue == 0) continue;
      InternalEventDetail d{};
      d.familySlot = slot;
      d.adapter = a;
      d.eventCode = kAdapterStartCode;
      d.detailWord = ad->startValue;
      EventBusPublish(e, &d);
    }
  }
}

void EngArmChangeNotice() { gNoticeArmed = true; }

DeviceRecord* EngMemberDeviceRecord(const ConfigChangeRecord& c) {
  const ArrayRecord* a = arrayOf(c);
  if (a == nullptr || c.index >= a->members.size()) return nullptr;
  const MemberEntry& m = a->members[c.index];
  return EngDeviceRecord(c.slot, c.adapter, m.address[0], m.address[1], m.lun);
}

DeviceRecord* EngSpareDeviceRecord(const ConfigChangeRecord& c) {
  const AdapterRecord* ad = CfgGetAdapter(c.slot, c.adapter);
  if (ad == nullptr || c.index >= ad->spareCount || c.index >= kMaxSpareEntries) return nullptr;
  const SpareEntry& e = ad->spares[c.index];
  return EngDeviceRecord(c.slot, c.adapter, e.channel, e.target, e.lun);
}

void EngAnnounceChange(uint8_t slot, uint8_t adapter, uint16_t arrayId, uint16_t kind) {
  ConfigChangeRecord c{};
  c.slot = slot;
  c.adapter = adapter;
  c.arrayId = arrayId;
  c.kind = kind;
  EngHandleConfigChange(&c, 0);
}
