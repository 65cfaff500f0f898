#include "enclosure_manager.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "config_records.h"
#include "enclosure_paths.h"
#include "eng_publication.h"
#include "event_bus.h"
#include "family_services.h"
#include "object_manager.h"
#include "safte_pages.h"
#include "scheduler.h"
#include "service_config.h"
#include "service_log.h"
#include "service_status.h"

namespace {

constexpr uint16_t kConfigChangedClass = 5;
constexpr uint8_t kAllTargets = 2;           // request 27: blink every object
constexpr uint8_t kPhysicalFlag = 0xff;      // request 27: the handle is a physical object's
constexpr size_t kTaskHandleAt = 12;         // packet word of a polling task: the enclosure's handle
constexpr uint8_t kPollPriority = 8;

struct Location {
  uint8_t slot = 0, adapter = 0, channel = 0, target = 0, lun = 0;
  bool sameChannel(const Location& o) const { return slot == o.slot && adapter == o.adapter && channel == o.channel; }
};

struct Enclosure {
  EnclosureDevice device;
  uint32_t handle = 0;
  Location at;
  SafteLibraryFn library = nullptr;
  bool opened = false;                                // its path reached the object
  uint32_t identifyStatus = safte::kMissingArgument;  // 0 once identified
  uint32_t taskTag = 0;
  int64_t identifyUntil[safte::kMaxSlots] = {};       // clock seconds; 0: not identifying
  uint32_t notified = 0;                              // notifications the device received
};

struct Manager {
  bool started = false;
  bool safte = false;     // the SAF-TE interface is open
  uint32_t busTag = 0;
  uint8_t pollType = 0;   // task type of the polling tasks, kept across restarts
  bool rescanning = false;
  bool rescanAgain = false;
  std::vector<std::unique_ptr<Enclosure>> list;
  std::vector<EnclosurePath> paths;  // set in place of the built-in ones
};
Manager gM;

// The notification lists the families handed over, kept for a look.
constexpr size_t kMaxNotices = 256;
EncNotice gNotices[kMaxNotices] = {};
size_t gNoticeCount = 0;

// ---- look-ups ------------------------------------------------------------------------------------

Enclosure* byHandle(uint32_t handle) {
  for (auto& e : gM.list)
    if (e->handle == handle) return e.get();
  return nullptr;
}

const EnclosurePath* pathOf(uint8_t familyId) {
  for (const EnclosurePath& p : gM.paths)
    if (p.familyId == familyId) return &p;
  return EncBuiltInPath(familyId);
}

const EngHandleRecord* handleRecordOf(void* record, std::initializer_list<uint32_t> types) {
  const auto* h = static_cast<const EngHandleRecord*>(record);
  if (h == nullptr || h->magic != kEngHandleMagic) return nullptr;
  return std::find(types.begin(), types.end(), h->objectType) != types.end() ? h : nullptr;
}

Location locationOf(const EngHandleRecord& h) {
  Location l;
  l.slot = static_cast<uint8_t>(h.slot);
  l.adapter = static_cast<uint8_t>(h.adapter);
  l.channel = static_cast<uint8_t>(h.channel);
  l.target = static_cast<uint8_t>(h.target);
  l.lun = static_cast<uint8_t>(h.lun);
  return l;
}

bool identified(const Enclosure& e) { return e.identifyStatus == safte::kOk; }

uint32_t library(Enclosure& e, uint32_t operation, SafteCall call = SafteCall{}) {
  call.device = &e.device;
  return e.library != nullptr ? e.library(&call, operation) : safte::kMissingArgument;
}

// ---- the enclosures of the published objects ------------------------------------------------------

struct Found {
  uint32_t handle;
  Location at;
  uint8_t familyId;
  const EngHandleRecord* record;
};

template <typename Fn>
void forEachDevice(Fn fn) {
  for (uint8_t s = 0; s < kFamilySlotCount; ++s) {
    const FamilySlotRecord* slot = CfgSlot(s);
    if (slot == nullptr || slot->state != kSlotPresent) continue;
    for (uint8_t a = 0; a < slot->adapterCount && a < kAdaptersPerSlot; ++a) {
      AdapterRecord* ad = slot->adapters[a].get();
      if (ad == nullptr) continue;
      for (size_t c = 0; c < ad->channels.size(); ++c)
        for (uint8_t t = 0; t < kTargetsPerChannel; ++t)
          for (uint8_t l = 0; l < kLunsPerTarget; ++l) {
            DeviceRecord& d = ad->channels[c].devices[t][l];
            if (d.bytes[devfield::kPresent] == 0) continue;
            fn(slot->familyId, Location{s, a, static_cast<uint8_t>(c), t, l}, d);
          }
    }
  }
}

std::vector<Found> publishedEnclosures() {
  std::vector<Found> found;
  forEachDevice([&](uint8_t familyId, const Location& at, DeviceRecord& d) {
    if (d.bytes[devfield::kPeripheralType] != kPeripheralEnclosure) return;
    const EngHandleRecord* h = EngFindHandleRecord(&d, kObjEnclosure);
    const uint32_t handle = EngObjectHandleOfRecord(kObjEnclosure, &d);
    if (h != nullptr && handle != 0) found.push_back(Found{handle, at, familyId, h});
  });
  return found;
}

// ---- notifications, polls and tasks --------------------------------------------------------------

void deviceNotified(EnclosureDevice* device, const SafteNotification*) {
  static_cast<Enclosure*>(device->context)->notified++;
}

uint32_t pollPeriod() {
  const uint32_t s = Settings().safTePollingSeconds;
  return s != 0 ? s : kEncDefaultPollSeconds;
}

SafteLayout layoutOf(const Enclosure& e) {
  SafteLayout l;
  SafteDeviceLayout(e.device, &l);
  return l;
}

// Sets or clears host flags of one slot; 0 when nothing needed sending.
uint32_t setSlotFlags(Enclosure& e, uint32_t slot, uint8_t bits, bool on) {
  const SafteLayout l = layoutOf(e);
  if (!identified(e) || slot >= l.slots || e.device.status == nullptr) return safte::kMissingArgument;
  const uint8_t flags = SafteSlotHostFlags(l, e.device.status, slot);
  const uint8_t next = static_cast<uint8_t>(on ? flags | bits : flags & ~bits);
  if (next == flags) return safte::kOk;
  SafteCall c;
  c.value = slot | static_cast<uint32_t>(next) << 8;
  return library(e, 2, c);
}

void endIdentifies(Enclosure& e) {
  const int64_t now = clk::now();
  for (uint32_t s = 0; s < safte::kMaxSlots; ++s) {
    if (e.identifyUntil[s] == 0 || now < e.identifyUntil[s]) continue;
    e.identifyUntil[s] = 0;
    setSlotFlags(e, s, safte::kSlotIdentify, false);
  }
}

void identify(Enclosure& e) {
  SafteCall c;
  c.announce = true;
  e.identifyStatus = library(e, 18, c);
}

void pollOne(Enclosure& e) {
  if (!identified(e)) {
    // Only a processor that did not answer is tried again.
    if (e.identifyStatus == safte::kScsiFailed) identify(e);
    return;
  }
  endIdentifies(e);
  library(e, 13);
}

uint32_t pollRun(TaskSlot* task) {
  Enclosure* e = byHandle(bytes::getU32(task->packet, kTaskHandleAt));
  if (e == nullptr) {
    SchedFreeTask(task);
    return 0;
  }
  pollOne(*e);
  SchedFinishTask(task);
  return 0;
}

int noConflict(TaskSlot*) { return 0; }

void addPollingTask(Enclosure& e) {
  const uint8_t type = RegisterTaskType(gM.pollType, pollRun, noConflict);
  if (type == 0) return;
  gM.pollType = type;
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return;
  t->type = type;
  t->familySlot = e.at.slot;
  t->adapter = e.at.adapter;
  t->period = pollPeriod();
  t->flags = kTaskPeriodic | kTaskRunNow;
  t->priority = kPollPriority;
  t->stamp = ObjGenerationStamp();
  bytes::putU32(t->packet, kTaskHandleAt, e.handle);
  e.taskTag = t->tag;
  SchedAddTask(t);
}

void removePollingTask(Enclosure& e) {
  if (e.taskTag == 0) return;
  if (TaskSlot* t = SchedFindTaskByTag(e.taskTag)) SchedDeleteTask(t);
  e.taskTag = 0;
}

// ---- opening and closing enclosures --------------------------------------------------------------

void addEnclosure(const Found& f) {
  auto owned = std::make_unique<Enclosure>();
  Enclosure& e = *owned;
  e.handle = f.handle;
  e.at = f.at;
  e.device.handle = f.handle;
  e.device.familyId = f.familyId;
  e.device.interfaceId = static_cast<uint8_t>(kEnclosureSafTe);
  e.device.notify = deviceNotified;
  e.device.context = &e;
  gM.list.push_back(std::move(owned));
  const EnclosurePath* path = pathOf(f.familyId);
  if (path == nullptr || path->open == nullptr || path->library == nullptr) return;
  e.library = path->library;
  if ((e.identifyStatus = path->open(e.device, *f.record)) != 0) return;
  e.opened = true;
  identify(e);
  // A processor that is no SAF-TE processor is not polled; one that did
  // not answer is, and is identified once it does.
  if (identified(e) || e.identifyStatus == safte::kScsiFailed) addPollingTask(e);
}

void closeEnclosure(Enclosure& e) {
  removePollingTask(e);
  library(e, 21);
}

// Binds a kept enclosure to its object again, as its address on the
// controller may have moved (an adapter numbers its processors in order);
// false when the path does not reach it there, so that it is opened anew.
// A controller that does not answer the question keeps the binding.
bool reopen(Enclosure& e, const Found& f) {
  if (e.library == nullptr) return true;  // no path for its family
  const EnclosurePath* path = pathOf(f.familyId);
  if (!e.opened || path == nullptr) return false;
  const uint32_t status = path->open(e.device, *f.record);
  return status == safte::kOk || status == safte::kScsiFailed;
}

void rescanOnce() {
  const std::vector<Found> found = publishedEnclosures();
  for (size_t i = 0; i < gM.list.size();) {
    Enclosure& e = *gM.list[i];
    auto still = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.handle == e.handle; });
    if (still != found.end() && reopen(e, *still)) {
      e.at = still->at;
      ++i;
      continue;
    }
    closeEnclosure(e);
    gM.list.erase(gM.list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const Found& f : found)
    if (byHandle(f.handle) == nullptr) addEnclosure(f);
}

uint32_t onConfigurationChanged(EventBusSubscriber*) {
  EncRescan();
  return 0;
}

// ---- the devices an identify request names ---------------------------------------------------------

void addMembers(const ArrayRecord& a, uint8_t slot, std::vector<Location>& out) {
  for (const MemberEntry& m : a.members)
    out.push_back(Location{slot, a.adapter, m.address[0], m.address[1], m.lun});
}

std::vector<Location> devicesUnder(uint8_t flag, uint32_t handle, bool all) {
  std::vector<Location> out;
  auto everyDevice = [&](auto keep) {
    forEachDevice([&](uint8_t, const Location& at, DeviceRecord& d) {
      if (d.bytes[devfield::kPeripheralType] != kPeripheralEnclosure && keep(at)) out.push_back(at);
    });
  };
  if (all) {
    everyDevice([](const Location&) { return true; });
    return out;
  }
  if (flag == kPhysicalFlag) {
    const EngHandleRecord* h = handleRecordOf(ObjGetPhysicalRecord(handle), {kObjAdapter, kObjChannel, kObjDevice});
    if (h == nullptr) return out;
    const Location at = locationOf(*h);
    if (h->objectType == kObjDevice) out.push_back(at);
    else if (h->objectType == kObjChannel) everyDevice([&](const Location& l) { return l.sameChannel(at); });
    else everyDevice([&](const Location& l) { return l.slot == at.slot && l.adapter == at.adapter; });
    return out;
  }
  const EngHandleRecord* h =
      handleRecordOf(ObjGetLogicalRecord(handle), {kObjLogical5, kObjArray, kObjMember, kObjSpare, kObjPartition});
  if (h == nullptr) return out;
  if (h->objectType == kObjArray || h->objectType == kObjPartition) {
    if (const ArrayRecord* a = EngArrayOfObject(handle)) addMembers(*a, static_cast<uint8_t>(h->slot), out);
    else if (h->objectType == kObjPartition && h->engineRecord != nullptr)
      addMembers(*static_cast<const ArrayRecord*>(h->engineRecord), static_cast<uint8_t>(h->slot), out);
  } else if (h->channel != kNotApplicable && h->target != kNotApplicable) {
    out.push_back(locationOf(*h));
  }
  return out;
}

// Sets a host flag on the slots holding the devices, then reads the pages
// again so records and events follow at once.
template <typename Then>
void markSlots(const std::vector<Location>& devices, uint8_t bits, Then then) {
  for (auto& owned : gM.list) {
    Enclosure& e = *owned;
    if (!identified(e)) continue;
    bool touched = false;
    const SafteLayout l = layoutOf(e);
    for (const Location& d : devices) {
      if (!d.sameChannel(e.at)) continue;
      const int slot = SafteSlotOfId(l, e.device.status, d.target);
      if (slot < 0) continue;
      setSlotFlags(e, static_cast<uint32_t>(slot), bits, true);
      then(e, static_cast<uint32_t>(slot));
      touched = true;
    }
    if (touched) library(e, 13);
  }
}

}  // namespace

// ---- the calls of the service core ---------------------------------------------------------------

void StartEnclosureManager() {
  if (gM.started) return;
  gM.started = true;
  const uint32_t enabled = Settings().enabledEnclosures;
  // No DEC-FAULT library is part of this build: the entry opens nothing.
  if ((enabled & kEnclosureDecFault) != 0) SchedLogMessage(kMsgDecFaultUnavailable);
  if ((enabled & kEnclosureSafTe) == 0) return;
  gM.safte = true;
  EventBusSubscriber s;
  s.classFilter = kConfigChangedClass;
  s.tag = EvtNewTag();
  s.callback = onConfigurationChanged;
  s.pass = 1;
  if (EventBusSubscribe(s) != 0) gM.busTag = s.tag;
  EncRescan();
}

void StopEnclosureManager() {
  if (!gM.started) return;
  if (gM.busTag != 0) EventBusUnsubscribe(gM.busTag);
  gM.busTag = 0;
  // The polling tasks go first: nothing polls a device being released.
  for (auto& e : gM.list) removePollingTask(*e);
  for (auto& e : gM.list) closeEnclosure(*e);
  gM.list.clear();
  SafteCall drop;
  SafteExecuteLibraryCommand(&drop, 20);
  gM.safte = false;
  gM.started = false;
}

void EncRescan() {
  if (!gM.safte) return;
  // A configuration change met while the list is being read (a task the
  // scheduler ran meanwhile) reads it once more afterwards.
  if (gM.rescanning) {
    gM.rescanAgain = true;
    return;
  }
  gM.rescanning = true;
  do {
    gM.rescanAgain = false;
    rescanOnce();
  } while (gM.rescanAgain);
  gM.rescanning = false;
}

uint32_t EncRegisterNotification(uint8_t familyId, uint32_t interfaceBit, EncNotificationFn callback) {
  if (interfaceBit != kEnclosureSafTe) return safte::kNoOperation;
  SafteCall c;
  c.interfaceId = static_cast<uint8_t>(interfaceBit);
  c.familyId = familyId;
  c.callback = callback != nullptr ? callback : EnclosureNotification;
  return SafteExecuteLibraryCommand(&c, 15);
}

uint32_t EncUnregisterNotification(uint8_t familyId, uint32_t interfaceBit) {
  if (interfaceBit != kEnclosureSafTe) return safte::kNoOperation;
  SafteCall c;
  c.interfaceId = static_cast<uint8_t>(interfaceBit);
  c.familyId = familyId;
  return SafteExecuteLibraryCommand(&c, 16);
}

bool EncNotificationRegistered(uint8_t familyId, uint32_t interfaceBit) {
  return SafteIsRegistered(static_cast<uint8_t>(interfaceBit), familyId);
}

void EncDispatchControllerEvent(const EncNotifyNode* list) {
  for (const EncNotifyNode* n = list; n != nullptr; n = n->next)
    if (gNoticeCount < kMaxNotices) gNotices[gNoticeCount++] = EncNotice{n->deviceHandle, n->code};
  if (!gM.safte) return;
  std::vector<Location> failed;
  for (const EncNotifyNode* n = list; n != nullptr; n = n->next) {
    // Only the failed device's own slot is faulty; the array's other members
    // hear of it too.
    if ((n->code & kEncNotifyDeviceFailed) == 0) continue;
    if (const EngHandleRecord* h = handleRecordOf(ObjGetPhysicalRecord(n->deviceHandle), {kObjDevice}))
      failed.push_back(locationOf(*h));
  }
  if (!failed.empty()) markSlots(failed, safte::kSlotFault, [](Enclosure&, uint32_t) {});
}

const EncNotice* EncNotices(size_t* count) {
  *count = gNoticeCount;
  return gNotices;
}

void EncClearNotices() { gNoticeCount = 0; }

void EncDispatchControllerEvent(const uint8_t* block) {
  if (!gM.safte || block == nullptr || bytes::getU32(block, enc_event::kSource) != enc_event::kSourceControllerApi)
    return;
  // The controller says something of its enclosures changed: read them.
  for (auto& e : gM.list)
    if (e->at.slot == block[enc_event::kSlot] && e->at.adapter == block[enc_event::kAdapter]) pollOne(*e);
}

uint32_t EncBlinkDevices(uint8_t* payload) {
  if (!gM.safte || payload == nullptr) return svcstatus::kOk;
  const std::vector<Location> devices = devicesUnder(payload[0], bytes::getU32(payload, 1), payload[7] == kAllTargets);
  const int64_t until = clk::now() + kEncIdentifySeconds;
  markSlots(devices, safte::kSlotIdentify, [&](Enclosure& e, uint32_t slot) { e.identifyUntil[slot] = until; });
  return svcstatus::kOk;
}

uint32_t EncPassThroughRequest(uint8_t* payload) {
  if (payload == nullptr) return svcstatus::kMissingArgument;
  const uint32_t stamp = bytes::getU32(payload, 0);
  if (stamp != svcstatus::kAnyStamp && stamp != ObjGenerationStamp()) return svcstatus::kStaleStamp;
  const uint32_t handle = bytes::getU32(payload, 4);
  if (handleRecordOf(ObjGetPhysicalRecord(handle), {kObjEnclosure}) == nullptr) return svcstatus::kHandleZero;
  Enclosure* e = byHandle(handle);
  if (e == nullptr || !identified(*e)) return svcstatus::kNotSupported;
  if (bytes::getU32(payload, 8) != kEncCommandSilenceAlarm) return svcstatus::kBadParameter;
  SafteCall c;
  c.value = safte::kGlobalSilenceAlarm;
  const uint32_t status = library(*e, 7, c);
  if (status != safte::kOk) return status;
  library(*e, 13);
  return svcstatus::kOk;
}

// ---- the manager's own look-ups ------------------------------------------------------------------

void EncSetPath(const EnclosurePath& path) {
  EncRemovePath(path.familyId);
  gM.paths.push_back(path);
}

void EncRemovePath(uint8_t familyId) {
  gM.paths.erase(std::remove_if(gM.paths.begin(), gM.paths.end(),
                                [&](const EnclosurePath& p) { return p.familyId == familyId; }),
                 gM.paths.end());
}

const EnclosureDevice* EncDeviceOfObject(uint32_t handle) {
  const Enclosure* e = byHandle(handle);
  return e != nullptr ? &e->device : nullptr;
}

uint32_t EncIdentifyStatus(uint32_t handle) {
  const Enclosure* e = byHandle(handle);
  return e != nullptr ? e->identifyStatus : safte::kMissingArgument;
}

uint32_t EncPollingTaskTag(uint32_t handle) {
  const Enclosure* e = byHandle(handle);
  return e != nullptr ? e->taskTag : 0;
}

uint32_t EncStateOf(uint32_t handle) {
  const Enclosure* e = byHandle(handle);
  if (e == nullptr) return kEncStateGood;
  // Only a processor that answered once can stop answering; one that never
  // did shows nothing of a processor, and is tried again at each poll.
  if (!identified(*e)) return kEncStateGood;
  if (e->device.pollFailure != 0) return kEncStateNoAnswer;
  const SafteLayout l = layoutOf(*e);
  return SafteElementFault(l, e->device.status) ? kEncStateFault : kEncStateGood;
}

size_t EncEnclosureCount() { return gM.list.size(); }
