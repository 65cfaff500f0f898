// Host-RAID discovery and publication on simulated controllers, in one
// process: controllers with more objects than one read of their
// configuration page takes, the keys of two controllers behind one driver,
// the spare pool, unit numbers, what the configuration changes name and the
// event poll's period.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "eng_config_change.h"
#include "eng_small_commands.h"
#include "hostraid_fixture.h"

namespace {

using enginetest::events;

// What a published object's handle record names.
struct Seen {
  uint32_t type, slot, adapter, channel, target, lun, arrayId;
  bool operator==(const Seen& o) const {
    return type == o.type && slot == o.slot && adapter == o.adapter && channel == o.channel && target == o.target &&
           lun == o.lun && arrayId == o.arrayId;
  }
};

// Every engine object of one list, by handle.
std::map<uint32_t, Seen> objects(bool physical) {
  std::map<uint32_t, Seen> out;
  uint32_t cursor = 0;
  ComponentRecord r{};
  for (;;) {
    r.stamp = svcstatus::kAnyStamp;
    if ((physical ? ObjNextPhysicalObject(&cursor, &r) : ObjNextLogicalObject(&cursor, &r)) != 0) break;
    const auto* h = static_cast<const EngHandleRecord*>(physical ? ObjGetPhysicalRecord(cursor) : ObjGetLogicalRecord(cursor));
    if (h == nullptr || h->magic != kEngHandleMagic) continue;
    out[cursor] = {h->objectType, h->slot, h->adapter, h->channel, h->target, h->lun, h->arrayId};
  }
  return out;
}

size_t countOf(const std::map<uint32_t, Seen>& objects, uint32_t type) {
  size_t n = 0;
  for (const auto& o : objects) n += o.second.type == type ? 1 : 0;
  return n;
}

// The logical parent of an object; 0 when none.
uint32_t parentOf(uint32_t handle) {
  uint32_t cursor = 0;
  RelationReply rel{svcstatus::kAnyStamp, 0, 0};
  while (ObjNextLogicalRelation(&cursor, &rel) == 0) {
    if (rel.to == handle) return rel.from;
    rel.stamp = svcstatus::kAnyStamp;
  }
  return 0;
}

// A controller of `channels` channels with `targets` drives on each.
std::string controllerText(const std::string& name, uint32_t channels, uint32_t targets, const std::string& rest) {
  std::ostringstream s;
  s << "hostraid-controller " << name << " channels=" << channels << " host=" << name << "\n";
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t t = 0; t < targets; ++t) s << "  drive " << c << ":" << t << ":0\n";
  return s.str() + rest;
}

class HostRaidPublication : public enginetest::HostRaidTest {
 public:
  using HostRaidTest::control;

 protected:
  void on(const std::string& scenario) {
    startOn(scenario);
    discover();
  }
  // A task as one loaded from the task database: bound to an array of the
  // controller by the array's key, before any discovery has seen it.
  TaskSlot* boundTask(uint8_t type, uint8_t state, const sim::HrArray& array, uint16_t arrayId) {
    TaskSlot* t = SchedAllocTask();
    t->type = type;
    t->state = state;
    t->familySlot = 0;
    t->adapter = 0;
    t->arrayNumber = arrayId;
    t->boundToArray = 1;
    t->arrayIdentity = array.key;
    return t;
  }
  static uint32_t sent(const std::vector<std::string>& log, const std::string& start) {
    uint32_t n = 0;
    for (const std::string& line : log) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
};

// ---- controllers larger than one read -------------------------------------------

// Three channels of eight drives, two arrays and a pool spare: 30 entries
// of the configuration page, of which 18 fit the 2,048-byte read. Every
// adapter, channel, drive, array, member and spare is published.
TEST_F(HostRaidPublication, AControllerLargerThanOneReadIsPublishedWhole) {
  on(controllerText("hr0", 3, 8,
                    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
                    "  array 1 name=Logs raid=raid1 members=1:0:0,1:1:0\n"
                    "  spare 2:7:0\n"));
  const std::map<uint32_t, Seen> physical = objects(true), logical = objects(false);
  const struct {
    const std::map<uint32_t, Seen>& list;
    uint32_t type;
    size_t count;
  } counts[] = {
      {physical, kObjAdapter, 1}, {physical, kObjChannel, 3}, {physical, kObjDevice, 24},
      {logical, kObjArray, 2},    {logical, kObjMember, 5},   {logical, kObjSpare, 1},
  };
  for (const auto& c : counts) EXPECT_EQ(countOf(c.list, c.type), c.count) << c.type;
  EXPECT_EQ(physical.size() + logical.size(), 36u);
  EXPECT_EQ(CfgSlot(0)->partial, 1);  // the page was cut at the read
  ASSERT_EQ(CfgSlot(0)->arrayCount, 2);
  EXPECT_STREQ(CfgGetArraySlot(0, 1)->name, "Logs");
}

// Twenty single-drive volumes: the last five lie past the read. Tasks bound
// to them (a waiting verify, a running rebuild) stay through the discovery
// that cannot see their arrays, and through a change that rediscovers.
TEST_F(HostRaidPublication, NoTaskIsDroppedBecauseThePageWasCut) {
  std::string arrays;
  for (int n = 0; n < 20; ++n)
    arrays += "  array " + std::to_string(n) + " name=V" + std::to_string(n) + " raid=volume members=" +
              std::to_string(n / 16) + ":" + std::to_string(n % 16) + ":0\n";
  startOn(controllerText("hr0", 2, 16, arrays));
  const std::vector<sim::HrArray>& model = controller().arrays();
  TaskSlot* verify = boundTask(6, kTaskWaiting, model[19], 19);
  TaskSlot* rebuild = boundTask(1, kTaskRunning, model[17], 17);
  const uint32_t verifyTag = verify->tag, rebuildTag = rebuild->tag;
  discover();
  EXPECT_EQ(CfgSlot(0)->arrayCount, 15);
  EXPECT_EQ(CfgSlot(0)->partial, 1);
  EXPECT_EQ(countOf(objects(false), kObjArray), 15u);
  EngAnnounceChange(0, 0, 0, kChangeRescan);
  EXPECT_NE(SchedFindTaskByTag(verifyTag), nullptr);
  EXPECT_NE(SchedFindTaskByTag(rebuildTag), nullptr);
  EXPECT_EQ(eventWith(kMsgStaleArrayTask), nullptr);
}

// ---- keys of two controllers behind one driver -------------------------------------

const char kTwoControllers[] =
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 1:0:0\n  drive 1:1:0\n"
    "  array 0 name=Mirror raid=raid1 members=0:0:0,0:1:0\n"
    "  spare 1:0:0\n"
    "hostraid-controller hr1 driver=rvk7100 host=1 channels=2\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 1:0:0\n  drive 1:1:0\n"
    "  array 0 name=Stripe raid=raid0 members=0:0:0,0:1:0\n"
    "  spare 1:0:0\n";

// Both controllers' objects have the same identity paths; each keeps its
// handle through five republications, and no handle passes to the other
// controller's object.
TEST_F(HostRaidPublication, TwoControllersKeepEveryHandleAcrossRepublications) {
  on(kTwoControllers);
  const std::map<uint32_t, Seen> physical = objects(true), logical = objects(false);
  ASSERT_EQ(countOf(physical, kObjAdapter), 2u);
  ASSERT_EQ(countOf(physical, kObjDevice), 8u);
  ASSERT_EQ(countOf(logical, kObjArray), 2u);
  ASSERT_EQ(countOf(logical, kObjSpare), 2u);
  for (int round = 1; round <= 5; ++round) {
    EngAnnounceChange(0, static_cast<uint8_t>(round % 2), 0, kChangeRescan);
    EXPECT_EQ(objects(true), physical) << round;
    EXPECT_EQ(objects(false), logical) << round;
  }
}

// Deleting the first controller's mirror leaves the second's stripe with
// its handle; the mirror's handle names nothing afterwards.
TEST_F(HostRaidPublication, DeletingAnArrayOnOneControllerLeavesTheOther) {
  on(kTwoControllers);
  const uint32_t mirror = EngArrayObjectHandle(kObjArray, 0, 0, CfgGetArraySlot(0, 0)->arrayId);
  const uint32_t stripe = EngArrayObjectHandle(kObjArray, 0, 1, CfgGetArraySlot(0, 1)->arrayId);
  ASSERT_NE(mirror, 0u);
  ASSERT_NE(stripe, 0u);
  const Seen stripeSeen = objects(false).at(stripe);
  ASSERT_EQ(stripeSeen.adapter, 1u);
  EngineOperationBlock b{};
  b.operation = kOpDeleteArray;
  b.familySlot = 0;
  b.adapter = 0;
  b.arrayId = CfgGetArraySlot(0, 0)->arrayId;
  b.stamp = svcstatus::kAnyStamp;
  ASSERT_EQ(OperationDispatch(&b), 0);
  ASSERT_EQ(b.status, 0u);
  EXPECT_EQ(port_.machine().hostRaidByName("hr0")->arrays().size(), 0u);
  EXPECT_EQ(port_.machine().hostRaidByName("hr1")->arrays().size(), 1u);
  const std::map<uint32_t, Seen> after = objects(false);
  EXPECT_EQ(after.count(mirror), 0u);
  ASSERT_EQ(after.count(stripe), 1u);
  EXPECT_EQ(after.at(stripe).type, +kObjArray);
  EXPECT_EQ(after.at(stripe).adapter, 1u);  // the second controller's, in the array slot the mirror left
}

// Spares no array holds hang under the "Spare Pool" root.
TEST_F(HostRaidPublication, PoolSparesHangUnderTheSparePool) {
  on(kTwoControllers);
  const std::map<uint32_t, Seen> logical = objects(false);
  size_t spares = 0;
  for (const auto& o : logical) {
    if (o.second.type != kObjSpare) continue;
    ++spares;
    const uint32_t parent = parentOf(o.first);
    ComponentRecord r{};
    r.stamp = svcstatus::kAnyStamp;
    ASSERT_EQ(ObjGetLogicalObjectInfo(parent, &r, sizeof r), 0u);
    EXPECT_EQ(+r.type, kObjSparePoolRoot);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r) + compfield::kHandle, "Spare Pool");
  }
  EXPECT_EQ(spares, 2u);
}

// ---- unit numbers ----------------------------------------------------------------

// Arrays whose ids and array slots differ, and a second controller: every
// array of the slot is sent its unit number by its array slot, the one
// asked for its new one.
TEST_F(HostRaidPublication, AUnitNumberRequestRenumbersTheArrayAskedFor) {
  on("hostraid-controller hr0 host=0 channels=1\n  drive 0:0:0\n  drive 0:1:0\n"
     "  array 3 name=Three raid=volume members=0:0:0\n  array 5 name=Five raid=volume members=0:1:0\n"
     "hostraid-controller hr1 host=1 channels=1\n  drive 0:0:0\n  array 0 name=Other raid=volume members=0:0:0\n");
  const ArrayRecord* five = nullptr;
  for (uint32_t i = 0; i < CfgSlot(0)->arrayCount; ++i) {
    const ArrayRecord* a = CfgGetArraySlot(0, i);
    EXPECT_NE(a->arrayId, i) << a->name;  // what the test tells apart
    if (std::string(a->name) == "Five") five = a;
  }
  ASSERT_NE(five, nullptr);
  const uint16_t fiveId = five->arrayId;
  const size_t mark0 = port_.machine().hostRaidByName("hr0")->requestLog().size();
  const size_t mark1 = port_.machine().hostRaidByName("hr1")->requestLog().size();
  EngineOperationBlock b{};
  b.operation = kOpChangeUnitNumber;
  b.familySlot = 0;
  b.adapter = 0;
  b.arrayId = fiveId;
  b.stamp = svcstatus::kAnyStamp;
  uint8_t unit = 9;
  {
    EngArgumentBinding bind(&b, &unit);
    ASSERT_EQ(OperationDispatch(&b), 0);
  }
  EXPECT_EQ(b.status, 0u);
  auto since = [&](const char* name, size_t mark) {
    const std::vector<std::string>& log = port_.machine().hostRaidByName(name)->requestLog();
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(mark), log.end());
  };
  const std::vector<std::string> hr0 = since("hr0", mark0), hr1 = since("hr1", mark1);
  EXPECT_EQ(sent(hr0, "cdb=ce0300000000000000000000 path=000183 status=0"), 1u);
  EXPECT_EQ(sent(hr0, "cdb=ce0900000000000000000000 path=000185 status=0"), 1u);
  EXPECT_EQ(sent(hr1, "cdb=ce0000000000000000000000 path=000180 status=0"), 1u);
  EXPECT_EQ(CfgFindArray(0, 0, fiveId)->unitNumber, 9);
  EXPECT_NE(eventWith(7), nullptr);  // the last one announced the change
}

// ---- what a configuration change names ------------------------------------------------

// The created array by its own name, the pool spare taken by its own place.
TEST_F(HostRaidPublication, ChangesNameTheArrayMadeAndTheSpareTaken) {
  on("hostraid-controller hr0 channels=2\n"
     "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 1:0:0\n  drive 1:1:0\n  drive 1:2:0\n  drive 1:3:0\n"
     "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
     "  spare 1:2:0\n  spare 1:3:0\n");
  struct Case {
    const char* what;
    void (*act)(HostRaidPublication&);
    uint32_t message;
    const char* parameters;
  } cases[] = {
      {"an array made",
       [](HostRaidPublication&) {
         auto p = std::make_unique<FamilyCommandPacket>();
         p->code = CMD_ADD_ARRAY;
         auto* create = reinterpret_cast<ArrayCreateData*>(p->arguments);
         create->raidKind = kRaidMirror;
         create->memberCount = 2;
         std::snprintf(create->name, sizeof create->name, "Fresh");
         create->members[0] = {{1, 0, 0, 0}};
         create->members[1] = {{1, 1, 0, 0}};
         FamilyCommand(p.get());
         EXPECT_EQ(p->status, 0u);
       },
       36, "Fresh"},
      {"the second pool spare taken for member 0",
       [](HostRaidPublication& t) {
         t.control("hostraid-fail-drive hr0 0:0:0");
         const ArrayRecord& data = *CfgFindArray(0, 0, 0);
         EXPECT_EQ(EngReplaceMember(0, data, 0, {1, 3, 0}, true), 0u);
       },
       29, "#3 '1' #0"},
  };
  for (const Case& c : cases) {
    events().clear();
    c.act(*this);
    const InternalEvent* e = eventWith(c.message);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(parametersOf(*e), c.parameters) << c.what;
  }
}

// ---- the event poll --------------------------------------------------------------

TEST_F(HostRaidPublication, TheEventPollAsksEveryFiveSeconds) {
  Settings().statisticsIntervalSeconds = 0;
  on(kTwoControllers);
  FamilyStartAll();
  const size_t mark = logMark();
  for (int second = 0; second < 60; ++second) {
    clock().advance(1000);
    RunDueTasks();
  }
  EXPECT_EQ(sent(requestsSince(mark), "cdb=4d0000000000000584000000 path=000100"), 12u);
}

}  // namespace
