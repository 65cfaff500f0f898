// The controller-API family's container and spare operations against a
// simulated adapter: each command changes the adapter's configuration, and
// the adapter's event about it comes back through the poll as a message and
// a rediscovery of the records.
#include "gkm_fixture.h"

#include <cstring>

#include "byte_fields.h"
#include "engine_operation_block.h"
#include "gkm_events.h"
#include "gkm_operation_parts.h"
#include "gkm_operations.h"
#include "storage/enclosure_records.h"

namespace {

using gkmtest::GkmFamilyTest;
using gkmtest::seen;

// The RAID-5 of the fixture, a global spare and four more free disks.
constexpr const char kWithSpare[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=36G serial=A0\n"
    "  disk 0:1:0 size=36G serial=A1\n"
    "  disk 0:2:0 size=36G serial=A2\n"
    "  disk 0:3:0 size=36G serial=A3\n"
    "  disk 0:4:0 size=36G serial=A4\n"
    "  disk 0:5:0 size=36G serial=A5\n"
    "  disk 0:6:0 size=36G serial=A6\n"
    "  disk 0:7:0 size=36G serial=A7\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=72G label=data\n"
    "  spare 0:3:0\n";

constexpr uint8_t kLevelRaid5 = 8;

class GkmContainerOps : public GkmFamilyTest {
 protected:
  void SetUp() override { start(kWithSpare); }

  // A command on the fixture's array (array 0), its disk at (0, target, 0).
  std::unique_ptr<FamilyCommandPacket> onArray(uint16_t code, uint8_t target = 0) {
    auto p = packet(code);
    p->requestBlock[0] = 0;
    p->requestBlock[1] = 0;
    p->requestBlock[2] = target;
    p->requestBlock[3] = 0;
    return p;
  }
  GkmIdentifyEntry diskAt(uint8_t target) {
    GkmIdentifyEntry e{};
    e.active = 1;
    e.target = target;
    e.kind = kGkmIdentifyKind;
    return e;
  }
  bool sparesHold(uint32_t target, uint32_t container) {
    for (const auto& s : adapter().spares())
      if (s.device == sim::simPackedId(0, target, 0) && s.container == container) return true;
    return false;
  }
};

TEST_F(GkmContainerOps, DiscoveryListsTheGlobalSpare) {
  const AdapterRecord* ad = adapterRecord();
  ASSERT_EQ(ad->spareCount, 1);
  EXPECT_EQ(ad->spares[0].target, 3);
  const uint32_t arrayId = ad->spares[0].arrayId;  // a packed field, read by value
  EXPECT_EQ(arrayId, kPoolSpareArray);
  EXPECT_NE(EngDeviceRecord(slot(), 0, 0, 3, 0)->bytes[devfield::kFlags] & kDevicePoolSpare, 0);
  EXPECT_EQ(record()->spareCount, 1);
}

// Deleting the array removes its container; the adapter's announcement
// rediscovers the slot, which has no array left.
TEST_F(GkmContainerOps, ADeletedArrayLeavesTheAdapterAndTheRecords) {
  ASSERT_EQ(send(*onArray(CMD_DELETE_ARRAY)), 0u);
  EXPECT_TRUE(adapter().containers().empty());
  const int busy = busyCount();
  poll();
  EXPECT_EQ(busyCount(), busy);
  EXPECT_TRUE(sawMessage(23, 5)) << "the container went";
  EXPECT_TRUE(sawMessage(14, 5)) << "rediscovered";
  EXPECT_EQ(record()->arrayCount, 0);
  EXPECT_EQ(array(0), nullptr);
  EXPECT_EQ(send(*onArray(CMD_DELETE_ARRAY)), gkmstatus::kArrayNotFound);
}

// Spares added and taken back by command: the adapter's lists change, and
// the announcement of each change names it.
TEST_F(GkmContainerOps, SparesComeAndGoThroughTheAdapter) {
  struct Case {
    uint16_t code;
    uint8_t target;
    uint32_t status;
    uint32_t message;  // 0: no change announced
  };
  const Case kCases[] = {
      {CMD_POOL_SPARE_13, 4, 0, 26},                   // a new global spare
      {CMD_POOL_SPARE_12, 4, 0, 27},                   // taken back
      {CMD_POOL_SPARE_12, 5, gkmstatus::kNotASpare, 0},  // never a spare
      // The array's own: the adapter's global list stays as it was, and
      // so does the array's member count, so nothing is announced.
      {CMD_DEDICATED_SPARE_11, 5, 0, 0},
      {CMD_DEDICATED_SPARE_10, 5, 0, 0},
  };
  for (const Case& c : kCases) {
    seen().clear();
    adapter().clearRequests();
    auto p = c.code == CMD_POOL_SPARE_12 || c.code == CMD_POOL_SPARE_13 ? packet(c.code) : onArray(c.code);
    p->requestBlock[2] = c.target;
    EXPECT_EQ(send(*p), c.status) << c.code << " " << int(c.target);
    const bool assigned = c.code == CMD_POOL_SPARE_13 || c.code == CMD_DEDICATED_SPARE_11;
    if (c.status == 0) {
      const uint32_t container = c.code == CMD_POOL_SPARE_12 || c.code == CMD_POOL_SPARE_13 ? 99 : 0;
      EXPECT_EQ(sparesHold(c.target, container), assigned) << c.code;
    } else {
      EXPECT_TRUE(adapter().requests().empty()) << "refused before the adapter";
    }
    poll();
    if (c.message != 0) {
      EXPECT_TRUE(sawMessage(c.message, 5)) << c.code;
      EXPECT_TRUE(sawMessage(14, 5)) << c.code;
    }
    // The records follow the array's own spares: the family reads them
    // anew after the change, as the second group of the array's members
    // (kind 2, in the spare state), its disk marked a dedicated spare and
    // kept out of the adapter's spare list.
    if (c.code == CMD_DEDICATED_SPARE_11 || c.code == CMD_DEDICATED_SPARE_10) {
      const ArrayRecord* a = array(0);
      ASSERT_NE(a, nullptr);
      bool held = false;
      for (size_t i = a->memberCount; i < a->members.size(); ++i) {
        const MemberEntry& m = a->members[i];
        held = held || (m.address[1] == c.target && m.kind == kMemberKindSpare && m.state == kMemberSpare);
      }
      EXPECT_EQ(held, assigned) << c.code;
      EXPECT_EQ(a->secondGroupCount, assigned ? 1 : 0) << c.code;
      EXPECT_EQ(a->memberCount, 3) << c.code;
      const uint8_t flags = EngDeviceRecord(slot(), 0, 0, c.target, 0)->bytes[devfield::kFlags];
      EXPECT_EQ((flags & kDeviceDedicatedSpare) != 0, assigned) << c.code;
      EXPECT_EQ(flags & kDevicePoolSpare, 0) << c.code;
      const AdapterRecord* ad = adapterRecord();
      for (uint32_t i = 0; i < ad->spareCount; ++i) EXPECT_NE(ad->spares[i].target, c.target) << c.code;
    }
  }
  EXPECT_EQ(adapterRecord()->spareCount, 1) << "the scenario's spare alone";
}

TEST_F(GkmContainerOps, ADiskThatIsASpareIsNotMadeOneAgain) {
  adapter().clearRequests();
  auto p = packet(CMD_POOL_SPARE_13);
  p->requestBlock[2] = 3;
  p->arguments[devfield::kFlags] = kDevicePoolSpare;
  EXPECT_EQ(send(*p), 39u);
  EXPECT_TRUE(adapter().requests().empty());
}

// A new RAID-5 over the free disks, named and with a spare of its own; a
// level without a create type is refused before the adapter is asked.
TEST_F(GkmContainerOps, ANewArrayIsBuiltWithItsNameAndSpare) {
  auto owned = std::make_unique<GkmCreateRequest>();
  GkmCreateRequest* request = owned.get();
  request->level = kLevelRaid5;
  request->memberCount = 3;
  request->members[0] = diskAt(4);
  request->members[1] = diskAt(5);
  request->members[2] = diskAt(6);
  request->spareCount = 1;
  request->spares[0] = diskAt(7);
  std::strcpy(request->name, "fresh");
  ASSERT_EQ(GkmRun(slot(), 0, kGkmOpCreate, 0, request), 0u);
  ASSERT_EQ(adapter().containers().size(), 2u);
  EXPECT_EQ(adapter().containers()[1].name, "fresh");
  EXPECT_TRUE(sparesHold(7, adapter().containers()[1].number));
  // The adapter announces the new container, and the family takes it in.
  poll();
  EXPECT_EQ(record()->arrayCount, 2);
  EXPECT_TRUE(sawMessage(30, 5));
  ASSERT_EQ(send(CMD_GET_CONTROLLER_INFO), 0u);
  ASSERT_EQ(record()->arrayCount, 2);
  const ArrayRecord* fresh = array(static_cast<uint16_t>(adapter().containers()[1].number));
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh->name, "fresh");
  EXPECT_EQ(fresh->memberCount, 3);

  auto badRequest = std::make_unique<GkmCreateRequest>();
  badRequest->level = 2;  // no create type
  badRequest->memberCount = 1;
  adapter().clearRequests();
  EXPECT_EQ(GkmRun(slot(), 0, kGkmOpCreate, 0, badRequest.get()), gkmstatus::kNoCreateType);
  badRequest->memberCount = kGkmCreateMembers + 1;
  EXPECT_EQ(GkmRun(slot(), 0, kGkmOpCreate, 0, badRequest.get()), gkmstatus::kNotSupported);
  EXPECT_TRUE(adapter().requests().empty());
}

// The add-array command takes the creation data an add-array job carries:
// a RAID-5 of three free disks with its name; a kind the adapter cannot
// build, or no member, is refused before the adapter is asked.
TEST_F(GkmContainerOps, TheAddArrayCommandBuildsFromTheJobsCreationData) {
  auto p = packet(CMD_ADD_ARRAY);
  ArrayCreateData data{};
  data.raidKind = kRaidParity;
  data.memberCount = 3;
  for (uint8_t i = 0; i < 3; ++i) data.members[i] = {{0, static_cast<uint8_t>(4 + i), 0, 0}};
  std::strcpy(data.name, "made");
  std::memcpy(p->arguments, &data, sizeof data);
  ASSERT_EQ(send(*p), 0u);
  ASSERT_EQ(adapter().containers().size(), 2u);
  EXPECT_EQ(adapter().containers()[1].name, "made");
  ASSERT_EQ(send(CMD_GET_CONTROLLER_INFO), 0u);
  const ArrayRecord* made = array(static_cast<uint16_t>(adapter().containers()[1].number));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->raidKind, kRaidParity);
  EXPECT_EQ(made->memberCount, 3);

  adapter().clearRequests();
  data.memberCount = 0;
  std::memcpy(p->arguments, &data, sizeof data);
  EXPECT_EQ(send(*p), gkmstatus::kNotSupported);
  EXPECT_TRUE(adapter().requests().empty());
}

// The name of a disk set, as the disk-set message gives it, read by the
// set's key; a key the adapter does not know gives no name.
TEST_F(GkmContainerOps, ADiskSetIsNamedByItsKey) {
  TearDown();
  start(std::string(kWithSpare) + "  disk-set night serial=77 members=0:4:0\n");
  GkmAdapterEntry* e = GkmAdapterAt(0);
  ASSERT_NE(e, nullptr);
  uint64_t key[2] = {77, adapter().nodeId()};
  char name[33] = "x";
  EXPECT_TRUE(GkmDiskSetName(*e, reinterpret_cast<const uint8_t*>(key), name, sizeof name));
  EXPECT_STREQ(name, "night");
  key[0] = 78;
  EXPECT_FALSE(GkmDiskSetName(*e, reinterpret_cast<const uint8_t*>(key), name, sizeof name));
  EXPECT_STREQ(name, "");
}

TEST_F(GkmContainerOps, RenameVerifyAndCacheStatisticsReachTheAdapter) {
  auto rename = onArray(CMD_CHANGE_ALIAS);
  std::strcpy(reinterpret_cast<char*>(rename->arguments), "renamed");
  ASSERT_EQ(send(*rename), 0u);
  EXPECT_EQ(adapter().containers()[0].name, "renamed");
  EXPECT_STREQ(array(0)->name, "renamed");
  EXPECT_TRUE(sawMessage(41, 3));

  ASSERT_EQ(send(*onArray(CMD_VERIFY_ARRAY)), 0u);
  EXPECT_EQ(array(0)->utility, kGkmTaskVerify);
  EXPECT_FALSE(adapter().jobs().empty()) << "the adapter runs the verify";

  uint32_t statistics[7] = {};
  EXPECT_EQ(GkmRun(slot(), 0, kGkmOpCacheStatistics, 0, statistics), 0u);
  EXPECT_NE(GkmRun(slot(), 3, kGkmOpCacheStatistics, 0, statistics), 0u) << "no adapter, no statistics";
}

// The cache settings record: a set reaches the adapter and answers there;
// a read fills the record from the adapter's state, over whatever the
// record held.
TEST_F(GkmContainerOps, CacheSettingsAreWrittenAndReadAsTheirRecord) {
  auto set = onArray(CMD_GET_SET_CACHE_INFO);
  set->requestFlags = kCacheRequestSets;
  bytes::putU32(set->arguments, cachefield::kOn, 1);
  EXPECT_EQ(send(*set), 0u);
  EXPECT_EQ(array(0)->writeCache, 1u);
  auto get = onArray(CMD_GET_SET_CACHE_INFO);
  std::memset(get->arguments, 0xff, kCacheSettingsBytes);
  ASSERT_EQ(send(*get), 0u);
  EXPECT_EQ(bytes::getU32(get->arguments, cachefield::kOn), 1u);
  EXPECT_EQ(bytes::getU32(get->arguments, cachefield::kMode), kCacheWriteBack);
  EXPECT_EQ(bytes::getU32(get->arguments, cachefield::kSizeKib), 0u);
}

// The enclosure pass-through: the request in the argument area reaches the
// adapter's enclosure processors and comes back answered.
TEST_F(GkmFamilyTest, AnEnclosureRequestPassesThroughToTheAdapter) {
  TearDown();
  start(std::string(gkmtest::kRaid5) + "  disk 0:4:0 type=3 managed=no inquiry=SAF-TE\n");
  auto p = packet(CMD_SCSI_PASS_THROUGH);
  auto* request = reinterpret_cast<EnclosureMgtRequest*>(p->arguments);
  request->command = 1;  // count the processors
  ASSERT_EQ(send(*p), 0u);
  uint32_t count = 0;
  std::memcpy(&count, request->data, sizeof count);
  EXPECT_EQ(count, 1u);
  request->command = 2;
  request->subCommand = 576;
  request->target = 7;  // no such processor
  EXPECT_NE(send(*p), 0u);
}

}  // namespace
