// torvn on a simulated machine with a SAF-TE processor behind a host-RAID
// controller and one behind an array adapter: the enclosures' records as
// the IPC client reads them, changes made through the simulation's control
// channel arriving as service events, request 59 and BLINK_DEVICES reaching
// the processors.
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
// signal and the wait add a little, and a good deal more when the service
// runs under a sanitizer on a loaded machine.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ENCLOSURE_TEST_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(ENCLOSURE_TEST_UNDER_SANITIZER)
constexpr int64_t kSlackMs = 6000;
#else
constexpr int64_t kSlackMs = 1500;
#endif
constexpr int64_t kEventDueMs = kPollSeconds * 1000 + kSlackMs;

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
    "  temperature 0 degrees=30\n"
    "array-adapter mxe0 channels=1\n"
    "  disk 0:0:0 size=36G\n"
    "  disk 0:5:0 enclosure=encB\n"
    "enclosure encB vendor=OMEGA product=Shelf\n"
    "  fan 0\n"
    "  power-supply 0\n"
    "  power-supply 1\n"
    "  slot 0 id=0\n"
    "  temperature 0 degrees=25\n"
    "  temperature 1 degrees=27\n";

using Object = testsupport::ClientObject;
using testsupport::ClientEvents;

std::vector<Object> walk(bool physical, uint16_t type) { return testsupport::WalkObjects(physical, type); }

// The enclosure objects by their processors: encA behind the host-RAID
// controller, encB behind the array adapter.
const char* vendorOf(const std::string& enclosure) { return enclosure == "encA" ? "ACME" : "OMEGA"; }
Object enclosureObject(const std::string& enclosure) {
  for (const Object& o : walk(true, kObjEnclosure))
    if (o.text(enclosureinfo::kVendor).rfind(vendorOf(enclosure), 0) == 0) return o;
  ADD_FAILURE() << "no object of " << enclosure;
  return Object{};
}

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
  size_t received(const std::string& prefix = "cdb=", const std::string& enclosure = "encA") {
    const std::string log = control("enclosure-log " + enclosure);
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
  ASSERT_EQ(walk(true, kObjEnclosure).size(), 2u);
  const struct {
    const char* enclosure;
    uint8_t target;
    std::vector<uint8_t> counts;  // fans, supplies, slots, door locks, sensors, speakers
    std::vector<uint8_t> status;
    uint32_t slotTable;
  } cases[] = {
      // Fans, supply, slot ids, locked door, quiet speaker, 30 degrees
      // (+10), no warnings, then each slot: no host flags, a device,
      // prepared.
      {"encA", 6, {2, 1, 3, 1, 1, 1}, {0, 0, 0, 0, 1, 2, 0, 0, 40, 0, 0, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5}, 11},
      // Behind the array adapter: one fan, two supplies, one slot, two
      // sensors.
      {"encB", 5, {1, 2, 1, 1, 2, 1}, {0, 0, 0, 0, 0, 0, 35, 37, 0, 0, 0, 0, 0, 5}, 10},
  };
  for (const auto& c : cases) {
    const Object e = enclosureObject(c.enclosure);
    EXPECT_EQ(e.u32(enclosureinfo::kState), 0u) << c.enclosure;
    EXPECT_EQ(e.u32(enclosureinfo::kChannel), 0u) << c.enclosure;
    EXPECT_EQ(e.u8(enclosureinfo::kTarget), c.target) << c.enclosure;
    const std::vector<uint8_t> inquiry = e.bytes(enclosureinfo::kInquiry, 54);
    EXPECT_EQ(inquiry[0], 3) << c.enclosure;
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 16).rfind(vendorOf(c.enclosure), 0), 0u)
        << c.enclosure;
    EXPECT_EQ(std::string(inquiry.begin() + 44, inquiry.begin() + 54), "SAF-TE1.00") << c.enclosure;
    EXPECT_EQ(e.bytes(enclosureinfo::kFans, 6), c.counts) << c.enclosure;
    EXPECT_EQ(e.bytes(enclosureinfo::kStatus, c.status.size()), c.status) << c.enclosure;
    EXPECT_EQ(e.u32(enclosureinfo::kSlotTable), c.slotTable) << c.enclosure;
    EXPECT_TRUE(events_.waitFor(224, e.handle, nullptr, kEventDueMs)) << c.enclosure << " was announced when found";
  }
  EXPECT_EQ(enclosureObject("encA").text(enclosureinfo::kVendor), "ACME    ");
  EXPECT_EQ(summaryFaults() & kSummaryEnclosures, 0u);
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, ChangesArriveAsServiceEventsWithinOnePollingPeriod) {
  startServing();
  const struct {
    const char* enclosure;
    const char* change;
    uint32_t message;
    uint8_t severity;
    bool fault;  // still a fault once this change is in
  } cases[] = {
      {"encA", "fan 1 status=failed", 202, 1, true},
      {"encA", "fan 1 status=operational", 201, 3, false},
      {"encA", "power-supply 0 status=failed-off", 208, 1, true},
      {"encA", "power-supply 0 status=on", 205, 3, false},
      {"encA", "door status=unlocked", 215, 2, false},
      {"encA", "temperature 0 degrees=55", 217, 1, true},
      {"encA", "temperature 0 degrees=30", 225, 3, false},
      {"encA", "slot 2 device=no", 221, 2, false},
      // Behind the array adapter.
      {"encB", "fan 0 status=failed", 202, 1, true},
      {"encB", "fan 0 status=operational", 201, 3, false},
      {"encB", "temperature 1 degrees=60", 217, 1, true},
      {"encB", "temperature 1 degrees=27", 225, 3, false},
  };
  for (const auto& c : cases) {
    const uint32_t enclosure = enclosureObject(c.enclosure).handle;
    const std::string what = std::string(c.enclosure) + " " + c.change;
    events_.clear();
    control("enclosure " + what);
    const auto sent = std::chrono::steady_clock::now();
    EVMSG e{};
    ASSERT_TRUE(events_.waitFor(c.message, enclosure, &e, kEventDueMs)) << what;
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count(),
              kEventDueMs)
        << what;
    EXPECT_EQ(+e.eventType, 13) << what;
    EXPECT_EQ(e.severity, c.severity) << what;
    EXPECT_STREQ(e.catalog, "TORVN.MSG");
    EXPECT_EQ((summaryFaults() & kSummaryEnclosures) != 0, c.fault) << what;
  }
  // A processor that stops answering: a fault, then answering again.
  control("enclosure encA set answers=no");
  EXPECT_TRUE(events_.waitFor(212, nullptr, kEventDueMs));
  EXPECT_EQ(enclosureObject("encA").u32(enclosureinfo::kState), 1u);
  EXPECT_NE(summaryFaults() & kSummaryEnclosures, 0u);
  control("enclosure encA set answers=yes");
  EXPECT_TRUE(events_.waitFor(213, nullptr, kEventDueMs));
  EXPECT_EQ(enclosureObject("encA").u32(enclosureinfo::kState), 0u);
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

// A processor behind the array adapter that stops answering is said once,
// as not answering, and the polls that keep failing on it raise no warning
// of a status the family does not know.
TEST_F(EnclosureProcess, ASilentProcessorBehindTheArrayAdapterIsSaidOnce) {
  startServing();
  const uint32_t enclosure = enclosureObject("encB").handle;
  control("enclosure encB set answers=no");
  ASSERT_TRUE(events_.waitFor(212, enclosure, nullptr, kEventDueMs));
  // Three more polls fail on it.
  const size_t polled = received("cdb=", "encB");
  const int64_t deadline = clk::monotonicMilliseconds() + 3 * kEventDueMs;
  while (received("cdb=", "encB") < polled + 3 && clk::monotonicMilliseconds() < deadline) {
    clk::sleepMilliseconds(100);
  }
  EXPECT_GE(received("cdb=", "encB"), polled + 3);
  EXPECT_FALSE(events_.waitFor(89, nullptr, kSlackMs)) << "an unknown status announced";
  size_t said = 0;
  {
    std::lock_guard<std::mutex> hold(events_.lock);
    for (const EVMSG& e : events_.got) said += e.messageNumber == 212 ? 1 : 0;
  }
  EXPECT_EQ(said, 1u);
  control("enclosure encB set answers=yes");
  EXPECT_TRUE(events_.waitFor(213, enclosure, nullptr, kEventDueMs));
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, Request59SilencesTheAlarmAndRefusesWhatItDoesNotKnow) {
  startServing();
  const uint32_t enclosure = enclosureObject("encA").handle;
  const uint32_t disk = walk(true, kObjDevice).at(0).handle;
  control("enclosure encA fan 0 status=failed");
  ASSERT_TRUE(events_.waitFor(218, enclosure, nullptr, kEventDueMs)) << "the alarm sounds";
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
  // Each processor is silenced through its own controller, the other one
  // keeps sounding.
  control("enclosure encB fan 0 status=failed");
  const uint32_t adapters = enclosureObject("encB").handle;
  ASSERT_TRUE(events_.waitFor(218, adapters, nullptr, kEventDueMs)) << "encB's alarm sounds";
  for (const char* name : {"encA", "encB"}) {
    const uint32_t handle = enclosureObject(name).handle;
    ASSERT_EQ(IpcEnclosureCommand(kLevel, handle, 1, stamp()), 0u) << name;
    EXPECT_EQ(received("cdb=3b", name), 1u) << name;
    const std::string state = control(std::string("enclosure-show ") + name);
    EXPECT_NE(state.find("alarm=quiet silenced=yes"), std::string::npos) << state;
    EXPECT_TRUE(events_.waitFor(219, handle, nullptr, kEventDueMs)) << name << "'s alarm is silent";
    if (std::string(name) == "encA")
      EXPECT_NE(control("enclosure-show encB").find("alarm=sounding silenced=no"), std::string::npos);
  }
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(EnclosureProcess, BlinkDevicesOnAnArrayIdentifiesItsMembersSlots) {
  startServing();
  const uint32_t mirror = walk(false, kObjArray).at(0).handle;
  // The slots are identified first, whatever the family then answers for
  // the drives' own lights; a request refused before (a stale stamp) says
  // so with the slots.
  const uint32_t status = IpcBlinkDevices(kLevel, 0, mirror, 0, stamp());
  const std::string state = control("enclosure-show encA") + "answered " + std::to_string(status);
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
  const size_t atStart[] = {received(), received("cdb=", "encB")};  // the discoveries' INQUIRY
  clk::sleepMilliseconds(3 * kPollSeconds * 1000);
  EXPECT_EQ(received(), atStart[0]);
  EXPECT_EQ(received("cdb=", "encB"), atStart[1]);
  EXPECT_EQ(received("cdb=3c"), 0u);
  EXPECT_EQ(received("cdb=3c", "encB"), 0u);
  const std::vector<Object> enclosures = walk(true, kObjEnclosure);
  ASSERT_EQ(enclosures.size(), 2u);
  for (const Object& e : enclosures) {
    EXPECT_EQ(e.u8(enclosureinfo::kFans), 0);
    EXPECT_EQ(IpcEnclosureCommand(kLevel, e.handle, 1, kAnyStamp), 0x40017u);
  }
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

}  // namespace
