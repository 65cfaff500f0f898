// Controller event decoding on a simulated host-RAID controller, in one
// process: canned event replies in, configuration records, tasks, events,
// enclosure notices and the follow-up requests the controller sees out.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <initializer_list>
#include <vector>

#include "byte_fields.h"
#include "eng_events.h"
#include "eng_support.h"
#include "eng_tasks.h"
#include "hostraid_fixture.h"
#include "object_manager.h"

namespace {

using enginetest::details;
using enginetest::events;

// A RAID-5 (array 0), a mirror (array 1), a pool spare and a drive of no
// array; utilities run at 20 % a second.
const char kScenario[] =
    "hostraid-controller hr0 channels=2 utility-rate=20\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n"
    "  drive 1:0:0\n  drive 1:1:0\n  drive 1:2:0\n  drive 1:3:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Logs raid=raid1 members=1:0:0,1:1:0\n"
    "  spare 1:2:0\n";

// 0x80 plus the array's number, so 0x85 in the rows below names an array that the scenario does
// not have.
constexpr uint8_t kData = 0x80;  // the arrays' paths relative to the adapter
constexpr uint8_t kLogs = 0x81;

// One event record in readable form. The defaults are the usual case, sub-kind 7 with qualifier 6
// in a controller event, so a row spells out just what differs.
struct Rec {
  uint8_t sub = 7;
  uint8_t code = 0;
  std::vector<uint8_t> path;
  uint8_t qualifier = 6;
  uint32_t value = 0;
  uint8_t eventClass = kClassControllerEvent;
};

// Writes one record in the layout the decoder reads. The path is not checked against the room in
// the record, so callers keep it to 31 bytes at most.
void put(uint8_t* at, const Rec& r) {
  bytes::putU16(at, eventrec::kPathLength, static_cast<uint16_t>(r.path.size()));
  if (!r.path.empty()) std::memcpy(at + eventrec::kPath, r.path.data(), r.path.size());
  at[eventrec::kClass] = r.eventClass;
  at[eventrec::kSubKind] = r.sub;
  at[eventrec::kQualifier] = r.qualifier;
  // The value goes in with its high byte first: 0x1234 becomes 00 00 12 34.
  for (int i = 0; i < 4; ++i) at[eventrec::kValue + i] = static_cast<uint8_t>(r.value >> (24 - 8 * i));
  at[eventrec::kCode] = r.code;
}

// A reply of `length` bytes whose count is `count` (the records given by
// default), holding as many of the records as fit.
std::vector<uint8_t> reply(const std::vector<Rec>& records, int count = -1, size_t length = kEventReplyBytes) {
  // Count and contents are independent on purpose, so a test can claim more or fewer records than
  // the reply holds. A record that would not fit whole is left out and its bytes stay zero.
  std::vector<uint8_t> out(length, 0);
  bytes::putU16(out.data(), 0, static_cast<uint16_t>(count < 0 ? records.size() : static_cast<size_t>(count)));
  for (size_t i = 0; i < records.size() && kEventRecordsAt + (i + 1) * kEventRecordBytes <= length; ++i)
    put(out.data() + kEventRecordsAt + i * kEventRecordBytes, records[i]);
  return out;
}

// Two ways in: decode() hands a canned reply straight to the decoder, and poll() fetches whatever
// the simulated controller has queued.
class HostRaidEvents : public enginetest::HostRaidTest {
 protected:
  void SetUp() override {
    startOn(kScenario);
    discover();
    // The decoder remembers things between replies, for example how many warnings of too many
    // records it gave, so each test starts it afresh after discovery.
    EngResetEventState();
  }
  void decode(const std::vector<uint8_t>& bytes) { DecodeControllerEvents(CfgGetAdapter(0, 0), bytes.data(), bytes.size()); }
  void decode(std::initializer_list<Rec> records) { decode(reply(records)); }
  // Goes through the family command as the service does, so the follow-up requests and the
  // rediscovery that an event causes happen within this call.
  void poll() {
    FamilyCommandPacket p{};
    p.code = CMD_GET_DRIVER_EVENT;
    p.slot = 0;
    FamilyCommand(&p);
    EXPECT_EQ(p.status, kFamilyOk);
  }
  static const ArrayRecord& data() { return *CfgGetArraySlot(0, 0); }
  static const ArrayRecord& logs() { return *CfgGetArraySlot(0, 1); }
  // Matches at the start of a line, so "cdb=cd" finds any request with that opcode whatever its
  // operands.
  static bool anyRequest(const std::vector<std::string>& log, const std::string& start) {
    for (const std::string& line : log)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
};

// ---- one record, one event ----------------------------------------------------

struct Row {
  const char* what;
  Rec record;
  uint32_t message;      // 0: no event at all
  uint16_t eventClass;
  // Severity: 1 is critical, 2 a warning, and higher is milder.
  uint8_t level;
  const char* firstText;  // the first parameter when it is the array's name
};

// Many rows come in pairs that differ in one field, to pin down which field decides. An array path
// is {array, member index}. A drive path in a sub-kind 0 record is {channel plus one, target}, so
// {2, 0} is 1:0:0, a member of Logs, and {2, 3} is 1:3:0, which belongs to no array.
const Row kRows[] = {
    {"member failure", {2, 0, {kData, 1}}, 12, 2, 1, "Data"},
    {"member failure of another qualifier", {2, 0, {kData, 1}, 5}, 0, 0, 0, nullptr},
    {"member failure of an array not held", {5, 0, {0x85, 1}}, 0, 0, 0, nullptr},
    {"array failure named by a member", {3, 0, {kLogs, 0}}, 14, 2, 1, "Logs"},
    {"rebuild start", {7, 16, {kLogs}}, 18, 0, 3, "Logs"},
    {"verify start without a verify task", {7, 19, {kData}}, 136, 0, 3, "Data"},
    {"verify finding", {7, 22, {kData}, 6, 0x1234}, 181, 9, 1, "Data"},
    {"verify fix", {7, 23, {kData}, 6, 7}, 180, 9, 3, "Data"},
    {"zero start", {7, 25, {kData}}, 46, 0, 3, "Data"},
    {"zero failed", {7, 27, {kData}}, 25, 1, 1, "Data"},
    {"array changed", {7, 37, {kData}}, 44, 3, 3, "Data"},
    {"code 24", {7, 24, {kData}}, 0, 0, 0, nullptr},
    {"controller fault", {7, 36, {}}, 131, 6, 1, nullptr},
    {"drive found", {7, 38, {0, 0, 1, 3, 0}}, 39, 6, 3, nullptr},
    {"condition code, reported value", {7, 136, {0, 0, 1, 3, 0}, 6, 99}, 37, 6, 2, nullptr},
    {"array in use (qualifier 10)", {7, 50, {kData}, 10}, 151, 3, 3, "Data"},
    {"array in use of another qualifier", {7, 50, {kData}}, 0, 0, 0, nullptr},
    {"dirty array", {8, 0x20, {kData}}, 9, 3, 2, "Data"},
    {"array to be zeroed", {8, 0x51, {kData}}, 170, 3, 2, "Data"},
    {"array condition", {8, 0x54, {kData}}, 168, 3, 2, "Data"},
    {"adapter condition", {8, 0x85, {}, 0}, 50, 6, 3, nullptr},
    {"drive error of a member", {0, 0x80, {2, 0}}, 10, 2, 2, "Logs"},
    {"drive error of no array", {0, 0x80, {2, 3}}, 0, 0, 0, nullptr},
    {"sub-kind 1", {1, 0x80, {kData}}, 0, 0, 0, nullptr},
    {"sub-kind 11", {11, 0x80, {kData}}, 0, 0, 0, nullptr},
    {"another class", {7, 16, {kLogs}, 6, 0, 0x40}, 0, 0, 0, nullptr},
    {"controller error report", {0x11, 0x22, {3, 1, 4}, 0x33, 0, kClassErrorReport}, 70, 6, 3, nullptr},
    {"error report without its code", {0x11, 0, {3, 1, 4}, 0x33, 0, kClassErrorReport}, 0, 0, 0, nullptr},
};

// Rows print as their names in test listings.
void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class OneRecord : public HostRaidEvents, public ::testing::WithParamInterface<Row> {};

// Decodes one record on its own and compares the event's class, severity and, where the row gives
// one, the array name.
TEST_P(OneRecord, BecomesItsEvent) {
  const Row& row = GetParam();
  decode({row.record});
  if (row.message == 0) {
    // No event of any kind may appear, not just none with a certain number. front() is evaluated
    // only if the list is not empty.
    EXPECT_TRUE(events().empty()) << +events().front().messageNumber;
    return;
  }
  const InternalEvent* e = eventWith(row.message);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(+e->eventType, row.eventClass);
  EXPECT_EQ(e->severity, row.level);
  if (row.firstText != nullptr) {
    EXPECT_EQ(textParameter(*e, 0), row.firstText);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoder, OneRecord, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c != 0; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// The numbers come in the order qualifier, code, then the three path bytes. The middle path byte
// is passed as a character, so a 1 arrives as '0' + 1.
TEST_F(HostRaidEvents, AnErrorReportCarriesItsNumbersFromFamilySlotZero) {
  decode({{0x11, 0x22, {3, 1, 4}, 0x33, 0, kClassErrorReport}});
  const InternalEvent* e = eventWith(70);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(+e->parameterCount, 5u);
  const uint32_t expected[] = {0x33, 0x22, 3, '0' + 1, 4};
  // Parameter i is eight bytes wide with its number in the upper half, so i = 2 is read at offset
  // 20.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(bytes::getU32(e->parameters, 8 * i + 4), expected[i]) << i;
}

// ---- member failure and replacement ----------------------------------------------

TEST_F(HostRaidEvents, AFailedMemberIsRecordedAndThePoolSpareTakesItsPlace) {
  // Marked before the drive fails, so that all requests following from the failure fall into the
  // compared part of the log.
  const size_t mark = logMark();
  control("hostraid-fail-drive hr0 0:1:0");
  poll();
  const InternalEvent* failed = eventWith(12);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(textParameter(*failed, 0), "Data");
  // Message 13 belongs to a failure that is reported again; a first report must not give it.
  EXPECT_EQ(eventWith(13), nullptr);
  // The array's status was read, the spare tested, then put in with the
  // pool spare's vendor command: member 1, channel 1, target 2, LUN 0, pool.
  const std::vector<std::string> log = requestsSince(mark);
  EXPECT_TRUE(anyRequest(log, "cdb=5a000000000000002400 path=000180 status=0"));
  EXPECT_TRUE(anyRequest(log, "cdb=000000000000 path=00010202 status=0"));
  EXPECT_TRUE(anyRequest(log, "cdb=cd0101020001000000000000 path=000180 status=0"));
  // The spare's taking rediscovered: the new member is rebuilt, its task runs.
  ASSERT_EQ(data().members.size(), 3u);
  // Member 1 used to be 0:1:0 and is now the former spare 1:2:0.
  EXPECT_EQ(data().members[1].address[0], 1);
  EXPECT_EQ(data().members[1].address[1], 2);
  EXPECT_EQ(data().state, kArrayDegraded);
  // Holds the type of the task that occupies the array, 1 for a rebuild, and goes back to 0 when
  // the task ends.
  EXPECT_EQ(data().taskExclusion, 1);
  ASSERT_EQ(tasksOfType(1).size(), 1u);
  EXPECT_EQ(CfgGetAdapter(0, 0)->spareCount, 0);
  EXPECT_NE(eventWith(29), nullptr);  // the spare taken into use
  // The enclosure manager heard of the array and of the failed drive.
  size_t n = 0;
  const EncNotice* notices = EncNotices(&n);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(notices[0].code & 0x10, 0x10u);

  // The rebuild runs on the clock; its start and end come with the next poll.
  events().clear();
  // Six seconds at 20 % a second is past the five that a full rebuild takes, so one poll brings
  // both the start and the end.
  clock().advance(6000);
  poll();
  EXPECT_NE(eventWith(18), nullptr);
  EXPECT_NE(eventWith(19), nullptr);
  EXPECT_TRUE(tasksOfType(1).empty());
  EXPECT_EQ(data().state, kArrayOptimal);
  EXPECT_EQ(data().taskExclusion, 0);
}

// The spare is failed before the log is marked, so the single test request counted here is the one
// made while looking for a replacement. With that spare ruled out no cd request follows, and the
// array stays degraded without a rebuild task.
TEST_F(HostRaidEvents, ASpareThatFailsItsTestIsPassedOverAndNotTriedAgain) {
  control("hostraid-fail-drive hr0 1:2:0");  // the pool spare stops answering
  const size_t mark = logMark();
  control("hostraid-fail-drive hr0 0:1:0");
  poll();
  ASSERT_NE(eventWith(12), nullptr);
  const std::vector<std::string> log = requestsSince(mark);
  size_t tests = 0;
  for (const std::string& line : log) tests += line.rfind("cdb=000000000000 path=00010202", 0) == 0 ? 1 : 0;
  EXPECT_EQ(tests, 1u);
  EXPECT_FALSE(anyRequest(log, "cdb=cd"));
  EXPECT_EQ(data().state, kArrayDegraded);
  EXPECT_TRUE(tasksOfType(1).empty());
}

// A pool spare goes only into an array that can still be rebuilt: a RAID-5
// that has lost a second member, or a mirror that has lost both, keeps it
// out, whether the losses come one poll apart or between two polls.
struct SpareCase {
  const char* what;
  std::vector<const char*> before;  // failed and polled while the pool is empty
  std::vector<const char*> now;     // failed together, then one poll
  // Whether the spare must end up in the array. Cases with true are there as well, to show that
  // the false ones are not refused for some other reason.
  bool taken;
};
void PrintTo(const SpareCase& c, std::ostream* out) { *out << c.what; }

class DeadArray : public HostRaidEvents, public ::testing::WithParamInterface<SpareCase> {
 protected:
  // Takes 1:2:0 out of the pool or puts it back, depending on the command code; the packet is the
  // same for both.
  void poolSpare(uint16_t code) {
    FamilyCommandPacket p{};
    p.code = code;
    p.requestBlock[1] = 1;
    p.requestBlock[2] = 2;
    FamilyCommand(&p);
    ASSERT_EQ(p.status, kFamilyOk);
  }
};

TEST_P(DeadArray, TakesNoSpare) {
  const SpareCase& c = GetParam();
  // The spare is taken out first because the earlier failure would use it up otherwise. It goes
  // back once that failure has been polled, so that the next one meets an array already degraded
  // and a full pool.
  if (!c.before.empty()) {
    poolSpare(CMD_POOL_SPARE_12);
    for (const char* at : c.before) control(std::string("hostraid-fail-drive hr0 ") + at);
    poll();
    poolSpare(CMD_POOL_SPARE_13);
  }
  // The outcome means nothing unless there is a spare to take.
  ASSERT_EQ(CfgGetAdapter(0, 0)->spareCount, 1);
  const size_t mark = logMark();
  for (const char* at : c.now) control(std::string("hostraid-fail-drive hr0 ") + at);
  poll();
  // Three views must agree: the request sent, the controller's own list and the adapter's record.
  EXPECT_EQ(anyRequest(requestsSince(mark), "cdb=cd"), c.taken);
  EXPECT_EQ(controller().spares().empty(), c.taken);
  EXPECT_EQ(CfgGetAdapter(0, 0)->spareCount, c.taken ? 0 : 1);
}

// For the mirror's last member, 1:0:0 is lost while the pool is empty; then 1:1:0 goes with the
// spare back in place, and there is no copy left to rebuild from.
const SpareCase kSpareCases[] = {
    {"a RAID-5 member", {}, {"0:1:0"}, true},
    {"a second RAID-5 member", {"0:0:0"}, {"0:1:0"}, false},
    {"two RAID-5 members between two polls", {}, {"0:0:0", "0:1:0"}, false},
    {"a mirror member", {}, {"1:1:0"}, true},
    {"a mirror's last member", {"1:0:0"}, {"1:1:0"}, false},
};
INSTANTIATE_TEST_SUITE_P(HostRaid, DeadArray, ::testing::ValuesIn(kSpareCases), [](const auto& info) {
  std::string name;
  for (const char* ch = info.param.what; *ch != 0; ++ch)
    if (std::isalnum(static_cast<unsigned char>(*ch))) name += *ch;
  return name;
});

// Members failed together, on a controller without spares: an array that
// keeps its data is degraded in place at the next poll, its failure written
// into its configuration, and the controller's report of that change makes
// one configuration change at the poll after; an array that lost its data
// is announced failed and changed at once.
const char kLevels[] =
    "hostraid-controller hr0 channels=3\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n"
    "  drive 1:0:0\n  drive 1:1:0\n  drive 1:2:0\n  drive 1:3:0\n  drive 1:4:0\n"
    "  drive 2:0:0\n  drive 2:1:0\n"
    "  array 0 name=Parity raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Pair raid=raid1 members=1:0:0,1:1:0\n"
    "  array 2 name=Three raid=raid1 members=1:2:0,1:3:0,1:4:0\n"
    "  array 3 name=Stripe raid=raid0 members=2:0:0,2:1:0\n";

struct FailureCase {
  const char* what;
  std::vector<const char*> drives;
  uint32_t arraySlot;
  // Depends on the level as well as the number lost: a RAID-5 stands one loss, a mirror all but
  // its last member, a stripe none.
  bool keepsData;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

// Starts its own scenario in place of the base class's. It has no spares, so a degraded array
// stays degraded and no rebuild disturbs the counts.
class MemberFailure : public HostRaidEvents, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    startOn(kLevels);
    discover();
    EngResetEventState();
  }
  // Counts events of class 5, the class a configuration change is announced in.
  static size_t configurationChanges() {
    size_t n = 0;
    for (const InternalEvent& e : events()) n += e.eventType == 5 ? 1 : 0;
    return n;
  }
};

// Follows an array over three polls. The first sees the failure itself; the later ones show that
// the configuration change comes once in total, whether it was made at once or a poll later.
TEST_P(MemberFailure, ChangesTheArrayInPlaceThenTheConfigurationOnce) {
  const FailureCase& c = GetParam();
  // Taken before the failure, to tell whether the object model was rebuilt: at the first poll for
  // an array that is lost, later for one that lives on.
  const uint32_t generation = ObjGenerationStamp();
  const size_t mark = logMark();
  for (const char* at : c.drives) control(std::string("hostraid-fail-drive hr0 ") + at);
  poll();
  const ArrayRecord* a = CfgGetArraySlot(0, c.arraySlot);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->state, c.keepsData ? kArrayDegraded : kArrayOffline);
  EXPECT_NE(eventWith(12), nullptr);
  EXPECT_EQ(eventWith(14) != nullptr, !c.keepsData);
  // The failure goes into the configuration of an array that lives on.
  EXPECT_EQ(anyRequest(requestsSince(mark), "cdb=cc"), c.keepsData);
  EXPECT_EQ(configurationChanges(), c.keepsData ? 0u : 1u);
  EXPECT_EQ(ObjGenerationStamp() != generation, !c.keepsData);

  // The first of these brings the controller's report of its changed configuration, the second
  // shows that nothing more follows.
  poll();
  poll();
  EXPECT_EQ(configurationChanges(), 1u) << ::testing::PrintToString(messages());
  EXPECT_NE(ObjGenerationStamp(), generation);
  // Looked up again, because a configuration change may have refilled the records that the earlier
  // pointer led to.
  a = CfgGetArraySlot(0, c.arraySlot);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->state, c.keepsData ? kArrayDegraded : kArrayOffline);
}

// The three-way mirror is the telling case: two of its three members fail together, and it must
// still come out degraded, not offline.
const FailureCase kFailureCases[] = {
    {"a parity member", {"0:1:0"}, 0, true},
    {"two parity members", {"0:0:0", "0:1:0"}, 0, false},
    {"a mirror member", {"1:1:0"}, 1, true},
    {"both mirror members", {"1:0:0", "1:1:0"}, 1, false},
    {"two members of a three-way mirror", {"1:2:0", "1:3:0"}, 2, true},
    {"a stripe member", {"2:0:0"}, 3, false},
};
INSTANTIATE_TEST_SUITE_P(HostRaid, MemberFailure, ::testing::ValuesIn(kFailureCases), [](const auto& info) {
  std::string name;
  for (const char* ch = info.param.what; *ch != 0; ++ch)
    if (std::isalnum(static_cast<unsigned char>(*ch))) name += *ch;
  return name;
});

TEST_F(HostRaidEvents, AMemberOfAnArrayWithAUtilityRunningGetsNoSpare) {
  control("hostraid-start-utility hr0 0 zero");
  // Lets the service hear of the running utility before the drive fails; the array must already
  // count as busy when a spare is considered.
  poll();
  const size_t mark = logMark();
  control("hostraid-fail-drive hr0 0:1:0");
  poll();
  EXPECT_NE(eventWith(12), nullptr);
  EXPECT_FALSE(anyRequest(requestsSince(mark), "cdb=cd"));
}

// The first report (sub-kind 2) gives message 12. The second, for the same member, finds it
// already recorded as failed and gives 13. No spare may step in between, or the member would be a
// healthy drive again.
TEST_F(HostRaidEvents, AFailureReportedAgainGivesItsOwnMessage) {
  control("hostraid-fail-drive hr0 1:2:0");  // the pool spare fails its test: no replacement
  decode({{2, 0, {kData, 1}}});
  events().clear();
  decode({{5, 0, {kData, 1}}});
  EXPECT_NE(eventWith(13), nullptr);
  EXPECT_EQ(eventWith(12), nullptr);
}

// ---- utilities, tasks and counters ------------------------------------------------------

TEST_F(HostRaidEvents, UtilityStartsAndEndsMakeAndFinishTheirTasks) {
  // Code 25 starts a zeroing and code 26 ends it. The start makes a task of type 3 and marks the
  // array with that type; the end removes both.
  decode({{7, 25, {kData}}});
  ASSERT_EQ(tasksOfType(3).size(), 1u);
  EXPECT_EQ(data().taskExclusion, 3);
  decode({{7, 26, {kData}}});
  EXPECT_TRUE(tasksOfType(3).empty());
  EXPECT_EQ(data().taskExclusion, 0);
  EXPECT_NE(eventWith(24), nullptr);
}

// Findings (code 22) and fixes (code 23) are counted apart between a verify's start and its end.
// The end code and the counters then choose the message: code 20 gives 22 when clean, 147 after
// findings and 132 after fixes.
TEST_F(HostRaidEvents, VerifyCountersChooseTheEndMessage) {
  struct Case {
    std::vector<Rec> before;
    uint8_t endCode;
    uint32_t message;
  };
  const Case cases[] = {
      {{}, 20, 22},
      {{{7, 22, {kData}, 6, 5}, {7, 22, {kData}, 6, 6}}, 20, 147},
      {{{7, 23, {kData}, 6, 5}}, 20, 132},
      {{{7, 22, {kData}, 6, 5}}, 1, 146},
      {{{7, 23, {kData}, 6, 5}}, 21, 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without it the findings of one case would be carried into the next.
    decode({{7, 19, {kData}}});  // a start clears the counters
    decode(reply(c.before));
    events().clear();
    decode({{7, c.endCode, {kData}}});
    const InternalEvent* e = eventWith(c.message);
    ASSERT_NE(e, nullptr);
    if (!c.before.empty()) {
      // The count is of records, not the sum of their values: two findings with the values 5 and 6
      // give 2.
      EXPECT_EQ(bytes::getU32(e->parameters, 12), c.before.size());
    }
  }
}

TEST_F(HostRaidEvents, AVerifyStartOfAFixingTaskSaysSo) {
  // A task of type 6 already stands for this verify, so the start record gives message 135 where
  // it would otherwise give 136, and no second task is made.
  EngMakeArrayTask(6, 0, data().arrayId, 1);
  decode({{7, 19, {kData}}});
  EXPECT_NE(eventWith(135), nullptr);
  EXPECT_EQ(tasksOfType(6).size(), 1u);
}

// A condition's task runs at once: its command reaches the controller.
struct Condition {
  uint8_t code;
  // The setting that decides whether code 0x20, a dirty array, starts a verify.
  uint8_t verifyIfDirty;
  const char* command;  // the utility's vendor command, or none
};
void PrintTo(const Condition& c, std::ostream* out) {
  *out << "code " << +c.code << (c.verifyIfDirty != 0 ? ", verify if dirty" : "");
}
class ConditionRecord : public HostRaidEvents, public ::testing::WithParamInterface<Condition> {};

TEST_P(ConditionRecord, MarksTheArrayAndStartsTheTaskItAsksFor) {
  const Condition& c = GetParam();
  // Must be set before the record is decoded, since the task is chosen and started within that
  // call.
  Settings().verifyIfDirty = c.verifyIfDirty;
  const size_t mark = logMark();
  decode({{8, c.code, {kLogs}}});
  EXPECT_EQ(logs().flagByte, 1);
  const std::vector<std::string> log = requestsSince(mark);
  // All three commands are looked for in each case, so a wrong utility shows up as well as a
  // missing one.
  for (const char* command : {"c3", "c4", "ca"}) {
    const bool expected = c.command != nullptr && std::string(c.command) == command;
    EXPECT_EQ(anyRequest(log, std::string("cdb=") + command), expected) << command;
  }
}

// Code 0x20 stands here twice: with the setting off the array is only marked, with it on a c3
// request follows. The other codes do not depend on the setting in these cases.
INSTANTIATE_TEST_SUITE_P(Decoder, ConditionRecord,
                         ::testing::Values(Condition{0x20, 0, nullptr}, Condition{0x20, 1, "c3"}, Condition{0x51, 0, "ca"},
                                           Condition{0x52, 0, "c3"}, Condition{0x53, 0, "c4"}, Condition{0x55, 0, "c3"},
                                           Condition{0x56, 0, nullptr}));

// ---- predictive failures -----------------------------------------------------------------

TEST_F(HostRaidEvents, APredictiveFailureIsCriticalOnceThenAWarning) {
  // Each setting is tried with a member of an array and with a free drive, two reports apiece.
  for (uint32_t setting : {1u, 0u}) {
    SCOPED_TRACE(setting);
    Settings().warnAfterFirstPfa = setting;
    for (const auto& drive : std::vector<std::vector<uint8_t>>{{1, 1}, {2, 3}}) {
      // {1, 1} is drive 0:1:0, a member of Data, and gives 144; {2, 3} is 1:3:0 in no array and
      // gives 145.
      const uint32_t message = drive[0] == 1 ? 144 : 145;
      std::vector<uint8_t> levels;
      for (int i = 0; i < 2; ++i) {
        events().clear();
        decode({{0, 0x5D, drive}});
        const InternalEvent* e = eventWith(message);
        ASSERT_NE(e, nullptr);
        levels.push_back(e->severity);
      }
      // The first report is critical under both settings. The second drops to a warning when the
      // setting is 1, giving {1, 2}, and stays critical when it is 0, giving {1, 1}.
      EXPECT_EQ(levels, (std::vector<uint8_t>{1, static_cast<uint8_t>(setting == 1 ? 2 : 1)})) << message;
      for (auto& ch : CfgGetAdapter(0, 0)->channels)
        for (auto& target : ch.devices)
          for (DeviceRecord& d : target) d.bytes[9] = 0;  // a fresh first warning for the next round
    }
  }
}

// Runs the whole way from the controller's queue to the event, where the test above feeds the
// decoder directly. The channel arrives as a character, the target as a plain number.
TEST_F(HostRaidEvents, APredictiveFailureRaisedInTheModelReachesThePoll) {
  control("hostraid-pfa hr0 1:3:0");
  poll();
  const InternalEvent* e = eventWith(145);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(bytes::getU32(e->parameters, 12), '0' + 1u);  // channel 1
  EXPECT_EQ(bytes::getU32(e->parameters, 20), 3u);        // target 3
}

// ---- the reply itself ------------------------------------------------------------------

TEST_F(HostRaidEvents, OnlyTheRecordsTheReplyHoldsAreRead) {
  const Rec found{7, 38, {0, 0, 1, 3, 0}};
  struct Case {
    int count;
    size_t records;
    size_t length;
    size_t decoded;
  };
  const Case cases[] = {
      {25, 25, kEventReplyBytes, 16},           // 1,412 bytes hold 16
      {5, 5, kEventRecordsAt + 3 * kEventRecordBytes, 3},
      {2, 5, kEventReplyBytes, 2},              // the count ends it first
      {0, 5, kEventReplyBytes, 0},
      {1, 1, kEventRecordsAt + kEventRecordBytes - 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    events().clear();
    decode(reply(std::vector<Rec>(c.records, found), c.count, c.length));
    size_t n = 0;
    for (const InternalEvent& e : events()) n += e.messageNumber == 39 ? 1 : 0;
    // Each record is the same found drive, so the number of messages 39 is the number of records
    // read.
    EXPECT_EQ(n, c.decoded);
  }
}

// The failure of member 1 leaves that index in its detail; the second record must start from
// cleared fields, so its detail word is 0 and its address is its own, 1:3.
TEST_F(HostRaidEvents, NothingOfOneRecordCarriesOverToTheNext) {
  // A member failure sets channel, target and a member index; the drive
  // report after it names none of that.
  decode({{2, 0, {kData, 1}}, {7, 38, {0, 4, 1, 3, 0}}});
  ASSERT_GE(details().size(), 2u);
  const InternalEventDetail& last = details().back();
  EXPECT_EQ(+last.detailWord, 0u);
  EXPECT_EQ(last.channel, 1);
  EXPECT_EQ(last.target, 3);
}

TEST_F(HostRaidEvents, TooManyRecordsAreWarnedOfTwiceInTheServicesLife) {
  // Four replies claim 120 records each, but the warning comes for the first two alone and carries
  // the claimed count.
  for (int i = 0; i < 4; ++i) decode(reply({}, 120));
  std::vector<uint32_t> warnings;
  for (const InternalEvent& e : events())
    if (e.messageNumber == 96) warnings.push_back(bytes::getU32(e.parameters, 4));
  EXPECT_EQ(warnings, (std::vector<uint32_t>{120, 120}));
  events().clear();
  decode(reply({}, 99));
  EXPECT_EQ(eventWith(96), nullptr);
}

// Two limits show in the cases. A path may be 31 bytes long, so 2 + 32 is refused although the sum
// is small. The joined path may be 48, so 17 + 31 passes and 18 + 31 does not.
TEST_F(HostRaidEvents, PathsTooLongToJoinAreRefusedWithAWarning) {
  // The adapter's identity is made as long as each case needs.
  struct Case {
    uint32_t adapterLength, pathLength;
    bool refused;
  };
  const Case cases[] = {{2, 31, false}, {2, 32, true}, {17, 31, false}, {18, 31, true}, {2, 200, true}};
  AdapterRecord* a = CfgGetAdapter(0, 0);
  // The record is the live one, so its identity is put back at the end of the test.
  const DeviceIdentity saved = a->identity;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapterLength * 1000 + c.pathLength);
    events().clear();
    DeviceIdentity id{};
    // The first word is the identity's length; the path bytes themselves stay zero because only
    // the length matters here.
    id.words[0] = c.adapterLength;
    a->identity = id;
    std::vector<uint8_t> raw = reply({{7, 16, std::vector<uint8_t>(31, 0x80)}});
    // Overwrites the length after the record was built from 31 real bytes, so a length of 200 can
    // be claimed without such a path being in the reply.
    bytes::putU16(raw.data(), kEventRecordsAt + eventrec::kPathLength, static_cast<uint16_t>(c.pathLength));
    decode(raw);
    const InternalEvent* e = eventWith(97);
    EXPECT_EQ(e != nullptr, c.refused);
    if (e != nullptr) {
      // The warning carries the joined length that was asked for, 202 for the case with 200.
      EXPECT_EQ(bytes::getU32(e->parameters, 4), c.adapterLength + c.pathLength);
    }
  }
  a->identity = saved;
}

// ---- rescans ---------------------------------------------------------------------------

TEST_F(HostRaidEvents, ADriveAddedInTheModelIsPublishedRightAfterTheRescan) {
  control("hostraid-add-drive hr0 1:5:0 size=9G");
  // Handle 0 means no such object: adding the drive at the controller does not publish it until a
  // rescan is asked for.
  EXPECT_EQ(EngDeviceObjectHandle(kObjDevice, 0, 0, 1, 5, 0), 0u);
  const size_t mark = logMark();
  FamilyCommandPacket p{};
  p.code = CMD_SCAN_FOR_NEW_DEVICES;
  FamilyCommand(&p);
  EXPECT_EQ(p.status, kFamilyOk);
  EXPECT_NE(EngDeviceObjectHandle(kObjDevice, 0, 0, 1, 5, 0), 0u);
  // The rescan, then at once the poll that fetched its end.
  const std::vector<std::string> log = requestsSince(mark);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "cdb=a20000000000000000000000 path=0001 status=0");
  EXPECT_EQ(log[1].rfind("cdb=4d00000000000005840000", 0), 0u) << log[1];
  // The poll has emptied the controller's queue, so the end of the rescan is not left for the next
  // poll.
  EXPECT_EQ(controller().queuedEvents(), 0u);
}

}  // namespace
