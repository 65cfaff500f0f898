// The enclosure manager in the service core: the fixture family publishes
// two enclosure objects, each backed by a simulated processor that the
// family's path reaches directly. Start and stop by the settings, the
// records, the polling tasks on the fake clock and the events they raise,
// request 59, the slots of BLINK_DEVICES and of failed members, and the
// enclosures read again after a configuration change.
#include "enclosure_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine_fixture.h"
#include "family_services.h"
#include "request_handlers.h"
#include "safte_model.h"
#include "service_config.h"

namespace {

using enginetest::details;
using enginetest::events;
using saftetest::Change;

// The processors of the test, by their target (each sits at target 6 or 5
// of its channel; the target is the device's target handle).
std::map<uint32_t, sim::SafteProcessor*>& models() {
  // The map is a static reached through a function because sendToModel is a plain function pointer
  // and can't see the fixture. It borrows its pointers and outlives each test, so the fixture has
  // to empty it.
  static std::map<uint32_t, sim::SafteProcessor*> m;
  return m;
}
// The target fills the low eight bits and the channel the bits above, so targets must stay below
// 256: channel 1, target 6 gives 0x106.
uint32_t key(uint32_t channel, uint32_t target) { return channel << 8 | target; }

// Transport of the simulated path: 0 means the processor accepted the command; 1 covers both a
// target without a model and a command the model did not answer as good.
uint32_t sendToModel(EnclosureDevice* d, SafteScsiRequest* r) {
  auto it = models().find(d->targetHandle);
  if (it == models().end()) return 1;
  return it->second->scsi(r->cdb, r->cdbLength, r->data, r->dataLength).good ? 0 : 1;
}

// Opening succeeds even where no model is mapped; such an address fails at its first send, when
// the lookup of the stored target handle finds nothing.
uint32_t openOnModel(EnclosureDevice& d, const EngHandleRecord& object) {
  d.targetHandle = key(object.channel, object.target);
  d.lun = static_cast<uint8_t>(object.lun);
  d.send = sendToModel;
  return 0;
}

// The two type=3 entries become the enclosures. The array uses targets 0 and 1 only, so the disk
// at target 2 can show that operations on the array leave other slots alone.
constexpr char kFixture[] =
    "adapter A channels=2\n"
    "  drive 0:0:0 size=36G\n"
    "  drive 0:1:0 size=36G\n"
    "  drive 0:2:0 size=36G\n"
    "  drive 0:6:0 type=3 vendor=ACME product=Bay3\n"
    "  drive 1:6:0 type=3 vendor=ACME product=Bay3\n"
    "  array 1 name=data raid=raid1 members=0:0:0,0:1:0\n";

constexpr uint16_t kEnclosureClass = 13;

// Shared setup of the tests. begin() builds the processors, the family's path and the manager; the
// helpers then read records, drain events and move the fake clock. Polls happen only when a test
// calls after(), so anything seen without it was done by the call just made.
class EnclosureManagerTest : public enginetest::EngineTest {
 protected:
  // The order matters: settings are read before the manager starts, the models are mapped before
  // anything can open them, and the registration precedes the start because the discovery events
  // are raised during it.
  void begin(const std::string& ini = "", bool registered = true) {
    ResetSettings();
    ReadServiceConfigurationText(ini.data(), ini.size());
    ASSERT_EQ(OpenServiceLog(), 0u);
    // On a repeated begin() this destroys the previous processor while the map still points to it.
    // That holds because again() has already stopped the manager, and the entries are replaced
    // before the next start.
    encA = saftetest::Processor(saftetest::kEnclosure);
    encB = saftetest::Processor("enclosure encB\n  fan 0 status=absent\n  slot 0 id=0\n  temperature 0 degrees=25\n");
    models()[key(0, 6)] = encA.get();
    models()[key(1, 6)] = encB.get();
    start(kFixture);
    EncSetPath(EnclosurePath{fixturefamily::kFamilyId, SafteExecuteLibraryCommand, openOnModel});
    // Leaving the registration out keeps the enclosures polled but without events.
    if (registered) {
      ASSERT_EQ(EncRegisterNotification(fixturefamily::kFamilyId, kEnclosureSafTe, nullptr), 0u);
    }
    StartEnclosureManager();
    a = EngDeviceObjectHandle(kObjEnclosure, 0, 0, 0, 6, 0);
    b = EngDeviceObjectHandle(kObjEnclosure, 0, 0, 1, 6, 0);
  }
  // The manager stops first, while the processors still exist; encA and encB are destroyed only
  // after this body. Clearing the map keeps their addresses from reaching the next test.
  ~EnclosureManagerTest() override {
    StopEnclosureManager();
    EncRemovePath(fixturefamily::kFamilyId);
    models().clear();
    ResetSettings();
  }

  // The record is input as well as output: the stamp has to be filled in before the call, and
  // kAnyStamp accepts whatever generation is current.
  ComponentRecord record(uint32_t handle) {
    ComponentRecord r{};
    r.stamp = svcstatus::kAnyStamp;
    EXPECT_EQ(ObjGetPhysicalObjectInfo(handle, &r, sizeof r), 0u);
    return r;
  }
  // The position is a byte offset from the start of the record, not a field number. Each call
  // fetches the record anew, so two reads around a poll can differ.
  uint32_t u32(uint32_t handle, size_t at) {
    const ComponentRecord r = record(handle);
    return bytes::getU32(&r, at);
  }
  uint8_t u8(uint32_t handle, size_t at) {
    const ComponentRecord r = record(handle);
    return reinterpret_cast<const uint8_t*>(&r)[at];
  }
  // Handle 1 is the system summary; the bits at offset 590 are tested with masks such as
  // kSummaryEnclosures.
  uint32_t summaryFaults() { return u32(1, 590); }
  // The next row of a table: a fresh service, then begin().
  void again(const std::string& ini = "") {
    // Table tests call this for their first row too, before any begin(), so stopping must also
    // work on a manager that was never started.
    StopEnclosureManager();
    EngPublicationReset();
    statetest::resetState();
    ClearServiceLog();
    begin(ini);
  }
  // The class-13 events published since the last call.
  std::vector<InternalEvent> enclosureEvents() {
    std::vector<InternalEvent> out;
    for (const InternalEvent& e : events())
      if (e.eventType == kEnclosureClass) out.push_back(e);
    // The whole queue is emptied, including events of other classes that were not returned. Tests
    // also call this just to discard the announcements made at the start.
    events().clear();
    details().clear();
    return out;
  }
  // Runs the tasks that are due after `seconds` more on the clock.
  void after(int64_t seconds) {
    // The clock takes milliseconds. It jumps the whole distance at once and the due tasks are run
    // after the jump, not second by second.
    clock().advance(seconds * 1000);
    RunDueTasks();
  }
  // Needs a running polling task for the first enclosure, since the looked-up task is dereferenced
  // directly; callers check the tag first.
  uint32_t period() { return SchedFindTaskByTag(EncPollingTaskTag(a))->period; }
  uint32_t request59(uint32_t stamp, uint32_t handle, uint32_t command) {
    uint8_t payload[12];
    bytes::putU32(payload, 0, stamp);
    bytes::putU32(payload, 4, handle);
    bytes::putU32(payload, 8, command);
    return EncPassThroughRequest(payload);
  }

  // The fixture owns the processors; the map and the devices only refer to them.
  std::unique_ptr<sim::SafteProcessor> encA, encB;
  uint32_t a = 0, b = 0;
};

TEST_F(EnclosureManagerTest, EachEnclosureObjectGetsADeviceAndARecordOfItsProcessor) {
  begin();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(EncEnclosureCount(), 2u);
  EXPECT_EQ(EncIdentifyStatus(a), 0u);
  EXPECT_EQ(EncIdentifyStatus(b), 0u);
  // Each was announced once.
  const std::vector<InternalEvent> found = enclosureEvents();
  ASSERT_EQ(found.size(), 2u);
  // The unary plus hands over a plain value, because EXPECT_EQ takes its arguments by reference.
  EXPECT_EQ(+found[0].messageNumber, 224u);
  EXPECT_STREQ(found[0].source, "SAF-TE");
  EXPECT_STREQ(found[0].catalog, "TORVN.MSG");
  EXPECT_EQ(textParameter(found[0], 2), "ACME");

  const ComponentRecord r = record(a);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(r.type, kObjEnclosure);
  EXPECT_EQ(bytes::getU32(p, 10), a);
  EXPECT_EQ(bytes::getU32(p, enclosureinfo::kState), kEncStateGood);
  EXPECT_EQ(bytes::getU32(p, enclosureinfo::kChannel), 0u);
  EXPECT_EQ(p[enclosureinfo::kTarget], 6);
  const std::vector<uint8_t> inquiry = encA->inquiryData();
  EXPECT_EQ(std::vector<uint8_t>(p + 111, p + 165), inquiry);
  // Counts of fans, supplies, slots, door locks, sensors and speakers, in that order.
  EXPECT_EQ(std::vector<uint8_t>(p + 165, p + 171), (std::vector<uint8_t>{2, 2, 3, 1, 2, 1}));
  const std::vector<uint8_t> status = encA->statusPage();
  EXPECT_EQ(std::vector<uint8_t>(p + 234, p + 234 + status.size()), status);
  // Slot i's state byte lies at 237 + v + 4i: all three hold a device.
  const uint32_t v = bytes::getU32(p, enclosureinfo::kSlotTable);
  // A slot entry has four bytes and its state is the last, hence 237 = 234 + 3. With the counts
  // above the table starts at 2+2+3+1+1+2 bytes plus two of warnings, v = 13, so slot 1's state is
  // at 254.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(p[237 + v + 4 * i] & 0x01, 1) << i;
  EXPECT_EQ(p[234 + 4], 0);  // slot id 0 after the two fans and two supplies
  // The sensor follows one byte each for the fan, the slot id, the door lock and the speaker; encB
  // has no supplies. That makes offset 238, holding 35.
  EXPECT_EQ(u8(b, 234 + 1 + 1 + 1 + 1), 25 + 10);  // encB's one sensor, +10
}

TEST_F(EnclosureManagerTest, ThePollingPeriodComesFromTheSettings) {
  // A period of 0 counts as not set and gives the default, so it can't produce a task that is
  // always due.
  const struct {
    const char* ini;
    uint32_t period;
  } cases[] = {
      {"", 5},
      {"[ENCLOSUREMANAGER]\nSAF-TEPollingPeriodInSeconds=0\n", 5},
      {"[ENCLOSUREMANAGER]\nSAF-TEPollingPeriodInSeconds=7\n", 7},
  };
  for (const auto& c : cases) {
    again(c.ini);
    ASSERT_NE(EncPollingTaskTag(a), 0u) << c.ini;
    EXPECT_EQ(period(), c.period) << c.ini;
    // Each enclosure is polled by a task of its own.
    EXPECT_NE(EncPollingTaskTag(a), EncPollingTaskTag(b));
  }
}

TEST_F(EnclosureManagerTest, TheInterfacesTheSettingsEnable) {
  const struct {
    const char* value;
    size_t devices;
    bool decFaultLogged;
  } cases[] = {
      {"SAF-TE", 2, false},
      {"NONE", 0, false},
      {"DEC-FAULT", 0, true},
      {"DEC-FAULT, SAF-TE", 2, true},
  };
  for (const auto& c : cases) {
    again(std::string("[ENCLOSUREMANAGER]\nEnabledEnclosureInterfaces=") + c.value + "\n");
    EXPECT_EQ(EncEnclosureCount(), c.devices) << c.value;
    EXPECT_EQ(EncPollingTaskTag(a) != 0, c.devices != 0) << c.value;
    size_t tasks = 0;
    // Counts every occupied scheduler slot, so a task left over from the previous row would show
    // up here.
    for (int i = 0; i < kTaskSlotCount; ++i) tasks += SchedSlot(i)->state != kTaskFree;
    EXPECT_EQ(tasks, c.devices) << c.value;  // the fixture family starts none of its own
    uint32_t count = 0;
    CountServiceLogRecords(&count);
    bool logged = false;
    // Log records are numbered from 1. again() clears the log, so a message found here belongs to
    // this row.
    for (uint32_t n = 1; n <= count; ++n) {
      UISERVERLOG rec{};
      if (ReadServiceLogRecord(kLogByNumber, n, &rec) == 0 && rec.messageNumber == kMsgDecFaultUnavailable)
        logged = true;
    }
    EXPECT_EQ(logged, c.decFaultLogged) << c.value;
    // Without a processor behind it the record still describes the device.
    EXPECT_EQ(record(a).type, kObjEnclosure);
    EXPECT_EQ(u32(a, enclosureinfo::kChannel), 0u);
  }
}

TEST_F(EnclosureManagerTest, ChangesBecomeOneEventWithinOnePollingPeriod) {
  const struct {
    const char* change;
    uint32_t message;
    uint8_t severity;
    bool fault;  // the record and the system summary show a fault
  } cases[] = {
      {"fan 1 status=failed", 202, 1, true},
      {"power-supply 0 status=failed-on", 207, 1, true},
      {"power-supply 1 status=off", 206, 2, false},
      {"door status=unlocked", 215, 2, false},
      {"temperature 1 degrees=52", 217, 1, true},
      {"slot 2 device=no", 221, 2, false},
  };
  for (const auto& c : cases) {
    again();
    // Drops the discovery announcements, which would otherwise be counted as the change's events.
    enclosureEvents();
    Change(*encA, c.change);
    // Stops one second short of the poll: the change must stay unnoticed until the next second
    // completes the period.
    after(kEncDefaultPollSeconds - 1);
    EXPECT_TRUE(enclosureEvents().empty()) << c.change;
    after(1);
    std::vector<InternalEvent> got = enclosureEvents();
    // A fault also sounds the processor's alarm, which is an event of its own.
    ASSERT_EQ(got.size(), c.fault ? 2u : 1u) << c.change;
    // The alarm's event, 218, may come before the fault's own, so the other one is picked when it
    // is first.
    const InternalEvent& e = got[0].messageNumber == 218 && got.size() > 1 ? got[1] : got[0];
    EXPECT_EQ(+e.messageNumber, c.message) << c.change;
    EXPECT_EQ(e.severity, c.severity) << c.change;
    EXPECT_EQ(e.postFlag, 1);
    EXPECT_EQ(bytes::getU32(e.parameters, 4), 0u);  // channel
    EXPECT_EQ(bytes::getU32(e.parameters, 12), 6u);  // target
    EXPECT_EQ(u32(a, enclosureinfo::kState), c.fault ? kEncStateFault : kEncStateGood) << c.change;
    // A supply switched off, an unlocked door or an emptied slot raises an event but counts as no
    // fault, in the record or in the summary.
    EXPECT_EQ((summaryFaults() & kSummaryEnclosures) != 0, c.fault) << c.change;
  }
}

TEST_F(EnclosureManagerTest, AProcessorThatStopsAnsweringShowsAsAFault) {
  begin();
  enclosureEvents();
  Change(*encB, "set answers=no");
  after(kEncDefaultPollSeconds + 1);
  std::vector<InternalEvent> got = enclosureEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(+got[0].messageNumber, 212u);
  EXPECT_EQ(u32(b, enclosureinfo::kState), kEncStateNoAnswer);
  // The counts and the status page are cleared when the processor goes silent, so a client can't
  // take old readings for current ones.
  EXPECT_EQ(u8(b, enclosureinfo::kFans), 0) << "no stale page";
  EXPECT_EQ(u8(b, enclosureinfo::kStatus), 0);
  EXPECT_NE(summaryFaults() & kSummaryEnclosures, 0u);
  // A second failed poll finds no change of state, so nothing is raised.
  after(kEncDefaultPollSeconds + 1);
  EXPECT_TRUE(enclosureEvents().empty());  // said once
  Change(*encB, "set answers=yes");
  after(kEncDefaultPollSeconds + 1);
  got = enclosureEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(+got[0].messageNumber, 213u);
  EXPECT_EQ(u32(b, enclosureinfo::kState), kEncStateGood);
  EXPECT_EQ(u8(b, enclosureinfo::kFans), 1);
  EXPECT_EQ(summaryFaults() & kSummaryEnclosures, 0u);
}

TEST_F(EnclosureManagerTest, Request59SilencesTheAlarmAndRefusesWhatItDoesNotKnow) {
  begin();
  Change(*encA, "fan 0 status=failed");
  after(kEncDefaultPollSeconds + 1);
  ASSERT_TRUE(encA->alarmSounding());
  enclosureEvents();
  // Taken after the poll that found the failed fan. The clock stands still from here on, so any
  // growth of the log would come from request 59.
  const size_t sent = encA->requestLog().size();
  const uint32_t stamp = ObjGenerationStamp();
  const uint32_t device = EngDeviceObjectHandle(kObjDevice, 0, 0, 0, 0, 0);
  const struct {
    const char* what;
    uint32_t stamp, handle, command, status;
  } refused[] = {
      {"a stale stamp", stamp + 1, a, kEncCommandSilenceAlarm, svcstatus::kStaleStamp},
      {"an unknown handle", stamp, 0x7fff, kEncCommandSilenceAlarm, svcstatus::kHandleZero},
      {"a disk, not an enclosure", stamp, device, kEncCommandSilenceAlarm, svcstatus::kHandleZero},
      {"command 0", stamp, a, 0, svcstatus::kBadParameter},
      {"command 2", stamp, a, 2, svcstatus::kBadParameter},
      {"command 0x13", stamp, a, 0x13, svcstatus::kBadParameter},
  };
  for (const auto& c : refused) EXPECT_EQ(request59(c.stamp, c.handle, c.command), c.status) << c.what;
  EXPECT_EQ(encA->requestLog().size(), sent);  // nothing reached the processor
  EXPECT_TRUE(encA->alarmSounding());
  EXPECT_EQ(request59(stamp, a, kEncCommandSilenceAlarm), 0u);
  EXPECT_TRUE(encA->alarmSilenced());
  EXPECT_FALSE(encA->alarmSounding());
  // The event is there without moving the clock, so it doesn't wait for the next poll.
  const std::vector<InternalEvent> got = enclosureEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(+got[0].messageNumber, 219u);
  // Silencing an alarm that is already silent succeeds, and the wildcard stamp is accepted.
  EXPECT_EQ(request59(svcstatus::kAnyStamp, a, kEncCommandSilenceAlarm), 0u);
}

TEST_F(EnclosureManagerTest, BlinkDevicesIdentifiesTheSlotsOfAnArraysMembersForAWhile) {
  begin();
  uint32_t cursor = 0, array = 0;
  ComponentRecord r{};
  // The stamp is set again for every step because the returned record overwrites it. The cursor
  // holds the handle of the object just returned, which is how the array's handle is obtained.
  for (r.stamp = svcstatus::kAnyStamp; ObjNextLogicalObject(&cursor, &r) == 0; r.stamp = svcstatus::kAnyStamp)
    if (r.type == kObjArray) array = cursor;
  ASSERT_NE(array, 0u);
  uint8_t rec[1936] = {};
  // The operation's part starts at byte 36 of the record: the kind of object comes first, its
  // handle at 37 and the stamp at 44. Zero selects a logical object, 0xff a physical one.
  rec[36] = 0;  // logical
  bytes::putU32(rec, 37, array);
  bytes::putU32(rec, 44, svcstatus::kAnyStamp);
  NamedOpBlinkDevices(rec + 36);
  EXPECT_EQ(encA->slotHostFlags(0), safte::kSlotIdentify);
  EXPECT_EQ(encA->slotHostFlags(1), safte::kSlotIdentify);
  EXPECT_EQ(encA->slotHostFlags(2), 0);
  EXPECT_EQ(encB->slotHostFlags(0), 0);  // the other channel's
  // The extra polling period leaves time for a task to clear the flags once the identify time has
  // run out.
  after(kEncIdentifySeconds + kEncDefaultPollSeconds);
  EXPECT_EQ(encA->slotHostFlags(0), 0);
  EXPECT_EQ(encA->slotHostFlags(1), 0);
  // One device, physical.
  std::memset(rec, 0, sizeof rec);
  rec[36] = 0xff;
  bytes::putU32(rec, 37, EngDeviceObjectHandle(kObjDevice, 0, 0, 0, 2, 0));
  NamedOpBlinkDevices(rec + 36);
  EXPECT_EQ(encA->slotHostFlags(2), safte::kSlotIdentify);
  EXPECT_EQ(encA->slotHostFlags(0), 0);
}

TEST_F(EnclosureManagerTest, AFailedMemberMarksItsSlotFaulty) {
  begin();
  enclosureEvents();
  // The other member of the array hears of the failure too.
  EncNotifyNode member{EngDeviceObjectHandle(kObjDevice, 0, 0, 0, 0, 0), kEncNotifyMemberFailed | 0x40, nullptr};
  // The two nodes form a list headed by the failed disk. Only this node carries
  // kEncNotifyDeviceFailed, and only its slot may be marked.
  EncNotifyNode failed{EngDeviceObjectHandle(kObjDevice, 0, 0, 0, 1, 0), kEncNotifyMemberFailed | kEncNotifyDeviceFailed,
                       &member};
  EncDispatchControllerEvent(&failed);
  EXPECT_EQ(encA->slotHostFlags(1), safte::kSlotFault);
  EXPECT_EQ(encA->slotHostFlags(0), 0);  // announcements change no slot
  const std::vector<InternalEvent> got = enclosureEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(+got[0].messageNumber, 222u);
  EXPECT_EQ(bytes::getU32(got[0].parameters, 20), 1u);  // slot 1
  const ComponentRecord rec = record(a);
  const uint32_t v = bytes::getU32(&rec, enclosureinfo::kSlotTable);
  // Host flags are the first byte of a slot's entry, so slot 1's are four bytes into the table.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&rec)[234 + v + 4], safte::kSlotFault);  // slot 1's host flags
  // The controller API's block: the adapter's enclosures are read at once.
  Change(*encB, "fan 0 status=failed");
  uint8_t block[kEncControllerEventBytes] = {};
  bytes::putU32(block, enc_event::kSource, enc_event::kSourceControllerApi);
  EncDispatchControllerEvent(block);
  // No time has passed since the fan failed, so both events come from the read that the block set
  // off.
  EXPECT_EQ(enclosureEvents().size(), 2u);  // the fan and the alarm
}

TEST_F(EnclosureManagerTest, WithoutARegistrationChangesRaiseNoEvent) {
  begin("", false);
  EXPECT_TRUE(enclosureEvents().empty());
  Change(*encA, "fan 1 status=failed");
  after(kEncDefaultPollSeconds + 1);
  EXPECT_TRUE(enclosureEvents().empty());
  // The registration controls only the events; polling still updates the record.
  EXPECT_EQ(u32(a, enclosureinfo::kState), kEncStateFault);
}

TEST_F(EnclosureManagerTest, AConfigurationChangeReadsTheEnclosuresAgain) {
  begin();
  const std::string path = file("fixture.txt");
  // Replaces the fixture's configuration and asks the family to scan. The temporary stream is
  // closed at the end of its statement, so the text is complete on disk before LoadFile reads it.
  auto rescan = [&](const std::string& text) {
    std::ofstream(path) << text;
    std::string error;
    ASSERT_TRUE(fixturefamily::LoadFile(path, error)) << error;
    FamilyCommandPacket p{};
    p.code = CMD_SCAN_FOR_NEW_DEVICES;
    FamilyCommand(&p);
  };
  auto encC = saftetest::Processor("enclosure encC\n  fan 0\n");
  // The model has to be mapped before the scan, which opens the new enclosure and sends to it.
  models()[key(1, 5)] = encC.get();
  rescan(std::string(kFixture) + "  drive 1:5:0 type=3\n");
  EXPECT_EQ(EncEnclosureCount(), 3u);
  const uint32_t c = EngDeviceObjectHandle(kObjEnclosure, 0, 0, 1, 5, 0);
  EXPECT_EQ(EncIdentifyStatus(c), 0u);
  EXPECT_NE(EncPollingTaskTag(c), 0u);
  // Kept enclosures keep their devices and tasks.
  const uint32_t tagA = EncPollingTaskTag(a);
  EXPECT_EQ(EngDeviceObjectHandle(kObjEnclosure, 0, 0, 0, 6, 0), a);
  const uint32_t tagB = EncPollingTaskTag(b);
  // Drops the enclosure at 1:6:0 along with the disks and the array. The ones at 0:6:0 and 1:5:0
  // remain, hence a count of 2.
  rescan("adapter A channels=2\n  drive 0:6:0 type=3\n  drive 1:5:0 type=3\n");
  EXPECT_EQ(EncEnclosureCount(), 2u);
  EXPECT_EQ(EncPollingTaskTag(a), tagA);
  EXPECT_EQ(SchedFindTaskByTag(tagB), nullptr);
}

TEST_F(EnclosureManagerTest, StopRemovesThePollingTasksAndRegistrations) {
  begin();
  // The tags are saved before the stop, because afterwards the enclosures have no devices to ask
  // for them.
  const uint32_t tags[] = {EncPollingTaskTag(a), EncPollingTaskTag(b)};
  StopEnclosureManager();
  for (uint32_t t : tags) EXPECT_EQ(SchedFindTaskByTag(t), nullptr);
  EXPECT_EQ(EncEnclosureCount(), 0u);
  EXPECT_FALSE(EncNotificationRegistered(fixturefamily::kFamilyId, kEnclosureSafTe));
  // What the record shows without the manager.
  EXPECT_EQ(u32(a, enclosureinfo::kState), kEncStateGood);
  // With no device behind it the record falls back to a good state and zero counts.
  EXPECT_EQ(u8(a, enclosureinfo::kFans), 0);
}

TEST_F(EnclosureManagerTest, RegistrationsByFamilyAndInterface) {
  begin("", false);
  // The rows build on each other and can't be reordered: the second needs the first's
  // registration, and the last needs the removal before it. A duplicate registration and a missing
  // one give the same status.
  const struct {
    const char* what;
    bool reg;
    uint8_t family;
    uint32_t bit;
    uint32_t status;
  } cases[] = {
      {"register the host-RAID family", true, 2, 2, 0},
      {"again", true, 2, 2, safte::kNoRegistration},
      {"the controller-API family", true, 9, 2, 0},
      {"DEC-FAULT has no library", true, 9, 1, safte::kNoOperation},
      {"unregister", false, 2, 2, 0},
      {"unregister again", false, 2, 2, safte::kNoRegistration},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.reg ? EncRegisterNotification(c.family, c.bit, nullptr) : EncUnregisterNotification(c.family, c.bit),
              c.status)
        << c.what;
  // Registrations are kept per family: removing family 2's leaves family 9's in place.
  EXPECT_TRUE(EncNotificationRegistered(9, 2));
  EXPECT_FALSE(EncNotificationRegistered(2, 2));
}

}  // namespace
