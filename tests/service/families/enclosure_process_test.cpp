// torvn on a simulated machine whose SAF-TE processor sits behind a
// host-RAID controller: the enclosure's record as the IPC client reads it,
// changes made through the simulation's control channel arriving as
// service events, request 59 and BLINK_DEVICES reaching the processor.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "client_events.h"
#include "client_objects.h"
#include "clock.h"
#include "component_record.h"
#include "control_client.h"
#include "ipc_client.h"
#include "ipc_operations.h"
#include "object_manager.h"
#include "private_root.h"
#include "service_event_record.h"
#include "torvn_process.h"

namespace {

using bytes::getU32;
using bytes::putU32;

constexpr uint32_t kLevel = testsupport::kClientLevel;
constexpr uint32_t kAnyStamp = 0xffffffff;
constexpr int64_t kPollSeconds = 1;
// An event is due within one polling period; the process, the client's
// signal and the wait add a little.
constexpr int64_t kEventDueMs = kPollSeconds * 1000 + 1500;

const char kMachine[] =
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0 size=36G\n"
    "  drive 0:1:0 size=36G\n"
    "  drive 0:2:0 size=36G\n"
    "  drive 0:6:0 enclosure=encA\n"
    "  array 0 name=Mirror raid=raid1 members=0:0:0,0:1:0\n"
    "enclosure encA vendor=ACME product=\"Bay 3\" revision=2.1\n"
    "  fan 0\n"
    "  fan 1\n"
    "  power-supply 0\n"
    "  slot 0 id=0\n"
    "  slot 1 id=1\n"
    "  slot 2 id=2\n"
    "  temperature 0 degrees=30\n";

using Object = testsupport::ClientObject;
using testsupport::ClientEvents;

std::vector<Object> walk(bool physical, uint16_t type) { return testsupport::WalkObjects(physical, type); }

class EnclosureProcess : public ::testing::Test {
 protected:
  EnclosureProcess() : torvn_(root_, TORVN_PATH, TORVN_MSG_SOURCE) {
    root_.writeFile("/etc/machine.scn", kMachine);
    root_.writeFile("/torvn.ini", "[ENCLOSUREMANAGER]\nSAF-TEPollingPeriodInSeconds=1\n");
    torvn_.setEnvironment("TORVANE_SCENARIO", root_.path("/etc/machine.scn"));
  }
  ~EnclosureProcess() override { IpcClientUnregisterEvents(); }

  std::string control(const std::string& command) {
    std::string answer;
    EXPECT_TRUE(sim::sendControlCommand(root_.path(sim::kControlPath), command, answer)) << command << ": " << answer;
    return answer;
  }
  // Commands the processor received that begin so.
  size_t received(const std::string& prefix = "cdb=") {
    const std::string log = control("enclosure-log encA");
    size_t n = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++n;
    return n;
  }
  uint32_t stamp() {
    uint32_t s = 0;
    EXPECT_EQ(IpcGetTimeStamp(kLevel, &s), 0u);
    return s;
  }
  uint32_t summaryFaults() {
    std::vector<uint8_t> r(kComponentRecordSize, 0);
    putU32(r.data(), 6, kAnyStamp);
    EXPECT_EQ(IpcGetPhysicalComponent(kLevel, 1, r.data()), 0u);
    return getU32(r.data(), 590);
  }
  // fromFirst: the client hears the events posted before it registered too.
  void startServing(bool fromFirst = false) {
    ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
    ASSERT_EQ(IpcClientRegisterEvents(kLevel, fromFirst, ClientEvents::receive, &events_), 0u);
  }

  testsupport::PrivateRoot root_;
  testsupport::TorvnProcess torvn_;
  ClientEvents events_;
};

TEST_F(EnclosureProcess, TheRecordHoldsTheProcessorsCountsInquiryAndStatus) {
  startServing(true);
  const std::vector<Object> enclosures = walk(true, kObjEnclosure);
  ASSERT_EQ(enclosures.size(), 1u);
  const Object& e = enclosures[0];
  EXPECT_EQ(e.u32(enclosureinfo::kState), 0u);
  EXPECT_EQ(e.u32(enclosureinfo::kChannel), 0u);
  EXPECT_EQ(e.u8(enclosureinfo::kTarget), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.r.data()) + enclosureinfo::kVendor), "ACME    ");
  const std::vector<uint8_t> inquiry = e.bytes(enclosureinfo::kInquiry, 54);
  EXPECT_EQ(inquiry[0], 3);
  EXPECT_EQ(std::string(inquiry.begin() + 44, inquiry.begin() + 54), "SAF-TE1.00");
  // Fans, supplies, slots, door locks, sensors, speakers.
  EXPECT_EQ(e.bytes(enclosureinfo::kFans, 6), (std::vector<uint8_t>{2, 1, 3, 1, 1, 1}));
  // Fans, supply, slot ids, locked door, quiet speaker, 30 degrees (+10),
  // no warnings, then each slot: no host flags, a device, prepared.
  const std::vector<uint8_t> status = {0, 0, 0, 0, 1, 2, 0, 0, 40, 0, 0, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5};
  EXPECT_EQ(e.bytes(enclosureinfo::kStatus, status.size()), status);
  EXPECT_EQ(e.u32(enclosureinfo::kSlotTable), 11u);
  EXPECT_EQ(summaryFaults() & kSummaryEnclosures, 0u);
  EXPECT_TRUE(events_.waitFor(224, nullptr, kEventDueMs)) << "the enclosure was announced when found";
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, ChangesArriveAsServiceEventsWithinOnePollingPeriod) {
  startServing();
  const uint32_t enclosure = walk(true, kObjEnclosure).at(0).handle;
  const struct {
    const char* change;
    uint32_t message;
    uint8_t severity;
    bool fault;  // still a fault once this change is in
  } cases[] = {
      {"fan 1 status=failed", 202, 1, true},
      {"fan 1 status=operational", 201, 3, false},
      {"power-supply 0 status=failed-off", 208, 1, true},
      {"power-supply 0 status=on", 205, 3, false},
      {"door status=unlocked", 215, 2, false},
      {"temperature 0 degrees=55", 217, 1, true},
      {"temperature 0 degrees=30", 225, 3, false},
      {"slot 2 device=no", 221, 2, false},
  };
  for (const auto& c : cases) {
    events_.clear();
    control(std::string("enclosure encA ") + c.change);
    const auto sent = std::chrono::steady_clock::now();
    EVMSG e{};
    ASSERT_TRUE(events_.waitFor(c.message, &e, kEventDueMs)) << c.change;
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count(),
              kEventDueMs)
        << c.change;
    EXPECT_EQ(+e.eventType, 13) << c.change;
    EXPECT_EQ(e.severity, c.severity) << c.change;
    EXPECT_EQ(+e.handle, enclosure) << c.change;
    EXPECT_STREQ(e.catalog, "TORVN.MSG");
    EXPECT_EQ((summaryFaults() & kSummaryEnclosures) != 0, c.fault) << c.change;
  }
  // A processor that stops answering: a fault, then answering again.
  control("enclosure encA set answers=no");
  EXPECT_TRUE(events_.waitFor(212, nullptr, kEventDueMs));
  EXPECT_EQ(walk(true, kObjEnclosure).at(0).u32(enclosureinfo::kState), 1u);
  EXPECT_NE(summaryFaults() & kSummaryEnclosures, 0u);
  control("enclosure encA set answers=yes");
  EXPECT_TRUE(events_.waitFor(213, nullptr, kEventDueMs));
  EXPECT_EQ(walk(true, kObjEnclosure).at(0).u32(enclosureinfo::kState), 0u);
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, Request59SilencesTheAlarmAndRefusesWhatItDoesNotKnow) {
  startServing();
  const uint32_t enclosure = walk(true, kObjEnclosure).at(0).handle;
  const uint32_t disk = walk(true, kObjDevice).at(0).handle;
  control("enclosure encA fan 0 status=failed");
  ASSERT_TRUE(events_.waitFor(218, nullptr, kEventDueMs)) << "the alarm sounds";
  const uint32_t now = stamp();
  const struct {
    const char* what;
    uint32_t stamp, handle, command, status;
  } refused[] = {
      {"a stale stamp", now + 1, enclosure, 1, 0xa0008},
      {"an unknown id", now, 0x7fff, 1, 0x40007},
      {"a disk's id", now, disk, 1, 0x40007},
      {"an unknown command", now, enclosure, 7, 0xa0004},
  };
  for (const auto& c : refused) EXPECT_EQ(IpcEnclosureCommand(kLevel, c.handle, c.command, c.stamp), c.status) << c.what;
  // Polls only read; nothing was written to the processor.
  EXPECT_EQ(received("cdb=3b"), 0u);
  EXPECT_NE(control("enclosure-show encA").find("alarm=sounding silenced=no"), std::string::npos);
  ASSERT_EQ(IpcEnclosureCommand(kLevel, enclosure, 1, stamp()), 0u);
  EXPECT_EQ(received("cdb=3b"), 1u);
  const std::string state = control("enclosure-show encA");
  EXPECT_NE(state.find("alarm=quiet silenced=yes"), std::string::npos) << state;
  EXPECT_TRUE(events_.waitFor(219, nullptr, kEventDueMs)) << "the alarm is silent";
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, BlinkDevicesOnAnArrayIdentifiesItsMembersSlots) {
  startServing();
  const uint32_t mirror = walk(false, kObjArray).at(0).handle;
  // The slots are identified first, whatever the family then answers for
  // the drives' own lights.
  IpcBlinkDevices(kLevel, 0, mirror, 0, stamp());
  const std::string state = control("enclosure-show encA");
  EXPECT_NE(state.find("slot 0 id=0 device=yes fault=no flags=2"), std::string::npos) << state;
  EXPECT_NE(state.find("slot 1 id=1 device=yes fault=no flags=2"), std::string::npos) << state;
  EXPECT_NE(state.find("slot 2 id=2 device=yes fault=no flags=0"), std::string::npos) << state;
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

// The controller's event poll (every five seconds) hears of the failed
// member; its slot is marked faulty, the other member's is not.
TEST_F(EnclosureProcess, AFailedMemberMarksItsSlotFaulty) {
  startServing();
  const std::string failed = "slot 1 id=1 device=yes fault=yes";
  control("hostraid-fail-drive hr0 0:1:0");
  const int64_t until = clk::monotonicMilliseconds() + 12000;
  std::string state = control("enclosure-show encA");
  while (state.find(failed) == std::string::npos && clk::monotonicMilliseconds() < until) {
    clk::sleepMilliseconds(200);
    state = control("enclosure-show encA");
  }
  EXPECT_NE(state.find(failed), std::string::npos) << state;
  EXPECT_NE(state.find("slot 0 id=0 device=yes fault=no"), std::string::npos) << state;
  EXPECT_TRUE(events_.waitFor(222, nullptr, kEventDueMs)) << "the slot's change is announced";
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, WithSafteDisabledNothingPollsTheProcessor) {
  root_.writeFile("/torvn.ini", "[ENCLOSUREMANAGER]\nEnabledEnclosureInterfaces=NONE\nSAF-TEPollingPeriodInSeconds=1\n");
  startServing();
  const size_t atStart = received();  // the discovery's INQUIRY
  clk::sleepMilliseconds(3 * kPollSeconds * 1000);
  EXPECT_EQ(received(), atStart);
  EXPECT_EQ(received("cdb=3c"), 0u);
  const std::vector<Object> enclosures = walk(true, kObjEnclosure);
  ASSERT_EQ(enclosures.size(), 1u);
  EXPECT_EQ(enclosures[0].u8(enclosureinfo::kFans), 0);
  EXPECT_EQ(IpcEnclosureCommand(kLevel, enclosures[0].handle, 1, kAnyStamp), 0x40017u);
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

}  // namespace
