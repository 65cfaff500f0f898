// The host-RAID families' small commands on a simulated controller: each a
// row of packet in, the first request the controller sees, status out, and
// what changed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "eng_support.h"
#include "hostraid_fixture.h"

namespace {

// The rows lean on this layout: array 0 has its three members on channel 0, 1:2:0 is the spare,
// and 1:3:0 is free to be tested or failed without touching the array. The utility rate fixes the
// percent row, and 0:0:0 must stay the first drive because the light row looks at drives()[0].
const char kScenario[] =
    "hostraid-controller hr0 channels=2 utility-rate=20\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 1:2:0\n  drive 1:3:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  spare 1:2:0\n";

// A marker for the status column, not a status of its own: the test body turns it into "anything
// but kFamilyOk", for rows where the exact failure code does not matter.
constexpr uint32_t kAnyFailure = 0xffffffff;

// Declared ahead because Setup and Check name the class, Row holds both, and the class in turn
// takes Row as its parameter.
class SmallCommand;
using Setup = void (*)(SmallCommand&, FamilyCommandPacket&);
using Check = void (*)(SmallCommand&, const FamilyCommandPacket&);

// One case of the table. A null setup leaves the packet zeroed, and a null check leaves status and
// first request as the whole test.
struct Row {
  const char* what;
  uint16_t code;
  Setup setup;
  const char* cdb;   // the first request's CDB in hex; nullptr: nothing is sent
  // Compared together with the CDB, so it is null wherever the CDB is. 000100 is the controller
  // itself, 000180 its array 0, and 00010203 drive 1:3:0, the channel being counted from one.
  const char* path;
  uint32_t status;
  Check check;
};

// Rows print as their names in test listings.
void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

// The setups and checks are free functions and lambdas, not members, so the fixture's helpers are
// made public here for them to call.
class SmallCommand : public enginetest::HostRaidTest, public ::testing::WithParamInterface<Row> {
 public:
  // Discovery has to follow the start: it fills the configuration records that data() and the
  // object handles are looked up in.
  void SetUp() override {
    startOn(kScenario);
    discover();
  }
  using HostRaidTest::control;
  using HostRaidTest::controller;
  using HostRaidTest::eventWith;
  // Looked up anew at each call, so a check sees the record as the command left it. Array slot 0
  // must be filled, which SetUp sees to.
  static const ArrayRecord& data() { return *CfgGetArraySlot(0, 0); }
  // The bytes go into the request path as they stand: {0, 1, 1, 0} comes out as 00010100, drive
  // 0:0:0, because the third byte is the channel plus one.
  static DeviceIdentity identity(std::initializer_list<uint8_t> path) {
    DeviceIdentity id;
    EngIdentityOf(&id, path);
    return id;
  }
  void advance(int64_t ms) { clock().advance(ms); }
};

// Names the array by its id, cut to one byte. The deactivation and unit number rows leave this
// byte zero instead and reach array 0 that way.
void onData(SmallCommand&, FamilyCommandPacket& p) { p.requestBlock[0] = static_cast<uint8_t>(SmallCommand::data().arrayId); }
// The abort and priority commands find their array by an identity at offset 42 of the packet, not
// by an id in the request block.
void dataAt42(SmallCommand&, FamilyCommandPacket& p) { EngSetPacketIdentity(&p, 42, SmallCommand::data().identity); }
void verifyRuns(SmallCommand& t, FamilyCommandPacket&) { t.control("hostraid-start-utility hr0 0 verify"); }
// Drive 0:1:0 is member 1 of the array, the same member that memberUpdate asks to have replaced.
void memberFailed(SmallCommand& t, FamilyCommandPacket&) { t.control("hostraid-fail-drive hr0 0:1:0"); }
// Fills the packet by byte offset: the object's handle at 44 and its kind at 52. The counters come
// back behind them, the reads at 56. A handle that belongs to no object, such as 0x7777, is
// refused before a request is sent.
void statisticsOf(FamilyCommandPacket& p, uint32_t kind, uint32_t handle) {
  uint8_t* b = reinterpret_cast<uint8_t*>(&p);
  bytes::putU32(b, 40, 1);
  bytes::putU32(b, 44, handle);
  bytes::putU32(b, 52, kind);
}
// Asks for member 1 to be replaced by the drive at channel 1, target 2, LUN 0. The numbers follow
// the opcode in the CDB as 01 01 02 00, and the byte after them, which comes from the command code
// and not from this packet, tells a pool spare (01) from an array's own (00).
void memberUpdate(FamilyCommandPacket& p) {
  p.requestBlock[0] = static_cast<uint8_t>(SmallCommand::data().arrayId);
  p.argument1 = 1;
  p.arguments[0] = 1;
  p.arguments[1] = 2;
  p.arguments[2] = 0;
}

// The CDB and path columns describe the first request alone; what a command sends after it is left
// to the row's check. Names must stay distinct once blanks and punctuation are dropped, since the
// test names are made from them.
const Row kRows[] = {
    {"driver version", CMD_GET_DRIVER_VERSION, nullptr, "5a001000000000008000", "00", kFamilyOk,
     [](SmallCommand&, const FamilyCommandPacket& p) {
       // The answer comes back in the request block, over whatever the caller had put there.
       EXPECT_EQ(p.requestBlock[0], 2);
       EXPECT_EQ(p.requestBlock[1], 10);
     }},
    {"vendor command to a drive", CMD_ENGINE_17,
     [](SmallCommand&, FamilyCommandPacket& p) {
       EngSetPacketIdentity(&p, packetfield::kDeviceIdentity, SmallCommand::identity({0, 1, 1, 0}));
       // Travels as the second CDB byte, hence d5 07 in the expected request.
       p.argument1 = 7;
     },
     "d50700000000000000000000", "00010100", kFamilyOk, nullptr},
    {"array made ready", CMD_ARRAY_CHANGE_18, onData, "cf0000000000000000000000", "000180", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) { EXPECT_NE(t.eventWith(48), nullptr); }},
    {"format", CMD_FORMAT_ARRAY, onData, "d00000000000000000000000", "000180", kFamilyOk, nullptr},
    {"format of an array not held", CMD_FORMAT_ARRAY, [](SmallCommand&, FamilyCommandPacket& p) { p.requestBlock[0] = 77; },
     nullptr, nullptr, kFamilyNotSupported, nullptr},
    {"deactivation", CMD_DEACTIVATE_ARRAY, nullptr, "a0000000000000000000", "000180", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) {
       // The change has to show on both sides: in the service's own record, with a time stamp, and
       // in the simulated controller's array.
       EXPECT_EQ(SmallCommand::data().deactivated, 1);
       EXPECT_NE(SmallCommand::data().deactivatedAt, 0u);
       EXPECT_TRUE(t.controller().arrays()[0].deactivated);
     }},
    {"deactivation of an empty array slot", CMD_DEACTIVATE_ARRAY,
     [](SmallCommand&, FamilyCommandPacket& p) { p.requestBlock[0] = 7; }, nullptr, nullptr, kFamilyNoArray, nullptr},
    {"event fetch", CMD_GET_DRIVER_EVENT, nullptr, "4d0000000000000584000000", "000100", kFamilyOk, nullptr},
    {"abort without a utility", CMD_ABORT_UTILITY, dataAt42, "17000000000000000000", "000180", kAnyFailure, nullptr},
    {"abort of a running verify", CMD_ABORT_UTILITY,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       // The verify makes the difference to the row before: the same request goes out there too,
       // but with nothing to abort the command fails.
       verifyRuns(t, p);
       dataAt42(t, p);
     },
     "17000000000000000000", "000180", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) { EXPECT_EQ(t.controller().arrays()[0].utility, 0); }},
    {"utility priority", CMD_CHANGE_PRIORITY,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       dataAt42(t, p);
       // The new priority is read from byte 96 of the packet and sent as CDB byte 8; the check
       // then finds the same 0x40 at the controller.
       reinterpret_cast<uint8_t*>(&p)[96] = 0x40;
     },
     "a4190000000000004000", "000180", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) { EXPECT_EQ(t.controller().arrays()[0].priority, 0x40); }},
    {"percent without a utility", CMD_GET_PERCENT_COMPLETE, onData, "5a000000000000002400", "000180",
     kFamilyUtilityFailed, nullptr},
    {"percent of a running verify", CMD_GET_PERCENT_COMPLETE,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       // The verify has to be running before the clock moves: two seconds at 20 % a second make
       // the 40 that the check expects. Asked before any utility has started, the same request
       // ends in kFamilyUtilityFailed.
       verifyRuns(t, p);
       t.advance(2000);  // 20 % a second
       onData(t, p);
     },
     "5a000000000000002400", "000180", kFamilyOk,
     [](SmallCommand&, const FamilyCommandPacket& p) { EXPECT_EQ(+p.argument1, 40u); }},
    {"request as given", CMD_ENGINE_31,
     [](SmallCommand&, FamilyCommandPacket& p) {
       EngPrepareRequest(&p, {0xD5, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 60);
       EngSetPacketIdentity(&p, packetfield::kDeviceIdentity, SmallCommand::identity({0, 1, 0}));
       // Set again after the packet has been prepared, so that this row's command runs whatever
       // code the preparation left in the packet.
       p.code = CMD_ENGINE_31;
     },
     "d50900000000000000000000", "000100", kFamilyOk, nullptr},
    {"drive test", CMD_TEST_DRIVE,
     [](SmallCommand&, FamilyCommandPacket& p) {
       // This command takes its drive from the kLocation0 field, not from kDeviceIdentity as the
       // vendor command does.
       EngSetPacketIdentity(&p, packetfield::kLocation0, SmallCommand::identity({0, 1, 2, 3}));
     },
     "000000000000", "00010203", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) {
       // Asserted first because back() needs a log that is not empty. Searching backwards from
       // position 0 can match at the start alone, so the next line is a prefix test.
       ASSERT_GE(t.controller().requestLog().size(), 2u);
       EXPECT_EQ(t.controller().requestLog().back().rfind("cdb=98", 0), 0u);  // then the vendor read
     }},
    {"test of a drive that does not answer", CMD_TEST_DRIVE,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       // Fails the very drive that the packet names, 1:3:0. The test request still goes out, and
       // the failure comes from its answer.
       t.control("hostraid-fail-drive hr0 1:3:0");
       EngSetPacketIdentity(&p, packetfield::kLocation0, SmallCommand::identity({0, 1, 2, 3}));
     },
     "000000000000", "00010203", kAnyFailure, nullptr},
    {"channel paused", CMD_PAUSE_RESUME_IO,
     [](SmallCommand&, FamilyCommandPacket& p) {
       p.argument1 = 1;
       // The channel number, sent as the third CDB byte: d1 01 01.
       p.requestBlock[1] = 1;
     },
     "d10101000000000000000000", "000100", kFamilyOk, nullptr},
    {"pause of a channel not there", CMD_PAUSE_RESUME_IO,
     [](SmallCommand&, FamilyCommandPacket& p) {
       p.argument1 = 1;
       // The controller has two channels. The number is not checked before sending, so d1 01 05
       // does go out and the refusal comes back from the controller.
       p.requestBlock[1] = 5;
     },
     "d10105000000000000000000", "000100", kAnyFailure, nullptr},
    {"array status", CMD_UPDATE_ARRAY_STATUS, memberFailed, "5a000000000000002400", "000180", kFamilyOk,
     [](SmallCommand&, const FamilyCommandPacket&) { EXPECT_EQ(SmallCommand::data().state, kArrayDegraded); }},
    {"statistics of an array", CMD_GET_STATISTICS,
     [](SmallCommand&, FamilyCommandPacket& p) {
       // The handle is looked up when the row runs, not when the table is built, because the
       // object exists only after discovery.
       statisticsOf(p, kObjArray, EngArrayObjectHandle(kObjArray, 0, 0, SmallCommand::data().arrayId));
     },
     "4d003000000000001000", "000180", kFamilyOk,
     [](SmallCommand&, const FamilyCommandPacket& p) {
       EXPECT_NE(bytes::getU32(reinterpret_cast<const uint8_t*>(&p), 56), 0u);  // the reads
     }},
    {"cache statistics of a drive", CMD_GET_SPECIFIED_CACHE_STATISTICS,
     [](SmallCommand&, FamilyCommandPacket& p) {
       // Channel 1, target 3 in the handle's terms becomes 02 03 at the end of the path.
       statisticsOf(p, kObjDevice, EngDeviceObjectHandle(kObjDevice, 0, 0, 1, 3, 0));
     },
     "4d003000000000001000", "00010203", kFamilyOk, nullptr},
    {"statistics of no object", CMD_GET_STATISTICS,
     [](SmallCommand&, FamilyCommandPacket& p) { statisticsOf(p, kObjArray, 0x7777); }, nullptr, nullptr,
     kFamilyNotSupported, nullptr},
    {"unit number", CMD_CHANGE_ARRAY_UNIT_NUMBER,
     [](SmallCommand&, FamilyCommandPacket& p) {
       // Byte 0 stays zero and so means array 0; byte 2 holds the wanted unit, which is sent as ce
       // 05.
       p.requestBlock[2] = 5;
       p.requestBlock[3] = 1;
     },
     "ce0500000000000000000000", "000180", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) {
       EXPECT_EQ(t.controller().arrays()[0].unit, 5);
       EXPECT_NE(t.eventWith(7), nullptr);
     }},
    {"unit number of an empty array slot", CMD_CHANGE_ARRAY_UNIT_NUMBER,
     [](SmallCommand&, FamilyCommandPacket& p) { p.requestBlock[0] = 9; }, nullptr, nullptr, kFamilyNoArray, nullptr},
    {"identify light", CMD_BLINK_DRIVE_LIGHT,
     [](SmallCommand&, FamilyCommandPacket& p) {
       EngSetPacketIdentity(&p, packetfield::kDeviceIdentity, SmallCommand::identity({0, 1, 1, 0}));
     },
     "d20100000000000000000000", "00010100", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) { EXPECT_TRUE(t.controller().drives()[0].light); }},
    {"rescan", CMD_SCAN_FOR_NEW_DEVICES, nullptr, "a20000000000000000000000", "0001", kFamilyOk, nullptr},
    {"partition check", CMD_CHECK_PARTITION, onData, "d30000000000000000000000", "000180", kFamilyOk, nullptr},
    {"own spare into a member's place", CMD_ENGINE_48,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       // The member must be out before a spare can take its place. The packet is the same as in
       // the next row; the command code alone decides that an array's own spare is asked for, and
       // the controller refuses because 1:2:0 belongs to the pool.
       memberFailed(t, p);
       memberUpdate(p);
     },
     "cd0101020000000000000000", "000180", kAnyFailure, nullptr},  // 1:2:0 is no spare of the array's own
    {"pool spare into a member's place", CMD_ENGINE_49,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       memberFailed(t, p);
       memberUpdate(p);
     },
     "cd0101020001000000000000", "000180", kFamilyOk,
     [](SmallCommand& t, const FamilyCommandPacket&) {
       // The spare has left the pool, and its use is announced by event 29.
       EXPECT_TRUE(t.controller().spares().empty());
       EXPECT_NE(t.eventWith(29), nullptr);
     }},
    {"pool spare into a dead array", CMD_ENGINE_49,
     [](SmallCommand& t, FamilyCommandPacket& p) {
       // With 0:0:0 gone as well the RAID-5 has lost two members. The request is still sent, the
       // controller turns it down, and the spare stays in the pool.
       t.control("hostraid-fail-drive hr0 0:0:0");
       memberFailed(t, p);
       memberUpdate(p);
     },
     "cd0101020001000000000000", "000180", kAnyFailure,
     [](SmallCommand& t, const FamilyCommandPacket&) {
       EXPECT_EQ(t.controller().spares().size(), 1u);
       EXPECT_EQ(t.controller().arrays()[0].utility, 0);  // no rebuild of what is lost
     }},
    {"statistics switched on", CMD_STATISTICS_COLLECTION_TOGGLE,
     [](SmallCommand&, FamilyCommandPacket& p) { p.requestBlock[0] = 1; }, nullptr, nullptr, kFamilyOk,
     [](SmallCommand&, const FamilyCommandPacket&) { EXPECT_EQ(CfgSlot(0)->statistics, 1); }},
    {"statistics switched off while off", CMD_STATISTICS_COLLECTION_TOGGLE, nullptr, nullptr, nullptr,
     kFamilyNotSupported, nullptr},
    {"statistics collection", CMD_DO_STATISTICS_COLLECTION_FOR_MODEL,
     [](SmallCommand&, FamilyCommandPacket&) { CfgSlot(0)->statistics = 1; }, "4d003000000000001000", "000100",
     kFamilyOk, [](SmallCommand&, const FamilyCommandPacket&) { EXPECT_NE(CfgGetAdapter(0, 0)->statistics[0], 0u); }},
};

// Runs one row: set up, send the command, then compare the first request, the status and the side
// effects in that order.
TEST_P(SmallCommand, SendsItsRequestAndAnswers) {
  const Row& row = GetParam();
  // Value-initialised, so a field that no setup touches is zero; several rows rely on that to mean
  // array 0.
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = row.code;
  p->slot = 0;
  p->adapter = 0;
  // Runs before the events are cleared and the log is marked, so what a setup causes, such as a
  // failed drive, is not taken for the command's own doing.
  if (row.setup != nullptr) row.setup(*this, *p);
  enginetest::events().clear();
  const size_t mark = logMark();
  FamilyCommand(p.get());
  const std::vector<std::string> log = requestsSince(mark);
  if (row.cdb == nullptr) {
    // The streamed text is evaluated on a failure alone, so front() is not called on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
  } else {
    ASSERT_FALSE(log.empty());
    // A log line ends in the request's own status. It is cut off here because rows that expect a
    // failure give the request without it.
    EXPECT_EQ(log.front().substr(0, log.front().find(" status=")),
              std::string("cdb=") + row.cdb + " path=" + row.path);
  }
  if (row.status == kAnyFailure) {
    EXPECT_NE(+p->status, uint32_t{kFamilyOk});
  } else {
    EXPECT_EQ(+p->status, row.status);
  }
  if (row.check != nullptr) row.check(*this, *p);
}

// A test name may hold letters, digits and underscores, so everything but letters and digits is
// dropped: "array made ready" becomes "arraymadeready".
INSTANTIATE_TEST_SUITE_P(HostRaid, SmallCommand, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c != 0; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

}  // namespace
