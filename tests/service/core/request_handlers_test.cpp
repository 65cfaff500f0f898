#include <cstring>
#include <vector>

#include "byte_fields.h"
#include "family_table.h"
#include "request_handlers.h"
#include "service_state.h"
#include "service_status.h"
#include "state_fixture.h"
#include "test_family.h"

namespace {

using statetest::StateTest;
namespace st = svcstatus;
using bytes::getU16;
using bytes::getU32;
using bytes::putU16;
using bytes::putU32;

class Handlers : public StateTest {
 protected:
  Handlers() {
    OpenServiceLog();
    ObjManagerStart();
    SchedOpenTaskDatabase(dir(), nullptr);
    p_ = testfamily::Install();
    testfamily::InstallOperations();
    std::memset(rec_, 0, sizeof rec_);
  }
  uint32_t request(uint32_t code) { return FindStateRequestHandler(code)(rec_); }
  std::vector<uint16_t> operations() {
    std::vector<uint16_t> ops;
    for (const auto& c : testfamily::calls()) ops.push_back(static_cast<uint16_t>(c.block.operation));
    return ops;
  }
  const EngineOperationBlock& last() { return testfamily::calls().back().block; }

  testfamily::Published p_;
  uint8_t rec_[kRequestRecordBytes];
};

TEST_F(Handlers, VersionExchange) {
  struct Case {
    uint16_t major, minor;
    uint32_t status;
    uint16_t outMajor, outMinor;
  } cases[] = {
      {5, 9, 0, 5, 0},
      {5, 0, 0, 5, 0},
      {6, 0, st::kVersionMismatch, 5, 0},
      {4, 3, st::kVersion4, 4, 3},  // payload left as it was
  };
  for (const Case& c : cases) {
    putU16(rec_, 40, c.major);
    putU16(rec_, 42, c.minor);
    EXPECT_EQ(request(55), c.status) << c.major << "." << c.minor;
    EXPECT_EQ(getU16(rec_, 40), c.outMajor);
    EXPECT_EQ(getU16(rec_, 42), c.outMinor);
  }
}

TEST_F(Handlers, FixedAnswersAndUnknownTasks) {
  EXPECT_EQ(request(31), st::kNotSupported);
  EXPECT_EQ(request(47), 0u);
  putU32(rec_, 36, 12345);
  EXPECT_EQ(request(22), st::kNoTask);
  EXPECT_EQ(request(20), st::kNoTask);
  EXPECT_EQ(rec_[41], 0x03);  // the low byte of the failure
  EXPECT_EQ(request(23), st::kEndOfList);
  EXPECT_TRUE(testfamily::calls().empty());
  EXPECT_EQ(FindStateRequestHandler(3), nullptr);
  EXPECT_EQ(FindStateRequestHandler(64), nullptr);
}

TEST_F(Handlers, TimeStampAndJobList) {
  ObjNewGeneration();
  ASSERT_EQ(request(42), 0u);
  EXPECT_EQ(getU32(rec_, 36), ObjGenerationStamp());
  TaskSlot* t = SchedAllocTask();
  t->type = 6;
  t->period = 99;
  ASSERT_EQ(SchedAddTask(t), 0u);
  putU32(rec_, 36, 0);
  ASSERT_EQ(request(24), 0u);
  EXPECT_EQ(getU32(rec_, 36), static_cast<uint32_t>(t->index + 1));
  EXPECT_EQ(getU32(rec_, jobfield::kTag), t->tag);
  EXPECT_EQ(rec_[jobfield::kType], 6);
  EXPECT_EQ(getU32(rec_, jobfield::kPeriod), 99u);
  EXPECT_EQ(request(24), st::kEndOfList);
  putU32(rec_, 36, t->tag);
  ASSERT_EQ(request(23), 0u);
  EXPECT_EQ(getU32(rec_, jobfield::kTag), t->tag);
  putU32(rec_, 36, t->tag);
  ASSERT_EQ(request(21), 0u);  // deleted
  EXPECT_EQ(SchedFindTaskByTag(t->tag), nullptr);
}

TEST_F(Handlers, JobOfAnArrayNamesTheArrayObject) {
  EventQueueSetLocator({[](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0u; },
                        [](uint8_t, uint8_t, uint8_t array) { return 600u + array; },
                        [](uint8_t, uint8_t) { return 0u; }});
  TaskSlot* t = SchedAllocTask();
  t->type = 1;
  t->arrayNumber = testfamily::kArrayId;
  t->boundToArray = 1;
  ASSERT_EQ(SchedAddTask(t), 0u);
  putU32(rec_, 36, t->tag);
  ASSERT_EQ(request(23), 0u);
  EXPECT_EQ(getU32(rec_, jobfield::kObject), 605u);
  EXPECT_EQ(getU16(rec_, jobfield::kArray), testfamily::kArrayId);
}

TEST_F(Handlers, ArrayRequestsCarryTheArrayAndTheOwnerTest) {
  putU32(rec_, 36, p_.array);
  ASSERT_EQ(request(32), 0u);
  EXPECT_EQ(+last().operation, kOpDeleteArray);
  EXPECT_EQ(+last().familySlot, testfamily::kSlot);
  EXPECT_EQ(+last().arrayId, testfamily::kArrayId);
  EXPECT_EQ(+last().stamp, ObjGenerationStamp());
  CfgGetArraySlot(0, 0)->owner = kOwnedByPartner;
  testfamily::calls().clear();
  EXPECT_EQ(request(32), st::kPartnerOwned);
  EXPECT_EQ(request(34), st::kPartnerOwned);
  EXPECT_TRUE(testfamily::calls().empty());
  CfgGetAdapter(0, 0)->flags = kAdapterOwnsPartnerArrays;
  EXPECT_EQ(request(34), 0u);
  testfamily::answer(kOpArrayChange) = 0xc0002;
  EXPECT_EQ(request(34), 0xc0002u);  // an operation's status comes back unchanged
}

TEST_F(Handlers, WrongOrUnknownHandles) {
  struct Case {
    uint32_t code;
    size_t at;
    uint32_t handle;
  } cases[] = {
      {32, 36, 999},      // unknown array
      {32, 36, 0},
      {29, 36, 0},
      {41, 36, 999},      // unknown device
      {38, 36, 0},
      {58, 40, 0},
      {56, 40, 0},
  };
  for (const Case& c : cases) {
    std::memset(rec_, 0, sizeof rec_);
    putU32(rec_, c.at, c.handle);
    EXPECT_EQ(request(c.code), st::kHandleZero) << c.code;
  }
  putU32(rec_, 36, p_.members[0]);  // a member is no array
  EXPECT_EQ(request(32), st::kHandleZero);
  putU32(rec_, 36, p_.adapter);  // an adapter is no device
  EXPECT_EQ(request(41), st::kHandleZero);
  EXPECT_TRUE(testfamily::calls().empty());
}

TEST_F(Handlers, DeviceRequestsPassTheDeviceAddress) {
  putU32(rec_, 36, p_.devices[1]);
  ASSERT_EQ(request(37), 0u);
  EXPECT_EQ(+last().operation, kOpPoolSpare13);
  EXPECT_EQ(testfamily::calls().back().argumentWord0, 0x01000000u);  // slot 0, adapter 0, channel 0, target 1
  putU32(rec_, 40, p_.array);
  ASSERT_EQ(request(35), 0u);
  EXPECT_EQ(+last().operation, kOpDedicatedSpare11);
  EXPECT_EQ(+last().arrayId, testfamily::kArrayId);
  EXPECT_EQ(+last().target, 1);
}

// Spare requests that test the device, and a delete of an array whose
// record went away while its object is still published.
TEST_F(Handlers, SpareStateAndVanishedArray) {
  struct Case {
    const char* name;
    uint32_t code;
    uint8_t usable;
    uint8_t state;
    bool arrayGone;
    uint32_t status;
  } cases[] = {
      {"dedicated spare, usable drive", 35, 1, kDeviceOnline, false, 0},
      {"dedicated spare, unusable drive", 35, 0, kDeviceOnline, false, st::kSpareUnusable},
      {"dedicated spare, failed drive", 35, 1, kDeviceFailed, false, st::kSpareUnusable},
      {"pool spare, unusable drive", 37, 0, kDeviceOnline, false, st::kSpareUnusable},
      {"pool spare 12 does not look", 38, 0, kDeviceFailed, false, 0},
      {"dedicated spare 10, unusable drive", 36, 0, kDeviceOnline, false, st::kSpareUnusable},
      {"delete of a vanished array", 32, 1, kDeviceOnline, true, st::kMemberCheckFailed},
  };
  for (const Case& c : cases) {
    std::memset(rec_, 0, sizeof rec_);
    putU32(rec_, 36, c.code == 32 ? p_.array : p_.devices[0]);
    putU32(rec_, 40, p_.array);
    DeviceRecord& device = CfgGetAdapter(0, 0)->channels[0].devices[0][0];
    device.bytes[devfield::kUsable] = c.usable;
    device.bytes[devfield::kState] = c.state;
    CfgGetArraySlot(0, 0)->inUse = c.arrayGone ? 0 : 1;
    testfamily::calls().clear();
    EXPECT_EQ(request(c.code), c.status) << c.name;
    EXPECT_EQ(testfamily::calls().empty(), c.status != 0) << c.name;
  }
}

TEST_F(Handlers, CreateArrayChecks) {
  struct Case {
    uint32_t kind;
    uint32_t source;
    uint16_t members;
    uint32_t status;
  } cases[] = {
      {0, 0, 0, st::kMissingArgument},
      {18, 0, 0, st::kMissingArgument},
      {4, 0, 0, st::kMissingArgument},
      {1, 999, 1, st::kBadSource},
      {1, 0xA, 0, st::kNotSupported},  // 0xA: the array (filled in below)
      {6, 0xA, 0, 0},
      {2, 0, 0, 0},                    // no source object
      {16, 0xD, 0, 0},                 // 0xD: a device
      {17, 0xB, 0, st::kBadSource},    // 0xB: the adapter, where a device is wanted
  };
  for (const Case& c : cases) {
    std::memset(rec_, 0, sizeof rec_);
    putU32(rec_, 60, c.kind);
    const uint32_t source = c.source == 0xA ? p_.array : c.source == 0xD ? p_.devices[0] : c.source == 0xB ? p_.adapter : c.source;
    putU32(rec_, 105, source);
    putU16(rec_, 365, c.members);
    EXPECT_EQ(request(18), c.status) << c.kind;
  }
  // Kind 1 with its members, and the argument copy.
  std::memset(rec_, 0, sizeof rec_);
  putU32(rec_, 60, 1);
  putU32(rec_, 44, 0x11223344);
  putU32(rec_, 105, p_.array);
  putU16(rec_, 365, 2);
  putU32(rec_, 109, p_.members[0]);
  putU32(rec_, 113, p_.members[1]);
  testfamily::calls().clear();
  ASSERT_EQ(request(18), 0u);
  EXPECT_EQ(+last().operation, kOpSubmitJob);
  EXPECT_EQ(testfamily::calls().back().argumentWord0, 0x11223344u);
  CfgGetAdapter(0, 0)->ready = 0;
  EXPECT_EQ(request(18), 37u);
}

TEST_F(Handlers, CreateKind3RunsThePartitionCheckFirst) {
  struct Case {
    uint32_t checkBits;
    uint32_t status;
  } cases[] = {{0, 0}, {2, 0}, {1, st::kMemberCheckFailed}, {4, st::kCheckPartition4}, {8, st::kCheckPartition1}};
  for (const Case& c : cases) {
    testfamily::answer(kOpCheckPartition) = c.checkBits;
    std::memset(rec_, 0, sizeof rec_);
    putU32(rec_, 60, 3);
    putU32(rec_, 105, p_.array);
    EXPECT_EQ(request(18), c.status) << c.checkBits;
  }
}

TEST_F(Handlers, CreateKind15NeedsACapableIdleAdapter) {
  AdapterRecord* a = CfgGetAdapter(0, 0);
  struct Case {
    uint8_t capabilities, deviceState;
    uint32_t status;
  } cases[] = {{0, 0, st::kNotSupported}, {kAdapterCanCreateDevices, 2, 51}, {kAdapterCanCreateDevices, 5, 52},
               {kAdapterCanCreateDevices, 0, 0}};
  for (const Case& c : cases) {
    a->capabilities = c.capabilities;
    a->deviceState = c.deviceState;
    std::memset(rec_, 0, sizeof rec_);
    putU32(rec_, 60, 15);
    putU32(rec_, 105, p_.adapter);
    EXPECT_EQ(request(18), c.status) << int(c.capabilities) << "/" << int(c.deviceState);
  }
}

TEST_F(Handlers, CheckPartitionWithAnOldStampRunsNothing) {
  ObjNewGeneration();
  putU32(rec_, 36, p_.array);
  putU32(rec_, 40, kObjArray);
  putU32(rec_, 48, ObjGenerationStamp() - 1);
  EXPECT_EQ(ObjCallNamedOperation(p_.array, kObjKindLogical, "CHECK_PARTITION", rec_ + 36, svcstatus::kAnyStamp),
            st::kStaleStamp);
  EXPECT_TRUE(testfamily::calls().empty());
}

TEST_F(Handlers, CheckPartitionGivesTheWriteCacheBack) {
  CfgGetAdapter(0, 0)->flags = kAdapterWriteCache;
  for (uint32_t checkStatus : {0u, 0xc0005u}) {
    testfamily::calls().clear();
    testfamily::cacheSetting() = 1;  // the cache is on
    testfamily::answer(kOpCheckPartition) = checkStatus;
    std::memset(rec_, 0, sizeof rec_);
    putU32(rec_, 36, p_.array);
    putU32(rec_, 40, kObjArray);
    putU32(rec_, 48, svcstatus::kAnyStamp);
    EXPECT_EQ(NamedOpCheckPartition(rec_ + 36), checkStatus);
    EXPECT_EQ(operations(), (std::vector<uint16_t>{kOpGetCacheInfo, kOpCacheToggle, kOpCheckPartition, kOpCacheToggle}));
    EXPECT_EQ(testfamily::cacheSetting(), 1u) << checkStatus;
    EXPECT_EQ(getU32(rec_, 44), checkStatus);
  }
  testfamily::calls().clear();
  testfamily::cacheSetting() = 0;  // off: left alone
  EXPECT_EQ(NamedOpCheckPartition(rec_ + 36), 0xc0005u);
  EXPECT_EQ(operations(), (std::vector<uint16_t>{kOpGetCacheInfo, kOpCheckPartition}));
}

TEST_F(Handlers, BlinkAndHaControl) {
  rec_[36] = 7;  // neither logical nor physical
  EXPECT_EQ(NamedOpBlinkDevices(rec_ + 36), st::kNotSupported);
  rec_[36] = 255;
  putU32(rec_, 37, p_.devices[0]);
  ASSERT_EQ(NamedOpBlinkDevices(rec_ + 36), 0u);
  EXPECT_EQ(+last().operation, kOpBlinkDevices);
  EXPECT_EQ(+last().flagWord, 9);  // a device
  rec_[43] = 2;  // everything
  ASSERT_EQ(NamedOpBlinkDevices(rec_ + 36), 0u);
  EXPECT_EQ(+last().flagWord, 0);
  std::memset(rec_, 0, sizeof rec_);
  putU32(rec_, 36, 12345);  // a stamp that is not the current one
  putU32(rec_, 40, p_.adapter);
  EXPECT_EQ(NamedOpHaControl(rec_ + 36), st::kStaleStamp);
  putU32(rec_, 36, ObjGenerationStamp());
  EXPECT_EQ(NamedOpHaControl(rec_ + 36), 0u);
  EXPECT_EQ(+last().operation, kOpHaControl);
}

TEST_F(Handlers, RescanAllReachesTheAdapterOfEachFamilySlot) {
  ObjServiceView view;
  view.familyRowCount = [] { return uint8_t{2}; };
  view.familyIdOfSlot = [](uint8_t slot) { return slot == 0 ? int{testfamily::kFamilyId} : -1; };
  int marked = 0;
  view.markRescanPending = [&marked] { ++marked; };
  ObjSetServiceView(view);
  ASSERT_EQ(SvcRescanAll(), 0u);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(operations(), (std::vector<uint16_t>{kOpRescanAdapter}));
  EXPECT_EQ(+last().familySlot, 0);
  testfamily::answer(kOpRescanAdapter) = 0xc0001;
  EXPECT_EQ(SvcRescanAll(), 0xc0001u);
  EXPECT_FALSE(SvcRescanInProgress());
}

// A family row that lists no adapter now (its discovery failed or found
// none) is asked all the same, so that a rescan can bring its adapters
// back.
TEST_F(Handlers, RescanAllReachesAFamilyThatListsNoAdapter) {
  ObjServiceView view;
  view.familyRowCount = [] { return uint8_t{2}; };
  view.familyIdOfSlot = [](uint8_t slot) { return slot == 0 ? int{testfamily::kFamilyId} : slot == 1 ? 77 : -1; };
  ObjSetServiceView(view);
  ASSERT_EQ(SvcRescanAll(), 0u);
  EXPECT_EQ(operations(), (std::vector<uint16_t>{kOpRescanAdapter, kOpRescanAdapter}));
  EXPECT_EQ(+last().familySlot, 1);
  EXPECT_EQ(+last().adapter, 0);
}

// The service's own binding of the family table: the row present in slot 0
// has the test family's id, so the rescan finds its adapter, and every
// row is marked rescan-pending until its back-end clears it.
TEST_F(Handlers, RescanAllThroughTheFamilyTable) {
  static FamilyFunction commands[kFamilyCommandCount] = {};
  auto present = [](FamilyCommandPacket* p) -> uint32_t { return p->status = 0; };
  auto absent = [](FamilyCommandPacket* p) -> uint32_t { return p->status = 1; };
  const ControllerFamily rows[] = {
      {9, kNoFamilySlot, "OTHER", "A.MSG", "IFA", absent, nullptr, nullptr, nullptr, kFamilyCommandCount, commands},
      {testfamily::kFamilyId, kNoFamilySlot, "TEST", "B.MSG", "IFB", present, nullptr, nullptr, nullptr,
       kFamilyCommandCount, commands},
      {kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr},
  };
  FamilyTableUseRows(rows);
  StartFamilies();
  BindObjectManager();
  EXPECT_FALSE(FamilyRescanPending(0));
  EXPECT_EQ(SvcRescanAll(), 0u);
  EXPECT_EQ(operations(), (std::vector<uint16_t>{kOpRescanAdapter}));
  EXPECT_TRUE(FamilyRescanPending(0));
  FamilyClearRescanPending(0);
  EXPECT_FALSE(FamilyRescanPending(0));
  FamilyTableUseRows(nullptr);
}

TEST_F(Handlers, SubmitAndExtendedArraysStayOnOneAdapter) {
  putU32(rec_, 40, 2);
  putU32(rec_, 44, p_.devices[0]);
  putU32(rec_, 48, p_.devices[1]);
  ASSERT_EQ(request(28), 0u);
  EXPECT_EQ(+last().operation, kOpSubmitJobList);
  std::memset(rec_, 0, sizeof rec_);
  rec_[40] = 1;
  EXPECT_EQ(request(57), st::kMissingArgument);
  rec_[40] = 2;
  putU32(rec_, 44, p_.array);
  putU32(rec_, 48, p_.array);
  EXPECT_EQ(request(57), 0u);
  rec_[40] = 5;  // above the adapter's limit of 4
  for (int i = 0; i < 5; ++i) putU32(rec_, 44 + 4 * i, p_.array);
  EXPECT_EQ(request(57), st::kNotSupported);
}

}  // namespace
