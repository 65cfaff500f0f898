/*
 * Brings the two host-RAID families up, discovers their configuration, keeps their periodic tasks
 * going and shuts them down. A family row gives init, second phase and driver entry, plus a
 * command table that is built from shared commands and the family's own. The second phase resets
 * the slot record and marks it present; discovery sends its steps and start creates its tasks only
 * for a slot in that state. The periodic tasks go back into the family through FamilyCommand, with
 * a packet of their own for each run.
 */
#include "eng_lifecycle.h"

#include <cstring>
#include <memory>

#include "eng_array_commands.h"
#include "eng_commands.h"
#include "eng_config_change.h"
#include "eng_discovery.h"
#include "eng_driver.h"
#include "eng_publication.h"
#include "eng_small_commands.h"
#include "eng_support.h"
#include "family_services.h"
#include "object_manager.h"
#include "scheduler.h"
#include "service_config.h"

namespace {

constexpr uint32_t kEnclosureInterface = 2;
constexpr uint32_t kPollFlags = kTaskRunNow | kTaskPeriodic;  // 0x880
constexpr uint8_t kPollPriority = 8;
constexpr int kDiscoveryPasses = 2;

// The slot's records are freed before the slot record is overwritten. Fields not set below fall
// back to their defaults, so counts and locations of an earlier run do not survive. Each call also
// raises the count of initialised slots by one.
void resetSlotRecord(FamilyCommandPacket* p, uint8_t familyId, bool busyCheck) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  CfgFreeSlotRecords(p->slot);
  *s = FamilySlotRecord{};
  s->mark = 2;
  s->slot = p->slot;
  s->familyId = familyId;
  s->familyName = FamilyName(p->slot);
  s->presence = 1;
  s->state = kSlotPresent;
  s->ready = 1;
  EngIdentityOf(&s->identity, {0});
  s->busyCheck = busyCheck ? 1 : 0;
  CfgSetInitialisedSlotCount(static_cast<uint8_t>(CfgInitialisedSlotCount() + 1));
}

// A failed probe returns before the reset, so the slot record is not rebuilt and the initialised
// count does not grow.
uint32_t secondPhase(FamilyCommandPacket* p, uint32_t (*probe)(FamilyCommandPacket*), uint8_t familyId,
                     bool busyCheck) {
  if (probe(p) != kFamilyOk) return p->status;
  resetSlotRecord(p, familyId, busyCheck);
  return p->status = kFamilyOk;
}

// One discovery pass after another, on a fresh copy each time, until the
// post-discovery check has nothing further to do.
uint32_t discoverSlot(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  // This build runs before the old records are freed; the one at the end runs on the records a
  // complete discovery has made.
  ArrayIdMapBuild(p->slot);
  CfgFreeSlotRecords(p->slot);
  for (int pass = 0; pass < kDiscoveryPasses; ++pass) {
    // The steps work on the copy, so the caller's packet keeps its fields.
    auto copy = std::make_unique<FamilyCommandPacket>(*p);
    s->adapterCount = 0;
    s->arrayCount = 0;
    s->spareCount = 0;
    s->partial = 0;
    s->locations.clear();
    EngIdentityOf(&s->identity, {0});
    s->discoveredSlot = p->slot;
    // A slot that is not present ends with empty counts and no locations, and the result is still
    // kFamilyOk.
    if (s->state != kSlotPresent) break;
    // A failed step ends discovery; what it found so far stands, as a part
    // of the controller.
    if (EngGetControllerInfo(copy.get()) != kFamilyOk || EngReadConfiguration(copy.get()) != kFamilyOk ||
        EngDiscoverDevicesAndArrays(copy.get()) != kFamilyOk) {
      // The status is kFamilyOk for a part as well as for the whole, so this flag alone tells them
      // apart. This return also skips the second map build.
      s->partial = 1;
      return kFamilyOk;
    }
    EngReadAdapterCapabilities(p->slot);
    break;  // the check after discovery finds nothing that needs a second pass
  }
  ArrayIdMapBuild(p->slot);
  return kFamilyOk;
}

uint32_t notOffered(FamilyCommandPacket* p) { return p->status = kFamilyNotSupported; }

// A periodic task of a new dynamic type, run now and then every period.
uint32_t startPeriodicTask(FamilyCommandPacket* p, TaskRunFn run, uint32_t period) {
  // Each call registers a type of its own for the run function, so event poll and statistics task
  // never share one.
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return kFamilyNoTaskSlot;
  const uint8_t type = RegisterTaskType(0, run, nullptr);
  if (type == 0) {
    SchedFreeTask(t);
    return p->status;
  }
  t->stamp = ObjGenerationStamp();
  t->type = type;
  t->familySlot = p->slot;
  t->adapter = p->adapter;
  t->period = period;
  t->flags = kPollFlags;
  t->priority = kPollPriority;
  t->boundToArray = 0;
  // With the run-now flag the scheduler may run the task at once, so every field has to be set
  // before this call.
  SchedAddTask(t);
  return kFamilyOk;
}

struct Tables {
  EngineCommandTable lindor{};
  EngineCommandTable ostrel{};
};

// The shared sets go in first and the single assignments after them, so where both fill an entry,
// the assignment here stands.
void fill(EngineCommandTable& t, FamilyFunction init, FamilyFunction shutdown, FamilyFunction send) {
  EngCopySharedCommands(t);
  EngAddArrayCommands(t);
  EngAddSmallCommands(t);
  t[CMD_INIT] = init;
  t[CMD_START_PROCESSES] = EngStartProcesses;
  t[CMD_DISCOVER] = EngDiscover;
  t[CMD_SHUTDOWN] = shutdown;
  t[CMD_SEND_TO_DRIVER] = send;
  t[CMD_GET_CONTROLLER_INFO] = EngGetControllerInfo;
  t[CMD_ENGINE_25] = EngReadConfiguration;
  t[CMD_EXPAND_CAPACITY] = notOffered;
  t[CMD_RESUME_EXPANSION] = notOffered;
}

// Built at the first call and kept to the end of the program, so the table pointers in the family
// rows stay valid.
const Tables& tables() {
  static const Tables t = [] {
    Tables built;
    fill(built.lindor, LindorInit, LindorShutdown, LindorSendToDriver);
    fill(built.ostrel, OstrelInit, OstrelShutdown, OstrelSendToDriver);
    return built;
  }();
  return t;
}

}  // namespace

// The enclosure notification is registered only after a good probe, while the array id map is
// reset in either case.
uint32_t LindorInit(FamilyCommandPacket* p) {
  CfgSlot(p->slot)->familyId = kLindorFamilyId;
  if (LindorProbe(p) == kFamilyOk) EncRegisterNotification(kLindorFamilyId, kEnclosureInterface, EnclosureNotification);
  ArrayIdMapReset();
  return p->status;
}

uint32_t OstrelInit(FamilyCommandPacket* p) {
  // The family id is stored before the scan, so the slot of an absent family carries it too.
  CfgSlot(p->slot)->familyId = kOstrelFamilyId;
  if (ScanProcScsi() == 0) return p->status = kFamilyAbsent;
  RememberOstrelSlot(p->slot);
  EncRegisterNotification(kOstrelFamilyId, kEnclosureInterface, EnclosureNotification);
  return p->status = kFamilyOk;
}

uint32_t LindorSecondPhase(FamilyCommandPacket* p) { return secondPhase(p, LindorProbe, kLindorFamilyId, false); }
uint32_t OstrelSecondPhase(FamilyCommandPacket* p) { return secondPhase(p, OstrelProbe, kOstrelFamilyId, true); }

// A busy channel refuses the command before any record is freed. Stale array tasks are dropped
// after discovery, when the new records stand, and only the status goes back into the caller's
// packet.
uint32_t EngDiscover(FamilyCommandPacket* p) {
  if (FamilyHasBusyChannel(1, p->slot)) return p->status = kFamilyBusy;
  auto copy = std::make_unique<FamilyCommandPacket>(*p);
  SvcEnterBusy();
  copy->status = discoverSlot(copy.get());
  SvcLeaveBusy();
  SchedDropStaleArrayTasks();
  // A rescan of all adapters has reached this family now.
  FamilyClearRescanPending(p->slot);
  return p->status = copy->status;
}

uint32_t EngStartProcesses(FamilyCommandPacket* p) {
  if (CfgSlot(p->slot)->state != kSlotPresent) return p->status;
  const uint32_t poll = startPeriodicTask(p, EngEventPollRun, kEventPollSeconds);
  if (poll != kFamilyOk) return p->status = poll;
  const uint32_t interval = Settings().statisticsIntervalSeconds;
  // An interval of 0 leaves the statistics task out. When it finds no task slot, the event poll
  // started above stays with the scheduler although the command fails.
  if (interval != 0 && startPeriodicTask(p, EngStatisticsRun, interval) == kFamilyNoTaskSlot)
    return p->status = kFamilyNoTaskSlot;
  PostAdapterStartEvents();
  return p->status;
}

namespace {
// With a busy channel the command is left out and the next period tries again. SchedFinishTask is
// reached on both ways, so a skipped run ends like any other.
uint32_t runSlotCommand(TaskSlot* task, uint16_t code) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = code;
  p->slot = task->familySlot;
  if (FamilyHasBusyChannel(1, task->familySlot)) p->status = kFamilyBusy;
  else FamilyCommand(p.get());
  SchedFinishTask(task);
  return p->status;
}
}  // namespace

uint32_t EngEventPollRun(TaskSlot* task) { return runSlotCommand(task, CMD_GET_DRIVER_EVENT); }
uint32_t EngStatisticsRun(TaskSlot* task) { return runSlotCommand(task, CMD_DO_STATISTICS_COLLECTION_FOR_MODEL); }

uint32_t LindorShutdown(FamilyCommandPacket* p) {
  CloseGlobalDevice();
  EngReleaseAllPools();
  CfgFreeSlotRecords(p->slot);
  EngDropSlotHandleRecords(p->slot);
  EncUnregisterNotification(kLindorFamilyId, kEnclosureInterface);
  return p->status = kFamilyOk;
}

uint32_t OstrelShutdown(FamilyCommandPacket* p) {
  CloseDeviceNodes();
  EngReleaseAllPools();
  EngDropSlotHandleRecords(p->slot);
  EncUnregisterNotification(kOstrelFamilyId, kEnclosureInterface);
  CfgFreeSlotRecords(p->slot);
  return p->status = kFamilyOk;
}

const FamilyFunction* LindorCommands() { return tables().lindor; }
const FamilyFunction* OstrelCommands() { return tables().ostrel; }

// The values are given by position and must follow the field order of ControllerFamily.
ControllerFamily LindorFamilyRow() {
  return {kLindorFamilyId, kNoFamilySlot, "LINDOR", "TORVN.MSG", "RVK7300", LindorInit, LindorSecondPhase,
          LindorSendToDriver, nullptr, kFamilyCommandCount, LindorCommands()};
}

ControllerFamily OstrelFamilyRow() {
  return {kOstrelFamilyId, kNoFamilySlot, "OSTREL_II", "TORVN.MSG", "RVK7100", OstrelInit, OstrelSecondPhase,
          OstrelSendToDriver, nullptr, kFamilyCommandCount, OstrelCommands()};
}
